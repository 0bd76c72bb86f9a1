// Conversion emitters: F2F (float to float, optionally rounding to an
// integral value), F2I (float to integer), I2F (integer to float) and I2I
// (integer to integer).
//
// Half-precision values travel through the IR as FP32 values: unpacked from
// their 16-bit half on entry, packed into the low half on exit. Doubles are
// single 64-bit IR values built from register pairs.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/Decoders/InstFieldsConversion.h"
#include "Zerivox.Graphics.Shader/IGpuAccessor.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmit.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmitAluHelper.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmitHelper.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmitOperands.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContext.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContextInsts.h"
#include "Zerivox.Graphics.Shader/Translation/SaturatingConversion.h"

namespace Zerivox::Graphics::Shader::Instructions::InstEmit {

using Decoders::DstFmt;
using Decoders::HalfSwizzle;
using Decoders::IDstFmt;
using Decoders::ISrcDstFmt;
using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::Operand;
using Translation::EmitterContext;
namespace OH = IntermediateRepresentation::OperandHelper;
namespace Ins = Translation::EmitterContextInsts;
using InstEmitHelper::ReadCbuf;
using InstEmitHelper::ReadRegister;
using InstEmitOperands::SrcB;
using InstEmitOperands::SrcForm;
using InstEmitOperands::ValueType;
using Translation::SaturatingConversion::ConvertInRange;
using Translation::SaturatingConversion::IntegerRange;
using Translation::SaturatingConversion::SaturatingConvert;

namespace {

[[noreturn]] void ThrowInvalidFloatType(DstFmt type) {
    const std::string text = std::to_string(static_cast<int32_t>(type));
    throw Common::ArgumentException("Invalid floating point type \"" + text + "\".");
}

Instruction FloatFlag(DstFmt type) { return type == DstFmt::F64 ? Instruction::FP64 : Instruction::FP32; }

Operand* Constant(EmitterContext& context, int64_t value) {
    return OH::MakeConstant(context.Arena(), static_cast<int32_t>(static_cast<uint32_t>(value)));
}

// Float source from register reg: a half lane (high when h), a single, or
// the pair reg, reg | 1.
Operand* UnpackReg(EmitterContext& context, DstFmt floatType, bool h, int reg) {
    switch (floatType) {
    case DstFmt::F32:
        return ReadRegister(context, reg);
    case DstFmt::F16: {
        Operand* value = ReadRegister(context, reg);
        const auto lanes = InstEmitHelper::GetHalfUnpacked(context, value, HalfSwizzle::F16);
        return lanes[h ? 1 : 0];
    }
    case DstFmt::F64:
        return InstEmitHelper::ReadRegisterPair(context, reg);
    }
    ThrowInvalidFloatType(floatType);
}

Operand* UnpackCbuf(EmitterContext& context, DstFmt floatType, bool h, int slot, int offset) {
    switch (floatType) {
    case DstFmt::F32:
        return ReadCbuf(context, slot, offset);
    case DstFmt::F16: {
        Operand* value = ReadCbuf(context, slot, offset);
        const auto lanes = InstEmitHelper::GetHalfUnpacked(context, value, HalfSwizzle::F16);
        return lanes[h ? 1 : 0];
    }
    case DstFmt::F64:
        return InstEmitHelper::ReadCbufPair(context, slot, offset);
    }
    ThrowInvalidFloatType(floatType);
}

// imm is the 20-bit field already shifted to the top of a 32-bit word.
Operand* UnpackImm(EmitterContext& context, DstFmt floatType, bool h, uint32_t imm) {
    switch (floatType) {
    case DstFmt::F32:
        return Constant(context, imm);
    case DstFmt::F16: {
        Operand* value = Constant(context, imm);
        const auto lanes = InstEmitHelper::GetHalfUnpacked(context, value, HalfSwizzle::F16);
        return lanes[h ? 1 : 0];
    }
    case DstFmt::F64: {
        Operand* low = Constant(context, 0);
        Operand* high = Constant(context, imm);
        return Ins::PackDouble2x32(context, low, high);
    }
    }
    ThrowInvalidFloatType(floatType);
}

uint32_t FloatImm(int imm20) { return (static_cast<uint32_t>(imm20) & 0xFFFFFu) << 12; }

// A format that names no float type is rejected like an invalid source
// format: writing the FP32 value the workers produce as a double would hand
// the back end a value of the wrong width.
void WriteFP(EmitterContext& context, DstFmt dstType, Operand* value, int rd) {
    switch (dstType) {
    case DstFmt::F32: {
        Operand* dest = InstEmitHelper::GetDest(context, rd);
        Ins::Copy(context, dest, value);
        return;
    }
    case DstFmt::F16: {
        // The half goes to the low 16 bits; the high half becomes 0.
        Operand* zero = Constant(context, 0);
        Operand* packed = Ins::PackHalf2x16(context, value, zero);
        Operand* dest = InstEmitHelper::GetDest(context, rd);
        Ins::Copy(context, dest, packed);
        return;
    }
    case DstFmt::F64:
        InstEmitHelper::SetDest(context, value, rd, true);
        return;
    }
    ThrowInvalidFloatType(dstType);
}

Operand* RoundToIntegral(EmitterContext& context, int mode, Operand* value, Instruction fpType) {
    switch (mode) {
    case 0:
        return Ins::FPRound(context, value, fpType);
    case 1:
        return Ins::FPFloor(context, value, fpType);
    case 2:
        return Ins::FPCeiling(context, value, fpType);
    default:
        return Ins::FPTruncate(context, value, fpType);
    }
}

// The float source B of F2F and F2I in the source format SrcFmt: a half lane
// (the high one with Sh), a single or a double.
template <SrcForm F, typename Op> Operand* FloatSource(EmitterContext& context, const Op& op) {
    if constexpr (F == SrcForm::R) {
        return UnpackReg(context, op.SrcFmt(), op.Sh(), op.Rb());
    } else if constexpr (F == SrcForm::I) {
        return UnpackImm(context, op.SrcFmt(), op.Sh(), FloatImm(op.Imm20()));
    } else {
        static_assert(F == SrcForm::C);
        return UnpackCbuf(context, op.SrcFmt(), op.Sh(), op.CbufSlot(), op.CbufOffset());
    }
}

// F2F: B converted from SrcFmt to DstFmt after |B| (AbsB) and negation (NegB),
// rounded to an integral value by RoundMode 4-7 when the formats agree.
template <typename Op, SrcForm F> void F2f(EmitterContext& context) {
    const auto op = context.GetOp<Op>();
    Operand* src = FloatSource<F>(context, op);
    const DstFmt srcType = op.SrcFmt();
    const DstFmt dstType = op.DstFmt();
    const int roundingMode = op.RoundMode();
    const Instruction srcFlag = FloatFlag(srcType);
    const Instruction dstFlag = FloatFlag(dstType);
    Operand* value = src;
    if (op.AbsB()) value = Ins::FPAbsolute(context, value, srcFlag);
    if (op.NegB()) value = Ins::FPNegate(context, value, srcFlag);

    // Rounding to an integral value exists only for same-format moves; a
    // format change reads no rounding field.
    if (srcType == dstType && roundingMode >= 4) value = RoundToIntegral(context, roundingMode - 4, value, dstFlag);

    // Halves travel as FP32, so only the width of the IR value decides
    // whether a conversion is needed (F16 <-> F64 included).
    if (srcFlag == Instruction::FP32 && dstFlag == Instruction::FP64) {
        value = Ins::FP32ConvertToFP64(context, value);
    } else if (srcFlag == Instruction::FP64 && dstFlag == Instruction::FP32) {
        value = Ins::FP64ConvertToFP32(context, value);
    }

    if (op.Sat()) value = Ins::FPSaturate(context, value, dstFlag);
    WriteFP(context, dstType, value, op.Rd());
}

// The integer range of an F2I destination format (the IDstFmt field: 0 U8,
// 1 U16, 2 U32, 3 U64, 4 S8, 5 S16, 6 S32, 7 S64).
IntegerRange F2iRange(int format) {
    static constexpr int Bits[] = {8, 16, 32, 64};
    return IntegerRange::OfBits(Bits[format & 3], (format & 4) != 0);
}

// The value of an F2I immediate source after |B| and negation (F32 and F64;
// a half immediate is not looked at).
template <SrcForm F, typename Op> std::optional<double> ImmediateValue(const Op& op) {
    if constexpr (F != SrcForm::I) {
        return std::nullopt;
    } else {
        const uint32_t bits = FloatImm(op.Imm20());
        double value;
        if (op.SrcFmt() == DstFmt::F32) {
            value = std::bit_cast<float>(bits);
        } else if (op.SrcFmt() == DstFmt::F64) {
            value = std::bit_cast<double>(static_cast<uint64_t>(bits) << 32);
        } else {
            return std::nullopt;
        }
        if (op.AbsB())
            value = std::fabs(value);
        if (op.NegB())
            value = -value;
        return value;
    }
}

// F2I: B in SrcFmt, after |B| and negation, rounded to an integral value by
// RoundMode and converted to the integer format IDstFmt, saturating (NaN
// gives 0). A 64-bit result goes to the pair Rd, Rd | 1 like a double.
template <typename Op, SrcForm F> void F2i(EmitterContext& context) {
    const auto op = context.GetOp<Op>();
    Operand* src = FloatSource<F>(context, op);
    const IntegerRange range = F2iRange(static_cast<int>(op.IDstFmt()));

    const Instruction fpType = op.SrcFmt() == DstFmt::F64 ? Instruction::FP64 : Instruction::FP32;
    Operand* value = src;
    if (op.AbsB()) value = Ins::FPAbsolute(context, value, fpType);
    if (op.NegB()) value = Ins::FPNegate(context, value, fpType);

    value = RoundToIntegral(context, op.RoundMode(), value, fpType);

    // An immediate whose every rounding lies inside the range needs no clamp.
    const std::optional<double> known = ImmediateValue<F>(op);
    const bool inRange = known && std::floor(*known) >= range.Min && std::ceil(*known) < range.Limit;
    auto [low, high] =
        inRange ? ConvertInRange(context, value, range, fpType) : SaturatingConvert(context, value, range, fpType);

    Operand* dest = InstEmitHelper::GetDest(context, op.Rd());
    Ins::Copy(context, dest, low);
    if (high != nullptr) {
        Operand* destHigh = InstEmitHelper::GetDest(context, op.Rd() | 1);
        Ins::Copy(context, destHigh, high);
    }
}

bool IsSignedIntFormat(int format) { return (format & 4) != 0; }

// Narrow integer sources (8 and 16 bits, formats 0, 1, 4, 5) are extracted
// from byte byteSel; wider formats pass unchanged. A 16-bit field starting at
// byte 3 would reach past bit 31: the missing bits read as 0, so only bits
// 24-31 are taken, zero-extended (the field's sign bit is one of the zeros).
Operand* ExtractNarrow(EmitterContext& context, Operand* value, int format, int byteSel) {
    int size;
    switch (format & 3) {
    case 0:
        size = 8;
        break;
    case 1:
        size = 16;
        break;
    default:
        return value;
    }
    bool isSigned = IsSignedIntFormat(format);
    const int offset = 8 * (byteSel & 3);
    if (offset + size > 32) {
        size = 32 - offset;
        isSigned = false;
    }
    Operand* offsetOperand = Constant(context, offset);
    Operand* sizeOperand = Constant(context, size);
    return isSigned ? Ins::BitfieldExtractS32(context, value, offsetOperand, sizeOperand)
                    : Ins::BitfieldExtractU32(context, value, offsetOperand, sizeOperand);
}

// Bits of the largest magnitude a 32-bit or narrower I2F source format
// holds: 8 and 16 for the narrow formats, 32 for the others.
int MagnitudeBits(int format) {
    switch (format & 3) {
    case 0:
        return 8;
    case 1:
        return 16;
    default:
        return 32;
    }
}

bool Is64BitIntFormat(int format) { return (format & 3) == 3; }

// I2F rounding modes (the RoundMode field).
enum : int { RoundNearest = 0, RoundDown = 1, RoundUp = 2, RoundToZero = 3 };

// Whether the mode can move a magnitude away from zero: rounding up always
// can, rounding down only a negative value's (so only a signed value's).
bool RoundsAway(int mode, bool isSigned) { return mode == RoundUp || (mode == RoundDown && isSigned); }

// For a signed value and a mode that RoundsAway: -1 where the magnitude
// goes away from zero (rounding up a positive value, down a negative one).
Operand* TowardInfinity(EmitterContext& context, int mode, Operand* negative) {
    return mode == RoundUp ? Ins::BitwiseNot(context, negative) : negative;
}

// The FP32 result negated where negative is -1; unchanged for an unsigned
// value (negative null).
Operand* ApplySign(EmitterContext& context, Operand* result, Operand* negative) {
    if (negative == nullptr)
        return result;
    Operand* negatedResult = Ins::FPNegate(context, result);
    return Ins::ConditionalSelect(context, negative, negatedResult, result);
}

// The unsigned 32-bit magnitude converted to an FP32 value that the
// destination holds exactly (significandBits 24 for single, 11 for half
// precision), rounded toward minus infinity, plus infinity or zero, and
// negated where negative is -1 (null for an unsigned value). The host's
// conversions round to nearest, so the magnitude is cut to its top
// significandBits bits first (that conversion is exact, and it is the
// rounding toward zero), then moved one unit away from zero when the cut
// dropped set bits and the mode rounds away from zero for the value's sign.
Operand* ConvertMagnitudeDirected(EmitterContext& context, Operand* magnitude, Operand* negative, int mode,
                                  int significandBits) {
    Operand* zero = Constant(context, 0);
    Operand* msb = Ins::FindMSBU32(context, magnitude); // -1 for 0
    Operand* top = Constant(context, significandBits - 1);
    Operand* excess = Ins::ISubtract(context, msb, top);
    Operand* shift = Ins::IMaximumS32(context, excess, zero); // 0 to 32 - significandBits
    Operand* shifted = Ins::ShiftRightU32(context, magnitude, shift);
    Operand* cut = Ins::ShiftLeft(context, shifted, shift);
    Operand* result = Ins::IConvertU32ToFP32(context, cut);

    // An unsigned value rounded up always goes away from zero, and
    // towardInfinity stays null.
    const bool awayMode = RoundsAway(mode, negative != nullptr);
    Operand* towardInfinity = nullptr;
    if (awayMode) {
        // The magnitude moves when the cut dropped set bits.
        Operand* away = Ins::ICompareNotEqual(context, cut, magnitude);
        if (negative != nullptr) {
            towardInfinity = TowardInfinity(context, mode, negative);
            away = Ins::BitwiseAnd(context, away, towardInfinity);
        }
        Operand* next;
        if (significandBits == 24) {
            // The next single above a positive one is its bit pattern plus 1
            // (2^32 after 0x4f7fffff included).
            Operand* one = Constant(context, 1);
            next = Ins::IAdd(context, result, one);
        } else {
            // One unit of the cut value: exact, since the sum has at most
            // significandBits + 1 bits.
            Operand* one = Constant(context, 1);
            Operand* unit = Ins::ShiftLeft(context, one, shift);
            Operand* unitFloat = Ins::IConvertU32ToFP32(context, unit);
            next = Ins::FPAdd(context, result, unitFloat);
        }
        result = Ins::ConditionalSelect(context, away, next, result);
    }

    if (significandBits == 11) {
        // A rounded magnitude past the largest half, 65504, overflows, exact
        // or not (65536 itself included): rounding away from zero gives
        // infinity, rounding toward zero the largest half.
        Operand* largest = OH::MakeFloatConstant(context.Arena(), 65504.0f);
        Operand* over = Ins::FPCompareLess(context, largest, result);
        Operand* limit = largest;
        if (awayMode) {
            Operand* infinity = OH::MakeFloatConstant(context.Arena(), std::numeric_limits<float>::infinity());
            limit = towardInfinity != nullptr ? Ins::ConditionalSelect(context, towardInfinity, infinity, largest)
                                              : infinity;
        }
        result = Ins::ConditionalSelect(context, over, limit, result);
    }

    return ApplySign(context, result, negative);
}

// The 32-bit integer converted as ConvertMagnitudeDirected converts, its
// sign and magnitude taken first when it is signed.
Operand* ConvertDirected(EmitterContext& context, Operand* value, bool isSigned, int mode, int significandBits) {
    Operand* negative = nullptr;
    Operand* magnitude = value;
    if (isSigned) {
        Operand* zero = Constant(context, 0);
        negative = Ins::ICompareLess(context, value, zero);
        Operand* negated = Ins::INegate(context, value); // 2^31 for INT32_MIN, read unsigned
        magnitude = Ins::ConditionalSelect(context, negative, negated, value);
    }
    return ConvertMagnitudeDirected(context, magnitude, negative, mode, significandBits);
}

// The unsigned 32-bit magnitude as an FP32 value rounded by the mode (the
// host's conversion to nearest, or ConvertMagnitudeDirected), negated where
// negative is -1.
Operand* ConvertMagnitude(EmitterContext& context, Operand* magnitude, Operand* negative, int mode,
                          int significandBits) {
    if (mode != RoundNearest)
        return ConvertMagnitudeDirected(context, magnitude, negative, mode, significandBits);
    Operand* result = Ins::IConvertU32ToFP32(context, magnitude);
    return ApplySign(context, result, negative);
}

// A 64-bit integer as its two 32-bit words.
struct Int64Words {
    Operand* Low;
    Operand* High;
};

// The 64-bit integer source B: the registers Rb and Rb | 1 (paired as a
// double's are), a constant-buffer word and the word after it, or the 20-bit
// immediate sign-extended to 64 bits.
template <SrcForm F, typename Op> Int64Words Int64Source(EmitterContext& context, const Op& op) {
    if constexpr (F == SrcForm::R) {
        return {ReadRegister(context, op.Rb()), ReadRegister(context, op.Rb() | 1)};
    } else if constexpr (F == SrcForm::I) {
        Operand* low = InstEmitHelper::ReadImm20(context, op.Imm20());
        return {low, Constant(context, low->Value < 0 ? -1 : 0)};
    } else {
        static_assert(F == SrcForm::C);
        return {ReadCbuf(context, op.CbufSlot(), op.CbufOffset()),
                ReadCbuf(context, op.CbufSlot(), op.CbufOffset() + 1)};
    }
}

// The magnitude of a signed 64-bit value (2^63 for the most negative one,
// read unsigned); negative receives its sign as -1 or 0.
Int64Words Magnitude64(EmitterContext& context, Int64Words value, Operand*& negative) {
    Operand* zero = Constant(context, 0);
    negative = Ins::ICompareLess(context, value.High, zero);
    const auto [low, high] = InstEmitAluHelper::NegateLong(context, value.Low, value.High);
    Operand* magnitudeLow = Ins::ConditionalSelect(context, negative, low, value.Low);
    Operand* magnitudeHigh = Ins::ConditionalSelect(context, negative, high, value.High);
    return {magnitudeLow, magnitudeHigh};
}

// The 64-bit magnitude as a single, rounded once by the mode. A magnitude of
// 2^32 or more is narrowed to 32 bits, from the high word's top set bit
// down, the lowest of them ORed with every bit below them (a sticky bit): a
// single keeps 24 of them, and the 8 it drops hold the bit that decides the
// rounding to nearest and a nonzero bit below it exactly when the magnitude
// has one, so that every mode rounds the narrowed value as it rounds the
// magnitude. The result is scaled back by 2^s (s = the bits dropped, 1 to
// 32) through its exponent field, which stays below 191: no rounding.
Operand* Int64ToSingle(EmitterContext& context, Int64Words magnitude, Operand* negative, int mode) {
    Operand* zero = Constant(context, 0);
    Operand* one = Constant(context, 1);
    Operand* msb = Ins::FindMSBU32(context, magnitude.High); // -1 when the high word is 0
    Operand* dropped = Ins::IAdd(context, msb, one);         // s, 0 to 32
    // Every shift count stays within 0-31, also when the high word is 0 and
    // the narrowed value is not used.
    Operand* lowShift = Ins::IMaximumS32(context, msb, zero); // s - 1
    Operand* thirtyOne = Constant(context, 31);
    Operand* leftShift = Ins::ISubtract(context, thirtyOne, lowShift); // 32 - s
    Operand* top = Ins::ShiftLeft(context, magnitude.High, leftShift);
    Operand* halfLow = Ins::ShiftRightU32(context, magnitude.Low, one);
    Operand* rest = Ins::ShiftRightU32(context, halfLow, lowShift);
    Operand* droppedBits = Ins::ShiftLeft(context, magnitude.Low, leftShift);
    Operand* anyDropped = Ins::ICompareNotEqual(context, droppedBits, zero);
    Operand* sticky = Ins::BitwiseAnd(context, anyDropped, one);
    Operand* joined = Ins::BitwiseOr(context, top, rest);
    Operand* narrowed = Ins::BitwiseOr(context, joined, sticky);
    Operand* wide = Ins::ICompareNotEqual(context, magnitude.High, zero);
    Operand* value = Ins::ConditionalSelect(context, wide, narrowed, magnitude.Low);

    Operand* result = ConvertMagnitude(context, value, negative, mode, 24);
    Operand* exponentShift = Constant(context, 23);
    Operand* scale = Ins::ShiftLeft(context, dropped, exponentShift);
    return Ins::IAdd(context, result, scale);
}

// The 64-bit magnitude as a half, rounded once by the mode: a magnitude of
// 2^32 or more overflows a half in every mode exactly as 2^32 - 1 does, so
// the high word only saturates the low one.
Operand* Int64ToHalf(EmitterContext& context, Int64Words magnitude, Operand* negative, int mode) {
    Operand* zero = Constant(context, 0);
    Operand* wide = Ins::ICompareNotEqual(context, magnitude.High, zero);
    Operand* allOnes = Constant(context, -1);
    Operand* value = Ins::ConditionalSelect(context, wide, allOnes, magnitude.Low);
    return ConvertMagnitude(context, value, negative, mode, 11);
}

// high x 2^32 + low as a double (high signed when highSigned): both
// conversions and the product are exact, so the sum rounds once, to nearest
// as the host rounds.
Operand* WordsToDouble(EmitterContext& context, Int64Words value, bool highSigned) {
    Operand* high =
        highSigned ? Ins::IConvertS32ToFP64(context, value.High) : Ins::IConvertU32ToFP64(context, value.High);
    Operand* twoToThe32 = Ins::PackDouble2x32(context, 4294967296.0);
    Operand* scaled = Ins::FPMultiply(context, high, twoToThe32, Instruction::FP64);
    Operand* low = Ins::IConvertU32ToFP64(context, value.Low);
    return Ins::FPAdd(context, scaled, low, Instruction::FP64);
}

// The 64-bit integer as a double in Rd, Rd | 1, rounded once by the mode: to
// nearest it is WordsToDouble of the value itself. The directed modes cut
// the magnitude to its top 53 bits (at most the low word's 11 lowest go),
// which converts exactly and is the rounding toward zero, then add one unit
// of the cut, again exactly, where the cut dropped set bits and the mode
// rounds away from zero for the value's sign; the sign goes into the high
// word last.
void Int64ToDouble(EmitterContext& context, Int64Words value, bool isSigned, int mode, int rd) {
    if (mode == RoundNearest) {
        InstEmitHelper::SetDest(context, WordsToDouble(context, value, isSigned), rd, true);
        return;
    }
    Operand* negative = nullptr;
    const Int64Words magnitude = isSigned ? Magnitude64(context, value, negative) : value;
    Operand* msb = Ins::FindMSBU32(context, magnitude.High); // -1 when the high word is 0
    Operand* highBitsKept = Constant(context, 20);
    Operand* excess = Ins::ISubtract(context, msb, highBitsKept);
    Operand* zero = Constant(context, 0);
    Operand* shift = Ins::IMaximumS32(context, excess, zero); // 0 to 11
    Operand* shifted = Ins::ShiftRightU32(context, magnitude.Low, shift);
    Operand* cutLow = Ins::ShiftLeft(context, shifted, shift);
    Operand* result = WordsToDouble(context, {cutLow, magnitude.High}, false);
    if (RoundsAway(mode, isSigned)) {
        Operand* away = Ins::ICompareNotEqual(context, cutLow, magnitude.Low);
        if (isSigned)
            away = Ins::BitwiseAnd(context, away, TowardInfinity(context, mode, negative));
        Operand* one = Constant(context, 1);
        Operand* unit = Ins::ShiftLeft(context, one, shift);
        Operand* step = Ins::ConditionalSelect(context, away, unit, zero);
        Operand* stepDouble = Ins::IConvertU32ToFP64(context, step);
        result = Ins::FPAdd(context, result, stepDouble, Instruction::FP64);
    }
    Operand* low = Ins::UnpackDouble2x32(context, result, 0);
    Ins::Copy(context, InstEmitHelper::GetDest(context, rd), low);
    Operand* high = Ins::UnpackDouble2x32(context, result, 1);
    if (negative != nullptr) {
        Operand* signBit = Constant(context, INT32_MIN);
        Operand* sign = Ins::BitwiseAnd(context, negative, signBit);
        high = Ins::BitwiseOr(context, high, sign);
    }
    Ins::Copy(context, InstEmitHelper::GetDest(context, rd | 1), high);
}

// I2F from S64 or U64: the source pair as one 64-bit integer, made absolute
// and negated as a whole, converted to the destination with one rounding by
// RoundMode. ByteSel picks nothing from a 64-bit source.
template <typename Op, SrcForm F> void I2fFrom64(EmitterContext& context, const Op& op) {
    Int64Words value = Int64Source<F>(context, op);
    if (op.AbsB()) {
        Operand* ignored = nullptr;
        value = Magnitude64(context, value, ignored);
    }
    if (op.NegB()) {
        const auto [low, high] = InstEmitAluHelper::NegateLong(context, value.Low, value.High);
        value = {low, high};
    }
    const bool isSigned = IsSignedIntFormat(op.ISrcFmt());
    const int mode = op.RoundMode();
    const DstFmt dstType = op.DstFmt();
    if (dstType == DstFmt::F64) {
        Int64ToDouble(context, value, isSigned, mode, op.Rd());
        return;
    }
    if (dstType != DstFmt::F32 && dstType != DstFmt::F16)
        ThrowInvalidFloatType(dstType);
    Operand* negative = nullptr;
    const Int64Words magnitude = isSigned ? Magnitude64(context, value, negative) : value;
    Operand* result = dstType == DstFmt::F32 ? Int64ToSingle(context, magnitude, negative, mode)
                                             : Int64ToHalf(context, magnitude, negative, mode);
    WriteFP(context, dstType, result, op.Rd());
}

// I2F: B in the integer format ISrcFmt (a narrow one taken from byte
// ByteSel) converted to the float format DstFmt, rounded by RoundMode. The
// host rounds to nearest; the other modes matter only where the destination
// cannot hold every value of the source format.
template <typename Op, SrcForm F> void I2f(EmitterContext& context) {
    const auto op = context.GetOp<Op>();
    const int srcType = static_cast<int>(op.ISrcFmt());
    if (Is64BitIntFormat(srcType)) {
        I2fFrom64<Op, F>(context, op);
        return;
    }
    Operand* value = SrcB<F, ValueType::Int>(context, op);
    const DstFmt dstType = op.DstFmt();
    // The modifiers act on the whole register, before the byte selection.
    if (op.AbsB()) value = Ins::IAbsolute(context, value);
    if (op.NegB()) value = Ins::INegate(context, value);

    value = ExtractNarrow(context, value, srcType, op.ByteSel());

    const bool isSigned = IsSignedIntFormat(srcType);
    const int significandBits = dstType == DstFmt::F16 ? 11 : 24;
    const int mode = op.RoundMode();
    if (dstType == DstFmt::F64) {
        value = isSigned ? Ins::IConvertS32ToFP64(context, value) : Ins::IConvertU32ToFP64(context, value);
    } else if (mode != RoundNearest && MagnitudeBits(srcType) > significandBits) {
        value = ConvertDirected(context, value, isSigned, mode, significandBits);
    } else {
        value = isSigned ? Ins::IConvertS32ToFP32(context, value) : Ins::IConvertU32ToFP32(context, value);
    }
    WriteFP(context, dstType, value, op.Rd());
}

// I2I: B in the integer format ISrcFmt (a narrow one taken from byte ByteSel)
// made the integer format IDstFmt, clamped to its range with Sat.
template <typename Op, SrcForm F> void I2i(EmitterContext& context) {
    const auto op = context.GetOp<Op>();
    Operand* src = SrcB<F, ValueType::Int>(context, op);
    const ISrcDstFmt srcType = op.ISrcFmt();
    const ISrcDstFmt dstType = op.IDstFmt();
    const bool absolute = op.AbsB();
    const bool negate = op.NegB();
    const int srcFormat = static_cast<int>(srcType) & 7;
    const int dstFormat = static_cast<int>(dstType) & 7;
    if ((srcFormat & 3) == 3 || (dstFormat & 3) == 3) {
        // 64-bit integers have no IR form: the destination keeps its value.
        context.GpuAccessor().Log("Unimplemented 64-bits I2I.");
        return;
    }

    Operand* value = ExtractNarrow(context, src, srcFormat, op.ByteSel());
    if (absolute) value = Ins::IAbsolute(context, value);
    if (negate) value = Ins::INegate(context, value);

    if (op.Sat()) {
        const bool srcSigned = IsSignedIntFormat(srcFormat);
        const bool dstSigned = IsSignedIntFormat(dstFormat);
        // The 32 bits mean what the source format says; a clamp in the
        // destination's signedness alone misreads them when the two differ.
        if (srcSigned && !dstSigned) {
            // A negative value must saturate to 0, not to the unsigned maximum.
            Operand* zero = Constant(context, 0);
            value = Ins::IMaximumS32(context, value, zero);
        } else if (!srcSigned && dstSigned && srcFormat == 2 && !absolute && !negate) {
            // An unsigned 32-bit value of 2^31 or more must saturate to the
            // signed maximum, not wrap to a negative number. (Narrow unsigned
            // sources always fit; a negated one is meant as a signed value.)
            Operand* intMax = Constant(context, INT32_MAX);
            value = Ins::IMinimumU32(context, value, intMax);
        }
        Operand* min = Constant(context, InstEmitAluHelper::GetIntMin(dstType));
        Operand* max = Constant(context, InstEmitAluHelper::GetIntMax(dstType));
        value = dstSigned ? Ins::IClampS32(context, value, min, max) : Ins::IClampU32(context, value, min, max);
    }

    Operand* dest = InstEmitHelper::GetDest(context, op.Rd());
    Ins::Copy(context, dest, value);
    InstEmitAluHelper::SetZnFlags(context, value, op.WriteCC(), false);
}

} // namespace

void F2fR(EmitterContext& context) { F2f<Decoders::InstF2fR, SrcForm::R>(context); }
void F2fI(EmitterContext& context) { F2f<Decoders::InstF2fI, SrcForm::I>(context); }
void F2fC(EmitterContext& context) { F2f<Decoders::InstF2fC, SrcForm::C>(context); }
void F2iR(EmitterContext& context) { F2i<Decoders::InstF2iR, SrcForm::R>(context); }
void F2iI(EmitterContext& context) { F2i<Decoders::InstF2iI, SrcForm::I>(context); }
void F2iC(EmitterContext& context) { F2i<Decoders::InstF2iC, SrcForm::C>(context); }
void I2fR(EmitterContext& context) { I2f<Decoders::InstI2fR, SrcForm::R>(context); }
void I2fI(EmitterContext& context) { I2f<Decoders::InstI2fI, SrcForm::I>(context); }
void I2fC(EmitterContext& context) { I2f<Decoders::InstI2fC, SrcForm::C>(context); }
void I2iR(EmitterContext& context) { I2i<Decoders::InstI2iR, SrcForm::R>(context); }
void I2iI(EmitterContext& context) { I2i<Decoders::InstI2iI, SrcForm::I>(context); }
void I2iC(EmitterContext& context) { I2i<Decoders::InstI2iC, SrcForm::C>(context); }

} // namespace Zerivox::Graphics::Shader::Instructions::InstEmit
