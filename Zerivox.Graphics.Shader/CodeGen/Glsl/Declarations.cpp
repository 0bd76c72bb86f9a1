#include "Zerivox.Graphics.Shader/CodeGen/Glsl/Declarations.h"
#include "Zerivox.Graphics.Shader/CodeGen/TessellationLocations.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "Zerivox.Common/EmbeddedResources.h"
#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/CodeGen/Glsl/CodeGenContext.h"
#include "Zerivox.Graphics.Shader/CodeGen/Glsl/NumberFormatter.h"
#include "Zerivox.Graphics.Shader/Decoders/AttributeUsage.h"
#include "Zerivox.Graphics.Shader/InputTopology.h"
#include "Zerivox.Graphics.Shader/OutputTopology.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstAssignment.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstBlock.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstBlockVisitor.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstOperand.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstOperation.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstTextureOperation.h"
#include "Zerivox.Graphics.Shader/StructuredIr/ShaderProperties.h"
#include "Zerivox.Graphics.Shader/StructuredIr/StructuredFunction.h"
#include "Zerivox.Graphics.Shader/StructuredIr/StructuredProgramInfo.h"
#include "Zerivox.Graphics.Shader/TessPatchType.h"
#include "Zerivox.Graphics.Shader/TessSpacing.h"
#include "Zerivox.Graphics.Shader/Translation/ShaderDefinitions.h"

namespace Zerivox::Graphics::Shader::CodeGen::Glsl {

using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::StorageKind;
using StructuredIr::IoDefinition;
using Translation::AggregateType;
using Translation::TargetGraphicsApi;

namespace {

// Prefix joined to each helper file name in Declare; AppendHelperFunction throws when no embedded
// resource exists at the resulting path.
constexpr std::string_view HelperPath = "Zerivox.Graphics.Shader/CodeGen/Glsl/HelperFunctions/";

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    // The search resumes after the inserted text, so text inside a replacement is never matched
    // again; replacing a tab with four spaces moves the position on by 4.
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

std::string Decimal(int32_t value) { return std::to_string(value); }

bool IsSignedBufferAtomic(const StructuredIr::AstOperation& operation) {
    // InstCode gives the instruction's code without the type bits that are compared in full
    // elsewhere in this file, so Inst and code are tested separately below.
    IntermediateRepresentation::Instruction code = IntermediateRepresentation::InstCode(operation.Inst);
    // True only for signed 32-bit atomic minimum or maximum on a storage buffer; the same
    // instructions on other storage kinds do not count.
    return operation.StorageKind == StorageKind::StorageBuffer &&
           (code == IntermediateRepresentation::Instruction::AtomicMinS32 ||
            code == IntermediateRepresentation::Instruction::AtomicMaxS32);
}

bool IsFloatMinMax(IntermediateRepresentation::Instruction inst, IntermediateRepresentation::Instruction fpType) {
    // The float type is ORed into Minimum or Maximum, so the FP32 and FP64 forms are distinct
    // values and set separate helper flags.
    return inst == (IntermediateRepresentation::Instruction::Minimum | fpType) ||
           inst == (IntermediateRepresentation::Instruction::Maximum | fpType);
}

// What the text needs beyond the helpers the structurer asks for: the
// storage buffers that signed atomic minimum or maximum operations use (in
// order of first use), ordered float inequality, float minimum and maximum
// and float texture coordinates, whose helpers evaluate their operands once.
void ScanProgram(CodeGenContext& context, const StructuredIr::StructuredProgramInfo& info) {
    // An explicit stack instead of recursion; each walk call drains it, so it is empty again
    // before the next root is pushed.
    std::vector<const StructuredIr::IAstNode*> pending;
    auto walk = [&](const StructuredIr::IAstNode* root) {
        pending.push_back(root);
        while (!pending.empty()) {
            const StructuredIr::IAstNode* current = pending.back();
            pending.pop_back();
            // Only an assignment's source is scanned; its destination is not pushed.
            if (const auto* assignment = StructuredIr::As<StructuredIr::AstAssignment>(current)) {
                pending.push_back(assignment->Source());
                continue;
            }
            const auto* operation = StructuredIr::As<StructuredIr::AstOperation>(current);
            if (operation == nullptr)
                continue;
            IntermediateRepresentation::Instruction code = IntermediateRepresentation::InstCode(operation->Inst);
            // The buffer binding is taken from source 0 only when it is a constant operand, and
            // each binding is added to the list once.
            if (IsSignedBufferAtomic(*operation) && operation->SourcesCount() > 0) {
                const auto* binding = StructuredIr::As<StructuredIr::AstOperand>(operation->GetSource(0));
                if (binding != nullptr && binding->Type == IntermediateRepresentation::OperandType::Constant &&
                    std::find(context.SignedAtomicBuffers.begin(), context.SignedAtomicBuffers.end(),
                              binding->Value) == context.SignedAtomicBuffers.end()) {
                    context.SignedAtomicBuffers.push_back(binding->Value);
                }
            } else if (operation->Inst == (IntermediateRepresentation::Instruction::CompareNotEqual |
                                           IntermediateRepresentation::Instruction::FP32)) {
                context.UsesOrderedNotEqual = true;
            } else if (operation->Inst == (IntermediateRepresentation::Instruction::CompareNotEqual |
                                           IntermediateRepresentation::Instruction::FP64)) {
                context.UsesOrderedNotEqualDouble = true;
            } else if (IsFloatMinMax(operation->Inst, IntermediateRepresentation::Instruction::FP32)) {
                context.UsesMinMaxNum = true;
            } else if (IsFloatMinMax(operation->Inst, IntermediateRepresentation::Instruction::FP64)) {
                context.UsesMinMaxNumDouble = true;
            } else if (code == IntermediateRepresentation::Instruction::ImageAtomic) {
                // Image atomics are keyed by set and binding, and repeated uses of the same image
                // add one entry.
                if (const auto* texture = StructuredIr::As<StructuredIr::AstTextureOperation>(operation)) {
                    SetBindingPair key = texture->GetTextureSetAndBinding();
                    if (std::find(context.AtomicImages.begin(), context.AtomicImages.end(), key) ==
                        context.AtomicImages.end()) {
                        context.AtomicImages.push_back(key);
                    }
                }
            } else if (code == IntermediateRepresentation::Instruction::TextureSample) {
                const auto* texture = StructuredIr::As<StructuredIr::AstTextureOperation>(operation);
                // A sample without the IntCoords flag uses float coordinates, which is what pulls
                // in the ZeroNaN helper at the end of Declare.
                if (texture != nullptr &&
                    (static_cast<uint32_t>(texture->Flags) &
                     static_cast<uint32_t>(IntermediateRepresentation::TextureFlags::IntCoords)) == 0) {
                    context.UsesFloatTextureCoordinates = true;
                }
                if (texture != nullptr) {
                    SetBindingPair key = texture->GetTextureSetAndBinding();
                    const StructuredIr::TextureDefinition* definition = context.Properties.Textures().Find(key);
                    // The comparison covers only the dimension, array and multisample bits, so
                    // lookups that differ from the declared texture only in other bits (such as
                    // the comparison) can still reach TakesOtherComparison.
                    constexpr SamplerType Shape = SamplerType::Mask | SamplerType::Array | SamplerType::Multisample;
                    if (definition != nullptr && (definition->Type & Shape) == (texture->Type & Shape) &&
                        Declarations::TakesOtherComparison(*definition, texture->Type) &&
                        std::find(context.OtherComparisonTextures.begin(), context.OtherComparisonTextures.end(),
                                  key) == context.OtherComparisonTextures.end()) {
                        context.OtherComparisonTextures.push_back(key);
                    }
                }
            }
            // Sources are pushed for every operation, including recognised ones, so operations
            // nested inside operands are scanned as well.
            for (const StructuredIr::IAstNode* source : operation->Sources())
                pending.push_back(source);
        }
    };
    for (const auto& function : info.Functions) {
        StructuredIr::AstBlockVisitor visitor(function->MainBlock);
        // Block conditions are walked through the BlockEntered event, in addition to the nodes
        // that Visit returns.
        visitor.BlockEntered.push_back([&](const StructuredIr::BlockVisitationEventArgs& e) {
            if (e.Block->Condition() != nullptr)
                walk(e.Block->Condition());
        });
        for (StructuredIr::IAstNode* node : visitor.Visit())
            walk(node);
    }
}

bool WritesOutput(const StructuredIr::StructuredProgramInfo& info, IoVariable variable) {
    // A built-in output counts as written when the program's definitions hold it at location 0,
    // component 0.
    return info.IoDefinitions.Contains(IoDefinition(StorageKind::Output, variable, 0, 0));
}

// The transform-feedback capture of the position, point size and clip
// distances: gl_PerVertex redeclared with every captured member at the
// buffer, offset and stride the SPIR-V module gives it, so both capture the
// same bytes. A redeclared block holds only the members it names, so the
// members the shader writes are named too. The stride goes on the members:
// glslang takes a block's xfb_stride as the block's own extent.
void DeclarePerVertexCapture(CodeGenContext& context, const StructuredIr::StructuredProgramInfo& info) {
    const Translation::ShaderDefinitions& definitions = context.Definitions;
    // Returns at once when the definitions report no captured outputs for the call with true; the
    // per-member lookups below then decide whether a block is written.
    if (!definitions.HasTransformFeedbackOutputs(true))
        return;
    struct Member {
        IoVariable Variable;
        const char* Declaration;
        // Captured whole, as the module declares it.
        const char* CapturedDeclaration;
    };
    // The order of this table fixes the member order inside the redeclared block, and captures
    // below is indexed in parallel with it.
    static constexpr Member Members[] = {
        {IoVariable::Position, "vec4 gl_Position;", "vec4 gl_Position;"},
        {IoVariable::PointSize, "float gl_PointSize;", "float gl_PointSize;"},
        {IoVariable::ClipDistance, "float gl_ClipDistance[];", "float gl_ClipDistance[8];"},
    };
    // Stays null where a member is not captured; first and firstMember remember the earliest
    // captured member, for the buffer check and the error text.
    const Translation::TransformFeedbackOutput* captures[std::size(Members)] = {};
    const Translation::TransformFeedbackOutput* first = nullptr;
    const Member* firstMember = nullptr;
    for (std::size_t i = 0; i < std::size(Members); i++) {
        captures[i] = definitions.TransformFeedbackVariables.Find(
            Translation::TransformFeedbackVariable(Members[i].Variable, 0, 0));
        if (captures[i] == nullptr)
            continue;
        if (first == nullptr) {
            first = captures[i];
            firstMember = &Members[i];
        } else if (captures[i]->Buffer != first->Buffer) {
            // GLSL puts every member of a block in the block's buffer.
            throw Common::NotSupportedException(
                "Transform feedback of " +
                Translation::TransformFeedbackVariable(firstMember->Variable, 0, 0).ToString() + " in buffer " +
                Decimal(first->Buffer) + " and of " +
                Translation::TransformFeedbackVariable(Members[i].Variable, 0, 0).ToString() + " in buffer " +
                Decimal(captures[i]->Buffer) + " has no GLSL form: the members of gl_PerVertex share one buffer.");
        }
    }
    // If none of the three members is captured, gl_PerVertex is not redeclared, even when other
    // outputs are captured.
    if (first == nullptr)
        return;
    // Only the last stage before rasterisation captures, so the block is
    // never an array over a patch.
    context.AppendLine("layout (xfb_buffer = " + Decimal(first->Buffer) + ") out gl_PerVertex");
    context.EnterScope();
    for (std::size_t i = 0; i < std::size(Members); i++) {
        if (captures[i] != nullptr) {
            // Each captured member carries its own offset and the stride from its own capture
            // record.
            context.AppendLine("layout (xfb_offset = " + Decimal(captures[i]->Offset) + ", xfb_stride = " +
                               Decimal(captures[i]->Stride) + ") " + Members[i].CapturedDeclaration);
        } else if (WritesOutput(info, Members[i].Variable)) {
            // A member that is written but not captured is declared without qualifiers; one that
            // is neither is left out of the block.
            context.AppendLine(Members[i].Declaration);
        }
    }
    // LeaveScope closes the brace and appends ";" to end the block declaration.
    context.LeaveScope(";");
}

} // namespace

std::string Declarations::GetVarTypeName(const CodeGenContext& context, AggregateType type, bool precise) {
    // The low byte holds the element type and bits 8–9 the vector size index; any set bit above
    // bit 9 makes the type unnamed.
    uint32_t bits = static_cast<uint32_t>(type);
    // For example, bits (2 << 8) | 3 give count 2 and element 3, and the table yields "vec3".
    uint32_t count = (bits >> 8) & 3u;
    if ((bits & ~0x3FFu) == 0) {
        static constexpr const char* Names[7][4] = {
            {nullptr, nullptr, nullptr, nullptr},      {"void", nullptr, nullptr, nullptr},
            {"bool", "bvec2", "bvec3", "bvec4"},       {"float", "vec2", "vec3", "vec4"},
            {"double", "dvec2", "dvec3", "dvec4"},     {"int", "ivec2", "ivec3", "ivec4"},
            {"uint", "uvec2", "uvec3", "uvec4"},
        };
        uint32_t element = bits & 0xFFu;
        // A null table entry rejects combinations such as a vector of void or element 0, so they
        // reach the exception below.
        if (element < 7 && Names[element][count] != nullptr) {
            std::string name = Names[element][count];
            // The comparison uses only the element, so float vectors as well as scalars get
            // "precise"; a host with reduced precision never gets it.
            if (precise && element == static_cast<uint32_t>(AggregateType::FP32) &&
                !context.HostCapabilities.HasReducedPrecision) {
                return "precise " + name;
            }
            return name;
        }
    }
    // Reached for any high bit, element 7 or above, or a null name.
    throw Common::ArgumentException("Invalid variable type \"" + AggregateTypeText(type) + "\".");
}

void Declarations::DeclareLocals(CodeGenContext& context, const StructuredIr::StructuredFunction& function) {
    for (const StructuredIr::AstOperand* local : function.Locals) {
        // The operand manager's type can differ from the local's own VarType; the check below
        // depends on that difference.
        AggregateType declared = context.OperandManager.LocalType(*local);
        std::string type = GetVarTypeName(context, declared, true);
        // A float local that holds integer words is declared as an integer,
        // but float values are still computed into it: precise keeps those
        // computations uncontracted, as it does for a float local.
        if (local->VarType == AggregateType::FP32 && declared != AggregateType::FP32 &&
            !context.HostCapabilities.HasReducedPrecision)
            type = "precise " + type;
        // DeclareLocal assigns the name that the rest of the text uses for this operand, so every
        // local is declared before the function body refers to it.
        std::string name = context.OperandManager.DeclareLocal(local);
        context.AppendLine(type + " " + name + ";");
    }
}

void Declarations::AppendHelperFunction(CodeGenContext& context, std::string_view resourcePath) {
    // A helper missing from the embedded resources is an InvalidOperationException, not an empty
    // append.
    std::optional<std::string> source = Common::EmbeddedResources::ReadAllText(resourcePath);
    if (!source)
        throw Common::InvalidOperationException("The helper function \"" + std::string(resourcePath) +
                                                "\" is not built into the translator.");
    std::string text = std::move(*source);
    // Tabs become four spaces to match the indentation of the generated text.
    ReplaceAll(text, "\t", "    ");
    bool arb = context.HostCapabilities.HasArbShaderBallot;
    // The placeholders are filled with the same extension choice that Declare uses for its
    // #extension lines, so the helper compiles under the enabled extension.
    ReplaceAll(text, "$SUBGROUP_INVOCATION$", arb ? "gl_SubGroupInvocationARB" : "gl_SubgroupInvocationID");
    ReplaceAll(text, "$SUBGROUP_BROADCAST$", arb ? "readInvocationARB" : "subgroupBroadcast");
    // Indentation is written only before the first line of the helper; the following lines keep
    // their own indentation from the resource.
    context.AppendRaw(context.Indentation);
    context.AppendRaw(text);
    // The first call ends the helper's last line and the second leaves a blank line before the
    // next helper or function.
    context.AppendLine();
    context.AppendLine();
}

bool Declarations::IsUserDefinedOutput(ShaderStage stage, const IoDefinition& definition) {
    if (definition.StorageKind != StorageKind::Output)
        return false;
    // In a fragment shader, user outputs are the FragmentOutputColor definitions; UserDefined
    // outputs there do not count, and in other stages only UserDefined outputs do.
    IoVariable expected = stage == ShaderStage::Fragment ? IoVariable::FragmentOutputColor : IoVariable::UserDefined;
    return definition.IoVariable == expected;
}

void Declarations::Declare(CodeGenContext& context, const StructuredIr::StructuredProgramInfo& info) {
    const Translation::ShaderDefinitions& definitions = context.Definitions;
    const Translation::HostCapabilities& host = context.HostCapabilities;
    ShaderStage stage = definitions.Stage;

    // Vulkan targets get version 460; every other target gets 450.
    context.AppendLine(context.TargetApi == TargetGraphicsApi::Vulkan ? "#version 460 core" : "#version 450 core");
    context.AppendLine("#extension GL_ARB_gpu_shader_int64 : enable");
    // With ARB ballot, the KHR basic and ballot extensions are left out, matching the names that
    // AppendHelperFunction substitutes.
    if (host.HasArbShaderBallot) {
        context.AppendLine("#extension GL_ARB_shader_ballot : enable");
        // Shuffles read another invocation's value by an index that differs
        // per invocation, which only the subgroup shuffle allows.
        context.AppendLine("#extension GL_KHR_shader_subgroup_shuffle : enable");
    } else {
        context.AppendLine("#extension GL_KHR_shader_subgroup_basic : enable");
        context.AppendLine("#extension GL_KHR_shader_subgroup_ballot : enable");
        context.AppendLine("#extension GL_KHR_shader_subgroup_shuffle : enable");
    }
    context.AppendLine("#extension GL_ARB_shader_group_vote : enable");
    context.AppendLine("#extension GL_EXT_shader_image_load_formatted : enable");
    context.AppendLine("#extension GL_EXT_texture_shadow_lod : enable");
    if (stage == ShaderStage::Compute)
        context.AppendLine("#extension GL_ARB_compute_shader : enable");
    if (stage == ShaderStage::Fragment) {
        if (host.HasFragmentShaderInterlock)
            context.AppendLine("#extension GL_ARB_fragment_shader_interlock : enable");
        else if (host.HasIntelFragmentShaderOrdering)
            context.AppendLine("#extension GL_INTEL_fragment_shader_ordering : enable");
    }
    if (stage == ShaderStage::Vertex)
        context.AppendLine("#extension GL_ARB_shader_draw_parameters : enable");
    // Viewport and layer output is enabled for the vertex, tessellation and geometry stages.
    if (stage != ShaderStage::Compute && stage != ShaderStage::Fragment)
        context.AppendLine("#extension GL_ARB_shader_viewport_layer_array : enable");
    // Passthrough is enabled only when the definitions ask for it and the host supports it; the
    // geometry layout below checks the same two conditions.
    if (definitions.GeometryPassthrough && host.HasGeometryShaderPassthrough)
        context.AppendLine("#extension GL_NV_geometry_shader_passthrough : enable");
    if (host.HasViewportMask)
        context.AppendLine("#extension GL_NV_viewport_array2 : enable");

    context.AppendLine("#pragma optionNV(fastmath off)");
    context.AppendLine();
    // Not a constant: the SPIR-V module's undefined values are no constants
    // either, and glslang would fold expressions of a constant undef into
    // constant indices and reject those beyond an array.
    context.AppendLine("int undef = 0;");
    context.AppendLine();

    // Must run before the helper checks at the end of Declare, which read the flags it sets, and
    // before the resource declarations, since it fills the context lists kept for them.
    ScanProgram(context, info);
    const StructuredIr::ShaderProperties& properties = context.Properties;
    DeclareBuffers(context, properties.ConstantBuffers(), "uniform");
    DeclareBuffers(context, properties.StorageBuffers(), "buffer");
    DeclareMemories(context, properties.LocalMemories(), false);
    DeclareMemories(context, properties.SharedMemories(), true);
    DeclareSamplers(context, properties.Textures());
    DeclareImages(context, properties.Images());

    if (stage == ShaderStage::Compute) {
        context.AppendLine("layout (local_size_x = " + NumberFormatter::FormatInt(definitions.WorkgroupSizeX) +
                           ", local_size_y = " + NumberFormatter::FormatInt(definitions.WorkgroupSizeY) +
                           ", local_size_z = " + NumberFormatter::FormatInt(definitions.WorkgroupSizeZ) + ") in;");
        context.AppendLine();
    } else {
        if (stage == ShaderStage::Geometry) {
            // invocations is set from ThreadsPerInputPrimitive, next to the input primitive
            // topology.
            std::string topology = InputTopologyExtensions::get_GlslString(definitions.get_InputTopology());
            context.AppendLine("layout (invocations = " + Decimal(definitions.ThreadsPerInputPrimitive) + ", " +
                               topology + ") in;");
            // A passthrough geometry shader redeclares its input block as passthrough and writes
            // no output topology or max_vertices layout.
            if (definitions.GeometryPassthrough && host.HasGeometryShaderPassthrough) {
                context.AppendLine("layout (passthrough) in gl_PerVertex");
                context.EnterScope();
                context.AppendLine("vec4 gl_Position;");
                context.AppendLine("float gl_PointSize;");
                context.AppendLine("float gl_ClipDistance[];");
                context.LeaveScope(";");
            } else {
                std::string output = OutputTopologyExtensions::get_GlslString(definitions.OutputTopology);
                context.AppendLine("layout (" + output + ", max_vertices = " + Decimal(definitions.MaxOutputVertices) +
                                   ") out;");
            }
            context.AppendLine();
        } else if (stage == ShaderStage::TessellationControl) {
            // The output patch size is set from ThreadsPerInputPrimitive.
            context.AppendLine("layout (vertices = " + Decimal(definitions.ThreadsPerInputPrimitive) + ") out;");
            context.AppendLine();
        } else if (stage == ShaderStage::TessellationEvaluation) {
            const GpuGraphicsState& state = definitions.GraphicsState;
            bool clockwise = state.TessellationClockwise;
            // The winding is inverted for Vulkan: a clockwise state on Vulkan writes "ccw", while
            // on other targets it writes "cw".
            if (context.TargetApi == TargetGraphicsApi::Vulkan)
                clockwise = !clockwise;
            context.AppendLine(std::string("layout (") + TessPatchTypeExtensions::get_Glsl(state.TessellationPatchType) +
                               ", " + TessSpacingExtensions::get_Glsl(state.TessellationSpacing) + ", " +
                               (clockwise ? "cw" : "ccw") + ") in;");
            context.AppendLine();
        }

        IoList inputs;
        IoList outputs;
        IoList inputsPerPatch;
        IoList outputsPerPatch;
        // Each definition falls into at most one list; inputs and outputs that are not
        // user-defined are skipped here.
        for (const IoDefinition& definition : info.IoDefinitions) {
            if (definition.StorageKind == StorageKind::Input && definition.IoVariable == IoVariable::UserDefined)
                inputs.push_back(definition);
            if (IsUserDefinedOutput(stage, definition))
                outputs.push_back(definition);
            if (definition.StorageKind == StorageKind::InputPerPatch &&
                definition.IoVariable == IoVariable::UserDefined) {
                inputsPerPatch.push_back(definition);
            }
            if (definition.StorageKind == StorageKind::OutputPerPatch &&
                definition.IoVariable == IoVariable::UserDefined) {
                outputsPerPatch.push_back(definition);
            }
        }
        // Runs before any attribute is declared, so a rejected tessellation layout throws before
        // its declarations are written.
        CheckTessellationLocations(info.IoDefinitions, context.AttributeUsage, context.Definitions);
        DeclareInputAttributes(context, std::move(inputs));
        DeclareOutputAttributes(context, std::move(outputs));
        DeclareInputAttributesPerPatch(context, std::move(inputsPerPatch));
        DeclareOutputAttributesPerPatch(context, std::move(outputsPerPatch));

        // Written after the user outputs, as the last declaration of the non-compute path.
        DeclarePerVertexCapture(context, info);
    }

    if (stage == ShaderStage::Fragment) {
        // Both fragment layouts come from the graphics state, and each one, when written, is
        // followed by a blank line.
        if (definitions.GraphicsState.EarlyFragmentTests) {
            context.AppendLine("layout (early_fragment_tests) in;");
            context.AppendLine();
        }
        if (definitions.GraphicsState.OriginUpperLeft) {
            context.AppendLine("layout (origin_upper_left) in vec4 gl_FragCoord;");
            context.AppendLine();
        }
    }

    // Each set bit of HelperFlags appends its own helper; flags the code does not test append
    // nothing.
    if ((info.HelperFlags & 0x4u) != 0)
        AppendHelperFunction(context, std::string(HelperPath) + "MultiplyHighS32.glsl");
    if ((info.HelperFlags & 0x8u) != 0)
        AppendHelperFunction(context, std::string(HelperPath) + "MultiplyHighU32.glsl");
    if ((info.HelperFlags & 0x400u) != 0)
        AppendHelperFunction(context, std::string(HelperPath) + "SwizzleAdd.glsl");
    // These flags come from ScanProgram in this call, so each helper is appended once whatever the
    // number of uses.
    if (context.UsesOrderedNotEqual)
        AppendHelperFunction(context, std::string(HelperPath) + "OrderedNotEqual.glsl");
    if (context.UsesOrderedNotEqualDouble)
        AppendHelperFunction(context, std::string(HelperPath) + "OrderedNotEqualDouble.glsl");
    if (context.UsesMinMaxNum)
        AppendHelperFunction(context, std::string(HelperPath) + "MinMaxNum.glsl");
    if (context.UsesMinMaxNumDouble)
        AppendHelperFunction(context, std::string(HelperPath) + "MinMaxNumDouble.glsl");
    if (context.UsesFloatTextureCoordinates)
        AppendHelperFunction(context, std::string(HelperPath) + "ZeroNaN.glsl");
}

} // namespace Zerivox::Graphics::Shader::CodeGen::Glsl
