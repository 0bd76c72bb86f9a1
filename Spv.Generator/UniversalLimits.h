#pragma once
// The universal limits of SPIR-V that a module of this builder can pass:
// the least every consumer (driver, validator) must accept. A module past
// one of them is refused while it is built (NotImplementedException naming
// the limit), never handed out: its shader is too large for a module that
// every consumer takes. The headers carry the encoding's word-count field
// only; the other values are the limits themselves.
#include <cstdint>
#include <string_view>

#include <spirv/unified1/spirv.hpp11>

namespace Spv::Generator::UniversalLimits {

// The id bound of the header: every result id is below it.
inline constexpr uint32_t IdBound = 4194303;
// OpVariable outside functions, and inside them, each counted over the
// whole module, as validators count them.
inline constexpr uint32_t GlobalVariables = 65535;
inline constexpr uint32_t LocalVariables = 524287;
// Parameters of a function type, and arguments of a call.
inline constexpr uint32_t FunctionParameters = 255;
// Words of one instruction: the count shares the first word with the opcode.
inline constexpr uint32_t InstructionWords = 0xFFFFFFFFu >> spv::WordCountShift;

// Throws the error of a module past a limit: "The shader is too large for
// SPIR-V: " and what passes which limit. Not an internal fault of the
// translator, so the kind a user reads as "too big for this tool".
[[noreturn]] void ThrowPastLimit(std::string_view what);
// An instruction (named as its opcode's text form) that needs more words
// than InstructionWords.
[[noreturn]] void ThrowPastInstructionWords(std::string_view opcodeName, uint64_t words);

} // namespace Spv::Generator::UniversalLimits
