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
#include "Zerivox.Graphics.Shader/Decoders/Decoder.h"
#include "Zerivox.Graphics.Shader/Decoders/InstFieldsFlow.h"
#include "Zerivox.Graphics.Shader/Decoders/InstFieldsIntegerComparison.h"
#include "Zerivox.Graphics.Shader/Decoders/InstFieldsMemory.h"
#include "Zerivox.Graphics.Shader/Decoders/InstFieldsShift.h"
#include "Zerivox.Graphics.Shader/IGpuAccessor.h"

namespace Zerivox::Graphics::Shader::Decoders {

namespace {

Block* KnownBlock(const Decoder::BlockMap& blocks, uint64_t address) {
    Block* block = blocks.Find(address);
    if (block == nullptr) {
        throw Common::InvalidOperationException("Branch-stack target is not a decoded block.");
    }
    return block;
}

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

// A (block, stack) pair as one word: the block's position among the
// function's blocks plus one, then the stack id.
uint64_t PathKey(std::size_t blockIndex, uint32_t state) {
    return (static_cast<uint64_t>(blockIndex) + 1) << 32 | state;
}

// A pop edge already made: the popping block and the address it returns to.
struct PopEdge {
    const Block* From;
    uint64_t To;
    bool operator==(const PopEdge&) const = default;
};

struct PopEdgeHash {
    std::size_t operator()(const PopEdge& e) const {
        const auto h =
            (reinterpret_cast<uintptr_t>(e.From) >> 3) * 0x9E3779B97F4A7C15ull ^ e.To * 0xC2B2AE3D27D4EB4Full;
        return static_cast<std::size_t>(h ^ (h >> 31));
    }
};

// Work one walk may do per block and push instruction of the function:
// room for every block to be met with each depth of one entry that a loop
// pushes without popping (at the smallest depth kept), twice over, beside
// the few stacks straight code makes.
constexpr uint64_t StepsPerBlock = 2 * (BranchStackStates::SmallestDepth + 1) + 2;
constexpr uint64_t StepsBase = 4096;

std::string PopText(const InstOp& op) {
    std::string text(ToString(op.Name));
    for (char& c : text)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return text + " at 0x" + Common::ToHex(op.Address);
}

// One walk over the (block, stack) pairs of a function at one depth kept.
class BranchStackWalk {
  public:
    BranchStackWalk(DecodedFunction& function, const std::vector<Block*>& blocks, const Decoder::BlockMap& known,
                    bool isMain, uint64_t budget, std::unordered_set<PopEdge, PopEdgeHash>& linked)
        : _function(function), _states(function.BranchStack), _blocks(blocks), _known(known), _isMain(isMain),
          _budget(budget), _linked(linked) {}

    // Walks from the function's entry, then from every push block nothing
    // reached. Returns the pop that had to look below the entries kept (and
    // stops there), or nothing.
    std::optional<InstOp> Run() {
        Visit(KnownBlock(_known, _function.Address), BranchStackStates::Empty);
        if (std::optional<InstOp> tooDeep = Drain()) {
            return tooDeep;
        }
        // Code that nothing reaches still pairs its own pushes with its pops,
        // as if it ran from an empty stack: it keeps the shape it was written
        // with.
        for (Block* block : _blocks) {
            if (!block->PushOps.empty() && block->EntryStates.empty()) {
                Visit(block, BranchStackStates::Empty);
                if (std::optional<InstOp> tooDeep = Drain()) {
                    return tooDeep;
                }
            }
        }
        return std::nullopt;
    }

    // A pop that found no entry runs on into an instruction no decoded
    // block starts at (or past the code's end).
    bool RunsOnUndecoded() const { return _runsOnUndecoded; }

  private:
    void Visit(Block* block, uint32_t state) {
        const uint64_t key = PathKey(block->PairingIndex, state);
        if (_visited.Find(key) == nullptr) {
            _visited.Set(key, block);
            _work.push_back(key);
        }
    }

    // The block after one in address order: where code that ends without a
    // branch of its own runs on in the emitted function.
    Block* NextBlock(const Block* block) const {
        const auto after = std::upper_bound(_blocks.begin(), _blocks.end(), block->Address,
                                            [](uint64_t address, const Block* b) { return address < b->Address; });
        return after == _blocks.end() ? nullptr : *after;
    }

    std::optional<InstOp> Drain() {
        while (!_work.empty()) {
            const uint64_t path = _work.back();
            _work.pop_back();
            Block* block = _blocks[static_cast<std::size_t>(path >> 32) - 1];
            auto state = static_cast<uint32_t>(path);

            _steps += 1 + block->PushOps.size();
            if (_steps + _states.EntriesCopied() > _budget) {
                throw Common::NotImplementedException(
                    "The branch stack of the function at 0x" + Common::ToHex(_function.Address) + " takes more than " +
                    std::to_string(_budget) +
                    " steps to follow (a loop that pushes without popping, or a pop that returns to many places).");
            }
            block->EntryStates.push_back(state);
            for (const PushOpInfo* push : block->PushOps) {
                state =
                    _states.Push(state, push->Op.GetAbsoluteAddress(), Decoder::GetMergeTypeFromPush(push->Op.Name));
            }

            if (block->Ops.empty()) {
                // Only a scheduling word: control runs on into the next block.
                if (Block* next = NextBlock(block)) {
                    Visit(next, state);
                }
                continue;
            }

            const InstOp last = block->GetLastOp();
            if (!PopsBranchStack(last.Name)) {
                // Walked in list order: the fall-through first.
                for (auto it = block->Successors.rbegin(); it != block->Successors.rend(); ++it) {
                    Visit(*it, state);
                }
                continue;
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
                // What a stack cut to the depth kept finds is what the whole
                // stack finds, so the edge stays whatever depth comes next.
                Block* target = KnownBlock(_known, pop.Address);
                if (_linked.insert(PopEdge{block, pop.Address}).second) {
                    block->PopTargets.push_back(pop.Address);
                    block->Successors.push_back(target);
                    target->Predecessors.push_back(block);
                }
                Visit(target, pop.State);
            } else {
                // Nothing to pop: a RET returns from any function but main;
                // any other pop does nothing and runs on into the next block.
                block->PopFindsNone = true;
                if (!mayNotPop && !(last.Name == InstName::Ret && !_isMain)) {
                    Block* next = NextBlock(block);
                    if (next == nullptr || next->Address != block->EndAddress) {
                        // The next instruction is not decoded: the emitted
                        // code would run on into another block.
                        _runsOnUndecoded = true;
                    }
                    if (next != nullptr) {
                        Visit(next, state);
                    }
                }
            }
        }
        return std::nullopt;
    }

    DecodedFunction& _function;
    BranchStackStates& _states;
    const std::vector<Block*>& _blocks;
    const Decoder::BlockMap& _known;
    const bool _isMain;
    const uint64_t _budget;
    std::unordered_set<PopEdge, PopEdgeHash>& _linked;
    // The (block, stack) pairs met so far, each to its block.
    Common::KeyedPointerTable<Block> _visited;
    std::vector<uint64_t> _work;
    uint64_t _steps = 0;
    bool _runsOnUndecoded = false;
};

} // namespace

bool Decoder::PairBranchStack(DecodedFunction& function, const std::vector<Block*>& blocks, const BlockMap& known,
                              bool isMain) {
    // What an earlier run found stays (its edges exist); what it found per
    // stack is found again.
    uint64_t budget = StepsBase;
    std::unordered_set<PopEdge, PopEdgeHash> linked;
    for (const Block* block : blocks) {
        budget += StepsPerBlock * (1 + block->PushOps.size());
        for (uint64_t target : block->PopTargets) {
            linked.insert(PopEdge{block, target});
        }
    }

    // Stacks are kept shallow first, so that a loop which pushes without
    // popping makes few of them; a pop that has to look deeper (code nested
    // that deep, or such a loop inside a construct it leaves) asks for
    // another walk with twice the depth.
    for (std::size_t i = 0; i < blocks.size(); i++) {
        blocks[i]->PairingIndex = i;
    }

    for (uint32_t depth = BranchStackStates::SmallestDepth;; depth *= 2) {
        function.BranchStack.Clear(depth);
        for (Block* block : blocks) {
            block->EntryStates.clear();
            block->PopFindsNone = false;
        }
        BranchStackWalk walk(function, blocks, known, isMain, budget, linked);
        const std::optional<InstOp> tooDeep = walk.Run();
        if (!tooDeep) {
            return walk.RunsOnUndecoded();
        }
        if (depth >= BranchStackStates::LargestDepth) {
            throw Common::NotImplementedException("The " + PopText(*tooDeep) + " may return to an entry more than " +
                                                  std::to_string(depth) + " entries deep in the branch stack.");
        }
    }
}

bool Decoder::FindBrxTargets(Context& context, const std::vector<Block*>& blocks,
                             const std::function<Block*(uint64_t)>& getBlock) {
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
