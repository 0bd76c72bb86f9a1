#pragma once
// SPIR-V's universal limits for a module that another encoder wrote (glslang,
// for the GLSL back end's text): the same limits, and the same errors, as the
// module builder applies to the modules it builds (Spv.Generator's
// UniversalLimits), so that a tool going through that encoder never reports a
// module past them as translated.
#include <cstdint>
#include <span>

namespace Zerivox::TestTools {

// Throws NotImplementedException "The shader is too large for SPIR-V: ..."
// for the first limit the module passes: its header's id bound, then, in
// module order, the global and local variables counted over the module and
// the parameters of a function type (a call passes what its function's type
// takes, and types come before functions). An instruction of more than
// 65,535 words cannot be written at all: glslang keeps the low 16 bits of
// its count, so the module no longer parses as whole instructions, and a
// module whose instructions do not parse (after a valid header) is refused
// as one past that limit. Throws InvalidOperationException when the words
// have no SPIR-V header.
void CheckUniversalLimits(std::span<const uint32_t> words);

} // namespace Zerivox::TestTools
