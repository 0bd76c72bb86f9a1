#include "Spv.Generator/UniversalLimits.h"

#include <string>

#include "Zerivox.Common/Exceptions.h"

namespace Spv::Generator::UniversalLimits {

void ThrowPastLimit(std::string_view what) {
    throw Zerivox::Common::NotImplementedException("The shader is too large for SPIR-V: " + std::string(what));
}

void ThrowPastInstructionWords(std::string_view opcodeName, uint64_t words) {
    ThrowPastLimit("an " + std::string(opcodeName) + " of its module needs " + std::to_string(words) +
                   " words, more than the " + std::to_string(InstructionWords) + " one instruction can hold.");
}

} // namespace Spv::Generator::UniversalLimits
