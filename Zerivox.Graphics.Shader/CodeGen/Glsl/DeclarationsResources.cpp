// Buffer blocks, memories, textures and images.
#include <algorithm>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/CodeGen/BlockLayout.h"
#include "Zerivox.Graphics.Shader/CodeGen/Glsl/CodeGenContext.h"
#include "Zerivox.Graphics.Shader/CodeGen/Glsl/Declarations.h"
#include "Zerivox.Graphics.Shader/CodeGen/Glsl/NumberFormatter.h"
#include "Zerivox.Graphics.Shader/TextureFormat.h"
#include "Zerivox.Graphics.Shader/TextureUsageFlags.h"

namespace Zerivox::Graphics::Shader::CodeGen::Glsl {

using StructuredIr::BufferDefinition;
using StructuredIr::MemoryDefinition;
using StructuredIr::TextureDefinition;
using Translation::AggregateType;
using Translation::TargetGraphicsApi;

namespace {

// Plain std::to_string, used for bindings, sets, offsets and member sizes; ArraySuffix goes
// through NumberFormatter instead.
std::string Decimal(int32_t value) { return std::to_string(value); }

// "[n]" for an array of n, "[]" for one without a size, nothing for one.
std::string ArraySuffix(int32_t length) {
    // A length of 1 or any negative length falls through to the empty suffix, so a single resource
    // gets no brackets.
    if (length > 1)
        return "[" + NumberFormatter::FormatInt(length) + "]";
    if (length == 0)
        return "[]";
    return std::string();
}

// Without the Array flag the length is ignored and only ";" is returned. With it, a positive
// length gives "[n];" and zero or less gives "[];". Unlike ArraySuffix, an array of length 1 keeps
// "[1]".
std::string MemberArray(AggregateType type, int32_t length) {
    if (!HasFlag(type, AggregateType::Array))
        return ";";
    if (length > 0)
        return "[" + Decimal(length) + "];";
    return "[];";
}

} // namespace

// Prints one interface block per entry, in map order, using the storage word passed in. For a
// Vulkan target and a Std140 buffer named data at set 0, binding 3, the header reads "layout (set
// = 0, binding = 3, std140) buffer _data". The block type takes an underscore and the instance
// keeps the plain name.
void Declarations::DeclareBuffers(CodeGenContext& context, const Common::OrderedMap<int32_t, BufferDefinition>& buffers,
                                  std::string_view storage) {
    for (const auto& entry : buffers) {
        const int32_t binding = entry.first;
        const BufferDefinition& buffer = entry.second;
        // Any layout other than Std140 is declared as std430.
        std::string layout = buffer.Layout != StructuredIr::BufferLayout::Std140 ? "std430" : "std140";
        std::string set = context.TargetApi == TargetGraphicsApi::Vulkan ? "set = " + Decimal(buffer.Set) + ", " : "";
        // Every member is placed where the SPIR-V module places it, which is
        // where the host writes it: GLSL's own std140 rules would pack a
        // scalar right behind the one before it.
        const std::vector<MemberPlacement> placements = PlaceMembers(buffer.Type, buffer.Layout);
        auto declareBlock = [&](const std::string& name, bool signedView) {
            context.AppendLine("layout (" + set + "binding = " + Decimal(buffer.Binding) + ", " + layout + ") " +
                               std::string(storage) + " _" + name);
            context.EnterScope();
            // Placements are read by the same index as Fields, so PlaceMembers must yield one
            // entry per field in field order.
            for (std::size_t i = 0; i < buffer.Type.Fields.size(); i++) {
                const StructureField& field = buffer.Type.Fields[i];
                // The Array flag is stripped here and written back through MemberArray. In the
                // signed view only a U32 element type becomes S32, and the other flags are kept.
                AggregateType type = field.Type & ~AggregateType::Array;
                if (signedView && (type & AggregateType::ElementTypeMask) == AggregateType::U32)
                    type = (type & ~AggregateType::ElementTypeMask) | AggregateType::S32;
                context.AppendLine("layout (offset = " + Decimal(placements[i].Offset) + ") " +
                                   GetVarTypeName(context, type, true) + " " + field.Name +
                                   MemberArray(field.Type, field.ArrayLength));
            }
            context.LeaveScope(" " + name + ";");
            context.AppendLine();
        };
        // The plain view is declared for every buffer; a signed second block then uses the same
        // set and binding.
        declareBlock(buffer.Name, false);
        // The same words as signed integers, for the signed atomics.
        if (storage == "buffer" && std::find(context.SignedAtomicBuffers.begin(), context.SignedAtomicBuffers.end(),
                                             binding) != context.SignedAtomicBuffers.end()) {
            // The lookup uses the map key, while the header prints buffer.Binding. Any storage
            // word other than "buffer" never gets the signed copy.
            declareBlock(buffer.Name + std::string(SignedViewSuffix), true);
        }
    }
}

// Writes one variable per entry, in map order. For example, "shared uint name[64];" is written for
// a shared array of 64; with shared false the qualifier is left off.
void Declarations::DeclareMemories(CodeGenContext& context,
                                   const Common::OrderedMap<int32_t, MemoryDefinition>& memories, bool shared) {
    for (const auto& [id, memory] : memories) {
        std::string type = GetVarTypeName(context, memory.Type & ~AggregateType::Array, true);
        context.AppendLine((shared ? "shared " : "") + type + " " + memory.Name +
                           MemberArray(memory.Type, memory.ArrayLength));
    }
}

// Throws ArgumentException for combinations rejected here: buffer and 3D allow no array,
// multisample or shadow; 1D and cube forbid multisample; 2D forbids multisample with shadow; any
// other base passes. For images the Shadow flag is ignored.
void Declarations::CheckSamplerType(SamplerType type, bool isImage) {
    SamplerType base = type & SamplerType::Mask;
    bool array = HasFlag(type, SamplerType::Array);
    bool multisample = HasFlag(type, SamplerType::Multisample);
    bool shadow = !isImage && HasFlag(type, SamplerType::Shadow);
    bool valid = true;
    switch (base) {
    case SamplerType::TextureBuffer:
    case SamplerType::Texture3D:
        valid = !array && !multisample && !shadow;
        break;
    case SamplerType::Texture1D:
    case SamplerType::TextureCube:
        valid = !multisample;
        break;
    case SamplerType::Texture2D:
        valid = !(multisample && shadow);
        break;
    default:
        break;
    }
    if (!valid)
        throw Common::ArgumentException("Invalid sampler type \"" + SamplerTypeName(type) + "\".");
}

// A shadow texture "tex" gives "tex_plain", and a non-shadow one gives "tex_shadow".
std::string Declarations::OtherComparisonName(const TextureDefinition& texture) {
    return texture.Name + (HasFlag(texture.Type, SamplerType::Shadow) ? "_plain" : "_shadow");
}

// True when a combined sampler is used with a Shadow flag that differs from its declaration; a
// separate texture never takes the twin.
bool Declarations::TakesOtherComparison(const TextureDefinition& texture, SamplerType used) {
    return !texture.Separate && HasFlag(texture.Type, SamplerType::Shadow) != HasFlag(used, SamplerType::Shadow);
}

void Declarations::DeclareSamplers(CodeGenContext& context,
                                   const Common::OrderedMap<SetBindingPair, TextureDefinition>& textures) {
    for (const auto& [key, texture] : textures) {
        CheckSamplerType(texture.Type, false);
        std::string set = context.TargetApi == TargetGraphicsApi::Vulkan ? ", set = " + Decimal(texture.Set) : "";
        std::string type = texture.Separate ? SamplerTypeExtensions::get_GlslTextureTypeName(texture.Type)
                                            : SamplerTypeExtensions::get_GlslSamplerTypeName(texture.Type);
        context.AppendLine("layout (binding = " + Decimal(texture.Binding) + set + ") uniform " + type + " " +
                           texture.Name + ArraySuffix(texture.ArrayLength) + ";");
        if (std::find(context.OtherComparisonTextures.begin(), context.OtherComparisonTextures.end(), key) !=
            context.OtherComparisonTextures.end()) {
            // The flipped type is checked on its own: a valid 2D multisample texture becomes
            // invalid once Shadow is added, and this check throws for it.
            SamplerType other = texture.Type ^ SamplerType::Shadow;
            CheckSamplerType(other, false);
            context.AppendLine("layout (binding = " + Decimal(texture.Binding) + set + ") uniform " +
                               SamplerTypeExtensions::get_GlslSamplerTypeName(other) + " " +
                               OtherComparisonName(texture) + ArraySuffix(texture.ArrayLength) + ";");
        }
    }
}

void Declarations::DeclareImages(CodeGenContext& context,
                                 const Common::OrderedMap<SetBindingPair, TextureDefinition>& images) {
    for (const auto& [key, image] : images) {
        CheckSamplerType(image.Type, true);
        // The context picks the component type per set and binding; it selects both the image type
        // name and the atomic format.
        AggregateType component = context.ImageComponentType(key, image.Format);
        TextureFormat declared = image.Format;
        // Atomics work on 32-bit integer texels only: an image they use is
        // seen through a one-word view of its integer type.
        if (std::find(context.AtomicImages.begin(), context.AtomicImages.end(), key) != context.AtomicImages.end())
            declared = component == AggregateType::S32 ? TextureFormat::R32Sint : TextureFormat::R32Uint;
        std::string type = SamplerTypeExtensions::GetGlslImageTypeName(image.Type, component);
        // Only the ImageCoherent usage flag adds a qualifier, and it goes in front of the type
        // name.
        if ((static_cast<uint32_t>(image.Flags) & static_cast<uint32_t>(TextureUsageFlags::ImageCoherent)) != 0)
            type = "coherent " + type;
        std::string format = TextureFormatExtensions::ToGlslFormat(declared);
        // A format with no GLSL spelling leaves only binding and set in the layout.
        std::string formatPart = format.empty() ? "" : ", " + format;
        std::string set = context.TargetApi == TargetGraphicsApi::Vulkan ? ", set = " + Decimal(image.Set) : "";
        context.AppendLine("layout (binding = " + Decimal(image.Binding) + set + formatPart + ") uniform " + type +
                           " " + image.Name + ArraySuffix(image.ArrayLength) + ";");
    }
}

} // namespace Zerivox::Graphics::Shader::CodeGen::Glsl
