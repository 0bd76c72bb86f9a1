#include "Spv.Generator/UniversalLimits.h"

#include <string>

#include "Zerivox.Common/Exceptions.h"

namespace Spv::Generator::UniversalLimits {

void ThrowPastLimit(std::string_view what) {
    throw Zerivox::Common::NotImplementedException("The shader is too large for SPIR-V: " + std::string(what));
}

} // namespace Spv::Generator::UniversalLimits
