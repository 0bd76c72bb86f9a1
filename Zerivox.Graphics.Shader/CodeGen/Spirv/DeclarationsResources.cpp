// Buffers, memories, textures, storage images, function parameters and
// local variables.
#include <algorithm>
#include <string>
#include <vector>

#include "Spv.Generator/UniversalLimits.h"
#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/CodeGen/BlockLayout.h"
#include "Zerivox.Graphics.Shader/CodeGen/Spirv/BlockValues.h"
#include "Zerivox.Graphics.Shader/CodeGen/Spirv/Declarations.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstAssignment.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstBlock.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstOperand.h"
#include "Zerivox.Graphics.Shader/StructuredIr/AstTextureOperation.h"
#include "Zerivox.Graphics.Shader/StructuredIr/BufferDefinition.h"
#include "Zerivox.Graphics.Shader/StructuredIr/MemoryDefinition.h"
#include "Zerivox.Graphics.Shader/StructuredIr/StructuredFunction.h"
#include "Zerivox.Graphics.Shader/StructuredIr/StructuredProgramInfo.h"
#include "Zerivox.Graphics.Shader/StructuredIr/TextureDefinition.h"

namespace Zerivox::Graphics::Shader::CodeGen::Spirv {

using IrInst = IntermediateRepresentation::Instruction;
using Spv::Generator::LiteralInteger;
using StructuredIr::BufferDefinition;
using StructuredIr::IAstNode;
using StructuredIr::MemoryDefinition;
using StructuredIr::TextureDefinition;
using Translation::AggregateType;
using SpvInst = Spv::Generator::Instruction;

namespace {

// Only a Vulkan target keeps the resource's own descriptor set. Every other target API gets set 0.
// For example, set 2 stays 2 under Vulkan and becomes 0 otherwise.
int32_t DescriptorSet(const CodeGenContext& context, int32_t set) {
    return context.GraphicsApi == Translation::TargetGraphicsApi::Vulkan ? set : 0;
}

// Wraps a signed 32-bit value as the literal operand that decorations such as DescriptorSet,
// Binding and ArrayStride take.
void DecorateLiteral(CodeGenContext& context, SpvInst* target, spv::Decoration decoration, int32_t value) {
    context.Decorate(target, decoration, LiteralInteger::FromInt32(value));
}

// A distinct array type equal to the one GetType gives, for a layout that
// differs from the one the shared type already carries.
SpvInst* NewArrayType(CodeGenContext& context, AggregateType type, int32_t length) {
    // Clearing the Array flag gives the element type, so the new array has the same element as the
    // one GetType would give.
    SpvInst* element = context.GetType(type & ~AggregateType::Array);
    // A positive length becomes a u32 constant; for example, 4 gives a four-element array. Zero or
    // a negative length gives a runtime array.
    if (length > 0) {
        SpvInst* lengthType = context.TypeU32();
        SpvInst* lengthConstant = context.Constant(lengthType, LiteralInteger::FromInt32(length));
        return context.TypeArray(element, lengthConstant, true);
    }
    return context.TypeRuntimeArray(element, true);
}

// Masking drops the flag bits, so the error text names only the base sampler kind.
std::string SamplerTypeText(SamplerType type) { return SamplerTypeName(type & SamplerType::Mask); }

// The pointer type of a resource variable: one element, a runtime array
// (length 0) or an array of length elements.
SpvInst* ResourceVariableType(CodeGenContext& context, SpvInst* elementType, SpvInst* elementPointerType,
                              int32_t arrayLength) {
    // A length of exactly 1 gives a pointer to a single element, not an array of one. This is why
    // callers treat any length other than 1 as arrayed.
    if (arrayLength == 1)
        return elementPointerType;
    // Zero and negative lengths both take the unsized path.
    if (arrayLength <= 0) {
        // Unsized arrays of descriptors come from descriptor indexing.
        context.AddExtensionOnce("SPV_EXT_descriptor_indexing");
        context.AddCapabilityOnce(spv::Capability::RuntimeDescriptorArray);
        SpvInst* arrayType = context.TypeRuntimeArray(elementType);
        return context.TypePointer(spv::StorageClass::UniformConstant, arrayType);
    }
    // For example, arrayLength 8 gives a pointer to an array of 8 elements, using a u32 constant
    // for the length.
    SpvInst* lengthType = context.TypeU32();
    SpvInst* length = context.Constant(lengthType, LiteralInteger::FromInt32(arrayLength));
    SpvInst* arrayType = context.TypeArray(elementType, length);
    return context.TypePointer(spv::StorageClass::UniformConstant, arrayType);
}

// (set, binding) of every image that atomics use, in program order.
std::vector<SetBindingPair> ImagesUsedByAtomics(const StructuredIr::StructuredProgramInfo& info) {
    // This is an iterative depth-first walk over each function's tree, using an explicit stack.
    // Duplicates are kept because the caller only tests membership.
    std::vector<SetBindingPair> result;
    std::vector<IAstNode*> stack;
    for (const auto& function : info.Functions) {
        stack.push_back(function->MainBlock);
        while (!stack.empty()) {
            IAstNode* node = stack.back();
            stack.pop_back();
            // Null entries are skipped, such as a block whose Condition is absent.
            if (node == nullptr)
                continue;
            // The block's condition is pushed before its children, and the children are pushed in
            // order, so the last child is visited first.
            if (const auto* block = StructuredIr::As<StructuredIr::AstBlock>(node)) {
                stack.push_back(block->Condition());
                for (IAstNode* child : *block)
                    stack.push_back(child);
            } else if (const auto* assignment = StructuredIr::As<StructuredIr::AstAssignment>(node)) {
                // Only the source of an assignment is walked. Its destination is not searched for
                // atomics.
                stack.push_back(assignment->Source());
            } else if (const auto* operation = StructuredIr::As<StructuredIr::AstOperation>(node)) {
                if (const auto* texture = StructuredIr::As<StructuredIr::AstTextureOperation>(node)) {
                    // Only ImageAtomic operations count. Other texture operations on the same
                    // image do not mark it.
                    if (IntermediateRepresentation::InstCode(texture->Inst) == IrInst::ImageAtomic) {
                        result.push_back(texture->GetTextureSetAndBinding());
                    }
                }
                // The sources of every operation are walked, including those of texture
                // operations, so nested atomics are still found. Node kinds not handled above are
                // leaves.
                for (IAstNode* source : operation->Sources())
                    stack.push_back(source);
            }
        }
    }
    return result;
}

} // namespace

// Builds one struct per buffer, using the offsets and array strides from PlaceMembers.
// ArrayStrides and BlockLayouts remember, by type id, the stride or layout a type has already been
// decorated with. When a type from GetType or TypeStruct already carries a different one, a fresh
// type is made instead, so the decorations on the shared type never conflict.
void Declarations::DeclareBuffers(CodeGenContext& context, const Common::OrderedMap<int32_t, BufferDefinition>& buffers,
                                  bool isStorage) {
    for (const auto& [key, buffer] : buffers) {
        // Only the decoration uses the normalized set. The buffer's binding is used unchanged.
        int32_t set = DescriptorSet(context, buffer.Set);
        // Offsets and strides come from the one placement both back ends use.
        const std::vector<MemberPlacement> placements = PlaceMembers(buffer.Type, buffer.Layout);

        std::vector<SpvInst*> memberTypes;
        std::vector<int32_t> memberOffsets;
        memberTypes.reserve(buffer.Type.Fields.size());
        memberOffsets.reserve(buffer.Type.Fields.size());
        // placements is indexed by field position, so PlaceMembers must return one entry per
        // field, in field order.
        for (std::size_t i = 0; i < buffer.Type.Fields.size(); i++) {
            const StructureField& field = buffer.Type.Fields[i];
            SpvInst* memberType = context.GetType(field.Type, field.ArrayLength);
            // Only array members need an ArrayStride. Scalar, vector and struct members carry just
            // their offset.
            if (HasFlag(field.Type, AggregateType::Array)) {
                int32_t stride = placements[i].ArrayStride;
                auto known = context.ArrayStrides.find(memberType->Id);
                // For example, if a shared array type was first decorated with stride 16 and this
                // buffer needs 4, a new array type is made and decorated with 4. A later buffer
                // needing 4 again still finds 16 on the shared type, so it gets another new type.
                if (known != context.ArrayStrides.end() && known->second != stride) {
                    memberType = NewArrayType(context, field.Type, field.ArrayLength);
                    // Resetting known makes the fresh type fall through to the decoration below,
                    // so it is decorated and recorded.
                    known = context.ArrayStrides.end();
                }
                // A type already recorded with the same stride is reused without decorating it a
                // second time.
                if (known == context.ArrayStrides.end()) {
                    DecorateLiteral(context, memberType, spv::Decoration::ArrayStride, stride);
                    context.ArrayStrides.emplace(memberType->Id, stride);
                }
            }
            memberTypes.push_back(memberType);
            memberOffsets.push_back(placements[i].Offset);
        }

        // The layout key pairs the block kind (storage or constant) with every member offset. So
        // two buffers with identical member types but different offsets, or of different kinds,
        // cannot share one decorated struct.
        SpvInst* structType = context.TypeStruct(false, memberTypes);
        std::pair<bool, std::vector<int32_t>> layout(isStorage, memberOffsets);
        auto known = context.BlockLayouts.find(structType->Id);
        // On a mismatch, TypeStruct is called with true to get a struct separate from the shared
        // one. That struct is then decorated as new.
        if (known != context.BlockLayouts.end() && known->second != layout) {
            structType = context.TypeStruct(true, memberTypes);
            known = context.BlockLayouts.end();
        }
        if (known == context.BlockLayouts.end()) {
            // Storage buffers get BufferBlock and constant buffers get Block. Each is applied once
            // per struct id, together with one Offset per member index.
            context.Decorate(structType, isStorage ? spv::Decoration::BufferBlock : spv::Decoration::Block);
            for (std::size_t i = 0; i < memberOffsets.size(); i++) {
                context.MemberDecorate(structType, LiteralInteger::FromInt32(static_cast<int32_t>(i)),
                                       spv::Decoration::Offset, LiteralInteger::FromInt32(memberOffsets[i]));
            }
            context.BlockLayouts.emplace(structType->Id, std::move(layout));
        }

        // Both buffer kinds are Uniform-class variables. The decoration above is what marks
        // storage buffers apart.
        SpvInst* pointerType = context.TypePointer(spv::StorageClass::Uniform, structType);
        SpvInst* variable = context.Variable(pointerType, spv::StorageClass::Uniform);
        context.Name(variable, buffer.Name);
        DecorateLiteral(context, variable, spv::Decoration::DescriptorSet, set);
        DecorateLiteral(context, variable, spv::Decoration::Binding, buffer.Binding);
        context.AddGlobalVariable(variable);
        // The variable is recorded by binding in the map for its kind, so a storage and a constant
        // buffer may share a binding number.
        CodeGenContext::AddUnique(isStorage ? context.StorageBuffers : context.ConstantBuffers, buffer.Binding,
                                  variable);
    }
}

// The caller chooses the storage class and the map, so one routine serves each kind of memory. The
// variables get no name or decoration and are keyed by the memory's id.
void Declarations::DeclareMemories(CodeGenContext& context,
                                   const Common::OrderedMap<int32_t, MemoryDefinition>& memories,
                                   Common::OrderedMap<int32_t, Instruction*>& map, spv::StorageClass storageClass) {
    for (const auto& [id, memory] : memories) {
        SpvInst* type = context.GetType(memory.Type, memory.ArrayLength);
        SpvInst* pointerType = context.TypePointer(storageClass, type);
        SpvInst* variable = context.Variable(pointerType, storageClass);
        context.AddGlobalVariable(variable);
        CodeGenContext::AddUnique(map, id, variable);
    }
}

void Declarations::DeclareSamplers(CodeGenContext& context,
                                   const Common::OrderedMap<SetBindingPair, TextureDefinition>& textures) {
    for (const auto& [key, texture] : textures) {
        int32_t set = DescriptorSet(context, texture.Set);
        SpvInst* imageType;
        SpvInst* sampledImageType;
        // A type of None declares a bare sampler object. The image type and the sampled image type
        // then both point at that sampler.
        if (texture.Type == SamplerType::None) {
            imageType = context.TypeSampler();
            sampledImageType = imageType;
        } else {
            spv::Dim dim;
            // This switch throws InvalidOperationException for an unknown base kind, while GetDim
            // throws ArgumentException for the same input.
            switch (texture.Type & SamplerType::Mask) {
            case SamplerType::Texture1D:
                dim = spv::Dim::Dim1D;
                break;
            case SamplerType::TextureBuffer:
                dim = spv::Dim::Buffer;
                break;
            case SamplerType::Texture2D:
                dim = spv::Dim::Dim2D;
                break;
            case SamplerType::Texture3D:
                dim = spv::Dim::Dim3D;
                break;
            case SamplerType::TextureCube:
                dim = spv::Dim::Cube;
                break;
            default:
                throw Common::InvalidOperationException("Invalid sampler type \"" + SamplerTypeText(texture.Type) +
                                                        "\".");
            }
            // Sampled1D and SampledCubeArray are the only capabilities requested here. They are
            // added once, however many textures need them.
            bool isArray = HasFlag(texture.Type, SamplerType::Array);
            if (dim == spv::Dim::Dim1D)
                context.AddCapabilityOnce(spv::Capability::Sampled1D);
            if (dim == spv::Dim::Cube && isArray)
                context.AddCapabilityOnce(spv::Capability::SampledCubeArray);
            SpvInst* sampledType = context.TypeFP32();
            // The sampled type is always 32-bit float. Depth, arrayed and multisampled come from
            // the flags. Sampled = 1 marks use with a sampler, and the format is left Unknown.
            imageType = context.TypeImage(
                sampledType, dim, LiteralInteger::FromInt32(HasFlag(texture.Type, SamplerType::Shadow) ? 1 : 0),
                LiteralInteger::FromInt32(isArray ? 1 : 0),
                LiteralInteger::FromInt32(HasFlag(texture.Type, SamplerType::Multisample) ? 1 : 0),
                LiteralInteger::FromInt32(1), spv::ImageFormat::Unknown);
            sampledImageType = context.TypeSampledImage(imageType);
        }
        // A separate texture's variable holds the image alone, for pairing with a sampler
        // elsewhere. Otherwise it holds the combined sampled image.
        SpvInst* elementType = texture.Separate ? imageType : sampledImageType;
        SpvInst* elementPointerType = context.TypePointer(spv::StorageClass::UniformConstant, elementType);
        SpvInst* variableType = ResourceVariableType(context, elementType, elementPointerType, texture.ArrayLength);
        SpvInst* variable = context.Variable(variableType, spv::StorageClass::UniformConstant);

        // The key uses the raw set, not the normalized one. So on non-Vulkan targets, two textures
        // that differ only in set stay distinct even though both are decorated with set 0.
        SetBindingPair binding(texture.Set, texture.Binding);
        // All three types are kept alongside the variable. The final flag is true for sized and
        // runtime arrays alike, since any length other than 1 means arrayed.
        CodeGenContext::AddUnique(
            context.Samplers, binding,
            SamplerDeclaration{imageType, sampledImageType, elementPointerType, variable, texture.ArrayLength != 1});
        CodeGenContext::AddUnique(context.SamplerTypes, binding, texture.Type);

        context.Name(variable, texture.Name);
        DecorateLiteral(context, variable, spv::Decoration::DescriptorSet, set);
        DecorateLiteral(context, variable, spv::Decoration::Binding, texture.Binding);
        context.AddGlobalVariable(variable);
    }
}

namespace {

// Storage image formats beyond those every Vulkan implementation offers
// with the Shader capability alone.
bool NeedsExtendedFormats(spv::ImageFormat format) {
    using F = spv::ImageFormat;
    // The listed formats return false and need no extra capability. Unknown is among them because
    // formatless stores are covered by StorageImageWriteWithoutFormat instead.
    switch (format) {
    case F::Unknown:
    case F::Rgba32f:
    case F::Rgba16f:
    case F::R32f:
    case F::Rgba8:
    case F::Rgba8Snorm:
    case F::Rgba32i:
    case F::Rgba16i:
    case F::Rgba8i:
    case F::R32i:
    case F::Rgba32ui:
    case F::Rgba16ui:
    case F::Rgba8ui:
    case F::R32ui:
        return false;
    default:
        return true;
    }
}

} // namespace

void Declarations::DeclareImages(CodeGenContext& context,
                                 const Common::OrderedMap<SetBindingPair, TextureDefinition>& images) {
    // formatlessStore collects across all images, so the capability is added once after the loop.
    bool formatlessStore = false;
    // The program is scanned for atomics lazily and at most once, and only if some image has an
    // FP32 component type.
    bool atomicsScanned = false;
    std::vector<SetBindingPair> atomicImages;
    for (const auto& [key, image] : images) {
        int32_t set = DescriptorSet(context, image.Set);
        spv::Dim dim = GetDim(image.Type);
        SetBindingPair binding(image.Set, image.Binding);

        AggregateType componentType = TextureFormatExtensions::GetComponentType(image.Format);
        TextureFormat format = image.Format;
        if (componentType == AggregateType::FP32) {
            if (!atomicsScanned) {
                atomicImages = ImagesUsedByAtomics(context.Info);
                atomicsScanned = true;
            }
            // Atomics exist only for integer texels: an image that atomics
            // use is seen through a 32-bit unsigned view whatever its format.
            if (std::find(atomicImages.begin(), atomicImages.end(), binding) != atomicImages.end()) {
                // For example, an R32f image that an ImageAtomic uses is declared with a U32
                // sampled type and the R32ui format. Integer formats are never redirected.
                componentType = AggregateType::U32;
                format = TextureFormat::R32Uint;
            }
        }

        bool isArray = HasFlag(image.Type, SamplerType::Array);
        bool isMultisample = HasFlag(image.Type, SamplerType::Multisample);
        if (dim == spv::Dim::Dim1D)
            context.AddCapabilityOnce(spv::Capability::Image1D);
        if (dim == spv::Dim::Cube && isArray)
            context.AddCapabilityOnce(spv::Capability::ImageCubeArray);
        if (isMultisample)
            context.AddCapabilityOnce(spv::Capability::StorageImageMultisample);
        if (isMultisample && isArray)
            context.AddCapabilityOnce(spv::Capability::ImageMSArray);

        // This uses the format after any atomic redirect, so a redirected image asks for R32ui's
        // capability needs, not those of its declared format.
        spv::ImageFormat imageFormat = GetImageFormat(format);
        if (NeedsExtendedFormats(imageFormat))
            context.AddCapabilityOnce(spv::Capability::StorageImageExtendedFormats);
        SpvInst* sampledType = context.GetType(componentType);
        // Sampled = 2 marks a storage image that is read and written without a sampler.
        SpvInst* imageType = context.TypeImage(
            sampledType, dim, LiteralInteger::FromInt32(HasFlag(image.Type, SamplerType::Shadow) ? 1 : 0),
            LiteralInteger::FromInt32(isArray ? 1 : 0), LiteralInteger::FromInt32(isMultisample ? 1 : 0),
            LiteralInteger::FromInt32(2), imageFormat);
        // Only stores to a formatless image request the write-without-format capability.
        // Formatless reads add nothing here.
        bool formatless = format == TextureFormat::Unknown;
        if (formatless && HasFlag(image.Flags, TextureUsageFlags::ImageStore))
            formatlessStore = true;

        SpvInst* elementPointerType = context.TypePointer(spv::StorageClass::UniformConstant, imageType);
        SpvInst* variableType = ResourceVariableType(context, imageType, elementPointerType, image.ArrayLength);
        SpvInst* variable = context.Variable(variableType, spv::StorageClass::UniformConstant);

        // The declaration keeps componentType so that later code sees the unsigned view of a
        // redirected image, not its declared type.
        CodeGenContext::AddUnique(context.Images, binding,
                                  ImageDeclaration{imageType, elementPointerType, variable, image.ArrayLength != 1,
                                                   componentType, formatless});

        context.Name(variable, image.Name);
        DecorateLiteral(context, variable, spv::Decoration::DescriptorSet, set);
        DecorateLiteral(context, variable, spv::Decoration::Binding, image.Binding);
        // Coherent is added only when the usage flags ask for it.
        if (HasFlag(image.Flags, TextureUsageFlags::ImageCoherent)) {
            context.Decorate(variable, spv::Decoration::Coherent);
        }
        context.AddGlobalVariable(variable);
    }
    if (formatlessStore)
        context.AddCapabilityOnce(spv::Capability::StorageImageWriteWithoutFormat);
}

// Flags are masked off first. None or any other unknown base kind throws.
spv::Dim Declarations::GetDim(SamplerType type) {
    switch (type & SamplerType::Mask) {
    case SamplerType::Texture1D:
        return spv::Dim::Dim1D;
    case SamplerType::TextureBuffer:
        return spv::Dim::Buffer;
    case SamplerType::Texture2D:
        return spv::Dim::Dim2D;
    case SamplerType::Texture3D:
        return spv::Dim::Dim3D;
    case SamplerType::TextureCube:
        return spv::Dim::Cube;
    default:
        break;
    }
    throw Common::ArgumentException("Invalid sampler type \"" + SamplerTypeText(type) + "\".");
}

// Entry i of the table answers the TextureFormat whose value is i, so the table must follow the
// enum's order.
spv::ImageFormat Declarations::GetImageFormat(TextureFormat format) {
    using F = spv::ImageFormat;
    static constexpr F Formats[] = {
        F::Unknown,  F::R8,      F::R8Snorm,    F::R8ui,      F::R8i,     F::R16f,    F::R16,       F::R16Snorm,
        F::R16ui,    F::R16i,    F::R32f,       F::R32ui,     F::R32i,    F::Rg8,     F::Rg8Snorm,  F::Rg8ui,
        F::Rg8i,     F::Rg16f,   F::Rg16,       F::Rg16Snorm, F::Rg16ui,  F::Rg16i,   F::Rg32f,     F::Rg32ui,
        F::Rg32i,    F::Rgba8,   F::Rgba8Snorm, F::Rgba8ui,   F::Rgba8i,  F::Rgba16f, F::Rgba16,    F::Rgba16Snorm,
        F::Rgba16ui, F::Rgba16i, F::Rgba32f,    F::Rgba32ui,  F::Rgba32i, F::Rgb10A2, F::Rgb10a2ui, F::R11fG11fB10f,
    };
    // A format added to the enum without a matching table entry fails to compile.
    static_assert(std::size(Formats) == TextureFormatCount);
    // Values outside 0 to TextureFormatCount - 1 throw instead of reading past the table.
    auto index = static_cast<int32_t>(format);
    if (index < 0 || index >= TextureFormatCount) {
        throw Common::ArgumentException("Invalid texture format \"" + TextureFormatName(format) + "\".");
    }
    return Formats[index];
}

void Declarations::DeclareParameters(CodeGenContext& context, const StructuredIr::StructuredFunction& function) {
    DeclareParameters(context, function.InArguments, 0);
    // In-arguments take indexes 0 to n-1 and out-arguments follow. For example, 2 in and 1 out put
    // the out-argument at index 2.
    DeclareParameters(context, function.OutArguments, static_cast<int32_t>(function.InArguments.size()));
}

void Declarations::DeclareParameters(CodeGenContext& context, std::span<const AggregateType> argumentTypes,
                                     int32_t firstIndex) {
    for (std::size_t i = 0; i < argumentTypes.size(); i++) {
        SpvInst* pointerType = context.FunctionPointerType(argumentTypes[i]);
        SpvInst* parameter = context.FunctionParameter(pointerType);
        // Arguments grows as needed and pads the gap with nullptr.
        auto index = static_cast<std::size_t>(firstIndex) + i;
        if (context.Arguments.size() <= index)
            context.Arguments.resize(index + 1, nullptr);
        // A slot that is already filled throws. So the indexes a function uses must be empty in
        // Arguments before it is declared.
        if (context.Arguments[index] != nullptr) {
            throw Common::ArgumentException("An item with the same key has already been added.");
        }
        context.Arguments[index] = parameter;
    }
}

// Declares a function's locals. Each local either becomes a function variable or is recorded with
// nullptr, meaning it has no variable.
void Declarations::DeclareLocals(CodeGenContext& context, const StructuredIr::StructuredFunction& function) {
    // Within SPIR-V's limit (counted over the module, as validators count
    // it) every local is a variable. A function whose locals would pass it
    // (in debug mode every IR value is a local, so plain code well within
    // the code-size limit gets there) carries the locals it can as values.
    std::unordered_set<const StructuredIr::AstOperand*> values;
    // Nothing is searched while the module total stays within the limit. values stays empty then,
    // and every local becomes a variable.
    if (context.LocalVariableCount() + function.Locals.Count() > Spv::Generator::UniversalLimits::LocalVariables)
        values = FindBlockValues(function);
    context.Locals.reserve(function.Locals.Count());
    // Locals chosen by FindBlockValues map to nullptr, so any code reading context.Locals must
    // allow for a null entry.
    function.Locals.ForEach([&context, &values](StructuredIr::AstOperand* local) {
        if (values.count(local) != 0) {
            context.Locals.emplace(local, nullptr);
            return;
        }
        SpvInst* pointerType = context.FunctionPointerType(local->VarType);
        SpvInst* variable = context.Variable(pointerType, spv::StorageClass::Function);
        context.AddLocalVariable(variable);
        // A local seen twice throws. This check covers only locals that get variables.
        if (!context.Locals.emplace(local, variable).second) {
            throw Common::ArgumentException("An item with the same key has already been added.");
        }
    });
}

} // namespace Zerivox::Graphics::Shader::CodeGen::Spirv
