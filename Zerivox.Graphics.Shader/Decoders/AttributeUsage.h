#pragma once
#include <bitset>
#include <cstdint>
#include <optional>

#include "Zerivox.Common/OrderedMap.h"

namespace Zerivox::Graphics::Shader {
class IGpuAccessor;
}

namespace Zerivox::Graphics::Shader::Translation {

// Which user attributes (and per-patch attributes) a shader reads and writes.
// Filled while the program is decoded and emitted; read by the passes and the
// back ends to declare inputs and outputs.
class AttributeUsage {
  public:
    // Per-patch user attributes 0-30 (byte offsets 0x018-0x1FF of the
    // per-patch space; the last has two components).
    static constexpr int PerPatchUserAttributeCount = 31;
    // Per-vertex user attributes an access through a register can reach:
    // 0-15, the locations of the array they are declared as.
    static constexpr int IndexedUserAttributeCount = 16;
    static constexpr uint32_t IndexedUserAttributeMask = (1u << IndexedUserAttributeCount) - 1;

    explicit AttributeUsage(IGpuAccessor& gpuAccessor) : GpuAccessor(&gpuAccessor) {}

    Common::OrderedSet<int32_t> UsedInputAttributesPerPatch;
    Common::OrderedSet<int32_t> UsedOutputAttributesPerPatch;
    std::optional<Common::OrderedSet<int32_t>> NextStageInputsPerPatch;
    std::optional<Common::OrderedMap<int32_t, int32_t>> PerPatchAttributeLocations;

    IGpuAccessor* GpuAccessor;

    uint32_t UsedInputAttributes = 0;
    uint32_t UsedOutputAttributes = 0;
    uint32_t PassthroughAttributes = 0;
    uint32_t NextStageInputAttributes = 0;
    uint32_t OwnInputAttributes = 0;
    bool NextStageInputsKnown = false;
    bool NextStageInputComponentsKnown = false;
    // Bit 4 * attribute + component.
    std::bitset<128> NextStageInputComponents;
    std::bitset<128> UsedInputComponents;

    // Marks component `component` (0-3) of user input `index` (0-31) as read.
    void SetInputUserAttribute(int index, int component);
    // Attributes addressed through a register may be any of the first 16,
    // or any of `attributes` (bit L: attribute L, every component).
    void SetAllInputUserAttributes();
    void SetAllOutputUserAttributes();
    void SetInputUserAttributes(uint32_t attributes);
    void SetOutputUserAttributes(uint32_t attributes);

    int GetPerPatchAttributeLocation(int index) const;
    // Whether a per-patch user attribute of the direction that the shader
    // uses takes a host location below `end`.
    bool UsesPerPatchLocationBelow(int end, bool isOutput) const;
    // False only for user outputs the next stage is known not to read.
    bool IsUsedOutputAttribute(int attr) const;
    // The n-th (from 0) free user attribute of the direction; -1 when all are
    // taken. A negative answer ends the caller's search.
    int GetFreeUserAttribute(bool isOutput, int n) const;
};

} // namespace Zerivox::Graphics::Shader::Translation
