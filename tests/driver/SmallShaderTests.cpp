// Small hand-assembled shaders for forms that real shaders use and that once
// gave invalid modules or failed: each goes through the tool's accessor and
// translator, and every module it gives must pass the validator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "TestTools/GlslCompiler.h"
#include "TestTools/SpirvValidator.h"
#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/ShaderStage.h"
#include "driver/CodeWords.h"
#include "driver/FenkVanter.h"
#include "driver/FenkVanterAccessor.h"

namespace {

namespace Fv = Zerivox::FenkVanter;
namespace Tr = Zerivox::Graphics::Shader::Translation;
using Zerivox::Graphics::Shader::ShaderStage;

using Zerivox::TestTools::CodeWords::Word;

constexpr uint64_t Exit = 0xE30000000007000Full;
constexpr int RZ = 255;

// IPA Rd <- attribute byte offset, plain interpolation.
uint64_t Ipa(int rd, int offset) {
    return Word("11100000xxxxxx")
        .Bits(0, 8, rd)
        .Bits(8, 8, RZ)
        .Bits(20, 8, RZ)
        .Bits(28, 10, offset)
        .Bits(39, 8, RZ)
        .Value;
}
// ALD of size + 1 words into Rd: from offset (ra RZ), or through ra; per-patch
// when patch.
uint64_t Ald(int rd, int ra, int offset, int size, bool patch = false) {
    return Word("1110111111011x")
        .Bits(0, 8, rd)
        .Bits(8, 8, ra)
        .Bits(20, 11, offset)
        .Bits(31, 1, patch ? 1 : 0)
        .Bits(39, 8, RZ)
        .Bits(47, 2, size)
        .Value;
}
// AST of size + 1 words from Rs to offset; per-patch when patch.
uint64_t Ast(int rs, int offset, int size, bool patch = false) {
    return Word("1110111111110x")
        .Bits(0, 8, rs)
        .Bits(8, 8, RZ)
        .Bits(20, 11, offset)
        .Bits(31, 1, patch ? 1 : 0)
        .Bits(39, 8, RZ)
        .Bits(47, 2, size)
        .Value;
}
// The texture handle of slot 0 as the tool's jobs name it.
constexpr uint64_t Slot0Handle = 90;

// Code file: the program header of a graphics stage (word 2 bits 24-31:
// output vertices of a tessellation control shader; word 18: render target
// 0 written by a fragment shader), then the words with a scheduling word
// before every three.
std::vector<uint8_t> CodeFile(ShaderStage stage, const std::vector<uint64_t>& words) {
    // A compute shader's code has no header.
    std::vector<uint32_t> header(stage == ShaderStage::Compute ? 0 : 20, 0);
    if (!header.empty())
        header[0] = static_cast<uint32_t>(stage) << 10;
    if (stage == ShaderStage::TessellationControl)
        header[2] = 3u << 24;
    if (stage == ShaderStage::Geometry) {
        // One invocation; triangle strips of up to 3 vertices.
        header[2] = 1u << 24;
        header[3] = 7u << 24;
        header[4] = 3;
    }
    if (stage == ShaderStage::Fragment)
        header[18] = 0xF;
    return Zerivox::TestTools::CodeWords::PackCode(header, words);
}

Tr::TranslationFlags StageFlags(ShaderStage stage) {
    return stage == ShaderStage::Compute ? Tr::TranslationFlags::Compute : Tr::TranslationFlags::None;
}

struct Result {
    std::string Error; // the typed error's text, empty on success
    std::string Validation;
    std::string Text; // disassembly
    // The same job through the GLSL back end: its typed error (which must be
    // the SPIR-V path's) and, on success, glslang's complaint about the text
    // or the disassembly of what glslang makes of it.
    std::string GlslError;
    std::string GlslCompile;
    std::string GlslText;
    std::string GlslSource; // the text itself
};

// Translates a code file (header included) in both back ends.
Result TranslateCode(ShaderStage stage, const std::vector<uint8_t>& code, const Fv::Json& extra = Fv::Json::object()) {
    Fv::Json job = extra;
    job["key"] = "small";
    job["code"] = "small.bin";
    Result result;
    try {
        Fv::FenkVanterAccessor accessor(code, job);
        const Tr::ShaderProgram program =
            Fv::RunTranslator(accessor, Tr::TranslationOptions(Tr::TargetLanguage::Spirv, Tr::TargetGraphicsApi::Vulkan,
                                                               StageFlags(stage)));
        result.Validation = Zerivox::TestTools::ValidateSpirv(program.BinaryCode);
        result.Text = Zerivox::TestTools::DisassembleSpirv(program.BinaryCode);
    } catch (const Zerivox::Common::Exception& e) {
        result.Error = Zerivox::Common::ErrorText(e);
    }
    try {
        Fv::FenkVanterAccessor accessor(code, job);
        const Tr::TranslationOptions options(Tr::TargetLanguage::Glsl, Tr::TargetGraphicsApi::Vulkan,
                                             StageFlags(stage));
        const Tr::ShaderProgram program = Fv::RunTranslator(accessor, options);
        result.GlslSource = program.Code;
        const auto compiled = Zerivox::TestTools::CompileGlsl(program.Code, stage);
        if (!compiled.Ok) {
            result.GlslCompile = compiled.Error + "\n" + program.Code;
        } else {
            std::vector<uint8_t> bytes(compiled.Words.size() * 4);
            std::memcpy(bytes.data(), compiled.Words.data(), bytes.size());
            result.GlslText = Zerivox::TestTools::DisassembleSpirv(bytes);
        }
    } catch (const Zerivox::Common::Exception& e) {
        result.GlslError = Zerivox::Common::ErrorText(e);
    }
    return result;
}

Result Translate(ShaderStage stage, const std::vector<uint64_t>& words, const Fv::Json& extra = Fv::Json::object()) {
    return TranslateCode(stage, CodeFile(stage, words), extra);
}

// Both back ends spell one program: they fail alike, and a GLSL text that
// translates compiles.
void ExpectBothBackEndsAgree(const Result& r) {
    EXPECT_EQ(r.GlslError, r.Error);
    EXPECT_EQ(r.GlslCompile, "");
}

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// One output that a module captures by transform feedback: a built-in member
// of the output gl_PerVertex block ("Position", "PointSize",
// "ClipDistance") or a user output ("Location L" or "Location L.c"), with
// its buffer, byte offset and stride.
struct Capture {
    std::string What;
    int Buffer = 0, Offset = 0, Stride = 0;
    bool operator==(const Capture&) const = default;
    bool operator<(const Capture& other) const { return What < other.What; }
};

std::ostream& operator<<(std::ostream& out, const Capture& c) {
    return out << c.What << " buffer " << c.Buffer << " offset " << c.Offset << " stride " << c.Stride;
}

// What a module captures, read back from its disassembly. A member's buffer
// and stride are its own decorations, or those of the block's variable
// (glslang decorates the variable).
std::vector<Capture> Captures(const std::string& disassembly) {
    using Decorations = std::map<std::string, std::string>;
    std::map<std::string, Decorations> decorations;
    std::map<std::pair<std::string, std::string>, Decorations> memberDecorations;
    std::map<std::string, std::string> outputPointee;
    std::vector<std::pair<std::string, std::string>> outputVariables; // variable, pointer type
    std::istringstream lines(disassembly);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::vector<std::string> t;
        for (std::string token; in >> token;)
            t.push_back(token);
        if (t.size() >= 4 && t[0] == "OpDecorate")
            decorations[t[1]][t[2]] = t[3];
        else if (t.size() >= 5 && t[0] == "OpMemberDecorate")
            memberDecorations[{t[1], t[2]}][t[3]] = t[4];
        else if (t.size() == 5 && t[2] == "OpTypePointer" && t[3] == "Output")
            outputPointee[t[0]] = t[4];
        else if (t.size() == 5 && t[2] == "OpVariable" && t[4] == "Output")
            outputVariables.emplace_back(t[0], t[3]);
    }
    // A decoration's number from the first set that has it, -1 when none.
    auto number = [](const std::string& name, const Decorations& first, const Decorations& second) {
        for (const Decorations* set : {&first, &second}) {
            if (auto at = set->find(name); at != set->end())
                return std::stoi(at->second);
        }
        return -1;
    };
    const Decorations none;
    std::vector<Capture> captures;
    for (const auto& [variable, pointer] : outputVariables) {
        const Decorations& own = decorations[variable];
        const std::string& pointee = outputPointee[pointer];
        for (const auto& [key, member] : memberDecorations) {
            if (key.first != pointee || member.count("Offset") == 0 || member.count("BuiltIn") == 0)
                continue;
            captures.push_back({member.at("BuiltIn"), number("XfbBuffer", member, own), number("Offset", member, none),
                                number("XfbStride", member, own)});
        }
        if (own.count("Offset") != 0) {
            std::string what = "Location " + own.at("Location");
            if (own.count("Component") != 0)
                what += "." + own.at("Component");
            captures.push_back(
                {what, number("XfbBuffer", own, none), number("Offset", own, none), number("XfbStride", own, none)});
        }
    }
    std::sort(captures.begin(), captures.end());
    return captures;
}

} // namespace

// Fragment shaders may read clip distances (0x2C0-0x2DF): the input is the
// built-in array, read element by element.
TEST(SmallShaderTests, FragmentShaderReadsTwoClipDistances) {
    const Result r = Translate(ShaderStage::Fragment, {Ipa(0, 0x2C0), Ipa(1, 0x2C4), Exit});
    ExpectBothBackEndsAgree(r);
    ASSERT_EQ(r.Error, "");
    EXPECT_EQ(r.Validation, "") << r.Text;
    EXPECT_TRUE(Has(r.Text, "BuiltIn ClipDistance")) << r.Text;
    EXPECT_TRUE(Has(r.Text, "Input %_arr_float_uint_8")) << r.Text;
    EXPECT_TRUE(Has(r.Text, "%int_0") && Has(r.Text, "%int_1")) << r.Text;
}

// The instance and vertex ids are vertex-shader inputs: read by a fragment
// shader they are attributes the stage may not read (0), not the vertex
// stage's built-ins.
TEST(SmallShaderTests, InstanceIdReadOutsideTheVertexStageIsZero) {
    const Result r = Translate(ShaderStage::Fragment, {Ald(0, RZ, 0x2F8, 1), Exit});
    ExpectBothBackEndsAgree(r);
    ASSERT_EQ(r.Error, "");
    EXPECT_EQ(r.Validation, "") << r.Text;
    EXPECT_FALSE(Has(r.Text, "InstanceIndex") || Has(r.Text, "BaseInstance") || Has(r.Text, "VertexIndex")) << r.Text;
}

// A sample-count query (TXQ texture type, component z) asks the image only
// when the texture is multisampled; a texture the job gives no type (2D) or
// a single-sampled type has one sample.
TEST(SmallShaderTests, SampleCountQueryOfASingleSampledTextureIsOne) {
    const uint64_t txq = Word("1101111101001x")
                             .Bits(0, 8, 0)
                             .Bits(8, 8, RZ)
                             .Bits(22, 6, 2)
                             .Bits(31, 4, 4)
                             .Bits(36, 13, Slot0Handle)
                             .Value;
    struct Case {
        const char* Type; // null: the job gives none
        bool Queries;
    };
    for (const Case& c : {Case{nullptr, false}, Case{"2d", false}, Case{"2dms", true}}) {
        SCOPED_TRACE(c.Type != nullptr ? c.Type : "no type");
        Fv::Json extra = Fv::Json::object();
        if (c.Type != nullptr) {
            Fv::Json tex = Fv::Json::object();
            tex["0"] = c.Type;
            extra["tex"] = tex;
        }
        const Result r = Translate(ShaderStage::Fragment, {txq, Exit}, extra);
        ExpectBothBackEndsAgree(r);
        ASSERT_EQ(r.Error, "");
        EXPECT_EQ(r.Validation, "") << r.Text;
        EXPECT_EQ(Has(r.Text, "OpImageQuerySamples"), c.Queries) << r.Text;
    }
}

// TEX with a depth reference writing two components: both receive the
// comparison's one value.
TEST(SmallShaderTests, DepthCompareWrittenToTwoComponents) {
    const uint64_t tex = Word("11000xxxxxxxxx")
                             .Bits(0, 8, 0)
                             .Bits(8, 8, 2)
                             .Bits(20, 8, 4)
                             .Bits(28, 3, 2)
                             .Bits(31, 4, 3)
                             .Bits(36, 13, Slot0Handle)
                             .Bits(50, 1, 1)
                             .Value;
    const Result r = Translate(ShaderStage::Fragment, {tex, Exit});
    ExpectBothBackEndsAgree(r);
    ASSERT_EQ(r.Error, "");
    EXPECT_EQ(r.Validation, "") << r.Text;
    EXPECT_TRUE(Has(r.Text, "OpImageSampleDrefImplicitLod %float")) << r.Text;
    EXPECT_TRUE(Has(r.Text, "OpCompositeConstruct %v2float")) << r.Text;
}

// A tessellation pair passing a per-vertex and a per-patch attribute at
// different locations translates to valid modules; where a per-patch
// attribute meets a per-vertex one (directly, or among the attributes a
// register-indexed read such as a matrix varying's reaches: those the header
// lists beside a per-patch attribute), the host's single location space
// cannot hold both and the translation fails with a typed error.
TEST(SmallShaderTests, TessellationPairWithPerPatchAndPerVertexAttributes) {
    // Control: per-vertex attribute 0 and per-patch attribute 1 (0x28).
    const Result control = Translate(ShaderStage::TessellationControl, {Ast(4, 0x80, 3), Ast(8, 0x28, 3, true), Exit});
    ExpectBothBackEndsAgree(control);
    ASSERT_EQ(control.Error, "");
    EXPECT_EQ(control.Validation, "") << control.Text;
    EXPECT_TRUE(Has(control.Text, "Patch")) << control.Text;
    // Evaluation: reads both and passes them on.
    const Result evaluation =
        Translate(ShaderStage::TessellationEvaluation,
                  {Ald(0, RZ, 0x80, 3), Ald(4, RZ, 0x28, 3, true), Ast(0, 0x70, 3), Ast(4, 0x80, 3), Exit});
    ExpectBothBackEndsAgree(evaluation);
    ASSERT_EQ(evaluation.Error, "");
    EXPECT_EQ(evaluation.Validation, "") << evaluation.Text;

    const Result meeting = Translate(ShaderStage::TessellationControl, {Ast(4, 0x90, 3), Ast(8, 0x28, 3, true), Exit});
    ExpectBothBackEndsAgree(meeting);
    EXPECT_EQ(meeting.Error, "NotImplementedException: Per-patch attribute 1 and a per-vertex output attribute both "
                             "take location 1, which the host's single location space cannot hold.");
    // A matrix varying at inputs 0-3, which header word 6 (bytes 24-27 of
    // the file) lists as 0x0000FFFF, read through R8, beside per-patch
    // attribute 1 (0x28), which it overlaps, or 4 (0x58).
    auto matrixCode = [](int patchOffset) {
        std::vector<uint8_t> code =
            CodeFile(ShaderStage::TessellationEvaluation,
                     {Ald(0, 8, 0, 3), Ald(4, RZ, patchOffset, 3, true), Ast(0, 0x70, 3), Ast(4, 0x80, 3), Exit});
        code.at(24) = 0xFF;
        code.at(25) = 0xFF;
        return code;
    };
    const Result matrix = TranslateCode(ShaderStage::TessellationEvaluation, matrixCode(0x28));
    ExpectBothBackEndsAgree(matrix);
    EXPECT_EQ(matrix.Error, "NotImplementedException: Per-patch attribute 1 and a per-vertex input attribute both "
                            "take location 1, which the host's single location space cannot hold.");
    const Result beside = TranslateCode(ShaderStage::TessellationEvaluation, matrixCode(0x58));
    ExpectBothBackEndsAgree(beside);
    ASSERT_EQ(beside.Error, "");
    EXPECT_EQ(beside.Validation, "") << beside.Text;
}

// DMNMX chooses between two doubles by a predicate computed at run time: the
// choice stays a double in both languages (read as 32-bit integers, the
// doubles went through single precision and lost their low bits).
TEST(SmallShaderTests, DoubleMinMaxChosenAtRunTimeKeepsDoublePrecision) {
    // P0 = R0 < R1 (FSETP.LT), then R0:R1 = P0 ? min(R0:R1, R2:R3) : max(...).
    const uint64_t fsetp = Word("010110111011xx")
                               .Bits(0, 3, 7)
                               .Bits(3, 3, 0)
                               .Bits(8, 8, 0)
                               .Bits(20, 8, 1)
                               .Bits(39, 3, 7)
                               .Bits(48, 4, 1)
                               .Value;
    const uint64_t dmnmx = Word("0101110001010x").Bits(0, 8, 0).Bits(8, 8, 0).Bits(20, 8, 2).Bits(39, 3, 0).Value;
    const Result r =
        Translate(ShaderStage::Fragment, {Ipa(0, 0x80), Ipa(1, 0x84), Ipa(2, 0x88), Ipa(3, 0x8C), fsetp, dmnmx, Exit});
    ExpectBothBackEndsAgree(r);
    ASSERT_EQ(r.Error, "");
    EXPECT_EQ(r.Validation, "") << r.Text;
    EXPECT_TRUE(Has(r.Text, "OpSelect %double")) << r.Text;
    EXPECT_FALSE(Has(r.Text, "OpFConvert")) << r.Text;
    // (glslang spells the choice as a branch.)
    EXPECT_TRUE(Has(r.GlslText, "FMin")) << r.GlslText;
    EXPECT_FALSE(Has(r.GlslText, "OpFConvert")) << r.GlslText;
}

// MEMBAR at the workgroup level outside compute shaders: without workgroup
// memory both languages order memory for the whole device (the text
// glslang makes of the GLSL holds the module's barrier).
TEST(SmallShaderTests, GroupMemoryBarrierOutsideComputeOrdersTheDevice) {
    const uint64_t membar = Word("1110111110011x").Bits(8, 2, 0).Value;
    for (ShaderStage stage : {ShaderStage::TessellationControl, ShaderStage::Vertex}) {
        SCOPED_TRACE(static_cast<int>(stage));
        const Result r = Translate(stage, {membar, Exit});
        ExpectBothBackEndsAgree(r);
        ASSERT_EQ(r.Error, "");
        EXPECT_EQ(r.Validation, "") << r.Text;
        // Scope 1 (device), semantics 0xD48 (acquire-release of uniform,
        // workgroup, atomic-counter and image memory).
        EXPECT_TRUE(Has(r.Text, "OpMemoryBarrier %uint_1")) << r.Text;
        EXPECT_TRUE(Has(r.GlslText, "OpMemoryBarrier %uint_1 %uint_3400")) << r.GlslText;
        EXPECT_TRUE(Has(r.Text, "%uint_3400")) << r.Text;
    }
}

namespace {

// Where CodeFile puts the word at index k of the list: a scheduling word
// leads every three instructions.
int64_t CodeAddress(std::size_t k) { return static_cast<int64_t>(k + k / 3 + 1) * 8; }

// A branch or push (PRET, PBK, BRA by prefix) at list index `at` whose
// target is the word at list index `to`; condition code T, guard PT.
uint64_t Flow(const char* prefix, std::size_t at, std::size_t to) {
    const int64_t offset = CodeAddress(to) - CodeAddress(at) - 8;
    return Word(prefix).Bits(0, 5, 0xF).Bits(20, 24, static_cast<uint64_t>(offset)).Value;
}

} // namespace

// A loop whose first instruction exits (under a PRET): the rest of its body
// is unreachable, and holds an inner PBK/BRK loop whose break lands on the
// outer loop's back branch. Nothing reaches that code, yet both back ends
// must give code their checkers accept.
TEST(SmallShaderTests, UnreachableInnerLoopAfterAnExitInsideALoop) {
    constexpr const char* Pret = "111000100111xx";
    constexpr const char* Pbk = "111000101010xx";
    constexpr const char* Brk = "111000110100xx";
    constexpr const char* Bra = "111000100100xx";
    const std::vector<uint64_t> words = {
        Flow(Pret, 0, 2),                               // 0
        Exit,                                           // 1: outer loop head
        Flow(Pbk, 2, 5),                                // 2
        Word(Brk).Bits(0, 5, 0xF).Bits(16, 3, 0).Value, // 3: inner loop head, @P0 BRK
        Flow(Bra, 4, 3),                                // 4
        Flow(Bra, 5, 1),                                // 5: the outer loop's back branch
    };
    const Result r = Translate(ShaderStage::Fragment, words);
    ExpectBothBackEndsAgree(r);
    ASSERT_EQ(r.Error, "");
    EXPECT_EQ(r.Validation, "") << r.Text;
    EXPECT_TRUE(Has(r.Text, "OpLoopMerge")) << r.Text;
}

// Job values a host refuses are refused by the job, alike for both back
// ends: a workgroup past 1024 x 1024 x 64 or 1024 invocations, a transform
// feedback stride that ends before the last word captured (word j of a
// buffer lies at byte 4j), and a built-in output, which is captured whole,
// that passes the stride or covers another captured word. Values at the
// limits translate, and their GLSL compiles.
TEST(SmallShaderTests, WorkgroupAndTransformFeedbackLimitsHoldForBothBackEnds) {
    struct Case {
        ShaderStage Stage;
        const char* Job;
        const char* Error; // a piece of the error's text; nullptr: translates
    };
    const Case cases[] = {
        {ShaderStage::Compute, R"({"local": [1024, 1, 1]})", nullptr},
        {ShaderStage::Compute, R"({"local": [1, 1024, 1]})", nullptr},
        {ShaderStage::Compute, R"({"local": [16, 1, 64]})", nullptr},
        {ShaderStage::Compute, R"({"local": [1, 1, 65]})", "\"local\" entry 2 is 65; it must be at most 64"},
        {ShaderStage::Compute, R"({"local": [1025]})", "\"local\" entry 0 is 1025; it must be at most 1024"},
        {ShaderStage::Compute, R"({"local": [1, 1025, 1]})", "\"local\" entry 1 is 1025; it must be at most 1024"},
        {ShaderStage::Compute, R"({"local": [64, 32, 1]})", "\"local\" gives 2048 invocations (64 x 32 x 1)"},
        {ShaderStage::Compute, R"({"local": [32, 32, 2]})", "a workgroup holds at most 1024"},
        {ShaderStage::Vertex, R"({"tf": [{"words": [32, 33, 34, 35], "stride": 16}]})", nullptr},
        {ShaderStage::Vertex, R"({"tf": [{"words": [32, 33, 34, 35], "stride": 4}]})",
         "\"tf\" entry 0 has \"stride\" 4, but its last captured word ends at byte 16"},
        {ShaderStage::Vertex, R"({"tf": [{"words": [255, 255, 32], "stride": 12}]})", nullptr},
        {ShaderStage::Vertex, R"({"tf": [{"words": [255, 255, 32], "stride": 8}]})", "at least 12"},
        // Unused words past the last captured one need no room.
        {ShaderStage::Vertex, R"({"tf": [{"words": [32, 255, 255], "stride": 4}]})", nullptr},
        {ShaderStage::Vertex, R"({"tf": [{"words": [], "stride": 0}, {"words": [33], "stride": 0}]})",
         "\"tf\" entry 1 has \"stride\" 0"},
        {ShaderStage::Vertex, R"({"tf": [{"words": [32], "stride": 6}]})", "must be a multiple of 4"},
        // A buffer that captures nothing declares nothing: its stride is free.
        {ShaderStage::Vertex, R"({"tf": [{"words": [255], "stride": -4}, {"words": [32], "stride": 4}]})", nullptr},
        {ShaderStage::Vertex, R"({"tf": [{"words": [], "stride": 6}, {"words": [32], "stride": 4}]})", nullptr},
        {ShaderStage::Vertex, R"({"tf": [{"words": [32, 28, 29, 30, 31], "stride": 20}]})", nullptr},
        // Word 0 is no output and word 160 a colour Vulkan has no form for:
        // neither is captured, so neither takes room.
        {ShaderStage::Vertex, R"({"tf": [{"words": [0, 160, 28, 29, 30, 31], "stride": 24}]})", nullptr},
        {ShaderStage::Vertex, R"({"tf": [{"words": [255, 28], "stride": 8}]})",
         "buffer 0 captures Position.0.0 (16 bytes from byte offset 4), past its stride of 8"},
        // The position's y word captured alone still takes the whole vector,
        // whose x would lie before the buffer's start.
        {ShaderStage::Vertex, R"({"tf": [{"words": [29], "stride": 4}]})",
         "captures component 1 of Position.0.0 at byte offset 0; the output is captured whole, so it would start at "
         "byte offset -4."},
        {ShaderStage::Vertex, R"({"tf": [{"words": [176], "stride": 4}]})",
         "captures ClipDistance.0.0 (32 bytes from byte offset 0), past its stride of 4"},
        {ShaderStage::Vertex, R"({"tf": [{"words": [28, 32], "stride": 32}]})",
         "buffer 0 captures Position.0.0 (16 bytes from byte offset 0) and UserDefined.0.0 (4 bytes from byte "
         "offset 4), which overlap"},
        // Words at following offsets of two buffers are no run: each is
        // captured in its own buffer.
        {ShaderStage::Vertex, R"({"tf": [{"words": [32], "stride": 4}, {"words": [255, 33, 34], "stride": 12}]})",
         nullptr},
    };
    // Attribute 0 written whole, and EXIT.
    const std::vector<uint64_t> vertex = {Ast(0, 0x80, 3), Exit};
    const std::vector<uint64_t> compute = {Exit};
    for (const Case& c : cases) {
        const Result r = Translate(c.Stage, c.Stage == ShaderStage::Compute ? compute : vertex, Fv::Json::parse(c.Job));
        ExpectBothBackEndsAgree(r);
        if (c.Error == nullptr) {
            EXPECT_EQ(r.Error, "") << c.Job;
            EXPECT_EQ(r.Validation, "") << c.Job;
        } else {
            EXPECT_TRUE(Has(r.Error, "ArgumentOutOfRangeException")) << c.Job << ": " << r.Error;
            EXPECT_TRUE(Has(r.Error, c.Error)) << c.Job << ": " << r.Error;
        }
    }
}

// Transform feedback through both back ends: what each module captures, read
// back from the SPIR-V module and from glslang's module of the GLSL text, is
// the same and is what the layout asks. A built-in is captured whole, so its
// member starts where its first component must go for every captured
// component to land at its own word (word j of a buffer lies at byte 4j);
// a layout it cannot land in fails alike in both back ends. GLSL keeps the
// members of gl_PerVertex in one buffer: built-ins captured in two fail the
// GLSL text alone. Every stage that can be last before rasterisation.
TEST(SmallShaderTests, TransformFeedbackCapturesAlikeInBothBackEnds) {
    using C = Capture;
    struct Case {
        const char* Job;
        std::vector<Capture> Expected;
        const char* Error = nullptr;     // a piece of the typed error of both back ends
        const char* GlslError = nullptr; // a piece of the GLSL back end's own error
    };
    const Case cases[] = {
        {R"([{"words": [28, 29, 30, 31], "stride": 16}])", {C{"Position", 0, 0, 16}}},
        {R"([{"words": [255, 255, 29, 30, 31], "stride": 20}])", {C{"Position", 0, 4, 20}}},
        // The y word alone: x, z and w are captured around it.
        {R"([{"words": [255, 255, 255, 29], "stride": 24}])", {C{"Position", 0, 8, 24}}},
        {R"([{"words": [], "stride": 0}, {"words": [255, 27], "stride": 8}])", {C{"PointSize", 1, 4, 8}}},
        {R"([{"words": [176, 177, 178, 179, 180, 181, 182, 183], "stride": 32}])", {C{"ClipDistance", 0, 0, 32}}},
        {R"([{"words": [176], "stride": 32}])", {C{"ClipDistance", 0, 0, 32}}},
        {R"([{"words": [], "stride": 0}, {"words": [], "stride": 0},
            {"words": [255, 255, 255, 255, 255, 179, 180], "stride": 40}])",
         {C{"ClipDistance", 2, 8, 40}}},
        {R"([{"words": [27, 28, 29, 30, 31, 176, 177, 178, 179, 180, 181, 182, 183, 32, 33, 34], "stride": 64}])",
         {C{"ClipDistance", 0, 20, 64}, C{"Location 0", 0, 52, 64}, C{"PointSize", 0, 0, 64}, C{"Position", 0, 4, 64}}},
        // User attributes: a run is one vector, a lone word one component.
        {R"([{"words": [32, 33, 34, 35], "stride": 16}, {"words": [255, 37], "stride": 8}])",
         {C{"Location 0", 0, 0, 16}, C{"Location 1.1", 1, 4, 8}}},
        // x would lie before the buffer's start.
        {R"([{"words": [29], "stride": 16}])",
         {},
         "captures component 1 of Position.0.0 at byte offset 0; the output is captured whole, so it would start at "
         "byte offset -4."},
        {R"([{"words": [255, 176, 255, 179], "stride": 40}])",
         {},
         "Transform feedback captures ClipDistance.0.0 whole: its component 0 at byte offset 4 of buffer 0 puts "
         "component 3 at byte offset 16 of buffer 0, but the layout asks for byte offset 12 of buffer 0."},
        {R"([{"words": [28, 29], "stride": 16}, {"words": [255, 255, 30], "stride": 12}])",
         {},
         "puts component 2 at byte offset 8 of buffer 0, but the layout asks for byte offset 8 of buffer 1."},
        {R"([{"words": [255, 32, 255, 255, 179], "stride": 36}])",
         {},
         "buffer 0 captures UserDefined.0.0 (4 bytes from byte offset 4) and ClipDistance.0.0 (32 bytes from byte "
         "offset 4), which overlap."},
        {R"([{"words": [255, 255, 255, 179, 180], "stride": 24}])",
         {},
         "buffer 0 captures ClipDistance.0.0 (32 bytes from byte offset 0), past its stride of 24."},
        {R"([{"words": [28, 29, 30, 31], "stride": 16}, {"words": [27], "stride": 4}])",
         {C{"PointSize", 1, 0, 4}, C{"Position", 0, 0, 16}},
         nullptr,
         "NotSupportedException: Transform feedback of Position.0.0 in buffer 0 and of PointSize.0.0 in buffer 1 has "
         "no GLSL form: the members of gl_PerVertex share one buffer."},
    };
    // The position, point size, clip distances and user attributes 0 and 1
    // written whole, and EXIT.
    const std::vector<uint64_t> words = {Ast(0, 0x70, 3),
                                         Ast(4, 0x6C, 0),
                                         Ast(8, 0x2C0, 3),
                                         Ast(12, 0x2D0, 3),
                                         Ast(16, 0x80, 3),
                                         Ast(20, 0x90, 3),
                                         Exit};
    auto check = [&words](ShaderStage stage, const Case& c) {
        Fv::Json extra = Fv::Json::object();
        extra["tf"] = Fv::Json::parse(c.Job);
        const Result r = Translate(stage, words, extra);
        if (c.Error != nullptr) {
            EXPECT_TRUE(Has(r.Error, "ArgumentOutOfRangeException: ")) << r.Error;
            EXPECT_TRUE(Has(r.Error, c.Error)) << r.Error;
            EXPECT_EQ(r.GlslError, r.Error);
            return;
        }
        ASSERT_EQ(r.Error, "");
        EXPECT_EQ(r.Validation, "") << r.Text;
        EXPECT_EQ(Captures(r.Text), c.Expected) << r.Text;
        if (c.GlslError != nullptr) {
            EXPECT_EQ(r.GlslError, c.GlslError);
            return;
        }
        ASSERT_EQ(r.GlslError, "");
        ASSERT_EQ(r.GlslCompile, "");
        EXPECT_EQ(Captures(r.GlslText), c.Expected) << r.GlslText;
    };
    for (ShaderStage stage : {ShaderStage::Vertex, ShaderStage::TessellationEvaluation, ShaderStage::Geometry}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("stage " + std::to_string(static_cast<int>(stage)) + ": " + c.Job);
            check(stage, c);
        }
    }
}

// The layer and viewport index written by a tessellation control shader (and
// read back from its outputs): Vulkan has neither built-in in that stage, so
// the stores are dropped and the read gives 0, in both languages; the
// tessellation evaluation stage keeps both.
TEST(SmallShaderTests, LayerAndViewportIndexOfATessellationControlShaderAreDropped) {
    constexpr uint64_t ReadOutput = uint64_t{1} << 32;
    struct Case {
        ShaderStage Stage;
        int Offset;
        const char* BuiltIn;
        bool Declared;
    };
    const Case cases[] = {
        {ShaderStage::TessellationControl, 0x64, "BuiltIn Layer", false},
        {ShaderStage::TessellationControl, 0x68, "BuiltIn ViewportIndex", false},
        {ShaderStage::TessellationEvaluation, 0x64, "BuiltIn Layer", true},
        {ShaderStage::TessellationEvaluation, 0x68, "BuiltIn ViewportIndex", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.BuiltIn) + (c.Declared ? " evaluation" : " control"));
        const Result r =
            Translate(c.Stage, {Ast(4, c.Offset, 0), Ald(0, RZ, c.Offset, 0) | ReadOutput, Ast(0, 0x80, 0), Exit});
        ExpectBothBackEndsAgree(r);
        ASSERT_EQ(r.Error, "");
        EXPECT_EQ(r.Validation, "") << r.Text;
        EXPECT_EQ(Has(r.Text, c.BuiltIn), c.Declared) << r.Text;
    }
}

// A pop that returns to one of two pushes, neither of which dominates it: the
// outer push at 0x10 reaches the pop at 0x90 through the inner pop at 0x38,
// the push at 0x68 on the other path. The pop must dispatch on the push that
// ran last on each path, for every kind of branch stack.
TEST(SmallShaderTests, PopOfOneOfTwoPushesThatDoNotDominateIt) {
    constexpr uint64_t Nop = 0x50b0000000070f00ull;
    struct Kind {
        const char* What;
        uint64_t Push; // opcode bits above the target field
        uint64_t Pop;
    } kinds[] = {
        {"PBK/BRK", 0xe2a0000000000000ull, 0xe34000000000000full},
        {"SSY/SYNC", 0xe290000000000000ull, 0xf0f800000000000full},
        {"PCNT/CONT", 0xe2b0000000000000ull, 0xe35000000000000full},
        {"PRET/RET", 0xe270000000000000ull, 0xe32000000000000full},
    };
    for (const Kind& k : kinds) {
        const uint64_t pushP0To0x58 = k.Push | 0x04000000ull; // @P0, from 0x10
        const uint64_t pushTo0x88 = k.Push | 0x0507000full;   // from 0x30
        const uint64_t pushP0To0xB0 = k.Push | 0x04000000ull; // @P0, from 0x68
        const std::vector<uint64_t> words = {
            0x07ff9800fda007f0ull, Nop,          pushP0To0x58, Nop,   // 0x00
            0x07ffb400fda007e6ull, Nop,          pushTo0x88,   k.Pop, // 0x20: @P0 pop at 0x38
            0x07ffc000fda1fff0ull, Nop,          Nop,          Nop,   // 0x40
            0x001f983ffcc007edull, pushP0To0xB0, Nop,          Nop,   // 0x60
            0x07ffc03ffda007edull, Nop,          k.Pop,        Nop,   // 0x80: @P0 pop at 0x90
            0x0fff843f21e007edull, Nop,          Nop,          Nop,   // 0xA0
            0x001fbc00fe0207e1ull, Nop,          Nop,          Exit,  // 0xC0
        };
        const Result r = Translate(ShaderStage::Fragment, words);
        ExpectBothBackEndsAgree(r);
        EXPECT_EQ(r.Error, "") << k.What;
        EXPECT_EQ(r.Validation, "") << k.What << "\n" << r.Text;
    }
}

// A KIL whose condition-code test can fail lets the code after it run: the
// IPA behind it is translated, and the discard is there only when the test
// can hold.
TEST(SmallShaderTests, DiscardWhoseConditionTestFailsRunsOn) {
    constexpr uint64_t Kil = 0xE330000000070000ull; // guard PT, ccc in bits 0-4
    struct Case {
        const char* What;
        int Ccc;
        bool Discards;
    } cases[] = {{"KIL CC.F", 0x0, false}, {"KIL CC.EQ", 0xA, true}, {"KIL CC.T", 0xF, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const Result r = Translate(ShaderStage::Fragment, {Kil | static_cast<uint64_t>(c.Ccc), Ipa(0, 0x80), Exit});
        ExpectBothBackEndsAgree(r);
        ASSERT_EQ(r.Error, "");
        EXPECT_EQ(r.Validation, "") << r.Text;
        EXPECT_EQ(Has(r.Text, "OpKill"), c.Discards) << r.Text;
        // An unconditional discard ends the fragment: nothing after it is code.
        EXPECT_EQ(Has(r.Text, "Location 0"), c.Ccc != 0xF) << r.Text;
    }
}

// Pops that many branch stacks reach: 40 guarded branches each skip a PBK,
// so the SSY, SYNC and BRK after them meet 41 stacks, each left differently.
// Each pop picks its target and the stack it leaves without branching, then
// branches once per target: the module holds one selection per guarded
// branch and a few more, not one per stack (which nested 41 deep).
TEST(SmallShaderTests, PopsThatManyStacksReachBranchOncePerTarget) {
    using Zerivox::TestTools::CodeWords::MakeWord;
    constexpr int Skips = 40;
    // Compute code: instruction i sits at 8 + 32 * (i / 3) + 8 * (i % 3).
    auto at = [](int i) { return 8 + 32 * (i / 3) + 8 * (i % 3); };
    auto relative = [&](int from, int to) { return static_cast<uint64_t>(at(to) - at(from) - 8) & 0xFFFFFF; };
    const int a = 2 * Skips + 4, b = 2 * Skips + 2;
    std::vector<uint64_t> words;
    for (int k = 0; k < Skips; k++) {
        const int i = 2 * k;
        words.push_back(MakeWord("111000100100xx", {{0, 5, 0xF}, {16, 3, static_cast<uint64_t>(k % 7)},
                                                     {20, 24, relative(i, i + 2)}})); // @Pk BRA past the PBK
        words.push_back(MakeWord("111000101010xx", {{16, 4, 0}, {20, 24, relative(i + 1, a)}})); // PBK A
    }
    words.push_back(MakeWord("111000101001xx", {{16, 4, 0}, {20, 24, relative(2 * Skips, b)}})); // SSY B
    words.push_back(MakeWord("1111000011111x", {{0, 5, 0xF}}));                                  // SYNC
    words.push_back(MakeWord("111000110100xx", {{0, 5, 0xF}}));                                  // B: BRK
    words.push_back(Exit);
    words.push_back(Exit); // A
    const Result r = Translate(ShaderStage::Compute, words, Fv::Json{{"local", {1, 1, 1}}});
    ExpectBothBackEndsAgree(r);
    ASSERT_EQ(r.Error, "");
    EXPECT_EQ(r.Validation, "") << r.Text;
    auto selections = [](const std::string& text) {
        std::size_t count = 0;
        for (std::size_t at = text.find("OpSelectionMerge"); at != std::string::npos;
             at = text.find("OpSelectionMerge", at + 1))
            count++;
        return count;
    };
    // (glslang turns the GLSL text's selects into selections of their own.)
    EXPECT_LE(selections(r.Text), Skips + 8u) << r.Text;
}

// Thirty choices one after another, each of two pushes (SSY Xa or SSY Xb
// by the thread id) popped by two SYNCs, which therefore go to different
// places on different stacks: the function keeps its stack id at run time.
// Each SYNC branches only to the target that is not the next instruction,
// so each choice reads as the if/else it is and closes before the next one.
// (Branching to the next instruction too made the structurer lift each
// choice into a loop of its own around all that follow: 60 levels deep.)
TEST(SmallShaderTests, PopsThatGoTwoWaysCloseBeforeTheNextChoice) {
    constexpr int Segments = 30, Choices = 2;
    std::map<std::string, uint64_t> labels;
    std::vector<std::pair<uint64_t, std::string>> fixups;
    std::map<uint64_t, uint64_t> placed;
    uint64_t pc = 8;
    auto slot = [&] {
        while (pc % 32 == 0)
            pc += 8;
        return pc;
    };
    auto emit = [&](uint64_t word, const std::string& target = "") {
        const uint64_t at = slot();
        placed[at] = word;
        if (!target.empty())
            fixups.emplace_back(at, target);
        pc = at + 8;
    };
    auto label = [&](const std::string& name) { labels[name] = slot(); };
    const uint64_t bra = 0xE24000000007000Full, braP0 = 0xE24000000000000Full, ssy = 0xE290000000000000ull;
    const uint64_t sync = 0xF0F800000007000Full;
    auto addR5 = [](uint64_t imm) { return 0x3810000000070505ull | imm << 20; };
    emit(0xF0C8000002170002ull); // S2R R2 = tid.x
    emit(0x5B6A03800FF70207ull); // ISETP.NE P0 = R2 != RZ
    emit(0x010000000007F005ull); // MOV32I R5 = 0
    for (int s = 0; s < Segments; s++) {
        const std::string n = std::to_string(s) + "_";
        for (int j = 0; j < Choices; j++) {
            const std::string m = n + std::to_string(j);
            emit(braP0, "B" + m);
            emit(ssy, "Xa" + m);
            emit(bra, "C" + m);
            label("B" + m);
            emit(ssy, "Xb" + m);
            label("C" + m);
        }
        for (int j = Choices - 1; j >= 0; j--) {
            const std::string m = n + std::to_string(j);
            emit(sync);
            label("Xa" + m);
            emit(addR5(1));
            emit(bra, "N" + m);
            label("Xb" + m);
            emit(addR5(2));
            label("N" + m);
        }
    }
    emit(0x4C10800005470200ull); // IADD.CC R0 = R2 + c0[0x150]
    emit(0x4C1008000557FF01ull); // IADD.X R1 = c0[0x154]
    emit(0xEEDC200000070005ull); // STG [R0], R5
    emit(Exit);
    for (const auto& [at, target] : fixups)
        placed[at] |= ((labels.at(target) - (at + 8)) & 0xFFFFFF) << 20;
    std::vector<uint64_t> words;
    for (uint64_t at = 8; at < pc; at += 8) {
        if (at % 32 != 0)
            words.push_back(placed.at(at));
    }

    const Result r = Translate(ShaderStage::Compute, words, Fv::Json{{"local", {64, 1, 1}}});
    ExpectBothBackEndsAgree(r);
    ASSERT_EQ(r.Error, "");
    EXPECT_EQ(r.Validation, "") << r.Text;
    EXPECT_FALSE(Has(r.Text, "OpLoopMerge")) << r.Text;
    EXPECT_FALSE(Has(r.GlslText, "OpLoopMerge")) << r.GlslText;
}

// One image handle read and written by SULD.D, SUST, SUATOM and SURED (the
// dimension field: 3 = 2D, 4 = 2D array): the first access fixes the image's
// declared shape, and an access in another shape, whose coordinates the
// declaration cannot take, fails alike in both languages; accesses in one
// shape translate.
TEST(SmallShaderTests, ImageAccessesInAnotherShapeThanDeclaredFail) {
    // r0-r2: coordinates and layer; r4: data.
    auto suld = [](uint64_t dim) {
        return Word("1110101100011x")
            .Bits(0, 8, 4)
            .Bits(8, 8, 0)
            .Bits(20, 3, 4)
            .Bits(33, 3, dim)
            .Bits(36, 13, Slot0Handle);
    };
    auto sust = [](uint64_t dim) {
        return Word("1110101100111x")
            .Bits(0, 8, 4)
            .Bits(8, 8, 0)
            .Bits(20, 3, 4)
            .Bits(33, 3, dim)
            .Bits(36, 13, Slot0Handle);
    };
    auto suatom = [](uint64_t dim) {
        return Word("11101010x0xxxx")
            .Bits(0, 8, 4)
            .Bits(8, 8, 0)
            .Bits(20, 8, 4)
            .Bits(33, 3, dim)
            .Bits(36, 13, Slot0Handle);
    };
    auto sured = [](uint64_t dim) {
        return Word("1110101101011x").Bits(0, 8, 4).Bits(8, 8, 0).Bits(33, 3, dim).Bits(36, 13, Slot0Handle);
    };
    // STS [RZ], r4: keeps what the shader reads.
    const uint64_t sts = Word("1110111101011x").Bits(0, 8, 4).Bits(8, 8, RZ).Bits(48, 3, 4).Value;
    constexpr const char* ArrayUsedAs2D =
        "InvalidOperationException: The image at binding 1 is declared as Texture2D, Array but used as Texture2D.";
    constexpr const char* TwoDUsedAsArray =
        "InvalidOperationException: The image at binding 1 is declared as Texture2D but used as Texture2D, Array.";
    struct Case {
        const char* Name;
        std::vector<uint64_t> Words;
        const char* Error; // null: translates
    };
    const Case cases[] = {
        {"load 2D, store 2D", {suld(3).Value, sust(3).Value, Exit}, nullptr},
        {"load 2D array, store 2D array", {suld(4).Value, sust(4).Value, Exit}, nullptr},
        {"load 2D array, store 2D", {suld(4).Value, sust(3).Value, Exit}, ArrayUsedAs2D},
        {"store 2D, load 2D array", {sust(3).Value, suld(4).Value, sts, Exit}, TwoDUsedAsArray},
        {"atomic 2D, load 2D array", {suatom(3).Value, suld(4).Value, sts, Exit}, TwoDUsedAsArray},
        {"store 2D array, atomic 2D", {sust(4).Value, suatom(3).Value, sts, Exit}, ArrayUsedAs2D},
        {"load 2D, reduction 2D array", {suld(3).Value, sured(4).Value, Exit}, TwoDUsedAsArray},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Result r = Translate(ShaderStage::Compute, c.Words);
        ExpectBothBackEndsAgree(r);
        if (c.Error != nullptr) {
            EXPECT_EQ(r.Error, c.Error);
            continue;
        }
        ASSERT_EQ(r.Error, "");
        EXPECT_EQ(r.Validation, "") << r.Text;
    }
}

// A fragment shader that samples a 2D array texture and asks its size and
// levels (TXQ, components z and w: layers and levels), as textureSize on a
// sampler2DArray does: the query asks the texture as declared, whatever type
// the job gives (none means 2D). Buffer and multisampled textures have one
// level; their level query is the constant 1.
TEST(SmallShaderTests, SizeAndLevelQueriesAskTheTextureAsDeclared) {
    // TEX.2DARRAY r0, r1 <- (r0, r1, layer r2)
    const uint64_t tex = Word("11000xxxxxxxxx")
                             .Bits(0, 8, 0)
                             .Bits(8, 8, 2)
                             .Bits(28, 3, 3)
                             .Bits(31, 4, 3)
                             .Bits(36, 13, Slot0Handle)
                             .Value;
    // TXQ dimensions r2, r3 <- layers, levels of level r0
    auto txq = [](uint64_t mask, int rd) {
        return Word("1101111101001x")
            .Bits(0, 8, static_cast<uint64_t>(rd))
            .Bits(8, 8, 0)
            .Bits(22, 6, 1)
            .Bits(31, 4, mask)
            .Bits(36, 13, Slot0Handle)
            .Value;
    };
    for (const char* type : {static_cast<const char*>(nullptr), "2d", "2darray"}) {
        SCOPED_TRACE(type != nullptr ? type : "no type");
        Fv::Json extra = Fv::Json::object();
        if (type != nullptr)
            extra["tex"]["0"] = type;
        const Result r = Translate(ShaderStage::Fragment, {tex, txq(0xC, 2), Exit}, extra);
        ExpectBothBackEndsAgree(r);
        ASSERT_EQ(r.Error, "");
        EXPECT_EQ(r.Validation, "") << r.Text;
        EXPECT_TRUE(Has(r.Text, "OpImageQuerySizeLod %v3int")) << r.Text;
        EXPECT_TRUE(Has(r.Text, "OpImageQueryLevels")) << r.Text;
        EXPECT_TRUE(Has(r.GlslText, "OpImageQuerySizeLod %v3int")) << r.GlslText;
    }
    for (const char* type : {"buffer", "2dms", "2dmsarray"}) {
        SCOPED_TRACE(type);
        Fv::Json extra = Fv::Json::object();
        extra["tex"]["0"] = type;
        const Result r = Translate(ShaderStage::Fragment, {txq(0x9, 0), Exit}, extra);
        ExpectBothBackEndsAgree(r);
        ASSERT_EQ(r.Error, "");
        EXPECT_EQ(r.Validation, "") << r.Text;
        EXPECT_FALSE(Has(r.Text, "OpImageQueryLevels")) << r.Text;
        EXPECT_FALSE(Has(r.GlslText, "OpImageQueryLevels")) << r.GlslText;
    }
}

// One combined texture sampled plainly and with a depth reference (TEX and
// TEX.DC on one handle, either first): the module samples one variable both
// ways; GLSL, whose sampler type fixes the comparison, names a second
// variable of the other type on the same binding.
TEST(SmallShaderTests, TextureSampledWithAndWithoutDepthComparison) {
    auto tex = [](int rd, uint64_t mask, uint64_t dc) {
        return Word("11000xxxxxxxxx")
            .Bits(0, 8, static_cast<uint64_t>(rd))
            .Bits(8, 8, 0)
            .Bits(20, 8, 4)
            .Bits(28, 3, 2)
            .Bits(31, 4, mask)
            .Bits(36, 13, Slot0Handle)
            .Bits(50, 1, dc)
            .Value;
    };
    for (bool compareFirst : {false, true}) {
        SCOPED_TRACE(compareFirst ? "comparison first" : "plain first");
        const uint64_t plain = tex(0, 0x3, 0), compare = tex(2, 0x1, 1);
        const Result r = Translate(ShaderStage::Fragment, compareFirst ? std::vector<uint64_t>{compare, plain, Exit}
                                                                       : std::vector<uint64_t>{plain, compare, Exit});
        ExpectBothBackEndsAgree(r);
        ASSERT_EQ(r.Error, "");
        EXPECT_EQ(r.Validation, "") << r.Text;
        EXPECT_TRUE(Has(r.Text, "OpImageSampleImplicitLod")) << r.Text;
        EXPECT_TRUE(Has(r.Text, "OpImageSampleDrefImplicitLod")) << r.Text;
        EXPECT_TRUE(Has(r.GlslText, "OpImageSampleImplicitLod")) << r.GlslText;
        EXPECT_TRUE(Has(r.GlslText, "OpImageSampleDrefImplicitLod")) << r.GlslText;
    }
}

// Texture samples whose offsets are loaded at run time (every source register
// from constant buffer 2): the offsets are folded into the coordinates at
// the size of the level the sample reads, which the module asks of the
// texture (its levels too where an explicit level, a bias or gradients pick
// the level), and a four-offset gather, a depth gather too, becomes four
// gathers. Each shape gives a module the validator accepts and GLSL that
// compiles, in the three kinds of stage the level rule tells apart:
// fragment (implicit levels), vertex and compute (none).
TEST(SmallShaderTests, RunTimeTextureOffsetsInEveryKindOfStage) {
    // LDC r(rd) <- c2[offset]
    auto ldc = [](int rd, int offset) {
        return (0xEF94002000C7FF05ull & ~((uint64_t{0xFFFF} << 20) | 0xFF)) | static_cast<uint64_t>(offset) << 20 |
               static_cast<uint64_t>(rd);
    };
    // Sources from r8 (A run) and r12 (B run), results to r0-r3, slot 0.
    auto sampling = [](const char* prefix, uint64_t dim) {
        return Word(prefix)
            .Bits(0, 8, 0)
            .Bits(8, 8, 8)
            .Bits(20, 8, 12)
            .Bits(28, 3, dim)
            .Bits(31, 4, 0xF)
            .Bits(36, 13, Slot0Handle);
    };
    auto tex = [&](uint64_t dim, uint64_t lod, uint64_t dc) {
        return sampling("11000xxxxxxxxx", dim).Bits(50, 1, dc).Bits(54, 1, 1).Bits(55, 3, lod).Value;
    };
    auto txd = [&](uint64_t dim) { return sampling("110111100xxxxx", dim).Bits(35, 1, 1).Value; };
    auto tld4 = [&](uint64_t dc) { return sampling("110010xxxxxxxx", 2).Bits(50, 1, dc).Bits(54, 2, 2).Value; };
    struct Shape {
        const char* Name;
        uint64_t Word;
        bool Levels;  // asks the level count
        int Gathers;
    };
    const Shape shapes[] = {
        {"TEX.AOFFI", tex(2, 0, 0), false, 0},
        {"TEX.LZ.AOFFI", tex(2, 1, 0), false, 0},
        {"TEX.LB.AOFFI 1D", tex(0, 2, 0), true, 0},
        {"TEX.LL.AOFFI 2D array", tex(3, 3, 0), true, 0},
        {"TEX.LL.AOFFI.DC", tex(2, 3, 1), true, 0},
        {"TEX.LB.AOFFI.DC", tex(2, 2, 1), true, 0},
        {"TXD.TOFF", txd(2), true, 0},
        {"TXD.TOFF 2D array", txd(3), true, 0},
        {"TLD4.PTP", tld4(0), false, 4},
        {"TLD4.PTP.DC", tld4(1), false, 4},
    };
    // STS.128 [RZ], r0
    const uint64_t sts = Word("1110111101011x").Bits(0, 8, 0).Bits(8, 8, RZ).Bits(20, 24, 0).Bits(48, 3, 6).Value;
    for (ShaderStage stage : {ShaderStage::Vertex, ShaderStage::Fragment, ShaderStage::Compute}) {
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(std::string(Zerivox::Graphics::Shader::ShaderStageName(stage)) + " " + shape.Name);
            std::vector<uint64_t> words;
            for (int i = 0; i < 8; i++)
                words.push_back(ldc(8 + i, 4 * i));
            words.push_back(shape.Word);
            if (stage == ShaderStage::Vertex)
                words.push_back(Ast(0, 0x70, 3));
            if (stage == ShaderStage::Compute)
                words.push_back(sts);
            words.push_back(Exit);
            const Result r = Translate(stage, words);
            ExpectBothBackEndsAgree(r);
            ASSERT_EQ(r.Error, "");
            EXPECT_EQ(r.Validation, "") << r.Text;
            EXPECT_TRUE(Has(r.Text, "OpImageQuerySizeLod")) << r.Text;
            EXPECT_EQ(Has(r.Text, "OpImageQueryLevels"), shape.Levels) << r.Text;
            EXPECT_FALSE(Has(r.Text, "|Offset") || Has(r.Text, " Offset %") || Has(r.Text, "ConstOffsets")) << r.Text;
            std::size_t gathers = 0;
            for (std::size_t at = r.Text.find("Gather %"); at != std::string::npos;
                 at = r.Text.find("Gather %", at + 1)) {
                gathers++;
            }
            EXPECT_EQ(gathers, static_cast<std::size_t>(shape.Gathers)) << r.Text;
        }
    }
}

// A float constant that the optimiser folds and the shader then widens to a
// double (0.1f + 0.5f, F2F.F64.F32, stored): the GLSL text gives glslang the
// folded float's own word, whose nine digits (0.600000024) would name
// another double; the module widens the float itself.
TEST(SmallShaderTests, FoldedFloatConstantWidenedToADoubleKeepsItsValue) {
    const uint64_t mov32i = 0x0103DCCCCCD7F004ull; // MOV32I R4 = 0x3DCCCCCD
    const uint64_t fadd32i = Word("000010xxxxxxxx").Bits(0, 8, 4).Bits(8, 8, 4).Bits(20, 32, 0x3F000000).Value;
    const uint64_t f2f = 0x5CA8000000470B06ull; // F2F.F64.F32 R6 = R4
    const uint64_t sts64 = Word("1110111101011x").Bits(0, 8, 6).Bits(8, 8, RZ).Bits(48, 3, 5).Value;
    const Result r = Translate(ShaderStage::Compute, {mov32i, fadd32i, f2f, sts64, Exit});
    ExpectBothBackEndsAgree(r);
    ASSERT_EQ(r.Error, "");
    EXPECT_EQ(r.Validation, "") << r.Text;
    EXPECT_TRUE(Has(r.GlslSource, "double(intBitsToFloat(0x3F19999A))")) << r.GlslSource;
    EXPECT_FALSE(Has(r.GlslSource, "0.600000024")) << r.GlslSource;
    EXPECT_TRUE(Has(r.Text, "OpFConvert %double")) << r.Text;
}
