// Texture transforms: render-scale calls, gather bias and offset emulation,
// each on an operation where it applies and one where it does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "Zerivox.Graphics.Shader/IntermediateRepresentation/TextureOperation.h"
#include "Zerivox.Graphics.Shader/TestSupport/PassTestSupport.h"
#include "Zerivox.Graphics.Shader/Translation/IrEvaluator.h"
#include "Zerivox.Graphics.Shader/Translation/Transforms/TexturePass.h"

namespace Zerivox::Graphics::Shader::Translation::Transforms {
namespace {

namespace IR = IntermediateRepresentation;
using IR::Instruction;
using IR::TextureFlags;

class TextureGpu : public Testing::FakeGpuAccessor {
  public:
    int32_t GatherBias = 0;
    int32_t QueryHostGatherBiasPrecision() override { return GatherBias; }
};

// The pass-test set-up with the texture accessor, and the bindings the
// emitters would have reserved.
struct TexturePassFixture : Testing::PassFixture<TextureGpu> {
    explicit TexturePassFixture(ShaderStage stage) : PassFixture({.Stage = stage}) {}

    // "set=S binding=B" of a texture the shader uses, reserved as the
    // emitters reserve it (handle 10 of the bound constant buffer).
    std::string Binding(Instruction inst, SamplerType type, TextureFlags flags) {
        const SetBindingPair binding =
            Resources.GetTextureOrImageBinding(inst, type, TextureFormat::Unknown, flags, -1, 10, 1, false);
        return "set=" + std::to_string(binding.SetIndex) + " binding=" + std::to_string(binding.Binding);
    }
    // The text after the pass of the text before.
    std::string Run(std::string_view before) { return PassFixture::Run<TexturePass>(before); }
};

// The text with every '@' replaced by the texture's "set=S binding=B".
std::string WithTexture(std::string_view text, const std::string& texture) {
    std::string out = Testing::IrText(text);
    for (std::size_t at = out.find('@'); at != std::string::npos; at = out.find('@', at))
        out.replace(at, 1, texture);
    return out;
}

// An integer-coordinate fetch of a 2D texture reads the render-scaled
// texel: each coordinate goes through the scaling function (with the
// texture's scale index, and in fragment shaders the coordinate's
// component), in the stages that scale (geometry does not), never for 3D
// textures.
TEST(TexturePass, TexelFetchScaleByStage) {
    struct Row {
        ShaderStage Stage;
        SamplerType Type;
        const char* After;  // null: unchanged
    };
    const Row rows[] = {
        {ShaderStage::Fragment, SamplerType::Texture2D, R"(
            B0:
              %0 = Call 1, %1, 0, 0
              %2 = Call 1, %3, 0, 1
              %4 = TextureSample{Texture2D @ flags=0x28}#1 %0, %2, 0
        )"},
        {ShaderStage::Compute, SamplerType::Texture2D, R"(
            B0:
              %0 = Call 1, %1, 0
              %2 = Call 1, %3, 0
              %4 = TextureSample{Texture2D @ flags=0x28}#1 %0, %2, 0
        )"},
        {ShaderStage::Geometry, SamplerType::Texture2D, nullptr},
        {ShaderStage::Compute, SamplerType::Texture3D, nullptr},
    };
    for (const Row& row : rows) {
        TexturePassFixture f(row.Stage);
        const std::string texture =
            f.Binding(Instruction::TextureSample, row.Type, TextureFlags::IntCoords | TextureFlags::LodLevel);
        const std::string before = WithTexture(row.Type == SamplerType::Texture2D
                                                   ? "B0:\n  %0 = TextureSample{Texture2D @ flags=0x28}#1 %1, %2, 0"
                                                   : "B0:\n  %0 = TextureSample{Texture3D @ flags=0x28}#1 %1, %2, 0",
                                               texture);
        const std::string after = f.Run(before);
        EXPECT_EQ(after, row.After == nullptr ? before : WithTexture(row.After, texture))
            << static_cast<int>(row.Stage);
    }
}

// The size query's width (index 0) is scaled back, its depth (index 2) is
// not.
TEST(TexturePass, SizeQueryUnscaledForWidthNotDepth) {
    TexturePassFixture width(ShaderStage::Compute);
    std::string texture =
        width.Binding(Instruction::TextureQuerySize, SamplerType::Texture2D, TextureFlags::None);
    EXPECT_EQ(width.Run(WithTexture(R"(
        B0:
          %0 = TextureQuerySize{Texture2D @} 0
          %1 = Add %0, 1
    )", texture)), WithTexture(R"(
        B0:
          %0 = TextureQuerySize{Texture2D @} 0
          %1 = Call 1, %0, 0
          %2 = Add %1, 1
    )", texture));

    TexturePassFixture depth(ShaderStage::Compute);
    texture = depth.Binding(Instruction::TextureQuerySize, SamplerType::Texture2D, TextureFlags::None);
    const std::string before = WithTexture(R"(
        B0:
          %0 = TextureQuerySize{Texture2D @}#2 0
          %1 = Add %0, 1
    )", texture);
    EXPECT_EQ(depth.Run(before), before);
}

// With a host whose gather rounds texel positions coarsely (bias 8), the
// gather coordinates move by half a sub-texel step, x + 1 / (size * 512);
// with an exact host (bias 0) they stay.
TEST(TexturePass, GatherBiasAddsHalfSubTexelStep) {
    for (int bias : {0, 8}) {
        TexturePassFixture f(ShaderStage::Fragment);
        f.Gpu.GatherBias = bias;
        const std::string texture =
            f.Binding(Instruction::TextureSample, SamplerType::Texture2D, TextureFlags::Gather);
        const std::string before =
            WithTexture("B0:\n  %0 = TextureSample{Texture2D @ flags=0x2}#1 %1, %2, 0", texture);
        const std::string after = f.Run(before);
        if (bias == 0) {
            EXPECT_EQ(after, before);
            continue;
        }
        EXPECT_EQ(after, WithTexture(R"(
            B0:
              %0 = TextureQuerySize{Texture2D @ flags=0x2} 0
              %1 = ConvertS32ToFP32 %0
              %2 = Multiply.FP32 %1, 512.0
              %3 = Divide.FP32 1.0, %2
              %4 = Add.FP32 %5, %3
              %6 = TextureQuerySize{Texture2D @ flags=0x2}#1 0
              %7 = ConvertS32ToFP32 %6
              %8 = Multiply.FP32 %7, 512.0
              %9 = Divide.FP32 1.0, %8
              %10 = Add.FP32 %11, %9
              %12 = TextureSample{Texture2D @ flags=0x2}#1 %4, %10, 0
        )", texture));
    }
}

// A gather of a separate-sampler array: the texture and sampler indices
// come first and are no coordinates; the size queries name the texture
// index.
TEST(TexturePass, GatherBiasSkipsBothIndexSourcesOfASeparateSamplerArray) {
    TexturePassFixture f(ShaderStage::Fragment);
    f.Gpu.GatherBias = 4;
    const SetBindingPair binding = f.Resources.GetTextureOrImageBinding(
        Instruction::TextureSample, SamplerType::Texture2D, TextureFormat::Unknown, TextureFlags::Gather, 0,
        0x40000000, 32, true);
    const std::string texture =
        "set=" + std::to_string(binding.SetIndex) + " binding=" + std::to_string(binding.Binding);
    // %1 texture index, %2 sampler index, %3 and %4 the coordinates.
    EXPECT_EQ(f.Run(WithTexture("B0:\n  %0 = TextureSample{Texture2D @ flags=0x2 sampler=0,40}#1 %1, %2, %3, %4, 0",
                                texture)),
              WithTexture(R"(
                  B0:
                    %0 = TextureQuerySize{Texture2D @ flags=0x2} %1, 0
                    %2 = ConvertS32ToFP32 %0
                    %3 = Multiply.FP32 %2, 32.0
                    %4 = Divide.FP32 1.0, %3
                    %5 = Add.FP32 %6, %4
                    %7 = TextureQuerySize{Texture2D @ flags=0x2}#1 %1, 0
                    %8 = ConvertS32ToFP32 %7
                    %9 = Multiply.FP32 %8, 32.0
                    %10 = Divide.FP32 1.0, %9
                    %11 = Add.FP32 %12, %10
                    %13 = TextureSample{Texture2D @ flags=0x2 sampler=0,40}#1 %1, %14, %5, %11, 0
              )", texture));
}

// A constant offset is the host's own; an offset in a register is added to
// the coordinates, divided by the texture's size at the sampled level.
TEST(TexturePass, ConstantOffsetKeptRegisterOffsetEmulated) {
    for (const char* offset : {"1", "%3"}) {
        TexturePassFixture f(ShaderStage::Compute);
        const std::string texture =
            f.Binding(Instruction::TextureSample, SamplerType::Texture2D, TextureFlags::Offset);
        const std::string before = WithTexture(
            std::string("B0:\n  %0 = TextureSample{Texture2D @ flags=0x40}#1 %1, %2, ") + offset + ", 2", texture);
        const std::string after = f.Run(before);
        if (*offset == '1') {
            EXPECT_EQ(after, before);
            continue;
        }
        // The register holds the x offset (%3 here); 2 is the y offset. A
        // compute shader samples level 0.
        EXPECT_EQ(after, WithTexture(R"(
            B0:
              %0 = TextureQuerySize{Texture2D @ flags=0x40} 0
              %1 = TextureQuerySize{Texture2D @ flags=0x40}#1 0
              %2 = ConvertS32ToFP32 %3
              %4 = ConvertS32ToFP32 %0
              %5 = Divide.FP32 %2, %4
              %6 = Add.FP32 %7, %5
              %8 = ConvertS32ToFP32 2
              %9 = ConvertS32ToFP32 %1
              %10 = Divide.FP32 %8, %9
              %11 = Add.FP32 %12, %10
              %13 = TextureSample{Texture2D @}#1 %6, %11
        )", texture));
    }
}

// In a fragment shader the emulated offset is scaled by the size of the
// level the sample would read, which a Lod query answers as a float: NaN
// for NaN coordinates, so its conversion to the level saturates (NaN
// giving 0) instead of handing the host a value it has no integer for.
TEST(TexturePass, OffsetLevelFromTheLodQueryConvertsSaturating) {
    TexturePassFixture f(ShaderStage::Fragment);
    const std::string texture = f.Binding(Instruction::TextureSample, SamplerType::Texture2D, TextureFlags::Offset);
    const std::string after =
        f.Run(WithTexture("B0:\n  %0 = TextureSample{Texture2D @ flags=0x40}#1 %1, %2, %3, 2", texture));
    // The size queries and the sample after them are those of the compute
    // case above, at the level converted once.
    const std::string level = WithTexture(R"(
        B0:
          %0 = Lod{Texture2D @ flags=0x40} %1, %2
          %3 = CompareGreaterOrEqual.FP32 %0, -2147483648.0
          %4 = CompareLess.FP32 %0, 2147483648.0
          %5 = BitwiseAnd %3, %4
          %6 = ConditionalSelect %5, %0, 0
          %7 = ConvertFP32ToS32 %6
          %8 = CompareGreaterOrEqual.FP32 %0, 2147483648.0
          %9 = ConditionalSelect %8, 2147483647, %7
          %10 = CompareLess.FP32 %0, -2147483648.0
          %11 = ConditionalSelect %10, -2147483648, %9
          %12 = TextureQuerySize{Texture2D @ flags=0x40} %11
          %13 = TextureQuerySize{Texture2D @ flags=0x40}#1 %11
    )", texture);
    EXPECT_EQ(after.substr(0, level.size()), level) << after;
}

// A texture the evaluated tests sample: the size of level 0 along each
// coordinate, the level count, and what the level-of-detail query reports
// (the level the sample reads, the unclamped level of detail).
struct FakeTexture {
    std::vector<int32_t> Size;
    int32_t Levels = 1;
    float QueryLevel = 0.0f, QueryLod = 0.0f;
};

uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }
uint32_t Bits(int32_t value) { return static_cast<uint32_t>(value); }

// Runs the IR after the pass with the texture and the arguments; returns the
// sources of every sample it makes, by the destination they write first.
// Size queries at a level the texture lacks, and the host operations whose
// result is undefined for the operands met, fail the run.
std::map<const IR::Operand*, std::vector<uint32_t>> Samples(TexturePassFixture& f, const FakeTexture& texture,
                                                            const std::vector<uint32_t>& arguments) {
    std::map<const IR::Operand*, std::vector<uint32_t>> samples;
    Testing::IrEvaluator evaluator;
    evaluator.RejectUndefinedOperands = true;
    evaluator.Arguments = arguments;
    evaluator.OnOther = [&](const IR::Operation& op, std::span<const uint32_t> s) -> uint32_t {
        const IR::TextureOperation* t = op.AsTextureOperation();
        if (t == nullptr)
            throw std::logic_error("not a texture operation");
        const bool bindless = HasFlag(t->Flags, TextureFlags::Bindless);
        if (bindless && (s.empty() || s[0] != arguments.at(0)))
            throw std::logic_error("a query of a bindless texture without its handle");
        switch (IR::InstCode(op.Inst)) {
        case Instruction::TextureQuerySize: {
            if (t->Index == 3)
                return Bits(texture.Levels);
            const auto level = static_cast<int32_t>(s.back());
            if (level < 0 || level >= texture.Levels)
                throw std::domain_error("size of level " + std::to_string(level) + ": undefined on the host");
            return Bits(std::max(1, texture.Size.at(static_cast<std::size_t>(t->Index)) >> level));
        }
        case Instruction::Lod:
            return Bits(t->Index == 0 ? texture.QueryLevel : texture.QueryLod);
        case Instruction::TextureSample:
            samples[op.Dest()] = std::vector<uint32_t>(s.begin(), s.end());
            return 0;
        default:
            throw std::logic_error("unexpected operation");
        }
    };
    evaluator.Run(*f.B.Arena.NewFunction(f.B.Blocks, "main", false, 0, 0));
    return samples;
}

// An offset held in a register counts texels of the level the sample reads:
// the given level (rounded to the nearest level, a tie to the even one, and
// clamped to the texture's levels), the level the gradients select
// (log2 of the longer gradient in texels of level 0), the bias as the level
// outside fragment shaders, and in fragment shaders the level the query
// reports, or under a bias the query's unclamped level of detail plus the
// bias. The texture is 8 x 8 with 4 levels but where a row says otherwise;
// a0, a1, ... hold the run-time values; the coordinates are worked out by
// hand, coordinate + offset / (size >> level).
TEST(TexturePass, RunTimeOffsetsCountTexelsOfTheLevelSampled) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const FakeTexture square{{8, 8}, 4};
    const FakeTexture line{{16, 1}, 5}; // a 1D texture, sampled as 2D of height 1
    struct Row {
        const char* Name;
        ShaderStage Stage;
        SamplerType Type;
        TextureFlags Flags;
        const char* Sources;
        std::vector<uint32_t> Arguments;
        std::vector<uint32_t> After; // the replacement's sources
        FakeTexture Texture;
    };
    const TextureFlags ll = TextureFlags::LodLevel | TextureFlags::Offset;
    const TextureFlags lb = TextureFlags::LodBias | TextureFlags::Offset;
    const TextureFlags txd = TextureFlags::Derivatives | TextureFlags::Offset;
    const SamplerType t2d = SamplerType::Texture2D;
    const ShaderStage cs = ShaderStage::Compute, fs = ShaderStage::Fragment;
    const Row rows[] = {
        {"LL level 2", cs, t2d, ll, "0.25, 0.25, a0, a1, 0", {Bits(2.0f), 1},
         {Bits(0.75f), Bits(0.25f), Bits(2.0f)}, square},
        {"LL level 1, offset (-1, 2)", cs, t2d, ll, "0.125, 0.125, a0, a1, a2", {Bits(1.0f), Bits(-1), 2},
         {Bits(-0.125f), Bits(0.625f), Bits(1.0f)}, square},
        {"LL level 1.6 reads level 2", cs, t2d, ll, "0.25, 0.25, a0, a1, 0", {Bits(1.6f), 1},
         {Bits(0.75f), Bits(0.25f), Bits(1.6f)}, square},
        {"LL level 0.5 reads level 0 (tie to even)", cs, t2d, ll, "0.25, 0.25, a0, a1, 0", {Bits(0.5f), 1},
         {Bits(0.375f), Bits(0.25f), Bits(0.5f)}, square},
        {"LL level 2.5 reads level 2 (tie to even)", cs, t2d, ll, "0.25, 0.25, a0, a1, 0", {Bits(2.5f), 1},
         {Bits(0.75f), Bits(0.25f), Bits(2.5f)}, square},
        {"LL level 9 reads the last level", cs, t2d, ll, "0.25, 0.25, a0, a1, 0", {Bits(9.0f), 1},
         {Bits(1.25f), Bits(0.25f), Bits(9.0f)}, square},
        {"LL level -3 reads level 0", cs, t2d, ll, "0.25, 0.25, a0, a1, 0", {Bits(-3.0f), 1},
         {Bits(0.375f), Bits(0.25f), Bits(-3.0f)}, square},
        {"LL level NaN reads level 0", cs, t2d, ll, "0.25, 0.25, a0, a1, 0", {Bits(nan), 1},
         {Bits(0.375f), Bits(0.25f), Bits(nan)}, square},
        {"LZ reads level 0", cs, t2d, ll, "0.25, 0.25, 0, a0, 0", {1}, {Bits(0.375f), Bits(0.25f), 0}, square},
        {"LL in a fragment shader: the given level, not the implicit one", fs, t2d, ll, "0.25, 0.25, a0, a1, 0",
         {Bits(1.0f), 1}, {Bits(0.5f), Bits(0.25f), Bits(1.0f)}, {{8, 8}, 4, 3.0f, 3.0f}},
        {"implicit level in a compute shader: 0", cs, t2d, TextureFlags::Offset, "0.25, 0.25, a0, 0", {1},
         {Bits(0.375f), Bits(0.25f)}, square},
        {"implicit level in a fragment shader: the level the query reports", fs, t2d, TextureFlags::Offset,
         "0.25, 0.25, a0, 0", {1}, {Bits(0.75f), Bits(0.25f)}, {{8, 8}, 4, 2.0f, 0.25f}},
        {"LB in a compute shader: the bias is the level", cs, t2d, lb, "0.5625, 0, a0, 0, a1", {Bits(-2), Bits(1.0f)},
         {Bits(0.3125f), 0, Bits(1.0f)}, line},
        {"LB in a fragment shader: the query's level of detail plus the bias", fs, t2d, lb, "0.25, 0.25, a0, 0, a1",
         {1, Bits(0.2f)}, {Bits(0.75f), Bits(0.25f), Bits(0.2f)}, {{8, 8}, 4, 1.0f, 1.4f}},
        {"LB in a fragment shader: the sum clamped, not the reported level plus the bias", fs, t2d, lb,
         "0.25, 0.25, a0, 0, a1", {1, Bits(-1.0f)}, {Bits(1.25f), Bits(0.25f), Bits(-1.0f)},
         {{8, 8}, 4, 3.0f, 5.0f}},
        {"TXD gradients of 4 texels: level 2", cs, t2d, txd, "0.25, 0.25, a0, a1, a2, a3, a4, 0",
         {Bits(0.5f), 0, 0, Bits(0.5f), 1}, {Bits(0.75f), Bits(0.25f), Bits(0.5f), 0, 0, Bits(0.5f)}, square},
        {"TXD gradients of 2 texels: level 1", cs, t2d, txd, "0.125, 0.125, a0, a1, a2, a3, a4, a5",
         {Bits(0.25f), 0, 0, Bits(0.25f), 2, 1},
         {Bits(0.625f), Bits(0.375f), Bits(0.25f), 0, 0, Bits(0.25f)}, square},
        {"TXD: the longer gradient selects", cs, t2d, txd, "0.25, 0.25, a0, a1, a2, a3, a4, 0",
         {0, Bits(0.125f), Bits(0.5f), 0, 1}, {Bits(0.75f), Bits(0.25f), 0, Bits(0.125f), Bits(0.5f), 0}, square},
        {"TXD: a gradient's length, not its longest component (2.5, 2.5 texels: level 2)", cs, t2d, txd,
         "0.25, 0.25, a0, a1, a2, a3, a4, 0", {Bits(0.3125f), Bits(0.3125f), 0, 0, 1},
         {Bits(0.75f), Bits(0.25f), Bits(0.3125f), Bits(0.3125f), 0, 0}, square},
        {"TXD zero gradients: level 0", cs, t2d, txd, "0.25, 0.25, a0, a0, a0, a0, a1, 0", {0, 1},
         {Bits(0.375f), Bits(0.25f), 0, 0, 0, 0}, square},
        {"TXD in a fragment shader: the gradients, not the implicit level", fs, t2d, txd,
         "0.25, 0.25, a0, a1, a2, a3, a4, 0", {Bits(0.5f), 0, 0, Bits(0.5f), 1},
         {Bits(0.75f), Bits(0.25f), Bits(0.5f), 0, 0, Bits(0.5f)}, {{8, 8}, 4, 0.0f, 0.0f}},
        {"LL depth comparison of a 2D array: layer and reference stay", cs,
         t2d | SamplerType::Array | SamplerType::Shadow, ll, "0.25, 0.25, a0, 0.5, a1, a2, 0", {1, Bits(2.0f), 1},
         {Bits(0.75f), Bits(0.25f), 1, Bits(0.5f), Bits(2.0f)}, square},
        {"LL bindless: the queries take the handle", cs, t2d, ll | TextureFlags::Bindless,
         "a0, 0.25, 0.25, a1, a2, 0", {77, Bits(2.0f), 1}, {77, Bits(0.75f), Bits(0.25f), Bits(2.0f)}, square},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TexturePassFixture f(row.Stage);
        // A bindless operation names no binding of its own.
        const std::string texture = HasFlag(row.Flags, TextureFlags::Bindless)
                                        ? "set=0 binding=0"
                                        : f.Binding(Instruction::TextureSample, row.Type, row.Flags);
        std::string type = "Texture2D";
        if (HasFlag(row.Type, SamplerType::Array))
            type += "Array";
        if (HasFlag(row.Type, SamplerType::Shadow))
            type += "Shadow";
        char flags[16];
        std::snprintf(flags, sizeof flags, "%#x", static_cast<unsigned>(row.Flags));
        const std::string after = f.Run(WithTexture("B0:\n  %0 = TextureSample{" + type + " @ flags=" + flags +
                                                        "}#1 " + row.Sources + "\n  Return",
                                                    texture));
        const IR::Operand* dest = f.B.Names.Locals.at(0);
        std::map<const IR::Operand*, std::vector<uint32_t>> samples;
        ASSERT_NO_THROW(samples = Samples(f, row.Texture, row.Arguments)) << after;
        ASSERT_EQ(samples.size(), 1u) << after;
        EXPECT_EQ(samples[dest], row.After) << after;
        for (const IR::INode* node : f.B.Blocks[0]->Operations) {
            const IR::TextureOperation* op = node->AsTextureOperation();
            EXPECT_TRUE(op == nullptr || op->Inst != Instruction::TextureSample ||
                        (op->Flags & (TextureFlags::Offset | TextureFlags::Offsets)) == TextureFlags::None)
                << after;
        }
    }
}

// A gather with four run-time offsets becomes one gather of texel (i0, j0)
// (component w, #8) per written component, each moved by its offset pair at
// level 0; a depth gather too, each comparing against the reference. The
// offsets (1, -3), (0, 0), (-3, 4), (2, 2) around texel (3.5, 3.5) of an 8 x
// 8 texture.
TEST(TexturePass, FourOffsetGathersSplitWithAndWithoutADepthReference) {
    const std::vector<uint32_t> offsets = {1, Bits(-3), 0, 0, Bits(-3), 4, 2, 2};
    const std::vector<std::vector<float>> moved = {
        {0.5625f, 0.0625f}, {0.4375f, 0.4375f}, {0.0625f, 0.9375f}, {0.6875f, 0.6875f}};
    for (bool depth : {false, true}) {
        for (int32_t mask : {0b1111, 0b0101}) {
            SCOPED_TRACE(std::string(depth ? "depth" : "colour") + " mask " + std::to_string(mask));
            TexturePassFixture f(ShaderStage::Fragment);
            const SamplerType type = depth ? SamplerType::Texture2D | SamplerType::Shadow : SamplerType::Texture2D;
            const std::string texture =
                f.Binding(Instruction::TextureSample, type, TextureFlags::Gather | TextureFlags::Offsets);
            const int count = std::popcount(static_cast<uint32_t>(mask));
            std::string dests = "%0";
            for (int i = 1; i < count; i++)
                dests += ", %" + std::to_string(i);
            // The reference (0.5) of a depth gather; the component (1) of the
            // other.
            const std::string sources = depth ? "0.4375, 0.4375, 0.5, a0, a1, a2, a3, a4, a5, a6, a7"
                                              : "0.4375, 0.4375, a0, a1, a2, a3, a4, a5, a6, a7, 1";
            const std::string after =
                f.Run(WithTexture("B0:\n  " + dests + " = TextureSample{Texture2D" + (depth ? "Shadow" : "") +
                                      " @ flags=0x82}#" + std::to_string(mask) + " " + sources + "\n  Return",
                                  texture));
            std::vector<const IR::Operand*> written;
            for (int i = 0; i < count; i++)
                written.push_back(f.B.Names.Locals.at(i));
            std::map<const IR::Operand*, std::vector<uint32_t>> samples;
            ASSERT_NO_THROW(samples = Samples(f, FakeTexture{{8, 8}, 4}, offsets)) << after;
            ASSERT_EQ(samples.size(), static_cast<std::size_t>(count)) << after;
            int k = 0;
            for (int j = 0; j < 4; j++) {
                if ((mask & (1 << j)) == 0)
                    continue;
                const std::vector<float>& at = moved[static_cast<std::size_t>(j)];
                const std::vector<uint32_t> expected = {Bits(at[0]), Bits(at[1]), depth ? Bits(0.5f) : 1u};
                EXPECT_EQ(samples[written[static_cast<std::size_t>(k++)]], expected) << "component " << j << "\n"
                                                                                       << after;
            }
            const std::string gather = depth ? "TextureSample{Texture2DShadow " : "TextureSample{Texture2D ";
            std::size_t gathers = 0;
            for (std::size_t at = after.find(gather); at != std::string::npos; at = after.find(gather, at + 1)) {
                EXPECT_EQ(after.compare(after.find('}', at), 3, "}#8"), 0) << after;
                EXPECT_EQ(after.compare(after.find(" flags=", at), 11, " flags=0x2}"), 0) << after;
                gathers++;
            }
            EXPECT_EQ(gathers, static_cast<std::size_t>(count)) << after;
        }
    }
}

// A gather with four offsets is split into one gather of component w (#8)
// per destination, each at its own offset; with the bias emulated, the
// coordinates are biased once, before the offsets are added.
TEST(TexturePass, FourOffsetGatherSplitsOnceAndIsBiasedOnce) {
    TexturePassFixture f(ShaderStage::Fragment);
    f.Gpu.GatherBias = 2;
    const std::string texture = f.Binding(Instruction::TextureSample, SamplerType::Texture2D,
                                          TextureFlags::Gather | TextureFlags::Offsets);
    EXPECT_EQ(f.Run(WithTexture(
                  "B0:\n  %0, %1 = TextureSample{Texture2D @ flags=0x82}#5 %2, %3, %4, %5, %6, %7, %8, %9, %10, %11, 0",
                  texture)),
              WithTexture(R"(
                  B0:
                    %0 = TextureQuerySize{Texture2D @ flags=0x82} 0
                    %1 = ConvertS32ToFP32 %0
                    %2 = Multiply.FP32 %1, 8.0
                    %3 = Divide.FP32 1.0, %2
                    %4 = Add.FP32 %5, %3
                    %6 = TextureQuerySize{Texture2D @ flags=0x82}#1 0
                    %7 = ConvertS32ToFP32 %6
                    %8 = Multiply.FP32 %7, 8.0
                    %9 = Divide.FP32 1.0, %8
                    %10 = Add.FP32 %11, %9
                    %12 = TextureQuerySize{Texture2D @ flags=0x82} 0
                    %13 = TextureQuerySize{Texture2D @ flags=0x82}#1 0
                    %14 = ConvertS32ToFP32 %15
                    %16 = ConvertS32ToFP32 %12
                    %17 = Divide.FP32 %14, %16
                    %18 = Add.FP32 %4, %17
                    %19 = ConvertS32ToFP32 %20
                    %21 = ConvertS32ToFP32 %13
                    %22 = Divide.FP32 %19, %21
                    %23 = Add.FP32 %10, %22
                    %24 = ConvertS32ToFP32 %25
                    %26 = ConvertS32ToFP32 %12
                    %27 = Divide.FP32 %24, %26
                    %28 = Add.FP32 %4, %27
                    %29 = ConvertS32ToFP32 %30
                    %31 = ConvertS32ToFP32 %13
                    %32 = Divide.FP32 %29, %31
                    %33 = Add.FP32 %10, %32
                    %34 = TextureSample{Texture2D @ flags=0x2}#8 %28, %33, 0
                    %35 = TextureSample{Texture2D @ flags=0x2}#8 %18, %23, 0
              )", texture));
}

// The guest asks an image's size with the texture query: a query on a handle
// that only queries used as a texture, and that image instructions use, is
// bound to the image with its type and the texture is no longer declared. A
// handle that is sampled too, or that no image uses, stays a texture.
TEST(TexturePass, SizeQueryOnAnImageHandleQueriesTheImage) {
    struct Row {
        const char* Name;
        bool Image;
        bool Sampled;
        bool Moves;
    };
    const Row rows[] = {
        {"image handle", true, false, true},
        {"no image", false, false, false},
        {"also sampled", true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TexturePassFixture f(ShaderStage::Compute);
        const std::string texture =
            f.Binding(Instruction::TextureQuerySize, SamplerType::Texture2D, TextureFlags::None);
        std::string before = "B0:\n  %0 = TextureQuerySize{Texture2D " + texture + "} 0\n";
        if (row.Sampled) {
            before += "  %1 = TextureSample{Texture2D " +
                      f.Binding(Instruction::TextureSample, SamplerType::Texture2D, TextureFlags::None) +
                      "}#1 %3, %4\n";
        }
        std::string image;
        if (row.Image) {
            image = f.Binding(Instruction::ImageLoad, SamplerType::Texture2D | SamplerType::Array, TextureFlags::None);
            before += "  %2 = ImageLoad{Texture2DArray " + image + "}#1 1, 2, 0\n";
        }
        const std::string query = row.Moves ? "%0 = TextureQuerySize{Texture2DArray " + image + "} 0"
                                            : "%0 = TextureQuerySize{Texture2D " + texture + "} 0";
        ZV_EXPECT_IR_LINES(f.Run(before), query);
        EXPECT_EQ(f.Resources.Properties().Textures().Count(), row.Moves ? 0u : 1u);
        EXPECT_EQ(f.Resources.GetTextureDescriptors().size(), row.Moves ? 0u : 1u);
    }
}

// A program of several functions that fetch from 2D textures, load from 2D
// images and query sizes, some of the queries on handles that images use
// (the pass withdraws their textures when it reaches them), in random
// orders: every render-scale index a call hands its helper is the place of
// the operation's resource in the descriptor lists the program finally
// declares (images after every non-array texture), whichever operations
// came before or after a withdrawal, in the same function or another.
TEST(TexturePass, RenderScaleIndicesAreTheFinalDescriptorPlaces) {
    enum class Kind { Fetched, Image, QueriedTexture, QueriedImage, TextureArray };
    struct Op {
        Kind kind;
        int32_t handle;
        bool query; // the size query of a QueriedTexture or QueriedImage handle
    };
    for (uint32_t seed = 1; seed <= 40; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto below = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };

        std::vector<Op> ops;
        const int handles = 4 + below(6);
        for (int32_t handle = 0; handle < handles; handle++) {
            const auto kind = static_cast<Kind>(below(5));
            const int uses = 1 + below(2);
            for (int u = 0; u < uses; u++) {
                if (kind == Kind::QueriedImage) {
                    // The image's own load and the query that turns out to ask it.
                    ops.push_back({kind, handle, false});
                    ops.push_back({kind, handle, true});
                } else {
                    ops.push_back({kind, handle, kind == Kind::QueriedTexture});
                }
            }
        }
        std::shuffle(ops.begin(), ops.end(), random);

        TexturePassFixture f(ShaderStage::Compute);
        // The emitters register every resource, in code order, before any
        // pass runs.
        auto bind = [&](const Op& op) {
            Instruction inst = Instruction::TextureSample;
            TextureFlags flags = TextureFlags::IntCoords | TextureFlags::LodLevel;
            int32_t arrayLength = 1;
            if (op.query) {
                inst = Instruction::TextureQuerySize;
                flags = TextureFlags::None;
            } else if (op.kind == Kind::Image || op.kind == Kind::QueriedImage) {
                inst = Instruction::ImageLoad;
                flags = TextureFlags::None;
            } else if (op.kind == Kind::TextureArray) {
                arrayLength = 2;
            }
            const SetBindingPair binding = f.Resources.GetTextureOrImageBinding(
                inst, SamplerType::Texture2D, TextureFormat::Unknown, flags, -1, op.handle, arrayLength, false);
            return "set=" + std::to_string(binding.SetIndex) + " binding=" + std::to_string(binding.Binding);
        };
        // The functions, each a run of the shuffled operations.
        std::vector<std::string> texts;
        int local = 0;
        for (std::size_t at = 0; at < ops.size();) {
            const std::size_t count = std::min(ops.size() - at, static_cast<std::size_t>(1 + below(5)));
            std::string text = "B0:\n";
            for (std::size_t i = at; i < at + count; i++) {
                const Op& op = ops[i];
                const std::string resource = bind(op);
                const std::string dest = "%" + std::to_string(local++);
                const std::string x = "%" + std::to_string(local++);
                const std::string y = "%" + std::to_string(local++);
                if (op.query) {
                    text += "  " + dest + " = TextureQuerySize{Texture2D " + resource + "}#" +
                            std::to_string(below(2)) + " 0\n";
                    text += "  " + x + " = Add " + dest + ", 1\n";
                } else if (op.kind == Kind::Image || op.kind == Kind::QueriedImage) {
                    text += "  " + dest + " = ImageLoad{Texture2D " + resource + "}#1 " + x + ", " + y + "\n";
                } else {
                    // An array of textures takes its element index first.
                    const std::string index = op.kind == Kind::TextureArray ? "%" + std::to_string(local++) + ", " : "";
                    text += "  " + dest + " = TextureSample{Texture2D " + resource + " flags=0x28}#1 " + index + x +
                            ", " + y + ", 0\n";
                }
            }
            texts.push_back(text);
            at += count;
        }

        // The texture pass over each function in turn, as the pipeline runs
        // it, then the settled indices.
        std::vector<std::vector<IR::BasicBlock*>> functions;
        for (const std::string& text : texts) {
            f.B.ParseBlocks(text);
            TransformContext context = f.Context();
            TransformPasses::RunPass<TexturePass>(context);
            functions.push_back(f.B.Blocks);
        }
        f.Resources.SettleRenderScaleIndices();

        const std::vector<TextureDescriptor> textures = f.Resources.GetTextureDescriptors(true);
        const std::vector<TextureDescriptor> images = f.Resources.GetImageDescriptors(true);
        const auto plainTextures = static_cast<int32_t>(f.Resources.GetTextureDescriptors(false).size());
        auto expectIndex = [&](const IR::Operation& call, const IR::TextureOperation& op, bool isImage) {
            ASSERT_EQ(call.Inst, Instruction::Call);
            const int32_t place = ResourceManager::FindDescriptorIndex(isImage ? images : textures, op.Binding);
            ASSERT_GE(place, 0) << "binding " << op.Binding << " is not declared";
            EXPECT_EQ(call.GetSource(2)->Value, isImage ? plainTextures + place : place)
                << IR::InstructionName(op.Inst) << " of binding " << op.Binding;
        };
        int scaled = 0;
        for (const std::vector<IR::BasicBlock*>& blocks : functions) {
            for (IR::INode* node : blocks[0]->Operations) {
                const IR::TextureOperation* op = node->AsTextureOperation();
                if (op == nullptr)
                    continue;
                const bool isImage =
                    f.Resources.Properties().Images().Find(SetBindingPair(op->Set, op->Binding)) != nullptr;
                if (op->Inst == Instruction::TextureQuerySize) {
                    // The query of a moved texture names the image now.
                    EXPECT_EQ(isImage, f.Resources.Properties().Textures().Find(SetBindingPair(op->Set, op->Binding)) ==
                                           nullptr);
                    int calls = 0;
                    for (IR::INode* user : op->Dest()->Uses.ToVector()) {
                        if (user->AsOperation()->Inst == Instruction::Call) {
                            expectIndex(*user->AsOperation(), *op, isImage);
                            calls++;
                        }
                    }
                    EXPECT_EQ(calls, 1);
                    scaled++;
                } else if (!f.Resources.IsArrayOfTexturesOrImages(op->Binding, isImage)) {
                    for (int i = 0; i < 2; i++) {
                        const IR::Operand* coordinate = op->GetSource(i);
                        ASSERT_NE(coordinate->Definition, nullptr);
                        expectIndex(*coordinate->Definition->AsOperation(), *op, isImage);
                    }
                    scaled++;
                }
            }
        }
        EXPECT_GT(scaled, 0);
    }
}

} // namespace
} // namespace Zerivox::Graphics::Shader::Translation::Transforms
