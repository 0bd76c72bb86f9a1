/*
 * Checks how shader definitions are built and queried. Translator builds graphics definitions from
 * a decoded ShaderHeader plus the fake accessor's graphics state, and compute definitions from the
 * accessor's workgroup size. The local Graphics helper constructs definitions directly. The
 * queries cover attribute and fragment output types and geometry index buffer strides. Transform
 * feedback takes two steps: GetTransformFeedbackOutputs turns the host's per-buffer word lists
 * into a per-word output array plus a bit map of captured vectors, and the ShaderDefinitions
 * constructor turns that array and map into keyed TransformFeedbackVariables, refusing misplaced
 * built-ins.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "FakeGpuAccessor.h"
#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/Translation/ShaderDefinitions.h"
#include "Zerivox.Graphics.Shader/Translation/Translator.h"

using namespace Zerivox::Graphics::Shader;
using namespace Zerivox::Graphics::Shader::Translation;
using Zerivox::Graphics::Shader::IntermediateRepresentation::IoVariable;

namespace {

// Every other constructor argument is fixed here. The slot just before the outputs, which the
// feedback tests fill with a vector map, is left at 0.
ShaderDefinitions Graphics(ShaderStage stage, OutputTopology topology = OutputTopology::PointList,
                           int32_t maxOutputVertices = 0, GpuGraphicsState state = {},
                           std::optional<TransformFeedbackOutputArray> outputs = std::nullopt) {
    return ShaderDefinitions(stage, state, false, 0, topology, maxOutputVertices, {}, 0, false, false, true, 0,
                             std::move(outputs));
}

// Header words 0 and 4; word 2 gives one thread per input primitive.
ShaderHeader HeaderWithWord0(uint32_t word0, uint32_t word4 = 0) {
    // Each 64-bit code word holds two header words, low half first, so code[1] and code[2] set
    // header words 2 and 4, and every other header word stays zero.
    std::vector<uint64_t> code(10, 0);
    code[0] = word0;
    code[1] = 1u << 24;
    code[2] = word4;
    return ShaderHeader(code);
}

} // namespace

TEST(ShaderDefinitionsTests, PassthroughOnlyForGeometryAndFollowsInputTopology) {
    Testing::FakeGpuAccessor accessor;
    // The triangles-with-adjacency input topology is what the passthrough geometry stage below
    // follows.
    accessor.GraphicsState.Topology = InputTopology::TrianglesAdjacency;

    // Stage 1 at bit 10 is a vertex stage: it ignores the passthrough bit 24, takes its maximum
    // output vertex count 7 from header word 4, and counts as the last vertex stage.
    auto vertex = Translator::CreateGraphicsDefinitions(accessor, HeaderWithWord0((1u << 10) | (1u << 24), 7));
    EXPECT_FALSE(vertex->GeometryPassthrough);
    EXPECT_EQ(vertex->MaxOutputVertices, 7);
    EXPECT_TRUE(vertex->IsLastVertexStage);

    // Stage 4 is geometry. With passthrough, its maximum output vertex count follows the
    // triangles-with-adjacency input, 3, instead of the header's 7.
    auto geometry = Translator::CreateGraphicsDefinitions(accessor, HeaderWithWord0((4u << 10) | (1u << 24), 7));
    EXPECT_TRUE(geometry->GeometryPassthrough);
    EXPECT_EQ(geometry->MaxOutputVertices, 3);

    // Stage 5 is fragment, which is not a vertex stage. It is expected to report scaled vertex
    // formats as supported with this accessor.
    auto fragment = Translator::CreateGraphicsDefinitions(accessor, HeaderWithWord0(5u << 10));
    EXPECT_FALSE(fragment->IsLastVertexStage);
    EXPECT_TRUE(fragment->ScaledVertexFormatsSupported);
}

TEST(ShaderDefinitionsTests, ComputeForm) {
    Testing::FakeGpuAccessor accessor;
    accessor.WorkgroupSize[0] = 64;
    accessor.WorkgroupSize[1] = 2;
    accessor.WorkgroupSize[2] = 3;
    // The three workgroup dimensions are copied from the accessor as they stand. Compute
    // definitions carry no ImapTypes, are no vertex stage and capture no transform feedback.
    auto definitions = Translator::CreateComputeDefinitions(accessor);
    EXPECT_EQ(definitions->Stage, ShaderStage::Compute);
    EXPECT_EQ(definitions->WorkgroupSizeX, 64);
    EXPECT_EQ(definitions->WorkgroupSizeY, 2);
    EXPECT_EQ(definitions->WorkgroupSizeZ, 3);
    EXPECT_FALSE(definitions->ImapTypes.has_value());
    EXPECT_FALSE(definitions->IsLastVertexStage);
    EXPECT_FALSE(definitions->HasTransformFeedbackOutputs());
}

// For the same ten maximum output vertices, each output topology gives its own per-instance
// stride: 15 for line strips, 13 for triangle strips and 20 for point lists.
TEST(ShaderDefinitionsTests, GeometryIndexBufferStride) {
    EXPECT_EQ(
        Graphics(ShaderStage::Geometry, OutputTopology::LineStrip, 10).GetGeometryOutputIndexBufferStridePerInstance(),
        15);
    EXPECT_EQ(Graphics(ShaderStage::Geometry, OutputTopology::TriangleStrip, 10)
                  .GetGeometryOutputIndexBufferStridePerInstance(),
              13);
    EXPECT_EQ(
        Graphics(ShaderStage::Geometry, OutputTopology::PointList, 10).GetGeometryOutputIndexBufferStridePerInstance(),
        20);
}

TEST(ShaderDefinitionsTests, AttributeTypes) {
    GpuGraphicsState state;
    state.AttributeTypes[0] = AttributeType::Sint;
    state.AttributeTypes[1] = AttributeType::Uscaled;
    state.AttributeTypes[2] = AttributeType::Sint | AttributeType::Packed;
    state.AttributeTypes[3] = AttributeType::Float | AttributeType::PackedRgb10A2Signed;
    // A value outside the named attribute types, used below to show the rejection.
    state.AttributeTypes[4] = static_cast<AttributeType>(9);
    state.FragmentOutputTypes[7] = AttributeType::Uint;

    ShaderDefinitions vertex = Graphics(ShaderStage::Vertex, OutputTopology::PointList, 0, state);
    // In the vertex stage a Sint attribute reads as a signed four-component vector, while the
    // Uscaled one reads as floats.
    EXPECT_EQ(vertex.GetUserDefinedType(0, false, false), AggregateType::Vector4 | AggregateType::S32);
    EXPECT_EQ(vertex.GetUserDefinedType(1, false, false), AggregateType::Vector4 | AggregateType::FP32);
    // With the second argument true, attribute 0 reads as floats despite its Sint type.
    EXPECT_EQ(vertex.GetUserDefinedType(0, true, false), AggregateType::Vector4 | AggregateType::FP32);
    // The unrecognised type at attribute 4 is an argument error, while index 32 lies past the
    // attribute table and is a range error.
    EXPECT_THROW(vertex.GetUserDefinedType(4, false, false), Zerivox::Common::ArgumentException);
    EXPECT_THROW(vertex.GetUserDefinedType(32, false, false), Zerivox::Common::IndexOutOfRangeException);
    // With IndexedInputAttributes set, the same call for attribute 4 returns a fixed type instead
    // of throwing.
    vertex.IndexedInputAttributes = true;
    EXPECT_EQ(static_cast<uint32_t>(vertex.GetUserDefinedType(4, false, false)), 0x703u);

    EXPECT_TRUE(vertex.IsAttributeSint(0));
    EXPECT_TRUE(vertex.IsAttributeSint(2));
    // Packed and the signed RGB10A2 form are separate flags: attribute 3 counts as the latter but
    // not as packed.
    EXPECT_TRUE(vertex.IsAttributePacked(2));
    EXPECT_FALSE(vertex.IsAttributePacked(3));
    EXPECT_TRUE(vertex.IsAttributePackedRgb10A2Signed(3));
    // A negative index is a range error; it does not wrap.
    EXPECT_THROW(vertex.IsAttributeSint(-1), Zerivox::Common::IndexOutOfRangeException);

    ShaderDefinitions fragment = Graphics(ShaderStage::Fragment, OutputTopology::PointList, 0, state);
    // The fragment stage ignores the vertex attribute types: its user input 0 reads as floats even
    // though attribute 0 is Sint.
    EXPECT_EQ(fragment.GetUserDefinedType(0, false, false), AggregateType::Vector4 | AggregateType::FP32);
    // Colour outputs default to floats, and slot 7 follows its Uint type. Index 8 is past the last
    // valid slot, 7.
    EXPECT_EQ(fragment.GetFragmentOutputColorType(7), AggregateType::Vector4 | AggregateType::U32);
    EXPECT_EQ(fragment.GetFragmentOutputColorType(0), AggregateType::Vector4 | AggregateType::FP32);
    EXPECT_THROW(fragment.GetFragmentOutputColorType(8), Zerivox::Common::IndexOutOfRangeException);

    // Colour outputs and user inputs are per-location, while the Position output is not.
    EXPECT_TRUE(fragment.HasPerLocationInputOrOutput(IoVariable::FragmentOutputColor, true, false));
    EXPECT_TRUE(fragment.HasPerLocationInputOrOutput(IoVariable::UserDefined, false, false));
    EXPECT_FALSE(fragment.HasPerLocationInputOrOutput(IoVariable::Position, true, false));
}

TEST(ShaderDefinitionsTests, TransformFeedbackLayoutFromTheHost) {
    Testing::FakeGpuAccessor accessor;
    // vecMap starts nonzero, so the test shows the call clears it even when feedback is off.
    uint64_t vecMap = 1;
    EXPECT_FALSE(Translator::GetTransformFeedbackOutputs(accessor, vecMap).has_value());
    EXPECT_EQ(vecMap, 0u);

    accessor.TransformFeedbackEnabled = true;
    // Buffer 0 places its words in list order, 4 bytes apart, at stride 16: word 32 at offset 0,
    // 33 at 4 and 34 at 8.
    accessor.TransformFeedbackLocations[0] = {32, 33, 34, 200, 255};
    accessor.TransformFeedbackStrides = {16, 32, 0, 0};
    // Buffer 1, at stride 32, places word 191 at offset 0 and word 33 at offset 4.
    accessor.TransformFeedbackLocations[1] = {191, 33};
    auto outputs = Translator::GetTransformFeedbackOutputs(accessor, vecMap);
    ASSERT_TRUE(outputs.has_value());
    EXPECT_EQ((*outputs)[32], TransformFeedbackOutput(0, 0, 16));
    EXPECT_EQ((*outputs)[34], TransformFeedbackOutput(0, 8, 16));
    // A word named twice keeps the later buffer's position.
    EXPECT_EQ((*outputs)[33], TransformFeedbackOutput(1, 4, 32));
    EXPECT_EQ((*outputs)[191], TransformFeedbackOutput(1, 0, 32));
    // Word 35 was listed by neither buffer.
    EXPECT_FALSE((*outputs)[35].Valid);
    // One bit is set per captured four-word vector, at the word index divided by 4. Words 32 to 34
    // set bit 8 and word 191 sets bit 47, while the listed words 200 and 255 set none.
    EXPECT_EQ(vecMap, (1ull << 8) | (1ull << 47));

    // An enabled layout that captures nothing is still a layout.
    accessor.TransformFeedbackLocations = {};
    outputs = Translator::GetTransformFeedbackOutputs(accessor, vecMap);
    ASSERT_TRUE(outputs.has_value());
    EXPECT_EQ(vecMap, 0u);
}

TEST(ShaderDefinitionsTests, CapturedRunLength) {
    TransformFeedbackOutputArray outputs{};
    outputs[32] = TransformFeedbackOutput(0, 0, 16);
    outputs[33] = TransformFeedbackOutput(0, 4, 16);
    outputs[34] = TransformFeedbackOutput(1, 8, 16); // the next offset, but another buffer: the run ends
    outputs[36] = TransformFeedbackOutput(0, 0, 16);
    outputs[37] = TransformFeedbackOutput(0, 8, 16); // not adjacent
    ShaderDefinitions definitions = Graphics(ShaderStage::Vertex, OutputTopology::PointList, 0, {}, outputs);

    struct Case {
        int32_t location, component, expected;
    };
    // Location l, component c names word 32 + 4l + c. Location 0, components 0 and 1, both give 2:
    // words 32 and 33 form one run, which word 34's other buffer ends. Components 2 and 3 give 1,
    // and an uncaptured word such as 35 or 40 still counts as 1.
    for (Case c :
         {Case{0, 0, 2}, Case{0, 1, 2}, Case{0, 2, 1}, Case{0, 3, 1}, Case{1, 0, 1}, Case{1, 1, 1}, Case{2, 0, 1}}) {
        EXPECT_EQ(definitions.GetTransformFeedbackOutputComponents(c.location, c.component), c.expected)
            << c.location << "." << c.component;
    }
    // Location 40 and negative locations fall outside the output array.
    EXPECT_THROW(definitions.GetTransformFeedbackOutputComponents(40, 0), Zerivox::Common::IndexOutOfRangeException);
    EXPECT_THROW(definitions.GetTransformFeedbackOutputComponents(-9, 0), Zerivox::Common::IndexOutOfRangeException);
    // With true the captured outputs are found, while false reports none even though the array
    // holds entries.
    EXPECT_TRUE(definitions.HasTransformFeedbackOutputs(true));
    EXPECT_FALSE(definitions.HasTransformFeedbackOutputs(false));
}

TEST(ShaderDefinitionsTests, TransformFeedbackVariables) {
    TransformFeedbackOutputArray outputs{};
    outputs[28] = TransformFeedbackOutput(1, 0, 16); // Position.x
    outputs[32] = TransformFeedbackOutput(0, 0, 16); // user 0, x..z as one run
    outputs[33] = TransformFeedbackOutput(0, 4, 16);
    outputs[34] = TransformFeedbackOutput(0, 8, 16);
    outputs[41] = TransformFeedbackOutput(2, 12, 32); // user 2, y on its own
    // Bits 7, 8 and 10 mark the vectors holding words 28-31, 32-35 and 40-43.
    uint64_t vecMap = (1ull << 7) | (1ull << 8) | (1ull << 10);
    ShaderDefinitions definitions(ShaderStage::Vertex, {}, false, 0, OutputTopology::PointList, 0, {}, 0, false, false,
                                  true, vecMap, outputs);

    const auto& variables = definitions.TransformFeedbackVariables;
    // There is one variable per run: user 0's three adjacent words give a single entry, keyed at
    // component 0 and carrying word 32's output.
    ASSERT_EQ(variables.Count(), 3u);
    EXPECT_EQ(variables.ItemAt(0).first.ToString(), "Position.0.0");
    EXPECT_EQ(variables.ItemAt(0).second, outputs[28]);
    EXPECT_EQ(variables.ItemAt(1).first.ToString(), "UserDefined.0.0");
    EXPECT_EQ(variables.ItemAt(1).second, outputs[32]);
    // Word 41 is component 1 of vector 10, and user locations start at vector 8, so the key is
    // user location 2, component 1.
    EXPECT_EQ(variables.ItemAt(2).first.ToString(), "UserDefined.2.1");
    EXPECT_EQ(variables.ItemAt(2).second, outputs[41]);
}

// A built-in is captured whole: it is keyed with the offset of its first
// component, placed by its first captured word. A placement before the
// buffer's start or off a whole word is refused where the stage's outputs
// are captured, and not in the fragment stage.
TEST(ShaderDefinitionsTests, WholeCapturedBuiltInsArePlacedByTheirCapturedComponent) {
    struct Word {
        int32_t Index;
        TransformFeedbackOutput Output;
    };
    struct Case {
        ShaderStage Stage;
        std::vector<Word> Words;
        const char* Key; // the one key, and its value, when accepted
        TransformFeedbackOutput Keyed;
        const char* Error; // a piece of the refusal; nullptr: accepted
    };
    // Take the ClipDistance case: word 179 is component 3 of its vector, so its offset 20 keys the
    // built-in at 20 - 3×4 = 8. In the second case, word 29 at offset 8 keys Position at 4. The
    // refused word 30, component 2, at offset 4 would put component 0 at 4 - 8 = -4.
    const Case cases[] = {
        {ShaderStage::Vertex, {{28, {0, 12, 28}}}, "Position.0.0", {0, 12, 28}, nullptr},
        {ShaderStage::Vertex, {{29, {0, 8, 24}}, {31, {0, 16, 24}}}, "Position.0.0", {0, 4, 24}, nullptr},
        {ShaderStage::Geometry, {{27, {1, 4, 8}}}, "PointSize.0.0", {1, 4, 8}, nullptr},
        {ShaderStage::TessellationEvaluation,
         {{179, {2, 20, 40}}, {180, {2, 24, 40}}},
         "ClipDistance.0.0",
         {2, 8, 40},
         nullptr},
        {ShaderStage::Vertex, {{30, {0, 4, 16}}}, nullptr, {}, "would start at byte offset -4."},
        {ShaderStage::Vertex,
         {{28, {0, 2, 20}}},
         nullptr,
         {},
         "would start at byte offset 2, which is not a multiple of 4."},
        // The fragment stage has no position output: the word keys no output.
        {ShaderStage::Fragment, {{30, {0, 4, 16}}}, "Invalid.0.0", {0, 4, 16}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Words[0].Index) + " in stage " + std::to_string(static_cast<int>(c.Stage)));
        TransformFeedbackOutputArray outputs{};
        uint64_t vecMap = 0;
        for (const Word& w : c.Words) {
            outputs[static_cast<std::size_t>(w.Index)] = w.Output;
            // Marks the four-word vector holding each captured word, as
            // GetTransformFeedbackOutputs does.
            vecMap |= 1ull << (w.Index / 4);
        }
        // A lambda lets the refusal cases construct inside try while the accepted cases keep the
        // result.
        auto make = [&] {
            return ShaderDefinitions(c.Stage, {}, false, 1, OutputTopology::PointList, 1, {}, 0, false, false, true,
                                     vecMap, outputs);
        };
        if (c.Error != nullptr) {
            try {
                make();
                // Reaching this point means construction did not throw.
                ADD_FAILURE() << "accepted";
            } catch (const Zerivox::Common::ArgumentOutOfRangeException& e) {
                // Only a piece of the message is matched, so its wording may carry more detail.
                EXPECT_NE(std::string(e.what()).find(c.Error), std::string::npos) << e.what();
            }
            continue;
        }
        ShaderDefinitions definitions = make();
        ASSERT_EQ(definitions.TransformFeedbackVariables.Count(), 1u);
        EXPECT_EQ(definitions.TransformFeedbackVariables.ItemAt(0).first.ToString(), c.Key);
        EXPECT_EQ(definitions.TransformFeedbackVariables.ItemAt(0).second, c.Keyed);
    }
}
