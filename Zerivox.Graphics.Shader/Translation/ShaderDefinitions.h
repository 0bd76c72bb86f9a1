#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Zerivox.Common/OrderedMap.h"
#include "Zerivox.Graphics.Shader/GpuGraphicsState.h"
#include "Zerivox.Graphics.Shader/IntermediateRepresentation/IoVariable.h"
#include "Zerivox.Graphics.Shader/OutputTopology.h"
#include "Zerivox.Graphics.Shader/ShaderStage.h"
#include "Zerivox.Graphics.Shader/Translation/AggregateType.h"
#include "Zerivox.Graphics.Shader/Translation/ShaderHeader.h"
#include "Zerivox.Graphics.Shader/Translation/TransformFeedbackOutput.h"

namespace Zerivox::Graphics::Shader::Translation {

using TransformFeedbackOutputArray = std::array<TransformFeedbackOutput, 192>;

// Key of a transform-feedback captured output: which variable, location and
// component.
struct TransformFeedbackVariable {
    IntermediateRepresentation::IoVariable IoVariable = IntermediateRepresentation::IoVariable::Invalid;
    int32_t Location = 0;
    int32_t Component = 0;

    constexpr TransformFeedbackVariable() = default;
    constexpr TransformFeedbackVariable(IntermediateRepresentation::IoVariable ioVariable, int32_t location,
                                        int32_t component)
        : IoVariable(ioVariable), Location(location), Component(component) {}

    constexpr bool operator==(const TransformFeedbackVariable&) const = default;
    // "UserDefined.2.0"
    std::string ToString() const;
};

struct TransformFeedbackVariableHash {
    std::size_t operator()(const TransformFeedbackVariable& v) const noexcept {
        return static_cast<std::size_t>(static_cast<uint32_t>(v.IoVariable) | (static_cast<uint32_t>(v.Location) << 8) |
                                        (static_cast<uint32_t>(v.Component) << 16));
    }
};

// Static facts of one shader that every later stage consults. Built once per
// translation; afterwards only the program header's user attribute maps are
// added and the indexed-attribute findings of the decoder change.
class ShaderDefinitions {
  public:
    static constexpr int32_t TransformFeedbackOutputCount = 192;

    // Compute form.
    ShaderDefinitions(ShaderStage stage, int32_t workgroupSizeX, int32_t workgroupSizeY, int32_t workgroupSizeZ);

    // Graphics form. transformFeedbackOutputs has one entry per output
    // attribute word; transformFeedbackVecMap has bit v set
    // when any word of attribute vector v is captured.
    ShaderDefinitions(ShaderStage stage, const GpuGraphicsState& graphicsState, bool geometryPassthrough,
                      int32_t threadsPerInputPrimitive, Shader::OutputTopology outputTopology,
                      int32_t maxOutputVertexCount, const std::array<ImapPixelType, 32>& imapTypes,
                      int32_t fragmentOutputMap, bool writesSampleMask, bool writesDepth,
                      bool scaledVertexFormatsSupported, uint64_t transformFeedbackVecMap,
                      std::optional<TransformFeedbackOutputArray> transformFeedbackOutputs);

    ShaderStage Stage;
    GpuGraphicsState GraphicsState{};
    bool GeometryPassthrough = false;
    int32_t ThreadsPerInputPrimitive = 0;
    Shader::OutputTopology OutputTopology = static_cast<Shader::OutputTopology>(0);
    int32_t MaxOutputVertices = 0;
    // Present for graphics stages only.
    std::optional<std::array<ImapPixelType, 32>> ImapTypes;
    int32_t FragmentOutputMap = 0;
    bool WritesSampleMask = false;
    bool WritesDepth = false;
    bool IsLastVertexStage = false;
    bool ScaledVertexFormatsSupported = false;
    bool TransformFeedbackEnabled = false;
    std::optional<TransformFeedbackOutputArray> TransformFeedbackOutputs;
    Common::OrderedMap<TransformFeedbackVariable, TransformFeedbackOutput, TransformFeedbackVariableHash>
        TransformFeedbackVariables;
    int32_t WorkgroupSizeX = 0;
    int32_t WorkgroupSizeY = 0;
    int32_t WorkgroupSizeZ = 0;

    // The user attributes the program header lists (bit L: attribute L) as
    // read and written; vertex, tessellation and geometry shaders only.
    uint32_t UserInputMap = 0;
    uint32_t UserOutputMap = 0;

    // Set by the decoder when per-vertex user attributes are addressed
    // through a register: they are then declared as one array over
    // locations 0-15.
    bool IndexedInputAttributes = false;
    bool IndexedOutputAttributes = false;
    // Set by the decoder instead of the flag above where such an array would
    // take the location of a per-patch user attribute of the same direction
    // (a tessellation evaluation shader's inputs, a control shader's
    // outputs): the access then chooses among the attributes of locations
    // 0-15 the header lists (bit L: location L), each declared at its own
    // location, and reaches no other.
    std::optional<uint32_t> IndexedInputLocations;
    std::optional<uint32_t> IndexedOutputLocations;

    InputTopology get_InputTopology() const { return GraphicsState.Topology; }

    bool HasTransformFeedbackOutputs() const;
    bool HasTransformFeedbackOutputs(bool isOutput) const;
    // Whether the variable is declared once per location (user attributes
    // unless addressed as one array, render target colours). A per-patch
    // user attribute always keeps its own location.
    bool HasPerLocationInputOrOutput(IntermediateRepresentation::IoVariable ioVariable, bool isOutput,
                                     bool isPerPatch) const;
    // Number (1-4) of adjacent captured words starting at component 0 of user
    // attribute `location`, when `component` lies in that run; else 1.
    int32_t GetTransformFeedbackOutputComponents(int32_t location, int32_t component) const;
    AggregateType GetFragmentOutputColorType(int32_t location) const;
    // The type a user attribute is declared with: the array of the indexed
    // per-vertex attributes, a vertex shader's input in the format the
    // state gives, or a float vector (every per-patch attribute).
    AggregateType GetUserDefinedType(int32_t location, bool isOutput, bool isPerPatch) const;
    bool IsAttributeSint(int32_t location) const;
    bool IsAttributePacked(int32_t location) const;
    bool IsAttributePackedRgb10A2Signed(int32_t location) const;
    int32_t GetGeometryOutputIndexBufferStridePerInstance() const;

  private:
    // The output attribute words of a member of the per-vertex block
    // (position, point size, clip distances), which is captured whole; no
    // words for any other variable.
    struct WholeCapturedWords {
        int32_t First = 0;
        int32_t Count = 0;
    };
    WholeCapturedWords GetWholeCapturedWords(IntermediateRepresentation::IoVariable variable) const;

    // Keys the captured words. A member of the per-vertex block is keyed
    // with the offset of its first component, placed so that its first
    // captured word lands where the layout asks.
    void PopulateTransformFeedbackDefinitions(uint64_t transformFeedbackVecMap);
    // Refuses (ArgumentOutOfRangeException) a layout the outputs cannot be
    // captured in, which no host takes: a built-in is captured whole, so
    // its captured components must sit at their places in one buffer, it
    // must start at a whole word at or past the buffer's start, and it may
    // neither pass its buffer's stride nor cover other captured words.
    void CheckTransformFeedbackLayout() const;
    void CheckWholeCapture(const TransformFeedbackVariable& variable, WholeCapturedWords words) const;
};

} // namespace Zerivox::Graphics::Shader::Translation
