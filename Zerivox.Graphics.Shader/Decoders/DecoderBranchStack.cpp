// The two passes that complete a decoded function: pairing the branch-stack
// pushes (SSY, PBK, PCNT, PRET) with the pops (SYNC, BRK, CONT, RET) that
// return to them, and reading the jump tables of indirect branches (BRX).
#include <algorithm>
#include <array>
#include <cstddef>
#include <deque>
#include <memory_resource>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Common/HexFormat.h"
#include "Zerivox.Common/KeyedPointerTable.h"
#include "Zerivox.Graphics.Shader/Decoders/BranchStackPairing.h"
#include "Zerivox.Graphics.Shader/Decoders/Decoder.h"
#include "Zerivox.Graphics.Shader/Decoders/InstFieldsFlow.h"
#include "Zerivox.Graphics.Shader/Decoders/InstFieldsIntegerComparison.h"
#include "Zerivox.Graphics.Shader/Decoders/InstFieldsMemory.h"
#include "Zerivox.Graphics.Shader/Decoders/InstFieldsShift.h"
#include "Zerivox.Graphics.Shader/IGpuAccessor.h"

namespace Zerivox::Graphics::Shader::Decoders {

namespace {

struct BlockLocation {
    const Decoders::Block* Block = nullptr;
    int Index = 0;

    const InstOp& Op() const { return Block->Ops[static_cast<std::size_t>(Index)]; }
    bool IsImmInst(InstName name) const { return Op().Name == name && HasFlag(Op().Props, InstProps::Ib); }
};

// Breadth-first search backwards from location for the closest instruction that
// writes reg. visited is shared by the searches of one pattern so each block is
// scanned at most once.
BlockLocation FindFirstRegWrite(std::unordered_set<const Block*>& visited, BlockLocation location, int reg) {
    std::deque<BlockLocation> queue;
    visited.insert(location.Block);
    queue.push_back(location);

    while (!queue.empty()) {
        const BlockLocation current = queue.front();
        queue.pop_front();

        for (int i = current.Index - 1; i >= 0; i--) {
            if (Decoder::WritesToRegister(current.Block->Ops[static_cast<std::size_t>(i)], reg)) {
                return BlockLocation{current.Block, i};
            }
        }

        for (const Block* predecessor : current.Block->Predecessors) {
            if (visited.insert(predecessor).second) {
                queue.push_back(BlockLocation{predecessor, static_cast<int>(predecessor->Ops.size())});
            }
        }
    }

    return BlockLocation{};
}

// RET pops the branch stack too: after a PRET it returns to the pushed
// address (the compiler's early return from the entry point); without one it
// leaves the function. It is kept apart from IsPopBranch because the
// translation loop guards RET like any other instruction.
bool PopsBranchStack(InstName name) { return Decoder::IsPopBranch(name) || name == InstName::Ret; }

} // namespace

Decoder::MergeType Decoder::GetMergeTypeFromPush(InstName name) {
    switch (name) {
    case InstName::Pbk:
        return MergeType::Brk;
    case InstName::Pcnt:
        return MergeType::Cont;
    case InstName::Pret:
        return MergeType::Ret;
    default:
        return MergeType::Sync;
    }
}

Decoder::MergeType Decoder::GetMergeTypeFromPop(InstName name) {
    switch (name) {
    case InstName::Brk:
        return MergeType::Brk;
    case InstName::Cont:
        return MergeType::Cont;
    case InstName::Ret:
        return MergeType::Ret;
    default:
        return MergeType::Sync;
    }
}

namespace {

// A (block, stack) pair as one word: the block's number in the pairing
// plus one, then the stack id.
uint64_t PathKey(std::size_t blockIndex, uint32_t state) {
    return (static_cast<uint64_t>(blockIndex) + 1) << 32 | state;
}

// Work one walk may do per block and push instruction of the function:
// room for every block to be met with each depth of one entry that a loop
// pushes without popping (at the smallest depth kept), twice over, beside
// the few stacks straight code makes.
constexpr uint64_t StepsPerBlock = 2 * (BranchStackStates::SmallestDepth + 1) + 2;
constexpr uint64_t StepsBase = 4096;

constexpr const char* NotATarget = "Branch-stack target is not a decoded block.";

std::string PopText(const InstOp& op) {
    std::string text(ToString(op.Name));
    for (char& c : text)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return text + " at 0x" + Common::ToHex(op.Address);
}

} // namespace

BranchStackPairing::BranchStackPairing(DecodedFunction& function, const Decoder::BlockMap& known, bool isMain)
    : _function(function), _states(function.BranchStack), _known(known), _isMain(isMain) {
    // A function's table starts out empty; one an earlier pairing filled
    // starts again.
    if (_states.Count() != 2 || _states.MaxDepth() != BranchStackStates::SmallestDepth) {
        _states.Clear(BranchStackStates::SmallestDepth);
    }
}

void BranchStackPairing::AddBlock(Block* block) {
    block->PairingIndex = _blocks.size();
    _blocks.push_back(block);
    _budget += StepsPerBlock * (1 + block->PushOps.size());
    // What an earlier pairing of these blocks found stays: the edges to
    // the targets exist. A pop found to run on may still wait for the code
    // it runs on into (the right part of a split takes that over too), so
    // only an edge that is there counts.
    if (!block->Ops.empty()) {
        const uint64_t pop = block->GetLastOp().Address;
        for (uint64_t target : block->PopTargets) {
            _popTargets.Set(EdgeKey(pop, target), block);
            _edges.Set(EdgeKey(pop, target), block);
        }
        if (block->PopRunsOn && !block->HasNext() &&
            std::any_of(block->Successors.begin(), block->Successors.end(),
                        [block](const Block* s) { return s->Address == block->EndAddress; })) {
            _edges.Set(EdgeKey(pop, block->EndAddress), block);
        }
    }
}

void BranchStackPairing::Split(Block* left, Block* right) {
    AddBlock(right);
    // The left part now runs on into the right one: its stacks enter it.
    _revisit.push_back(left);
}

void BranchStackPairing::SuccessorsAdded(Block* block) { _revisit.push_back(block); }

const std::vector<BranchStackPairing::RunOn>& BranchStackPairing::Continue(bool unreachedCode) {
    _runOns.clear();
    _unreached = _unreached || unreachedCode;
    // A pop that ran on into code not decoded then is looked at again now
    // that the caller has decoded it.
    _revisit.insert(_revisit.end(), _waiting.begin(), _waiting.end());
    _waiting.clear();
    _waitingPops.Clear();
    while (true) {
        const std::optional<InstOp> tooDeep = Walk();
        if (!tooDeep) {
            return _runOns;
        }
        // Stacks are kept shallow first, so that a loop which pushes without
        // popping makes few of them; a pop that has to look deeper (code
        // nested that deep, or such a loop inside a construct it leaves)
        // walks everything again with twice the depth.
        const uint32_t depth = _states.MaxDepth();
        if (depth >= BranchStackStates::LargestDepth) {
            throw Common::NotImplementedException("The " + PopText(*tooDeep) + " may return to an entry more than " +
                                                  std::to_string(depth) + " entries deep in the branch stack.");
        }
        _states.Clear(depth * 2);
        for (Block* block : _blocks) {
            block->EntryStates.clear();
            block->PopFindsNone = false;
            block->PopRunsOn = false;
        }
        _visited.Clear();
        _work.clear();
        _revisit.clear();
        _waiting.clear();
        _waitingPops.Clear();
        _runOns.clear();
        _steps = 0;
        _started = false;
        _unreachedUpTo = 0;
    }
}

std::optional<InstOp> BranchStackPairing::Walk() {
    // Blocks whose edges changed take each stack they hold again.
    for (std::size_t i = 0; i < _revisit.size(); i++) {
        Block* block = _revisit[i];
        const std::size_t count = block->EntryStates.size();
        for (std::size_t j = 0; j < count; j++) {
            if (std::optional<InstOp> tooDeep = Take(block, block->EntryStates[j], false)) {
                return tooDeep;
            }
        }
    }
    _revisit.clear();
    if (!_started) {
        _started = true;
        Visit(Paired(_function.Address, "The function's first block is not being paired."), BranchStackStates::Empty);
    }
    if (std::optional<InstOp> tooDeep = Drain()) {
        return tooDeep;
    }
    // Code that nothing reaches still pairs its own pushes with its pops,
    // as if it ran from an empty stack: it keeps the shape it was written
    // with. Only once the reached code is complete can it be told apart.
    if (_unreached) {
        for (; _unreachedUpTo < _blocks.size(); _unreachedUpTo++) {
            Block* block = _blocks[_unreachedUpTo];
            if (!block->PushOps.empty() && block->EntryStates.empty()) {
                Visit(block, BranchStackStates::Empty);
                if (std::optional<InstOp> tooDeep = Drain()) {
                    return tooDeep;
                }
            }
        }
    }
    return std::nullopt;
}

Block* BranchStackPairing::Paired(uint64_t address, const char* missing) const {
    Block* block = _known.Find(address);
    if (block == nullptr || block->PairingIndex >= _blocks.size() || _blocks[block->PairingIndex] != block) {
        throw Common::InvalidOperationException(missing);
    }
    return block;
}

void BranchStackPairing::Visit(Block* block, uint32_t state) {
    const uint64_t key = PathKey(block->PairingIndex, state);
    if (_visited.Find(key) == nullptr) {
        _visited.Set(key, block);
        _work.push_back(key);
    }
}

void BranchStackPairing::Link(Block* from, uint64_t pop, Block* to) {
    const uint64_t key = EdgeKey(pop, to->Address);
    if (_edges.Find(key) == nullptr) {
        _edges.Set(key, to);
        from->Successors.push_back(to);
        to->Predecessors.push_back(from);
        _edgesAdded = true;
    }
}

std::optional<InstOp> BranchStackPairing::Drain() {
    while (!_work.empty()) {
        const uint64_t path = _work.back();
        _work.pop_back();
        Block* block = _blocks[static_cast<std::size_t>(path >> 32) - 1];
        if (std::optional<InstOp> tooDeep = Take(block, static_cast<uint32_t>(path), true)) {
            return tooDeep;
        }
    }
    return std::nullopt;
}

std::optional<InstOp> BranchStackPairing::Take(Block* block, uint32_t state, bool entering) {
    _steps += 1 + block->PushOps.size();
    if (_steps + _states.EntriesCopied() > _budget + StepsBase) {
        throw Common::NotImplementedException(
            "The branch stack of the function at 0x" + Common::ToHex(_function.Address) + " takes more than " +
            std::to_string(_budget + StepsBase) +
            " steps to follow (a loop that pushes without popping, or a pop that returns to many places).");
    }
    if (entering) {
        block->EntryStates.push_back(state);
    }
    for (const PushOpInfo* push : block->PushOps) {
        state = _states.Push(state, push->Op.GetAbsoluteAddress(), Decoder::GetMergeTypeFromPush(push->Op.Name));
    }

    const InstOp last = block->GetLastOp();
    if (block->Ops.empty() || !PopsBranchStack(last.Name)) {
        // Walked in list order: the fall-through first.
        for (auto it = block->Successors.rbegin(); it != block->Successors.rend(); ++it) {
            Visit(*it, state);
        }
        return std::nullopt;
    }

    const bool mayNotPop = block->HasNext();
    const BranchStackStates::PopResult pop = _states.Pop(state, Decoder::GetMergeTypeFromPop(last.Name));
    if (pop.Kind == BranchStackStates::PopKind::Unknown) {
        return last;
    }
    if (mayNotPop) {
        Visit(block->Successors[0], state);
    }
    if (pop.Kind == BranchStackStates::PopKind::Found) {
        // What a stack cut to the depth kept finds is what the whole stack
        // finds, so the edge stays whatever depth comes next.
        Block* target = Paired(pop.Address, NotATarget);
        const uint64_t key = EdgeKey(last.Address, pop.Address);
        if (_popTargets.Find(key) == nullptr) {
            _popTargets.Set(key, target);
            block->PopTargets.push_back(pop.Address);
        }
        Link(block, last.Address, target);
        Visit(target, pop.State);
        return std::nullopt;
    }

    // Nothing to pop: a RET returns from any function but main; any other
    // pop does nothing and runs on into the next instruction.
    block->PopFindsNone = true;
    if (last.Name == InstName::Ret && !_isMain) {
        return std::nullopt;
    }
    block->PopRunsOn = true;
    if (mayNotPop) {
        return std::nullopt; // the fall-through edge is there and taken
    }
    Block* next = _known.Find(block->EndAddress);
    if (next == nullptr) {
        // Code nothing else reaches: the caller decodes it, and the pop is
        // taken again then.
        if (_waitingPops.Find(last.Address) == nullptr) {
            _waitingPops.Set(last.Address, block);
            _waiting.push_back(block);
            _runOns.push_back(RunOn{block->EndAddress, last.Address});
        }
        return std::nullopt;
    }
    Link(block, last.Address, Paired(next->Address, NotATarget));
    Visit(next, state);
    return std::nullopt;
}

bool Decoder::PairBranchStack(DecodedFunction& function, const std::vector<Block*>& blocks, const BlockMap& known,
                              bool isMain) {
    BranchStackPairing pairing(function, known, isMain);
    for (Block* block : blocks) {
        pairing.AddBlock(block);
        block->EntryStates.clear();
        block->PopFindsNone = false;
        block->PopRunsOn = false;
    }
    return !pairing.Continue(true).empty();
}

bool Decoder::FindBrxTargets(Context& context, const std::vector<Block*>& blocks,
                             const std::function<Block*(uint64_t)>& getBlock, std::vector<Block*>* linked) {
    bool hasNewTarget = false;

    for (Block* block : blocks) {
        const InstOp last = block->GetLastOp();
        if (last.Name != InstName::Brx) {
            continue;
        }
        // A BRX block with more edges than its fall-through has its table already.
        if (block->Successors.size() != (block->HasNext() ? 1u : 0u)) {
            continue;
        }

        const uint64_t baseAddress = last.GetAbsoluteAddress();
        const auto [offset, count] = FindBrxTargetRange(block, InstBrx(last.RawOpCode).Ra());
        if (count != 0) {
            hasNewTarget = true;
            if (linked != nullptr) {
                linked->push_back(block);
            }
        }

        std::unordered_set<uint64_t> seen;
        for (int32_t i = 0; i < count; i++) {
            // offset < 2^16 and count <= 2^20, so o fits comfortably in 32 bits.
            const int32_t o = offset + 4 * i;
            context.Program.Cb1Size = std::max(context.Program.Cb1Size, o + 4);
            const auto entry = static_cast<uint32_t>(context.GpuAccessor.ConstantBuffer1Read(o));
            const uint64_t target = baseAddress + entry;
            if (seen.insert(target).second) {
                Block* targetBlock = getBlock(target);
                targetBlock->Predecessors.push_back(block);
                block->Successors.push_back(targetBlock);
            }
            // The entry count comes from the code (up to 2^20): once the table runs
            // past the constant data the host has, every further entry reads as 0
            // too, which adds no target; stop instead of reading on.
            if (context.Cb1Limit >= 0 && static_cast<int64_t>(o) + 4 > context.Cb1Limit) {
                break;
            }
        }
    }

    return hasNewTarget;
}

std::pair<int32_t, int32_t> Decoder::FindBrxTargetRange(const Block* block, int reg) {
    std::unordered_set<const Block*> visited;
    const std::pair<int32_t, int32_t> none{0, 0};
    if (block->Ops.empty()) {
        return none;
    }

    const BlockLocation ldcLocation =
        FindFirstRegWrite(visited, BlockLocation{block, static_cast<int>(block->Ops.size()) - 1}, reg);
    if (ldcLocation.Block == nullptr || ldcLocation.Op().Name != InstName::Ldc) {
        return none;
    }
    const InstLdc ldc(ldcLocation.Op().RawOpCode);
    if (ldc.Slot() != 1 || ldc.AddressMode() != 0) {
        return none;
    }
    // The table offset is the raw 16-bit field.
    const auto offset = static_cast<int32_t>(InstFields::Extract(ldc.RawOpCode, 20, 16));

    const BlockLocation shlLocation = FindFirstRegWrite(visited, ldcLocation, ldc.Ra());
    if (shlLocation.Block == nullptr || !shlLocation.IsImmInst(InstName::Shl) ||
        InstShlI(shlLocation.Op().RawOpCode).Imm20() != 2) {
        return none;
    }

    const BlockLocation imnmxLocation =
        FindFirstRegWrite(visited, shlLocation, InstShlI(shlLocation.Op().RawOpCode).Ra());
    if (imnmxLocation.Block == nullptr || !imnmxLocation.IsImmInst(InstName::Imnmx)) {
        return none;
    }
    const InstImnmxI imnmx(imnmxLocation.Op().RawOpCode);
    if (imnmx.Signed() || imnmx.SrcPred() != 7 || imnmx.SrcPredInv()) {
        return none;
    }

    return {offset, imnmx.Imm20() + 1};
}

bool Decoder::WritesToRegister(const InstOp& op, int reg) {
    const bool hasRd = HasFlag(op.Props, InstProps::Rd);
    const bool hasRd2 = HasFlag(op.Props, InstProps::Rd2);
    if (!hasRd && !hasRd2) {
        return false;
    }
    if (hasRd2 && static_cast<int>((op.RawOpCode >> 28) & 0xFFu) == reg) {
        return true;
    }
    return static_cast<int>(op.RawOpCode & 0xFFu) == reg;
}

} // namespace Zerivox::Graphics::Shader::Decoders
