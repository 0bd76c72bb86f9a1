// Inputs, outputs, built-ins and the per-vertex blocks.
#include "Zerivox.Graphics.Shader/CodeGen/Spirv/Declarations.h"
#include "Zerivox.Graphics.Shader/CodeGen/TessellationLocations.h"

#include <array>
#include <limits>
#include <string>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/CodeGen/Spirv/IoMap.h"
#include "Zerivox.Graphics.Shader/Decoders/AttributeUsage.h"
#include "Zerivox.Graphics.Shader/InputTopology.h"
#include "Zerivox.Graphics.Shader/StructuredIr/ShaderProperties.h"
#include "Zerivox.Graphics.Shader/StructuredIr/StructuredProgramInfo.h"
#include "Zerivox.Graphics.Shader/Translation/ShaderDefinitions.h"

namespace Zerivox::Graphics::Shader::CodeGen::Spirv {

using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::StorageKind;
using Spv::Generator::LiteralInteger;
using StructuredIr::IoDefinition;
using Translation::AggregateType;
using Translation::PixelImap;
using SpvInst = Spv::Generator::Instruction;

namespace {

// Gives the variable's name for error messages, or its numeric value when the name lookup returns
// nothing.
std::string VariableText(IoVariable variable) {
    std::string name(IntermediateRepresentation::IoVariableName(variable));
    return name.empty() ? std::to_string(static_cast<int32_t>(variable)) : name;
}

// Wraps the value as a 32-bit literal operand, so that callers can decorate with a plain int32_t.
void DecorateLiteral(CodeGenContext& context, SpvInst* target, spv::Decoration decoration, int32_t value) {
    context.Decorate(target, decoration, LiteralInteger::FromInt32(value));
}

// Both the member index and the decoration value become 32-bit literal operands.
void MemberDecorateLiteral(CodeGenContext& context, SpvInst* type, int32_t member, spv::Decoration decoration,
                           int32_t value) {
    context.MemberDecorate(type, LiteralInteger::FromInt32(member), decoration, LiteralInteger::FromInt32(value));
}

bool IsTessellation(ShaderStage stage) {
    return stage == ShaderStage::TessellationControl || stage == ShaderStage::TessellationEvaluation;
}

// Vertices of the input primitive a per-vertex input is an array over.
int32_t PerVertexArrayLength(const CodeGenContext& context) {
    // Geometry shaders size per-vertex arrays by the vertex count of the declared input topology;
    // every other stage that arrays its per-vertex data uses the fixed length 32.
    if (context.Definitions.Stage == ShaderStage::Geometry) {
        return InputTopologyExtensions::get_InputVertexCount(context.Definitions.get_InputTopology());
    }
    return 32;
}

// Adds XfbBuffer, XfbStride and Offset to one member of the per-vertex struct when the capture
// table holds an entry for the built-in at location 0, component 0. With no captured outputs, or
// no matching entry, the member is left undecorated.
void DecorateTfo(CodeGenContext& context, SpvInst* structType, IoVariable variable, int32_t member) {
    if (!context.Definitions.HasTransformFeedbackOutputs())
        return;
    const Translation::TransformFeedbackOutput* output =
        context.Definitions.TransformFeedbackVariables.Find(Translation::TransformFeedbackVariable(variable, 0, 0));
    if (output == nullptr)
        return;
    MemberDecorateLiteral(context, structType, member, spv::Decoration::XfbBuffer, output->Buffer);
    MemberDecorateLiteral(context, structType, member, spv::Decoration::XfbStride, output->Stride);
    MemberDecorateLiteral(context, structType, member, spv::Decoration::Offset, output->Offset);
}

} // namespace

// Declares resources in a fixed order: constant buffers, storage buffers (the true flag), private
// and workgroup memories, textures, images, and finally the stage's inputs and outputs.
void Declarations::DeclareAll(CodeGenContext& context) {
    DeclareBuffers(context, context.Properties.ConstantBuffers(), false);
    DeclareBuffers(context, context.Properties.StorageBuffers(), true);
    DeclareMemories(context, context.Properties.LocalMemories(), context.LocalMemories, spv::StorageClass::Private);
    DeclareMemories(context, context.Properties.SharedMemories(), context.SharedMemories, spv::StorageClass::Workgroup);
    DeclareSamplers(context, context.Properties.Textures());
    DeclareImages(context, context.Properties.Images());
    DeclareInputsAndOutputs(context);
}

void Declarations::DeclareInputsAndOutputs(CodeGenContext& context) {
    const Translation::ShaderDefinitions& definitions = context.Definitions;
    ShaderStage stage = definitions.Stage;

    // Starts at the largest int so that any color output lowers it. With dual-source blending, the
    // lowest color location becomes the shared Location of the two blended outputs. For example,
    // colors at locations 2 and 3 give firstLocation 2.
    int32_t firstLocation = std::numeric_limits<int32_t>::max();
    if (stage == ShaderStage::Fragment && definitions.GraphicsState.DualSourceBlend) {
        for (const IoDefinition& definition : context.IoDefinitions) {
            if (definition.IoVariable == IoVariable::FragmentOutputColor && definition.Location < firstLocation) {
                firstLocation = definition.Location;
            }
        }
    }

    CheckTessellationLocations(context.IoDefinitions, context.AttributeUsage, context.Definitions);

    // Works out an interpolation mode per definition, and only in fragment shaders. Outside
    // fragment shaders, Position, PointSize and ClipDistance are skipped here, because
    // DeclarePerVertexBlock declares them as members of the gl_PerVertex struct.
    for (const IoDefinition& definition : context.IoDefinitions) {
        PixelImap interpolation = PixelImap::Unused;
        if (stage == ShaderStage::Fragment) {
            if (definition.IoVariable == IoVariable::UserDefined) {
                // A user attribute needs an entry in ImapTypes at its location. A missing table or
                // a location outside it throws before anything is declared for this definition.
                if (!definitions.ImapTypes.has_value() || definition.Location < 0 ||
                    definition.Location >= static_cast<int32_t>(definitions.ImapTypes->size())) {
                    throw Common::IndexOutOfRangeException("User attribute " + std::to_string(definition.Location) +
                                                           " is beyond the input attributes.");
                }
                interpolation =
                    (*definitions.ImapTypes)[static_cast<std::size_t>(definition.Location)].GetFirstUsedType();
            } else {
                // Masks off the component count to get the element type. Integer built-ins get
                // Constant, which becomes the Flat decoration further down.
                AggregateType element =
                    IoMap::GetSpirvBuiltIn(definition.IoVariable).second & AggregateType::ElementTypeMask;
                // Integer built-ins are not interpolated.
                if (element == AggregateType::S32 || element == AggregateType::U32)
                    interpolation = PixelImap::Constant;
            }
        } else if (definition.IoVariable == IoVariable::ClipDistance ||
                   definition.IoVariable == IoVariable::PointSize || definition.IoVariable == IoVariable::Position) {
            continue;
        }
        // The storage kind splits into two flags: a direction (Output or OutputPerPatch) and
        // per-patch-ness (either PerPatch kind). These flags choose the storage class, the
        // decorations and the map the variable lands in.
        bool isOutput =
            definition.StorageKind == StorageKind::Output || definition.StorageKind == StorageKind::OutputPerPatch;
        bool isPerPatch = definition.StorageKind == StorageKind::InputPerPatch ||
                          definition.StorageKind == StorageKind::OutputPerPatch;
        DeclareInputOrOutput(context, definition, isOutput, isPerPatch, interpolation, firstLocation);
    }

    DeclarePerVertexBlock(context);
}

void Declarations::DeclareInputOrOutput(CodeGenContext& context, const IoDefinition& ioDefinition, bool isOutput,
                                        bool isPerPatch, PixelImap interpolation, int32_t firstLocation) {
    const Translation::ShaderDefinitions& definitions = context.Definitions;
    ShaderStage stage = definitions.Stage;
    IoVariable ioVariable = ioDefinition.IoVariable;
    spv::StorageClass storageClass = isOutput ? spv::StorageClass::Output : spv::StorageClass::Input;

    bool isBuiltIn = false;
    spv::BuiltIn builtIn{};
    AggregateType type;
    // User attributes and fragment colors take their types from the shader definitions. Any other
    // variable must be a built-in known to IoMap; an Invalid type from IoMap throws, naming the
    // variable.
    if (ioVariable == IoVariable::UserDefined) {
        type = definitions.GetUserDefinedType(ioDefinition.Location, isOutput, isPerPatch);
    } else if (ioVariable == IoVariable::FragmentOutputColor) {
        type = definitions.GetFragmentOutputColorType(ioDefinition.Location);
    } else {
        auto [spirvBuiltIn, builtInType] = IoMap::GetSpirvBuiltIn(ioVariable);
        if (builtInType == AggregateType::Invalid) {
            throw Common::InvalidOperationException("Unknown variable " + VariableText(ioVariable) + ".");
        }
        isBuiltIn = true;
        builtIn = spirvBuiltIn;
        type = builtInType;
    }

    // Becomes true only when the capture takes a single component. It is the only case that adds a
    // Component decoration.
    bool hasComponent = false;
    // Captured attributes are declared by the components the capture takes;
    // indexed attributes stay one array of vectors, as they are addressed.
    if (ioVariable == IoVariable::UserDefined && definitions.HasTransformFeedbackOutputs(isOutput) &&
        definitions.HasPerLocationInputOrOutput(ioVariable, isOutput, isPerPatch)) {
        // Reshapes a captured, per-location user attribute to the width the capture takes. One
        // component gives a scalar. Two to four components put count minus one into the count bits
        // above bit 8; for example, 3 components of FP32 give FP32 | (2 << 8). Any other count
        // falls back to the bare scalar with no Component decoration.
        int32_t components =
            definitions.GetTransformFeedbackOutputComponents(ioDefinition.Location, ioDefinition.Component);
        AggregateType element = type & AggregateType::ElementTypeMask;
        if (components == 1) {
            type = element;
            hasComponent = true;
        } else if (components >= 2 && components <= 4) {
            type = static_cast<AggregateType>(static_cast<uint32_t>(element) |
                                              (static_cast<uint32_t>(components - 1) << 8));
        } else {
            type = element;
        }
    }

    // Viewport index read by fragment shaders or written by geometry shaders
    // needs multiple viewports; other stages write it through the layer
    // extension.
    if (ioVariable == IoVariable::ViewportIndex &&
        ((stage == ShaderStage::Fragment && !isOutput) || (stage == ShaderStage::Geometry && isOutput))) {
        // AddCapabilityOnce keeps the capability from being listed twice when several variables
        // ask for it.
        context.AddCapabilityOnce(spv::Capability::MultiViewport);
    }

    // Built-ins such as arrays of distances pass their array length, taken from IoMap; for other
    // variables that length is what the IoMap table gives.
    SpvInst* spirvType = context.GetType(type, IoMap::GetSpirvBuiltInArrayLength(ioVariable));

    bool passthrough = false;
    // Per-vertex variables, unless per-patch, become arrays over the input primitive's vertices.
    // Passthrough is only ever set in this branch, and only when the definitions ask for geometry
    // passthrough and the host supports it.
    if (!isPerPatch && IoMap::IsPerVertex(ioVariable, stage, isOutput)) {
        SpvInst* lengthType = context.TypeU32();
        SpvInst* length = context.Constant(lengthType, LiteralInteger::FromInt32(PerVertexArrayLength(context)));
        spirvType = context.TypeArray(spirvType, length);
        passthrough = definitions.GeometryPassthrough && context.HostCapabilities.HasGeometryShaderPassthrough;
    }
    // Tessellation control outputs that are not per-patch are arrays indexed by invocation, with
    // length ThreadsPerInputPrimitive.
    if (stage == ShaderStage::TessellationControl && isOutput && !isPerPatch) {
        SpvInst* lengthType = context.TypeU32();
        SpvInst* length = context.Constant(lengthType, LiteralInteger::FromInt32(definitions.ThreadsPerInputPrimitive));
        spirvType = context.TypeArray(spirvType, length);
    }

    SpvInst* pointerType = context.TypePointer(storageClass, spirvType);
    SpvInst* variable = context.Variable(pointerType, storageClass);

    if (passthrough)
        context.Decorate(variable, spv::Decoration::PassthroughNV);

    // Built-ins carry their BuiltIn value, plus Patch when per-patch. Position is also marked
    // Invariant. Built-ins never get Location, Component or interpolation-free location
    // decorations from the branches below.
    if (isBuiltIn) {
        if (isPerPatch)
            context.Decorate(variable, spv::Decoration::Patch);
        if (ioVariable == IoVariable::Position)
            context.Decorate(variable, spv::Decoration::Invariant);
        DecorateLiteral(context, variable, spv::Decoration::BuiltIn, static_cast<int32_t>(builtIn));
    } else if (isPerPatch) {
        context.Decorate(variable, spv::Decoration::Patch);
        if (ioVariable == IoVariable::UserDefined) {
            int32_t location = context.AttributeUsage.GetPerPatchAttributeLocation(ioDefinition.Location);
            DecorateLiteral(context, variable, spv::Decoration::Location, location);
        }
    } else if (ioVariable == IoVariable::UserDefined) {
        DecorateLiteral(context, variable, spv::Decoration::Location, ioDefinition.Location);
        if (hasComponent)
            DecorateLiteral(context, variable, spv::Decoration::Component, ioDefinition.Component);
        // The location must be below 32 for the shift to fit the 32-bit PassthroughAttributes
        // mask. This per-attribute passthrough depends only on the mask and host support, not on
        // GeometryPassthrough.
        if (!isOutput && ioDefinition.Location >= 0 && ioDefinition.Location < 32 &&
            (context.AttributeUsage.PassthroughAttributes & (1u << ioDefinition.Location)) != 0 &&
            context.HostCapabilities.HasGeometryShaderPassthrough) {
            context.Decorate(variable, spv::Decoration::PassthroughNV);
        }
    } else if (ioVariable == IoVariable::FragmentOutputColor) {
        // Computed in 64 bits because firstLocation may still be the largest int when dual-source
        // blending is off, and the subtraction would overflow in 32 bits. For example, colors at
        // 4, 5 and 6 with dual-source blending: 4 and 5 share Location 4 with Index 0 and 1, while
        // 6 keeps Location 6.
        int64_t index = static_cast<int64_t>(ioDefinition.Location) - firstLocation;
        if (stage == ShaderStage::Fragment && definitions.GraphicsState.DualSourceBlend && (index == 0 || index == 1)) {
            DecorateLiteral(context, variable, spv::Decoration::Location, firstLocation);
            DecorateLiteral(context, variable, spv::Decoration::Index, static_cast<int32_t>(index));
        } else {
            DecorateLiteral(context, variable, spv::Decoration::Location, ioDefinition.Location);
        }
    }

    // Captured outputs are matched by variable, location and component together. An output with no
    // matching entry gets no Xfb decorations.
    if (isOutput && definitions.HasTransformFeedbackOutputs()) {
        const Translation::TransformFeedbackOutput* output = definitions.TransformFeedbackVariables.Find(
            Translation::TransformFeedbackVariable(ioVariable, ioDefinition.Location, ioDefinition.Component));
        if (output != nullptr) {
            DecorateLiteral(context, variable, spv::Decoration::XfbBuffer, output->Buffer);
            DecorateLiteral(context, variable, spv::Decoration::XfbStride, output->Stride);
            DecorateLiteral(context, variable, spv::Decoration::Offset, output->Offset);
        }
    }

    // Interpolation applies only to inputs. Constant becomes Flat, ScreenLinear becomes
    // NoPerspective, and any other mode (including Unused, which every non-fragment stage keeps)
    // adds no decoration.
    if (!isOutput) {
        if (interpolation == PixelImap::Constant) {
            context.Decorate(variable, spv::Decoration::Flat);
        } else if (interpolation == PixelImap::ScreenLinear) {
            context.Decorate(variable, spv::Decoration::NoPerspective);
        }
    }

    context.AddGlobalVariable(variable);
    // The variable goes into one of four maps, chosen by direction and per-patch-ness. AddUnique
    // throws if the same definition is declared twice.
    CodeGenContext::IoMapType& map = isPerPatch ? (isOutput ? context.OutputsPerPatch : context.InputsPerPatch)
                                                : (isOutput ? context.Outputs : context.Inputs);
    CodeGenContext::AddUnique(map, ioDefinition, variable);
}

// Only vertex, geometry and the two tessellation stages have gl_PerVertex blocks. Every stage
// other than vertex also gets the input array gl_in.
void Declarations::DeclarePerVertexBlock(CodeGenContext& context) {
    ShaderStage stage = context.Definitions.Stage;
    if (stage != ShaderStage::Vertex && stage != ShaderStage::Geometry && !IsTessellation(stage))
        return;

    if (stage != ShaderStage::Vertex) {
        SpvInst* structType = CreatePerVertexStructType(context);
        SpvInst* lengthType = context.TypeU32();
        SpvInst* length = context.Constant(lengthType, LiteralInteger::FromInt32(PerVertexArrayLength(context)));
        SpvInst* arrayType = context.TypeArray(structType, length);
        SpvInst* pointerType = context.TypePointer(spv::StorageClass::Input, arrayType);
        SpvInst* variable = context.Variable(pointerType, spv::StorageClass::Input);
        context.Name(variable, "gl_in");
        // Passthrough geometry shaders mark all four per-vertex members PassthroughNV, matching
        // the four members built by CreatePerVertexStructType.
        if (stage == ShaderStage::Geometry && context.Definitions.GeometryPassthrough &&
            context.HostCapabilities.HasGeometryShaderPassthrough) {
            for (int32_t member = 0; member < 4; member++) {
                context.MemberDecorate(structType, LiteralInteger::FromInt32(member), spv::Decoration::PassthroughNV);
            }
        }
        context.AddGlobalVariable(variable);
        // gl_in is registered under the Position input at location 0, component 0, so a Position
        // input lookup finds the whole array of blocks rather than a lone variable.
        CodeGenContext::AddUnique(context.Inputs, IoDefinition(StorageKind::Input, IoVariable::Position, 0, 0),
                                  variable);
    }

    // The output block is built separately from the input block and has its Position, PointSize
    // and ClipDistance members (indexes 0, 1 and 2) decorated for capture. The cull member is
    // never captured.
    SpvInst* structType = CreatePerVertexStructType(context);
    DecorateTfo(context, structType, IoVariable::Position, 0);
    DecorateTfo(context, structType, IoVariable::PointSize, 1);
    DecorateTfo(context, structType, IoVariable::ClipDistance, 2);
    SpvInst* variableType = structType;
    // Tessellation control writes one block per invocation, so its output is an array of length
    // ThreadsPerInputPrimitive. Vertex, geometry and tessellation evaluation write a single block.
    if (stage == ShaderStage::TessellationControl) {
        SpvInst* lengthType = context.TypeU32();
        SpvInst* length =
            context.Constant(lengthType, LiteralInteger::FromInt32(context.Definitions.ThreadsPerInputPrimitive));
        variableType = context.TypeArray(structType, length);
    }
    SpvInst* pointerType = context.TypePointer(spv::StorageClass::Output, variableType);
    SpvInst* variable = context.Variable(pointerType, spv::StorageClass::Output);
    context.AddGlobalVariable(variable);
    // Registered under the Position output at location 0, component 0, the same key as the input
    // block, but in Outputs.
    CodeGenContext::AddUnique(context.Outputs, IoDefinition(StorageKind::Output, IoVariable::Position, 0, 0), variable);
}

// Builds the block: vec4 position, float point size, float[8] clip distances and float[1] cull
// distances. The member order must match the member indexes used by DecorateTfo and the
// passthrough loop.
SpvInst* Declarations::CreatePerVertexStructType(CodeGenContext& context) {
    SpvInst* floatType = context.TypeFP32();
    SpvInst* vec4 = context.TypeVectorOf(floatType, 4);
    SpvInst* lengthType = context.TypeU32();
    SpvInst* eight = context.Constant(lengthType, LiteralInteger::FromInt32(8));
    SpvInst* clipArray = context.TypeArray(floatType, eight);
    SpvInst* one = context.Constant(lengthType, LiteralInteger::FromInt32(1));
    SpvInst* cullArray = context.TypeArray(floatType, one);
    std::array<SpvInst*, 4> members{vec4, floatType, clipArray, cullArray};
    SpvInst* structType = context.TypeStruct(true, members);

    static constexpr const char* Names[] = {"gl_Position", "gl_PointSize", "gl_ClipDistance", "gl_CullDistance"};
    static constexpr spv::BuiltIn BuiltIns[] = {spv::BuiltIn::Position, spv::BuiltIn::PointSize,
                                                spv::BuiltIn::ClipDistance, spv::BuiltIn::CullDistance};
    context.Name(structType, "gl_PerVertex");
    for (int32_t member = 0; member < 4; member++) {
        context.MemberName(structType, LiteralInteger::FromInt32(member), Names[member]);
    }
    // Block marks the struct as an interface block. Member 0 (position) is Invariant, just like a
    // standalone Position built-in.
    context.Decorate(structType, spv::Decoration::Block);
    context.MemberDecorate(structType, LiteralInteger::FromInt32(0), spv::Decoration::Invariant);
    for (int32_t member = 0; member < 4; member++) {
        MemberDecorateLiteral(context, structType, member, spv::Decoration::BuiltIn,
                              static_cast<int32_t>(BuiltIns[member]));
    }
    return structType;
}

} // namespace Zerivox::Graphics::Shader::CodeGen::Spirv
