// The instructions with generators of their own: ballot, user-function call,
// fragment-shader interlock, packing, shuffle and vector component.
#include <string>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/CodeGen/Glsl/CodeGenContext.h"
#include "Zerivox.Graphics.Shader/CodeGen/Glsl/Instructions/InstGen.h"
#include "Zerivox.Graphics.Shader/CodeGen/Glsl/Instructions/InstGenHelper.h"
#include "Zerivox.Graphics.Shader/CodeGen/Glsl/OperandManager.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstOperand.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstOperation.h"
#include "Zerivox.Graphics.Shader/StructuredIr/InstructionInfo.h"
#include "Zerivox.Graphics.Shader/StructuredIr/StructuredFunction.h"

namespace Zerivox::Graphics::Shader::CodeGen::Glsl::Instructions {

using IntermediateRepresentation::OperandType;
using StructuredIr::AstOperand;
using StructuredIr::InstructionInfo;
using Translation::AggregateType;

namespace {

// Writes source index as GLSL text in the type the instruction table gives that source slot, so
// each generator below gets its operands already in the type its built-in takes.
std::string Source(CodeGenContext& context, const AstOperation& operation, int32_t index) {
    AggregateType type = InstructionInfo::GetSrcVarType(operation.Inst, index);
    return GetSourceExpr(context, operation.GetSource(index), type);
}

} // namespace

// operation.Index picks one 32-bit word of the ballot mask as a component of the result vector;
// for example Index 1 gives "unpackUint2x32(ballotARB(e)).y" with the ARB extension, else
// "subgroupBallot(e).y".
std::string InstGenBallot::Ballot(CodeGenContext& context, const AstOperation& operation) {
    std::string e = Source(context, operation, 0);
    // The range check comes before the lookup into the four letters of "xyzw", so an index from 4
    // up or below 0 throws rather than reading past them.
    if (operation.Index < 0 || operation.Index > 3)
        throw Common::IndexOutOfRangeException("Index was outside the bounds of the array.");
    char c = "xyzw"[operation.Index];
    if (context.HostCapabilities.HasArbShaderBallot) {
        // The ARB mask has 64 bits, two words; the words above hold no
        // invocation and read 0, as those of the four-word mask do.
        if (operation.Index > 1)
            return "0u";
        // unpackUint2x32 splits the 64-bit ARB mask into a uvec2 with the low word in x, so Index
        // 0 and 1 address the same words as in the core mask.
        return "unpackUint2x32(ballotARB(" + e + "))." + c;
    }
    // Without the ARB flag the core subgroupBallot uvec4 is indexed directly; no other capability
    // is checked on this path.
    return "subgroupBallot(" + e + ")." + c;
}

// Source 0 names the callee by its Value; sources 1 onward are the arguments, source i written in
// the callee's argument type i - 1, so sources [callee, x, y] give "name(x, y)" with x and y in
// their declared types.
std::string InstGenCall::Call(CodeGenContext& context, const AstOperation& operation) {
    const AstOperand* callee = StructuredIr::As<AstOperand>(operation.GetSource(0));
    // An operation in the callee slot has no function id, so it fails here rather than in
    // GetFunction.
    if (callee == nullptr)
        throw Common::InvalidOperationException("The callee of a call must be an operand.");
    const StructuredIr::StructuredFunction& function = context.GetFunction(callee->Value);
    std::string args;
    for (int32_t i = 1; i < operation.SourcesCount(); i++) {
        // A separator goes before every argument but the first.
        if (i != 1)
            args += ", ";
        AggregateType type = function.GetArgumentType(i - 1);
        args += GetSourceExpr(context, operation.GetSource(i), type);
    }
    return context.GetFunctionName(callee->Value) + "(" + args + ")";
}

// The ARB interlock wins over the Intel ordering when both are present; with neither the result is
// an empty string.
std::string InstGenFSI::FSIBegin(CodeGenContext& context) {
    if (context.HostCapabilities.HasFragmentShaderInterlock)
        return "beginInvocationInterlockARB()";
    if (context.HostCapabilities.HasIntelFragmentShaderOrdering)
        return "beginFragmentShaderOrderingINTEL()";
    return std::string();
}

// Only the ARB interlock has an end call here, so a host with only the Intel ordering gets an
// empty string.
std::string InstGenFSI::FSIEnd(CodeGenContext& context) {
    if (context.HostCapabilities.HasFragmentShaderInterlock)
        return "endInvocationInterlockARB()";
    return std::string();
}

std::string InstGenPacking::PackDouble2x32(CodeGenContext& context, const AstOperation& operation) {
    std::string e0 = Source(context, operation, 0);
    std::string e1 = Source(context, operation, 1);
    // Source 0 becomes the x component, which packDouble2x32 takes as the 32 least significant
    // bits of the double.
    return "packDouble2x32(uvec2(" + e0 + ", " + e1 + "))";
}

std::string InstGenPacking::PackHalf2x16(CodeGenContext& context, const AstOperation& operation) {
    std::string e0 = Source(context, operation, 0);
    std::string e1 = Source(context, operation, 1);
    // Source 0 becomes x, which packHalf2x16 stores in the low 16 bits of the result.
    return "packHalf2x16(vec2(" + e0 + ", " + e1 + "))";
}

std::string InstGenPacking::UnpackDouble2x32(CodeGenContext& context, const AstOperation& operation) {
    std::string e0 = Source(context, operation, 0);
    // operation.Index picks which half of the unpacked pair is read: 0 gives ".x", the low half,
    // and 1 gives ".y".
    std::string mask = GetMask(operation.Index);
    return "unpackDouble2x32(" + e0 + ")" + mask;
}

std::string InstGenPacking::UnpackHalf2x16(CodeGenContext& context, const AstOperation& operation) {
    std::string e0 = Source(context, operation, 0);
    std::string mask = GetMask(operation.Index);
    return "unpackHalf2x16(" + e0 + ")" + mask;
}

// Both unpack built-ins return two components, so only 0 and 1 are accepted and any other index
// throws ArgumentOutOfRangeException.
std::string InstGenPacking::GetMask(int32_t index) {
    if (index < 0 || index > 1) {
        throw Common::ArgumentOutOfRangeException("Specified argument was out of the range of valid values. "
                                                  "(Parameter 'index')");
    }
    return std::string(".") + "xy"[index];
}

std::string InstGenShuffle::Shuffle(CodeGenContext& context, const AstOperation& operation) {
    // The value keeps the type the helper picks for source 0, while the invocation index is always
    // written as U32.
    std::string v = GetSourceExpr(context, operation.GetSource(0), InstGenHelper::SourceType(context, operation, 0));
    std::string i = GetSourceExpr(context, operation.GetSource(1), AggregateType::U32);
    // readInvocationARB needs the same index in every invocation; a shuffle's
    // index differs per invocation, which only the subgroup shuffle allows.
    return "subgroupShuffle(" + v + ", " + i + ")";
}

std::string InstGenVector::VectorExtract(CodeGenContext& context, const AstOperation& operation) {
    const StructuredIr::IAstNode* vectorNode = operation.GetSource(0);
    // The vector is written in the type its own node produces, so its component count is read from
    // the same type that the text has.
    AggregateType vectorType = OperandManager::GetNodeDestType(context, vectorNode);
    std::string v = GetSourceExpr(context, vectorNode, vectorType);
    // A single value is its own only component.
    if ((vectorType & AggregateType::ElementCountMask) == AggregateType::Scalar)
        return v;
    const AstOperand* index = StructuredIr::As<AstOperand>(operation.GetSource(1));
    if (index != nullptr && index->Type == OperandType::Constant) {
        // The count field in bits 8 and 9 holds the component count minus one: a field of 2 means
        // three components, so a constant index of 3 throws while 0 to 2 give ".x" to ".z".
        int32_t components = static_cast<int32_t>((static_cast<uint32_t>(vectorType) >> 8) & 3u) + 1;
        if (index->Value < 0 || index->Value >= components)
            throw Common::IndexOutOfRangeException("Index was outside the bounds of the array.");
        return v + "." + "xyzw"[index->Value];
    }
    // A non-constant index uses a GLSL subscript on the vector, the index written in the type the
    // instruction table gives source 1.
    return v + "[" + Source(context, operation, 1) + "]";
}

} // namespace Zerivox::Graphics::Shader::CodeGen::Glsl::Instructions
