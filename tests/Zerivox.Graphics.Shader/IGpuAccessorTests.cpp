/*
 * Checks the answers that IGpuAccessor's overridable queries give when a host keeps their
 * defaults, using MinimalAccessor, which supplies fixed returns for the rest. The second test
 * shows that the default global-memory and bindless omission reports each reach ReportUntranslated
 * as one call carrying the name and address. The reason argument plays no part in that call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Zerivox.Graphics.Shader/IGpuAccessor.h"

using namespace Zerivox::Graphics::Shader;

namespace {
// Implements only what has no default, so every default shows through.
class MinimalAccessor : public IGpuAccessor {
  public:
    // None of these fixed returns is checked by either test. They exist only so that the class can
    // be instantiated.
    std::span<const uint64_t> GetCode(uint64_t, int32_t) override { return {}; }
    int32_t ConstantBuffer1Read(int32_t) override { return 0; }
    SamplerType QuerySamplerType(int32_t, int32_t) override { return SamplerType::Texture2D; }
    TextureFormat QueryTextureFormat(int32_t, int32_t) override { return TextureFormat::Unknown; }
    GpuGraphicsState QueryGraphicsState() override { return {}; }
    int32_t QueryComputeSharedMemorySize() override { return 0; }
    bool QueryTransformFeedbackEnabled() override { return false; }
    std::span<const uint8_t> QueryTransformFeedbackVaryingLocations(int32_t) override { return {}; }
    bool QueryHostSupportsShaderFloat64() override { return true; }
    int32_t QueryHostGatherBiasPrecision() override { return 0; }
    bool QueryHostReducedPrecision() override { return false; }
    bool QueryHasUnalignedStorageBuffer() override { return false; }
    int32_t QueryHostStorageBufferOffsetAlignment() override { return 16; }
    int32_t QueryHostSubgroupSize() override { return 32; }
    int32_t QueryWorkgroupSizeX() override { return 1; }
    int32_t QueryWorkgroupSizeY() override { return 1; }
    int32_t QueryWorkgroupSizeZ() override { return 1; }
    int32_t QueryTransformFeedbackBufferStride(int32_t) override { return 0; }
    int32_t AllocateConstantBufferBinding(int32_t) override { return 1; }
    int32_t AllocateStorageBufferBinding(int32_t) override { return 1; }
    int32_t AllocateTextureBinding(int32_t) override { return 1; }
    int32_t AllocateImageBinding(int32_t) override { return 1; }
};
} // namespace

// The tool keeps every default, so these answers are the host this system
// translates for; a flipped one silently changes generated code.
TEST(IGpuAccessor, DefaultAnswers) {
    MinimalAccessor a;
    // The default local memory size for compute is 4096.
    EXPECT_EQ(a.QueryComputeLocalMemorySize(), 4096);
    struct Case {
        const char* Name;
        bool Actual;
        bool Expected;
    };
    // Every query runs while the array is built, before any comparison, so a throwing default
    // stops the test before any case is checked.
    const Case cases[] = {
        {"ScaledVertexFormats", a.QueryHostSupportsScaledVertexFormats(), true},
        {"TransformFeedback", a.QueryHostSupportsTransformFeedback(), true},
        {"DepthModeControl", a.QueryHostSupportsDepthModeControl(), true},
        {"GeometryShaderPassthrough", a.QueryHostSupportsGeometryShaderPassthrough(), false},
        {"LayerInVertexStages", a.QueryHostSupportsLayerInVertexStages(), true},
        {"ViewportIndexInVertexStages", a.QueryHostSupportsViewportIndexInVertexStages(), true},
        {"ViewportMask", a.QueryHostSupportsViewportMask(), false},
        {"FragmentShaderInterlock", a.QueryHostSupportsFragmentShaderInterlock(), true},
        {"IntelFragmentShaderOrdering", a.QueryHostSupportsIntelFragmentShaderOrdering(), false},
        {"ArbShaderBallot", a.QueryHostSupportsArbShaderBallot(), true},
        {"BarrierInDivergentCode", a.QueryHostSupportsBarrierInDivergentCode(), true},
        {"NonUniformIndexing", a.QueryHostSupportsNonUniformIndexing(), false},
        {"TextureShadowLod", a.QueryHostSupportsTextureShadowLod(), true},
        {"FrontFacingFixup", a.QueryHostNeedsFrontFacingFixup(), false},
        {"ImageLoadFormatted", a.QueryHostSupportsImageLoadFormatted(), true},
        {"NormalizedCoords", a.QueryTextureUsesNormalizedCoords(0x5A, 2), true},
        {"GatherWithOffsets", a.QueryHostSupportsGatherWithOffsets(), false},
        {"DynamicTextureOffsets", a.QueryHostSupportsDynamicTextureOffsets(), false},
        {"VectorComponentSelect", a.QueryHostNeedsVectorComponentSelect(), false},
        {"DrawParametersReplacement", a.QueryDrawParametersReplacement(), false},
        {"BufferTextureFixup", a.QueryHostBufferTextureFixup(), false},
        {"BindlessAccess", a.QueryHostSupportsBindlessAccess(), true},
    };
    // Each mismatch is reported under its case name, and the loop carries on with the remaining
    // cases.
    for (const Case& c : cases)
        EXPECT_EQ(c.Actual, c.Expected) << c.Name;
    a.Log("dropped"); // must not throw or print
}

// A host that knows only the report of untranslated instructions still
// hears of a global memory or bindless access left out, as one.
TEST(IGpuAccessor, OmittedAccessesDefaultToUntranslated) {
    // Host overrides only ReportUntranslated, so the two omission reports below run their
    // defaults.
    class Host : public MinimalAccessor {
      public:
        std::vector<std::string> Reports;
        void ReportUntranslated(std::string_view name, uint64_t address) override {
            // std::to_string writes the address in decimal, so 0x90 is recorded as "144".
            Reports.push_back(std::string(name) + " " + std::to_string(address));
        }
    } host;
    // Each of the four omission kinds, and both bindless reports, must give exactly one report
    // with the same name and address. The omission kind leaves no trace in the report.
    host.ReportGlobalMemoryOmitted("STG", 0x90, GlobalMemoryOmission::StorageBufferLimit);
    host.ReportGlobalMemoryOmitted("LDG", 0x98, GlobalMemoryOmission::NoStorageBuffer);
    host.ReportGlobalMemoryOmitted("ATOM", 0xA0, GlobalMemoryOmission::AmbiguousStorageBuffer);
    host.ReportGlobalMemoryOmitted("LDG", 0xA8, GlobalMemoryOmission::NoStorageBufferOnUnknownRoads);
    host.ReportBindlessOmitted("TEXB", 0xB0);
    host.ReportBindlessOmitted("SUST.B", 0xB8);
    // The reports must come back in call order, one per call.
    EXPECT_EQ(host.Reports,
              (std::vector<std::string>{"STG 144", "LDG 152", "ATOM 160", "LDG 168", "TEXB 176", "SUST.B 184"}));
}
