// Texture emitters with full register operands: TEX, TLD, TLD4, TXD, TMML,
// TXQ and their bindless forms.
#include "Zerivox.Graphics.Shader/Instructions/InstEmitTexture.h"

#include <array>

#include <string>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/Decoders/InstFieldsTexture.h"
#include "Zerivox.Graphics.Shader/IGpuAccessor.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmit.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmitHelper.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmitOperands.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/CommentNode.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContext.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContextInsts.h"
#include "Zerivox.Graphics.Shader/Translation/SaturatingConversion.h"
#include "Zerivox.Graphics.Shader/Translation/ResourceManager.h"

namespace Zerivox::Graphics::Shader::Instructions::InstEmit {

using Decoders::TexDim;
using Decoders::TexQuery;
using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::Operand;
using IntermediateRepresentation::TextureFlags;
using Translation::EmitterContext;
namespace OH = IntermediateRepresentation::OperandHelper;
namespace Ins = Translation::EmitterContextInsts;

namespace {

// Used as a register-index ceiling: destinations are never written at or past it, and
// RegisterCursor::Next gives the constant 0 once it has moved past it.
constexpr int RZ = 255;

Operand* Const(EmitterContext& context, int32_t value) { return OH::MakeConstant(context.Arena(), value); }

// Keeps only the bits under SamplerType::Mask, so a Texture1D that carries the Array or Shadow
// flag still compares equal to Texture1D.
SamplerType BaseType(SamplerType type) { return type & SamplerType::Mask; }

// A 1D texture is sampled as a 2D texture of height one: the caller has
// added the y coordinate 0; the array flag stays.
SamplerType WidenTo2D(SamplerType type) { return (type & ~SamplerType::Mask) | SamplerType::Texture2D; }

// Only the four array dimensions count. TLD4, TXD and TMML call this, while EmitTex reads the
// Array flag of the converted type instead; ConvertSamplerType sets that flag for the same four
// dimensions.
bool IsArray(TexDim dimensions) {
    return dimensions == TexDim::Array1d || dimensions == TexDim::Array2d || dimensions == TexDim::Array3d ||
           dimensions == TexDim::ArrayCube;
}

// No texture of the host (nor of the guest's texture headers) is a 3D array
// or a multisampled 3D texture: a module declaring one could never be bound,
// and GLSL has no name for it.
void CheckThreeDimensional(EmitterContext& context, const char* name, TexDim dimensions, bool isMultisample) {
    // Both checks run before any source register is read, so a rejected instruction emits nothing.
    if (dimensions == TexDim::Array3d)
        InstEmitHelper::ThrowUntranslatable(context, name, "3D textures have no array layers");
    if (isMultisample && dimensions == TexDim::_3d)
        InstEmitHelper::ThrowUntranslatable(context, name, "3D textures have no samples");
}

// Neither SPIR-V nor GLSL lets a cube texture take texel offsets: a cube
// sample with them has no translation.
void CheckCubeOffset(EmitterContext& context, const char* name, TexDim dimensions, bool hasOffset) {
    // A cube texture is only rejected when the form actually carries offsets; a cube sample
    // without them passes.
    if (hasOffset && (dimensions == TexDim::Cube || dimensions == TexDim::ArrayCube))
        InstEmitHelper::ThrowUntranslatable(context, name, "cube textures take no texel offsets");
}

// One register per set bit of the write mask, from rd on, never reaching RZ.
void MaskDests(EmitterContext& context, int rd, int writeMask, OperandList& dests) {
    // Registers are packed from rd, not placed at rd + bit. For example, a mask of 0b1010 with rd
    // 10 gives registers 10 and 11, for components 1 and 3. If rd is 254 and three bits are set,
    // only register 254 is added, so the list can be shorter than the number of set bits.
    int reg = rd;
    for (int bit = 0; bit < 4; bit++) {
        if ((writeMask & (1 << bit)) == 0) continue;
        if (reg >= RZ) break;
        dests.Add(OH::Register(context.Arena(), reg++, Decoders::RegisterType::Gpr));
    }
}

// Bits that only some forms encode; a form without one behaves as with it clear.
namespace Optional {
// InstTld and InstTex are named as forms that have the field, so a misspelt field fails the
// static_assert. Any accessor type without the field reads false here.
ZV_EMIT_OPTIONAL_FIELD(Ms, false, Decoders::InstTld)
ZV_EMIT_OPTIONAL_FIELD(Dc, false, Decoders::InstTex)
} // namespace Optional

// TEX samples at floating-point coordinates; TLD fetches texels at integer
// ones.
enum class TexKind : uint8_t { Sample, Fetch };

// The level-of-detail mode: TEX's field (Lodb in the bindless layout); TLD's
// bit picks between level zero (mode 1) and the level in a register (mode 3).
template <Handle H, TexKind K, typename Op> int TexLodMode(const Op& op) {
    // Fetch forms map their one bit onto EmitTex's mode numbers. Modes above 1 take a register
    // from B; modes 1, 3 and 7 pass an explicit level, and modes 2 and 6 pass a bias. So a TLD
    // with Lod clear gets mode 1, which passes the constant level 0.
    if constexpr (K == TexKind::Fetch) {
        return op.Lod() ? 3 : 1;
    } else if constexpr (H == Handle::Bindless) {
        return op.Lodb();
    } else {
        return op.Lod();
    }
}

// Whether a register holds texel offsets: TEX's Aoffi (Aoffib bindless), TLD's Toff.
template <Handle H, TexKind K, typename Op> bool TexHasOffset(const Op& op) {
    // The offsets register is read from B after the level of detail.
    if constexpr (K == TexKind::Fetch) {
        return op.Toff();
    } else if constexpr (H == Handle::Bindless) {
        return op.Aoffib();
    } else {
        return op.Aoffi();
    }
}

// TEX, TLD: A holds the layer (arrays) and the coordinates; B the bindless
// handle, then the level of detail, offsets, depth reference and sample index
// as the form asks for them.
template <typename Op, Handle H, TexKind K> void EmitTex(EmitterContext& context) {
    const auto op = context.GetOp<Op>();
    // The flags start from the kind (IntCoords for TLD) and the handle type; LodLevel, Offset and
    // LodBias are added below as the sources are appended.
    TextureFlags flags = (K == TexKind::Fetch ? TextureFlags::IntCoords : TextureFlags::None) |
                         (H == Handle::Bindless ? TextureFlags::Bindless : TextureFlags::None);
    const TexDim dimensions = op.Dim();
    const int lodMode = TexLodMode<H, K>(op);
    // Bindless forms pass 0 to EmitTextureSample instead of this value; their handle travels as
    // the first source.
    const int imm = BoundHandle<H>(op);
    const int componentMask = op.WMask();
    const int rdIndex = op.Rd();
    const bool isMultisample = Optional::Ms(op);
    const bool hasDepthCompare = Optional::Dc(op);
    const bool hasOffset = TexHasOffset<H, K>(op);
    // With no destination register nothing is emitted at all, not even the dimension checks below.
    if (rdIndex == RZ) return;

    // Each Next reads the following consecutive register. The order of the Next calls below
    // therefore fixes which register each operand comes from, and reordering them changes the
    // guest layout being read.
    RegisterCursor ra(context, op.Ra());
    RegisterCursor rb(context, op.Rb());
    OperandList sources;

    // The instruction name is picked from the IntCoords flag only for the error message.
    CheckThreeDimensional(context, HasFlag(flags, TextureFlags::IntCoords) ? "TLD" : "TEX", dimensions, isMultisample);
    CheckCubeOffset(context, HasFlag(flags, TextureFlags::IntCoords) ? "TLD" : "TEX", dimensions, hasOffset);
    SamplerType type = ConvertSamplerType(dimensions);
    const bool isArray = HasFlag(type, SamplerType::Array);
    const bool isBindless = HasFlag(flags, TextureFlags::Bindless);
    if (HasFlag(flags, TextureFlags::IntCoords) && BaseType(type) == SamplerType::TextureCube)
        InstEmitHelper::ThrowUntranslatable(context, "TLD", "cube textures have no texel fetch");

    // The layer sits before the coordinates in A, so it is read first but appended after them.
    Operand* arrayIndex = isArray ? ra.Next() : nullptr;
    // The bindless handle is the first register of B, ahead of the level of detail, offsets, depth
    // reference and sample index.
    if (isBindless) {
        Operand* handle = rb.Next();
        sources.Add(handle);
    }

    const bool hasLod = lodMode > 1;
    // Only a plain TLD qualifies here: IntCoords must be the only flag besides Bindless, with no
    // level, offset, depth compare, array or samples. Bindless forms always take the buffer type,
    // while bound forms ask the accessor about the bound texture.
    if (type == SamplerType::Texture1D && (flags & ~TextureFlags::Bindless) == TextureFlags::IntCoords &&
        !hasDepthCompare && !hasLod && !hasOffset && !isArray && !isMultisample) {
        // A texel fetch from a 1D texture may really read a buffer texture.
        if (isBindless || context.GpuAccessor().QuerySamplerType(imm, -1) == SamplerType::TextureBuffer) {
            type = SamplerType::TextureBuffer;
        }
    }

    // The coordinate count comes from the possibly replaced type; for example, a 2D array reads
    // two coordinates from A after its layer.
    const int coords = SamplerTypeExtensions::get_Dimensions(type);
    for (int i = 0; i < coords; i++) {
        Operand* coord = ra.Next();
        sources.Add(coord);
    }
    // Widening happens after the coordinates are counted, so coords stays 1 for a 1D texture. The
    // offset and derivative code below relies on that to append its own zero for y.
    if (BaseType(type) == SamplerType::Texture1D) {
        sources.Add(Const(context, 0));
        type = WidenTo2D(type);
    }
    if (isArray) sources.Add(arrayIndex);

    // The level is read from B before the offsets, even when only a bias or an explicit level uses
    // it.
    Operand* lodValue = hasLod ? rb.Next() : Const(context, 0);
    Operand* packedOffsets = hasOffset ? rb.Next() : nullptr;

    if (hasDepthCompare) {
        if (BaseType(type) == SamplerType::Texture3D)
            InstEmitHelper::ThrowUntranslatable(context, "TEX", "3D textures have no depth comparison");
        Operand* reference = rb.Next();
        sources.Add(reference);
        type |= SamplerType::Shadow;
    }
    // An explicit level is never added for multisampled or buffer textures, even in modes 1, 3 and
    // 7.
    if ((lodMode == 1 || lodMode == 3 || lodMode == 7) && !isMultisample && type != SamplerType::TextureBuffer) {
        sources.Add(lodValue);
        flags |= TextureFlags::LodLevel;
    }
    // Each coordinate takes a signed 4-bit field at bits 4i to 4i+3. For example, a packed word of
    // 0x2F gives the offsets x = -1 and y = 2. A 1D texture gets a zero y offset to match its
    // widened coordinates.
    if (hasOffset) {
        for (int i = 0; i < coords; i++) {
            Operand* offset = Ins::BitfieldExtractS32(context, packedOffsets, Const(context, 4 * i), Const(context, 4));
            sources.Add(offset);
        }
        if (coords == 1) sources.Add(Const(context, 0));
        flags |= TextureFlags::Offset;
    }
    if (lodMode == 2 || lodMode == 6) {
        sources.Add(lodValue);
        flags |= TextureFlags::LodBias;
    }
    // The sample index is the last register of B.
    if (isMultisample) {
        Operand* sample = rb.Next();
        sources.Add(sample);
        type |= SamplerType::Multisample;
    }

    OperandList dests;
    MaskDests(context, rdIndex, componentMask, dests);
    // Bindless forms pass handle 0; the handle operand already leads the sources.
    EmitTextureSample(context, type, flags, isBindless ? 0 : imm, componentMask, dests.Span(), sources.Span());
}

// TLD4: gathers one component (TexComp) of the four texels around the
// coordinates; offsetMode 1 takes one offset, 2 one per texel.
template <typename Op, Handle H> void EmitTld4(EmitterContext& context) {
    constexpr bool isBindless = H == Handle::Bindless;
    const auto op = context.GetOp<Op>();
    const TexDim dimensions = op.Dim();
    const int imm = BoundHandle<H>(op);
    const int componentMask = op.WMask();
    const int dest = op.Rd();
    // Offset mode 1 reads one register of offsets and mode 2 reads two; any other value reads
    // none.
    const int offsetMode = op.Offset();
    const bool hasDepthCompare = op.Dc();
    if (dest == RZ) return;
    // Both 3D dimensions are rejected here, before any register is read.
    if (dimensions == TexDim::_3d || dimensions == TexDim::Array3d)
        InstEmitHelper::ThrowUntranslatable(context, "TLD4", "3D textures cannot be gathered");
    CheckCubeOffset(context, "TLD4", dimensions, offsetMode == 1 || offsetMode == 2);

    RegisterCursor ra(context, op.Ra());
    RegisterCursor rb(context, op.Rb());
    OperandList sources;

    const bool isArray = IsArray(dimensions);
    Operand* arrayIndex = isArray ? ra.Next() : nullptr;

    SamplerType type = ConvertSamplerType(dimensions);
    TextureFlags flags = TextureFlags::Gather;
    // TLD4 takes the bindless handle from B, as TEX does.
    if (isBindless) {
        Operand* handle = rb.Next();
        sources.Add(handle);
        flags |= TextureFlags::Bindless;
    }

    const int coords = SamplerTypeExtensions::get_Dimensions(type);
    for (int i = 0; i < coords; i++) {
        Operand* coord = ra.Next();
        sources.Add(coord);
    }
    const bool is1D = BaseType(type) == SamplerType::Texture1D;
    if (is1D) {
        sources.Add(Const(context, 0));
        type = WidenTo2D(type);
    }
    if (isArray) sources.Add(arrayIndex);

    // The offset registers come before the depth reference in B, but their values are appended
    // after it in sources.
    Operand* offsetRegs[2] = {nullptr, nullptr};
    if (offsetMode == 1 || offsetMode == 2) offsetRegs[0] = rb.Next();
    if (offsetMode == 2) offsetRegs[1] = rb.Next();

    if (hasDepthCompare) {
        Operand* reference = rb.Next();
        sources.Add(reference);
        type |= SamplerType::Shadow;
    }
    // Coordinates are at most 2 here, because 3D and offset cubes are rejected, so there are at
    // most 8 values. Each is a signed 6-bit field at bits 8(i%4) of the register selected by i/4.
    // For example, in mode 2 with 2D coordinates, values 0 to 3 come from the first register and 4
    // to 7 from the second.
    if (offsetMode == 1 || offsetMode == 2) {
        const int count = offsetMode == 2 ? 4 : 1;
        for (int i = 0; i < count * coords; i++) {
            Operand* offset = Ins::BitfieldExtractS32(context, offsetRegs[(i / 4) % 2], Const(context, 8 * (i % 4)),
                                                      Const(context, 6));
            sources.Add(offset);
        }
        // In 1D, one zero per offset is appended after all of the x offsets.
        if (is1D) {
            for (int i = 0; i < count; i++) sources.Add(Const(context, 0));
        }
        flags |= offsetMode == 2 ? TextureFlags::Offsets : TextureFlags::Offset;
    }
    // The gathered component is passed only without a depth reference.
    if (!hasDepthCompare) sources.Add(Const(context, op.TexComp()));

    OperandList dests;
    MaskDests(context, dest, componentMask, dests);
    EmitTextureSample(context, type, flags, imm, componentMask, dests.Span(), sources.Span());
}

// TXD: samples with explicit derivatives; A holds the bindless handle, the
// coordinates and a word packing the layer and offsets, B the derivatives.
template <typename Op, Handle H> void EmitTxd(EmitterContext& context) {
    constexpr bool isBindless = H == Handle::Bindless;
    const auto op = context.GetOp<Op>();
    const TexDim dimensions = op.Dim();
    const int imm = BoundHandle<H>(op);
    const int componentMask = op.WMask();
    const int dest = op.Rd();
    const bool hasOffset = op.Toff();
    if (dest == RZ) return;
    // TXD checks 3D arrays only; multisampling is not a TXD form.
    CheckThreeDimensional(context, "TXD", dimensions, false);
    CheckCubeOffset(context, "TXD", dimensions, hasOffset);

    RegisterCursor ra(context, op.Ra());
    RegisterCursor rb(context, op.Rb());
    OperandList sources;

    TextureFlags flags = TextureFlags::Derivatives;
    if (isBindless) {
        // Unlike TEX and TLD4, TXD reads the bindless handle from A, ahead of the coordinates.
        Operand* handle = ra.Next();
        sources.Add(handle);
        flags |= TextureFlags::Bindless;
    }

    SamplerType type = ConvertSamplerType(dimensions);
    const int coords = SamplerTypeExtensions::get_Dimensions(type);
    for (int i = 0; i < coords; i++) {
        Operand* coord = ra.Next();
        sources.Add(coord);
    }
    const bool is1D = BaseType(type) == SamplerType::Texture1D;
    if (is1D) {
        sources.Add(Const(context, 0));
        type = WidenTo2D(type);
    }

    // This word is always consumed after the coordinates. The layer is in its low 16 bits, and the
    // offsets are 4-bit signed fields from bit 16 up, so 0x00210003 gives layer 3 with offsets x 1
    // and y 2.
    Operand* packed = ra.Next();
    if (IsArray(dimensions)) {
        Operand* layer = Ins::BitwiseAnd(context, packed, Const(context, 0xFFFF));
        sources.Add(layer);
    }
    // The registers hold each coordinate's pair (d/dx, d/dy) in turn; the
    // operation takes every d/dx first, then every d/dy.
    std::array<Operand*, 6> derivatives{};
    // With 2D coordinates, B holds dx.x, dy.x, dx.y and dy.y, and the loop below appends them as
    // dx.x, dx.y, dy.x, dy.y. Six slots cover the three coordinates of a cube.
    for (int i = 0; i < coords * 2; i++) {
        derivatives[static_cast<std::size_t>(i)] = rb.Next();
    }
    for (int axis = 0; axis < 2; axis++) {
        for (int i = 0; i < coords; i++) {
            sources.Add(derivatives[static_cast<std::size_t>(2 * i + axis)]);
        }
        // A 1D texture gets a zero derivative for its widened y after each axis.
        if (is1D) sources.Add(Const(context, 0));
    }
    if (hasOffset) {
        for (int i = 0; i < coords; i++) {
            Operand* offset = Ins::BitfieldExtractS32(context, packed, Const(context, 16 + 4 * i), Const(context, 4));
            sources.Add(offset);
        }
        if (is1D) sources.Add(Const(context, 0));
        flags |= TextureFlags::Offset;
    }

    OperandList dests;
    MaskDests(context, dest, componentMask, dests);
    EmitTextureSample(context, type, flags, imm, componentMask, dests.Span(), sources.Span());
}

// TMML: the level of detail a sample at the coordinates would use, as 8.8
// fixed point.
template <typename Op, Handle H> void EmitTmml(EmitterContext& context) {
    constexpr bool isBindless = H == Handle::Bindless;
    const auto op = context.GetOp<Op>();
    const TexDim dimensions = op.Dim();
    const int imm = BoundHandle<H>(op);
    const int componentMask = op.WMask();
    const int dest = op.Rd();
    if (dest == RZ) return;
    CheckThreeDimensional(context, "TMML", dimensions, false);

    RegisterCursor ra(context, op.Ra());
    RegisterCursor rb(context, op.Rb());
    OperandList sources;

    TextureFlags flags = TextureFlags::None;
    if (isBindless) {
        // TMML takes its bindless handle from B; the coordinates and layer come from A.
        Operand* handle = rb.Next();
        sources.Add(handle);
        flags = TextureFlags::Bindless;
    }

    SamplerType type = ConvertSamplerType(dimensions);
    const bool isArray = IsArray(dimensions);
    Operand* arrayIndex = isArray ? ra.Next() : nullptr;
    const int coords = SamplerTypeExtensions::get_Dimensions(type);
    for (int i = 0; i < coords; i++) {
        Operand* coord = ra.Next();
        sources.Add(coord);
    }
    if (BaseType(type) == SamplerType::Texture1D) {
        sources.Add(Const(context, 0));
        type = WidenTo2D(type);
    }
    if (isArray) sources.Add(arrayIndex);

    // The binding is looked up under the Lod operation for bound textures; bindless forms use (0,
    // 0).
    const SetBindingPair setBinding =
        isBindless ? SetBindingPair(0, 0)
                   : context.ResourceManager->GetTextureOrImageBinding(Instruction::Lod, type, TextureFormat::Unknown,
                                                                       flags, -1, imm, 1, false);

    int reg = dest;
    // Destinations are packed from dest as in MaskDests, but each set component gets its own query
    // or zero.
    for (int c = 0; c < 4; c++) {
        if ((componentMask & (1 << c)) == 0) continue;
        if (reg >= RZ) break;
        Operand* d = OH::Register(context.Arena(), reg++, Decoders::RegisterType::Gpr);
        if (c < 2) {
            // The query answers (unclamped, clamped); the guest wants them the other way round.
            Operand* lod = Ins::Lod(context, type, flags, setBinding, c ^ 1, sources.Span());
            // The level in 1/256ths. The query may answer an infinite
            // level (no change of the coordinates) or NaN (NaN
            // coordinates): the conversion saturates, NaN giving 0.
            Operand* scaled = Ins::FPMultiply(context, lod, OH::MakeFloatConstant(context.Arena(), 256.0f));
            // For example, a level of 2.5 becomes 640 (0x280) in the destination.
            Operand* fixed = Translation::SaturatingConversion::TruncateToS32(context, scaled);
            Ins::Copy(context, d, fixed);
        } else {
            // The z and w components get 0, with a note left in the IR.
            context.Add(context.Arena().NewComment("Unsupported component z or w found"));
            Ins::Copy(context, d, Const(context, 0));
        }
    }
}

// The name is used only for the log message; a value outside the listed cases is logged by its
// number.
std::string QueryName(TexQuery query) {
    switch (query) {
    case TexQuery::TexHeaderDimension: return "TexHeaderDimension";
    case TexQuery::TexHeaderTextureType: return "TexHeaderTextureType";
    case TexQuery::TexHeaderSamplerPos: return "TexHeaderSamplerPos";
    case TexQuery::TexSamplerFilter: return "TexSamplerFilter";
    case TexQuery::TexSamplerLod: return "TexSamplerLod";
    case TexQuery::TexSamplerWrap: return "TexSamplerWrap";
    case TexQuery::TexSamplerBorderColor: return "TexSamplerBorderColor";
    }
    return std::to_string(static_cast<int32_t>(query));
}

// TXQ: size or sample count of the texture, written per the write mask.
template <typename Op, Handle H> void EmitTxq(EmitterContext& context) {
    constexpr bool isBindless = H == Handle::Bindless;
    const auto op = context.GetOp<Op>();
    const TexQuery query = op.Query();
    const int imm = BoundHandle<H>(op);
    const int componentMask = op.WMask();
    const int dest = op.Rd();
    if (dest == RZ) return;

    RegisterCursor ra(context, op.Ra());
    OperandList sources;
    if (isBindless) {
        Operand* handle = ra.Next();
        sources.Add(handle);
    }
    // A level-of-detail register is always read after the bindless handle in A, even for the
    // sample-count query.
    Operand* lod = ra.Next();
    sources.Add(lod);

    SamplerType type;
    TextureFlags flags;
    // Bound forms ask the accessor for the texture's type. Bindless forms choose one: 2D
    // multisample for the sample query, and otherwise 3D when the z component is requested, else
    // 2D.
    if (!isBindless) {
        type = context.GpuAccessor().QuerySamplerType(imm, -1);
        flags = TextureFlags::None;
    } else {
        if (query == TexQuery::TexHeaderTextureType) {
            type = SamplerType::Texture2D | SamplerType::Multisample;
        } else {
            type = (componentMask & 4) != 0 ? SamplerType::Texture3D : SamplerType::Texture2D;
        }
        flags = TextureFlags::Bindless;
    }

    if (query == TexQuery::TexHeaderDimension) {
        const SetBindingPair setBinding =
            isBindless ? SetBindingPair(0, 0)
                       : context.ResourceManager->GetTextureOrImageBinding(
                             Instruction::TextureQuerySize, type, TextureFormat::Unknown, flags, -1, imm, 1, false);
        int reg = dest;
        // Each set component c receives size query c; the registers are packed from dest.
        for (int c = 0; c < 4; c++) {
            if ((componentMask & (1 << c)) == 0) continue;
            if (reg >= RZ) break;
            Operand* d = OH::Register(context.Arena(), reg++, Decoders::RegisterType::Gpr);
            Operand* size = Ins::TextureQuerySize(context, type, flags, setBinding, c, sources.Span());
            Ins::Copy(context, d, size);
        }
    } else if (query == TexQuery::TexHeaderTextureType) {
        const SetBindingPair setBinding =
            isBindless ? SetBindingPair(0, 0)
                       : context.ResourceManager->GetTextureOrImageBinding(
                             Instruction::TextureQuerySamples, type, TextureFormat::Unknown, flags, -1, imm, 1, false);
        // Only the z component receives the sample count. Its register follows one register for
        // each of x and y that is also set, so a mask of 0b101 writes dest + 1.
        if ((componentMask & 4) != 0) {
            int reg = dest;
            if ((componentMask & 1) != 0) reg++;
            if ((componentMask & 2) != 0) reg++;
            if (reg < RZ) {
                Operand* d = OH::Register(context.Arena(), reg, Decoders::RegisterType::Gpr);
                Operand* samples = Ins::TextureQuerySamples(context, type, flags, setBinding, sources.Span());
                Ins::Copy(context, d, samples);
            }
        }
    } else {
        // Other queries only log; the destinations keep their previous values.
        context.GpuAccessor().Log("Invalid or unsupported query type \"" + QueryName(query) + "\".");
    }
}

} // namespace

// A cursor at RZ itself still reads register RZ, and only past it does Next give constant 0. The
// copy is emitted at the time of reading, before the instruction's destinations are written.
Operand* RegisterCursor::Next() {
    if (_next > RZ) return OH::MakeConstant(_context->Arena(), 0);
    Operand* reg = OH::Register(_context->Arena(), _next++, Decoders::RegisterType::Gpr);
    return Ins::Copy(*_context, reg);
}

// The Array flag is set for exactly the four array dimensions; any other value throws, naming its
// number.
SamplerType ConvertSamplerType(TexDim dimensions) {
    switch (dimensions) {
    case TexDim::_1d: return SamplerType::Texture1D;
    case TexDim::Array1d: return SamplerType::Texture1D | SamplerType::Array;
    case TexDim::_2d: return SamplerType::Texture2D;
    case TexDim::Array2d: return SamplerType::Texture2D | SamplerType::Array;
    case TexDim::_3d: return SamplerType::Texture3D;
    case TexDim::Array3d: return SamplerType::Texture3D | SamplerType::Array;
    case TexDim::Cube: return SamplerType::TextureCube;
    case TexDim::ArrayCube: return SamplerType::TextureCube | SamplerType::Array;
    }
    throw Common::ArgumentException("Invalid texture dimensions \"" +
                                    std::to_string(static_cast<int32_t>(dimensions)) + "\".");
}

// Bound textures get their set and binding from the resource manager, keyed by handle. Bindless
// ones keep (0, 0), since the handle is among the sources.
void EmitTextureSample(EmitterContext& context, SamplerType type, TextureFlags flags, int handle, int componentMask,
                       std::span<Operand* const> dests, std::span<Operand* const> sources) {
    SetBindingPair setBinding(0, 0);
    if (!HasFlag(flags, TextureFlags::Bindless)) {
        setBinding = context.ResourceManager->GetTextureOrImageBinding(Instruction::TextureSample, type,
                                                                        TextureFormat::Unknown, flags, -1, handle, 1,
                                                                        false);
    }
    Ins::TextureSample(context, type, flags, setBinding, componentMask, dests, sources);
}

// TEX, TLD

void Tex(EmitterContext& context) { EmitTex<Decoders::InstTex, Handle::Bound, TexKind::Sample>(context); }
void TexB(EmitterContext& context) { EmitTex<Decoders::InstTexB, Handle::Bindless, TexKind::Sample>(context); }
// TLD shares EmitTex with the Fetch kind, which sets IntCoords, reads Toff for offsets and turns
// its Lod bit into mode 1 or 3.
void Tld(EmitterContext& context) { EmitTex<Decoders::InstTld, Handle::Bound, TexKind::Fetch>(context); }
void TldB(EmitterContext& context) { EmitTex<Decoders::InstTldB, Handle::Bindless, TexKind::Fetch>(context); }

// TLD4, TXD, TMML, TXQ

void Tld4(EmitterContext& context) { EmitTld4<Decoders::InstTld4, Handle::Bound>(context); }
// Bindless TLD4 takes its handle from B.
void Tld4B(EmitterContext& context) { EmitTld4<Decoders::InstTld4B, Handle::Bindless>(context); }
void Txd(EmitterContext& context) { EmitTxd<Decoders::InstTxd, Handle::Bound>(context); }
// Bindless TXD takes its handle from A.
void TxdB(EmitterContext& context) { EmitTxd<Decoders::InstTxdB, Handle::Bindless>(context); }
void Tmml(EmitterContext& context) { EmitTmml<Decoders::InstTmml, Handle::Bound>(context); }
void TmmlB(EmitterContext& context) { EmitTmml<Decoders::InstTmmlB, Handle::Bindless>(context); }
void Txq(EmitterContext& context) { EmitTxq<Decoders::InstTxq, Handle::Bound>(context); }
// Bindless TXQ takes its handle from A, before the level-of-detail register.
void TxqB(EmitterContext& context) { EmitTxq<Decoders::InstTxqB, Handle::Bindless>(context); }

} // namespace Zerivox::Graphics::Shader::Instructions::InstEmit
