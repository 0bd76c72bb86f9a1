#pragma once
// Set-up for pass tests: one function parsed from IR text, the context a
// pass receives in the pipeline, and the IR after the pass as text. A test
// of a transform is then one call:
//
//     ZV_EXPECT_PASS(Transforms::ShufflePass, R"(
//         B0:
//           %0, %1 = ShuffleXor %2, 1, 31
//     )", R"(
//         B0:
//           %0 = Call 1, %1, 1, 31, %2
//     )", {.Features = FeatureFlags::Shuffle});
//
// A test that sets up more first (host answers, resource bindings, a
// helper function's name afterwards) keeps a PassFixture and calls Run.
//
// An optimiser rule is tested the same way through the whole optimiser, as
// the pipeline runs it (the rule alone would leave the copies and dead
// values the clean-up removes):
//
//     ZV_EXPECT_OPTIMIZED(R"(
//         B0:
//           %0 = Load.Input 37, 0
//           %1 = Add %0, 0
//           Store.Output 37, 0, 0, %1
//     )", R"(
//         B0:
//           %0 = Load.Input 37, 0
//           Store.Output 37, 0, 0, %0
//     )");
//
// and a fixture that sets host answers first calls Optimize.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Zerivox.Graphics.Shader/Decoders/FeatureFlags.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/Function.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IrVerifier.h"
#include "Zerivox.Graphics.Shader/ShaderStage.h"
#include "Zerivox.Graphics.Shader/TestSupport/IrTestBuilder.h"
#include "Zerivox.Graphics.Shader/Translation/FakeGpuAccessor.h"
#include "Zerivox.Graphics.Shader/Translation/HelperFunctionManager.h"
#include "Zerivox.Graphics.Shader/Translation/Optimizations/Optimizer.h"
#include "Zerivox.Graphics.Shader/Translation/ResourceManager.h"
#include "Zerivox.Graphics.Shader/Translation/ResourceReservations.h"
#include "Zerivox.Graphics.Shader/Translation/ShaderDefinitions.h"
#include "Zerivox.Graphics.Shader/Translation/Transforms/TransformContext.h"
#include "Zerivox.Graphics.Shader/Translation/Transforms/TransformPasses.h"
#include "Zerivox.Graphics.Shader/Translation/TranslationOptions.h"

namespace Zerivox::Graphics::Shader::Testing {

// What a pass test may vary; the defaults are a compute shader translated to
// SPIR-V for Vulkan that uses no feature.
struct PassSettings {
    ShaderStage Stage = ShaderStage::Compute;
    Translation::TargetLanguage Language = Translation::TargetLanguage::Spirv;
    Translation::TargetGraphicsApi GraphicsApi = Translation::TargetGraphicsApi::Vulkan;
    Translation::FeatureFlags Features = Translation::FeatureFlags::None;
    // The resource reservations of the translation (bindings set aside
    // before the shader's own); the pipeline always reserves those of a
    // vertex shader run as compute.
    bool TransformFeedbackEmulated = false;
    bool VertexAsCompute = true;
};

// Everything a TransformContext refers to, for one function. GpuT is the
// accessor the pass asks (a FakeGpuAccessor with the answers the test sets).
// Members may be changed between construction and Run; Settings is read
// when the context is made.
template <typename GpuT = FakeGpuAccessor> struct PassFixture {
    explicit PassFixture(PassSettings settings = {})
        : Settings(settings),
          Resources(settings.Stage, Gpu,
                    Translation::ResourceReservations(settings.TransformFeedbackEmulated, settings.VertexAsCompute)),
          Definitions(settings.Stage, 1, 1, 1), Hfm(B.Arena, Functions, settings.Stage), Features(settings.Features) {}

    PassSettings Settings;
    GpuT Gpu;
    Translation::ResourceManager Resources;
    Translation::ShaderDefinitions Definitions;
    IrTestBuilder B;
    // Slot 0 is the main function; helper functions a pass adds follow.
    std::vector<IntermediateRepresentation::Function*> Functions{nullptr};
    Translation::HelperFunctionManager Hfm;
    Translation::FeatureFlags Features;

    // The context of the function parsed last, as the pipeline gives it.
    Translation::Transforms::TransformContext Context() {
        return Translation::Transforms::TransformContext{
            Hfm, B.Blocks, Definitions, Resources, Gpu, Features, Settings.GraphicsApi, Settings.Language, Settings.Stage};
    }

    // Parses before, runs transform T over it as the pipeline does (with IR
    // verification on, the IR is verified after it when it changed) and
    // returns the IR after as text. The IR after is verified in any case: a
    // pass must leave valid IR, and IrVerifier's exception fails the test.
    template <typename T> std::string Run(std::string_view before) {
        return RunStep(before, [](Translation::Transforms::TransformContext& context) {
            Translation::Transforms::TransformPasses::RunPassChecked<T>(context, "the pass under test");
        });
    }

    // The same for any step over the context, an optimiser step say.
    template <typename Step> std::string RunStep(std::string_view before, Step&& step) {
        B.ParseBlocks(before);
        Translation::Transforms::TransformContext context = Context();
        std::forward<Step>(step)(context);
        IntermediateRepresentation::IrVerifier::Verify(B.Blocks);
        return B.Text();
    }

    // Parses before, runs the optimiser over it as the pipeline does
    // (Optimizer::RunPass: XMAD matching, the clean-up rounds until one
    // changes nothing, the per-block rewrites and the clean-up after them;
    // with IR verification on, every step's report and IR are checked) and
    // returns the IR after as text. The test also fails when the optimiser
    // stopped short of its fixed point (see OptimizerFixedPointBreach).
    std::string Optimize(std::string_view before) {
        std::string after = RunStep(before, [](Translation::Transforms::TransformContext& context) {
            Translation::Optimizations::Optimizer::RunPass(context);
        });
        const std::string breach = OptimizerFixedPointBreach();
        if (!breach.empty())
            ADD_FAILURE() << breach;
        return after;
    }

    // Runs one more clean-up over the blocks that visits every node, not
    // only the marked ones. After the optimiser it must change nothing: when
    // it does, a rule that reads beyond its own operation is missing from
    // the revisit list, or a step edited a node without marking it, and the
    // pipeline would have left that work undone. Returns a message with the
    // IR before and after that clean-up, or empty text when it changed
    // nothing.
    std::string OptimizerFixedPointBreach() {
        const std::string before = B.Text();
        const uint64_t fingerprint = IntermediateRepresentation::IrVerifier::Fingerprint(B.Blocks);
        Translation::Optimizations::Optimizer::RunOptimizationPasses(B.Blocks, Resources);
        if (IntermediateRepresentation::IrVerifier::Fingerprint(B.Blocks) == fingerprint)
            return {};
        return "the optimiser stopped before its fixed point: one more clean-up over every node turned\n" + before +
               "into\n" + B.Text();
    }
};

// The IR text after transform T runs over the IR text before, in a fixture
// of its own.
template <typename T, typename GpuT = FakeGpuAccessor>
std::string RunPassOnText(std::string_view before, PassSettings settings = {}) {
    PassFixture<GpuT> fixture(settings);
    return fixture.template Run<T>(before);
}

// The IR text after the optimiser runs over the IR text before, in a
// fixture of its own.
template <typename GpuT = FakeGpuAccessor>
std::string OptimizeText(std::string_view before, PassSettings settings = {}) {
    PassFixture<GpuT> fixture(settings);
    return fixture.Optimize(before);
}

} // namespace Zerivox::Graphics::Shader::Testing

// Transform Pass turns the IR text before into the IR text after (both
// indented freely, as ZV_EXPECT_IR); an optional last argument gives the
// PassSettings.
#define ZV_EXPECT_PASS(Pass, before, after, ...)                                                                       \
    ZV_EXPECT_IR(::Zerivox::Graphics::Shader::Testing::RunPassOnText<Pass>(before __VA_OPT__(, ) __VA_ARGS__), after)

// The optimiser turns the IR text before into the IR text after, and one
// more clean-up over every node changes nothing; an optional last argument
// gives the PassSettings.
#define ZV_EXPECT_OPTIMIZED(before, after, ...)                                                                        \
    ZV_EXPECT_IR(::Zerivox::Graphics::Shader::Testing::OptimizeText(before __VA_OPT__(, ) __VA_ARGS__), after)
