/*
 * Evaluates an IR operation at translation time and turns it in place into a Copy of the resulting
 * constant, using the guest's wrapping, NaN and shift semantics rather than C++ undefined
 * behaviour. Fold switches on the raw instruction value, including FP32-flagged variants, and
 * reads each source's Value word as signed, unsigned or float bits. ReplaceWith then swaps the
 * operation for a constant made in its arena. A constant-buffer load with a known binding becomes
 * a copy of a constant-buffer operand instead. Instructions with no case are left untouched, and a
 * clamp whose minimum exceeds its maximum throws ArgumentException.
 */
#include "Zerivox.Graphics.Shader/Translation/Optimizations/ConstantFolding.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrArena.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Zerivox.Graphics.Shader/Translation/Optimizations/Utils.h"
#include "Zerivox.Graphics.Shader/Translation/ResourceManager.h"

namespace Zerivox::Graphics::Shader::Translation::Optimizations {

using namespace IntermediateRepresentation;

namespace {

// The switch runs on the raw value so flag combinations such as FP32 | Add, which need not be
// named enumerators, can still be case labels.
constexpr uint32_t I(Instruction inst) { return static_cast<uint32_t>(inst); }

// Three views of the same 32-bit source word; SrcF reinterprets the bits with bit_cast and does no
// numeric conversion.
int32_t Src(const Operation* op, int index) { return op->GetSource(index)->Value; }
uint32_t SrcU(const Operation* op, int index) { return static_cast<uint32_t>(op->GetSource(index)->Value); }
float SrcF(const Operation* op, int index) { return std::bit_cast<float>(op->GetSource(index)->Value); }

// Every ReplaceWith variant funnels here after reinterpreting its value's bits as int32, so the
// folded result is always a single 32-bit constant.
void ReplaceWith(Operation* op, int32_t value) {
    Operand* constant = OperandHelper::MakeConstant(op->Arena(), value);
    Utils::TurnInto(op, Instruction::Copy, constant);
}
void ReplaceWithU(Operation* op, uint32_t value) { ReplaceWith(op, static_cast<int32_t>(value)); }
// True folds to all ones (-1), false to 0.
void ReplaceWithBool(Operation* op, bool value) { ReplaceWith(op, value ? -1 : 0); }
void ReplaceWithF(Operation* op, float value) { ReplaceWith(op, std::bit_cast<int32_t>(value)); }

template <typename T> std::string ToDecimal(T value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

// For min 5 and max 3 the message reads "'5' cannot be greater than 3."
template <typename T> [[noreturn]] void ThrowClampRange(T min, T max) {
    throw Common::ArgumentException("'" + ToDecimal(min) + "' cannot be greater than " + ToDecimal(max) + ".");
}

void FoldClamp(Operation* op) {
    int32_t value = Src(op, 0), min = Src(op, 1), max = Src(op, 2);
    if (min > max)
        ThrowClampRange(min, max);
    ReplaceWith(op, value < min ? min : (value > max ? max : value));
}

// Compared unsigned: a value of 0xFFFFFFFF with bounds 0 and 7 gives 7, where the signed Clamp
// would treat it as -1 and give 0.
void FoldClampU32(Operation* op) {
    uint32_t value = SrcU(op, 0), min = SrcU(op, 1), max = SrcU(op, 2);
    if (min > max)
        ThrowClampRange(min, max);
    ReplaceWithU(op, value < min ? min : (value > max ? max : value));
}

// The larger and the smaller of two floats where a NaN loses to a number,
// as SPIR-V's NClamp takes them.
float NumberMax(float a, float b) { return std::isnan(a) ? b : (std::isnan(b) || !(a < b) ? a : b); }
// If both inputs are NaN, b (a NaN) is returned; on a tie the first argument wins.
float NumberMin(float a, float b) { return std::isnan(a) ? b : (std::isnan(b) || !(b < a) ? a : b); }

// Float clamps are saturations: a NaN value gives the minimum (+0), as on
// the guest and as the generated code computes it (NClamp in SPIR-V, a NaN
// test before the clamp in GLSL).
void FoldFPClamp(Operation* op) {
    float value = SrcF(op, 0), min = SrcF(op, 1), max = SrcF(op, 2);
    // A NaN bound compares false here, so it never throws.
    if (min > max)
        ThrowClampRange(min, max);
    // Value 2 with bounds 0 and 1: NumberMax(2, 0) is 2, then NumberMin(2, 1) is 1.
    ReplaceWithF(op, NumberMin(NumberMax(value, min), max));
}

void FoldDivide(Operation* op) {
    int32_t a = Src(op, 0), b = Src(op, 1);
    // A zero divisor folds to 0, which keeps C++ division by zero out of the compiler.
    if (b == 0) {
        ReplaceWith(op, 0);
    } else if (a == std::numeric_limits<int32_t>::min() && b == -1) {
        // The quotient does not fit; the two's complement wrap is what the
        // hardware division gives.
        ReplaceWith(op, a);
    } else {
        // C++ truncates toward zero: -7 / 2 folds to -3.
        ReplaceWith(op, a / b);
    }
}

void FoldLoadConstantBuffer(ResourceManager& resourceManager, Operation* op) {
    // Only the four-source form is folded: binding, field index, vector index and element index.
    if (op->StorageKind != StorageKind::ConstantBuffer || op->SourcesCount() != 4)
        return;

    int32_t binding = Src(op, 0);
    int32_t fieldIndex = Src(op, 1);
    int32_t slot;
    // An unknown binding or a field other than 0 leaves the load as it is.
    if (!resourceManager.TryGetConstantBufferSlot(binding, slot) || fieldIndex != 0)
        return;

    uint32_t vecIndex = SrcU(op, 2);
    uint32_t elemIndex = SrcU(op, 3);
    // The offset counts 32-bit words with four per vector: vector 3, element 2 gives 14.
    uint32_t offset = vecIndex * 4u + elemIndex;
    // The word offset is masked to its low 27 bits before it becomes the operand's offset.
    Operand* word = OperandHelper::MakeConstantBufferOperand(op->Arena(), slot, static_cast<int>(offset & 0x7FFFFFFu));
    Utils::TurnInto(op, Instruction::Copy, word);
}

} // namespace

void ConstantFolding::Fold(ResourceManager& resourceManager, Operation* operation) {
    Operation* op = operation;
    switch (static_cast<uint32_t>(op->Inst)) {
    case I(Instruction::Add):
        // Integer add, subtract, multiply and negate are done unsigned so overflow wraps modulo
        // 2^32: 0x7FFFFFFF + 1 gives 0x80000000.
        ReplaceWithU(op, SrcU(op, 0) + SrcU(op, 1));
        break;
    case I(Instruction::BitCount):
        ReplaceWith(op, BitCount(Src(op, 0)));
        break;
    case I(Instruction::BitfieldExtractS32):
        BitfieldExtractS32(op);
        break;
    case I(Instruction::BitfieldExtractU32):
        BitfieldExtractU32(op);
        break;
    case I(Instruction::BitwiseAnd):
        ReplaceWith(op, Src(op, 0) & Src(op, 1));
        break;
    case I(Instruction::BitwiseExclusiveOr):
        ReplaceWith(op, Src(op, 0) ^ Src(op, 1));
        break;
    case I(Instruction::BitwiseNot):
        ReplaceWith(op, ~Src(op, 0));
        break;
    case I(Instruction::BitwiseOr):
        ReplaceWith(op, Src(op, 0) | Src(op, 1));
        break;
    case I(Instruction::Clamp):
        FoldClamp(op);
        break;
    case I(Instruction::ClampU32):
        FoldClampU32(op);
        break;
    case I(Instruction::CompareEqual):
        ReplaceWithBool(op, Src(op, 0) == Src(op, 1));
        break;
    case I(Instruction::CompareGreater):
        ReplaceWithBool(op, Src(op, 0) > Src(op, 1));
        break;
    case I(Instruction::CompareGreaterOrEqual):
        ReplaceWithBool(op, Src(op, 0) >= Src(op, 1));
        break;
    case I(Instruction::CompareGreaterOrEqualU32):
        ReplaceWithBool(op, SrcU(op, 0) >= SrcU(op, 1));
        break;
    case I(Instruction::CompareGreaterU32):
        ReplaceWithBool(op, SrcU(op, 0) > SrcU(op, 1));
        break;
    case I(Instruction::CompareLess):
        ReplaceWithBool(op, Src(op, 0) < Src(op, 1));
        break;
    case I(Instruction::CompareLessOrEqual):
        ReplaceWithBool(op, Src(op, 0) <= Src(op, 1));
        break;
    case I(Instruction::CompareLessOrEqualU32):
        ReplaceWithBool(op, SrcU(op, 0) <= SrcU(op, 1));
        break;
    case I(Instruction::CompareLessU32):
        ReplaceWithBool(op, SrcU(op, 0) < SrcU(op, 1));
        break;
    case I(Instruction::CompareNotEqual):
        ReplaceWithBool(op, Src(op, 0) != Src(op, 1));
        break;
    case I(Instruction::Divide):
        FoldDivide(op);
        break;
    case I(Instruction::IsNan):
    // Both the plain and the FP32-flagged IsNan read the source as float bits.
    case I(Instruction::FP32 | Instruction::IsNan):
        ReplaceWithBool(op, std::isnan(SrcF(op, 0)));
        break;
    case I(Instruction::Load):
        FoldLoadConstantBuffer(resourceManager, op);
        break;
    case I(Instruction::Maximum):
        // Signed and unsigned forms differ once the sign bit is set: for -1 and 1, Maximum gives 1
        // and MaximumU32 gives 0xFFFFFFFF.
        ReplaceWith(op, std::max(Src(op, 0), Src(op, 1)));
        break;
    case I(Instruction::MaximumU32):
        ReplaceWithU(op, std::max(SrcU(op, 0), SrcU(op, 1)));
        break;
    case I(Instruction::Minimum):
        ReplaceWith(op, std::min(Src(op, 0), Src(op, 1)));
        break;
    case I(Instruction::MinimumU32):
        ReplaceWithU(op, std::min(SrcU(op, 0), SrcU(op, 1)));
        break;
    case I(Instruction::Multiply):
        ReplaceWithU(op, SrcU(op, 0) * SrcU(op, 1));
        break;
    case I(Instruction::Negate):
        ReplaceWithU(op, 0u - SrcU(op, 0));
        break;
    case I(Instruction::ShiftLeft):
        // The count is masked to five bits, so a count of 33 shifts by 1 and counts of 32 or more
        // never reach C++ undefined behaviour.
        ReplaceWithU(op, SrcU(op, 0) << (SrcU(op, 1) & 31u));
        break;
    case I(Instruction::ShiftRightS32):
        // The arithmetic shift fills with the sign: -8 shifted by 1 gives -4.
        ReplaceWith(op, Src(op, 0) >> (SrcU(op, 1) & 31u));
        break;
    case I(Instruction::ShiftRightU32):
        ReplaceWithU(op, SrcU(op, 0) >> (SrcU(op, 1) & 31u));
        break;
    case I(Instruction::Subtract):
        ReplaceWithU(op, SrcU(op, 0) - SrcU(op, 1));
        break;
    case I(Instruction::UnpackHalf2x16):
        UnpackHalf2x16(op);
        break;

    case I(Instruction::FP32 | Instruction::Add):
        // The host's IEEE float arithmetic is used, so division by zero gives an infinity or a NaN
        // rather than trapping.
        ReplaceWithF(op, SrcF(op, 0) + SrcF(op, 1));
        break;
    case I(Instruction::FP32 | Instruction::Subtract):
        ReplaceWithF(op, SrcF(op, 0) - SrcF(op, 1));
        break;
    case I(Instruction::FP32 | Instruction::Multiply):
        ReplaceWithF(op, SrcF(op, 0) * SrcF(op, 1));
        break;
    case I(Instruction::FP32 | Instruction::Divide):
        ReplaceWithF(op, SrcF(op, 0) / SrcF(op, 1));
        break;
    case I(Instruction::FP32 | Instruction::Negate):
        // Sign flip on the bits: also right for zeros and NaNs.
        ReplaceWithU(op, SrcU(op, 0) ^ 0x80000000u);
        break;
    case I(Instruction::FP32 | Instruction::Clamp):
        FoldFPClamp(op);
        break;
    case I(Instruction::FP32 | Instruction::CompareEqual):
        // The C++ operators ==, >, >=, < and <= already give false when either value is NaN; only
        // != would give true, so NotEqual below is written as two comparisons.
        ReplaceWithBool(op, SrcF(op, 0) == SrcF(op, 1));
        break;
    case I(Instruction::FP32 | Instruction::CompareGreater):
        ReplaceWithBool(op, SrcF(op, 0) > SrcF(op, 1));
        break;
    case I(Instruction::FP32 | Instruction::CompareGreaterOrEqual):
        ReplaceWithBool(op, SrcF(op, 0) >= SrcF(op, 1));
        break;
    case I(Instruction::FP32 | Instruction::CompareLess):
        ReplaceWithBool(op, SrcF(op, 0) < SrcF(op, 1));
        break;
    case I(Instruction::FP32 | Instruction::CompareLessOrEqual):
        ReplaceWithBool(op, SrcF(op, 0) <= SrcF(op, 1));
        break;
    case I(Instruction::FP32 | Instruction::CompareNotEqual):
        // Ordered, like every IR float comparison and what both back ends
        // emit (OpFOrdNotEqual; "x < y || x > y" in GLSL): false when either
        // value is a NaN. The guest's unordered tests add IsNan terms.
        ReplaceWithBool(op, SrcF(op, 0) < SrcF(op, 1) || SrcF(op, 0) > SrcF(op, 1));
        break;
    default:
        break;
    }
}

// The count runs on the unsigned bits, so -1 gives 32.
int32_t ConstantFolding::BitCount(int32_t value) { return std::popcount(static_cast<uint32_t>(value)); }

// Reads value, offset and length, with the offset taken modulo 32; value 0xABCD, offset 4 and
// length 8 shifts to 0xABC and masks to 0xBC.
int32_t ConstantFolding::GetBitfieldExtractValue(const Operation* operation) {
    uint32_t value = SrcU(operation, 0);
    uint32_t offset = SrcU(operation, 1);
    uint32_t length = SrcU(operation, 2);
    // An empty field reads as 0 in the generated code; the mask below alone
    // would keep every bit.
    if (length == 0)
        return 0;
    uint32_t shifted = value >> (offset & 31u);
    // The mask keeps the low length bits: length 8 shifts all-ones right by 24 to give 0xFF, and
    // length 32 shifts by 0 to keep all bits.
    uint32_t mask = 0xFFFFFFFFu >> ((32u - length) & 31u);
    return static_cast<int32_t>(shifted & mask);
}

void ConstantFolding::BitfieldExtractS32(Operation* operation) {
    uint32_t length = SrcU(operation, 2);
    uint32_t extracted = static_cast<uint32_t>(GetBitfieldExtractValue(operation));
    // Moves the field's top bit up to bit 31; length 0 or 32 gives a shift of 0, leaving the value
    // as it is.
    uint32_t shift = (32u - length) & 31u;
    // Sign-extend from the field's top bit: shift up, then arithmetic shift down.
    int32_t result = static_cast<int32_t>(extracted << shift) >> shift;
    ReplaceWith(operation, result);
}

void ConstantFolding::BitfieldExtractU32(Operation* operation) {
    ReplaceWith(operation, GetBitfieldExtractValue(operation));
}

void ConstantFolding::UnpackHalf2x16(Operation* operation) {
    int32_t value = Src(operation, 0);
    // The operation's Index picks the half: 0 takes the low 16 bits and 1 takes the high 16 bits.
    uint32_t shift = (static_cast<uint32_t>(operation->Index) * 16u) & 31u;
    // Masking to 16 bits discards the sign bits that the signed shift fills in.
    uint16_t half = static_cast<uint16_t>(static_cast<uint32_t>(value >> shift) & 0xFFFFu);
    ReplaceWithF(operation, HalfToFloat(half));
}

// Widens a half (1 sign, 5 exponent, 10 mantissa bits) to a float (8 exponent, 23 mantissa bits);
// the exponent biases 15 and 127 differ by 112.
float ConstantFolding::HalfToFloat(uint16_t half) {
    uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
    uint32_t exponent = (half >> 10) & 0x1Fu;
    uint32_t mantissa = half & 0x3FFu;
    uint32_t bits;
    if (exponent == 0x1F) {
        // Infinity or NaN; the payload moves to the top of the wider field.
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else if (exponent != 0) {
        // 0x3C00 has exponent 15, which becomes 127 with a zero mantissa, giving 0x3F800000, that
        // is 1.0f.
        bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        // A zero keeps its sign, so 0x8000 becomes -0.0f.
        bits = sign;
    } else {
        // Subnormal half: normalise into the float's wider exponent range.
        int e = -1;
        // For the smallest subnormal 0x0001, the loop shifts ten times until bit 10 is set and
        // leaves e at 9, so the exponent 103 gives 2^-24 and the implicit bit is dropped by the
        // mask.
        do {
            e++;
            mantissa <<= 1;
        } while ((mantissa & 0x400u) == 0);
        bits = sign | (static_cast<uint32_t>(112 - e) << 23) | ((mantissa & 0x3FFu) << 13);
    }
    // The assembled bit pattern is reinterpreted as the float result, not converted.
    return std::bit_cast<float>(bits);
}

} // namespace Zerivox::Graphics::Shader::Translation::Optimizations
