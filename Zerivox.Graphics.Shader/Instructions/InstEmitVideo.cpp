// Video integer instructions: multiply-add with a 64-bit intermediate,
// minimum/maximum with a secondary operation, and compare-to-predicates, all
// on selected bytes or halves of their registers.
#include <utility>

#include "Zerivox.Graphics.Shader/Decoders/InstFieldsVideo.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmit.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmitAluHelper.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmitHelper.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmitIntegerComparison.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContext.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContextInsts.h"

namespace Zerivox::Graphics::Shader::Instructions::InstEmit {

using namespace Translation::EmitterContextInsts;
using Decoders::VectorSelect;
using IntermediateRepresentation::Operand;
using Translation::EmitterContext;
namespace OH = IntermediateRepresentation::OperandHelper;

namespace {

Operand* Const(EmitterContext& context, int32_t value) { return OH::MakeConstant(context.Arena(), value); }

// Bit 3 of the select code marks a signed extension.
bool IsSigned(VectorSelect select) { return (static_cast<int32_t>(select) & 8) != 0; }
// Codes whose low three bits are 6 or 7 count as whole-register selects; Vsetp tests this.
bool IsWhole(VectorSelect select) { return (static_cast<int32_t>(select) & 7) >= 6; }

template <typename Op>
Operand* VideoA(EmitterContext& context, const Op& op) {
    // The register value is extended by the A select before any arithmetic.
    Operand* a = InstEmitHelper::ReadRegister(context, op.Ra());
    return InstEmitAluHelper::Extend(context, a, op.ASelect());
}

// B is a selected register part, or the 16-bit immediate extended by the
// select's signedness alone.
template <typename Op>
Operand* VideoB(EmitterContext& context, const Op& op) {
    if (op.BVideo()) {
        Operand* b = InstEmitHelper::ReadRegister(context, op.Rb());
        return InstEmitAluHelper::Extend(context, b, op.BSelect());
    }
    const uint32_t imm = static_cast<uint32_t>(op.Imm16());
    // For example, Imm16 0xFFFF becomes -1 with a signed select and 65535 otherwise.
    const int32_t value = IsSigned(op.BSelect()) ? static_cast<int32_t>(static_cast<int16_t>(imm))
                                                 : static_cast<int32_t>(imm);
    return Const(context, value);
}

} // namespace

// Forms the 64-bit hi:lo product of A and B, adds C with carry, may add one, then shifts and
// saturates. Only the low word is written to Rd.
void Vmad(EmitterContext& context) {
    const auto op = context.GetOp<Decoders::InstVmad>();
    Operand* a = VideoA(context, op);
    Operand* b = VideoB(context, op);
    Operand* c = InstEmitHelper::ReadRegister(context, op.Rc());
    const int avgMode = op.AvgMode();
    // Mode 1 negates C, mode 2 negates the product, and mode 3 adds one after C.
    if (avgMode == 1) c = INegate(context, c);

    const bool aSigned = IsSigned(op.ASelect());
    const bool bSigned = IsSigned(op.BSelect());
    Operand* lo = IMultiply(context, a, b);
    Operand* hi = nullptr;
    if (aSigned == bSigned) {
        // Equal signedness maps onto the matching native high multiply.
        hi = aSigned ? MultiplyHighS32(context, a, b) : MultiplyHighU32(context, a, b);
    } else {
        // Unsigned high product, less u when the signed operand is negative.
        Operand* s = aSigned ? a : b;
        Operand* u = aSigned ? b : a;
        Operand* thirtyOne = Const(context, 31);
        // sign is -1 for a negative s and 0 otherwise, so correction is -u or 0. For s = -1 and u
        // = 2, the unsigned high word of 0xFFFFFFFF*2 is 1; adding -2 gives -1, lo is 0xFFFFFFFE,
        // and the pair reads -2.
        Operand* sign = ShiftRightS32(context, s, thirtyOne);
        Operand* correction = IMultiply(context, u, sign);
        Operand* high = MultiplyHighU32(context, a, b);
        hi = IAdd(context, correction, high);
    }
    if (avgMode == 2) std::tie(lo, hi) = InstEmitAluHelper::NegateLong(context, lo, hi);

    // Signedness of the 64-bit result; it decides how C is extended, how the shift fills and how
    // saturation clamps.
    const bool resultSigned =
        op.ASelect() == VectorSelect::S32 || op.BSelect() == VectorSelect::S32 || avgMode == 1 || avgMode == 2;

    Operand* carry = nullptr;
    // The carry out of the low add goes into the high word.
    lo = InstEmitAluHelper::AddWithCarry(context, lo, c, carry);
    hi = IAdd(context, hi, carry);
    if (resultSigned) {
        // In the signed modes C (negated C included) is a signed value: its
        // sign extends into the high word, or -C would add 2^32 - C.
        Operand* thirtyOne = Const(context, 31);
        Operand* cHigh = ShiftRightS32(context, c, thirtyOne);
        hi = IAdd(context, hi, cHigh);
    }
    if (avgMode == 3) {
        Operand* one = Const(context, 1);
        Operand* carry2 = nullptr;
        lo = InstEmitAluHelper::AddWithCarry(context, lo, one, carry2);
        hi = IAdd(context, hi, carry2);
    }

    const int scale = op.VideoScale();
    // Scales 1 and 2 shift the 64-bit pair right by 7 and 15 bits; for n = 7, lo = (lo >> 7) | (hi
    // << 25). Other scale values leave the pair as it is.
    if (scale == 1 || scale == 2) {
        const int n = scale == 1 ? 7 : 15;
        Operand* shift = Const(context, n);
        Operand* loShifted = ShiftRightU32(context, lo, shift);
        Operand* backShift = Const(context, 32 - n);
        Operand* hiBits = ShiftLeft(context, hi, backShift);
        lo = BitwiseOr(context, loShifted, hiBits);
        Operand* shiftAgain = Const(context, n);
        hi = resultSigned ? ShiftRightS32(context, hi, shiftAgain) : ShiftRightU32(context, hi, shiftAgain);
    }

    if (op.Sat()) {
        Operand* thirtyOne = Const(context, 31);
        // t is all ones when the high word is negative and zero otherwise.
        Operand* t = ShiftRightS32(context, hi, thirtyOne);
        if (resultSigned) {
            Operand* thirtyOneAgain = Const(context, 31);
            Operand* loSign = ShiftRightS32(context, lo, thirtyOneAgain);
            // A signed result fits 32 bits only when hi equals the sign extension of lo. On
            // overflow it clamps to 0x80000000 if negative and to 0x7FFFFFFF otherwise.
            Operand* overflow = ICompareNotEqual(context, hi, loSign);
            Operand* minValue = Const(context, static_cast<int32_t>(0x80000000u));
            Operand* maxValue = Const(context, 0x7FFFFFFF);
            Operand* clamped = ConditionalSelect(context, t, minValue, maxValue);
            lo = ConditionalSelect(context, overflow, clamped, lo);
        } else {
            Operand* zero = Const(context, 0);
            // An unsigned result overflows when hi is nonzero; ~t then gives 0 for a negative hi
            // and 0xFFFFFFFF otherwise.
            Operand* overflow = ICompareNotEqual(context, hi, zero);
            Operand* clamped = BitwiseNot(context, t);
            lo = ConditionalSelect(context, overflow, clamped, lo);
        }
    }

    Operand* dest = InstEmitHelper::GetDest(context, op.Rd());
    Copy(context, dest, lo);
}

void Vmnmx(EmitterContext& context) {
    const auto op = context.GetOp<Decoders::InstVmnmx>();
    Operand* a = VideoA(context, op);
    Operand* b = VideoB(context, op);
    Operand* c = InstEmitHelper::ReadRegister(context, op.Rc());
    const bool aSigned = IsSigned(op.ASelect());
    const bool bSigned = IsSigned(op.BSelect());
    // Mn set selects the maximum; clear selects the minimum.
    const bool max = op.Mn();

    Operand* r = nullptr;
    bool resultSigned = false;
    if (aSigned == bSigned) {
        resultSigned = aSigned;
        if (aSigned) {
            r = max ? IMaximumS32(context, a, b) : IMinimumS32(context, a, b);
        } else {
            r = max ? IMaximumU32(context, a, b) : IMinimumU32(context, a, b);
        }
    } else {
        // Mixed signedness compared by magnitude: an unsigned operand with bit
        // 31 set exceeds every signed value; otherwise both fit a signed
        // comparison.
        Operand* s = aSigned ? a : b;
        Operand* u = aSigned ? b : a;
        Operand* zero = Const(context, 0);
        Operand* huge = ICompareLess(context, u, zero);
        Operand* m = max ? IMaximumS32(context, a, b) : IMinimumS32(context, a, b);
        // When bit 31 of u is set, max returns u and min returns s; for u = 0x80000000 and s = 5,
        // max gives u and min gives 5.
        r = ConditionalSelect(context, huge, max ? u : s, m);
        // A maximum here is never negative, so only the minimum is treated as signed.
        resultSigned = !max;
    }

    if (op.Sat()) {
        // DFormat set clamps an unsigned result to 0x7FFFFFFF; DFormat clear clamps a signed
        // result to at least 0. Other combinations pass through unchanged.
        if (op.DFormat() && !resultSigned) {
            Operand* limit = Const(context, 0x7FFFFFFF);
            r = IMinimumU32(context, r, limit);
        } else if (!op.DFormat() && resultSigned) {
            Operand* zero = Const(context, 0);
            r = IMaximumS32(context, r, zero);
        }
    }

    auto insert = [&](int offset, int bits) {
        Operand* offsetConst = Const(context, offset);
        Operand* bitsConst = Const(context, bits);
        // Places the low bits of r into C at the given offset and keeps the other bits of C;
        // insert(16, 8) with r = 0x12 and C = 0xAABBCCDD gives 0xAA12CCDD.
        return BitfieldInsert(context, c, r, offsetConst, bitsConst);
    };
    // Ops 0 to 3 merge r into a part of C, op 4 adds C, and ops 5 and 6 take the min or max with
    // C, signed when DFormat is set. Any other value leaves r unchanged.
    switch (op.VideoOp()) {
    case 0:
        r = insert(16, 16);
        break;
    case 1:
        r = insert(0, 16);
        break;
    case 2:
        r = insert(0, 8);
        break;
    case 3:
        r = insert(16, 8);
        break;
    case 4:
        r = IAdd(context, r, c);
        break;
    case 5:
        r = op.DFormat() ? IMinimumS32(context, r, c) : IMinimumU32(context, r, c);
        break;
    case 6:
        r = op.DFormat() ? IMaximumS32(context, r, c) : IMaximumU32(context, r, c);
        break;
    default:
        break;
    }

    Operand* dest = InstEmitHelper::GetDest(context, op.Rd());
    Copy(context, dest, r);
}

void Vsetp(EmitterContext& context) {
    const auto op = context.GetOp<Decoders::InstVsetp>();
    Operand* a = VideoA(context, op);
    Operand* b = VideoB(context, op);
    const bool aSigned = IsSigned(op.ASelect());
    const bool bSigned = IsSigned(op.BSelect());

    Operand* r = nullptr;
    // Mixed signedness with a whole-register select on either side yields constant 0 without a
    // comparison.
    if (aSigned != bSigned && (IsWhole(op.ASelect()) || IsWhole(op.BSelect()))) {
        r = Const(context, 0);
    } else {
        // Extended bytes and halves compare exactly as signed values even
        // when their signedness differs.
        const bool isSigned = aSigned == bSigned ? aSigned : true;
        r = GetIntComparison(context, op.VComp(), a, b, isSigned);
    }

    // Pdn applies the same boolean op and source predicate to the inverted comparison.
    Operand* nr = BitwiseNot(context, r);
    Operand* p = InstEmitHelper::GetPredicate(context, op.SrcPred(), op.SrcPredInv());
    Operand* pd = InstEmitAluHelper::GetPredLogicalOp(context, op.BoolOp(), r, p);
    Operand* pdn = InstEmitAluHelper::GetPredLogicalOp(context, op.BoolOp(), nr, p);
    // Both are computed before either is written: the source predicate may
    // be Pd, and Pdn combines its old value.
    Operand* pdDest = InstEmitHelper::GetPredDest(context, op.Pd());
    Copy(context, pdDest, pd);
    Operand* pdnDest = InstEmitHelper::GetPredDest(context, op.Pdn());
    Copy(context, pdnDest, pdn);
}

} // namespace Zerivox::Graphics::Shader::Instructions::InstEmit
