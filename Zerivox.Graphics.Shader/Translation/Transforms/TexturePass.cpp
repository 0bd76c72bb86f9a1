// Texture transforms: resolution scaling of texel fetches and size queries,
// coordinate normalisation, gather bias and emulation of non-constant
// texture offsets.
#include "Zerivox.Graphics.Shader/Translation/Transforms/TexturePass.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/IGpuAccessor.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/InstructionExtensions.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrArena.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/TextureOperation.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContext.h"
#include "Zerivox.Graphics.Shader/Translation/HelperFunctionManager.h"
#include "Zerivox.Graphics.Shader/Translation/ResourceManager.h"
#include "Zerivox.Graphics.Shader/Translation/SaturatingConversion.h"

namespace Zerivox::Graphics::Shader::Translation::Transforms {

using namespace IntermediateRepresentation;
namespace OH = IntermediateRepresentation::OperandHelper;

namespace {

bool IsIndexed(const ResourceManager& resourceManager, const TextureOperation& op, bool isImage) {
    return HasFlag(op.Flags, TextureFlags::Bindless) || resourceManager.IsArrayOfTexturesOrImages(op.Binding, isImage);
}

// Number of index sources in front of the coordinates: the texture index of
// an array access, plus the separate sampler index when the operation has one.
int LeadingIndexCount(const ResourceManager& resourceManager, const TextureOperation& op) {
    if (!IsIndexed(resourceManager, op, InstructionExtensions::IsImage(op.Inst))) return 0;
    return op.SamplerBinding >= 0 ? 2 : 1;
}

bool IsScaledStage(ShaderStage stage) {
    return stage == ShaderStage::Compute || stage == ShaderStage::Vertex || stage == ShaderStage::Fragment;
}

// The render-scale index of the operation's texture or image, as a constant
// of its own that the resource manager gives its final value once the
// descriptor lists are settled.
Operand* ScaleIndex(ResourceManager& resourceManager, const TextureOperation& op, bool isImage) {
    Operand* index = OH::MakeConstant(op.Arena(), 0);
    resourceManager.TrackRenderScaleIndex(*index, op.Binding, isImage);
    return index;
}

// A size query that the resource manager found to ask an image's size.
bool IsImageSizeQuery(const ResourceManager& resourceManager, const TextureOperation& op) {
    const SetBindingPair pair(op.Set, op.Binding);
    return op.Inst == Instruction::TextureQuerySize && resourceManager.Properties().Images().Find(pair) != nullptr &&
           resourceManager.Properties().Textures().Find(pair) == nullptr;
}

// The guest asks an image's size with the texture query; once every access
// is known, such a query is bound to the image and takes its declared type.
void RebindImageSizeQuery(ResourceManager& resourceManager, TextureOperation& op) {
    if (op.Inst != Instruction::TextureQuerySize || HasFlag(op.Flags, TextureFlags::Bindless) ||
        op.SamplerBinding >= 0) {
        return;
    }
    SetBindingPair image;
    SamplerType type = SamplerType::None;
    if (!resourceManager.TryMoveTextureQueryToImage(op.Binding, image, type)) return;
    op.Set = image.SetIndex;
    op.Binding = image.Binding;
    if (type != SamplerType::None) op.Type = type;
}

Operand* InsertBefore(INode* anchor, Instruction inst, std::initializer_list<Operand*> sources) {
    Operation* op = anchor->AsOperation();
    IrArena& arena = op->Arena();
    Operand* dest = OH::MakeLocal(arena);
    anchor->List()->AddBefore(anchor, arena.NewOperation(inst, dest, sources));
    return dest;
}

Operand* GenerateI2f(INode* node, Operand* value) { return InsertBefore(node, Instruction::ConvertS32ToFP32, {value}); }
// The level a Lod query gives, truncated to an integer before node. The
// query answers NaN for NaN coordinates, so the conversion saturates (NaN
// giving 0); a constant level in range keeps the bare conversion.
Operand* GenerateLevel(INode* node, Operand* value) {
    EmitterContext context(node->AsOperation()->Arena());
    Operand* level = SaturatingConversion::TruncateToS32(context, value);
    for (Operation* operation : context.Operations) node->List()->AddBefore(node, operation);
    return level;
}

TextureOperation* NewTextureLike(const TextureOperation& op, Instruction inst, int32_t index,
                                 std::span<Operand* const> dests, std::span<Operand* const> sources) {
    TextureOperation* copy = op.Arena().NewTextureOperation(inst, op.Type, op.Format, op.Flags, op.Set, op.Binding,
                                                            index, dests, sources);
    return copy;
}

Operand* InsertSizeQuery(INode* anchor, const TextureOperation& op, int i, Operand* handle, Operand* lod) {
    IrArena& arena = op.Arena();
    Operand* size = OH::MakeLocal(arena);
    Operand* dests[1] = {size};
    Operand* withHandle[2] = {handle, lod};
    Operand* withoutHandle[1] = {lod};
    std::span<Operand* const> sources =
        handle != nullptr ? std::span<Operand* const>(withHandle) : std::span<Operand* const>(withoutHandle);
    TextureOperation* query = NewTextureLike(op, Instruction::TextureQuerySize, i, dests, sources);
    anchor->List()->AddBefore(anchor, query);
    return size;
}

INode* InsertTextureSizeUnscaleImpl(HelperFunctionManager& hfm, INode* node, ResourceManager& resourceManager,
                                    ShaderStage stage) {
    TextureOperation* op = node->AsTextureOperation();
    if (op == nullptr || op->Inst != Instruction::TextureQuerySize || op->Index >= 2) return node;
    const bool isImage = IsImageSizeQuery(resourceManager, *op);
    if (IsIndexed(resourceManager, *op, isImage) || !IsScaledStage(stage) ||
        (op->Type & SamplerType::Mask) != SamplerType::Texture2D) {
        return node;
    }
    IrArena& arena = op->Arena();
    const int32_t id = hfm.GetOrCreateFunctionId(HelperFunctionName::TextureSizeUnscale);
    for (int i = op->DestsCount() - 1; i >= 0; i--) {
        Operand* d = op->GetDest(i);
        if (d == nullptr) continue;
        Operand* unscaled = OH::MakeLocal(arena);
        for (INode* user : d->Uses.ToVector()) {
            for (int s = 0; s < user->SourcesCount(); s++) {
                if (user->GetSource(s) == d) user->SetSource(s, unscaled);
            }
        }
        Operand* idConst = OH::MakeConstant(arena, id);
        Operand* indexConst = ScaleIndex(resourceManager, *op, isImage);
        Operation* call = arena.NewOperation(Instruction::Call, unscaled, {idConst, d, indexConst});
        node->List()->AddAfter(node, call);
    }
    return node;
}

INode* InsertTexelFetchScaleImpl(HelperFunctionManager& hfm, INode* node, ResourceManager& resourceManager,
                                 ShaderStage stage) {
    TextureOperation* op = node->AsTextureOperation();
    if (op == nullptr) return node;
    const bool isImage = op->Inst == Instruction::ImageLoad;
    if ((op->Inst != Instruction::TextureSample && !isImage) ||
        (!isImage && !HasFlag(op->Flags, TextureFlags::IntCoords)) || IsIndexed(resourceManager, *op, isImage) ||
        !IsScaledStage(stage) || (op->Type & SamplerType::Mask) != SamplerType::Texture2D) {
        return node;
    }
    IrArena& arena = op->Arena();
    const int32_t id = hfm.GetOrCreateFunctionId(HelperFunctionName::TexelFetchScale);
    for (int i = 0; i < 2 && i < op->SourcesCount(); i++) {
        Operand* scaled = OH::MakeLocal(arena);
        Operand* idConst = OH::MakeConstant(arena, id);
        Operand* indexConst = ScaleIndex(resourceManager, *op, isImage);
        Operation* call;
        if (stage == ShaderStage::Fragment) {
            call = arena.NewOperation(Instruction::Call, scaled,
                                      {idConst, op->GetSource(i), indexConst, OH::MakeConstant(arena, i)});
        } else {
            call = arena.NewOperation(Instruction::Call, scaled, {idConst, op->GetSource(i), indexConst});
        }
        node->List()->AddBefore(node, call);
        op->SetSource(i, scaled);
    }
    return node;
}

INode* InsertCoordNormalizationImpl(HelperFunctionManager& hfm, INode* node, ResourceManager& resourceManager,
                                    IGpuAccessor& gpuAccessor, ShaderStage stage) {
    TextureOperation* op = node->AsTextureOperation();
    if (IsIndexed(resourceManager, *op, false)) return node;
    int32_t cbufSlot = 0;
    int32_t handle = 0;
    if (!resourceManager.TryGetCbufSlotAndHandleForTexture(op->Binding, cbufSlot, handle)) return node;
    if (HasFlag(op->Flags, TextureFlags::IntCoords)) return node;
    if (gpuAccessor.QueryTextureUsesNormalizedCoords(handle, cbufSlot)) return node;

    IrArena& arena = op->Arena();
    const SamplerType base = op->Type & SamplerType::Mask;
    const int n = base == SamplerType::TextureCube ? 2 : SamplerTypeExtensions::get_Dimensions(op->Type);
    for (int i = 0; i < n; i++) {
        Operand* size = OH::MakeLocal(arena);
        Operand* dests[1] = {size};
        Operand* sources[1] = {OH::MakeConstant(arena, 0)};
        TextureOperation* query = NewTextureLike(*op, Instruction::TextureQuerySize, i, dests, sources);
        node->List()->AddBefore(node, query);
        resourceManager.SetUsageFlagsForTextureQuery(op->Binding, op->Type);
        Operand* sizeF = GenerateI2f(node, size);
        Operand* normalized =
            InsertBefore(node, Instruction::Divide | Instruction::FP32, {op->GetSource(i), sizeF});
        op->SetSource(i, normalized);
        InsertTextureSizeUnscaleImpl(hfm, query, resourceManager, stage);
    }
    return node;
}

INode* InsertCoordGatherBiasImpl(INode* node, ResourceManager& resourceManager, IGpuAccessor& gpuAccessor) {
    TextureOperation* op = node->AsTextureOperation();
    const int32_t bias = gpuAccessor.QueryHostGatherBiasPrecision();
    if (!HasFlag(op->Flags, TextureFlags::Gather) || bias == 0) return node;
    if (bias < 0 || bias > 29) {
        // 2^(bias + 1) must be a positive int for the conversion below.
        throw Common::ArgumentOutOfRangeException("Gather bias precision must be between 0 and 29.");
    }
    IrArena& arena = op->Arena();
    const int k = LeadingIndexCount(resourceManager, *op);
    const SamplerType base = op->Type & SamplerType::Mask;
    const int n = base == SamplerType::TextureCube ? 2 : SamplerTypeExtensions::get_Dimensions(op->Type);
    const float step = static_cast<float>(1 << (bias + 1));
    for (int i = 0; i < n; i++) {
        Operand* handle = k > 0 ? op->GetSource(0) : nullptr;
        Operand* size = InsertSizeQuery(node, *op, i, handle, OH::MakeConstant(arena, 0));
        Operand* sizeF = GenerateI2f(node, size);
        Operand* scaled =
            InsertBefore(node, Instruction::Multiply | Instruction::FP32, {sizeF, OH::MakeFloatConstant(arena, step)});
        Operand* bump = InsertBefore(node, Instruction::Divide | Instruction::FP32,
                                     {OH::MakeFloatConstant(arena, 1.0f), scaled});
        Operand* biased = InsertBefore(node, Instruction::Add | Instruction::FP32, {op->GetSource(k + i), bump});
        op->SetSource(k + i, biased);
    }
    return node;
}

std::vector<Operand*> InsertTextureBaseSize(INode* node, const TextureOperation& op, Operand* handle, int c) {
    std::vector<Operand*> sizes;
    for (int i = 0; i < c; i++) {
        sizes.push_back(InsertSizeQuery(node, op, i, handle, OH::MakeConstant(op.Arena(), 0)));
    }
    return sizes;
}

// The level a level of detail selects, as a sampler with nearest mip
// filtering selects it: the level of detail clamped to the texture's levels
// (NaN giving level 0) and rounded to the nearest level, a tie to the even
// one (Vulkan lets a host break the tie either way; lavapipe rounds it so).
// A constant of at most one half selects level 0 without asking the texture.
Operand* InsertNearestLevel(INode* node, const TextureOperation& op, Operand* handle, Operand* lod) {
    IrArena& arena = op.Arena();
    if (lod->IsConstant() && !(lod->AsFloat() > 0.5f)) return OH::MakeConstant(arena, 0);
    Operand* levels = InsertSizeQuery(node, op, 3, handle, OH::MakeConstant(arena, 0));
    Operand* last = InsertBefore(node, Instruction::Subtract, {levels, OH::MakeConstant(arena, 1)});
    // A texture reports at least one level; the bound keeps the clamp's range
    // ordered for one that does not.
    last = InsertBefore(node, Instruction::Maximum, {last, OH::MakeConstant(arena, 0)});
    Operand* lastF = GenerateI2f(node, last);
    Operand* clamped =
        InsertBefore(node, Instruction::Clamp | Instruction::FP32, {lod, OH::MakeFloatConstant(arena, 0.0f), lastF});
    Operand* rounded = InsertBefore(node, Instruction::Round | Instruction::FP32, {clamped});
    return InsertBefore(node, Instruction::ConvertFP32ToS32, {rounded});
}

// The level of detail explicit gradients select, by Vulkan's rule for an
// isotropic footprint: log2 of the longer of the two gradients measured in
// texels of level 0. A footprint below one texel is raised to one, which
// selects level 0 as the clamp would, so that zero gradients never reach
// log2 (whose result the host leaves undefined at 0).
Operand* InsertGradientLod(INode* node, const TextureOperation& op, std::span<Operand* const> gradients,
                           Operand* handle, int c) {
    IrArena& arena = op.Arena();
    std::vector<Operand*> sizes = InsertTextureBaseSize(node, op, handle, c);
    for (Operand*& size : sizes) size = GenerateI2f(node, size);
    Operand* longest = nullptr;
    for (int g = 0; g < 2; g++) {
        Operand* squared = nullptr;
        for (int i = 0; i < c; i++) {
            Operand* texels = InsertBefore(node, Instruction::Multiply | Instruction::FP32,
                                           {gradients[static_cast<std::size_t>(g * c + i)],
                                            sizes[static_cast<std::size_t>(i)]});
            Operand* square = InsertBefore(node, Instruction::Multiply | Instruction::FP32, {texels, texels});
            squared = squared == nullptr ? square
                                         : InsertBefore(node, Instruction::Add | Instruction::FP32, {squared, square});
        }
        longest = longest == nullptr ? squared
                                     : InsertBefore(node, Instruction::Maximum | Instruction::FP32, {longest, squared});
    }
    Operand* footprint = InsertBefore(node, Instruction::Maximum | Instruction::FP32,
                                      {longest, OH::MakeFloatConstant(arena, 1.0f)});
    Operand* log = InsertBefore(node, Instruction::LogarithmB2 | Instruction::FP32, {footprint});
    // log2 of the squared length, halved.
    return InsertBefore(node, Instruction::Multiply | Instruction::FP32, {log, OH::MakeFloatConstant(arena, 0.5f)});
}

// Where a sample's level-of-detail operands stand among its sources (-1:
// absent).
struct LevelSources {
    int Gradients = -1; // 2c of them: the x gradient, then the y gradient
    int Level = -1;
    int Bias = -1;
};

// The level whose texels an offset of the sample counts, as an integer: the
// explicit level (a zero level is level 0), the level the gradients select,
// or the implicit level plus the bias. Only fragment shaders have implicit
// levels; elsewhere the implicit level is 0, and the bias is the level, as
// the back ends sample it. In fragment shaders the host's level-of-detail
// query gives the implicit level: the level it reports the sample reads
// (truncated), or, under a bias, the unclamped level of detail plus the bias,
// which then selects a level as an explicit one does.
Operand* InsertSampledLevel(INode* node, const TextureOperation& op, const LevelSources& at,
                            std::span<Operand* const> lodSources, Operand* handle, int c, ShaderStage stage) {
    IrArena& arena = op.Arena();
    auto source = [&](int index) { return op.GetSource(index); };
    Operand* lod;
    if (at.Level >= 0) {
        lod = source(at.Level);
    } else if (at.Gradients >= 0) {
        std::vector<Operand*> gradients;
        for (int i = 0; i < 2 * c; i++) gradients.push_back(source(at.Gradients + i));
        lod = InsertGradientLod(node, op, gradients, handle, c);
    } else if (stage == ShaderStage::Fragment) {
        Operand* query = OH::MakeLocal(arena);
        Operand* dests[1] = {query};
        TextureOperation* lodQuery = NewTextureLike(op, Instruction::Lod, at.Bias >= 0 ? 1 : 0, dests, lodSources);
        lodQuery->SamplerSet = op.SamplerSet;
        lodQuery->SamplerBinding = op.SamplerBinding;
        node->List()->AddBefore(node, lodQuery);
        if (at.Bias < 0) return GenerateLevel(node, query);
        lod = InsertBefore(node, Instruction::Add | Instruction::FP32, {query, source(at.Bias)});
    } else if (at.Bias >= 0) {
        lod = source(at.Bias);
    } else {
        return OH::MakeConstant(arena, 0);
    }
    return InsertNearestLevel(node, op, handle, lod);
}

INode* InsertConstOffsetsImpl(INode* node, ResourceManager& resourceManager, IGpuAccessor& gpuAccessor,
                              ShaderStage stage) {
    TextureOperation* op = node->AsTextureOperation();
    const bool hasOffsets = HasFlag(op->Flags, TextureFlags::Offsets);
    const bool hasOffset = HasFlag(op->Flags, TextureFlags::Offset);
    if (hasOffsets && gpuAccessor.QueryHostSupportsGatherWithOffsets()) return node;
    if (!hasOffset && !hasOffsets) return node;
    if (gpuAccessor.QueryHostSupportsDynamicTextureOffsets()) return node;

    const bool isGather = HasFlag(op->Flags, TextureFlags::Gather);
    const bool isShadow = HasFlag(op->Type, SamplerType::Shadow);
    const int c = SamplerTypeExtensions::get_Dimensions(op->Type);
    const int o = hasOffsets ? 4 * c : c;
    const int h = LeadingIndexCount(resourceManager, *op);

    LevelSources levelSources;
    int keptBeforeOffsets = h + c;
    if (HasFlag(op->Type, SamplerType::Array)) keptBeforeOffsets++;
    if (isShadow) keptBeforeOffsets++;
    if (HasFlag(op->Flags, TextureFlags::Derivatives)) {
        levelSources.Gradients = keptBeforeOffsets;
        keptBeforeOffsets += 2 * c;
    }
    if (HasFlag(op->Type, SamplerType::Multisample) || HasFlag(op->Flags, TextureFlags::LodLevel)) {
        if (!HasFlag(op->Type, SamplerType::Multisample)) levelSources.Level = keptBeforeOffsets;
        keptBeforeOffsets++;
    }
    if (HasFlag(op->Flags, TextureFlags::LodBias)) levelSources.Bias = keptBeforeOffsets + o;
    if (std::max(keptBeforeOffsets + o, levelSources.Bias + 1) > op->SourcesCount())
        return node; // malformed: leave it to the back end

    std::vector<Operand*> kept(op->Sources().begin(), op->Sources().begin() + keptBeforeOffsets);
    std::vector<Operand*> offsets(op->Sources().begin() + keptBeforeOffsets,
                                  op->Sources().begin() + keptBeforeOffsets + o);
    kept.insert(kept.end(), op->Sources().begin() + keptBeforeOffsets + o, op->Sources().end());

    bool allConstant = true;
    for (Operand* offset : offsets) allConstant = allConstant && offset->IsConstant();
    if (allConstant) return node;

    std::vector<Operand*> lodSources(op->Sources().begin(), op->Sources().begin() + h + c);
    Operand* handle = h > 0 ? kept[0] : nullptr;
    const TextureFlags newFlags = op->Flags & ~(TextureFlags::Offset | TextureFlags::Offsets);

    auto makeSample = [&](int32_t index, std::span<Operand* const> dests, std::span<Operand* const> sources) {
        TextureOperation* sample = NewTextureLike(*op, Instruction::TextureSample, index, dests, sources);
        sample->Flags = newFlags;
        // A separate sampler stays bound to the replacement.
        sample->SamplerSet = op->SamplerSet;
        sample->SamplerBinding = op->SamplerBinding;
        return sample;
    };

    INode* result;
    if (hasOffsets && isGather) {
        // Component j of a four-offset gather is texel (i0, j0), the gather's
        // w, of the footprint moved by offset pair j: one gather of w per
        // written component. A depth gather compares in each against its
        // reference, which stays among the kept sources.
        std::vector<Operand*> sizes = InsertTextureBaseSize(node, *op, handle, c);
        INode* p = node;
        INode* last = nullptr;
        int destIndex = 0;
        for (int j = 0; j < 4; j++) {
            if ((op->Index & (1 << j)) == 0) continue;
            std::vector<Operand*> sources = kept;
            for (int i = 0; i < c; i++) {
                Operand* offsetF = GenerateI2f(p, offsets[static_cast<std::size_t>(j * c + i)]);
                Operand* sizeF = GenerateI2f(p, sizes[static_cast<std::size_t>(i)]);
                Operand* f = InsertBefore(p, Instruction::Divide | Instruction::FP32, {offsetF, sizeF});
                Operand* a = InsertBefore(p, Instruction::Add | Instruction::FP32, {kept[static_cast<std::size_t>(h + i)], f});
                sources[static_cast<std::size_t>(h + i)] = a;
            }
            Operand* dest = destIndex < op->DestsCount() ? op->GetDest(destIndex) : nullptr;
            destIndex++;
            Operand* dests[1] = {dest};
            std::span<Operand* const> destSpan =
                dest != nullptr ? std::span<Operand* const>(dests) : std::span<Operand* const>();
            TextureOperation* gather = makeSample(8, destSpan, sources);
            p->List()->AddBefore(p, gather);
            if (last == nullptr) last = gather;
            p = gather;
        }
        // Continue after every new gather: their coordinates already carry the
        // gather bias of the original operation and must not get it again.
        result = last != nullptr ? last : node->ListPrevious();
    } else {
        std::vector<Operand*> sources = kept;
        if (HasFlag(op->Flags, TextureFlags::IntCoords)) {
            for (int i = 0; i < c; i++) {
                Operand* a = InsertBefore(node, Instruction::Add,
                                          {kept[static_cast<std::size_t>(h + i)], offsets[static_cast<std::size_t>(i)]});
                sources[static_cast<std::size_t>(h + i)] = a;
            }
        } else {
            // An offset counts texels of the level sampled; a gather samples
            // level 0.
            std::vector<Operand*> sizes;
            if (isGather) {
                sizes = InsertTextureBaseSize(node, *op, handle, c);
            } else {
                Operand* level = InsertSampledLevel(node, *op, levelSources, lodSources, handle, c, stage);
                for (int i = 0; i < c; i++) sizes.push_back(InsertSizeQuery(node, *op, i, handle, level));
            }
            for (int i = 0; i < c; i++) {
                Operand* offsetF = GenerateI2f(node, offsets[static_cast<std::size_t>(i)]);
                Operand* sizeF = GenerateI2f(node, sizes[static_cast<std::size_t>(i)]);
                Operand* f = InsertBefore(node, Instruction::Divide | Instruction::FP32, {offsetF, sizeF});
                Operand* a = InsertBefore(node, Instruction::Add | Instruction::FP32,
                                          {kept[static_cast<std::size_t>(h + i)], f});
                sources[static_cast<std::size_t>(h + i)] = a;
            }
        }
        TextureOperation* sample = makeSample(op->Index, op->Dests(), sources);
        node->List()->AddBefore(node, sample);
        result = sample;
    }

    node->List()->Remove(node);
    for (int i = 0; i < op->SourcesCount(); i++) op->SetSource(i, nullptr);
    op->set_Dest(nullptr);
    // The replacements were made before the old destinations were dropped,
    // so they are the definitions now.
    return result;
}

} // namespace

bool TexturePass::IsEnabled(IGpuAccessor&, ShaderStage, Translation::TargetLanguage, FeatureFlags) { return true; }

INode* TexturePass::AdaptTextureOperation(const TransformContext& context, INode* node) {
    TextureOperation* texOp = static_cast<TextureOperation*>(node);

    RebindImageSizeQuery(context.ResourceManager, *texOp);
    node = InsertTexelFetchScaleImpl(context.Hfm, node, context.ResourceManager, context.Stage);
    node = InsertTextureSizeUnscaleImpl(context.Hfm, node, context.ResourceManager, context.Stage);

    if (texOp->Inst == Instruction::TextureSample) {
        node = InsertCoordNormalizationImpl(context.Hfm, node, context.ResourceManager, context.GpuAccessor,
                                            context.Stage);
        node = InsertCoordGatherBiasImpl(node, context.ResourceManager, context.GpuAccessor);
        node = InsertConstOffsetsImpl(node, context.ResourceManager, context.GpuAccessor, context.Stage);
        if (texOp->Type == SamplerType::TextureBuffer) {
            // Hosts of this system need no buffer-texture fix-up.
            (void)context.GpuAccessor.QueryHostBufferTextureFixup();
        }
    }
    return node;
}

} // namespace Zerivox::Graphics::Shader::Translation::Transforms
