#include "Zerivox.Graphics.Shader/Translation/SaturatingConversion.h"

#include <cmath>

#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContextInsts.h"

namespace Zerivox::Graphics::Shader::Translation::SaturatingConversion {

namespace OH = IntermediateRepresentation::OperandHelper;
namespace Ins = EmitterContextInsts;

IntegerRange IntegerRange::OfBits(int bits, bool isSigned) {
    const int magnitudeBits = bits - (isSigned ? 1 : 0);
    const double limit = std::ldexp(1.0, magnitudeBits);
    const uint64_t max = magnitudeBits == 64 ? ~uint64_t{0} : (uint64_t{1} << magnitudeBits) - 1;
    return {isSigned ? -limit : 0.0, limit, max, isSigned, bits == 64};
}

namespace {

Operand* Constant(EmitterContext& context, int64_t value) {
    return OH::MakeConstant(context.Arena(), static_cast<int32_t>(static_cast<uint32_t>(value)));
}

// A float constant of the source's type; value must be exact in it.
Operand* FloatConstant(EmitterContext& context, double value, Instruction fpType) {
    if (fpType == Instruction::FP64)
        return Ins::PackDouble2x32(context, value);
    return OH::MakeFloatConstant(context.Arena(), static_cast<float>(value));
}

Operand* FPCompare(EmitterContext& context, Instruction compare, Operand* a, Operand* b, Instruction fpType) {
    Operand* result = OH::MakeLocal(context.Arena());
    context.Add(compare | fpType, result, {a, b});
    return result;
}

Operand* FPConvertToInteger(EmitterContext& context, Operand* value, bool isSigned, Instruction fpType) {
    if (fpType == Instruction::FP64)
        return isSigned ? Ins::FP64ConvertToS32(context, value) : Ins::FP64ConvertToU32(context, value);
    return isSigned ? Ins::FP32ConvertToS32(context, value) : Ins::FP32ConvertToU32(context, value);
}

// Low and high word of an integral value below 2^64 in magnitude, negated as
// a 64-bit integer when the value is negative. |value| splits exactly: the
// scaling by 2^-32 and 2^32 only moves the exponent, and the low part
// |value| - high * 2^32 has at most the significand's bits, so each word
// reaches its 32-bit conversion in range.
std::pair<Operand*, Operand*> SplitToWords(EmitterContext& context, Operand* value, bool isSigned, Instruction fpType) {
    Operand* magnitude = Ins::FPAbsolute(context, value, fpType);
    Operand* down = FloatConstant(context, 0x1p-32, fpType);
    Operand* scaled = Ins::FPMultiply(context, magnitude, down, fpType);
    Operand* highFloat = Ins::FPFloor(context, scaled, fpType);
    Operand* up = FloatConstant(context, 0x1p32, fpType);
    Operand* highPart = Ins::FPMultiply(context, highFloat, up, fpType);
    Operand* lowFloat = Ins::FPSubtract(context, magnitude, highPart, fpType);
    Operand* high = FPConvertToInteger(context, highFloat, false, fpType);
    Operand* low = FPConvertToInteger(context, lowFloat, false, fpType);
    if (!isSigned)
        return {low, high};

    // Two's complement of high:low: the borrow reaches the high word only
    // when the low word is 0.
    Operand* zero = FloatConstant(context, 0.0, fpType);
    Operand* negative = FPCompare(context, Instruction::CompareLess, value, zero, fpType);
    Operand* negLow = Ins::INegate(context, low);
    Operand* zeroWord = Constant(context, 0);
    Operand* lowIsZero = Ins::ICompareEqual(context, low, zeroWord);
    Operand* negHighCarry = Ins::INegate(context, high);
    Operand* notHigh = Ins::BitwiseNot(context, high);
    Operand* negHigh = Ins::ConditionalSelect(context, lowIsZero, negHighCarry, notHigh);
    Operand* resultLow = Ins::ConditionalSelect(context, negative, negLow, low);
    Operand* resultHigh = Ins::ConditionalSelect(context, negative, negHigh, high);
    return {resultLow, resultHigh};
}

} // namespace

std::pair<Operand*, Operand*> ConvertInRange(EmitterContext& context, Operand* value, const IntegerRange& range,
                                             Instruction fpType) {
    if (range.Wide)
        return SplitToWords(context, value, range.Signed, fpType);
    return {FPConvertToInteger(context, value, range.Signed, fpType), nullptr};
}

// A host conversion is undefined for anything outside the range, so it only
// ever sees the value when it is inside (and 0 otherwise); selects on ordered
// comparisons, which are false for NaN, supply the ends.
std::pair<Operand*, Operand*> SaturatingConvert(EmitterContext& context, Operand* value, const IntegerRange& range,
                                                Instruction fpType) {
    Operand* min = FloatConstant(context, range.Min, fpType);
    Operand* limit = FloatConstant(context, range.Limit, fpType);
    Operand* atLeastMin = FPCompare(context, Instruction::CompareGreaterOrEqual, value, min, fpType);
    Operand* belowLimit = FPCompare(context, Instruction::CompareLess, value, limit, fpType);
    Operand* inRange = Ins::BitwiseAnd(context, atLeastMin, belowLimit);
    Operand* zero = FloatConstant(context, 0.0, fpType);
    Operand* safe = Ins::ConditionalSelect(context, inRange, value, zero);
    auto [low, high] = ConvertInRange(context, safe, range, fpType);

    Operand* tooLarge = FPCompare(context, Instruction::CompareGreaterOrEqual, value, limit, fpType);
    Operand* maxLow = Constant(context, static_cast<int64_t>(range.Max & 0xFFFFFFFFu));
    low = Ins::ConditionalSelect(context, tooLarge, maxLow, low);
    if (range.Wide) {
        Operand* maxHigh = Constant(context, static_cast<int64_t>(range.Max >> 32));
        high = Ins::ConditionalSelect(context, tooLarge, maxHigh, high);
    }
    if (range.Signed) {
        // Below the range: the minimum. Its low word is 0 for S64, which the
        // conversion of the 0 in place of the value already gave.
        Operand* tooSmall = FPCompare(context, Instruction::CompareLess, value, min, fpType);
        if (range.Wide) {
            Operand* minHigh = Constant(context, INT32_MIN);
            high = Ins::ConditionalSelect(context, tooSmall, minHigh, high);
        } else {
            Operand* minLow = Constant(context, static_cast<int64_t>(range.Min));
            low = Ins::ConditionalSelect(context, tooSmall, minLow, low);
        }
    }
    return {low, high};
}

namespace {

Operand* TruncateTo32(EmitterContext& context, Operand* value, bool isSigned) {
    const IntegerRange range = IntegerRange::OfBits(32, isSigned);
    if (value->IsConstant()) {
        const double known = std::trunc(static_cast<double>(value->AsFloat()));
        if (known >= range.Min && known < range.Limit)
            return ConvertInRange(context, value, range, Instruction::FP32).first;
    }
    return SaturatingConvert(context, value, range, Instruction::FP32).first;
}

} // namespace

Operand* TruncateToS32(EmitterContext& context, Operand* value) { return TruncateTo32(context, value, true); }
Operand* TruncateToU32(EmitterContext& context, Operand* value) { return TruncateTo32(context, value, false); }

} // namespace Zerivox::Graphics::Shader::Translation::SaturatingConversion
