#pragma once
// Which locals of a function need no Function variable. A local written once
// and read only later in the same run of straight-line statements is computed
// and read within one SPIR-V block, where its value's id can stand for it:
// no variable, store or load. SPIR-V allows a module 524,287 Function
// variables, and in debug mode nothing is propagated and every IR value is a
// local, so a function whose locals would pass that carries such locals as
// values.
#include <unordered_set>

namespace Zerivox::Graphics::Shader::StructuredIr {
class AstOperand;
class StructuredFunction;
} // namespace Zerivox::Graphics::Shader::StructuredIr

namespace Zerivox::Graphics::Shader::CodeGen::Spirv {

// The function's locals that can be carried as values: one assignment, every
// read after it and before anything that may start another SPIR-V block (a
// nested block, or a break, continue, return or discard), none of them passed
// to a call (which takes a pointer). Linear in the size of the function.
std::unordered_set<const StructuredIr::AstOperand*> FindBlockValues(const StructuredIr::StructuredFunction& function);

} // namespace Zerivox::Graphics::Shader::CodeGen::Spirv
