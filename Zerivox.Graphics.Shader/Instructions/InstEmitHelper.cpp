/*
 * Builds intermediate-representation operands for the instruction emitters. Register, predicate,
 * immediate and constant-buffer sources become operands allocated in the context's arena, and FP64
 * values are joined from or split into two 32-bit words with PackDouble2x32 and UnpackDouble2x32.
 * Packed half-float values are split into two lanes and rejoined by output format. Half immediates
 * are widened by HalfToSingleBits while translating, so the emitted constants are plain 32-bit
 * ints. Two throwing helpers build error messages from the current instruction's address.
 */
#include "Zerivox.Graphics.Shader/Instructions/InstEmitHelper.h"

#include <bit>
#include <charconv>
#include <string>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Common/HexFormat.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContext.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContextInsts.h"
#include "Zerivox.Graphics.Shader/Translation/ShaderDefinitions.h"

namespace Zerivox::Graphics::Shader::Instructions::InstEmitHelper {

namespace OH = IntermediateRepresentation::OperandHelper;
namespace Ins = Translation::EmitterContextInsts;
using Decoders::HalfSwizzle;
using Decoders::OFmt;
using Decoders::RegisterType;

namespace {

// Falls back to the numeric value when the enum has no name, so the error message still identifies
// it; an unnamed value 7 gives "7".
std::string EnumText(std::string_view name, int32_t value) {
    if (!name.empty())
        return std::string(name);
    return std::to_string(value);
}

// The cast only reinterprets the single-precision bit pattern as a signed constant; no value
// conversion happens here.
Operand* HalfConstant(EmitterContext& context, uint16_t half) {
    return OH::MakeConstant(context.Arena(), static_cast<int32_t>(HalfToSingleBits(half)));
}

} // namespace

Operand* ReadRegister(EmitterContext& context, int reg) {
    return OH::Register(context.Arena(), reg, RegisterType::Gpr);
}

Operand* ReadRegisterInRun(EmitterContext& context, int first, int index) {
    constexpr int RZ = 255;
    // Clamps instead of running past the register file: first 254 with index 2 gives 256, which
    // reads register 255.
    return ReadRegister(context, first + index >= RZ ? RZ : first + index);
}

Operand* GetDest(EmitterContext& context, int rd) { return ReadRegister(context, rd); }

Operand* GetPredDest(EmitterContext& context, int pred) {
    return OH::Register(context.Arena(), pred, RegisterType::Predicate);
}

Operand* ReadRegisterPair(EmitterContext& context, int reg) {
    Operand* low = ReadRegister(context, reg);
    // The OR forces the high word into the odd register of the pair: reg 4 reads R4 and R5, while
    // an odd reg 5 reads R5 for both words.
    Operand* high = ReadRegister(context, reg | 1);
    return Ins::PackDouble2x32(context, low, high);
}

Operand* ReadImm20(EmitterContext& context, int imm20) {
    const uint32_t field = static_cast<uint32_t>(imm20) & 0xFFFFFu;
    // XOR then subtract sign-extends bit 19 without a branch: field 0x00005 gives 0x80005 -
    // 0x80000 = 5, and field 0xFFFFF gives 0x7FFFF - 0x80000, which wraps to -1.
    const int32_t value = static_cast<int32_t>((field ^ 0x80000u) - 0x80000u);
    return OH::MakeConstant(context.Arena(), value);
}

Operand* ReadFloatImm20(EmitterContext& context, int imm20) {
    // The low 12 bits of the float are always zero; imm20 0x3F800 becomes 0x3F800000, which is
    // 1.0f.
    const uint32_t bits = (static_cast<uint32_t>(imm20) & 0xFFFFFu) << 12;
    return OH::MakeConstant(context.Arena(), static_cast<int32_t>(bits));
}

Operand* ReadDoubleImm20(EmitterContext& context, int imm20) {
    // Only the top 20 bits of the double can be nonzero, because the low word is a constant 0;
    // 0x3FF00 gives high word 0x3FF00000, which is 1.0.
    const uint32_t high = (static_cast<uint32_t>(imm20) & 0xFFFFFu) << 12;
    Operand* lowWord = OH::MakeConstant(context.Arena(), 0);
    Operand* highWord = OH::MakeConstant(context.Arena(), static_cast<int32_t>(high));
    return Ins::PackDouble2x32(context, lowWord, highWord);
}

Operand* ReadImm32(EmitterContext& context, int imm32) { return OH::MakeConstant(context.Arena(), imm32); }

Operand* ReadCbuf(EmitterContext& context, int slot, int offset) {
    return OH::MakeConstantBufferOperand(context.Arena(), slot, offset);
}

Operand* ReadCbufPair(EmitterContext& context, int slot, int offset) {
    Operand* low = ReadCbuf(context, slot, offset);
    // The high word is the next word index, offset + 1, unlike register pairs, which use reg | 1.
    Operand* high = ReadCbuf(context, slot, offset + 1);
    return Ins::PackDouble2x32(context, low, high);
}

void SetDest(EmitterContext& context, Operand* value, int rd, bool isFP64) {
    if (!isFP64) {
        Operand* dest = GetDest(context, rd);
        Ins::Copy(context, dest, value);
        return;
    }
    // The low word is written before the high word, so with an odd rd, where both copies target
    // one register, the high word is what remains.
    Operand* low = Ins::UnpackDouble2x32(context, value, 0);
    Operand* lowDest = GetDest(context, rd);
    Ins::Copy(context, lowDest, low);
    Operand* high = Ins::UnpackDouble2x32(context, value, 1);
    Operand* highDest = GetDest(context, rd | 1);
    Ins::Copy(context, highDest, high);
}

Operand* GetPredicate(EmitterContext& context, int pred, bool invert) {
    Operand* value = OH::Register(context.Arena(), pred, RegisterType::Predicate);
    // Inversion is a bitwise NOT of the whole word, emitted as an operation only when requested.
    return invert ? Ins::BitwiseNot(context, value) : value;
}

Operand* ZeroExtendTo32(EmitterContext& context, Operand* value, int bits) {
    // bits == 32 must keep every bit; a plain (1 << 32) - 1 would be undefined.
    const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (bits <= 0 ? 0u : (1u << bits) - 1u);
    // The mask is 0xFF for 8 bits and 0xFFFF for 16; zero or negative bits give 0, so the AND
    // clears the value.
    Operand* maskOperand = OH::MakeConstant(context.Arena(), static_cast<int32_t>(mask));
    return Ins::BitwiseAnd(context, value, maskOperand);
}

HalfOperands& FPAbsNeg(EmitterContext& context, HalfOperands& operands, bool abs, bool neg) {
    // Each lane is replaced in place through the reference; abs is applied before neg, so setting
    // both gives -|x|.
    for (Operand*& operand : operands) {
        if (abs)
            operand = Ins::FPAbsolute(context, operand);
        if (neg)
            operand = Ins::FPNegate(context, operand);
    }
    return operands;
}

Operand* FPAbsNeg(EmitterContext& context, Operand* value, bool abs, bool neg,
                  IntermediateRepresentation::Instruction fpType) {
    if (abs) value = Ins::FPAbsolute(context, value, fpType);
    if (neg) value = Ins::FPNegate(context, value, fpType);
    return value;
}

HalfOperands GetHalfSrc(EmitterContext& context, int imm0, int imm1) {
    // Shifting left by 6 puts the 10-bit field at the top of the 16-bit half, leaving the low 6
    // mantissa bits zero; the uint16_t cast drops bits above the field.
    const auto h0 = static_cast<uint16_t>(static_cast<uint32_t>(imm0) << 6);
    const auto h1 = static_cast<uint16_t>(static_cast<uint32_t>(imm1) << 6);
    Operand* lane0 = HalfConstant(context, h0);
    Operand* lane1 = HalfConstant(context, h1);
    return {lane0, lane1};
}

HalfOperands GetHalfSrc(EmitterContext& context, int imm32) {
    const uint32_t bits = static_cast<uint32_t>(imm32);
    // Lane 0 comes from bits 0-15 and lane 1 from bits 16-31.
    Operand* lane0 = HalfConstant(context, static_cast<uint16_t>(bits & 0xFFFFu));
    Operand* lane1 = HalfConstant(context, static_cast<uint16_t>(bits >> 16));
    return {lane0, lane1};
}

HalfOperands GetHalfUnpacked(EmitterContext& context, Operand* value, HalfSwizzle swizzle) {
    switch (swizzle) {
    case HalfSwizzle::F16: {
        Operand* low = Ins::UnpackHalf2x16(context, value, 0);
        Operand* high = Ins::UnpackHalf2x16(context, value, 1);
        return {low, high};
    }
    case HalfSwizzle::F32:
        // F32 passes the same 32-bit value as both lanes without unpacking.
        return {value, value};
    case HalfSwizzle::H0H0: {
        Operand* a = Ins::UnpackHalf2x16(context, value, 0);
        // The unpack is emitted twice, so each lane gets its own operation rather than sharing one
        // operand.
        Operand* b = Ins::UnpackHalf2x16(context, value, 0);
        return {a, b};
    }
    case HalfSwizzle::H1H1: {
        Operand* a = Ins::UnpackHalf2x16(context, value, 1);
        Operand* b = Ins::UnpackHalf2x16(context, value, 1);
        return {a, b};
    }
    }
    // Reached only for a value outside the handled cases; the message names the enum when ToString
    // gives a name.
    throw Common::ArgumentException("Invalid swizzle \"" +
                                    EnumText(Decoders::ToString(swizzle), static_cast<int32_t>(swizzle)) + "\".");
}

Operand* GetHalfPacked(EmitterContext& context, OFmt ofmt, const HalfOperands& results, int rd) {
    switch (ofmt) {
    case OFmt::F16:
        return Ins::PackHalf2x16(context, results[0], results[1]);
    case OFmt::F32:
        return results[0];
    case OFmt::MrgH0: {
        Operand* dest = GetDest(context, rd);
        // The merge formats read the current contents of rd and keep the half that is not written;
        // MrgH0 replaces only the low half.
        Operand* oldHigh = Ins::UnpackHalf2x16(context, dest, 1);
        return Ins::PackHalf2x16(context, results[0], oldHigh);
    }
    case OFmt::MrgH1: {
        Operand* dest = GetDest(context, rd);
        Operand* oldLow = Ins::UnpackHalf2x16(context, dest, 0);
        return Ins::PackHalf2x16(context, oldLow, results[1]);
    }
    }
    throw Common::ArgumentException("Invalid swizzle \"" +
                                    EnumText(Decoders::ToString(ofmt), static_cast<int32_t>(ofmt)) + "\".");
}

uint32_t HalfToSingleBits(uint16_t half) {
    const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
    // Adding 112 rebiases the exponent from 15 to 127: half 0x3C00 has exponent 15 and mantissa 0,
    // giving 127 << 23 = 0x3F800000, which is 1.0f.
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    uint32_t mantissa = half & 0x3FFu;
    if (exponent == 0x1F) {
        // Infinity or NaN: keep the payload in the top mantissa bits.
        return sign | 0x7F800000u | (mantissa << 13);
    }
    if (exponent != 0)
        return sign | ((exponent + 112u) << 23) | (mantissa << 13);
    if (mantissa == 0)
        return sign;
    // Subnormal half: normalise; every half subnormal is a normal single.
    int shift = 0;
    // Shifts until the implicit bit 10 is set, counting the steps: half 0x0001 needs 10 shifts,
    // leaving mantissa 0 and exponent 113 - 10 = 103, which is 2^-24.
    while ((mantissa & 0x400u) == 0) {
        mantissa <<= 1;
        ++shift;
    }
    mantissa &= 0x3FFu;
    const uint32_t singleExponent = static_cast<uint32_t>(113 - shift);
    return sign | (singleExponent << 23) | (mantissa << 13);
}

std::string ToHexUpper(uint64_t value) { return Common::ToHex(value); }

void ThrowNotInStage(EmitterContext& context, const char* name, const char* reason) {
    // The 0x prefix is added here because ToHexUpper returns bare digits; the message gives the
    // name, the address, the stage name and then the reason.
    throw Common::InvalidOperationException(std::string(name) + " at 0x" + ToHexUpper(context.CurrOp.Address) +
                                            " cannot run in a " + ShaderStageName(context.Definitions().Stage) +
                                            " shader: " + reason + ".");
}

void ThrowUntranslatable(EmitterContext& context, const char* name, const char* reason) {
    throw Common::NotImplementedException(std::string(name) + " at 0x" + ToHexUpper(context.CurrOp.Address) +
                                          " cannot be translated: " + reason + ".");
}

} // namespace Zerivox::Graphics::Shader::Instructions::InstEmitHelper
