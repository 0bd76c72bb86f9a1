/*
 * Exercises HelperFunctionManager, which builds IR helper functions on demand and appends them to
 * a shared function list. Fixture pairs an arena with a list that already holds two empty slots,
 * so generated helpers get ids from 2 onward. Structural tests check caching by name and memory
 * id, names, argument counts, printed IR and the rejection of the wrong kind of name. Behavioural
 * tests run the generated IR on IrEvaluator: they compare double and float conversion with the
 * host's casts bit for bit, and check shuffle, shared memory and render scale results against
 * worked values.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "IrEvaluator.h"
#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Function.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IoVariable.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrArena.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrPrinter.h"
#include "Zerivox.Graphics.Shader/SupportBuffer.h"
#include "Zerivox.Graphics.Shader/Translation/HelperFunctionManager.h"

using namespace Zerivox::Graphics::Shader;
using namespace Zerivox::Graphics::Shader::Translation;
using Zerivox::Graphics::Shader::IntermediateRepresentation::Function;
using Zerivox::Graphics::Shader::IntermediateRepresentation::IoVariable;
using Zerivox::Graphics::Shader::IntermediateRepresentation::IrArena;
using Zerivox::Graphics::Shader::IntermediateRepresentation::StorageKind;
using Zerivox::Graphics::Shader::Testing::IrEvaluator;

namespace {

struct Fixture {
    IrArena arena;
    std::vector<Function*> functions;
    HelperFunctionManager hfm;

    explicit Fixture(ShaderStage stage = ShaderStage::Compute) : functions(2, nullptr), hfm(arena, functions, stage) {}

    const Function& Get(int32_t id) { return *functions.at(static_cast<std::size_t>(id)); }
};

// Deterministic bit patterns spread over every exponent.
std::vector<uint64_t> RandomPatterns(std::size_t count, uint64_t seed) {
    // Xorshift with shifts 13, 7 and 17, where each pattern is the next state, so a seed fixes the
    // whole sequence. A seed of 0 would produce only zeros; every seed used here is nonzero.
    std::vector<uint64_t> patterns;
    uint64_t x = seed;
    for (std::size_t i = 0; i < count; i++) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        patterns.push_back(x);
    }
    return patterns;
}

} // namespace

TEST(HelperFunctionManagerTests, GeneratesOnceAndAppends) {
    Fixture f;
    int32_t texel = f.hfm.GetOrCreateFunctionId(HelperFunctionName::TexelFetchScale);
    // Ids are list positions: the two fixture slots make the first helper id 2 and the list size
    // 3.
    EXPECT_EQ(texel, 2);
    EXPECT_EQ(f.hfm.GetOrCreateFunctionId(HelperFunctionName::TexelFetchScale), texel);
    EXPECT_EQ(f.functions.size(), 3u);

    // The memory id is part of both the cache key and the name. Ids 0 and 1 give two functions,
    // and asking for id 1 again returns the cached one.
    int32_t store0 = f.hfm.GetOrCreateFunctionId(HelperFunctionName::SharedStore8, 0);
    int32_t store1 = f.hfm.GetOrCreateFunctionId(HelperFunctionName::SharedStore8, 1);
    EXPECT_NE(store0, store1);
    EXPECT_EQ(f.Get(store0).Name, "SharedStore8_0");
    EXPECT_EQ(f.Get(store1).Name, "SharedStore8_1");
    EXPECT_EQ(f.hfm.GetOrCreateFunctionId(HelperFunctionName::SharedStore8, 1), store1);

    int32_t shuffle = f.hfm.GetOrCreateShuffleFunctionId(HelperFunctionName::Shuffle, 32);
    // Shuffle functions are cached by name alone, so asking with 64 after 32 returns the function
    // built for 32.
    EXPECT_EQ(f.hfm.GetOrCreateShuffleFunctionId(HelperFunctionName::Shuffle, 64), shuffle);
    // Two fixture slots, the texel helper, two stores and one shuffle make 6.
    EXPECT_EQ(f.functions.size(), 6u);
}

TEST(HelperFunctionManagerTests, FunctionShapes) {
    struct Case {
        HelperFunctionName name;
        int32_t memoryId; // -1: no memory
        const char* text;
        bool returnsValue;
        int in, out;
    };
    // Doubles travel as two 32-bit words. ConvertDoubleToFloat takes two in-arguments and returns
    // the float; ConvertFloatToDouble takes one and writes both halves to out-arguments.
    const Case cases[] = {
        {HelperFunctionName::ConvertDoubleToFloat, -1, "ConvertDoubleToFloat", true, 2, 0},
        {HelperFunctionName::ConvertFloatToDouble, -1, "ConvertFloatToDouble", false, 1, 2},
        {HelperFunctionName::SharedAtomicMaxS32, 3, "SharedAtomicMax_3", true, 2, 0},
        {HelperFunctionName::SharedAtomicMinS32, 0, "SharedAtomicMin_0", true, 2, 0},
        {HelperFunctionName::SharedStore16, 2, "SharedStore16_2", false, 2, 0},
        {HelperFunctionName::TexelFetchScale, -1, "TexelFetchScale", true, 2, 0},
        {HelperFunctionName::TextureSizeUnscale, -1, "TextureSizeUnscale", true, 2, 0},
    };
    for (const Case& c : cases) {
        Fixture f;
        // A memoryId of -1 selects the overload without a memory id.
        int32_t id =
            c.memoryId < 0 ? f.hfm.GetOrCreateFunctionId(c.name) : f.hfm.GetOrCreateFunctionId(c.name, c.memoryId);
        const Function& function = f.Get(id);
        EXPECT_EQ(function.Name, c.text);
        EXPECT_EQ(function.ReturnsValue, c.returnsValue) << c.text;
        EXPECT_EQ(function.InArgumentCount, c.in) << c.text;
        EXPECT_EQ(function.OutArgumentCount, c.out) << c.text;
        EXPECT_FALSE(function.Blocks.empty());
    }
    for (HelperFunctionName name : {HelperFunctionName::Shuffle, HelperFunctionName::ShuffleDown,
                                    HelperFunctionName::ShuffleUp, HelperFunctionName::ShuffleXor}) {
        Fixture f;
        const Function& function = f.Get(f.hfm.GetOrCreateShuffleFunctionId(name, 32));
        EXPECT_EQ(function.Name, HelperFunctionNameText(name));
        EXPECT_TRUE(function.ReturnsValue);
        EXPECT_EQ(function.InArgumentCount, 3);
        EXPECT_EQ(function.OutArgumentCount, 1);
    }
    Fixture fragment(ShaderStage::Fragment);
    // In a fragment shader, TexelFetchScale takes a third argument: the coordinate index that
    // RenderScaleFunctions answers with a fragment coordinate component.
    EXPECT_EQ(fragment.Get(fragment.hfm.GetOrCreateFunctionId(HelperFunctionName::TexelFetchScale)).InArgumentCount, 3);
}

TEST(HelperFunctionManagerTests, LoopAndEarlyReturnShapes) {
    Fixture f;
    using IntermediateRepresentation::IrPrinter;
    // The compare-and-swap loop retries from its own block until the swap
    // saw the value it read.
    EXPECT_EQ(IrPrinter::PrintFunction(f.Get(f.hfm.GetOrCreateFunctionId(HelperFunctionName::SharedAtomicMaxS32, 1))),
              "SharedAtomicMax_1 in=2 out=0 returns\n"
              "B0: next B1\n"
              "B1: preds B1 B0 next B2 branch B1\n"
              "  %0 = Load.SharedMemory 1, a0\n"
              "  %1 = Maximum %0, a1\n"
              "  %2 = AtomicCompareAndSwap.SharedMemory 1, a0, %0, %1\n"
              "  %3 = CompareNotEqual %2, %0\n"
              "  BranchIfTrue L0, %3\n"
              "B2: preds B1\n"
              "  Return %0\n");
    // The scale of 1 returns early; the rest of B2 is the saturating
    // conversion, whose results RenderScaleFunctions checks.
    const std::string unscale =
        IrPrinter::PrintFunction(f.Get(f.hfm.GetOrCreateFunctionId(HelperFunctionName::TextureSizeUnscale)));
    // a1 is the texture index, and adding 1 gives the render scale entry: 3 for texture 2 in
    // RenderScaleFunctions.
    const std::string shape = "TextureSizeUnscale in=2 out=0 returns\n"
                              "B0: next B1 branch B2\n"
                              "  %0 = Add a1, 1\n"
                              "  %1 = Load.ConstantBuffer 0, 5, %0\n"
                              "  %2 = Absolute.FP32 %1\n"
                              "  %3 = CompareEqual.FP32 %2, 1.0\n"
                              "  BranchIfFalse L0, %3\n"
                              "B1: preds B0\n"
                              "  Return a0\n"
                              "B2: preds B0\n"
                              "  %4 = ConvertS32ToFP32 a0\n"
                              "  %5 = Divide.FP32 %4, %2\n";
    // Only the prefix is compared, so the conversion code after the divide can change without
    // breaking this test.
    EXPECT_EQ(unscale.substr(0, shape.size()), shape);
}

TEST(HelperFunctionManagerTests, InvalidNamesAreRejected) {
    Fixture f;
    // Returns the ArgumentException text, or "no error" when the call does not throw, so each
    // expectation shows what it actually saw.
    auto message = [](auto&& call) {
        try {
            call();
        } catch (const Zerivox::Common::ArgumentException& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message([&] { f.hfm.GetOrCreateFunctionId(HelperFunctionName::Shuffle); }),
              "Invalid function name Shuffle");
    EXPECT_EQ(message([&] { f.hfm.GetOrCreateFunctionId(HelperFunctionName::ConvertDoubleToFloat, 0); }),
              "Invalid function name ConvertDoubleToFloat");
    EXPECT_EQ(message([&] { f.hfm.GetOrCreateShuffleFunctionId(HelperFunctionName::Invalid, 32); }),
              "Invalid function name Invalid");
    // Rejected requests append nothing; the list still holds only the fixture's two slots.
    EXPECT_EQ(f.functions.size(), 2u);
}

TEST(HelperFunctionManagerTests, ConvertDoubleToFloatMatchesTheHost) {
    Fixture f;
    const Function& function = f.Get(f.hfm.GetOrCreateFunctionId(HelperFunctionName::ConvertDoubleToFloat));

    std::vector<uint64_t> patterns = {
        0x0000000000000000ull, 0x8000000000000000ull, // signed zeros
        0x3FF0000000000000ull, 0xC000000000000000ull, // 1.0, -2.0
        0x3FF0000010000000ull,                        // halfway, even neighbour below: stays 1.0
        0x3FF0000030000000ull,                        // halfway, odd neighbour below: rounds up
        0x3FF0000010000001ull,                        // just above halfway
        0x3FF000000FFFFFFFull,                        // just below halfway
        0x7FF0000000000000ull, 0xFFF0000000000000ull, // infinities
        0x7FF8000000000000ull, 0xFFF8000000000123ull, // quiet NaNs
        0x7FF0000000000001ull, 0x7FF4000000000000ull, // signalling NaNs
        0x47EFFFFFE0000000ull,                        // largest float
        0x47EFFFFFEFFFFFFFull,                        // rounds down to the largest float
        0x47EFFFFFF0000000ull,                        // halfway to 2^128: infinity
        0x4800000000000000ull, 0x7FEFFFFFFFFFFFFFull, // overflow
        0x3810000000000000ull,                        // smallest normal float
        0x380FFFFFF0000000ull,                        // rounds up to the smallest normal
        0x36A0000000000000ull,                        // smallest subnormal float
        0x3690000000000000ull,                        // half of it: ties to zero
        0x3690000000000001ull,                        // just above: the smallest subnormal
        0x36A8000000000000ull,                        // 1.5 subnormal steps: rounds to 2
        0x3800000000000000ull, 0xB7F0000000000000ull, // subnormal results
        0x0000000000000001ull, 0x800FFFFFFFFFFFFFull, // double subnormals: zero
        0x3680000000000000ull,                        // far below: zero
    };
    // Fully random bit patterns, with any exponent.
    for (uint64_t p : RandomPatterns(20000, 0x9E3779B97F4A7C15ull))
        patterns.push_back(p);
    // Random values with float-range exponents, where rounding matters most.
    for (uint64_t p : RandomPatterns(20000, 12345)) {
        // Keeps the sign and mantissa and forces the biased exponent to 0x360 + (p >> 52) % 0xA0.
        // That spans 0x360 to 0x3FF: from below the smallest float subnormal up to just under 2.0.
        patterns.push_back((p & 0x800FFFFFFFFFFFFFull) | ((0x360ull + (p >> 52) % 0xA0) << 52));
    }

    IrEvaluator evaluator;
    int failures = 0;
    for (uint64_t bits : patterns) {
        // volatile makes the conversion happen at run time on the host, in its current rounding
        // mode, instead of being folded by the compiler.
        volatile double value = std::bit_cast<double>(bits);
        uint32_t expected = std::bit_cast<uint32_t>(static_cast<float>(value));
        // Low word first, then high word, matching the helper's two in-arguments.
        evaluator.Arguments = {static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)};
        std::optional<uint32_t> actual = evaluator.Run(function);
        ASSERT_TRUE(actual.has_value());
        // Every mismatch counts toward the total, but only the first ten are printed.
        if (*actual != expected && ++failures <= 10) {
            ADD_FAILURE() << std::hex << "double 0x" << bits << ": got 0x" << *actual << ", host gives 0x" << expected;
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST(HelperFunctionManagerTests, ConvertFloatToDoubleMatchesTheHost) {
    Fixture f;
    const Function& function = f.Get(f.hfm.GetOrCreateFunctionId(HelperFunctionName::ConvertFloatToDouble));

    std::vector<uint32_t> patterns = {
        0x00000000u, 0x80000000u, 0x3F800000u, 0xC0000000u, 0x7F800000u, 0xFF800000u,
        0x7FC00000u, 0xFFC00123u, 0x7F800001u, 0x7FA00000u, 0x7F7FFFFFu, 0x00800000u,
        0x00000001u, 0x80000001u, 0x007FFFFFu, 0x00400000u, 0x00000100u, 0x807FFFFEu,
    };
    for (uint64_t p : RandomPatterns(20000, 77))
        patterns.push_back(static_cast<uint32_t>(p));
    for (uint64_t p : RandomPatterns(2000, 99))
        patterns.push_back(static_cast<uint32_t>(p) & 0x807FFFFFu);

    IrEvaluator evaluator;
    int failures = 0;
    for (uint32_t bits : patterns) {
        volatile float value = std::bit_cast<float>(bits);
        uint64_t expected = std::bit_cast<uint64_t>(static_cast<double>(value));
        // Both out words start as 0xDEADBEEF, so a half the helper leaves unwritten shows up as a
        // mismatch.
        evaluator.Arguments = {bits, 0xDEADBEEFu, 0xDEADBEEFu};
        EXPECT_FALSE(evaluator.Run(function).has_value());
        // The helper returns nothing; the double comes back through Arguments[1] as the low word
        // and Arguments[2] as the high word.
        uint64_t actual = evaluator.Arguments[1] | (static_cast<uint64_t>(evaluator.Arguments[2]) << 32);
        if (actual != expected && ++failures <= 10) {
            ADD_FAILURE() << std::hex << "float 0x" << bits << ": got 0x" << actual << ", host gives 0x" << expected;
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST(HelperFunctionManagerTests, Shuffles) {
    struct Case {
        HelperFunctionName name;
        int32_t subgroupSize;
        uint32_t lane, index, mask;
        bool valid;
        uint32_t readLane; // host lane read when valid
    };
    // Worked cases: ShuffleUp from lane 5 by 2 reads lane 3, and ShuffleDown from lane 31 by 1
    // would reach lane 32, so it is invalid. On a 64-lane host, lane 40 lies in the second 32-lane
    // warp, so Shuffle with index 3 reads host lane 32 + 3 = 35.
    const Case cases[] = {
        {HelperFunctionName::Shuffle, 32, 9, 5, 0x1F, true, 5},
        {HelperFunctionName::Shuffle, 32, 6, 1, 0x1C03, true, 5},
        {HelperFunctionName::Shuffle, 32, 6, 3, 0x1C02, false, 0},
        {HelperFunctionName::ShuffleUp, 32, 0, 1, 0, false, 0},
        {HelperFunctionName::ShuffleUp, 32, 5, 2, 0, true, 3},
        {HelperFunctionName::ShuffleDown, 32, 30, 1, 0x1F, true, 31},
        {HelperFunctionName::ShuffleDown, 32, 31, 1, 0x1F, false, 0},
        {HelperFunctionName::ShuffleXor, 32, 6, 1, 0x1F, true, 7},
        {HelperFunctionName::Shuffle, 64, 40, 3, 0x1F, true, 35},
        {HelperFunctionName::ShuffleXor, 64, 40, 1, 0x1F, true, 41},
        // Indices that leave the warp: no valid read, and the host is still
        // asked for a lane of its subgroup (so is it for ShuffleUp from lane
        // 0 above).
        {HelperFunctionName::ShuffleXor, 32, 6, 0xFFFFFFE0, 0x1F, false, 0},
        {HelperFunctionName::Shuffle, 32, 6, 0x12345, 0x1F, false, 0},
        {HelperFunctionName::ShuffleDown, 64, 40, 0x7FFFFFFF, 0x1F, false, 0},
    };
    for (const Case& c : cases) {
        Fixture f;
        const Function& function = f.Get(f.hfm.GetOrCreateShuffleFunctionId(c.name, c.subgroupSize));
        IrEvaluator evaluator;
        // Every lane-id load is answered with the case's lane, and every shuffle with 1000 plus
        // the host lane, so the result shows which lane was read.
        evaluator.OnLoad = [&](StorageKind kind, std::span<const uint32_t> sources) -> uint32_t {
            EXPECT_EQ(kind, StorageKind::Input);
            EXPECT_EQ(sources[0], static_cast<uint32_t>(IoVariable::SubgroupLaneId));
            return c.lane;
        };
        evaluator.OnShuffle = [&](uint32_t, uint32_t lane) {
            EXPECT_LT(lane, static_cast<uint32_t>(c.subgroupSize)) << HelperFunctionNameText(c.name) << c.lane;
            return 1000 + lane;
        };
        // The arguments are the value 77, the index, the mask, and an out slot preset to 123. The
        // out slot must become all ones for a valid read and 0 otherwise, and an invalid read
        // returns the thread's own 77.
        evaluator.Arguments = {77, c.index, c.mask, 123};
        std::optional<uint32_t> result = evaluator.Run(function);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(evaluator.Arguments[3], c.valid ? 0xFFFFFFFFu : 0u) << HelperFunctionNameText(c.name) << c.lane;
        EXPECT_EQ(*result, c.valid ? 1000 + c.readLane : 77u) << HelperFunctionNameText(c.name) << c.lane;
    }
}

TEST(HelperFunctionManagerTests, SharedMemoryCasLoops) {
    Fixture f;
    IrEvaluator evaluator;
    evaluator.SharedMemory = {0x11223344u, 0xFFFFFFF6u};

    evaluator.Arguments = {6, 0xABCDu}; // byte 6: word 1, bits 16-23
    evaluator.Run(f.Get(f.hfm.GetOrCreateFunctionId(HelperFunctionName::SharedStore8, 0)));
    // Only the low byte 0xCD of the value is stored; the other bytes of word 1 keep 0xFF, 0xFF and
    // 0xF6.
    EXPECT_EQ(evaluator.SharedMemory[1], 0xFFCDFFF6u);

    evaluator.Arguments = {1, 0x5566u};
    evaluator.Run(f.Get(f.hfm.GetOrCreateFunctionId(HelperFunctionName::SharedStore16, 0)));
    EXPECT_EQ(evaluator.SharedMemory[0], 0x11556644u); // byte 1: bits 8-23

    // A misaligned 16-bit store at byte 3 keeps to its word: its low byte
    // goes to bits 24-31 (where a load at byte 3 reads it), and no host
    // insert sees a field past bit 31.
    evaluator.RejectUndefinedOperands = true;
    evaluator.Arguments = {3, 0xABCDu};
    evaluator.Run(f.Get(f.hfm.GetOrCreateFunctionId(HelperFunctionName::SharedStore16, 0)));
    EXPECT_EQ(evaluator.SharedMemory[0], 0xCD556644u);
    // The high byte 0xAB is written nowhere, so word 1 keeps its earlier value.
    EXPECT_EQ(evaluator.SharedMemory[1], 0xFFCDFFF6u);
    evaluator.RejectUndefinedOperands = false;

    // Signed: 5 is not below -3276810 (0xFFCDFFF6), -3276811 is.
    const Function& atomicMin = f.Get(f.hfm.GetOrCreateFunctionId(HelperFunctionName::SharedAtomicMinS32, 0));
    evaluator.Arguments = {1, 5};
    // The helper returns the old value whether or not it replaces it.
    EXPECT_EQ(evaluator.Run(atomicMin), 0xFFCDFFF6u);
    EXPECT_EQ(evaluator.SharedMemory[1], 0xFFCDFFF6u);
    evaluator.Arguments = {1, static_cast<uint32_t>(-3276811)};
    EXPECT_EQ(evaluator.Run(atomicMin), 0xFFCDFFF6u);
    EXPECT_EQ(evaluator.SharedMemory[1], static_cast<uint32_t>(-3276811));
    std::optional<uint32_t> old;

    // A signed compare: 5 beats -10 even though 0xFFFFFFF6 is larger as an unsigned value.
    evaluator.SharedMemory[1] = static_cast<uint32_t>(-10);
    evaluator.Arguments = {1, 5};
    old = evaluator.Run(f.Get(f.hfm.GetOrCreateFunctionId(HelperFunctionName::SharedAtomicMaxS32, 0)));
    EXPECT_EQ(old, static_cast<uint32_t>(-10));
    EXPECT_EQ(evaluator.SharedMemory[1], 5u);
}

TEST(HelperFunctionManagerTests, RenderScaleFunctions) {
    constexpr float Infinity = std::numeric_limits<float>::infinity();
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        ShaderStage stage;
        HelperFunctionName name;
        float scale;
        int32_t input;
        uint32_t coordIndex;
        int32_t expected;
    };
    // TextureSizeUnscale divides by the absolute scale, so -2 turns 64 into 32. A fragment
    // TexelFetchScale of -2 on input 3 gives 6 + 1.5 = 7.5, which converts to 7.
    const Case cases[] = {
        {ShaderStage::Compute, HelperFunctionName::TexelFetchScale, 1.0f, 3, 0, 3},
        {ShaderStage::Compute, HelperFunctionName::TexelFetchScale, 2.0f, 3, 0, 6},
        {ShaderStage::Fragment, HelperFunctionName::TexelFetchScale, -2.0f, 3, 0, 7}, // 6 + mod(5.5, 2)
        {ShaderStage::Fragment, HelperFunctionName::TexelFetchScale, -2.0f, 3, 1, 7}, // 6 + mod(9.25, 2)
        {ShaderStage::Fragment, HelperFunctionName::TexelFetchScale, 0.5f, 9, 0, 4},
        {ShaderStage::Compute, HelperFunctionName::TextureSizeUnscale, -2.0f, 64, 0, 32},
        {ShaderStage::Compute, HelperFunctionName::TextureSizeUnscale, 1.0f, 64, 0, 64},
        {ShaderStage::Vertex, HelperFunctionName::TextureSizeUnscale, 4.0f, 64, 0, 16},
        // Scaled past the integer range, infinite or NaN: the conversion
        // saturates, NaN giving 0 (a bare host conversion has no result for
        // these, and the evaluator throws on one).
        {ShaderStage::Compute, HelperFunctionName::TexelFetchScale, 4.0f, 0x40000000, 0, INT32_MAX},
        {ShaderStage::Compute, HelperFunctionName::TexelFetchScale, 4.0f, -0x40000000, 0, INT32_MIN},
        {ShaderStage::Compute, HelperFunctionName::TexelFetchScale, Infinity, 3, 0, INT32_MAX},
        {ShaderStage::Compute, HelperFunctionName::TexelFetchScale, Infinity, 0, 0, 0}, // 0 * inf
        {ShaderStage::Compute, HelperFunctionName::TexelFetchScale, NaN, 3, 0, 0},
        {ShaderStage::Fragment, HelperFunctionName::TexelFetchScale, -4.0f, 0x40000000, 0, INT32_MAX},
        {ShaderStage::Fragment, HelperFunctionName::TexelFetchScale, -Infinity, 3, 1, 0}, // inf + mod(9.25, inf)
        {ShaderStage::Fragment, HelperFunctionName::TexelFetchScale, 8.0f, INT32_MIN, 1, INT32_MIN},
        {ShaderStage::Compute, HelperFunctionName::TextureSizeUnscale, 0.0f, 64, 0, INT32_MAX},
        {ShaderStage::Compute, HelperFunctionName::TextureSizeUnscale, 0.0f, 0, 0, 0}, // 0 / 0
        {ShaderStage::Compute, HelperFunctionName::TextureSizeUnscale, 1e-30f, -64, 0, INT32_MIN},
    };
    for (const Case& c : cases) {
        Fixture f(c.stage);
        const Function& function = f.Get(f.hfm.GetOrCreateFunctionId(c.name));
        IrEvaluator evaluator;
        const uint32_t textureIndex = 2;
        // Fragment coordinate loads answer 5.5 for component 0 and 9.25 otherwise. Constant buffer
        // 0 answers 10 for the fragment scale count and the case's scale for the render scale
        // entry.
        evaluator.OnLoad = [&](StorageKind kind, std::span<const uint32_t> sources) -> uint32_t {
            if (kind == StorageKind::Input) {
                EXPECT_EQ(sources[0], static_cast<uint32_t>(IoVariable::FragmentCoord));
                return std::bit_cast<uint32_t>(sources[1] == 0 ? 5.5f : 9.25f);
            }
            EXPECT_EQ(kind, StorageKind::ConstantBuffer);
            EXPECT_EQ(sources[0], 0u);
            if (sources[1] == static_cast<uint32_t>(SupportBuffer::FieldFragScaleCount))
                return 10;
            EXPECT_EQ(sources[1], static_cast<uint32_t>(SupportBuffer::FieldRenderScale));
            // Vertex shaders index after the fragment stage's entries.
            EXPECT_EQ(sources[2], c.stage == ShaderStage::Vertex ? 13u : 3u);
            return std::bit_cast<uint32_t>(c.scale);
        };
        evaluator.RejectUndefinedOperands = true;
        evaluator.Arguments = {static_cast<uint32_t>(c.input), textureIndex, c.coordIndex};
        std::optional<uint32_t> result;
        // An evaluator exception, such as a rejected undefined operand, becomes a failure naming
        // the case, and the loop moves on to the next case.
        try {
            result = evaluator.Run(function);
        } catch (const std::exception& e) {
            ADD_FAILURE() << HelperFunctionNameText(c.name) << " " << c.scale << " " << c.input << ": " << e.what();
            continue;
        }
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(static_cast<int32_t>(*result), c.expected) << HelperFunctionNameText(c.name) << " " << c.scale << " " << c.input;
    }
}
