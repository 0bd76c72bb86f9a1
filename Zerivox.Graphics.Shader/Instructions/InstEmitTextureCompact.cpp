// Compact texture emitters: TEXS, TLDS, TLD4S and their F16 forms. A 4-bit
// target picks a whole recipe (type, flags, which register run holds which
// operand); the results go to two register pairs.
#include <cstdint>

#include "Zerivox.Graphics.Shader/Decoders/InstFieldsTexture.h"
#include "Zerivox.Graphics.Shader/IGpuAccessor.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmit.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmitOperands.h"
#include "Zerivox.Graphics.Shader/Instructions/InstEmitTexture.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContext.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContextInsts.h"

namespace Zerivox::Graphics::Shader::Instructions::InstEmit {

using IntermediateRepresentation::Operand;
using IntermediateRepresentation::TextureFlags;
using Translation::EmitterContext;
namespace OH = IntermediateRepresentation::OperandHelper;
namespace Ins = Translation::EmitterContextInsts;

namespace {

// A destination equal to 255 is the zero register: EmitTexs stops early when both destinations are
// 255. In the F32 path, a component mapped to it goes to a local that nothing reads.
constexpr int RZ = 255;

// EmitTexs picks one of three operand-layout branches from this at compile time; only the Texs and
// Tlds branches read a 4-bit target.
enum class TexsType : uint8_t { Texs, Tlds, Tld4s };

// The F16 forms pack the results as half pairs into the two register pairs.
enum class TexsResult : uint8_t { F32, F16 };

// TLD4S has no write-mask code: it writes all four components (code 4).
namespace Optional {
ZV_EMIT_OPTIONAL_FIELD(WMask, 4, Decoders::InstTexs)
} // namespace Optional

// RGBA component mask by write-mask code; row 1 when the second pair is written.
constexpr int TexsComponentMaskTable[2][8] = {
    {0x1, 0x2, 0x4, 0x8, 0x3, 0x9, 0xa, 0xc},
    {0x7, 0xb, 0xd, 0xe, 0xf, 0x0, 0x0, 0x0},
};

// Targets 14 and 15 map to None, which makes EmitTexs return without emitting anything. Target 0
// is reported as 1D here, but EmitTexs later samples it as 2D with a zero y coordinate.
SamplerType ConvertTexsSamplerType(int target) {
    switch (target) {
    case 0: return SamplerType::Texture1D;
    case 1:
    case 2:
    case 3: return SamplerType::Texture2D;
    case 4:
    case 5:
    case 6: return SamplerType::Texture2D | SamplerType::Shadow;
    case 7:
    case 8: return SamplerType::Texture2D | SamplerType::Array;
    case 9: return SamplerType::Texture2D | SamplerType::Array | SamplerType::Shadow;
    case 10:
    case 11: return SamplerType::Texture3D;
    case 12:
    case 13: return SamplerType::TextureCube;
    default: return SamplerType::None;
    }
}

// LodLevel means the sample carries an explicit level operand. EmitTexs supplies it as constant
// zero for targets 0, 2, 6, 8, 9 and 11, and reads a register for 3, 5 and 13.
TextureFlags ConvertTexsTextureFlags(int target) {
    switch (target) {
    case 0:
    case 2:
    case 3:
    case 5:
    case 6:
    case 8:
    case 9:
    case 11:
    case 13: return TextureFlags::LodLevel;
    default: return TextureFlags::None;
    }
}

// Targets 3, 9, 10, 11, 13, 14 and 15 map to None, so EmitTexs emits nothing for them.
SamplerType ConvertTldsSamplerType(int target) {
    switch (target) {
    case 0:
    case 1: return SamplerType::Texture1D;
    case 2:
    case 4:
    case 5:
    case 12: return SamplerType::Texture2D;
    case 6: return SamplerType::Texture2D | SamplerType::Multisample;
    case 7: return SamplerType::Texture3D;
    case 8: return SamplerType::Texture2D | SamplerType::Array;
    default: return SamplerType::None;
    }
}

// EmitTexs ORs IntCoords into whatever this returns. The Offset targets 4 and 12 also use one more
// B register that holds packed offsets.
TextureFlags ConvertTldsTextureFlags(int target) {
    switch (target) {
    case 0:
    case 1:
    case 2:
    case 5:
    case 6:
    case 7:
    case 8: return TextureFlags::LodLevel;
    case 4:
    case 12: return TextureFlags::LodLevel | TextureFlags::Offset;
    default: return TextureFlags::None;
    }
}

// Takes one register from the B run and adds `count` signed fields of it.
void AddTextureOffset(EmitterContext& context, RegisterCursor& rb, OperandList& sources, int count, int stride,
                      int size) {
    // Field i is bits stride*i up to stride*i + size of this one register, sign-extended. With the
    // TLDS stride 4 and size 4, a low nibble of 0xF yields -1 and bits 4 to 7 give the second
    // offset. With the TLD4S stride 8 and size 6, bits 0 to 5 and 8 to 13 are read.
    Operand* packed = rb.Next();
    for (int i = 0; i < count; i++) {
        Operand* offset = Ins::BitfieldExtractS32(context, packed, OH::MakeConstant(context.Arena(), stride * i),
                                                  OH::MakeConstant(context.Arena(), size));
        sources.Add(offset);
    }
}

// Builds the operand list, sampler type and flags for the chosen layout, derives the component
// mask and emits one sample; the F16 forms pack the results afterwards. An invalid target, or two
// zero-register destinations, leave no IR at all.
template <typename Op, TexsType T, TexsResult R> void EmitTexs(EmitterContext& context) {
    constexpr bool isF16 = R == TexsResult::F16;
    const auto op = context.GetOp<Op>();
    const int imm = op.TidB();
    const int dest = op.Rd();
    const int dest2 = op.Rd2();
    if (dest == RZ && dest2 == RZ) return;

    // Each call creates a new constant, so every zero operand is its own object.
    auto zero = [&]() { return OH::MakeConstant(context.Arena(), 0); };
    // Operands are taken from the A and B runs in the order of the Next calls below, so moving a
    // call changes which register feeds which operand.
    RegisterCursor ra(context, op.Ra());
    RegisterCursor rb(context, op.Rb());
    OperandList sources;
    SamplerType type;
    TextureFlags flags;

    if constexpr (T == TexsType::Texs) {
        const int target = op.Target();
        type = ConvertTexsSamplerType(target);
        if (type == SamplerType::None) return;
        flags = ConvertTexsTextureFlags(target);

        // For the array targets the list ends up as x, y, layer, then the reference for target 9,
        // then a zero level for 8 and 9; target 7 has no LodLevel flag.
        if (target >= 7 && target <= 9) {
            // The first A register is the layer, the second x.
            Operand* arrayIndex = ra.Next();
            Operand* x = ra.Next();
            sources.Add(x);
            Operand* y = rb.Next();
            sources.Add(y);
            sources.Add(arrayIndex);
            if (HasFlag(type, SamplerType::Shadow)) {
                Operand* reference = rb.Next();
                sources.Add(reference);
            }
            if (HasFlag(flags, TextureFlags::LodLevel)) sources.Add(zero());
        } else {
            switch (target) {
            // 1D is sampled as 2D, with x from A, y = 0 and level 0; for example, A = R2 gives the
            // operands (R2, 0, 0).
            case 0:
                sources.Add(ra.Next());
                sources.Add(zero());
                sources.Add(zero());
                type = SamplerType::Texture2D;
                break;
            case 1:
                sources.Add(ra.Next());
                sources.Add(rb.Next());
                break;
            case 2:
                sources.Add(ra.Next());
                sources.Add(rb.Next());
                sources.Add(zero());
                break;
            // Three operands, two from A and one from B; target 3 is plain 2D with LodLevel, so
            // its B register is the level.
            case 3:
            case 4:
            case 10:
            case 12:
                sources.Add(ra.Next());
                sources.Add(ra.Next());
                sources.Add(rb.Next());
                break;
            // Four operands, two from each run, with the A pair first.
            case 5:
            case 13:
                sources.Add(ra.Next());
                sources.Add(ra.Next());
                sources.Add(rb.Next());
                sources.Add(rb.Next());
                break;
            // Three registers plus a zero level, because both targets carry LodLevel.
            case 6:
            case 11:
                sources.Add(ra.Next());
                sources.Add(ra.Next());
                sources.Add(rb.Next());
                sources.Add(zero());
                break;
            }
        }
    } else if constexpr (T == TexsType::Tlds) {
        const int target = op.Target();
        type = ConvertTldsSamplerType(target);
        if (type == SamplerType::None) return;
        // Every TLDS fetch uses integer coordinates.
        flags = ConvertTldsTextureFlags(target) | TextureFlags::IntCoords;

        // Only target 0 asks the accessor about the bound sampler; if it is a texture buffer, just
        // the x operand is kept and the level flag is dropped.
        if (target == 0 && context.GpuAccessor().QuerySamplerType(imm, -1) == SamplerType::TextureBuffer) {
            type = SamplerType::TextureBuffer;
            flags &= ~TextureFlags::LodLevel;
        }

        switch (target) {
        case 0:
            sources.Add(ra.Next());
            if (type != SamplerType::TextureBuffer) {
                sources.Add(zero());
                sources.Add(zero());
                type = SamplerType::Texture2D;
            }
            break;
        // 1D with a level is also sampled as 2D, with x from A, y = 0 and the level from B.
        case 1:
            sources.Add(ra.Next());
            sources.Add(zero());
            sources.Add(rb.Next());
            type = SamplerType::Texture2D;
            break;
        case 2:
            sources.Add(ra.Next());
            sources.Add(rb.Next());
            sources.Add(zero());
            break;
        // The level is zero and the B run is left untouched here, so the offset register read
        // below is the first B register.
        case 4:
            sources.Add(ra.Next());
            sources.Add(ra.Next());
            sources.Add(zero());
            break;
        case 5:
        case 6:
        case 12:
            sources.Add(ra.Next());
            sources.Add(ra.Next());
            sources.Add(rb.Next());
            break;
        case 7:
            sources.Add(ra.Next());
            sources.Add(ra.Next());
            sources.Add(rb.Next());
            sources.Add(zero());
            break;
        // Here the layer comes from A while x and y come from B, the reverse of the TEXS array
        // targets.
        case 8:
            sources.Add(rb.Next());
            sources.Add(rb.Next());
            sources.Add(ra.Next());
            sources.Add(zero());
            break;
        }

        if (HasFlag(flags, TextureFlags::Offset)) {
            // The number of offsets read equals the type's dimensions; both Offset targets are 2D,
            // which gives two 4-bit offsets.
            AddTextureOffset(context, rb, sources, SamplerTypeExtensions::get_Dimensions(type), 4, 4);
        }
    } else {
        // With a depth compare or offsets, both coordinates come from A so that B is left for the
        // offset register and the reference; otherwise x is in A and y in B.
        if (op.Dc() || op.Aoffi()) {
            sources.Add(ra.Next());
            sources.Add(ra.Next());
        } else {
            sources.Add(ra.Next());
            sources.Add(rb.Next());
        }
        type = SamplerType::Texture2D;
        flags = TextureFlags::Gather;
        // Index just past the coordinates, kept so that the reference can be inserted ahead of
        // offsets that are added after it.
        const int coordsEnd = sources.Count();
        if (op.Aoffi()) {
            AddTextureOffset(context, rb, sources, 2, 8, 6);
            flags |= TextureFlags::Offset;
        }
        if (!op.Dc()) {
            // Without a depth compare, the component selector is passed as a trailing constant
            // operand.
            sources.Add(OH::MakeConstant(context.Arena(), op.TexComp()));
        } else {
            // The reference comes after the offset register but stands before the offsets.
            Operand* reference = rb.Next();
            // With both Dc and Aoffi set, the list becomes x, y, reference, offset x, offset y.
            sources.Insert(coordsEnd, reference);
            type |= SamplerType::Shadow;
        }
    }

    // For example, mask code 1 gives 0xb (R, G, A) when two pairs are written and 0x2 (G) with one
    // pair. In row 1, codes 5 to 7 give 0 and leave no destinations.
    const int componentMask = TexsComponentMaskTable[dest2 != RZ ? 1 : 0][Optional::WMask(op) & 7];

    OperandList dests;
    Operand* halves[4] = {nullptr, nullptr, nullptr, nullptr};
    int count = 0;
    // The register is picked by the position of the component among enabled ones, not by c. With
    // mask 0xb, dest R4 and dest2 R8, R goes to R4, G to R5 and A to R8.
    for (int c = 0; c < 4; c++) {
        if ((componentMask & (1 << c)) == 0) continue;
        if (isF16) {
            // F16 results land in locals and are packed into the pairs after the sample.
            Operand* local = OH::MakeLocal(context.Arena());
            halves[count] = local;
            dests.Add(local);
        } else {
            const int base = count < 2 ? dest : dest2;
            // A pair from R254 ends at the zero register as well. Writes to
            // it are dropped; the sample still needs an operand for the
            // component, so it gets one that nothing reads (a constant
            // cannot be a destination).
            const int reg = base == RZ ? RZ : base + (count & 1);
            if (reg == RZ) {
                dests.Add(OH::MakeLocal(context.Arena()));
            } else {
                dests.Add(OH::Register(context.Arena(), reg, Decoders::RegisterType::Gpr));
            }
        }
        count++;
    }

    // Destinations are listed only for enabled components and in component order, matching
    // componentMask.
    EmitTextureSample(context, type, flags, imm, componentMask, dests.Span(), sources.Span());

    if constexpr (isF16) {
        // Halves 0 and 1 pack into dest, and 2 and 3 into dest2. An absent component packs as 0.0,
        // so mask 0x7 writes pack(R, G) and pack(B, 0).
        for (int pair = 0; pair < 2; pair++) {
            Operand* lo = halves[pair * 2] != nullptr ? halves[pair * 2] : OH::MakeFloatConstant(context.Arena(), 0.0f);
            Operand* hi =
                halves[pair * 2 + 1] != nullptr ? halves[pair * 2 + 1] : OH::MakeFloatConstant(context.Arena(), 0.0f);
            Operand* packed = Ins::PackHalf2x16(context, lo, hi);
            const int reg = pair == 0 ? dest : dest2;
            Operand* d = OH::Register(context.Arena(), reg, Decoders::RegisterType::Gpr);
            Ins::Copy(context, d, packed);
        }
    }
}

} // namespace

// Each entry point fixes the decoder type, the operand layout and the result format.
void Texs(EmitterContext& context) { EmitTexs<Decoders::InstTexs, TexsType::Texs, TexsResult::F32>(context); }
void TexsF16(EmitterContext& context) { EmitTexs<Decoders::InstTexsF16, TexsType::Texs, TexsResult::F16>(context); }
void Tlds(EmitterContext& context) { EmitTexs<Decoders::InstTlds, TexsType::Tlds, TexsResult::F32>(context); }
void TldsF16(EmitterContext& context) { EmitTexs<Decoders::InstTldsF16, TexsType::Tlds, TexsResult::F16>(context); }
void Tld4s(EmitterContext& context) { EmitTexs<Decoders::InstTld4s, TexsType::Tld4s, TexsResult::F32>(context); }
void Tld4sF16(EmitterContext& context) {
    EmitTexs<Decoders::InstTld4sF16, TexsType::Tld4s, TexsResult::F16>(context);
}

} // namespace Zerivox::Graphics::Shader::Instructions::InstEmit
