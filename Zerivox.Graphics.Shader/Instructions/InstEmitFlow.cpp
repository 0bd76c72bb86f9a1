// Branches, calls, returns, exits, discards and the branch-stack push/pop
// instructions.
//
// The guest keeps reconvergence, break, continue and return targets on a
// hardware stack; the IR has none. The decoder has followed the stack
// through every function and found, for each pop (SYNC, BRK, CONT, RET),
// where it returns on each stack that reaches it. A pop that goes to one
// place whatever the stack (running on into the next instruction counts as
// a place) is an ordinary branch there. Where a pop goes to different
// places on different stacks, the function keeps the id of the stack it
// holds in a pseudo-register (renamed into SSA like a guest register):
// every push and pop of the function moves it to the stack that results,
// and such a pop picks its place by it, branching once per place. The
// stack a pop sees can depend on the whole path to it, loops included, so
// nothing short of the whole stack decides where it goes.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/Decoders/Block.h"
#include "Zerivox.Graphics.Shader/Decoders/DecodedFunction.h"
#include "Zerivox.Graphics.Shader/Decoders/DecodedProgram.h"
#include "Zerivox.Graphics.Shader/Decoders/Decoder.h"
#include "Zerivox.Graphics.Shader/Decoders/InstFieldsFlow.h"
#include "Zerivox.Graphics.Shader/Decoders/PushOpInfo.h"
#include "Zerivox.Graphics.Shader/IGpuAccessor.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmit.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmitConditionCode.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmitHelper.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContext.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContextInsts.h"
#include "Zerivox.Graphics.Shader/Translation/ShaderDefinitions.h"

namespace Zerivox::Graphics::Shader::Instructions::InstEmit {

using Decoders::Block;
using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::Operand;
using Translation::EmitterContext;
namespace OH = IntermediateRepresentation::OperandHelper;
namespace Ins = Translation::EmitterContextInsts;

namespace {

constexpr int AlwaysCcc = 0xF;
constexpr int PredicateTrue = 7;

// The guard, inversion and condition-code fields sit at the same bits in
// every branching form (BRA, SYNC, BRK, CONT), so one view serves them all.
using BranchFields = Decoders::InstBra;

Block& CurrentBlock(EmitterContext& context) {
    if (context.CurrBlock == nullptr) {
        throw Common::InvalidOperationException("Control-flow instruction emitted outside a block.");
    }
    return *context.CurrBlock;
}

std::string AddressText(uint64_t address) { return InstEmitHelper::ToHexUpper(address); }

// A control instruction the translation leaves out where the machine would
// act on it (the module runs on past it): logged, and reported so that the
// host can tell the shader's results are not to be trusted.
void SkipControl(EmitterContext& context, std::string_view mnemonic, const std::string& message) {
    context.GpuAccessor().Log(message);
    context.GpuAccessor().ReportUntranslated(mnemonic, context.CurrOp.Address);
}

// The guard predicate and condition-code test of the current branch or pop
// as one value, or null when it always holds.
Operand* GuardAndCondition(EmitterContext& context) {
    const auto op = context.GetOp<BranchFields>();
    Operand* cond = nullptr;
    if (op.Ccc() != AlwaysCcc) {
        cond = GetCondition(context, op.Ccc(), -1);
    }
    if (op.Pred() != PredicateTrue) {
        Operand* pred = OH::Register(context.Arena(), op.Pred(), Decoders::RegisterType::Predicate);
        Operand* guard = op.PredInv() ? Ins::BitwiseNot(context, pred) : pred;
        cond = cond == nullptr ? guard : Ins::BitwiseAnd(context, guard, cond);
    }
    return cond;
}

// Emits what the current instruction does (emit) under its condition-code
// test ccc: as it is when the test always holds, not at all when it never
// does, else behind a branch over it. unknownTest is the value of the test
// codes that have no meaning.
template <typename Emit> void UnderConditionCode(EmitterContext& context, int ccc, int32_t unknownTest, Emit&& emit) {
    if (ccc == AlwaysCcc) {
        emit();
        return;
    }
    Operand* cond = GetCondition(context, ccc, unknownTest);
    if (cond->IsConstant() && cond->Value == 0)
        return; // never taken
    Operand* skip = nullptr;
    if (!cond->IsConstant()) {
        skip = OH::MakeLabel(context.Arena());
        Ins::BranchIfFalse(context, skip, cond);
    }
    emit();
    if (skip != nullptr)
        context.MarkLabel(skip);
}

// Branch to a guest address under the current instruction's guard and
// condition-code test.
void EmitBranch(EmitterContext& context, uint64_t address) {
    if (address == context.CurrOp.Address + 8)
        return; // the next instruction: nothing to jump over

    const auto op = context.GetOp<BranchFields>();
    Operand* label = context.EnsureBlockLabel(address).Label;

    if (op.Ccc() == AlwaysCcc) {
        Operand* pred = OH::Register(context.Arena(), op.Pred(), Decoders::RegisterType::Predicate);
        if (op.Pred() == PredicateTrue) {
            context.Branch(label);
        } else if (op.PredInv()) {
            Ins::BranchIfFalse(context, label, pred);
        } else {
            Ins::BranchIfTrue(context, label, pred);
        }
        return;
    }

    Operand* cond = GuardAndCondition(context);
    Ins::BranchIfTrue(context, label, cond);
}

Decoders::DecodedFunction& CurrentFunction(EmitterContext& context) {
    if (context.CurrFunction == nullptr) {
        throw Common::InvalidOperationException("Branch-stack instruction emitted outside a function.");
    }
    return *context.CurrFunction;
}

// The stacks the current block holds at the current instruction, one per
// stack it is entered with (the pushes emitted so far applied).
std::vector<uint32_t>& CurrentStacks(EmitterContext& context, const Block& block) {
    if (context.BranchStackBlock != &block) {
        context.BranchStackBlock = &block;
        context.BranchStacks = block.EntryStates;
    }
    return context.BranchStacks;
}

void EmitPbkPcntSsy(EmitterContext& context) {
    Block& block = CurrentBlock(context);
    const uint64_t address = context.CurrOp.Address;
    if (std::none_of(block.PushOps.begin(), block.PushOps.end(),
                     [address](const Decoders::PushOpInfo* info) { return info->Op.Address == address; })) {
        throw Common::InvalidOperationException("Push instruction at 0x" + AddressText(address) +
                                                " is not recorded in its block.");
    }
    Decoders::DecodedFunction& function = CurrentFunction(context);
    if (!function.TracksBranchStack)
        return; // every pop of the function has one outcome: nothing to keep

    // Each stack the block may hold here gets the entry on top; the pseudo-
    // register moves from the id of the one to the id of the other.
    // Two stacks may become one when the push drops their bottom entries.
    std::vector<uint32_t>& stacks = CurrentStacks(context, block);
    std::vector<std::pair<uint32_t, uint32_t>> moves;
    std::unordered_set<uint32_t> moved;
    for (uint32_t& stack : stacks) {
        const uint32_t before = stack;
        stack = function.BranchStack.Push(stack, context.CurrOp.GetAbsoluteAddress(),
                                          Decoders::Decoder::GetMergeTypeFromPush(context.CurrOp.Name));
        if (moved.insert(before).second) {
            moves.emplace_back(before, stack);
        }
    }
    if (moves.empty())
        return; // a block the walk never reached

    Operand* state = context.BranchStackState();
    Operand* value = OH::MakeConstant(context.Arena(), static_cast<int32_t>(moves.back().second));
    for (std::size_t i = moves.size() - 1; i-- > 0;) {
        if (moves[i].second == moves.back().second)
            continue;
        Operand* before = OH::MakeConstant(context.Arena(), static_cast<int32_t>(moves[i].first));
        Operand* isBefore = Ins::ICompareEqual(context, state, before);
        Operand* after = OH::MakeConstant(context.Arena(), static_cast<int32_t>(moves[i].second));
        value = Ins::ConditionalSelect(context, isBefore, after, value);
    }
    Ins::Copy(context, state, value);
}

// A pop in a function that keeps its stack id. The stack held picks, by a
// chain of selects that branches nowhere, both the place the pop goes (one
// of its distinct targets, or nowhere when the stack holds no entry of its
// kind) and the stack left after the pop; control then branches once per
// place. Branching per place, not per stack, keeps the code a pop gives
// flat: a pop may see thousands of stacks but rarely more than a few
// targets. The place that needs no branch is the next instruction when the
// pop may go there (its target, or where it runs on), so that the code
// reads as the if/else it is.
void EmitTrackedPop(EmitterContext& context, Block& block, Decoders::DecodedFunction& function) {
    const Decoders::MergeType kind = Decoders::Decoder::GetMergeTypeFromPop(context.CurrOp.Name);
    const bool isRet = context.CurrOp.Name == Decoders::InstName::Ret;
    const bool noneReturns = isRet && context.IsNonMain;
    // Where the pop runs on when it finds no entry.
    const uint64_t next = context.CurrOp.Address + 8;
    // The block the emitted code runs on into: the next one by address.
    const std::vector<Block*>& blocks = function.Blocks();
    const auto following = std::upper_bound(blocks.begin(), blocks.end(), block.Address,
                                            [](uint64_t address, const Block* b) { return address < b->Address; });
    const bool hasFollowing = following != blocks.end();
    const uint64_t runsInto = hasFollowing ? (*following)->Address : 0;

    // The places the pop goes, in the order met: a target address, or
    // (no address) a return.
    struct Place {
        bool Returns;
        uint64_t Address;
    };
    std::vector<Place> places;
    std::unordered_map<uint64_t, std::size_t> placeOfAddress;
    std::size_t placeOfReturn = SIZE_MAX;
    auto placeOf = [&](bool returns, uint64_t address) {
        if (returns) {
            if (placeOfReturn == SIZE_MAX) {
                placeOfReturn = places.size();
                places.push_back(Place{true, 0});
            }
            return placeOfReturn;
        }
        const auto [at, added] = placeOfAddress.try_emplace(address, places.size());
        if (added)
            places.push_back(Place{false, address});
        return at->second;
    };

    struct Move {
        uint32_t Before;
        uint32_t After;
        std::size_t Place;
    };
    std::vector<Move> moves;
    std::unordered_set<uint32_t> seen;
    for (uint32_t stack : CurrentStacks(context, block)) {
        if (!seen.insert(stack).second)
            continue;
        const auto pop = function.BranchStack.Pop(stack, kind);
        if (pop.Kind == Decoders::BranchStackStates::PopKind::Found) {
            moves.push_back(Move{stack, pop.State, placeOf(false, pop.Address)});
        } else {
            // No entry: the stack stays, and the pop runs on (or returns).
            moves.push_back(Move{stack, stack, placeOf(noneReturns, next)});
        }
    }

    Operand* cond = GuardAndCondition(context);
    Operand* skip = nullptr;
    if (cond != nullptr) {
        skip = OH::MakeLabel(context.Arena());
        Ins::BranchIfFalse(context, skip, cond);
    }

    // A block the walk never reached (dead code) pops nothing.
    if (moves.empty()) {
        if (noneReturns)
            context.Add(Instruction::Return);
        if (skip != nullptr)
            context.MarkLabel(skip);
        return;
    }

    // The place no test picks: the block the code runs on into when the
    // pop may go there, else the last place met.
    const auto nextPlace = hasFollowing ? placeOfAddress.find(runsInto) : placeOfAddress.end();
    const std::size_t rest = nextPlace != placeOfAddress.end() ? nextPlace->second : places.size() - 1;

    Operand* state = context.BranchStackState();
    // The stack left where no test picks one: the same stack when some
    // stack holds no entry, else what the last stack leaves.
    const bool findsNone =
        std::any_of(moves.begin(), moves.end(), [](const Move& m) { return m.After == m.Before; });
    const uint32_t restAfter = moves.back().After;
    Operand* after = findsNone ? state : OH::MakeConstant(context.Arena(), static_cast<int32_t>(restAfter));
    const bool chooses = places.size() > 1;
    Operand* which = chooses ? OH::MakeConstant(context.Arena(), static_cast<int32_t>(rest)) : nullptr;
    for (std::size_t i = moves.size(); i-- > 0;) {
        const Move& move = moves[i];
        const bool ownPlace = chooses && move.Place != rest;
        const bool ownAfter = findsNone ? move.After != move.Before : move.After != restAfter;
        if (!ownPlace && !ownAfter)
            continue;
        Operand* before = OH::MakeConstant(context.Arena(), static_cast<int32_t>(move.Before));
        Operand* isBefore = Ins::ICompareEqual(context, state, before);
        if (ownPlace) {
            Operand* index = OH::MakeConstant(context.Arena(), static_cast<int32_t>(move.Place));
            which = Ins::ConditionalSelect(context, isBefore, index, which);
        }
        if (ownAfter) {
            Operand* value = OH::MakeConstant(context.Arena(), static_cast<int32_t>(move.After));
            after = Ins::ConditionalSelect(context, isBefore, value, after);
        }
    }
    if (after != state)
        Ins::Copy(context, state, after);

    // One branch per place but the rest; a return is one too.
    auto goTo = [&](const Place& place) {
        if (place.Returns) {
            context.Add(Instruction::Return);
        } else if (!hasFollowing || place.Address != runsInto) {
            context.Branch(context.EnsureBlockLabel(place.Address).Label);
        }
    };
    for (std::size_t i = 0; i < places.size(); i++) {
        if (i == rest)
            continue;
        Operand* index = OH::MakeConstant(context.Arena(), static_cast<int32_t>(i));
        Operand* isPlace = Ins::ICompareEqual(context, which, index);
        if (places[i].Returns) {
            Operand* stay = OH::MakeLabel(context.Arena());
            Ins::BranchIfFalse(context, stay, isPlace);
            context.Add(Instruction::Return);
            context.MarkLabel(stay);
        } else {
            Ins::BranchIfTrue(context, context.EnsureBlockLabel(places[i].Address).Label, isPlace);
        }
    }
    goTo(places[rest]);

    if (isRet && !noneReturns && findsNone) {
        SkipControl(context, "RET",
                    "Invalid return on main function at 0x" + AddressText(context.CurrOp.Address) + "; it was skipped.");
    }
    if (skip != nullptr)
        context.MarkLabel(skip);
}

void EmitBrkContSync(EmitterContext& context) {
    Block& block = CurrentBlock(context);
    Decoders::DecodedFunction& function = CurrentFunction(context);
    if (function.TracksBranchStack) {
        EmitTrackedPop(context, block, function);
        return;
    }
    if (!block.PopIsStatic()) {
        throw Common::InvalidOperationException("The pop at 0x" + AddressText(context.CurrOp.Address) +
                                                " returns to several places in a function that does not follow "
                                                "its branch stack.");
    }
    // One place on every stack: an ordinary guarded branch there. With no
    // entry of its kind on any stack the pop does nothing.
    if (!block.PopTargets.empty())
        EmitBranch(context, block.PopTargets.front());
}

// The jump to the table entry the register selects; the targets are the
// block's successors after its fall-through.
void EmitBrxDispatch(EmitterContext& context, Block& block, int raRegister) {
    Operand* ra = InstEmitHelper::ReadRegister(context, raRegister);
    const auto base = static_cast<int32_t>(static_cast<uint32_t>(context.CurrOp.GetAbsoluteAddress()));
    Operand* baseOperand = OH::MakeConstant(context.Arena(), base);
    Operand* selector = Ins::IAdd(context, ra, baseOperand);

    const std::span<Block* const> table = block.TableTargets();
    std::vector<Block*> targets(table.begin(), table.end());
    std::stable_sort(targets.begin(), targets.end(),
                     [](const Block* a, const Block* b) { return a->Address < b->Address; });

    // A chain of selector tests at the targets' entries only works when
    // nothing else enters those blocks and control reaches them downwards;
    // the highest target takes whatever is left and is never tested.
    bool chained = true;
    for (std::size_t i = 0; i + 1 < targets.size(); i++) {
        const Block* target = targets[i];
        if (target->Predecessors.size() != 1 || target->Predecessors[0] != &block || target->Address <= block.Address) {
            chained = false;
            break;
        }
    }

    if (chained) {
        for (std::size_t i = 1; i < targets.size(); i++) {
            const Block* previous = targets[i - 1];
            if (targets[i]->Address == previous->Address)
                continue;
            EmitterContext::BlockLabel& entry = context.EnsureBlockLabel(previous->Address);
            entry.Selector = selector;
            entry.SelectorValue = static_cast<int32_t>(static_cast<uint32_t>(previous->Address));
            entry.NextTarget = targets[i]->Address;
        }
        Operand* first = context.EnsureBlockLabel(targets.front()->Address).Label;
        context.Branch(first);
        return;
    }

    // Compares from the highest target down; the lowest takes the rest.
    bool hasPrevious = false;
    uint64_t previousAddress = 0;
    for (std::size_t i = targets.size() - 1; i > 0; i--) {
        const uint64_t address = targets[i]->Address;
        if (!hasPrevious || address != previousAddress) {
            Operand* label = context.EnsureBlockLabel(address).Label;
            Operand* value = OH::MakeConstant(context.Arena(), static_cast<int32_t>(static_cast<uint32_t>(address)));
            Operand* matches = Ins::ICompareEqual(context, selector, value);
            Ins::BranchIfTrue(context, label, matches);
        }
        hasPrevious = true;
        previousAddress = address;
    }
    Operand* lowest = context.EnsureBlockLabel(targets.front()->Address).Label;
    context.Branch(lowest);
}

} // namespace

void Bra(EmitterContext& context) {
    Block& block = CurrentBlock(context);
    if (block.Successors.empty()) {
        throw Common::InvalidOperationException("Branch at 0x" + AddressText(context.CurrOp.Address) +
                                                " has no target block.");
    }
    // The decoder puts the branch target last among the successors.
    EmitBranch(context, block.Successors.back()->Address);
}

void Brx(EmitterContext& context) {
    const auto op = context.GetOp<Decoders::InstBrx>();
    Block& block = CurrentBlock(context);

    if (block.TableTargets().empty()) {
        SkipControl(context, "BRX",
                    "Failed to find targets for BRX instruction at 0x" + AddressText(context.CurrOp.Address) + ".");
        return;
    }

    // A BRX whose condition-code test fails does nothing and runs on, as a
    // BRA does; the decoder has decoded what follows it.
    UnderConditionCode(context, op.Ccc(), -1, [&] { EmitBrxDispatch(context, block, op.Ra()); });
}

void Cal(EmitterContext& context) {
    const uint64_t target = context.CurrOp.GetAbsoluteAddress();
    Decoders::DecodedFunction* function =
        context.Program != nullptr ? context.Program->GetFunctionByAddress(target) : nullptr;
    if (function == nullptr) {
        throw Common::InvalidOperationException("Call at 0x" + AddressText(context.CurrOp.Address) + " targets 0x" +
                                                AddressText(target) + ", where no function was decoded.");
    }
    switch (function->Type) {
    case Decoders::FunctionType::User: {
        if (function->Id < 0) {
            throw Common::InvalidOperationException("Call at 0x" + AddressText(context.CurrOp.Address) +
                                                    " targets a function without an id.");
        }
        Operand* id = OH::MakeConstant(context.Arena(), function->Id);
        context.Add(Instruction::Call, nullptr, {id});
        break;
    }
    case Decoders::FunctionType::FsiBegin:
        context.Add(Instruction::FSIBegin);
        break;
    case Decoders::FunctionType::FsiEnd:
        context.Add(Instruction::FSIEnd);
        break;
    case Decoders::FunctionType::FsiGetAddress:
        break;
    }
}

void Exit(EmitterContext& context) {
    if (context.IsNonMain) {
        SkipControl(context, "EXIT",
                    "Invalid exit on non-main function at 0x" + AddressText(context.CurrOp.Address) + "; it was skipped.");
        return;
    }
    const auto op = context.GetOp<Decoders::InstExit>();
    UnderConditionCode(context, op.Ccc(), 0, [&] {
        if (context.PrepareForReturn())
            context.Add(Instruction::Return);
    });
}

void Ret(EmitterContext& context) {
    // A RET paired with a PRET returns to the pushed address: compilers use
    // that for an early return from the entry point, with the code after the
    // RET still reachable when its guard fails.
    Block& block = CurrentBlock(context);
    if (CurrentFunction(context).TracksBranchStack || !block.PopTargets.empty()) {
        EmitBrkContSync(context);
        return;
    }
    if (!context.IsNonMain) {
        SkipControl(context, "RET",
                    "Invalid return on main function at 0x" + AddressText(context.CurrOp.Address) + "; it was skipped.");
        return;
    }
    // The guard is the emission loop's; a condition-code test that fails
    // keeps the function running.
    const auto op = context.GetOp<Decoders::InstRet>();
    UnderConditionCode(context, op.Ccc(), -1, [&] { context.Add(Instruction::Return); });
}

void Kil(EmitterContext& context) {
    // The discard honours its condition-code test like EXIT does: a test
    // that never holds (or has no meaning) discards nothing.
    if (context.Definitions().Stage != ShaderStage::Fragment)
        InstEmitHelper::ThrowNotInStage(context, "KIL", "only fragment shaders discard");
    const auto op = context.GetOp<Decoders::InstKil>();
    UnderConditionCode(context, op.Ccc(), 0, [&] { context.Add(Instruction::Discard); });
}

void Ssy(EmitterContext& context) { EmitPbkPcntSsy(context); }
void Pret(EmitterContext& context) { EmitPbkPcntSsy(context); }
void Pbk(EmitterContext& context) { EmitPbkPcntSsy(context); }
void Pcnt(EmitterContext& context) { EmitPbkPcntSsy(context); }

void Sync(EmitterContext& context) { EmitBrkContSync(context); }
void Brk(EmitterContext& context) { EmitBrkContSync(context); }
void Cont(EmitterContext& context) { EmitBrkContSync(context); }

} // namespace Zerivox::Graphics::Shader::Instructions::InstEmit
