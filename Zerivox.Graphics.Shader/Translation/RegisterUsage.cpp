/*
 * Works out which guest registers each shader function takes in and hands back, then makes that
 * passing explicit as argument copies. Analyze builds per-block masks of reads before writes and
 * of writes, then sweeps the graph until its global input, output and common-output masks stop
 * changing; EffectOf and InsertCopies read the result. The whole-program RunPass repeats Analyze
 * over every function with the current call effects until no effect changes, and only then inserts
 * copies. FixupCalls later appends matching operands to each Call, in the same register order the
 * copies use.
 */
#include "Zerivox.Graphics.Shader/Translation/RegisterUsage.h"

#include <bit>
#include <string>
#include <utility>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrArena.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"

namespace Zerivox::Graphics::Shader::Translation::RegisterUsage {

using namespace IntermediateRepresentation;
using Common::ArgumentOutOfRangeException;
using Decoders::Register;
using Decoders::RegisterType;

// Words 0-3 are the four 64-register GPR words, 4 the predicates and 5 the flags. GetHashCode,
// ForEachRegister and GetRegTypeAndBaseIndex all rely on this numbering.
uint64_t RegisterMask::GetMask(int index) const {
    switch (index) {
        case 0:
            return GprWord0;
        case 1:
            return GprWord1;
        case 2:
            return GprWord2;
        case 3:
            return GprWord3;
        case 4:
            return PredicateWord;
        case 5:
            return FlagWord;
        default:
            throw ArgumentOutOfRangeException("Specified argument was out of the range of valid values. (Parameter 'index')");
    }
}

int RegisterMask::GetHashCode() const {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 6; i++) {
        // Each step mixes the next word with shifted copies of the running value, so swapping two
        // words changes the hash.
        h ^= GetMask(i) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    }
    // Folds the high 32 bits into the low ones before narrowing, so bits from every word can reach
    // the int result.
    return static_cast<int>(static_cast<uint32_t>(h ^ (h >> 32)));
}

namespace {

// The one bit of a register; the zero register and the true predicate are
// never passed, and indices outside a type's range have no bit.
RegisterMask GetMask(Register reg) {
    RegisterMask mask;
    // A negative index has no bit, so the mask stays empty.
    if (reg.Index < 0) return mask;
    // The position inside its 64-bit word: GPR 130 becomes bit 2 (130 % 64) of GprWord2.
    uint64_t bit = 1ull << (reg.Index % 64);
    switch (reg.Type) {
        case RegisterType::Gpr:
            // The zero register and every index above it are never tracked, so reading or writing
            // them never makes a register an argument.
            if (reg.Index >= Register::ZeroIndex) return mask;
            if (reg.Index < 64) mask.GprWord0 = bit;
            else if (reg.Index < 128) mask.GprWord1 = bit;
            else if (reg.Index < 192) mask.GprWord2 = bit;
            else mask.GprWord3 = bit;
            break;
        case RegisterType::Predicate:
            if (reg.Index < Register::PredicateTrueIndex) mask.PredicateWord = bit;
            break;
        case RegisterType::Flag:
            // A flag at index 64 or above would wrap onto a lower bit, so it is left out.
            if (reg.Index < 64) mask.FlagWord = bit;
            break;
        case RegisterType::BranchStack:
            // Every push and pop that moves the branch-stack id is in one
            // function: it is never passed to or from a call.
            break;
    }
    return mask;
}

// Inverse of the word layout: word 2 starts at GPR 128, so its bit 5 is GPR 133. Words 4 and 5
// start at index 0 of their own type.
std::pair<RegisterType, int> GetRegTypeAndBaseIndex(int word) {
    if (word < 4) return {RegisterType::Gpr, word * 64};
    if (word == 4) return {RegisterType::Predicate, 0};
    return {RegisterType::Flag, 0};
}

// True only when the last node is an Operation whose instruction is Return. An empty block, or one
// ending in a non-operation node, counts as not returning.
bool EndsWithReturn(const BasicBlock* block) {
    const INode* last = block->GetLastOp();
    const Operation* op = last != nullptr ? last->AsOperation() : nullptr;
    return op != nullptr && op->Inst == Instruction::Return;
}

// Registers of a mask in argument order: GPRs, predicates, flags, each ascending.
template <typename F>
void ForEachRegister(const RegisterMask& mask, F&& f) {
    for (int w = 0; w < 6; w++) {
        uint64_t bits = mask.GetMask(w);
        auto [type, base] = GetRegTypeAndBaseIndex(w);
        while (bits != 0) {
            // Takes the lowest set bit and clears it, so registers come out ascending within each
            // word: bits 0b1010 give base+1, then base+3.
            int bit = std::countr_zero(bits);
            bits &= bits - 1;
            f(Register(base + bit, type));
        }
    }
}

// In and out registers as masks, for the callers of a function.
struct CallEffect {
    // What a Call reads from its caller, which is the callee's entry load mask. Out is what the
    // Call may overwrite.
    RegisterMask In;
    RegisterMask Out;
    // The fixed-point loop in RunPass stops when no function's effect compares unequal to its
    // previous one.
    friend bool operator==(const CallEffect&, const CallEffect&) = default;
};

int CalleeId(const Operation* call, std::size_t functionCount) {
    // The callee is named by source 0. Anything other than a constant there is rejected rather
    // than guessed.
    if (call->SourcesCount() == 0 || call->GetSource(0)->Type != OperandType::Constant) {
        throw Common::InvalidOperationException("Call without a constant function id.");
    }
    int id = call->GetSource(0)->Value;
    // The id is checked against the table size, so callEffects and usages are never indexed out of
    // range.
    if (id < 0 || static_cast<std::size_t>(id) >= functionCount) {
        throw ArgumentOutOfRangeException("Call to unknown function id " + std::to_string(id) + ".");
    }
    return id;
}

// Result of the mask analysis of one function.
struct Analysis {
    // Per block, indexed by BasicBlock::Index: registers the block may need from outside the
    // function. These are registers read in the block or a successor before every path has written
    // them, or written on only some paths into it.
    std::vector<RegisterMask> GlobalInputs;
    // Union of the registers any path writes, calls with known effects included.
    RegisterMask AllOutputs;
    // Registers written on the way to every Return. It starts full and only narrows, so a function
    // with no Return keeps all ones.
    RegisterMask AllCommonOutputs = RegisterMask::AllOnes();

    RegisterMask LoadMask(const BasicBlock* block) const {
        // Registers written on some but not all paths to a return are loaded too, so the copies
        // before Return hand back the caller's own value on paths that never wrote them. Example:
        // GPR 1 written on one branch only is in AllOutputs but not AllCommonOutputs, so it is
        // loaded at entry.
        return GlobalInputs[static_cast<std::size_t>(block->Index)] | (AllOutputs & ~AllCommonOutputs);
    }
};

// Local masks, then the fixed point over the graph. callEffects, when not
// empty, gives what a Call to each function id reads and writes.
Analysis Analyze(const ControlFlowGraph& cfg, std::span<const CallEffect> callEffects) {
    std::size_t n = cfg.Blocks.size();
    // Per-block masks: reads before any write in the block, writes in the block, registers written
    // on every path into the block, and registers written on any path into or within it.
    std::vector<RegisterMask> localInputs(n), localOutputs(n), globalCommonOutputs(n), globalOutputs(n);
    Analysis result;
    result.GlobalInputs.assign(n, RegisterMask());
    std::vector<RegisterMask>& globalInputs = result.GlobalInputs;

    for (std::size_t b = 0; b < n; b++) {
        RegisterMask& in = localInputs[b];
        RegisterMask& out = localOutputs[b];
        for (INode* node : cfg.Blocks[b]->Operations) {
            Operation* op = node->AsOperation();
            if (op == nullptr) continue;
            for (Operand* source : op->Sources()) {
                // A source counts only if the block has not yet written it. For R1 = R0 followed
                // by R2 = R1, only R0 is an input.
                if (source != nullptr && source->Type == OperandType::Register) {
                    in = in | (GetMask(source->GetRegister()) & ~out);
                }
            }
            // A call reads its callee's in-registers not yet written here and then writes its
            // out-registers. Sources are handled before destinations, so an operation that reads
            // and writes one register still records the read.
            if (op->Inst == Instruction::Call && !callEffects.empty()) {
                const CallEffect& effect = callEffects[static_cast<std::size_t>(CalleeId(op, callEffects.size()))];
                in = in | (effect.In & ~out);
                out = out | effect.Out;
            }
            for (Operand* dest : op->Dests()) {
                if (dest != nullptr && dest->Type == OperandType::Register) out = out | GetMask(dest->GetRegister());
            }
        }
    }

    auto idx = [](const BasicBlock* block) { return static_cast<std::size_t>(block->Index); };
    // Walking the post-order backwards visits a block's predecessors first except across back
    // edges, so forward facts mostly settle in one sweep.
    const auto& po = cfg.PostOrderBlocks;

    // One sweep pushes written-register facts forward from predecessors, then pushes inputs
    // backward from successors. It returns whether any mask changed, and sweeps repeat until one
    // changes nothing.
    auto sweep = [&](bool firstPass) {
        bool changed = false;
        for (std::size_t i = po.size(); i-- > 0;) {
            BasicBlock* block = po[i];
            std::size_t b = idx(block);
            if (!block->Predecessors.empty()) {
                BasicBlock* first = block->Predecessors[0];
                // Intersects what each predecessor has surely written (its own writes plus what it
                // inherits), and unions what any predecessor may have written.
                RegisterMask common = localOutputs[idx(first)] | globalCommonOutputs[idx(first)];
                RegisterMask outputs = globalOutputs[idx(first)];
                for (std::size_t p = 1; p < block->Predecessors.size(); p++) {
                    std::size_t q = idx(block->Predecessors[p]);
                    common = common & (localOutputs[q] | globalCommonOutputs[q]);
                    outputs = outputs | globalOutputs[q];
                }
                // A register written on only some incoming paths must also come from outside, so
                // the other paths have a value to merge with.
                globalInputs[b] = globalInputs[b] | (outputs & ~common);
                // From the second sweep on, the new value is intersected with the stored one, so
                // each block's common mask only ever shrinks and the loop ends.
                if (!firstPass) common = common & globalCommonOutputs[b];
                // Each returning block narrows the function-wide common mask to what its own path
                // has surely written, its own writes included.
                if (EndsWithReturn(block)) {
                    result.AllCommonOutputs = result.AllCommonOutputs & (common | localOutputs[b]);
                }
                if (common != globalCommonOutputs[b]) {
                    globalCommonOutputs[b] = common;
                    changed = true;
                }
                // A block's reachable outputs are everything written on any incoming path plus its
                // own writes. They only grow, and AllOutputs grows with them.
                outputs = outputs | localOutputs[b];
                RegisterMask merged = globalOutputs[b] | outputs;
                if (merged != globalOutputs[b]) {
                    globalOutputs[b] = merged;
                    result.AllOutputs = result.AllOutputs | outputs;
                    changed = true;
                }
            } else if (localOutputs[b] != globalOutputs[b]) {
                globalOutputs[b] = localOutputs[b];
                result.AllOutputs = result.AllOutputs | localOutputs[b];
                changed = true;
            }
        }

        // Inputs flow backwards: a block needs its own reads plus whatever its fall-through and
        // branch successors need, minus what every path into it has already written.
        for (BasicBlock* block : po) {
            std::size_t b = idx(block);
            RegisterMask inputs = localInputs[b];
            if (block->Next() != nullptr) inputs = inputs | globalInputs[idx(block->Next())];
            if (block->Branch() != nullptr) inputs = inputs | globalInputs[idx(block->Branch())];
            inputs = inputs & ~globalCommonOutputs[b];
            RegisterMask merged = globalInputs[b] | inputs;
            if (merged != globalInputs[b]) {
                globalInputs[b] = merged;
                changed = true;
            }
        }
        return changed;
    };

    // The first sweep runs on its own so common masks can be set before the shrink-only rule
    // applies.
    sweep(true);
    while (sweep(false)) {
    }
    return result;
}

// What callers see of a function: the registers its entry copies in and the
// registers its returns copy out (none without a Return).
CallEffect EffectOf(const ControlFlowGraph& cfg, const Analysis& analysis) {
    CallEffect effect;
    bool haveIn = false;
    bool hasReturn = false;
    for (BasicBlock* block : cfg.Blocks) {
        // The first block without predecessors is taken as the entry. Its load mask is what every
        // call must supply.
        if (block->Predecessors.empty() && !haveIn) {
            effect.In = analysis.LoadMask(block);
            haveIn = true;
        }
        hasReturn |= EndsWithReturn(block);
    }
    // Without a Return no block copies anything out, so callers see no writes.
    if (hasReturn) effect.Out = analysis.AllOutputs;
    return effect;
}

void LoadLocals(BasicBlock* block, const RegisterMask& mask, std::vector<Register>& registers) {
    // The list is filled only while it is empty, so if several blocks get copies it records the
    // first block's registers.
    bool fill = registers.empty();
    IrArena& arena = block->Arena();
    int argIndex = 0;
    INode* previous = nullptr;
    ForEachRegister(mask, [&](Register reg) {
        if (fill) registers.push_back(reg);
        Operand* dest = OperandHelper::Register(arena, reg);
        Operand* argument = OperandHelper::MakeArgument(arena, argIndex++);
        Operation* copy = arena.NewOperation(Instruction::Copy, dest, {argument});
        // The first copy goes to the very front of the block and each later one follows the
        // previous copy, so argument 0 is loaded first.
        if (previous == nullptr) {
            block->Operations.AddFirst(copy);
        } else {
            block->Operations.AddAfter(previous, copy);
        }
        previous = copy;
    });
}

void StoreLocals(BasicBlock* block, const RegisterMask& mask, int firstOutArgument, std::vector<Register>& registers) {
    bool fill = registers.empty();
    IrArena& arena = block->Arena();
    // Out-arguments are numbered after the in-arguments: with three in-registers, the first stored
    // register goes to argument 3.
    int argIndex = firstOutArgument;
    INode* previous = nullptr;
    ForEachRegister(mask, [&](Register reg) {
        if (fill) registers.push_back(reg);
        Operand* argument = OperandHelper::MakeArgument(arena, argIndex++);
        Operand* source = OperandHelper::Register(arena, reg);
        Operation* copy = arena.NewOperation(Instruction::Copy, argument, {source});
        if (previous == nullptr) {
            // Copies go right before the block's last operation, the Return, after every write in
            // the block. Only returning blocks are passed here.
            block->Operations.AddBefore(block->GetLastOp(), copy);
        } else {
            block->Operations.AddAfter(previous, copy);
        }
        previous = copy;
    });
}

FunctionRegisterUsage InsertCopies(ControlFlowGraph& cfg, const Analysis& analysis) {
    FunctionRegisterUsage usage;
    for (BasicBlock* block : cfg.Blocks) {
        if (block->Predecessors.empty()) LoadLocals(block, analysis.LoadMask(block), usage.InArguments);
        if (EndsWithReturn(block)) {
            // Every returning block stores the same AllOutputs mask, so each Return hands back the
            // same list.
            StoreLocals(block, analysis.AllOutputs, static_cast<int>(usage.InArguments.size()), usage.OutArguments);
        }
    }
    return usage;
}

}  // namespace

FunctionRegisterUsage RunPass(ControlFlowGraph& cfg) {
    // An empty effects span makes Analyze treat every Call as touching no register.
    Analysis analysis = Analyze(cfg, {});
    return InsertCopies(cfg, analysis);
}

std::vector<FunctionRegisterUsage> RunPass(std::span<ControlFlowGraph* const> graphs) {
    std::size_t n = graphs.size();
    std::vector<CallEffect> effects(n);
    std::vector<Analysis> analyses(n);

    // Out-registers only grow from round to round; once they are stable the
    // in-registers only grow as well, so the rounds end. The bound is a
    // guard against a fault in that reasoning, not a limit real code meets.
    const std::size_t maxRounds = 4 + 2 * (n + 1) * 6 * 64;
    bool changed = true;
    for (std::size_t round = 0; changed; round++) {
        if (round == maxRounds) {
            throw Common::InvalidOperationException("Register passing between functions did not settle.");
        }
        changed = false;
        // Starts at 1 because function 0, the main function, is never analysed and gets no copies.
        // Each Analyze sees the effects as they stand, including those updated earlier in the same
        // round.
        for (std::size_t i = 1; i < n; i++) {
            if (graphs[i] == nullptr) continue;
            // The analyses kept are those of the last round. No effect changed in that round, so
            // each analysis matches the final effects.
            analyses[i] = Analyze(*graphs[i], effects);
            CallEffect effect = EffectOf(*graphs[i], analyses[i]);
            if (!(effect == effects[i])) {
                effects[i] = effect;
                changed = true;
            }
        }
    }

    std::vector<FunctionRegisterUsage> usages(n);
    for (std::size_t i = 1; i < n; i++) {
        // Copies are inserted only after the fixed point, because they add operations to the
        // graphs Analyze reads.
        if (graphs[i] != nullptr) usages[i] = InsertCopies(*graphs[i], analyses[i]);
    }
    return usages;
}

void FixupCalls(std::span<BasicBlock* const> blocks, std::span<const FunctionRegisterUsage> usages) {
    for (BasicBlock* block : blocks) {
        // Every operation is looked at and calls are rare: the walk follows
        // the links itself (no node is added or removed here) rather than
        // through the iterator that tolerates removal.
        for (INode* node = block->Operations.First(); node != nullptr; node = node->ListNext()) {
            Operation* op = node->AsOperation();
            if (op == nullptr || op->Inst != Instruction::Call) continue;
            // The callee id is checked against usages, so a Call naming an id outside it throws
            // before any operand is added.
            const FunctionRegisterUsage& usage = usages[static_cast<std::size_t>(CalleeId(op, usages.size()))];
            IrArena& arena = op->Arena();

            std::vector<Operand*> sources;
            sources.reserve(usage.InArguments.size());
            for (Register reg : usage.InArguments) sources.push_back(OperandHelper::Register(arena, reg));
            // In-registers follow the existing sources, the function id first, in the callee's
            // argument order.
            op->AppendSources(sources);

            std::vector<Operand*> dests;
            dests.reserve(usage.OutArguments.size() + 1);
            // A null first slot comes before the out-registers, so out-register k lands at
            // appended destination k + 1.
            dests.push_back(nullptr);
            for (Register reg : usage.OutArguments) dests.push_back(OperandHelper::Register(arena, reg));
            op->AppendDests(dests);
        }
    }
}

void FixupCalls(const ControlFlowGraph& cfg, std::span<const FunctionRegisterUsage> usages) {
    if (cfg.MayHaveCalls) FixupCalls(cfg.Blocks, usages);
}

} // namespace Zerivox::Graphics::Shader::Translation::RegisterUsage
