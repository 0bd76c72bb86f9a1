// Pairing the branch-stack pushes (SSY, PBK, PCNT, PRET) with the pops
// (SYNC, BRK, CONT, RET) that return to them, round by round as a
// function's code is found, and the same from scratch over its finished
// blocks.
#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Common/HexFormat.h"
#include "Zerivox.Common/KeyedPointerTable.h"
#include "Zerivox.Graphics.Shader/Decoders/BranchStackPairing.h"
#include "Zerivox.Graphics.Shader/Decoders/Decoder.h"
#include "Zerivox.Graphics.Shader/Decoders/PushOpInfo.h"

namespace Zerivox::Graphics::Shader::Decoders {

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

BranchStackPairing::BranchStackPairing(DecodedFunction& function, BranchStackStates& states,
                                       const Decoder::BlockMap& known, bool isMain, Links& links)
    : _function(function), _states(states), _known(known), _isMain(isMain), _links(links) {
    // A table starts out empty; one an earlier pairing filled starts again.
    if (_states.Count() != 2 || _states.MaxDepth() != BranchStackStates::SmallestDepth) {
        _states.Clear(BranchStackStates::SmallestDepth);
    }
}

void BranchStackPairing::Enter(Block* block, std::size_t blockCount) {
    block->PairingIndex = _blocks.size();
    _blocks.push_back(block);
    _revisitListed.push_back(false);
    _seeded.push_back(false);
    _budget += StepsPerBlock * blockCount;
}

void BranchStackPairing::AddBlock(Block* block) {
    Enter(block, 1 + block->Pushes().size());
    // What an earlier pairing of these blocks found stays: the edges to
    // the targets exist. A pop found to run on may still wait for the code
    // it runs on into (the right part of a split takes that over too), so
    // only an edge that is there counts.
    if (!block->Instructions().empty()) {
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

void BranchStackPairing::AddSplitPart(Block* left, Block* right) {
    // Its pushes were counted with the block it came from; its pop's edges
    // are keyed by the pop's address, which the split left as it was.
    Enter(right, 1);
    // A push block walked from an empty stack as code nothing reached, left
    // with no push of its own: as a push block the right part comes later
    // in the order, so blocks between may be walked from an empty stack
    // now. Which are is found by walking everything again.
    if (Pairs(left) && _seeded[left->PairingIndex] && left->Pushes().empty()) {
        _walkAgain = true;
    }
}

void BranchStackPairing::SuccessorsAdded(Block* block) {
    if (!_revisitListed[block->PairingIndex]) {
        _revisitListed[block->PairingIndex] = true;
        _revisit.push_back(block);
    }
}

const std::vector<BranchStackPairing::RunOn>& BranchStackPairing::Continue(bool complete) {
    _runOns.clear();
    // A pop that ran on into code not decoded then is looked at again now
    // that the caller has decoded it.
    for (Block* block : _waiting) {
        SuccessorsAdded(block);
    }
    _waiting.clear();
    if (_walkAgain) {
        // Where pops went from stacks no longer met is forgotten (the edges
        // stay: a pop follows only what its stack finds). Within the budget
        // of the one walk: each time needs a split of its own.
        for (Block* block : _blocks) {
            block->PopTargets.clear();
        }
        _popTargets.Clear();
        WalkAgain(_states.MaxDepth());
    }
    while (true) {
        const std::optional<InstOp> tooDeep = Walk(complete);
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
        WalkAgain(depth * 2);
        _steps = 0;
    }
}

void BranchStackPairing::WalkAgain(uint32_t depth) {
    _states.Clear(depth);
    for (Block* block : _blocks) {
        block->EntryStates.clear();
        block->PopFindsNone = false;
        block->PopRunsOn = false;
    }
    _visited.Clear();
    _work.clear();
    _revisit.clear();
    std::fill(_revisitListed.begin(), _revisitListed.end(), false);
    std::fill(_seeded.begin(), _seeded.end(), false);
    _waiting.clear();
    _waitingPops.Clear();
    _runOns.clear();
    _started = false;
    _seededUpTo = 0;
    _walkAgain = false;
}

std::optional<InstOp> BranchStackPairing::Walk(bool complete) {
    // Blocks whose edges changed take each stack they hold again.
    for (std::size_t i = 0; i < _revisit.size(); i++) {
        Block* block = _revisit[i];
        _revisitListed[block->PairingIndex] = false;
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
    // with. Which push blocks are unreached depends on the walks before, so
    // one whose pops need code not decoded yet ends the turn.
    if (complete && _runOns.empty()) {
        while (_seededUpTo < _blocks.size() && _runOns.empty()) {
            Block* block = _blocks[_seededUpTo++];
            if (!block->Pushes().empty() && block->EntryStates.empty()) {
                _seeded[block->PairingIndex] = true;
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
    if (block == nullptr || !Pairs(block)) {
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
        _links.Link(from, to);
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
    const std::span<PushOpInfo* const> pushes = block->Pushes();
    _steps += 1 + pushes.size();
    if (_steps + _states.EntriesCopied() > _budget + StepsBase) {
        throw Common::NotImplementedException(
            "The branch stack of the function at 0x" + Common::ToHex(_function.Address) + " takes more than " +
            std::to_string(_budget + StepsBase) +
            " steps to follow (a loop that pushes without popping, or a pop that returns to many places).");
    }
    if (entering) {
        block->EntryStates.push_back(state);
    }
    for (const PushOpInfo* push : pushes) {
        state = _states.Push(state, push->Op.GetAbsoluteAddress(), Decoder::GetMergeTypeFromPush(push->Op.Name));
    }

    const InstOp last = block->GetLastOp();
    if (block->Instructions().empty() || !Decoder::PopsBranchStack(last.Name)) {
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

namespace {

// Links as Block::Link does, for a pairing of blocks nothing else changes.
class PlainLinks final : public BranchStackPairing::Links {
  public:
    void Link(Block* from, Block* to) override { Block::Link(from, to, false); }
};

void ClearPairing(const std::vector<Block*>& blocks) {
    for (Block* block : blocks) {
        block->EntryStates.clear();
        block->PopFindsNone = false;
        block->PopRunsOn = false;
    }
}

} // namespace

bool Decoder::PairBranchStack(DecodedFunction& function, const std::vector<Block*>& blocks, const BlockMap& known,
                              bool isMain) {
    PlainLinks links;
    BranchStackPairing pairing(function, function.BranchStack, known, isMain, links);
    for (Block* block : blocks) {
        pairing.AddBlock(block);
    }
    ClearPairing(blocks);
    return !pairing.Continue(true).empty();
}

namespace {

// Names the stacks of two tables alike: equal stacks get one number in
// both. A stack is named after the one below it, which has a smaller id,
// so the ids of a table are named in order, each once.
class StackNames {
  public:
    uint32_t Name(const BranchStackStates& states, std::vector<uint32_t>& names, uint32_t state) {
        if (names.empty()) {
            names = {BranchStackStates::Empty, BranchStackStates::Unknown};
        }
        while (names.size() <= state) {
            const BranchStackStates::Entry top = states.Top(static_cast<uint32_t>(names.size()));
            const auto key = std::make_tuple(names[top.Below], top.Address, top.Type);
            const auto [at, added] = _names.emplace(key, static_cast<uint32_t>(_names.size() + 2));
            names.push_back(at->second);
        }
        return names[state];
    }

  private:
    std::map<std::tuple<uint32_t, uint64_t, MergeType>, uint32_t> _names;
};

// What a pairing found for one block, stacks by name, in a fixed order.
struct Found {
    std::vector<uint32_t> Entry;
    std::vector<uint64_t> Targets;
    bool FindsNone = false;
    bool RunsOn = false;

    bool operator==(const Found&) const = default;
};

Found FoundFor(const Block* block, const BranchStackStates& states, std::vector<uint32_t>& names, StackNames& naming) {
    Found found{{}, block->PopTargets, block->PopFindsNone, block->PopRunsOn};
    for (uint32_t state : block->EntryStates) {
        found.Entry.push_back(naming.Name(states, names, state));
    }
    std::sort(found.Entry.begin(), found.Entry.end());
    std::sort(found.Targets.begin(), found.Targets.end());
    return found;
}

// The pairing from scratch makes no edge: every edge it would make, the
// pairing it is checked against has made already.
class NoNewLinks final : public BranchStackPairing::Links {
  public:
    NoNewLinks(const DecodedFunction& function, const std::vector<Block*>& blocks) : _function(function) {
        for (const Block* block : blocks) {
            for (const Block* successor : block->Successors) {
                _edges.insert(Key(block, successor));
            }
        }
    }
    void Link(Block* from, Block* to) override {
        if (!_edges.contains(Key(from, to))) {
            throw Common::InvalidOperationException(
                "The branch-stack pairing of the function at 0x" + Common::ToHex(_function.Address) +
                " lacks an edge from the block at 0x" + Common::ToHex(from->Address) + " to 0x" +
                Common::ToHex(to->Address) + " that pairing its blocks from scratch makes.");
        }
    }

  private:
    // Block addresses stay below 2^32 (the decoder takes no more code).
    static uint64_t Key(const Block* from, const Block* to) { return from->Address << 32 | to->Address; }

    const DecodedFunction& _function;
    std::unordered_set<uint64_t> _edges; // looked up only
};

} // namespace

void Decoder::CheckBranchStackPairing(DecodedFunction& function, const std::vector<Block*>& blocks,
                                      const BlockMap& known, bool isMain) {
    struct Saved {
        std::vector<uint32_t> EntryStates;
        std::vector<uint64_t> PopTargets;
        std::size_t PairingIndex;
        bool PopFindsNone;
        bool PopRunsOn;
    };
    std::vector<Saved> saved;
    saved.reserve(blocks.size());
    for (const Block* block : blocks) {
        saved.push_back(
            {block->EntryStates, block->PopTargets, block->PairingIndex, block->PopFindsNone, block->PopRunsOn});
    }
    auto restore = [&] {
        for (std::size_t i = 0; i < blocks.size(); i++) {
            Saved& s = saved[i];
            blocks[i]->EntryStates = std::move(s.EntryStates);
            blocks[i]->PopTargets = std::move(s.PopTargets);
            blocks[i]->PairingIndex = s.PairingIndex;
            blocks[i]->PopFindsNone = s.PopFindsNone;
            blocks[i]->PopRunsOn = s.PopRunsOn;
        }
    };

    StackNames naming;
    std::vector<uint32_t> ownNames;
    std::vector<uint32_t> scratchNames;
    std::vector<Found> own;
    own.reserve(blocks.size());
    for (const Block* block : blocks) {
        own.push_back(FoundFor(block, function.BranchStack, ownNames, naming));
    }

    BranchStackStates scratch;
    std::optional<std::string> difference;
    try {
        NoNewLinks links(function, blocks);
        ClearPairing(blocks);
        BranchStackPairing pairing(function, scratch, known, isMain, links);
        for (Block* block : blocks) {
            block->PopTargets.clear();
            pairing.AddBlock(block);
        }
        if (!pairing.Continue(true).empty()) {
            difference = "a pop that runs on into code it did not decode";
        }
        if (scratch.MaxDepth() != function.BranchStack.MaxDepth()) {
            difference = "stacks kept " + std::to_string(function.BranchStack.MaxDepth()) + " entries deep, not " +
                         std::to_string(scratch.MaxDepth());
        }
        for (std::size_t i = 0; i < blocks.size() && !difference; i++) {
            if (!(FoundFor(blocks[i], scratch, scratchNames, naming) == own[i])) {
                difference =
                    "the stacks entering or the places left by the block at 0x" + Common::ToHex(blocks[i]->Address);
            }
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
    if (difference) {
        throw Common::InvalidOperationException("The branch-stack pairing of the function at 0x" +
                                                Common::ToHex(function.Address) +
                                                " differs from pairing its blocks from scratch: " + *difference + ".");
    }
}

} // namespace Zerivox::Graphics::Shader::Decoders
