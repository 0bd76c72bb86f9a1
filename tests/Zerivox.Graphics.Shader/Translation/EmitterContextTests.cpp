/*
 * Tests for the IR emitter context, at two levels. Bare contexts built on an arena check
 * block-label records, indirect-branch selector chains and the exact text each instruction builder
 * prints. The Shader helper decodes a one-instruction program, so full contexts can be checked for
 * the start code they emit when constructed and the code PrepareForReturn adds. Definitions are
 * adjusted after decoding but before Emitter is called, because each new EmitterContext emits its
 * start code from them. The alpha-to-coverage dither test goes further and runs the emitted IR in
 * IrEvaluator once per quad pixel.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <limits>
#include <span>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/Decoders/DecodedProgram.h"
#include "Zerivox.Graphics.Shader/Decoders/DecoderTestSupport.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrPrinter.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContext.h"
#include "Zerivox.Graphics.Shader/Translation/EmitterContextInsts.h"
#include "Zerivox.Graphics.Shader/Translation/ResourceManager.h"
#include "Zerivox.Graphics.Shader/Translation/ShaderDefinitions.h"
#include "Zerivox.Graphics.Shader/Translation/Translator.h"
#include "Zerivox.Graphics.Shader/Translation/TranslatorContext.h"
#include "Zerivox.Graphics.Shader/Translation/ControlFlowGraph.h"
#include "Zerivox.Graphics.Shader/Translation/IrEvaluator.h"

using namespace Zerivox::Graphics::Shader;
using namespace Zerivox::Graphics::Shader::Translation;
using namespace Zerivox::Graphics::Shader::IntermediateRepresentation;
namespace Insts = Zerivox::Graphics::Shader::Translation::EmitterContextInsts;

namespace {

// Prints every operation emitted so far, one per line; each test compares this text with an
// expected string.
std::string Print(const EmitterContext& context) { return IrPrinter::PrintOperations(context.Operations); }

// A decoded one-instruction shader of the given stage, for building full
// emitter contexts whose definitions a test then adjusts.
struct Shader {
    // Holds the words the decoder reads; declared first, so it is destroyed after Context and
    // Manager.
    std::unique_ptr<Testing::DecoderGpuAccessor> Accessor;
    // Decoded program and its definitions; tests change Definitions() through it before making an
    // emitter.
    std::unique_ptr<TranslatorContext> Context;
    // Created from Context with the asCompute choice and passed to every emitter this helper
    // makes.
    std::unique_ptr<ResourceManager> Manager;

    // Compute shaders get the Compute flag and no header; every other stage gets a ten-word header
    // whose first word holds the stage from bit 10 up. The Exit instruction's words follow either
    // way, and decoding starts at address 0.
    explicit Shader(ShaderStage stage, TranslationFlags flags = TranslationFlags::None, bool asCompute = false)
        : AsCompute(asCompute) {
        Testing::CodeBuilder code;
        code.Add(Testing::Exit());
        std::vector<uint64_t> words;
        if (stage == ShaderStage::Compute) {
            flags |= TranslationFlags::Compute;
        } else {
            words.assign(10, 0);
            words[0] = static_cast<uint64_t>(stage) << 10;
            words[1] = uint64_t{4} << 24; // threads per input primitive: a control shader's patch size
        }
        words.insert(words.end(), code.Words.begin(), code.Words.end());
        Accessor = std::make_unique<Testing::DecoderGpuAccessor>(words);
        TranslationOptions options(TargetLanguage::Spirv, TargetGraphicsApi::Vulkan, flags);
        Context = std::make_unique<TranslatorContext>(Translator::DecodeShader(0, *Accessor, options));
        // asCompute reaches the manager here, so the reservations VertexAsComputeFramesTheShader
        // reads back exist only for a vertex shader run as compute.
        Manager = Context->CreateResourceManager(asCompute);
    }
    bool AsCompute;

    ShaderDefinitions& Definitions() { return Context->Definitions(); }
    // Each call builds a fresh context, so definition changes made beforehand show up in its start
    // and return code. isNonMain marks a non-main function, which emits no outputs on return.
    std::unique_ptr<EmitterContext> Emitter(bool isNonMain = false) {
        return std::make_unique<EmitterContext>(*Context, *Manager, Context->Program(), AsCompute, isNonMain);
    }
};

TEST(EmitterContextTest, LabelsAndIndirectBranchChains) {
    IrArena arena;
    EmitterContext context(arena);
    // The repeated call must return the same record at the same address, not make a new label.
    EmitterContext::BlockLabel& first = context.EnsureBlockLabel(0x100);
    EXPECT_EQ(&context.EnsureBlockLabel(0x100), &first);
    EXPECT_EQ(context.EnsureBlockLabel(0x100).Label, first.Label);
    EXPECT_EQ(first.Label->Type, OperandType::Label);

    // What the BRX emitter leaves for candidates 0x100, 0x180, 0x200.
    Operand* selector = OperandHelper::MakeLocal(arena);
    const uint64_t targets[] = {0x100, 0x180, 0x200};
    // Only the first two targets get a selector record; each compares the selector with its own
    // address and names the next candidate, so 0x200 ends the chain.
    for (int i = 0; i < 2; i++) {
        EmitterContext::BlockLabel& record = context.EnsureBlockLabel(targets[i]);
        record.Selector = selector;
        record.NextTarget = targets[i + 1];
        record.SelectorValue = static_cast<int32_t>(targets[i]);
    }
    // Trace: entering 0x100 marks L0, compares %1 with 256 (0x100) and branches to L1, the label
    // of 0x180, when they differ. 0x180 compares with 384 and falls to L2. 0x200 and 0x300 only
    // mark L2 and L3.
    for (uint64_t target : targets) context.EnterBlock(target);
    context.EnterBlock(0x300);
    EXPECT_EQ(Print(context),
              "MarkLabel L0\n"
              "%0 = CompareEqual %1, 256\n"
              "BranchIfFalse L1, %0\n"
              "MarkLabel L1\n"
              "%2 = CompareEqual %1, 384\n"
              "BranchIfFalse L2, %2\n"
              "MarkLabel L2\n"
              "MarkLabel L3\n");
}

// Each case pairs one builder call with the text it must print. The printer numbers operands by
// first appearance, destination first, so a result is %0 and inputs a, b, c follow. A store has no
// destination, so its first input is %0. FP64 saturate first emits two PackDouble2x32 bounds,
// pushing its input to %3.
TEST(EmitterContextTest, BuilderShapes) {
    struct Case {
        const char* expected;
        std::function<void(EmitterContext&, Operand*, Operand*, Operand*)> build;
    };
    const Case cases[] = {
        {"%0 = Add %1, %2\n", [](auto& c, auto a, auto b, auto) { Insts::IAdd(c, a, b); }},
        {"%0 = Add.FP32 %1, %2\n", [](auto& c, auto a, auto b, auto) { Insts::FPAdd(c, a, b, Instruction::FP32); }},
        {"%0 = Multiply.FP64 %1, %2\n",
         [](auto& c, auto a, auto b, auto) { Insts::FPMultiply(c, a, b, Instruction::FP64); }},
        {"%0 = Cosine.FP32 %1\n", [](auto& c, auto a, auto, auto) { Insts::FPCosine(c, a); }},
        {"%0 = CompareGreaterOrEqualU32 %1, %2\n",
         [](auto& c, auto a, auto b, auto) { Insts::ICompareGreaterOrEqualUnsigned(c, a, b); }},
        {"%0 = Clamp %1, %2, %3\n", [](auto& c, auto a, auto b, auto d) { Insts::IClampS32(c, a, b, d); }},
        {"%0 = Minimum %1, %2\n", [](auto& c, auto a, auto b, auto) { Insts::IMinimumS32(c, a, b); }},
        {"%0 = ConvertFP64ToU32 %1\n", [](auto& c, auto a, auto, auto) { Insts::FP64ConvertToU32(c, a); }},
        {"%0 = Clamp.FP32 %1, 0.0, 1.0\n",
         [](auto& c, auto a, auto, auto) { Insts::FPSaturate(c, a, Instruction::FP32); }},
        {"%0 = PackDouble2x32 0, 0\n%1 = PackDouble2x32 0, 1072693248\n%2 = Clamp.FP64 %3, %0, %1\n",
         [](auto& c, auto a, auto, auto) { Insts::FPSaturate(c, a, Instruction::FP64); }},
        {"%0 = SwizzleAdd %1, %2, 153\n", [](auto& c, auto a, auto b, auto) { Insts::FPSwizzleAdd(c, a, b, 0x99); }},
        {"%0 = Ballot#2 %1\n", [](auto& c, auto a, auto, auto) { Insts::Ballot(c, a, 2); }},
        {"%0 = UnpackHalf2x16#1 %1\n", [](auto& c, auto a, auto, auto) { Insts::UnpackHalf2x16(c, a, 1); }},
        {"%0 = Load.ConstantBuffer 0, 8\n",
         [](auto& c, auto, auto, auto) {
             // The offset constant is made in the context's own arena and prints inline as 8.
             Insts::Load(c, StorageKind::ConstantBuffer, 0, OperandHelper::MakeConstant(c.Arena(), 8));
         }},
        {"%0 = Load.GlobalMemory %1, %2\n",
         [](auto& c, auto a, auto b, auto) { Insts::Load(c, StorageKind::GlobalMemory, a, b); }},
        {"%0 = AtomicAdd.SharedMemory 3, %1, %2, %3\n",
         [](auto& c, auto a, auto b, auto d) { Insts::AtomicAdd(c, StorageKind::SharedMemory, 3, a, b, d); }},
        {"%0 = AtomicCompareAndSwap.StorageBuffer 1, %1, %2, %3\n",
         [](auto& c, auto a, auto b, auto d) {
             Insts::AtomicCompareAndSwap(c, StorageKind::StorageBuffer, 1, a, b, d);
         }},
        {"Store.Output 11, %0\n",
         [](auto& c, auto a, auto, auto) {
             // FragmentOutputDepth prints as 11, and Position in the next case as 23; these
             // numbers recur in the stage tests below.
             Insts::Store(c, StorageKind::Output, IoVariable::FragmentOutputDepth, nullptr, a);
         }},
        {"Store.Output 23, %0, %1\n",
         [](auto& c, auto a, auto b, auto) { Insts::Store(c, StorageKind::Output, IoVariable::Position, nullptr, a, b); }},
        {"Store.LocalMemory 2, %0, %1\n",
         [](auto& c, auto a, auto b, auto) { Insts::Store(c, StorageKind::LocalMemory, 2, a, b); }},
        {"%0, %1 = ShuffleXor %2, %3, %4\n",
         [](auto& c, auto a, auto b, auto d) {
             // ShuffleXor gives two distinct destinations defined by one operation, which prints
             // as "%0, %1 =".
             auto [value, valid] = Insts::ShuffleXor(c, a, b, d);
             EXPECT_NE(value, valid);
             EXPECT_EQ(value->Definition, valid->Definition);
         }},
        {"%0 = Shuffle %1, %2\n", [](auto& c, auto a, auto b, auto) { Insts::Shuffle(c, a, b); }},
        {"Return %0\n", [](auto& c, auto a, auto, auto) { Insts::Return(c, a); }},
    };
    // A new arena and context per case restarts numbering at %0 and keeps earlier cases out of the
    // printout.
    for (const Case& test : cases) {
        IrArena arena;
        EmitterContext context(arena);
        Operand* a = OperandHelper::MakeLocal(arena);
        Operand* b = OperandHelper::MakeLocal(arena);
        Operand* c = OperandHelper::MakeLocal(arena);
        test.build(context, a, b, c);
        EXPECT_EQ(Print(context), test.expected);
    }
}

TEST(EmitterContextTest, CopiesBranchesAndTextureBuilders) {
    IrArena arena;
    EmitterContext context(arena);
    Operand* value = OperandHelper::MakeLocal(arena);

    // Writes to the zero register or the true predicate vanish.
    Insts::Copy(context, OperandHelper::Register(arena, 255, Decoders::RegisterType::Gpr), value);
    Insts::Copy(context, OperandHelper::Register(arena, 7, Decoders::RegisterType::Predicate), value);
    EXPECT_TRUE(context.Operations.empty());
    // A copy to an ordinary register emits an operation and records it as the register's
    // definition.
    Operand* r1 = OperandHelper::Register(arena, 1, Decoders::RegisterType::Gpr);
    Insts::Copy(context, r1, value);
    EXPECT_EQ(r1->Definition, context.Operations.back());

    Operand* label = OperandHelper::MakeLabel(arena);
    // BranchIfTrue hands back the label it was given and makes the branch that label's definition.
    EXPECT_EQ(Insts::BranchIfTrue(context, label, value), label);
    EXPECT_EQ(label->Definition, context.Operations.back());

    Operand* dests[] = {OperandHelper::MakeLocal(arena), OperandHelper::MakeLocal(arena)};
    Operand* sources[] = {value};
    // Two destinations, so the printout reads "%1, %2 = TextureSample".
    Insts::TextureSample(context, SamplerType::Texture2D, TextureFlags::None, SetBindingPair(0, 4), 0x5, dests,
                         sources);
    dests[0] = nullptr;  // the operation keeps its own copy
    // Only dests[1] is passed, so the ImageLoad result prints as %2, the same operand the sample
    // also wrote.
    Insts::ImageLoad(context, SamplerType::Texture2D, TextureFormat::R32Uint, TextureFlags::None, SetBindingPair(0, 5),
                     0x1, std::span<Operand* const>(dests).subspan(1), sources);
    Operand* size = Insts::TextureQuerySize(context, SamplerType::Texture2D, TextureFlags::None, SetBindingPair(0, 4),
                                            1, sources);
    EXPECT_EQ(size->Definition, context.Operations.back());
    // Skipping the first operation leaves out the register copy checked above.
    EXPECT_EQ(IrPrinter::PrintOperations(std::span(context.Operations).subspan(1)),
              "BranchIfTrue L0, %0\n"
              "%1, %2 = TextureSample{Texture2D set=0 binding=4}#5 %0\n"
              "%2 = ImageLoad{Texture2D format=" +
                  std::to_string(static_cast<int>(TextureFormat::R32Uint)) +
                  " set=0 binding=5}#1 %0\n"
                  "%3 = TextureQuerySize{Texture2D set=0 binding=4}#1 %0\n");
    // None of these builders takes a separate sampler, so every texture operation keeps sampler
    // set and binding at -1.
    for (Operation* op : context.Operations) {
        if (TextureOperation* tex = op->AsTextureOperation()) {
            EXPECT_EQ(tex->SamplerSet, -1);
            EXPECT_EQ(tex->SamplerBinding, -1);
        }
    }
}

// Only a plain vertex shader emits start code at construction: a constant-buffer 0 load at offset
// 8 stored to output 22. VertexA, fragment and compute emit nothing.
TEST(EmitterContextTest, StartCodeByStage) {
    EXPECT_EQ(Print(*Shader(ShaderStage::Vertex).Emitter()),
              "%0 = Load.ConstantBuffer 0, 8\n"
              "Store.Output 22, %0\n");
    EXPECT_EQ(Print(*Shader(ShaderStage::Vertex, TranslationFlags::VertexA).Emitter()), "");
    EXPECT_EQ(Print(*Shader(ShaderStage::Fragment).Emitter()), "");
    EXPECT_EQ(Print(*Shader(ShaderStage::Compute).Emitter()), "");
}

// Four map bits per render target, one per component. Each target with any bit set takes the next
// four registers. With 0x31, target 0 stores R0, and target 1 takes R4 and R5. With 0x10, target 1
// is the first enabled target, so it reads from R0.
TEST(EmitterContextTest, FragmentColourOutputsTakeFourRegistersPerTarget) {
    struct Case {
        int outputMap;
        const char* expected;
    };
    const Case cases[] = {
        {0x0F,
         "Store.Output 10, 0, 0, R0\nStore.Output 10, 0, 1, R1\nStore.Output 10, 0, 2, R2\n"
         "Store.Output 10, 0, 3, R3\n"},
        {0x31, "Store.Output 10, 0, 0, R0\nStore.Output 10, 1, 0, R4\nStore.Output 10, 1, 1, R5\n"},
        {0x10, "Store.Output 10, 1, 0, R0\n"},
    };
    for (const Case& c : cases) {
        Shader shader(ShaderStage::Fragment);
        shader.Definitions().FragmentOutputMap = c.outputMap;
        // Always keeps the alpha test from adding code, so only the output stores remain.
        shader.Definitions().GraphicsState.AlphaTestFunction = AlphaTestOp::Always;
        auto emitter = shader.Emitter();
        // True means the caller goes on to return; the Never case below gives false.
        EXPECT_TRUE(emitter->PrepareForReturn());
        EXPECT_EQ(Print(*emitter), c.expected) << c.outputMap;
    }
}

TEST(EmitterContextTest, FragmentAlphaTestAndDepth) {
    {
        Shader shader(ShaderStage::Fragment);
        shader.Definitions().FragmentOutputMap = 0x8;
        // With Never, every fragment is discarded: PrepareForReturn emits only Discard, stores
        // nothing and returns false.
        shader.Definitions().GraphicsState.AlphaTestFunction = AlphaTestOp::Never;
        auto emitter = shader.Emitter();
        EXPECT_FALSE(emitter->PrepareForReturn());
        EXPECT_EQ(Print(*emitter), "Discard\n");
    }
    {
        Shader shader(ShaderStage::Fragment);
        shader.Definitions().FragmentOutputMap = 0x8;
        // The depth store comes first, from the context's depth register. Then target 0's alpha in
        // R3 (bit 3 of the map) is compared with the 0.5 reference, and a pass branches over
        // Discard to the colour store.
        shader.Definitions().WritesDepth = true;
        shader.Definitions().GraphicsState.AlphaTestFunction = AlphaTestOp::Greater;
        shader.Definitions().GraphicsState.AlphaTestReference = 0.5f;
        auto emitter = shader.Emitter();
        EXPECT_TRUE(emitter->PrepareForReturn());
        EXPECT_EQ(Print(*emitter),
                  "Store.Output 11, R" + std::to_string(shader.Context->GetDepthRegister()) +
                      "\n"
                      "%0 = CompareGreater.FP32 R3, 0.5\n"
                      "BranchIfTrue L0, %0\n"
                      "Discard\n"
                      "MarkLabel L0\n"
                      "Store.Output 10, 0, 3, R3\n");
    }
    {
        // Render target 0 does not write alpha: nothing to test.
        Shader shader(ShaderStage::Fragment);
        shader.Definitions().FragmentOutputMap = 0x1;
        shader.Definitions().GraphicsState.AlphaTestFunction = AlphaTestOp::Greater;
        auto emitter = shader.Emitter();
        EXPECT_TRUE(emitter->PrepareForReturn());
        EXPECT_EQ(Print(*emitter), "Store.Output 10, 0, 0, R0\n");
    }
    {
        Shader shader(ShaderStage::Fragment);
        shader.Definitions().FragmentOutputMap = 0xF;
        // A non-main context emits no output stores, even with all four components enabled.
        auto emitter = shader.Emitter(true);
        EXPECT_TRUE(emitter->PrepareForReturn());
        EXPECT_EQ(Print(*emitter), "");
    }
}

TEST(EmitterContextTest, AlphaToCoverageDither) {
    // Tests the dither discard: first that it needs alpha to coverage, then which quad pixels
    // survive at each alpha.
    Shader shader(ShaderStage::Fragment);
    shader.Definitions().FragmentOutputMap = 0x8;
    shader.Definitions().GraphicsState.AlphaTestFunction = AlphaTestOp::Always;
    shader.Definitions().GraphicsState.AlphaToCoverageDither = true;
    auto without = shader.Emitter();
    without->GenerateAlphaToCoverageDitherDiscard();
    EXPECT_EQ(Print(*without), "");  // dithering needs alpha to coverage as well

    // The coverage level is alpha * 8 clamped to 0-7, whatever float alpha
    // holds (NaN: 0); the quad pixel (x + 2y parity) picks a bit of the
    // level's nibble in the dither table, and the pixel survives when it is
    // set. Evaluated strictly: a host conversion out of range fails.
    shader.Definitions().GraphicsState.AlphaToCoverage = true;
    constexpr uint32_t table = 0xFBB99110u; // nibble L: surviving quad pixels at level L
    const float infinity = std::numeric_limits<float>::infinity();
    // Alpha and the expected level, e.g. 0.3 * 8 = 2.4 gives 2, and 0.99 * 8 = 7.92 gives 7. 2.0,
    // 1e38 and infinity clamp to 7, while negatives and both NaNs give 0.
    const std::pair<float, uint32_t> rows[] = {
        {0.0f, 0},   {0.3f, 2},      {0.5f, 4},       {0.99f, 7}, {1.0f, 7},       {2.0f, 7},
        {-1.0f, 0},  {1e38f, 7},     {infinity, 7},   {-infinity, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0}, {-std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& [alpha, level] : rows) {
        uint32_t surviving = 0;
        for (uint32_t pixel = 0; pixel < 4; pixel++) {
            // A fresh emitter per pixel. Return is appended so the operations form a complete
            // function for the control flow graph.
            auto emitter = shader.Emitter();
            emitter->GenerateAlphaToCoverageDitherDiscard();
            emitter->Add(Instruction::Return);
            ControlFlowGraph cfg = ControlFlowGraph::Create(emitter->Arena(), emitter->Operations);
            const Function function(cfg.Blocks, "main", false, 0, 0);
            Testing::IrEvaluator evaluator;
            // Any read of an operand with no value fails, so the emitted code must define
            // everything it uses.
            evaluator.RejectUndefinedOperands = true;
            // The alpha is placed in GPR 3 as its raw bit pattern.
            evaluator.Registers[{static_cast<int>(Decoders::RegisterType::Gpr), 3}] = std::bit_cast<uint32_t>(alpha);
            // The only load expected is the FragmentCoord input. Component 0 gets the x parity
            // from pixel bit 0 and the other the y parity from bit 1, so pixel = x + 2y.
            // Coordinates 10.5 or 11.5 give parity 0 or 1.
            evaluator.OnLoad = [&](StorageKind kind, std::span<const uint32_t> sources) {
                EXPECT_EQ(kind, StorageKind::Input);
                EXPECT_EQ(sources[0], static_cast<uint32_t>(IoVariable::FragmentCoord));
                const uint32_t parity = sources[1] == 0 ? pixel & 1 : pixel >> 1;
                return std::bit_cast<uint32_t>(10.5f + static_cast<float>(parity));
            };
            // A failure is reported with its alpha and the loop goes on, so one bad row does not
            // hide the others.
            try {
                evaluator.Run(function);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "alpha " << alpha << ": " << e.what();
            }
            // Bit pixel is set only when the run did not discard.
            surviving |= evaluator.Discarded ? 0u : 1u << pixel;
        }
        // The four survival bits must equal the table nibble selected by the expected level.
        EXPECT_EQ(surviving, (table >> (4 * level)) & 0xF) << "alpha " << alpha;
    }
}

// Passthrough attribute mask 0x5 enables locations 0 and 2. Triangles copy vertices 0, 1, 2; with
// adjacency only the even ones 0, 2, 4; lines with adjacency the inner 1, 2; points just 0.
TEST(EmitterContextTest, GeometryPassthroughVertices) {
    struct Case {
        InputTopology topology;
        std::vector<int> vertices;
    };
    const Case cases[] = {
        {InputTopology::Triangles, {0, 1, 2}},
        {InputTopology::TrianglesAdjacency, {0, 2, 4}},
        {InputTopology::LinesAdjacency, {1, 2}},
        {InputTopology::Points, {0}},
    };
    for (const Case& c : cases) {
        Shader shader(ShaderStage::Geometry);
        shader.Definitions().GeometryPassthrough = true;
        shader.Definitions().GraphicsState.Topology = c.topology;
        shader.Context->Program().AttributeUsage.PassthroughAttributes = 0x5;
        auto emitter = shader.Emitter();
        size_t start = emitter->Operations.size();
        EXPECT_TRUE(emitter->PrepareForReturn());

        // Per vertex: 4 position loads and stores, 4 + 4 for each of the two
        // attributes, then EmitVertex; one EndPrimitive at the end.
        std::vector<int> seen;
        std::vector<int> locations;
        int emits = 0;
        for (size_t i = start; i < emitter->Operations.size(); i++) {
            Operation* op = emitter->Operations[i];
            if (op->Inst == Instruction::EmitVertex) emits++;
            if (op->Inst != Instruction::Load) continue;
            // Source 1 is the vertex index; only the component-0 position load is recorded, giving
            // one entry per vertex.
            if (op->GetSource(0)->Value == static_cast<int>(IoVariable::Position) && op->GetSource(2)->Value == 0) {
                seen.push_back(op->GetSource(1)->Value);
            }
            // Source 3 is the component. Locations are collected only while the first vertex is
            // open, so each appears once.
            if (op->GetSource(0)->Value == static_cast<int>(IoVariable::UserDefined) &&
                op->GetSource(3)->Value == 0 && seen.size() == 1) {
                locations.push_back(op->GetSource(1)->Value);
            }
        }
        EXPECT_EQ(seen, c.vertices);
        EXPECT_EQ(locations, (std::vector<int>{0, 2}));
        EXPECT_EQ(emits, static_cast<int>(c.vertices.size()));
        EXPECT_EQ(emitter->Operations.back()->Inst, Instruction::EndPrimitive);
        // For triangles: 3 * (8 + 16 + 1) + 1 = 76 operations after the start code.
        EXPECT_EQ(emitter->Operations.size() - start, c.vertices.size() * (8 + 2 * 8 + 1) + 1);
    }
}

TEST(EmitterContextTest, ViewportFixUp) {
    // Without ViewportTransformDisabled the fix-up emits nothing and leaves x and z null.
    Shader shader(ShaderStage::Vertex);
    shader.Definitions().IsLastVertexStage = true;
    auto plain = shader.Emitter();
    size_t start = plain->Operations.size();
    Operand *x, *y, *z;
    plain->PrepareForVertexReturn(x, y, z);
    EXPECT_EQ(plain->Operations.size(), start);
    EXPECT_EQ(x, nullptr);
    EXPECT_EQ(z, nullptr);

    shader.Definitions().GraphicsState.ViewportTransformDisabled = true;
    auto fixed = shader.Emitter();
    start = fixed->Operations.size();
    // With the transform disabled, x and y of the position are loaded and copied. They are then
    // reloaded, multiplied by constant-buffer 0 entry 2 components 0 and 1, offset by -1.0 and
    // stored back. z stays null.
    fixed->PrepareForVertexReturn(x, y, z);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(z, nullptr);
    EXPECT_EQ(IrPrinter::PrintOperations(std::span(fixed->Operations).subspan(start)),
              "%0 = Load.Output 23, 0\n"
              "%1 = Copy %0\n"
              "%2 = Load.Output 23, 1\n"
              "%3 = Copy %2\n"
              "%4 = Load.Output 23, 0\n"
              "%5 = Load.Output 23, 1\n"
              "%6 = Load.ConstantBuffer 0, 2, 0\n"
              "%7 = Load.ConstantBuffer 0, 2, 1\n"
              "%8 = FusedMultiplyAdd.FP32 %4, %6, -1.0\n"
              "Store.Output 23, 0, %8\n"
              "%9 = FusedMultiplyAdd.FP32 %5, %7, -1.0\n"
              "Store.Output 23, 1, %9\n");
}

// A vertex shader run as compute skips invocations outside the draw, reads
// its vertex index from the index buffer, and copies its outputs out.
TEST(EmitterContextTest, VertexAsComputeFramesTheShader) {
    // Built as compute, so the manager's reservations for the vertex info buffer, index buffer and
    // output buffer exist.
    Shader shader(ShaderStage::Vertex, TranslationFlags::None, true);
    shader.Definitions().IsLastVertexStage = true;
    const ResourceReservations& r = shader.Manager->Reservations();
    std::string info = std::to_string(r.VertexInfoConstantBufferBinding);
    auto emitter = shader.Emitter();
    // After the usual vertex start code: return when input 15 component 0 is at least info 0,0,
    // and likewise for component 1 against info 0,1. Info 1,3 plus component 0 indexes the
    // index-buffer texture; that value plus info 0,2 is stored as the vertex-rate index. Info 0,3
    // plus component 1 is stored as the instance-rate index.
    EXPECT_EQ(Print(*emitter),
              "%0 = Load.ConstantBuffer 0, 8\n"
              "Store.Output 22, %0\n"
              "%1 = Load.Input 15, 0\n"
              "%2 = Load.ConstantBuffer " + info + ", 0, 0\n"
              "%3 = CompareGreaterOrEqualU32 %1, %2\n"
              "BranchIfFalse L0, %3\n"
              "Return\n"
              "MarkLabel L0\n"
              "%4 = Load.Input 15, 1\n"
              "%5 = Load.ConstantBuffer " + info + ", 0, 1\n"
              "%6 = Load.ConstantBuffer " + info + ", 0, 2\n"
              "%7 = Load.ConstantBuffer " + info + ", 0, 3\n"
              "%8 = Load.ConstantBuffer " + info + ", 1, 3\n"
              "%9 = CompareGreaterOrEqualU32 %4, %5\n"
              "BranchIfFalse L1, %9\n"
              "Return\n"
              "MarkLabel L1\n"
              "%10 = Add %8, %1\n"
              "%11 = TextureSample{TextureBuffer set=2 binding=" + std::to_string(r.IndexBufferTextureBinding) +
                  " flags=0x8}#1 %10\n"
              "%12 = Add %6, %11\n"
              "Store.LocalMemory " + std::to_string(shader.Manager->LocalVertexIndexVertexRateMemoryId) + ", %12\n"
              "%13 = Add %7, %4\n"
              "Store.LocalMemory " + std::to_string(shader.Manager->LocalVertexIndexInstanceRateMemoryId) +
                  ", %13\n");

    // Marks where PrepareForReturn's output begins, so only the copy-out code is printed.
    size_t begin = emitter->Operations.size();
    EXPECT_TRUE(emitter->PrepareForReturn());
    std::string end = IrPrinter::PrintOperations(std::span(emitter->Operations).subspan(begin));
    std::string out = std::to_string(r.VertexOutputStorageBufferBinding);
    std::string data = std::to_string(shader.Manager->LocalVertexDataMemoryId);
    ASSERT_GE(r.OutputSizePerInvocation, 1);
    // Only the text before "%8 = " is compared. The output offset is (input 15 component 1 * info
    // 0,0 + component 0) * OutputSizePerInvocation, plus 0 for the first word, which is then
    // loaded from local vertex data and stored.
    EXPECT_EQ(end.substr(0, end.find("%8 = ")),
              "%0 = Load.ConstantBuffer " + info + ", 0, 0\n"
              "%1 = Load.Input 15, 0\n"
              "%2 = Load.Input 15, 1\n"
              "%3 = Multiply %2, %0\n"
              "%4 = Add %3, %1\n"
              "%5 = Multiply %4, " + std::to_string(r.OutputSizePerInvocation) + "\n"
              "%6 = Add %5, 0\n"
              "%7 = Load.LocalMemory " + data + ", 0\n"
              "Store.StorageBuffer " + out + ", 0, %6, %7\n");
    // Six lines compute the base offset, then each output word takes three: Add, Load.LocalMemory
    // and Store.
    EXPECT_EQ(std::count(end.begin(), end.end(), '\n'), 6 + 3 * r.OutputSizePerInvocation);
}

// A context built from an arena alone has no translator context, so stage code and GPU accessor
// requests throw InvalidOperationException.
TEST(EmitterContextTest, BareContextRefusesStageCode) {
    IrArena arena;
    EmitterContext context(arena);
    EXPECT_THROW(context.PrepareForReturn(), Zerivox::Common::InvalidOperationException);
    EXPECT_THROW(context.EmitStart(), Zerivox::Common::InvalidOperationException);
    EXPECT_THROW(context.GpuAccessor(), Zerivox::Common::InvalidOperationException);
}

}  // namespace
