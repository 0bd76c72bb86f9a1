/*
 * Maps each shader input or output variable to the GLSL name and aggregate type that read or write
 * it. GetGlslVariable switches on the variable: most cases give a fixed built-in name and type,
 * while fragment colour, primitive id, subgroup masks, lane id and user-defined attributes go to
 * helpers that depend on the stage, location, component, direction or ARB ballot support.
 * SplitsCapturedComponents decides whether a user-defined name gets a per-component suffix, and
 * IsPerVertexBuiltIn is a separate predicate over stage and direction.
 */
#include "Zerivox.Graphics.Shader/CodeGen/Glsl/Instructions/IoMap.h"

#include "Zerivox.Graphics.Shader/Translation/ShaderDefinitions.h"

namespace Zerivox::Graphics::Shader::CodeGen::Glsl::Instructions {

using IntermediateRepresentation::IoVariable;
using Translation::AggregateType;

namespace {
// Suffix letters for a single captured component, indexed by the component masked to 0 to 3.
constexpr const char* Components = "xyzw";
}

// location, component, isOutput and isPerPatch matter only to the cases handed to helpers; the
// fixed built-in cases ignore them.
GlslVariable IoMap::GetGlslVariable(const Translation::ShaderDefinitions& definitions,
                                    const Translation::HostCapabilities& hostCapabilities, IoVariable ioVariable,
                                    int32_t location, int32_t component, bool isOutput, bool isPerPatch) {
    using T = AggregateType;
    // Read once here, the ARB ballot flag picks between ARB and core subgroup names for every mask
    // and for the lane id.
    bool arb = hostCapabilities.HasArbShaderBallot;
    switch (ioVariable) {
    case IoVariable::BackColorDiffuse:
        return {"gl_BackColor", T::Vector4 | T::FP32};
    case IoVariable::BackColorSpecular:
        return {"gl_BackSecondaryColor", T::Vector4 | T::FP32};
    case IoVariable::BaseInstance:
        return {"gl_BaseInstanceARB", T::S32};
    case IoVariable::BaseVertex:
        return {"gl_BaseVertexARB", T::S32};
    case IoVariable::ClipDistance:
        return {"gl_ClipDistance", T::Array | T::FP32};
    case IoVariable::CtaId:
        return {"gl_WorkGroupID", T::Vector3 | T::U32};
    case IoVariable::DrawIndex:
        return {"gl_DrawIDARB", T::S32};
    case IoVariable::FogCoord:
        return {"gl_FogFragCoord", T::FP32};
    case IoVariable::FragmentCoord:
        return {"gl_FragCoord", T::Vector4 | T::FP32};
    case IoVariable::FragmentOutputColor:
        return GetFragmentOutputColorVariableName(definitions, location);
    case IoVariable::FragmentOutputDepth:
        return {"gl_FragDepth", T::FP32};
    case IoVariable::FrontColorDiffuse:
        return {"gl_FrontColor", T::Vector4 | T::FP32};
    case IoVariable::FrontColorSpecular:
        return {"gl_FrontSecondaryColor", T::Vector4 | T::FP32};
    case IoVariable::FrontFacing:
        return {"gl_FrontFacing", T::Bool};
    case IoVariable::GlobalId:
        return {"gl_GlobalInvocationID", T::Vector3 | T::U32};
    case IoVariable::InstanceId:
        return {"gl_InstanceID", T::S32};
    case IoVariable::InstanceIndex:
        return {"gl_InstanceIndex", T::S32};
    case IoVariable::InvocationId:
        return {"gl_InvocationID", T::S32};
    case IoVariable::Layer:
        return {"gl_Layer", T::S32};
    case IoVariable::PatchVertices:
        return {"gl_PatchVerticesIn", T::S32};
    case IoVariable::PointCoord:
        return {"gl_PointCoord", T::Vector2 | T::FP32};
    case IoVariable::PointSize:
        return {"gl_PointSize", T::FP32};
    case IoVariable::Position:
        return {"gl_Position", T::Vector4 | T::FP32};
    case IoVariable::PrimitiveId:
        return GetPrimitiveIdVariableName(definitions.Stage, isOutput);
    case IoVariable::SubgroupEqMask:
        return GetSubgroupMaskVariableName(arb, "Eq");
    case IoVariable::SubgroupGeMask:
        return GetSubgroupMaskVariableName(arb, "Ge");
    case IoVariable::SubgroupGtMask:
        return GetSubgroupMaskVariableName(arb, "Gt");
    case IoVariable::SubgroupLaneId:
        return GetSubgroupInvocationIdVariableName(arb);
    case IoVariable::SubgroupLeMask:
        return GetSubgroupMaskVariableName(arb, "Le");
    case IoVariable::SubgroupLtMask:
        return GetSubgroupMaskVariableName(arb, "Lt");
    case IoVariable::TessellationCoord:
        return {"gl_TessCoord", T::Vector3 | T::FP32};
    case IoVariable::TessellationLevelInner:
        return {"gl_TessLevelInner", T::Array | T::FP32};
    case IoVariable::TessellationLevelOuter:
        return {"gl_TessLevelOuter", T::Array | T::FP32};
    case IoVariable::TextureCoord:
        // gl_TexCoord carries both the Array flag and Vector4, an array whose elements are
        // four-component floats.
        return {"gl_TexCoord", T::Array | T::Vector4 | T::FP32};
    case IoVariable::ThreadId:
        return {"gl_LocalInvocationID", T::Vector3 | T::U32};
    case IoVariable::ThreadKill:
        return {"gl_HelperInvocation", T::Bool};
    case IoVariable::UserDefined:
        return GetUserDefinedVariableName(definitions, location, component, isOutput, isPerPatch);
    case IoVariable::VertexId:
        return {"gl_VertexID", T::S32};
    case IoVariable::VertexIndex:
        return {"gl_VertexIndex", T::S32};
    case IoVariable::ViewportIndex:
        return {"gl_ViewportIndex", T::S32};
    case IoVariable::ViewportMask:
        return {"gl_ViewportMask", T::Array | T::S32};
    default:
        // An unmapped variable returns an empty name with Invalid type rather than throwing.
        return {"", T::Invalid};
    }
}

bool IoMap::SplitsCapturedComponents(const Translation::ShaderDefinitions& definitions, bool isOutput,
                                     bool isPerPatch) {
    // Per-patch variables and tessellation-control outputs are never split; any other side splits
    // only when the definitions report transform-feedback outputs for that direction.
    if (isPerPatch || (isOutput && definitions.Stage == ShaderStage::TessellationControl))
        return false;
    return definitions.HasTransformFeedbackOutputs(isOutput);
}

// Only the seven built-ins listed can qualify. As outputs they count only in tessellation control;
// as inputs they count in tessellation control, tessellation evaluation and geometry, so a
// Position input in geometry is true and a Position output there is false.
bool IoMap::IsPerVertexBuiltIn(ShaderStage stage, IoVariable ioVariable, bool isOutput) {
    switch (ioVariable) {
    case IoVariable::ClipDistance:
    case IoVariable::Layer:
    case IoVariable::PointCoord:
    case IoVariable::PointSize:
    case IoVariable::Position:
    case IoVariable::ViewportIndex:
    case IoVariable::ViewportMask:
        break;
    default:
        return false;
    }
    if (isOutput)
        return stage == ShaderStage::TessellationControl;
    return stage == ShaderStage::TessellationControl || stage == ShaderStage::TessellationEvaluation ||
           stage == ShaderStage::Geometry;
}

GlslVariable IoMap::GetFragmentOutputColorVariableName(const Translation::ShaderDefinitions& definitions,
                                                       int32_t location) {
    // A negative location gives the unnumbered name and the colour type of location 0; location 3
    // gives "out_attr3" with that location's type.
    if (location < 0)
        return {"out_attr", definitions.GetFragmentOutputColorType(0)};
    return {"out_attr" + std::to_string(location), definitions.GetFragmentOutputColorType(location)};
}

GlslVariable IoMap::GetPrimitiveIdVariableName(ShaderStage stage, bool isOutput) {
    // Only a geometry-stage input reads gl_PrimitiveIDIn; outputs and every other stage use
    // gl_PrimitiveID.
    if (stage == ShaderStage::Geometry && !isOutput)
        return {"gl_PrimitiveIDIn", AggregateType::S32};
    return {"gl_PrimitiveID", AggregateType::S32};
}

GlslVariable IoMap::GetSubgroupMaskVariableName(bool hasArbShaderBallot, const char* cc) {
    // The 64-bit ARB mask is unpacked to a uvec2, so both paths give a vector of 32-bit words, two
    // under ARB and four in core; cc "Eq" gives "unpackUint2x32(gl_SubGroupEqMaskARB)".
    if (hasArbShaderBallot) {
        return {std::string("unpackUint2x32(gl_SubGroup") + cc + "MaskARB)",
                AggregateType::Vector2 | AggregateType::U32};
    }
    return {std::string("gl_Subgroup") + cc + "Mask", AggregateType::Vector4 | AggregateType::U32};
}

GlslVariable IoMap::GetSubgroupInvocationIdVariableName(bool hasArbShaderBallot) {
    return {hasArbShaderBallot ? "gl_SubGroupInvocationARB" : "gl_SubgroupInvocationID", AggregateType::U32};
}

GlslVariable IoMap::GetUserDefinedVariableName(const Translation::ShaderDefinitions& definitions, int32_t location,
                                               int32_t component, bool isOutput, bool isPerPatch) {
    // The per-patch prefix wins over the output one, so a per-patch output is still named
    // "patch_attr_".
    std::string name = isPerPatch ? "patch_attr_" : isOutput ? "out_attr" : "in_attr";
    if (location < 0)
        return {name, definitions.GetUserDefinedType(0, isOutput, isPerPatch)};
    name += std::to_string(location);
    // A name is split only when the side splits and this location and component is captured as a
    // single component: location 2, component 1 of a split output gives "out_attr2_y".
    if (SplitsCapturedComponents(definitions, isOutput, isPerPatch) &&
        definitions.GetTransformFeedbackOutputComponents(location, component) == 1) {
        name += '_';
        name += Components[component & 3];
    }
    return {name, definitions.GetUserDefinedType(location, isOutput, isPerPatch)};
}

} // namespace Zerivox::Graphics::Shader::CodeGen::Glsl::Instructions
