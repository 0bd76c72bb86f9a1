/*
 * Holds the fixed facts of one shader and answers the type and layout questions that later
 * translation steps ask of them. The graphics constructor copies the pipeline state and enables
 * transform feedback for every stage except tessellation control. It then keys each captured
 * output word in TransformFeedbackVariables and, for the last vertex stage, checks the resulting
 * layout, throwing on any layout it refuses. Per-vertex block members (position, point size, clip
 * distances) are found by scanning all 192 words through AttributeMap and are treated as captured
 * whole, while user attributes are grouped into runs of adjacent words. Attribute and
 * render-target queries index the state arrays after a range check that throws
 * IndexOutOfRangeException.
 */
#include "Zerivox.Graphics.Shader/Translation/ShaderDefinitions.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <vector>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/AttributeType.h"
#include "Zerivox.Graphics.Shader/InputTopology.h"
#include "Zerivox.Graphics.Shader/Instructions/AttributeMap.h"

namespace Zerivox::Graphics::Shader::Translation {

using IntermediateRepresentation::IoVariable;

std::string TransformFeedbackVariable::ToString() const {
    return std::string(IntermediateRepresentation::IoVariableName(IoVariable)) + "." + std::to_string(Location) + "." +
           std::to_string(Component);
}

// Compute form: only the stage and workgroup size are set, and every graphics field keeps its
// default, so transform feedback stays disabled and TransformFeedbackVariables stays empty.
ShaderDefinitions::ShaderDefinitions(ShaderStage stage, int32_t workgroupSizeX, int32_t workgroupSizeY,
                                     int32_t workgroupSizeZ)
    : Stage(stage), WorkgroupSizeX(workgroupSizeX), WorkgroupSizeY(workgroupSizeY), WorkgroupSizeZ(workgroupSizeZ) {}

// The initializer of TransformFeedbackOutputs reads TransformFeedbackEnabled, which works only
// because the header declares that field first; reordering the fields would read it before it is
// set. A tessellation control shader therefore keeps no outputs at all, and
// PopulateTransformFeedbackDefinitions returns at once.
ShaderDefinitions::ShaderDefinitions(ShaderStage stage, const GpuGraphicsState& graphicsState, bool geometryPassthrough,
                                     int32_t threadsPerInputPrimitive, Shader::OutputTopology outputTopology,
                                     int32_t maxOutputVertexCount, const std::array<ImapPixelType, 32>& imapTypes,
                                     int32_t fragmentOutputMap, bool writesSampleMask, bool writesDepth,
                                     bool scaledVertexFormatsSupported, uint64_t transformFeedbackVecMap,
                                     std::optional<TransformFeedbackOutputArray> transformFeedbackOutputs)
    : Stage(stage), GraphicsState(graphicsState), GeometryPassthrough(geometryPassthrough),
      ThreadsPerInputPrimitive(threadsPerInputPrimitive), OutputTopology(outputTopology), ImapTypes(imapTypes),
      FragmentOutputMap(fragmentOutputMap), WritesSampleMask(writesSampleMask), WritesDepth(writesDepth),
      IsLastVertexStage(stage < ShaderStage::Fragment), ScaledVertexFormatsSupported(scaledVertexFormatsSupported),
      TransformFeedbackEnabled(transformFeedbackOutputs.has_value() && stage != ShaderStage::TessellationControl),
      TransformFeedbackOutputs(TransformFeedbackEnabled ? std::move(transformFeedbackOutputs) : std::nullopt) {
    // A passthrough geometry shader re-emits its input primitive unchanged.
    MaxOutputVertices = geometryPassthrough
                            ? InputTopologyExtensions::get_InputVertexCountNoAdjacency(graphicsState.Topology)
                            : maxOutputVertexCount;
    // Transform feedback captures what the last stage before rasterisation
    // writes. Tessellation evaluation always follows a control shader, so
    // a control shader's outputs are never captured, and its per-vertex
    // output arrays cannot carry capture offsets.
    PopulateTransformFeedbackDefinitions(TransformFeedbackEnabled ? transformFeedbackVecMap : 0);
    // Only the output side is checked: a fragment shader may get keyed entries, but its layout is
    // never validated here.
    if (HasTransformFeedbackOutputs(true)) {
        CheckTransformFeedbackLayout();
    }
}

// True when either side captures: the last vertex stage through its outputs, or a fragment shader
// through its inputs.
bool ShaderDefinitions::HasTransformFeedbackOutputs() const {
    return TransformFeedbackEnabled && (IsLastVertexStage || Stage == ShaderStage::Fragment);
}

bool ShaderDefinitions::HasTransformFeedbackOutputs(bool isOutput) const {
    return TransformFeedbackEnabled && (isOutput ? IsLastVertexStage : Stage == ShaderStage::Fragment);
}

// Example: a user output whose indexed flag is set gives false (it is one array), but the same
// attribute with isPerPatch gives true whatever the flags. Of the other variables, only
// render-target colours are per location.
bool ShaderDefinitions::HasPerLocationInputOrOutput(IoVariable ioVariable, bool isOutput, bool isPerPatch) const {
    if (ioVariable == IoVariable::UserDefined) {
        return isPerPatch || (isOutput ? !IndexedOutputAttributes : !IndexedInputAttributes);
    }
    return ioVariable == IoVariable::FragmentOutputColor;
}

int32_t ShaderDefinitions::GetTransformFeedbackOutputComponents(int32_t location, int32_t component) const {
    if (!TransformFeedbackOutputs.has_value()) {
        return 1;
    }
    const TransformFeedbackOutputArray& outputs = *TransformFeedbackOutputs;
    // User attribute L starts at word 32 + 4L, so location 2 uses words 40-43. The check accepts
    // locations 0-39; 39 is the last whose four words fit below 192.
    const int64_t baseIndex = 32 + 4 * static_cast<int64_t>(location);
    if (location < 0 || baseIndex + 3 >= TransformFeedbackOutputCount) {
        throw Common::IndexOutOfRangeException("Transform feedback location " + std::to_string(location) +
                                               " is out of range.");
    }
    const auto base = static_cast<std::size_t>(baseIndex);
    int32_t count = 1;
    // Grows the run from component 0 while each next word is valid, in the same buffer and 4 bytes
    // further on. Example: words 40-42 at offsets 16, 20 and 24 of buffer 0, with word 43 in
    // buffer 1, give count 3, so components 0-2 return 3 and component 3 returns 1. An invalid
    // first word stops the run at 1.
    while (count < 4) {
        const TransformFeedbackOutput& previous = outputs[base + static_cast<std::size_t>(count) - 1];
        const TransformFeedbackOutput& current = outputs[base + static_cast<std::size_t>(count)];
        // A run is declared as one vector in the buffer of its first word,
        // so its words must follow each other in that buffer.
        if (!previous.Valid || !current.Valid || current.Buffer != previous.Buffer ||
            current.Offset != previous.Offset + 4) {
            break;
        }
        count++;
    }
    return component < count ? count : 1;
}

static AggregateType ToAggregate(AttributeType type, bool supportsScaledFormats) {
    return AttributeTypeExtensions::AsAggregate(type, supportsScaledFormats);
}

// Accepts 0 to count - 1; otherwise throws IndexOutOfRangeException naming what and the index.
static void CheckIndex(int32_t index, int32_t count, const char* what) {
    if (index < 0 || index >= count) {
        throw Common::IndexOutOfRangeException(std::string(what) + " " + std::to_string(index) + " is out of range.");
    }
}

AggregateType ShaderDefinitions::GetFragmentOutputColorType(int32_t location) const {
    // Render targets 0-7 are accepted.
    CheckIndex(location, 8, "Render target");
    AttributeType type = GraphicsState.FragmentOutputTypes[static_cast<std::size_t>(location)];
    return AttributeTypeExtensions::get_Aggregate(type) | AggregateType::Vector4;
}

AggregateType ShaderDefinitions::GetUserDefinedType(int32_t location, bool isOutput, bool isPerPatch) const {
    // The order of the tests matters: a per-patch attribute is a float vector even when its
    // direction's indexed flag is set, and only a vertex shader's non-indexed input takes its
    // format from GraphicsState.
    if (isPerPatch) {
        return AggregateType::Vector4 | AggregateType::FP32;
    }
    if (isOutput ? IndexedOutputAttributes : IndexedInputAttributes) {
        return AggregateType::Array | AggregateType::Vector4 | AggregateType::FP32;
    }
    if (Stage == ShaderStage::Vertex && !isOutput) {
        CheckIndex(location, 32, "Vertex attribute");
        AttributeType type = GraphicsState.AttributeTypes[static_cast<std::size_t>(location)];
        return ToAggregate(type, ScaledVertexFormatsSupported) | AggregateType::Vector4;
    }
    return AggregateType::Vector4 | AggregateType::FP32;
}

bool ShaderDefinitions::IsAttributeSint(int32_t location) const {
    CheckIndex(location, 32, "Vertex attribute");
    // The top two bits of the stored type are masked off before the comparison with Sint, so they
    // do not change the answer.
    auto raw = static_cast<uint8_t>(GraphicsState.AttributeTypes[static_cast<std::size_t>(location)]);
    return (raw & 0x3F) == static_cast<uint8_t>(AttributeType::Sint);
}

bool ShaderDefinitions::IsAttributePacked(int32_t location) const {
    CheckIndex(location, 32, "Vertex attribute");
    auto raw = static_cast<uint8_t>(GraphicsState.AttributeTypes[static_cast<std::size_t>(location)]);
    // True when the stored type shares any bit with Packed.
    return (raw & static_cast<uint8_t>(AttributeType::Packed)) != 0;
}

bool ShaderDefinitions::IsAttributePackedRgb10A2Signed(int32_t location) const {
    CheckIndex(location, 32, "Vertex attribute");
    auto raw = static_cast<uint8_t>(GraphicsState.AttributeTypes[static_cast<std::size_t>(location)]);
    return (raw & static_cast<uint8_t>(AttributeType::PackedRgb10A2Signed)) != 0;
}

// Example with 6 output vertices: a line strip gives 6 + 3 = 9, a triangle strip 6 + 2 = 8, and
// any other topology 12.
int32_t ShaderDefinitions::GetGeometryOutputIndexBufferStridePerInstance() const {
    switch (OutputTopology) {
    case Shader::OutputTopology::LineStrip:
        return MaxOutputVertices + MaxOutputVertices / 2;
    case Shader::OutputTopology::TriangleStrip:
        return MaxOutputVertices + MaxOutputVertices / 3;
    default:
        return MaxOutputVertices + MaxOutputVertices;
    }
}

// First is the lowest word that AttributeMap maps to the variable, and Count is the number of such
// words over all 192. A variable other than these three gives First 0 and Count 0.
ShaderDefinitions::WholeCapturedWords ShaderDefinitions::GetWholeCapturedWords(IoVariable variable) const {
    WholeCapturedWords range;
    if (variable != IoVariable::Position && variable != IoVariable::PointSize && variable != IoVariable::ClipDistance) {
        return range;
    }
    for (int32_t word = 0; word < TransformFeedbackOutputCount; word++) {
        int32_t location = 0;
        // The word index times 4 is passed as the attribute address; the call fills location, but
        // it is not used here.
        if (Instructions::AttributeMap::GetIoVariable(*this, word * 4, location) != variable) {
            continue;
        }
        if (range.Count == 0) {
            range.First = word;
        }
        range.Count++;
    }
    return range;
}

void ShaderDefinitions::PopulateTransformFeedbackDefinitions(uint64_t transformFeedbackVecMap) {
    if (!TransformFeedbackOutputs.has_value()) {
        return;
    }
    const TransformFeedbackOutputArray& outputs = *TransformFeedbackOutputs;
    // Computed once up front, since each call scans all 192 words.
    WholeCapturedWords wholeCaptured[3];
    static constexpr IoVariable WholeCapturedVariables[3] = {IoVariable::Position, IoVariable::PointSize,
                                                             IoVariable::ClipDistance};
    for (int32_t i = 0; i < 3; i++) {
        wholeCaptured[i] = GetWholeCapturedWords(WholeCapturedVariables[i]);
    }
    for (int32_t vector = 0; vector < TransformFeedbackOutputCount / 4; vector++) {
        // Bit v of the map covers words 4v to 4v+3; a clear bit skips the whole vector even if
        // some of its words are valid.
        if ((transformFeedbackVecMap & (1ull << vector)) == 0) {
            continue;
        }
        for (int32_t c = 0; c < 4; c++) {
            const int32_t word = vector * 4 + c;
            TransformFeedbackOutput output = outputs[static_cast<std::size_t>(word)];
            if (!output.Valid) {
                continue;
            }
            int32_t location = 0;
            IoVariable variable = Instructions::AttributeMap::GetIoVariable(*this, word * 4, location);
            // A user attribute captured as a run of words is keyed once, by
            // its first word; words captured on their own are keyed per
            // component.
            int32_t component = 0;
            // Outside the last vertex stage the first test fails, so every user word is keyed with
            // component 0. Within it, a word inside a longer run from component 0 is also keyed
            // with 0, the same key as the run's first word.
            if (variable == IoVariable::UserDefined && HasTransformFeedbackOutputs(true) &&
                GetTransformFeedbackOutputComponents(location, c) == 1) {
                component = c;
            }
            // A member of the per-vertex block is captured whole, so the
            // member goes where its first component must go for this word
            // to land where the layout asks.
            for (int32_t i = 0; i < 3; i++) {
                if (variable == WholeCapturedVariables[i]) {
                    // Example: clip distances at words First to First+7, with word First+2
                    // captured at byte 24, key the member at byte 16. The clamp stops the
                    // narrowing cast from wrapping when the difference falls below the int32
                    // range; negative results are refused later.
                    const int64_t offset = static_cast<int64_t>(output.Offset) - 4 * (word - wholeCaptured[i].First);
                    output.Offset = static_cast<int32_t>(std::max<int64_t>(offset, INT32_MIN));
                }
            }
            TransformFeedbackVariables.TryAdd(TransformFeedbackVariable(variable, location, component), output);
        }
    }
}

// Called only from CheckTransformFeedbackLayout, which runs only with transform feedback enabled,
// so TransformFeedbackOutputs is present when dereferenced here. Words with no valid entry are not
// captured and impose nothing.
void ShaderDefinitions::CheckWholeCapture(const TransformFeedbackVariable& variable, WholeCapturedWords words) const {
    const TransformFeedbackOutputArray& outputs = *TransformFeedbackOutputs;
    // The word the member was placed by: the first one captured.
    int32_t placedBy = -1;
    for (int32_t i = 0; i < words.Count && placedBy < 0; i++) {
        if (outputs[static_cast<std::size_t>(words.First + i)].Valid) {
            placedBy = i;
        }
    }
    if (placedBy < 0) {
        return;
    }
    const TransformFeedbackOutput& placing = outputs[static_cast<std::size_t>(words.First + placedBy)];
    // Example: if the member's word 1 is the first captured, at byte 20, the member starts at byte
    // 16. Its word 3, if captured, must then sit at byte 28 of the same buffer.
    const int64_t memberOffset = static_cast<int64_t>(placing.Offset) - 4 * static_cast<int64_t>(placedBy);
    if (memberOffset < 0 || memberOffset % 4 != 0) {
        throw Common::ArgumentOutOfRangeException(
            "Transform feedback buffer " + std::to_string(placing.Buffer) + " captures component " +
            std::to_string(placedBy) + " of " + variable.ToString() + " at byte offset " +
            std::to_string(placing.Offset) + "; the output is captured whole, so it would start at byte offset " +
            std::to_string(memberOffset) + (memberOffset < 0 ? "." : ", which is not a multiple of 4."));
    }
    for (int32_t i = placedBy + 1; i < words.Count; i++) {
        const TransformFeedbackOutput& output = outputs[static_cast<std::size_t>(words.First + i)];
        const int64_t expected = memberOffset + 4 * static_cast<int64_t>(i);
        if (output.Valid && (output.Buffer != placing.Buffer || output.Offset != expected)) {
            throw Common::ArgumentOutOfRangeException(
                "Transform feedback captures " + variable.ToString() + " whole: its component " +
                std::to_string(placedBy) + " at byte offset " + std::to_string(placing.Offset) + " of buffer " +
                std::to_string(placing.Buffer) + " puts component " + std::to_string(i) + " at byte offset " +
                std::to_string(expected) + " of buffer " + std::to_string(placing.Buffer) +
                ", but the layout asks for byte offset " + std::to_string(output.Offset) + " of buffer " +
                std::to_string(output.Buffer) + ".");
        }
    }
}

void ShaderDefinitions::CheckTransformFeedbackLayout() const {
    struct Capture {
        int32_t Buffer;
        int64_t Begin;
        int64_t End;
        int32_t Stride;
        const TransformFeedbackVariable* Variable;
    };
    std::vector<Capture> captures;
    captures.reserve(TransformFeedbackVariables.size());
    for (const auto& [variable, output] : TransformFeedbackVariables) {
        // words is the capture's length in 4-byte words and sets End = Begin + 4 * words.
        int64_t words = 1;
        switch (variable.IoVariable) {
        case IoVariable::UserDefined:
            // A user word keyed with a nonzero component stands alone; one keyed with component 0
            // covers its whole run.
            if (variable.Component == 0) {
                words = GetTransformFeedbackOutputComponents(variable.Location, 0);
            }
            break;
        case IoVariable::Position:
        case IoVariable::PointSize:
        case IoVariable::ClipDistance: {
            // The members of the per-vertex block are declared, and so
            // captured, whole: every captured component must land where the
            // layout asks.
            const WholeCapturedWords range = GetWholeCapturedWords(variable.IoVariable);
            CheckWholeCapture(variable, range);
            words = range.Count;
            break;
        }
        default:
            // Words of no output (Invalid), and outputs the host has no
            // form for (the colours), are never captured; the other
            // built-ins are one word each, which the stride check of the
            // words covers.
            continue;
        }
        // The pointer refers into TransformFeedbackVariables, which is not modified while captures
        // is in use.
        captures.push_back({output.Buffer, output.Offset, output.Offset + 4 * words, output.Stride, &variable});
    }
    auto describe = [](const Capture& c) {
        return c.Variable->ToString() + " (" + std::to_string(c.End - c.Begin) + " bytes from byte offset " +
               std::to_string(c.Begin) + ")";
    };
    for (const Capture& c : captures) {
        // Example: a run of 3 words from byte 8 ends at byte 20 and is refused under a stride of
        // 16.
        if (c.End > c.Stride) {
            throw Common::ArgumentOutOfRangeException("Transform feedback buffer " + std::to_string(c.Buffer) +
                                                      " captures " + describe(c) + ", past its stride of " +
                                                      std::to_string(c.Stride) + ".");
        }
    }
    // stable_sort keeps map order among captures with the same buffer and start, so the pair named
    // in the error does not vary from run to run.
    std::stable_sort(captures.begin(), captures.end(), [](const Capture& a, const Capture& b) {
        return a.Buffer != b.Buffer ? a.Buffer < b.Buffer : a.Begin < b.Begin;
    });
    // After sorting, a capture that starts inside any earlier capture of its buffer means some
    // neighbouring pair already overlaps. Checking each capture against its predecessor is
    // therefore enough.
    for (std::size_t i = 1; i < captures.size(); i++) {
        const Capture& previous = captures[i - 1];
        const Capture& current = captures[i];
        if (current.Buffer == previous.Buffer && current.Begin < previous.End) {
            throw Common::ArgumentOutOfRangeException("Transform feedback buffer " + std::to_string(current.Buffer) +
                                                      " captures " + describe(previous) + " and " + describe(current) +
                                                      ", which overlap.");
        }
    }
}

} // namespace Zerivox::Graphics::Shader::Translation
