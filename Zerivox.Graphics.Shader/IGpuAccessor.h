#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "Zerivox.Graphics.Shader/GpuGraphicsState.h"
#include "Zerivox.Graphics.Shader/SamplerType.h"
#include "Zerivox.Graphics.Shader/TextureFormat.h"

namespace Zerivox::Graphics::Shader {

// Why a global memory access was left out of the module, wholly or on some
// of the roads that reach it. A new reason goes after the others: the
// numbers do not change.
//
// One reason per access, the first that holds: no road gives a buffer
// (AmbiguousStorageBuffer where on some road addresses are added, else
// NoStorageBuffer); some of its buffers are past the limit, or all of them
// (StorageBufferLimit, whatever its other roads bring); some road brings an
// address not known (NoStorageBufferOnUnknownRoads).
enum class GlobalMemoryOmission : uint8_t {
    // No road gives its address a storage buffer the shader can reach (on
    // some it may be one nobody can know): it is left out everywhere.
    NoStorageBuffer = 0,
    // Its storage buffer would be one past the 16 a shader may bind (for an
    // address merged from several buffers: one of them, the others are
    // still reached; for an address of more buffers than are followed, those
    // not followed that the shader does not bind).
    StorageBufferLimit = 1,
    // Its address is made from several buffers' addresses added together,
    // none of them provably its own.
    AmbiguousStorageBuffer = 2,
    // Other roads give it buffers, but on some its address is one nobody can
    // know (loaded from memory, say): there it reaches only those buffers,
    // and reads 0 and changes nothing where it lies in none of them. It is
    // carried out wherever else it goes.
    NoStorageBufferOnUnknownRoads = 3,
};

// The one channel through which the translator learns anything that is not
// in its own tables (code words, constant buffer 1, texture types, draw
// state, host facts) and obtains binding numbers. Diagnostics that do not
// stop a translation go to Log.
//
// Rules for implementations: answers are stable within one translation (the
// translator may ask the same question several times), and the binding
// allocators are the only operations with an effect: each returns numbers
// not returned before in the same translation, all four from one number
// space, never binding 0 of set 0 (the support buffer).
//
// Spans returned are owned by the host and stay valid until the next call of
// the same operation; the translator copies what it keeps.
class IGpuAccessor {
  public:
    virtual ~IGpuAccessor() = default;

    // ---- Per-shader data (no default) ----

    // Code from the byte address to the end of the available code, as whole
    // little-endian 64-bit words. An address beyond the code throws
    // ArgumentOutOfRangeException.
    virtual std::span<const uint64_t> GetCode(uint64_t address, int32_t minimumSize) = 0;
    // Little-endian word of constant buffer 1 at a byte offset.
    virtual int32_t ConstantBuffer1Read(int32_t offset) = 0;
    // cbufSlot is negative when the handle does not come from a constant buffer.
    virtual SamplerType QuerySamplerType(int32_t handle, int32_t cbufSlot = -1) = 0;
    virtual TextureFormat QueryTextureFormat(int32_t handle, int32_t cbufSlot = -1) = 0;
    virtual GpuGraphicsState QueryGraphicsState() = 0;
    // 0 or less selects the translator's default size.
    virtual int32_t QueryComputeSharedMemorySize() = 0;
    virtual bool QueryTransformFeedbackEnabled() = 0;
    // Byte j: the output attribute word captured at byte offset 4j of buffer
    // bufferIndex (0-3); 192 or more means none.
    virtual std::span<const uint8_t> QueryTransformFeedbackVaryingLocations(int32_t bufferIndex) = 0;
    virtual bool QueryHostSupportsShaderFloat64() = 0;
    // Sub-texel precision bits of host gathers; 0 inserts no bias.
    virtual int32_t QueryHostGatherBiasPrecision() = 0;
    virtual bool QueryHostReducedPrecision() = 0;
    virtual bool QueryHasUnalignedStorageBuffer() = 0;
    virtual int32_t QueryHostStorageBufferOffsetAlignment() = 0;
    virtual int32_t QueryHostSubgroupSize() = 0;

    // ---- Asked from a few fixed places (no default) ----

    virtual int32_t QueryWorkgroupSizeX() = 0;
    virtual int32_t QueryWorkgroupSizeY() = 0;
    virtual int32_t QueryWorkgroupSizeZ() = 0;
    virtual int32_t QueryTransformFeedbackBufferStride(int32_t bufferIndex) = 0;
    virtual int32_t AllocateConstantBufferBinding(int32_t slot) = 0;
    virtual int32_t AllocateStorageBufferBinding(int32_t index) = 0;
    // Takes count consecutive numbers and returns the first.
    virtual int32_t AllocateTextureBinding(int32_t count) = 0;
    virtual int32_t AllocateImageBinding(int32_t count) = 0;

    // ---- Defaults (the command-line host keeps all but the three reports) ----

    virtual int32_t QueryComputeLocalMemorySize();
    virtual bool QueryHostSupportsScaledVertexFormats();
    virtual bool QueryHostSupportsTransformFeedback();
    virtual bool QueryHostSupportsDepthModeControl();
    virtual bool QueryHostSupportsGeometryShaderPassthrough();
    virtual bool QueryHostSupportsLayerInVertexStages();
    virtual bool QueryHostSupportsViewportIndexInVertexStages();
    virtual bool QueryHostSupportsViewportMask();
    virtual bool QueryHostSupportsFragmentShaderInterlock();
    virtual bool QueryHostSupportsIntelFragmentShaderOrdering();
    virtual bool QueryHostSupportsArbShaderBallot();
    virtual bool QueryHostSupportsBarrierInDivergentCode();
    virtual bool QueryHostSupportsNonUniformIndexing();
    virtual bool QueryHostSupportsTextureShadowLod();
    virtual bool QueryHostNeedsFrontFacingFixup();
    virtual bool QueryHostSupportsImageLoadFormatted();
    virtual bool QueryTextureUsesNormalizedCoords(int32_t handle, int32_t cbufSlot = -1);
    virtual bool QueryHostSupportsGatherWithOffsets();
    virtual bool QueryHostSupportsDynamicTextureOffsets();
    virtual bool QueryHostNeedsVectorComponentSelect();
    virtual bool QueryDrawParametersReplacement();
    virtual bool QueryHostBufferTextureFixup();
    virtual bool QueryHostSupportsBindlessAccess();
    // Number of bytes of constant buffer 1 the host has, or -1 when unknown.
    // Jump-table reads stop at the first word beyond a known size, so a table
    // length taken from the code cannot cause a flood of out-of-range reads.
    virtual int32_t QueryConstantBuffer1Size();
    // Receives every soft diagnostic, fully formatted. The default drops it.
    virtual void Log(std::string_view message);
    // An instruction the translator accepted but skipped although the guest
    // computes a value or transfers control with it, so the module lacks its
    // effect: `name` is its mnemonic ("PRMT"), `address` its byte address in
    // the code. Comes after the instruction's Log message, once per emission
    // of the instruction; the command-line host keeps it with the job. The
    // default drops it.
    virtual void ReportUntranslated(std::string_view name, uint64_t address);
    // A global memory access (LDG, STG, ATOM, RED) the translation left out,
    // everywhere or where `reason` says, although the instruction has a
    // translation: there a load or atomic reads 0, a store or reduction
    // changes nothing. `name` and `address` as for ReportUntranslated; once
    // per instruction (the reason of its first access left out), after the
    // Log message of the access. The default reports it as untranslated.
    virtual void ReportGlobalMemoryOmitted(std::string_view name, uint64_t address, GlobalMemoryOmission reason);
    // A bindless texture or image access (TEXB, SULD.B, ...) the translation
    // left out because its handle leads to no texture or image it can bind:
    // its results read 0, a store changes nothing. `name` and `address` as
    // for ReportUntranslated; once per instruction, after the Log message of
    // the access. The default reports it as untranslated.
    virtual void ReportBindlessOmitted(std::string_view name, uint64_t address);
    // The module works across lanes (a vote or ballot, a shuffle, the lane
    // id or a lane mask; on a host of fewer than 4 lanes also the quad
    // position of FSWZADD) while the host's subgroup, `subgroupSize` lanes
    // as QueryHostSubgroupSize answered, is narrower than a guest warp of
    // 32: each such result follows the host's lanes, not the warp's. The
    // module is the one a 32-lane host gets. At most once per translation,
    // after the passes, and only for operations the module keeps. The
    // default drops it.
    virtual void ReportNarrowSubgroup(int32_t subgroupSize);

  protected:
    IGpuAccessor() = default;
    IGpuAccessor(const IGpuAccessor&) = default;
    IGpuAccessor& operator=(const IGpuAccessor&) = default;
};

} // namespace Zerivox::Graphics::Shader
