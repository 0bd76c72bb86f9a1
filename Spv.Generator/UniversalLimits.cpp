/*
 * Builds the errors for a module past one of SPIR-V's universal limits and throws them. Every
 * thrower ends in ThrowPastLimit, which puts the shared prefix before the text and raises
 * NotImplementedException. The public throwers put the limit's value, and the count found where
 * one is known, into a sentence. Two private helpers share the wording for the two variable kinds
 * and for parameters versus arguments.
 */
#include "Spv.Generator/UniversalLimits.h"

#include <string>

#include "Zerivox.Common/Exceptions.h"

namespace Spv::Generator::UniversalLimits {

void ThrowPastLimit(std::string_view what) {
    throw Zerivox::Common::NotImplementedException("The shader is too large for SPIR-V: " + std::string(what));
}

namespace {

// For example, (65535, "global") reads "its module needs more than 65535 global variables, the
// most every consumer must accept."
[[noreturn]] void ThrowPastVariables(uint32_t limit, const char* kind) {
    ThrowPastLimit("its module needs more than " + std::to_string(limit) + " " + kind +
                   " variables, the most every consumer must accept.");
}

// who and what wrap the count. For example, a call passing 300 arguments reads "a function call of
// its module passes 300 arguments, more than the 255 every consumer must accept."
[[noreturn]] void ThrowPastParameterCount(uint64_t count, const char* who, const char* what) {
    ThrowPastLimit(std::string(who) + " " + std::to_string(count) + " " + what + ", more than the " +
                   std::to_string(FunctionParameters) + " every consumer must accept.");
}

} // namespace

void ThrowPastIdBound() {
    // The bound is one past the largest id, and ids start at 1.
    ThrowPastLimit("its module needs an id bound above " + std::to_string(IdBound) +
                   ", the most every consumer must accept (result ids 1 to " + std::to_string(IdBound - 1) + ").");
}

void ThrowPastGlobalVariables() { ThrowPastVariables(GlobalVariables, "global"); }

void ThrowPastLocalVariables() { ThrowPastVariables(LocalVariables, "local"); }

void ThrowPastFunctionParameters(uint64_t count) {
    ThrowPastParameterCount(count, "a function of its module needs", "parameters");
}

void ThrowPastCallArguments(uint64_t count) {
    ThrowPastParameterCount(count, "a function call of its module passes", "arguments");
}

// The article "an" is fixed for every opcode name, and the words count is printed as given, even
// when it no longer fits the word-count field.
void ThrowPastInstructionWords(std::string_view opcodeName, uint64_t words) {
    ThrowPastLimit("an " + std::string(opcodeName) + " of its module needs " + std::to_string(words) +
                   " words, more than the " + std::to_string(InstructionWords) + " one instruction can hold.");
}

void ThrowPastInstructionWords() {
    ThrowPastLimit("an instruction of its module needs more words than the " + std::to_string(InstructionWords) +
                   " one instruction can hold.");
}

} // namespace Spv::Generator::UniversalLimits
