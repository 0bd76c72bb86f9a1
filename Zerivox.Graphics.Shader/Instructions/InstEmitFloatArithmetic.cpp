// Floating-point add, multiply and fused multiply-add emitters: single
// (FADD, FFMA, FMUL), double (DADD, DFMA, DMUL) and packed half precision
// (HADD2, HMUL2, HFMA2), each in all its operand forms.
//
// No rounding-mode, flush-to-zero or precision field is read: every operation
// uses the IR's default rounding and the host's denormal handling. Operands
// are fetched A, B, C first; then the modifiers apply (absolute value before
// negation), the operation, saturation, the write and the flags.
#include <string>

#include "Zerivox.Graphics.Shader/Decoders/InstFieldsFloatArithmetic.h"
#include "Zerivox.Graphics.Shader/IGpuAccessor.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmit.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmitAluHelper.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmitHelper.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmitOperands.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContext.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContextInsts.h"

namespace Zerivox::Graphics::Shader::Instructions::InstEmit {

using Decoders::HalfSwizzle;
using Decoders::MultiplyScale;
using Decoders::OFmt;
using InstEmitHelper::HalfOperands;
using InstEmitOperands::SrcA;
using InstEmitOperands::SrcB;
using InstEmitOperands::SrcC;
using InstEmitOperands::SrcForm;
using InstEmitOperands::ValueType;
using InstEmitOperands::FpType;
using InstEmitOperands::HalfCbuf;
using InstEmitOperands::HalfReg;
using InstEmitOperands::HalfSrcB;
using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::Operand;
using Translation::EmitterContext;
namespace OH = IntermediateRepresentation::OperandHelper;
namespace Ins = Translation::EmitterContextInsts;

namespace {

// Modifiers that only some forms encode; a form without one behaves as with
// it clear (the 32-bit immediate half forms write both halves: F16).
namespace Optional {
// Each entry is read as Optional::Name(op) in the templates below, so one template body serves
// both the forms whose decoder type has the field and the forms whose type lacks it.
ZV_EMIT_OPTIONAL_FIELD(Sat, false, Decoders::InstFaddR)
ZV_EMIT_OPTIONAL_FIELD(NegA, false, Decoders::InstFaddR)
ZV_EMIT_OPTIONAL_FIELD(NegB, false, Decoders::InstFaddR)
ZV_EMIT_OPTIONAL_FIELD(AbsA, false, Decoders::InstFaddR)
ZV_EMIT_OPTIONAL_FIELD(AbsB, false, Decoders::InstFaddR)
ZV_EMIT_OPTIONAL_FIELD(OFmt, OFmt::F16, Decoders::InstHadd2R)
ZV_EMIT_OPTIONAL_FIELD(Scale, MultiplyScale::NoScale, Decoders::InstFmulR)
} // namespace Optional

// Factor of an FMUL scale; 0 for a value that names none.
float ScaleFactor(MultiplyScale scale) {
    // Each D value divides and each M value multiplies by its power of two: D4 gives 0.25, so A =
    // 6.0 becomes 1.5 before the product. Fmul treats the returned 0 as the mark of an unknown
    // value.
    switch (scale) {
    case MultiplyScale::D2:
        return 0.5f;
    case MultiplyScale::D4:
        return 0.25f;
    case MultiplyScale::D8:
        return 0.125f;
    case MultiplyScale::M8:
        return 8.0f;
    case MultiplyScale::M4:
        return 4.0f;
    case MultiplyScale::M2:
        return 2.0f;
    // NoScale also lands here, but Fmul only calls this function after ruling NoScale out.
    default:
        return 0.0f;
    }
}

// FADD, DADD: (|A| negated) + (|B| negated), each modifier by its own bit.
template <typename Op, SrcForm F, ValueType T> void Fadd(EmitterContext& context) {
    // fpType is the IR type (FP32 or FP64) chosen by T and passed to every operation, so the one
    // body emits both the single and the double forms.
    constexpr Instruction fpType = FpType(T);
    const auto op = context.GetOp<Op>();
    Operand* srcA = SrcA<T>(context, op);
    Operand* srcB = SrcB<F, T>(context, op);
    srcA = InstEmitHelper::FPAbsNeg(context, srcA, op.AbsA(), op.NegA(), fpType);
    srcB = InstEmitHelper::FPAbsNeg(context, srcB, op.AbsB(), op.NegB(), fpType);
    Operand* result = Ins::FPAdd(context, srcA, srcB, fpType);
    // Saturation comes after the add and before the write, so both Rd and the flags see the
    // clamped value.
    if (Optional::Sat(op)) result = Ins::FPSaturate(context, result, fpType);
    // The last argument is true only for the DADD forms (T is F64).
    InstEmitHelper::SetDest(context, result, op.Rd(), T == ValueType::F64);
    // The zero and negative flags are taken from the final, possibly saturated result;
    // op.WriteCC() is passed through with it.
    InstEmitAluHelper::SetFPZnFlags(context, result, op.WriteCC(), fpType);
}

// FFMA, DFMA: A * B + C; the bit named NegA negates B (the product's sign is
// the same either way).
template <typename Op, SrcForm F, ValueType T> void Ffma(EmitterContext& context) {
    constexpr Instruction fpType = FpType(T);
    const auto op = context.GetOp<Op>();
    Operand* srcA = SrcA<T>(context, op);
    Operand* srcB = SrcB<F, T>(context, op);
    Operand* srcC = SrcC<F, T>(context, op);
    // Putting the sign on B leaves A untouched and gives A * (-B) == -(A * B).
    if (op.NegA()) srcB = Ins::FPNegate(context, srcB, fpType);
    // C's sign is separate from the product's: with NegA and NegC both set, the result is A * (-B)
    // + (-C) = -(A * B) - C.
    if (op.NegC()) srcC = Ins::FPNegate(context, srcC, fpType);
    // One fused operation, so the product is not rounded on its own before C is added.
    Operand* result = Ins::FPFusedMultiplyAdd(context, srcA, srcB, srcC, fpType);
    if (Optional::Sat(op)) result = Ins::FPSaturate(context, result, fpType);
    InstEmitHelper::SetDest(context, result, op.Rd(), T == ValueType::F64);
    InstEmitAluHelper::SetFPZnFlags(context, result, op.WriteCC(), fpType);
}

// FMUL, DMUL: A * B, A first scaled by the form's factor; the bit named NegA
// negates B.
template <typename Op, SrcForm F, ValueType T> void Fmul(EmitterContext& context) {
    constexpr Instruction fpType = FpType(T);
    const auto op = context.GetOp<Op>();
    Operand* srcA = SrcA<T>(context, op);
    Operand* srcB = SrcB<F, T>(context, op);
    // Read through Optional, so a form without the bit never negates B.
    if (Optional::NegA(op)) srcB = Ins::FPNegate(context, srcB, fpType);

    // Forms with no scale field report NoScale and take the plain single-multiply path.
    const MultiplyScale scale = Optional::Scale(op);
    Operand* result;
    if (scale == MultiplyScale::NoScale) {
        result = Ins::FPMultiply(context, srcA, srcB, fpType);
    } else {
        float factor = ScaleFactor(scale);
        // An unknown scale is logged and replaced by 1.0, so translation goes on with an unscaled
        // product instead of a zeroed one.
        if (factor == 0.0f) {
            factor = 1.0f;
            context.GpuAccessor().Log("Invalid FP multiply scale \"" + std::to_string(static_cast<int>(scale)) +
                                      "\".");
        }
        // The factor is always built as a 32-bit float constant; each factor is a power of two, so
        // converting it to FP64 on the next line changes no value.
        Operand* factorOperand = OH::MakeFloatConstant(context.Arena(), factor);
        if (fpType == Instruction::FP64) factorOperand = Ins::FP32ConvertToFP64(context, factorOperand);
        // The scale applies to A before the product.
        Operand* scaledA = Ins::FPMultiply(context, srcA, factorOperand, fpType);
        // Example with D8, A = 3.0 and B = 2.0: scaledA is 0.375 and the result is 0.75; with NegA
        // set it is -0.75.
        result = Ins::FPMultiply(context, scaledA, srcB, fpType);
    }

    if (Optional::Sat(op)) result = Ins::FPSaturate(context, result, fpType);
    InstEmitHelper::SetDest(context, result, op.Rd(), T == ValueType::F64);
    InstEmitAluHelper::SetFPZnFlags(context, result, op.WriteCC(), fpType);
}

// The bit that negates B of a half product: the constant-buffer and Rc forms
// name it NegA (the product's sign is the same either way).
template <SrcForm F, typename Op> bool ProductNegB(const Op& op) {
    // Only the R form has a bit named NegB for this; the C and Rc forms carry the same meaning in
    // NegA.
    if constexpr (F == SrcForm::R) {
        return op.NegB();
    } else if constexpr (F == SrcForm::C || F == SrcForm::Rc) {
        return op.NegA();
    } else {
        return false;
    }
}

// Chooses whether Hadd2Hmul2 emits an add or a multiply per lane; fetching, saturation and packing
// are shared by both.
enum class HalfOp { Add, Multiply };

// HADD2, HMUL2: lane-wise A + B or A * B.
template <typename Op, SrcForm F, HalfOp H> void Hadd2Hmul2(EmitterContext& context) {
    const auto op = context.GetOp<Op>();
    bool negA;
    bool negB;
    // For an add, A and B each keep their own negation bits.
    if constexpr (H == HalfOp::Add) {
        negA = Optional::NegA(op);
        negB = Optional::NegB(op);
    } else {
        // For the multiply C form, NegA already goes to B through ProductNegB, so A is not negated
        // as well; with the bit set, the result is A * (-B) and not (-A) * (-B), which would
        // cancel.
        negA = F == SrcForm::C ? false : Optional::NegA(op);
        negB = ProductNegB<F>(op);
    }
    // HalfReg splits Ra into its two lanes by ASwizzle and applies the absolute value and negation
    // to each lane.
    const HalfOperands srcA = HalfReg(context, op.Ra(), op.ASwizzle(), Optional::AbsA(op), negA);
    const HalfOperands srcB = HalfSrcB<F>(context, op, Optional::AbsB(op), negB);
    HalfOperands results{};
    // One pass per lane; each lane is saturated on its own, and neither lane's result depends on
    // the other's.
    for (std::size_t i = 0; i < results.size(); i++) {
        Operand* lane = H == HalfOp::Add ? Ins::FPAdd(context, srcA[i], srcB[i])
                                         : Ins::FPMultiply(context, srcA[i], srcB[i]);
        if (Optional::Sat(op)) lane = Ins::FPSaturate(context, lane);
        results[i] = lane;
    }
    // Unlike the single and double emitters, the half emitters set no condition flags; the packed
    // word is copied to Rd in one step.
    Operand* packed = InstEmitHelper::GetHalfPacked(context, Optional::OFmt(op), results, op.Rd());
    Operand* dest = InstEmitHelper::GetDest(context, op.Rd());
    Ins::Copy(context, dest, packed);
}

// HFMA2: lane-wise A * B + C; A takes no modifiers, C only negation.
template <typename Op, SrcForm F> void Hfma2(EmitterContext& context) {
    const auto op = context.GetOp<Op>();
    // A is fetched with absolute value and negation both forced off.
    const HalfOperands srcA = HalfReg(context, op.Ra(), op.ASwizzle(), false, false);
    const HalfOperands srcB = HalfSrcB<F>(context, op, false, ProductNegB<F>(op));
    HalfOperands srcC;
    if constexpr (F == SrcForm::Rc) {
        // In the Rc form, C is the half pair read from the constant buffer at CbufSlot and
        // CbufOffset.
        srcC = HalfCbuf(context, op.CbufSlot(), op.CbufOffset(), false, op.NegC());
    } else if constexpr (F == SrcForm::Imm32) {
        // In the 32-bit immediate form, C is read from Rd itself with the F16 swizzle, so Rd's old
        // value is the addend and is then overwritten by the result.
        srcC = HalfReg(context, op.Rd(), HalfSwizzle::F16, false, op.NegC());
    } else {
        srcC = HalfReg(context, op.Rc(), op.CSwizzle(), false, op.NegC());
    }
    HalfOperands results{};
    for (std::size_t i = 0; i < results.size(); i++) {
        // Each lane is a single fused multiply-add of the matching lanes of A, B and C.
        Operand* lane = Ins::FPFusedMultiplyAdd(context, srcA[i], srcB[i], srcC[i]);
        if (Optional::Sat(op)) lane = Ins::FPSaturate(context, lane);
        results[i] = lane;
    }
    // Packing and the write follow the same steps as in Hadd2Hmul2, and no flags are set here
    // either.
    Operand* packed = InstEmitHelper::GetHalfPacked(context, Optional::OFmt(op), results, op.Rd());
    Operand* dest = InstEmitHelper::GetDest(context, op.Rd());
    Ins::Copy(context, dest, packed);
}

} // namespace

// FADD, DADD

void FaddR(EmitterContext& context) { Fadd<Decoders::InstFaddR, SrcForm::R, ValueType::F32>(context); }
void FaddI(EmitterContext& context) { Fadd<Decoders::InstFaddI, SrcForm::I, ValueType::F32>(context); }
void FaddC(EmitterContext& context) { Fadd<Decoders::InstFaddC, SrcForm::C, ValueType::F32>(context); }
void Fadd32i(EmitterContext& context) { Fadd<Decoders::InstFadd32i, SrcForm::Imm32, ValueType::F32>(context); }
void DaddR(EmitterContext& context) { Fadd<Decoders::InstDaddR, SrcForm::R, ValueType::F64>(context); }
void DaddI(EmitterContext& context) { Fadd<Decoders::InstDaddI, SrcForm::I, ValueType::F64>(context); }
void DaddC(EmitterContext& context) { Fadd<Decoders::InstDaddC, SrcForm::C, ValueType::F64>(context); }

// FFMA, DFMA

void FfmaR(EmitterContext& context) { Ffma<Decoders::InstFfmaR, SrcForm::R, ValueType::F32>(context); }
// FFMA adds the Rc form to the four forms it shares with FADD; DFMA, listed below, has Rc but no
// 32-bit immediate form.
void FfmaI(EmitterContext& context) { Ffma<Decoders::InstFfmaI, SrcForm::I, ValueType::F32>(context); }
void FfmaC(EmitterContext& context) { Ffma<Decoders::InstFfmaC, SrcForm::C, ValueType::F32>(context); }
void FfmaRc(EmitterContext& context) { Ffma<Decoders::InstFfmaRc, SrcForm::Rc, ValueType::F32>(context); }
void Ffma32i(EmitterContext& context) { Ffma<Decoders::InstFfma32i, SrcForm::Imm32, ValueType::F32>(context); }
void DfmaR(EmitterContext& context) { Ffma<Decoders::InstDfmaR, SrcForm::R, ValueType::F64>(context); }
void DfmaI(EmitterContext& context) { Ffma<Decoders::InstDfmaI, SrcForm::I, ValueType::F64>(context); }
void DfmaC(EmitterContext& context) { Ffma<Decoders::InstDfmaC, SrcForm::C, ValueType::F64>(context); }
void DfmaRc(EmitterContext& context) { Ffma<Decoders::InstDfmaRc, SrcForm::Rc, ValueType::F64>(context); }

// FMUL, DMUL

void FmulR(EmitterContext& context) { Fmul<Decoders::InstFmulR, SrcForm::R, ValueType::F32>(context); }
// Sat, NegA and Scale are read through Optional in Fmul, so whichever of them a form's type lacks
// counts as clear or as NoScale.
void FmulI(EmitterContext& context) { Fmul<Decoders::InstFmulI, SrcForm::I, ValueType::F32>(context); }
void FmulC(EmitterContext& context) { Fmul<Decoders::InstFmulC, SrcForm::C, ValueType::F32>(context); }
void Fmul32i(EmitterContext& context) { Fmul<Decoders::InstFmul32i, SrcForm::Imm32, ValueType::F32>(context); }
void DmulR(EmitterContext& context) { Fmul<Decoders::InstDmulR, SrcForm::R, ValueType::F64>(context); }
void DmulI(EmitterContext& context) { Fmul<Decoders::InstDmulI, SrcForm::I, ValueType::F64>(context); }
void DmulC(EmitterContext& context) { Fmul<Decoders::InstDmulC, SrcForm::C, ValueType::F64>(context); }

// HADD2, HMUL2

void Hadd2R(EmitterContext& context) { Hadd2Hmul2<Decoders::InstHadd2R, SrcForm::R, HalfOp::Add>(context); }
// HADD2 and HMUL2 share one template and differ only in HalfOp; both are listed in R, I, C and
// 32-bit immediate forms, with no Rc form.
void Hadd2I(EmitterContext& context) { Hadd2Hmul2<Decoders::InstHadd2I, SrcForm::I, HalfOp::Add>(context); }
void Hadd2C(EmitterContext& context) { Hadd2Hmul2<Decoders::InstHadd2C, SrcForm::C, HalfOp::Add>(context); }
void Hadd232i(EmitterContext& context) { Hadd2Hmul2<Decoders::InstHadd232i, SrcForm::Imm32, HalfOp::Add>(context); }
void Hmul2R(EmitterContext& context) { Hadd2Hmul2<Decoders::InstHmul2R, SrcForm::R, HalfOp::Multiply>(context); }
void Hmul2I(EmitterContext& context) { Hadd2Hmul2<Decoders::InstHmul2I, SrcForm::I, HalfOp::Multiply>(context); }
void Hmul2C(EmitterContext& context) { Hadd2Hmul2<Decoders::InstHmul2C, SrcForm::C, HalfOp::Multiply>(context); }
void Hmul232i(EmitterContext& context) { Hadd2Hmul2<Decoders::InstHmul232i, SrcForm::Imm32, HalfOp::Multiply>(context); }

// HFMA2

void Hfma2R(EmitterContext& context) { Hfma2<Decoders::InstHfma2R, SrcForm::R>(context); }
void Hfma2I(EmitterContext& context) { Hfma2<Decoders::InstHfma2I, SrcForm::I>(context); }
void Hfma2C(EmitterContext& context) { Hfma2<Decoders::InstHfma2C, SrcForm::C>(context); }
void Hfma2Rc(EmitterContext& context) { Hfma2<Decoders::InstHfma2Rc, SrcForm::Rc>(context); }
void Hfma232i(EmitterContext& context) { Hfma2<Decoders::InstHfma232i, SrcForm::Imm32>(context); }

} // namespace Zerivox::Graphics::Shader::Instructions::InstEmit
