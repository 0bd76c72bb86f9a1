#pragma once
#include <cstdint>
#include <utility>

#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Instruction.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContext.h"

// Float-to-integer conversions with a result for every float. The host's
// conversions (OpConvertFToS/U, int()/uint()) leave NaN and values outside
// the integer type undefined; the guest saturates: values past either end
// of the range give its end, NaN gives 0.
namespace Zerivox::Graphics::Shader::Translation::SaturatingConversion {

using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::Operand;

// The range of an integer type of 8, 16, 32 or 64 bits: [Min, Limit). Both
// bounds are 0 or signed powers of two, exact in every float format.
struct IntegerRange {
    double Min;
    double Limit;
    uint64_t Max; // Limit - 1
    bool Signed;
    bool Wide; // 64 bits: the result is two words

    static IntegerRange OfBits(int bits, bool isSigned);
};

// The value, inside the range, as one word (types of 32 bits or fewer,
// truncated toward zero; narrow signed ones sign-extended) or two (low,
// high; the second is null for one word; the value must be integral).
// fpType is FP32 or FP64.
std::pair<Operand*, Operand*> ConvertInRange(EmitterContext& context, Operand* value, const IntegerRange& range,
                                             Instruction fpType);

// The value converted as the guest converts, for every float: saturating,
// NaN to 0 (the same demands on the value as ConvertInRange otherwise).
std::pair<Operand*, Operand*> SaturatingConvert(EmitterContext& context, Operand* value, const IntegerRange& range,
                                                Instruction fpType);

// An FP32 value truncated toward zero to a 32-bit integer, saturating, NaN
// to 0; a constant inside the range keeps the bare conversion.
Operand* TruncateToS32(EmitterContext& context, Operand* value);
Operand* TruncateToU32(EmitterContext& context, Operand* value);

} // namespace Zerivox::Graphics::Shader::Translation::SaturatingConversion
