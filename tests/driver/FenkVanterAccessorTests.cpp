#include <gtest/gtest.h>

#include <functional>

#include "Zerivox.Common/Exceptions.h"
#include "driver/CodeWords.h"
#include "driver/FenkVanter.h"
#include "driver/FenkVanterAccessor.h"

using namespace Zerivox::FenkVanter;
using namespace Zerivox::Graphics::Shader;
namespace C = Zerivox::Common;
namespace Tr = Zerivox::Graphics::Shader::Translation;

namespace {

// An accessor over a job written as JSON text; owns what the accessor views.
struct Fixture {
    std::vector<uint8_t> Code;
    Json Job;
    std::unique_ptr<FenkVanterAccessor> Accessor;

    explicit Fixture(const std::string& job, std::vector<uint8_t> code = {})
        : Code(std::move(code)), Job(ParseJson(job, false)), Accessor(std::make_unique<FenkVanterAccessor>(Code, Job)) {
    }
    FenkVanterAccessor* operator->() { return Accessor.get(); }
};

constexpr int32_t HandleOfSlot(int32_t slot) { return 90 + 2 * slot; }

} // namespace

TEST(FenkVanterAccessor, TextureSlotOfHandle) {
    struct Case {
        int32_t Handle, CbufSlot, Slot;
    };
    const Case cases[] = {
        {0x5A, 2, 0},  {0x5B, 2, -1}, {0x158, 2, 127},    {0x15A, 2, -1},
        {0x5A, 3, -1}, {0x5A, -1, 0}, {0x5A, 0x10002, 0}, {0x5A | 0x4000, 2, 0},
        {0x59, 2, -1}, {0, 2, -1},    {-1, 2, -1},        {INT32_MIN | 0x5C, -5, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FenkVanterAccessor::TexSlot(c.Handle, c.CbufSlot), c.Slot) << c.Handle << "," << c.CbufSlot;
    }
}

TEST(FenkVanterAccessor, MapsTextureEntriesToSamplerTypes) {
    struct Case {
        const char* Entry;
        SamplerType Expected;
    };
    const Case cases[] = {
        {R"("1d")", SamplerType::Texture1D},
        {R"("buffer")", SamplerType::TextureBuffer},
        {R"("3d")", SamplerType::Texture3D},
        {R"({"type":"cube_depth"})", SamplerType::TextureCube}, // "_depth" sets no shadow flag
        {R"("1darray")", SamplerType::Texture1D | SamplerType::Array},
        {R"("2darray_depth")", SamplerType::Texture2D | SamplerType::Array},
        {R"("cubearray")", SamplerType::TextureCube | SamplerType::Array},
        {R"("2dms")", SamplerType::Texture2D | SamplerType::Multisample},
        {R"("2dmsarray")", SamplerType::Texture2D | SamplerType::Multisample | SamplerType::Array},
        {R"("2D")", SamplerType::Texture2D}, // case-sensitive: silent fallback
        {R"("_depth_depth")", SamplerType::Texture2D},
    };
    for (const Case& c : cases) {
        Fixture f(std::string(R"({"tex":{"5":)") + c.Entry + "}}");
        EXPECT_EQ(f->QuerySamplerType(HandleOfSlot(5), 2), c.Expected) << c.Entry;
        EXPECT_TRUE(f->Notes().empty()) << c.Entry;
        EXPECT_EQ(f->TexQueried(), std::set<int32_t>{5});
    }
}

TEST(FenkVanterAccessor, MissingTextureTypesMakeNotes) {
    Fixture f(R"({"tex":{"1":{"fmt":"x"}, "2":null}, "img":{"3":{"type":"3d"}}})");
    EXPECT_EQ(f->QuerySamplerType(HandleOfSlot(0), 2), SamplerType::Texture2D);
    EXPECT_EQ(f->QuerySamplerType(HandleOfSlot(1), -1), SamplerType::Texture2D); // object without "type"
    EXPECT_EQ(f->QuerySamplerType(HandleOfSlot(2), 2), SamplerType::Texture2D);  // null entry
    EXPECT_EQ(f->QuerySamplerType(HandleOfSlot(3), 2), SamplerType::Texture3D);  // found in "img"
    EXPECT_EQ(f->QuerySamplerType(0x5B, 2), SamplerType::Texture2D);             // no slot
    EXPECT_EQ(f->QuerySamplerType(-2, 7), SamplerType::Texture2D);
    EXPECT_EQ(f->QuerySamplerType(HandleOfSlot(0), 2), SamplerType::Texture2D); // noted again
    std::vector<std::string> expected = {
        "贴图句柄 5A（常量段 2，槽 0）无 PC 类型，按 2D",        "贴图句柄 5C（常量段 -1，槽 1）无 PC 类型，按 2D",
        "贴图句柄 5E（常量段 2，槽 2）无 PC 类型，按 2D",        "贴图句柄 5B（常量段 2，槽 -1）无 PC 类型，按 2D",
        "贴图句柄 FFFFFFFE（常量段 7，槽 -1）无 PC 类型，按 2D", "贴图句柄 5A（常量段 2，槽 0）无 PC 类型，按 2D",
    };
    EXPECT_EQ(f->Notes(), expected);
    EXPECT_EQ(f->TexQueried(), (std::set<int32_t>{0, 1, 2, 3}));
}

TEST(FenkVanterAccessor, MapsImageEntriesToTypesAndFormats) {
    Fixture f(R"({"img":{"4":{"type":"2darray","fmt":"R32Uint"},"5":{"fmt":"99"},"6":{"fmt":"r16g16FLOAT"},
                  "7":{"fmt":"bogus"},"8":"2d","9":{"type":"2d"}}})");
    EXPECT_EQ(f->QuerySamplerType(HandleOfSlot(4), 2), SamplerType::Texture2D | SamplerType::Array);
    EXPECT_EQ(f->QueryTextureFormat(HandleOfSlot(4), 2), TextureFormat::R32Uint);
    EXPECT_EQ(f->QueryTextureFormat(HandleOfSlot(5), 2), static_cast<TextureFormat>(99));
    EXPECT_EQ(f->QueryTextureFormat(HandleOfSlot(6), 2), TextureFormat::R16G16Float);
    EXPECT_EQ(f->QueryTextureFormat(HandleOfSlot(7), 2), TextureFormat::R8G8B8A8Unorm); // silent
    EXPECT_TRUE(f->Notes().empty());
    EXPECT_EQ(f->QueryTextureFormat(HandleOfSlot(8), 2), TextureFormat::R8G8B8A8Unorm); // entry is no object
    EXPECT_EQ(f->QueryTextureFormat(HandleOfSlot(9), 2), TextureFormat::R8G8B8A8Unorm); // no "fmt"
    EXPECT_EQ(f->QueryTextureFormat(0x5B, 2), TextureFormat::R8G8B8A8Unorm);
    std::vector<std::string> expected = {"图像句柄 6A 槽 8 无 PC 格式，按 R8G8B8A8Unorm",
                                         "图像句柄 6C 槽 9 无 PC 格式，按 R8G8B8A8Unorm",
                                         "图像句柄 5B 槽 -1 无 PC 格式，按 R8G8B8A8Unorm"};
    EXPECT_EQ(f->Notes(), expected);
    EXPECT_EQ(f->TexQueried(), std::set<int32_t>{4});
    EXPECT_EQ(f->ImgQueried(), (std::set<int32_t>{4, 5, 6, 7, 8, 9}));
}

TEST(FenkVanterAccessor, ReadsConstantBuffer1LittleEndianWithinItsSize) {
    Fixture f(R"({"c1":"0A0b0C0dFFFFFFFF"})");
    EXPECT_EQ(f->ConstantBuffer1Read(0), 0x0D0C0B0A);
    EXPECT_EQ(f->ConstantBuffer1Read(4), -1);
    EXPECT_EQ(f->QueryConstantBuffer1Size(), 8); // bounds jump-table reads
    EXPECT_TRUE(f->Notes().empty());
    EXPECT_EQ(f->ConstantBuffer1Read(5), 0);
    EXPECT_EQ(f->ConstantBuffer1Read(-4), 0);
    EXPECT_EQ(f->ConstantBuffer1Read(INT32_MAX), 0); // no wrap-around into range
    std::vector<std::string> expected = {"c1 读越界 +5（c1 长 8）", "c1 读越界 +FFFFFFFC（c1 长 8）",
                                         "c1 读越界 +7FFFFFFF（c1 长 8）"};
    EXPECT_EQ(f->Notes(), expected);

    Fixture empty(R"({"c1":""})");
    EXPECT_EQ(empty->ConstantBuffer1Read(0), 0);
    EXPECT_EQ(empty->Notes(), std::vector<std::string>{"c1 读越界 +0（c1 长 0）"});

    Json odd = ParseJson(R"({"c1":"0A0"})", false), bad = ParseJson(R"({"c1":"0G"})", false),
         kind = ParseJson(R"({"c1":12})", false);
    EXPECT_THROW(FenkVanterAccessor({}, odd), C::FormatException);
    EXPECT_THROW(FenkVanterAccessor({}, bad), C::FormatException);
    EXPECT_THROW(FenkVanterAccessor({}, kind), C::JsonException);
}

TEST(FenkVanterAccessor, ReadsWholeCodeWordsAndRejectsOutOfRange) {
    std::vector<uint8_t> code = {1, 2, 3, 4, 5, 6, 7, 8, 0xF0, 0, 0, 0, 0, 0, 0, 0xE3, 0xAA};
    Fixture f("{}", code);
    auto all = f->GetCode(0, 0x50);
    ASSERT_EQ(all.size(), 2u); // the trailing byte fills no word
    EXPECT_EQ(all[0], 0x0807060504030201u);
    EXPECT_EQ(all[1], 0xE3000000000000F0u);
    EXPECT_EQ(f->GetCode(8, 0).size(), 1u);
    EXPECT_EQ(f->GetCode(17, 0).size(), 0u);
    EXPECT_THROW(f->GetCode(18, 0), C::ArgumentOutOfRangeException);
    EXPECT_THROW(f->GetCode(UINT64_MAX, 0), C::ArgumentOutOfRangeException);
}

TEST(FenkVanterAccessor, BuildsGraphicsStateFromJobMembers) {
    Fixture f(R"({"attr":{" 3 ":"sint","+4":"uint","5":null,"6":"SINT","3 ":"uint"},
                  "fout":{"7":"uint","0":"sint"},"early_fragment_tests":true,"topology":"lines_adjacency"})");
    GpuGraphicsState s = f->QueryGraphicsState();
    EXPECT_EQ(s.AttributeTypes[3], AttributeType::Uint); // later member of the same index wins
    EXPECT_EQ(s.AttributeTypes[4], AttributeType::Uint);
    EXPECT_EQ(s.AttributeTypes[5], AttributeType::Float);
    EXPECT_EQ(s.AttributeTypes[6], AttributeType::Float);
    EXPECT_EQ(s.AttributeTypes[0], AttributeType::Float);
    EXPECT_EQ(s.FragmentOutputTypes[7], AttributeType::Uint);
    EXPECT_EQ(s.FragmentOutputTypes[0], AttributeType::Sint);
    EXPECT_TRUE(s.EarlyFragmentTests);
    EXPECT_EQ(s.Topology, InputTopology::LinesAdjacency);
    // Fixed parts of the state.
    EXPECT_TRUE(s.OriginUpperLeft);
    EXPECT_EQ(s.PointSize, 1.0f);
    EXPECT_EQ(s.AlphaTestFunction, AlphaTestOp::Always);
    EXPECT_EQ(s.TessellationPatchType, TessPatchType::Triangles);
    EXPECT_EQ(s.TessellationSpacing, TessSpacing::EqualSpacing);
    EXPECT_FALSE(s.YNegate || s.DualSourceBlend || s.ProgramPointSize || s.ViewportTransformDisabled);

    struct Topo {
        const char* Job;
        InputTopology Expected;
    };
    for (const Topo& t : {Topo{R"({"topology":"points"})", InputTopology::Points},
                          Topo{R"({"topology":"lines"})", InputTopology::Lines},
                          Topo{R"({"topology":"triangles_adjacency"})", InputTopology::TrianglesAdjacency},
                          Topo{R"({"topology":"Points"})", InputTopology::Triangles},
                          Topo{R"({"early_fragment_tests":"yes"})", InputTopology::Triangles},
                          Topo{R"({})", InputTopology::Triangles}}) {
        Fixture g(t.Job);
        GpuGraphicsState gs = g->QueryGraphicsState();
        EXPECT_EQ(gs.Topology, t.Expected) << t.Job;
        EXPECT_FALSE(gs.EarlyFragmentTests) << t.Job;
    }
}

// Every way a job member can be malformed fails the job when the translator
// asks for it; the kind of error names what went wrong.
TEST(FenkVanterAccessor, MalformedMembersFailTheQuery) {
    using Query = std::function<void(FenkVanterAccessor&)>;
    Query state = [](FenkVanterAccessor& a) { a.QueryGraphicsState(); };
    struct Case {
        const char* Job;
        Query Ask;
        const char* Kind;
    };
    const Case cases[] = {
        {R"({"attr":{"32":"sint"}})", state, "ArgumentOutOfRangeException"},
        {R"({"attr":{"-1":"sint"}})", state, "ArgumentOutOfRangeException"},
        {R"({"fout":{"8":"sint"}})", state, "ArgumentOutOfRangeException"},
        {R"({"attr":{"x":"sint"}})", state, "FormatException"},
        {R"({"attr":{"":"sint"}})", state, "FormatException"},
        {R"({"attr":{"1 2":"sint"}})", state, "FormatException"},
        {R"({"attr":{"99999999999":"sint"}})", state, "OverflowException"},
        {R"({"attr":{"1":5}})", state, "JsonException"},
        {R"({"topology":3})", state, "JsonException"},
        {R"({"tex":{"0":5}})", [](FenkVanterAccessor& a) { a.QuerySamplerType(HandleOfSlot(0), 2); }, "JsonException"},
        {R"({"img":{"0":{"fmt":1}}})", [](FenkVanterAccessor& a) { a.QueryTextureFormat(HandleOfSlot(0), 2); },
         "JsonException"},
        {R"({"local":[1,null]})", [](FenkVanterAccessor& a) { a.QueryWorkgroupSizeY(); }, "JsonException"},
        {R"({"local":[1.5]})", [](FenkVanterAccessor& a) { a.QueryWorkgroupSizeX(); }, "JsonException"},
        {R"({"shared":"1"})", [](FenkVanterAccessor& a) { a.QueryComputeSharedMemorySize(); }, "JsonException"},
        {R"({"reduced":1})", [](FenkVanterAccessor& a) { a.QueryHostReducedPrecision(); }, "JsonException"},
        {R"({"subgroup":true})", [](FenkVanterAccessor& a) { a.QueryHostSubgroupSize(); }, "JsonException"},
        {R"({"tf":[{"stride":4}]})", [](FenkVanterAccessor& a) { a.QueryTransformFeedbackVaryingLocations(0); },
         "ArgumentException"},
        {R"({"tf":[{"stride":4,"words":null}]})",
         [](FenkVanterAccessor& a) { a.QueryTransformFeedbackVaryingLocations(0); }, "ArgumentException"},
        {R"({"tf":[{"stride":4,"words":[1,"2"]}]})",
         [](FenkVanterAccessor& a) { a.QueryTransformFeedbackVaryingLocations(0); }, "JsonException"},
        {R"({"tf":[{"words":[]}]})", [](FenkVanterAccessor& a) { a.QueryTransformFeedbackBufferStride(0); },
         "ArgumentException"},
        // Host facts that would make the output undefined or overflow.
        {R"({"sbuf_align":0})", [](FenkVanterAccessor& a) { a.QueryHostStorageBufferOffsetAlignment(); },
         "ArgumentException"},
        {R"({"sbuf_align":24})", [](FenkVanterAccessor& a) { a.QueryHostStorageBufferOffsetAlignment(); },
         "ArgumentException"},
        {R"({"sbuf_align":-16})", [](FenkVanterAccessor& a) { a.QueryHostStorageBufferOffsetAlignment(); },
         "ArgumentException"},
        {R"({"subgroup":0})", [](FenkVanterAccessor& a) { a.QueryHostSubgroupSize(); }, "ArgumentException"},
        {R"({"subgroup":48})", [](FenkVanterAccessor& a) { a.QueryHostSubgroupSize(); }, "ArgumentException"},
        {R"({"subgroup":256})", [](FenkVanterAccessor& a) { a.QueryHostSubgroupSize(); }, "ArgumentException"},
        {R"({"local":[64,0,1]})", [](FenkVanterAccessor& a) { a.QueryWorkgroupSizeY(); }, "ArgumentException"},
        {R"({"local":[-1]})", [](FenkVanterAccessor& a) { a.QueryWorkgroupSizeX(); }, "ArgumentException"},
        // The whole workgroup is checked whichever axis is asked.
        {R"({"local":[1,1,65]})", [](FenkVanterAccessor& a) { a.QueryWorkgroupSizeX(); },
         "ArgumentOutOfRangeException"},
        {R"({"local":[64,64]})", [](FenkVanterAccessor& a) { a.QueryWorkgroupSizeZ(); },
         "ArgumentOutOfRangeException"},
        {R"({"tf":[{"words":[32,33],"stride":4}]})", [](FenkVanterAccessor& a) { a.QueryTransformFeedbackBufferStride(0); },
         "ArgumentOutOfRangeException"},
        {R"({"shared":-1})", [](FenkVanterAccessor& a) { a.QueryComputeSharedMemorySize(); }, "ArgumentException"},
        {R"({"shared":2147483645})", [](FenkVanterAccessor& a) { a.QueryComputeSharedMemorySize(); },
         "ArgumentException"},
        {R"({"gather_bias":30})", [](FenkVanterAccessor& a) { a.QueryHostGatherBiasPrecision(); }, "ArgumentException"},
        {R"({"gather_bias":-1})", [](FenkVanterAccessor& a) { a.QueryHostGatherBiasPrecision(); }, "ArgumentException"},
    };
    for (const Case& c : cases) {
        Fixture f(c.Job);
        std::string kind = "(no error)";
        try {
            c.Ask(*f.Accessor);
        } catch (const C::Exception& e) {
            kind = e.kind();
        }
        EXPECT_EQ(kind, c.Kind) << c.Job;
    }
}

TEST(FenkVanterAccessor, HostFactsAndSilentFallbacks) {
    Fixture none("{}");
    EXPECT_EQ(none->QueryHostStorageBufferOffsetAlignment(), 16);
    EXPECT_FALSE(none->QueryHasUnalignedStorageBuffer());
    EXPECT_EQ(none->QueryHostSubgroupSize(), 32);
    EXPECT_EQ(none->QueryHostGatherBiasPrecision(), 0);
    EXPECT_EQ(none->QueryComputeSharedMemorySize(), 0);
    EXPECT_TRUE(none->QueryHostSupportsShaderFloat64());
    EXPECT_FALSE(none->QueryHostReducedPrecision());
    EXPECT_EQ(none->QueryWorkgroupSizeX(), 1);
    EXPECT_FALSE(none->QueryTransformFeedbackEnabled());

    Fixture set(R"({"sbuf_align":64,"subgroup":64,"gather_bias":29,"shared":2147483644,"softfloat64":true,
                    "reduced":true,"local":[8,4]})");
    EXPECT_EQ(set->QueryHostStorageBufferOffsetAlignment(), 64);
    EXPECT_TRUE(set->QueryHasUnalignedStorageBuffer());
    EXPECT_EQ(set->QueryHostSubgroupSize(), 64);
    EXPECT_EQ(set->QueryHostGatherBiasPrecision(), 29);
    EXPECT_EQ(set->QueryComputeSharedMemorySize(), 2147483644);
    EXPECT_FALSE(set->QueryHostSupportsShaderFloat64());
    EXPECT_TRUE(set->QueryHostReducedPrecision());
    EXPECT_EQ(set->QueryWorkgroupSizeX(), 8);
    EXPECT_EQ(set->QueryWorkgroupSizeY(), 4);
    EXPECT_EQ(set->QueryWorkgroupSizeZ(), 1); // short array: 1

    // Only the JSON value true turns 64-bit floats off; "local" of another kind is ignored.
    Fixture odd(R"({"softfloat64":"true","local":5,"sbuf_align":null})");
    EXPECT_TRUE(odd->QueryHostSupportsShaderFloat64());
    EXPECT_EQ(odd->QueryWorkgroupSizeX(), 1);
    EXPECT_FALSE(odd->QueryHasUnalignedStorageBuffer());
}

TEST(FenkVanterAccessor, ReadsTransformFeedbackLayout) {
    Fixture empty(R"({"tf":[]})");
    EXPECT_TRUE(empty->QueryTransformFeedbackEnabled());
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(empty->QueryTransformFeedbackVaryingLocations(i).empty());
        EXPECT_EQ(empty->QueryTransformFeedbackBufferStride(i), 0);
    }

    Fixture f(R"({"tf":[{"words":[32,33,255,289,-1],"stride":16}, 7, {"words":[40],"stride":4}]})");
    EXPECT_TRUE(f->QueryTransformFeedbackEnabled());
    auto b0 = f->QueryTransformFeedbackVaryingLocations(0);
    EXPECT_EQ(std::vector<uint8_t>(b0.begin(), b0.end()), (std::vector<uint8_t>{32, 33, 255, 33, 255}));
    EXPECT_EQ(f->QueryTransformFeedbackBufferStride(0), 16);
    EXPECT_TRUE(f->QueryTransformFeedbackVaryingLocations(1).empty()); // not an object
    EXPECT_EQ(f->QueryTransformFeedbackBufferStride(1), 0);
    EXPECT_EQ(f->QueryTransformFeedbackVaryingLocations(2).size(), 1u);
    EXPECT_EQ(f->QueryTransformFeedbackBufferStride(2), 4);
    EXPECT_TRUE(f->QueryTransformFeedbackVaryingLocations(3).empty());
    EXPECT_THROW(f->QueryTransformFeedbackVaryingLocations(4), C::ArgumentOutOfRangeException);

    Fixture off(R"({"tf":{"words":[]}})");
    EXPECT_FALSE(off->QueryTransformFeedbackEnabled());
}

TEST(FenkVanterAccessor, OneBindingCounterForAllKinds) {
    Fixture f("{}");
    EXPECT_EQ(f->AllocateConstantBufferBinding(0), 1); // binding 0 is the support buffer's
    EXPECT_EQ(f->AllocateTextureBinding(4), 2);
    EXPECT_EQ(f->AllocateStorageBufferBinding(0), 6);
    EXPECT_EQ(f->AllocateImageBinding(1), 7);
    EXPECT_EQ(f->AllocateConstantBufferBinding(3), 8);
    EXPECT_THROW(f->AllocateTextureBinding(0), C::ArgumentOutOfRangeException);
    EXPECT_THROW(f->AllocateImageBinding(INT32_MAX), C::OverflowException);
    EXPECT_EQ(f->NextBinding(), 9);
}

namespace {

// The notes of a compute job whose code is these instruction words, with
// the job's "subgroup" when one is given.
std::vector<std::string> NotesOfCompute(const std::vector<uint64_t>& words, int32_t subgroup = 0) {
    std::string job = subgroup != 0 ? R"({"stage":"cs","subgroup":)" + std::to_string(subgroup) + "}"
                                    : std::string(R"({"stage":"cs"})");
    Fixture f(job, Zerivox::TestTools::CodeWords::PackCode({}, words));
    const Tr::TranslationOptions options(Tr::TargetLanguage::Spirv, Tr::TargetGraphicsApi::Vulkan,
                                         Tr::TranslationFlags::Compute);
    RunTranslator(*f.Accessor, options);
    return f->Notes();
}

} // namespace

// Instructions the translation skips although the module then lacks their
// effect are noted with the job (mnemonic and byte address), in the order
// met; the cache control and VOTE.VTG change nothing the module computes and
// are not noted, nor is an instruction that never runs.
TEST(FenkVanterAccessor, UntranslatedInstructionsAreNoted) {
    using Zerivox::TestTools::CodeWords::MakeWord;
    const std::vector<uint64_t> words = {
        MakeWord("010110111100xx", {{0, 8, 1}, {8, 8, 2}, {20, 8, 3}, {39, 8, 4}}), // 0x08: PRMT
        MakeWord("11101111011xxx", {{8, 8, 2}}),                                    // 0x10: CCTL
        MakeWord("0101000011100x", {}),                                             // 0x18: VOTE.VTG
        MakeWord("010110111100xx", {{0, 8, 1}, {16, 4, 0xF}}),                      // 0x28: @!PT PRMT
        MakeWord("001000xxxxxxxx", {{0, 8, 5}, {8, 8, 2}, {20, 8, 3}, {39, 8, 4}}), // 0x30: VADD
        Zerivox::TestTools::CodeWords::ExitWord,
    };
    const std::vector<std::string> expected = {
        "指令 PRMT（地址 8）无翻译，已跳过",
        "指令 VADD（地址 30）无翻译，已跳过",
    };
    EXPECT_EQ(NotesOfCompute(words), expected);
}

// Control instructions the translation leaves out where the machine would
// act on them are noted like the forms without a translation: a BRX whose
// jump table is not found, an EXIT in a called function, a RET in main that
// has no call to return from.
TEST(FenkVanterAccessor, SkippedControlInstructionsAreNoted) {
    using Zerivox::TestTools::CodeWords::ExitWord;
    const uint64_t cal = 0xE260000000000000ull | (uint64_t{0x30 - 0x10} << 20); // 0x08: CAL 0x30
    const std::vector<uint64_t> words = {
        cal,
        0xE25000000007070Full, // 0x10: BRX R7, R7 not loaded from constant buffer 1
        0xE32000000007000Full, // 0x18: RET
        ExitWord,              // 0x28
        ExitWord,              // 0x30: the function's EXIT
        0xE32000000007000Full, // 0x38: RET
    };
    const std::vector<std::string> expected = {
        "指令 BRX（地址 10）无翻译，已跳过",
        "指令 RET（地址 18）无翻译，已跳过",
        "指令 EXIT（地址 30）无翻译，已跳过",
    };
    EXPECT_EQ(NotesOfCompute(words), expected);
}

// A global memory access the translation leaves out says why, and where:
// one past the 16 storage buffers a shader may bind, no buffer found for
// its address on any road, an address made from several buffers'
// addresses, or, left out only on the roads of an address not known, no
// buffer found there. A reason the tool does not know reads as no buffer
// found.
TEST(FenkVanterAccessor, OmittedGlobalMemoryNotesSayWhy) {
    Fixture f("{}");
    f->ReportGlobalMemoryOmitted("STG", 0x318, GlobalMemoryOmission::StorageBufferLimit);
    f->ReportGlobalMemoryOmitted("LDG", 0x28, GlobalMemoryOmission::NoStorageBuffer);
    f->ReportGlobalMemoryOmitted("RED", 0x40, GlobalMemoryOmission::AmbiguousStorageBuffer);
    f->ReportGlobalMemoryOmitted("LDG", 0xD0, GlobalMemoryOmission::NoStorageBufferOnUnknownRoads);
    f->ReportGlobalMemoryOmitted("ATOM", 0x50, static_cast<GlobalMemoryOmission>(200));
    const std::vector<std::string> expected = {
        "指令 STG（地址 318）所访问的存储缓冲超出 16 个的上限，已跳过",
        "指令 LDG（地址 28）找不到所访问的存储缓冲，已跳过",
        "指令 RED（地址 40）的地址由多个存储缓冲的地址相加而成，无法确定所访问的缓冲，已跳过",
        "指令 LDG（地址 D0）在地址无法得知的路径上找不到所访问的存储缓冲，仅在这些路径上跳过"
        "（地址落在其他路径的存储缓冲内时照常访问）",
        "指令 ATOM（地址 50）找不到所访问的存储缓冲，已跳过",
    };
    EXPECT_EQ(f->Notes(), expected);
}

// A bindless access whose handle leads to no texture or image (here a sum)
// is noted by its instruction, as an instruction without a translation is:
// its results read 0 (and are stored, so that the access is not dead code).
TEST(FenkVanterAccessor, BindlessAccessLeftOutIsNoted) {
    const std::vector<uint64_t> words = {
        0xF0C8000002570002ull, // 0x08: S2R R2, SR_CTAID.X
        0x3848000000870200ull, // 0x10: SHL R0, R2, 8
        0x4C10800005470000ull, // 0x18: IADD.CC R0, R0, c[0x0][0x150] (a storage buffer's address)
        0x4C1008000557FF01ull, // 0x28: IADD.X R1, RZ, c[0x0][0x154]
        0x1C00000000170206ull, // 0x30: IADD32I R6, R2, 0x1
        0xDEB80020A067180Aull, // 0x38: TEXB.LZ R10, R24, R6 (the handle)
        0xEEDC20000007000Aull, // 0x48: STG.E [R0], R10
        Zerivox::TestTools::CodeWords::ExitWord,
    };
    const std::vector<std::string> expected = {
        "指令 TEXB（地址 38）找不到无绑定句柄所指的纹理或图像，已跳过",
    };
    EXPECT_EQ(NotesOfCompute(words), expected);
}

// Memory instructions whose effect the module lacks are noted: the atomic
// forms the IR has no operation for (INC, F32 data), an LDC whose slot
// comes from a register, as they are emitted; then the global accesses no
// storage buffer was found for, each instruction once (the four words of a
// 128-bit store make one note). An LDC into RZ loses nothing.
TEST(FenkVanterAccessor, MemoryInstructionsLeftOutAreNoted) {
    using Zerivox::TestTools::CodeWords::MakeWord;
    const std::vector<uint64_t> words = {
        0xF0C8000002570002ull,                                                          // 0x08: R2 = ctaid.x
        MakeWord("11101101xxxxxx", {{0, 8, 1}, {8, 8, 2}, {20, 8, 3}, {52, 4, 3}}),     // 0x10: ATOM.INC
        MakeWord("1110101111111x", {{0, 8, 3}, {8, 8, 2}, {20, 3, 3}}),                 // 0x18: RED.ADD.F32
        MakeWord("1110111110010x", {{0, 8, 5}, {8, 8, 2}, {44, 2, 2}, {48, 3, 4}}),     // 0x28: LDC.IS
        MakeWord("1110111110010x", {{0, 8, 255}, {8, 8, 2}, {44, 2, 2}, {48, 3, 4}}),   // 0x30: LDC.IS RZ
        MakeWord("1110111011010x", {{0, 8, 4}, {8, 8, 2}, {48, 3, 4}}),                 // 0x38: LDG R4 = [R2]
        MakeWord("1110111011011x", {{0, 8, 4}, {8, 8, 2}, {20, 24, 0x10}, {48, 3, 6}}), // 0x48: STG.B128
        Zerivox::TestTools::CodeWords::ExitWord,
    };
    const std::vector<std::string> expected = {
        "指令 ATOM（地址 10）无翻译，已跳过",
        "指令 RED（地址 18）无翻译，已跳过",
        "指令 LDC（地址 28）无翻译，已跳过",
        "指令 LDG（地址 38）找不到所访问的存储缓冲，已跳过",
        "指令 STG（地址 48）找不到所访问的存储缓冲，已跳过",
    };
    EXPECT_EQ(NotesOfCompute(words), expected);
}

// A host subgroup narrower than a warp is noted once per job whose module
// keeps an operation across lanes: votes and ballots, shuffles, the lane id
// and the lane masks below 32 lanes, the quad position of FSWZADD below 4.
// Not noted: 32 and 64 lanes, code without such operations, a vote nothing
// reads, and the quad exchange of a derivative, which the module computes
// as a derivative.
TEST(FenkVanterAccessor, NarrowSubgroupIsNotedForOperationsAcrossLanes) {
    using Zerivox::TestTools::CodeWords::ExitWord;
    using Zerivox::TestTools::CodeWords::Word;
    constexpr int RZ = 255;
    auto s2r = [](int rd, int sreg) { return Word("1111000011001x").Bits(0, 8, rd).Bits(20, 8, sreg).Value; };
    auto sts = [](int rs, int offset) {
        return Word("1110111101011x").Bits(0, 8, rs).Bits(8, 8, RZ).Bits(20, 24, offset).Bits(48, 3, 4).Value;
    };
    // VOTE.ANY Rd, P(pd) = PT
    auto vote = [](int rd, int pd) {
        return Word("0101000011011x").Bits(0, 8, rd).Bits(39, 3, 7).Bits(45, 3, pd).Bits(48, 2, 1).Value;
    };
    // SHFL (mode) R1 = R0, immediate lane or delta, immediate mask; the
    // in-range flag to PT.
    auto shfl = [](int mode, int lane, int mask) {
        return Word("1110111100010x")
            .Bits(0, 8, 1)
            .Bits(8, 8, 0)
            .Bits(20, 5, lane)
            .Bits(28, 2, 3)
            .Bits(30, 2, mode)
            .Bits(34, 13, mask)
            .Bits(48, 3, 7)
            .Value;
    };
    auto fswzadd = [](int ra, int rb, int mask) {
        return Word("0101000011111x").Bits(0, 8, 2).Bits(8, 8, ra).Bits(20, 8, rb).Bits(28, 8, mask).Value;
    };
    const uint64_t tidX = s2r(0, 33);
    const std::vector<uint64_t> ballot = {vote(9, 7), sts(9, 0), ExitWord};
    const std::vector<uint64_t> laneId = {s2r(0, 0), sts(0, 0), ExitWord};
    const std::vector<uint64_t> ltMask = {s2r(0, 57), sts(0, 0), ExitWord};
    const std::vector<uint64_t> shuffle = {tidX, shfl(0, 31, 0x1F), sts(1, 0), ExitWord};
    const std::vector<uint64_t> swizzle = {tidX, fswzadd(0, 0, 0x99), sts(2, 0), ExitWord};
    const std::vector<uint64_t> derivative = {tidX, shfl(3, 1, 0x1C03), fswzadd(1, 0, 0x99), sts(2, 0), ExitWord};
    const std::vector<uint64_t> unreadVote = {vote(RZ, 0), tidX, sts(0, 0), ExitWord};
    const std::vector<uint64_t> noLanes = {tidX, sts(0, 0), ExitWord};

    auto note = [](int lanes) {
        std::string n = std::to_string(lanes);
        std::string text = "宿主子组只有 " + n + " 条通道，少于线程束的 32 条：VOTE 只表决子组内的通道，选票与通道掩码只涵盖这 " +
                           n + " 条通道，每个子组的通道号都从 0 数起，SHFL 只在子组内交换（读子组外的通道所得未定义）";
        if (lanes < 4)
            text += "，FSWZADD 按子组的通道号定其在四通道组中的位置";
        return std::vector<std::string>{text};
    };
    const std::vector<std::string> none;
    struct Case {
        const char* Name;
        const std::vector<uint64_t>& Words;
        int32_t Subgroup; // 0: the job gives none (32)
        std::vector<std::string> Expected;
    };
    const Case cases[] = {
        {"ballot, 8 lanes", ballot, 8, note(8)},
        {"ballot, 16 lanes", ballot, 16, note(16)},
        {"ballot, 1 lane", ballot, 1, note(1)},
        {"ballot, no subgroup given", ballot, 0, none},
        {"ballot, 32 lanes", ballot, 32, none},
        {"ballot, 64 lanes", ballot, 64, none},
        {"lane id, 16 lanes", laneId, 16, note(16)},
        {"lane id, 128 lanes", laneId, 128, none},
        {"lane mask, 8 lanes", ltMask, 8, note(8)},
        {"shuffle, 8 lanes", shuffle, 8, note(8)},
        {"shuffle, 32 lanes", shuffle, 32, none},
        {"quad swizzle, 2 lanes", swizzle, 2, note(2)},
        {"quad swizzle, 4 lanes", swizzle, 4, none},
        {"derivative, 2 lanes", derivative, 2, none},
        {"unread vote, 8 lanes", unreadVote, 8, none},
        {"no lanes, 8 lanes", noLanes, 8, none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NotesOfCompute(c.Words, c.Subgroup), c.Expected) << c.Name;

    // A subgroup width the job gets wrong fails only a job that needs it.
    EXPECT_TRUE(NotesOfCompute(noLanes, 48).empty());
    EXPECT_THROW(NotesOfCompute(shuffle, 48), C::ArgumentException);
}
