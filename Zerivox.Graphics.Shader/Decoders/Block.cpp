/*
 * Maintains the decoded control-flow graph: Link adds edges, Split cuts a block at an address
 * while its instructions are still views, and Complete turns the views into owned vectors and
 * fills Predecessors once decoding ends. Edges into a block point at BlockEnd objects, so moving
 * an end during a split retargets every way in at once.
 */
#include "Zerivox.Graphics.Shader/Decoders/Block.h"

#include <algorithm>
#include <utility>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/Decoders/Decoder.h"
#include "Zerivox.Graphics.Shader/Decoders/PushOpInfo.h"

namespace Zerivox::Graphics::Shader::Decoders {

void Block::Complete() {
    if (ViewsItsOwn()) {
        // The view is a prefix of the block's own vectors (splits only cut off the tail), so
        // shrinking them to its length keeps exactly the viewed part.
        Ops.resize(_ops.size());
        PushOps.resize(_pushes.size());
    } else if (_viewed) {
        Ops.assign(_ops.begin(), _ops.end());
        PushOps.assign(_pushes.begin(), _pushes.end());
    }
    // Dropping the views makes Instructions() and Pushes() read Ops and PushOps from now on.
    if (_viewed) {
        _ops = {};
        _pushes = {};
        _viewed = false;
    }
    Predecessors.clear();
    Predecessors.reserve(WaysIn.size());
    // Each end's Holder reflects the splits made while decoding, so predecessors are read only
    // now.
    for (const BlockEnd* way : WaysIn) {
        Predecessors.push_back(way->Holder);
    }
}

void Block::Link(Block* from, Block* to, bool fallThrough) {
    if (fallThrough) {
        from->Successors.insert(from->Successors.begin(), to);
    } else {
        from->Successors.push_back(to);
    }
    to->WaysIn.push_back(from->End);
}

void Block::Split(Block* right) {
    if (!_viewed) {
        throw Common::InvalidOperationException("A block is split only while its function is decoded.");
    }
    // right->Address may name a scheduling word, so the split starts at the first instruction at
    // or after it.
    const auto first = std::lower_bound(_ops.begin(), _ops.end(), right->Address,
                                        [](const InstOp& op, uint64_t address) { return op.Address < address; });
    if (first == _ops.end()) {
        throw Common::ArgumentException("Can't split at right block address.");
    }
    const auto at = static_cast<std::size_t>(first - _ops.begin());
    const auto firstMoved =
        std::lower_bound(_pushes.begin(), _pushes.end(), right->Address,
                         [](const PushOpInfo* push, uint64_t address) { return push->Op.Address < address; });
    const auto pushesKept = static_cast<std::size_t>(firstMoved - _pushes.begin());
    // The tails are viewed before this block's spans are cut, since the cut drops them.
    right->View(_ops.subspan(at), _pushes.subspan(pushesKept));
    _ops = _ops.first(at);
    _pushes = _pushes.first(pushesKept);

    right->EndAddress = EndAddress;
    EndAddress = right->Address;

    // The end moves with the last instruction: the successors' ways in name
    // it, so they now come from the right part. The right part's own end,
    // which nothing names yet, becomes this block's.
    std::swap(End, right->End);
    End->Holder = this;
    right->End->Holder = right;
    // right takes over the edges leaving the old end; the fresh end, now this block's, then
    // becomes right's only way in.
    right->Successors.swap(Successors);
    Successors.clear();
    Link(this, right, false);

    // The pop instruction moves to the right part, and with it what the
    // pairing found for it.
    right->PopTargets = std::move(PopTargets);
    right->PopFindsNone = PopFindsNone;
    right->PopRunsOn = PopRunsOn;
    right->RunsOn = RunsOn;
    PopTargets.clear();
    PopFindsNone = false;
    PopRunsOn = false;
    RunsOn = false;
}

InstOp Block::GetLastOp() const {
    const std::span<const InstOp> ops = Instructions();
    return ops.empty() ? InstOp() : ops.back();
}

bool Block::HasNext() const {
    const std::span<const InstOp> ops = Instructions();
    return !ops.empty() && (RunsOn || !Decoder::IsUnconditionalBranch(ops.back()));
}

std::span<Block* const> Block::TableTargets() const {
    // A fall-through successor sits first, so it is skipped; what remains after it are the table
    // targets.
    const std::size_t fallThrough = HasNext() ? 1u : 0u;
    if (GetLastOp().Name != InstName::Brx || Successors.size() <= fallThrough) {
        return {};
    }
    return std::span<Block* const>(Successors).subspan(fallThrough);
}

} // namespace Zerivox::Graphics::Shader::Decoders
