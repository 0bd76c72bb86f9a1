#pragma once
// Integer ranges, predicate combination, byte/half extraction, condition-code
// flag updates and multiword arithmetic shared by the ALU emitters.
#include <cstdint>
#include <utility>

#include "Zerivox.Graphics.Shader/Decoders/DecoderEnums.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Instruction.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Operand.h"

namespace Zerivox::Graphics::Shader::Translation {
class EmitterContext;
}

namespace Zerivox::Graphics::Shader::Instructions::InstEmitAluHelper {

using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::Operand;
using Translation::EmitterContext;

// Range of an integer format as a signed 64-bit value; callers take its low
// 32 bits as a constant. 64-bit and unnamed formats throw ArgumentException
// "The type \"...\" is not a supported integer type.".
int64_t GetIntMin(Decoders::IDstFmt type);
int64_t GetIntMax(Decoders::IDstFmt type);
int64_t GetIntMin(Decoders::ISrcDstFmt type);
int64_t GetIntMax(Decoders::ISrcDstFmt type);

// a AND/OR/XOR b by boolOp; any other value returns a unchanged.
Operand* GetPredLogicalOp(EmitterContext& context, Decoders::BoolOp boolOp, Operand* a, Operand* b);

// Byte or half of value by select, zero- or sign-extended to 32 bits. The
// whole-word selections (6, 7, 14, 15) emit nothing and return value.
Operand* Extend(EmitterContext& context, Operand* value, Decoders::VectorSelect select);

// Condition-code flags as bits of a mask: bit i stands for flag register i.
constexpr uint32_t ZeroFlagBit = 1u << 0;
constexpr uint32_t NegativeFlagBit = 1u << 1;
constexpr uint32_t CarryFlagBit = 1u << 2;
constexpr uint32_t OverflowFlagBit = 1u << 3;
constexpr uint32_t AllFlagBits = ZeroFlagBit | NegativeFlagBit | CarryFlagBit | OverflowFlagBit;

// The flags that an instruction after the current one may read before the
// block writes them again. A writer may leave out the others: no reader can
// see them. Conservative: what follows the block (or lies too far ahead),
// and any instruction whose flag reads are not known here, count as reading
// every flag; without a current block (or with CurrOpIndex not naming
// CurrOp) every flag counts.
uint32_t FlagsReadLater(EmitterContext& context);

// With setCC: zero flag := result == 0 (ANDed with the previous zero flag
// when extended, so a multiword value is zero only if every word was), then
// negative flag := result < 0 (signed). Carry and overflow are untouched.
// Only the flags in `wanted` are written (see FlagsReadLater).
void SetZnFlags(EmitterContext& context, Operand* result, bool setCC, bool extended = false,
                uint32_t wanted = AllFlagBits);
// With setCC: zero flag := result == 0.0, negative flag := result < 0.0,
// compared in fpType (FP32 or FP64).
void SetFPZnFlags(EmitterContext& context, Operand* result, bool setCC, Instruction fpType = Instruction::FP32);

// sum := a + b; carry := 1 when the unsigned addition wrapped, else 0.
Operand* AddWithCarry(EmitterContext& context, Operand* a, Operand* b, Operand*& carry);

// Two's-complement negation of the 64-bit value (low, high); returns the new
// (low, high).
std::pair<Operand*, Operand*> NegateLong(EmitterContext& context, Operand* low, Operand* high);

} // namespace Zerivox::Graphics::Shader::Instructions::InstEmitAluHelper
