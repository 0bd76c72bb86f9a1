/*
 * Supplies the default answers for the optional host queries, which a host overrides only where it
 * differs. Most of them report a feature as present; a few, such as geometry passthrough, the
 * viewport mask and non-uniform indexing, report it as absent, and constant buffer 1 has an
 * unknown size. Log, ReportUntranslated and ReportNarrowSubgroup do nothing by default.
 */
#include "Zerivox.Graphics.Shader/IGpuAccessor.h"

namespace Zerivox::Graphics::Shader {

int32_t IGpuAccessor::QueryComputeLocalMemorySize() { return 0x1000; }
bool IGpuAccessor::QueryHostSupportsScaledVertexFormats() { return true; }
bool IGpuAccessor::QueryHostSupportsTransformFeedback() { return true; }
bool IGpuAccessor::QueryHostSupportsDepthModeControl() { return true; }
bool IGpuAccessor::QueryHostSupportsGeometryShaderPassthrough() { return false; }
bool IGpuAccessor::QueryHostSupportsLayerInVertexStages() { return true; }
bool IGpuAccessor::QueryHostSupportsViewportIndexInVertexStages() { return true; }
bool IGpuAccessor::QueryHostSupportsViewportMask() { return false; }
bool IGpuAccessor::QueryHostSupportsFragmentShaderInterlock() { return true; }
bool IGpuAccessor::QueryHostSupportsIntelFragmentShaderOrdering() { return false; }
bool IGpuAccessor::QueryHostSupportsArbShaderBallot() { return true; }
bool IGpuAccessor::QueryHostSupportsBarrierInDivergentCode() { return true; }
bool IGpuAccessor::QueryHostSupportsNonUniformIndexing() { return false; }
bool IGpuAccessor::QueryHostSupportsTextureShadowLod() { return true; }
bool IGpuAccessor::QueryHostNeedsFrontFacingFixup() { return false; }
bool IGpuAccessor::QueryHostSupportsImageLoadFormatted() { return true; }
// Ignores both arguments, so every texture counts as using normalized coordinates.
bool IGpuAccessor::QueryTextureUsesNormalizedCoords(int32_t, int32_t) { return true; }
bool IGpuAccessor::QueryHostSupportsGatherWithOffsets() { return false; }
bool IGpuAccessor::QueryHostSupportsDynamicTextureOffsets() { return false; }
bool IGpuAccessor::QueryHostNeedsVectorComponentSelect() { return false; }
bool IGpuAccessor::QueryDrawParametersReplacement() { return false; }
bool IGpuAccessor::QueryHostBufferTextureFixup() { return false; }
bool IGpuAccessor::QueryHostSupportsBindlessAccess() { return true; }
int32_t IGpuAccessor::QueryConstantBuffer1Size() { return -1; }
void IGpuAccessor::Log(std::string_view) {}
void IGpuAccessor::ReportUntranslated(std::string_view, uint64_t) {}
// Both omission reports fall back on ReportUntranslated and drop the reason, so a host that
// overrides only that one still hears of every omitted global memory or bindless access.
void IGpuAccessor::ReportGlobalMemoryOmitted(std::string_view name, uint64_t address, GlobalMemoryOmission) {
    ReportUntranslated(name, address);
}
void IGpuAccessor::ReportBindlessOmitted(std::string_view name, uint64_t address) { ReportUntranslated(name, address); }
void IGpuAccessor::ReportNarrowSubgroup(int32_t) {}

} // namespace Zerivox::Graphics::Shader
