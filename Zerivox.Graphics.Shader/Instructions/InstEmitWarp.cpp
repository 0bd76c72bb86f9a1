// Warp-wide instructions: the quad swizzled add, lane shuffles and votes.
//
// A guest warp has 32 lanes. On a wider host subgroup every 32-lane group
// plays one warp, so votes are rebuilt from the group's own ballot word
// instead of the host's subgroup-wide vote.
#include <string>

#include "Zerivox.Graphics.Shader/Decoders/InstFieldsWarp.h"
#include "Zerivox.Graphics.Shader/IGpuAccessor.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmit.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmitAluHelper.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmitHelper.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IoVariable.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContext.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContextInsts.h"

namespace Zerivox::Graphics::Shader::Instructions::InstEmit {

using namespace Translation::EmitterContextInsts;
using Decoders::VoteMode;
using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::Operand;
using IntermediateRepresentation::StorageKind;
using Translation::EmitterContext;
namespace OH = IntermediateRepresentation::OperandHelper;

namespace {

// Vote compares the destination register number against this value and emits no ballot when they
// match.
constexpr int RZ = 255;

Operand* Const(EmitterContext& context, int32_t value) { return OH::MakeConstant(context.Arena(), value); }

// The 32-bit ballot word of the current lane's 32-lane group.
Operand* EmitBallot(EmitterContext& context, Operand* predicate) {
    // Host subgroup size; each branch below picks the 32-bit ballot word that covers the current
    // lane.
    const int32_t subgroupSize = context.GpuAccessor().QueryHostSubgroupSize();
    // With 32 lanes or fewer, ballot word 0 already is the whole group's word.
    if (subgroupSize <= 32) return Ballot(context, predicate, 0);
    // With 64 lanes, lanes 0..31 use word 0 and lanes 32..63 use word 1. Lane 40 gives 40 & 32 =
    // 32 and picks w1, while lane 5 gives 0 and picks w0.
    if (subgroupSize == 64) {
        Operand* lane = Load(context, StorageKind::Input, static_cast<int>(IoVariable::SubgroupLaneId));
        Operand* w0 = Ballot(context, predicate, 0);
        Operand* w1 = Ballot(context, predicate, 1);
        Operand* thirtyTwo = Const(context, 32);
        Operand* upper = BitwiseAnd(context, lane, thirtyTwo);
        return ConditionalSelect(context, upper, w1, w0);
    }
    // Any other size uses group = lane >> 5, so lane 100 is in group 3. Word 0 is the default, and
    // each of words 1..3 replaces it when the group matches, which covers at most 128 lanes.
    Operand* lane = Load(context, StorageKind::Input, static_cast<int>(IoVariable::SubgroupLaneId));
    Operand* five = Const(context, 5);
    Operand* group = ShiftRightU32(context, lane, five);
    Operand* ballot = Ballot(context, predicate, 0);
    for (int i = 1; i < 4; i++) {
        Operand* index = Const(context, i);
        Operand* isGroup = ICompareEqual(context, group, index);
        Operand* word = Ballot(context, predicate, i);
        ballot = ConditionalSelect(context, isGroup, word, ballot);
    }
    return ballot;
}

// The vote as a truth value, or null for a mode without meaning.
Operand* EmitVote(EmitterContext& context, VoteMode mode, Operand* predicate) {
    // With 32 lanes or fewer, the host's own subgroup votes already span exactly one guest warp.
    const int32_t subgroupSize = context.GpuAccessor().QueryHostSubgroupSize();
    if (subgroupSize <= 32) {
        switch (mode) {
        case VoteMode::All:
            return VoteAll(context, predicate);
        case VoteMode::Any:
            return VoteAny(context, predicate);
        case VoteMode::Eq:
            return VoteAllEqual(context, predicate);
        default:
            return nullptr;
        }
    }
    // Unknown modes return before any ballot is emitted, so they leave no IR behind.
    if (mode != VoteMode::All && mode != VoteMode::Any && mode != VoteMode::Eq) return nullptr;
    Operand* ballot = EmitBallot(context, predicate);
    // A ballot of a constant true predicate gives the group's active-lane mask. All therefore
    // means every active lane voted true, and inactive lanes do not count against it.
    auto allTrue = [&]() {
        Operand* yes = Const(context, -1);
        Operand* full = EmitBallot(context, yes);
        return ICompareEqual(context, ballot, full);
    };
    switch (mode) {
    case VoteMode::All:
        return allTrue();
    case VoteMode::Any: {
        // Any is true when at least one bit of the group's ballot is set.
        Operand* zero = Const(context, 0);
        return ICompareNotEqual(context, ballot, zero);
    }
    // Eq holds when the lanes agree, which means the ballot equals the active mask or is zero.
    default: {
        Operand* all = allTrue();
        Operand* zero = Const(context, 0);
        Operand* none = ICompareEqual(context, ballot, zero);
        return BitwiseOr(context, all, none);
    }
    }
}

} // namespace

void Fswzadd(EmitterContext& context) {
    const auto op = context.GetOp<Decoders::InstFswzadd>();
    Operand* a = InstEmitHelper::ReadRegister(context, op.Ra());
    Operand* b = InstEmitHelper::ReadRegister(context, op.Rb());
    // The swizzle mask comes straight from the instruction and chooses, per quad lane, how a and b
    // are combined.
    Operand* result = FPSwizzleAdd(context, a, b, op.SwizzleMask());
    Operand* dest = InstEmitHelper::GetDest(context, op.Rd());
    Copy(context, dest, result);
    // The flags test the register after the write (RZ compares 0).
    Operand* written = InstEmitHelper::ReadRegister(context, op.Rd());
    InstEmitAluHelper::SetFPZnFlags(context, written, op.WriteCC());
}

void Shfl(EmitterContext& context) {
    const auto op = context.GetOp<Decoders::InstShfl>();
    Operand* value = InstEmitHelper::ReadRegister(context, op.Ra());
    // The index is either a 5-bit immediate or register Rb.
    Operand* index = op.IndexImm() ? Const(context, op.IndexImm5()) : InstEmitHelper::ReadRegister(context, op.Rb());
    // The mask is either a 13-bit immediate or register Rc.
    Operand* mask = op.MaskImm() ? Const(context, op.MaskImm13()) : InstEmitHelper::ReadRegister(context, op.Rc());
    OperandPair result;
    // Mode 0 is an indexed shuffle, 1 is up, 2 is down, and every other value falls to xor.
    switch (op.ShflMode()) {
    case 0:
        result = Shuffle(context, value, index, mask);
        break;
    case 1:
        result = ShuffleUp(context, value, index, mask);
        break;
    case 2:
        result = ShuffleDown(context, value, index, mask);
        break;
    default:
        result = ShuffleXor(context, value, index, mask);
        break;
    }
    Operand* dest = InstEmitHelper::GetDest(context, op.Rd());
    Copy(context, dest, result.first);
    // The second result goes to the ShflPred predicate destination, and the shuffled value goes to
    // Rd.
    Operand* pred = InstEmitHelper::GetPredDest(context, op.ShflPred());
    Copy(context, pred, result.second);
}

void Vote(EmitterContext& context) {
    const auto op = context.GetOp<Decoders::InstVote>();
    // The source predicate is read with its inversion applied, so both the vote and the ballot see
    // the inverted value.
    Operand* predicate = InstEmitHelper::GetPredicate(context, op.SrcPred(), op.SrcPredInv());
    Operand* vote = EmitVote(context, op.VoteMode(), predicate);
    // The ballot is of the source predicate as it was before the
    // instruction, which may also be the vote's destination.
    Operand* ballot = op.Rd() != RZ ? EmitBallot(context, predicate) : nullptr;
    // An invalid mode only logs its number and leaves the destination predicate unwritten, but the
    // ballot is still written.
    if (vote != nullptr) {
        Operand* dest = InstEmitHelper::GetPredDest(context, op.VotePred());
        Copy(context, dest, vote);
    } else {
        context.GpuAccessor().Log("Invalid vote operation: " + std::to_string(static_cast<int>(op.VoteMode())) +
                                  ".");
    }
    // The ballot is written last, after the vote predicate, from the value captured before either
    // write.
    if (ballot != nullptr) {
        Operand* dest = InstEmitHelper::GetDest(context, op.Rd());
        Copy(context, dest, ballot);
    }
}

} // namespace Zerivox::Graphics::Shader::Instructions::InstEmit
