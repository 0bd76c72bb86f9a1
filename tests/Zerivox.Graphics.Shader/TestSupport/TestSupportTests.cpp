// The test helpers themselves: a helper that hides a fault passes the tests
// built on it.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "Zerivox.Graphics.Shader/Instructions/AluEmitTestSupport.h"
#include "Zerivox.Graphics.Shader/TestSupport/EmitTestSupport.h"
#include "Zerivox.Graphics.Shader/TestSupport/PassTestSupport.h"

namespace Zerivox::Graphics::Shader::Testing {
namespace {

// The first opcode prefix (bits 63-50) the instruction table binds to no
// emitter, as a word with the guard predicate PT.
std::optional<uint64_t> WordWithoutEmitter() {
    for (uint64_t prefix = 0; prefix < (uint64_t{1} << 14); prefix++) {
        const uint64_t word = (prefix << 50) | (uint64_t{7} << 16);
        if (!HasEmitter(word))
            return word;
    }
    return std::nullopt;
}

// Such a word decodes and emits nothing, which must not read as the empty IR
// of an instruction whose emitter writes none (NOP).
TEST(EmitTestSupport, WordWithoutEmitterFailsTheTestSayingSo) {
    const std::optional<uint64_t> word = WordWithoutEmitter();
    if (!word)
        GTEST_SKIP() << "every opcode prefix has an emitter";
    const std::string message = NoEmitterMessage(*word);
    EXPECT_EQ(message.rfind("no emitter handles the word 0x", 0), 0u) << message;

    EmittedInstruction emitted;
    EXPECT_NONFATAL_FAILURE(emitted = EmitInstruction(*word), message);
    EXPECT_EQ(emitted.Text(), "<" + message + ">\n");

    EmitHarness harness;
    try {
        harness.Emit(*word);
        ADD_FAILURE() << "EmitHarness::Emit accepted a word without emitter";
    } catch (const std::logic_error& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }

    // NOP has an emitter that writes no IR: empty text, no failure.
    EXPECT_TRUE(HasEmitter(Nop()));
    EXPECT_EQ(EmitInstruction(Nop()).Text(), "");
}

// A chain the optimiser removes: x + 0 read through a copy, and a dead
// product.
constexpr const char* Unoptimized = R"(
    B0:
      %0 = Load.Input 37, 0
      %1 = Add %0, 0
      %2 = Copy %1
      %3 = Multiply %2, 3
      Store.Output 37, 0, 0, %2
)";
constexpr const char* Optimized = R"(
    B0:
      %0 = Load.Input 37, 0
      Store.Output 37, 0, 0, %0
)";

TEST(PassTestSupport, OptimizeRunsTheOptimiserToItsFixedPoint) {
    ZV_EXPECT_OPTIMIZED(Unoptimized, Optimized);
    ZV_EXPECT_OPTIMIZED(Unoptimized, Optimized, {.Stage = ShaderStage::Fragment});

    PassFixture<> f;
    ZV_EXPECT_IR(f.Optimize(Unoptimized), Optimized);
    EXPECT_EQ(f.OptimizerFixedPointBreach(), "");
}

// IR the optimiser has work left in, as a rule missing from the revisit list
// or an unmarked edit would leave it: the check names it and shows the IR
// before and after one more clean-up.
TEST(PassTestSupport, WorkLeftForTheCleanUpIsReported) {
    PassFixture<> f;
    f.B.ParseBlocks(Unoptimized);
    const std::string breach = f.OptimizerFixedPointBreach();
    EXPECT_EQ(breach.rfind("the optimiser stopped before its fixed point", 0), 0u) << breach;
    EXPECT_NE(breach.find(IrText(Unoptimized)), std::string::npos) << breach;
    EXPECT_NE(breach.find("into\n" + IrText(Optimized)), std::string::npos) << breach;
}

} // namespace
} // namespace Zerivox::Graphics::Shader::Testing
