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

// The errors of a module past a limit: "The shader is too large for SPIR-V: "
// and what passes which limit. Not an internal fault of the translator, so
// the kind a user reads as "too big for this tool". Each limit has one
// message, whoever finds the module past it (this builder while it builds,
// a test tool checking a module some other compiler wrote).
[[noreturn]] void ThrowPastLimit(std::string_view what);
// A module whose id bound would pass IdBound: one more id than the
// builder may take, or a header bound above it.
[[noreturn]] void ThrowPastIdBound();
// The variable that would pass GlobalVariables, or LocalVariables.
[[noreturn]] void ThrowPastGlobalVariables();
[[noreturn]] void ThrowPastLocalVariables();
// A function type of `count` parameters, or a call of `count` arguments,
// past FunctionParameters.
[[noreturn]] void ThrowPastFunctionParameters(uint64_t count);
[[noreturn]] void ThrowPastCallArguments(uint64_t count);
// An instruction (named as its opcode's text form) that needs more words
// than InstructionWords.
[[noreturn]] void ThrowPastInstructionWords(std::string_view opcodeName, uint64_t words);
// The same, for a module whose encoder wrote only the low bits of a count
// past the limit: which instruction it was, and its size, are lost.
[[noreturn]] void ThrowPastInstructionWords();

} // namespace Spv::Generator::UniversalLimits
