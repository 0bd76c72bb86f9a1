// Every word of the attribute space (byte offsets 0x000-0x3FC) through every
// attribute instruction form in every graphics stage: ALD of an input or of
// an output, with and without a vertex register, per-vertex or per-patch;
// AST per-vertex or per-patch; IPA; and the forms through a register, with a
// few immediates added to a value known only when the shader runs. Each
// shader is that one instruction with its value made live (a load feeds an
// output, a store's source is an input), so whatever the stage declares for
// the attribute reaches the module; it is swept again under the job facts
// that change how attributes are declared (vertex attribute types, transform
// feedback, fragment interpolation, geometry input topology). A translation
// must end in a typed error or in output the host accepts (a module the
// validator accepts, GLSL that glslang compiles), and the GLSL and SPIR-V
// translations of a shader must end alike: both translate, or both fail with
// the same typed error. A broken internal invariant ("IR invalid after ...")
// or an untyped exception is a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "TestTools/GlslCompiler.h"
#include "driver/CodeWords.h"
#include "TestTools/SpirvValidator.h"
#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/ShaderStage.h"
#include "driver/FenkVanter.h"
#include "driver/FenkVanterAccessor.h"

namespace {

namespace Fv = Zerivox::FenkVanter;
namespace Tr = Zerivox::Graphics::Shader::Translation;
using Zerivox::Graphics::Shader::ShaderStage;

using Zerivox::TestTools::CodeWords::ExitWord;
constexpr int RZ = 255;

using Zerivox::TestTools::CodeWords::Word;

uint64_t Ald(int rd, int offset, int size, bool output, bool patch, int vertex, int ra = RZ) {
    return Word("1110111111011x")
        .Bits(0, 8, static_cast<uint64_t>(rd))
        .Bits(8, 8, static_cast<uint64_t>(ra))
        .Bits(20, 11, static_cast<uint64_t>(offset))
        .Bits(31, 1, patch ? 1 : 0)
        .Bits(32, 1, output ? 1 : 0)
        .Bits(39, 8, static_cast<uint64_t>(vertex))
        .Bits(47, 2, static_cast<uint64_t>(size))
        .Value;
}

uint64_t Ast(int rs, int offset, int size, bool patch, int ra = RZ) {
    return Word("1110111111110x")
        .Bits(0, 8, static_cast<uint64_t>(rs))
        .Bits(8, 8, static_cast<uint64_t>(ra))
        .Bits(20, 11, static_cast<uint64_t>(offset))
        .Bits(31, 1, patch ? 1 : 0)
        .Bits(39, 8, RZ)
        .Bits(47, 2, static_cast<uint64_t>(size))
        .Value;
}

// IPA Rd <- attribute at offset; with multiply, times Rb (R4); saturated when
// sat.
uint64_t Ipa(int rd, int offset, bool multiply, bool sat, int ra = RZ) {
    return Word("11100000xxxxxx")
        .Bits(0, 8, static_cast<uint64_t>(rd))
        .Bits(8, 8, static_cast<uint64_t>(ra))
        .Bits(20, 8, multiply ? 4 : RZ)
        .Bits(28, 10, static_cast<uint64_t>(offset))
        .Bits(38, 1, ra != RZ ? 1 : 0)
        .Bits(39, 8, RZ)
        .Bits(51, 1, sat ? 1 : 0)
        .Bits(54, 2, multiply ? 1 : 0)
        .Value;
}

// The instruction forms swept over every offset.
enum class Form {
    AldIn,
    AldInVertex,
    AldInWide,
    AldOut,
    AldOutVertex,
    AldPatchIn,
    AldPatchOut,
    Ast,
    AstWide,
    AstPatch,
    Ipa,
    IpaMultiplySat,
    AstThenAld,
    // Through a register (R8, whose value the code cannot know): the
    // offset is the immediate added to it.
    AldRegister,
    AldRegisterOut,
    AldRegisterVertex,
    AldRegisterPatchIn,
    AldRegisterPatchOut,
    AstRegister,
    AstRegisterPatch,
    IpaRegister
};

struct FormInfo {
    Form Kind;
    const char* Name;
    bool ThroughRegister = false;
};

constexpr FormInfo Forms[] = {
    {Form::AldIn, "ALD"},
    {Form::AldInVertex, "ALD vertex R2"},
    {Form::AldInWide, "ALD.128"},
    {Form::AldOut, "ALD.O"},
    {Form::AldOutVertex, "ALD.O vertex R2"},
    {Form::AldPatchIn, "ALD.P"},
    {Form::AldPatchOut, "ALD.P.O"},
    {Form::Ast, "AST"},
    {Form::AstWide, "AST.128"},
    {Form::AstPatch, "AST.P"},
    {Form::Ipa, "IPA"},
    {Form::IpaMultiplySat, "IPA.MUL.SAT"},
    {Form::AstThenAld, "AST, ALD, ALD.O"},
    {Form::AldRegister, "ALD.128 a[R8 + imm]", true},
    {Form::AldRegisterOut, "ALD.O.128 a[R8 + imm]", true},
    {Form::AldRegisterVertex, "ALD a[R8 + imm] vertex R2", true},
    {Form::AldRegisterPatchIn, "ALD.P.128 a[R8 + imm]", true},
    {Form::AldRegisterPatchOut, "ALD.P.O a[R8 + imm]", true},
    {Form::AstRegister, "AST.128 a[R8 + imm]", true},
    {Form::AstRegisterPatch, "AST.P.128 a[R8 + imm]", true},
    {Form::IpaRegister, "IPA.IDX.MUL.SAT a[R8 + imm]", true},
};

// The immediates a form through a register is swept with: its address is
// only known when the shader runs, so a few cover what the translation can
// make of it (none, a word, the per-patch user base, the user base, the last
// user word, the end of the per-patch space, the last word).
constexpr int RegisterImmediates[] = {0x000, 0x004, 0x018, 0x080, 0x27C, 0x1FC, 0x3FC};

// The lane index: a register value no translation can fold.
uint64_t LaneIdToR8() { return Word("1111000011001x").Bits(0, 8, 8).Bits(20, 8, 0).Value; }

constexpr ShaderStage Stages[] = {ShaderStage::Vertex, ShaderStage::TessellationControl,
                                  ShaderStage::TessellationEvaluation, ShaderStage::Geometry, ShaderStage::Fragment};

const char* StageName(ShaderStage stage) {
    static constexpr const char* Names[] = {"compute", "vertex", "tess-control", "tess-eval", "geometry", "fragment"};
    return Names[static_cast<int>(stage)];
}

// A store of R0-R3 to user attribute 0 (fragment shaders write R0-R3 to
// render target 0 at EXIT instead), so that what a load gave is used.
void UseR0ToR3(ShaderStage stage, std::vector<uint64_t>& words) {
    if (stage != ShaderStage::Fragment)
        words.push_back(Ast(0, 0x80, 3, false));
}

// The instructions of one shader: the swept form at offset, with its value
// made live. A store's source registers are loaded from user attribute 0
// first where the stage has inputs to read (a fragment shader cannot store,
// the store fails there whatever its source).
std::vector<uint64_t> Body(ShaderStage stage, Form form, int offset) {
    std::vector<uint64_t> words;
    switch (form) {
    case Form::AldIn:
        words.push_back(Ald(0, offset, 0, false, false, RZ));
        UseR0ToR3(stage, words);
        break;
    case Form::AldInVertex:
        words.push_back(Ald(0, offset, 0, false, false, 2));
        UseR0ToR3(stage, words);
        break;
    case Form::AldInWide:
        words.push_back(Ald(0, offset, 3, false, false, RZ));
        UseR0ToR3(stage, words);
        break;
    case Form::AldOut:
        words.push_back(Ald(0, offset, 0, true, false, RZ));
        UseR0ToR3(stage, words);
        break;
    case Form::AldOutVertex:
        words.push_back(Ald(0, offset, 0, true, false, 2));
        UseR0ToR3(stage, words);
        break;
    case Form::AldPatchIn:
        words.push_back(Ald(0, offset, 0, false, true, RZ));
        UseR0ToR3(stage, words);
        break;
    case Form::AldPatchOut:
        words.push_back(Ald(0, offset, 0, true, true, RZ));
        UseR0ToR3(stage, words);
        break;
    case Form::Ast:
    case Form::AstWide:
    case Form::AstPatch:
        if (stage != ShaderStage::Fragment)
            words.push_back(Ald(4, 0x80, 3, false, false, RZ));
        words.push_back(Ast(4, offset, form == Form::AstWide ? 3 : 0, form == Form::AstPatch));
        break;
    case Form::Ipa:
        words.push_back(Ipa(0, offset, false, false));
        UseR0ToR3(stage, words);
        break;
    case Form::AstThenAld:
        // The attribute written, then read as an input (at vertex R2) and
        // as an output: one shader with both directions of it.
        if (stage != ShaderStage::Fragment)
            words.push_back(Ald(4, 0x80, 3, false, false, RZ));
        words.push_back(Ast(4, offset, 0, false));
        words.push_back(Ald(0, offset, 0, false, false, 2));
        words.push_back(Ald(1, offset, 0, true, false, RZ));
        UseR0ToR3(stage, words);
        break;
    case Form::IpaMultiplySat:
        words.push_back(Ipa(4, 0x80, false, false));
        words.push_back(Ipa(0, offset, true, true));
        UseR0ToR3(stage, words);
        break;
    case Form::AldRegister:
    case Form::AldRegisterOut:
    case Form::AldRegisterVertex:
    case Form::AldRegisterPatchIn:
    case Form::AldRegisterPatchOut: {
        const bool wide = form == Form::AldRegister || form == Form::AldRegisterOut || form == Form::AldRegisterPatchIn;
        const bool output = form == Form::AldRegisterOut || form == Form::AldRegisterPatchOut;
        const bool patch = form == Form::AldRegisterPatchIn || form == Form::AldRegisterPatchOut;
        words.push_back(LaneIdToR8());
        words.push_back(Ald(0, offset, wide ? 3 : 0, output, patch, form == Form::AldRegisterVertex ? 2 : RZ, 8));
        UseR0ToR3(stage, words);
        break;
    }
    case Form::AstRegister:
    case Form::AstRegisterPatch:
        words.push_back(LaneIdToR8());
        if (stage != ShaderStage::Fragment)
            words.push_back(Ald(4, 0x80, 3, false, false, RZ));
        words.push_back(Ast(4, offset, 3, form == Form::AstRegisterPatch, 8));
        break;
    case Form::IpaRegister:
        words.push_back(LaneIdToR8());
        words.push_back(Ipa(4, 0x80, false, false));
        words.push_back(Ipa(0, offset & 0x3FC, true, true, 8));
        UseR0ToR3(stage, words);
        break;
    }
    words.push_back(ExitWord);
    return words;
}

// The code file: the program header of the stage (a tessellation control
// shader has 3 output vertices; a geometry shader runs once per input
// primitive and emits up to 3 vertices of a triangle strip; a fragment
// shader writes render target 0 and interpolates every component of every
// input as imap says: 1 flat, 2 perspective, 3 screen-linear), then the
// words with a scheduling word before every three.
std::vector<uint8_t> CodeFile(ShaderStage stage, const std::vector<uint64_t>& words, uint8_t imap) {
    std::vector<uint32_t> header(20, 0);
    header[0] = static_cast<uint32_t>(stage) << 10;
    if (stage == ShaderStage::TessellationControl)
        header[2] = 3u << 24;
    if (stage == ShaderStage::Geometry) {
        header[2] = 1u << 24;
        header[3] = 7u << 24;
        header[4] = 3;
    }
    if (stage == ShaderStage::Fragment) {
        header[18] = 0xF;
        const uint32_t component = imap & 3u;
        const uint32_t all = component * 0x55u;
        for (int w = 6; w < 14; w++)
            header[static_cast<std::size_t>(w)] = all * 0x01010101u;
    }
    return Zerivox::TestTools::CodeWords::PackCode(header, words);
}

enum class Result { Translated, Rejected, TypedError, Untyped };

struct Outcome {
    Result Kind = Result::Translated;
    std::string Text; // the checker's complaint, or the error's text
};

// Outputs already accepted, by stage and text: most offsets name nothing a
// form can reach, and their shaders translate to the same output, which is
// checked once.
class AcceptedOutputs {
  public:
    bool Contains(const std::string& key) {
        std::lock_guard lock(_mutex);
        return _accepted.contains(key);
    }
    void Add(std::string key) {
        std::lock_guard lock(_mutex);
        _accepted.insert(std::move(key));
    }

  private:
    std::mutex _mutex;
    std::unordered_set<std::string> _accepted;
};

Outcome Translate(const std::vector<uint8_t>& code, const Fv::Json& job, ShaderStage stage, Tr::TargetLanguage language,
                  AcceptedOutputs& accepted) {
    const Tr::TranslationOptions options(language, Tr::TargetGraphicsApi::Vulkan, Tr::TranslationFlags::None);
    try {
        Fv::FenkVanterAccessor accessor(code, job);
        const Tr::ShaderProgram program = Fv::RunTranslator(accessor, options);
        const bool glsl = language == Tr::TargetLanguage::Glsl;
        std::string key = std::to_string(static_cast<int>(stage)) + (glsl ? " glsl " : " spirv ");
        if (glsl)
            key += program.Code;
        else
            key.append(program.BinaryCode.begin(), program.BinaryCode.end());
        if (accepted.Contains(key))
            return {};
        const std::string error = glsl ? Zerivox::TestTools::CompileGlsl(program.Code, stage).Error
                                       : Zerivox::TestTools::ValidateSpirv(program.BinaryCode);
        if (error.empty()) {
            accepted.Add(std::move(key));
            return {};
        }
        return {Result::Rejected, error};
    } catch (const Zerivox::Common::Exception& e) {
        return {Result::TypedError, Zerivox::Common::ErrorText(e)};
    } catch (const std::exception& e) {
        return {Result::Untyped, e.what()};
    }
}

bool IsInternalFault(const std::string& text) {
    return text.find("IR invalid after") != std::string::npos ||
           text.find("Found duplicate block address") != std::string::npos;
}

// Job facts that change how attributes are declared, each swept in the
// stages where it matters.
struct Variant {
    const char* Name;
    std::vector<ShaderStage> Stages;
    Fv::Json Extra;
    uint8_t Imap = 2;
};

std::vector<Variant> Variants() {
    const std::vector<ShaderStage> all(std::begin(Stages), std::end(Stages));
    std::vector<Variant> variants;
    variants.push_back({"", all, Fv::Json::object()});

    // Integer vertex attributes: the inputs are declared with their types.
    Fv::Json types = Fv::Json::object();
    for (int i = 0; i < 32; i++)
        types[std::to_string(i)] = i % 2 == 0 ? "sint" : "uint";
    Fv::Json attr = Fv::Json::object();
    attr["attr"] = types;
    variants.push_back({"int attributes", {ShaderStage::Vertex}, attr});

    // Transform feedback capturing every word of the output space that a
    // buffer can name (0-191), three buffers of 64 words each. Buffer 0
    // takes words 0-31 and 160-191, so that the position, point size and
    // clip distances share it, as GLSL's one gl_PerVertex block needs.
    Fv::Json buffers = Fv::Json::array();
    for (int b = 0; b < 3; b++) {
        Fv::Json words = Fv::Json::array();
        for (int w = 0; w < 64; w++)
            words.push_back(b == 0 ? (w < 32 ? w : 128 + w) : 32 + 64 * (b - 1) + w);
        Fv::Json buffer = Fv::Json::object();
        buffer["words"] = words;
        buffer["stride"] = 256;
        buffers.push_back(buffer);
    }
    Fv::Json tf = Fv::Json::object();
    tf["tf"] = buffers;
    variants.push_back({"transform feedback", all, tf});

    // Fragment inputs interpolated flat or screen-linear.
    variants.push_back({"flat inputs", {ShaderStage::Fragment}, Fv::Json::object(), 1});
    variants.push_back({"screen-linear inputs", {ShaderStage::Fragment}, Fv::Json::object(), 3});

    // Geometry input topologies (the input arrays' lengths).
    for (const char* topology : {"points", "lines", "lines_adjacency", "triangles_adjacency"}) {
        Fv::Json extra = Fv::Json::object();
        extra["topology"] = topology;
        variants.push_back({topology, {ShaderStage::Geometry}, extra});
    }
    for (Variant& variant : variants) {
        variant.Extra["key"] = "sweep";
        variant.Extra["code"] = "sweep.bin";
        variant.Extra["debug"] = false;
    }
    return variants;
}

struct Job {
    const Variant* Facts;
    ShaderStage Stage;
    const FormInfo* Form;
    int Offset;
};

// Empty when the job ended as it must; else what went wrong.
std::string Check(const Job& job, AcceptedOutputs& accepted) {
    const Fv::Json& json = job.Facts->Extra;
    const std::vector<uint8_t> code = CodeFile(job.Stage, Body(job.Stage, job.Form->Kind, job.Offset), job.Facts->Imap);
    char offset[8];
    std::snprintf(offset, sizeof(offset), "0x%03X", job.Offset);
    const std::string where = std::string(offset) + ": ";
    const Outcome spirv = Translate(code, json, job.Stage, Tr::TargetLanguage::Spirv, accepted);
    const Outcome glsl = Translate(code, json, job.Stage, Tr::TargetLanguage::Glsl, accepted);
    for (const auto& [name, outcome] : {std::pair{"SPIR-V", &spirv}, std::pair{"GLSL", &glsl}}) {
        if (outcome->Kind == Result::Rejected)
            return where + name + " output rejected: " + outcome->Text;
        if (outcome->Kind == Result::Untyped)
            return where + name + " untyped error: " + outcome->Text;
        if (outcome->Kind == Result::TypedError && IsInternalFault(outcome->Text))
            return where + name + " internal fault: " + outcome->Text;
    }
    if (spirv.Kind != glsl.Kind || spirv.Text != glsl.Text) {
        return where + "SPIR-V " + (spirv.Kind == Result::Translated ? "translates" : spirv.Text) + ", GLSL " +
               (glsl.Kind == Result::Translated ? "translates" : glsl.Text);
    }
    return {};
}

// One test per stage, so that no one test runs long on a loaded machine.
class AttributeSweepTests : public testing::TestWithParam<ShaderStage> {};

TEST_P(AttributeSweepTests, EveryOffsetFormAndJobIsATypedErrorOrOutputTheHostAccepts) {
    const ShaderStage stage = GetParam();
    const std::vector<Variant> variants = Variants();
    std::vector<Job> jobs;
    for (const Variant& variant : variants) {
        if (std::find(variant.Stages.begin(), variant.Stages.end(), stage) == variant.Stages.end())
            continue;
        for (const FormInfo& form : Forms) {
            if (form.ThroughRegister) {
                for (int offset : RegisterImmediates)
                    jobs.push_back({&variant, stage, &form, offset});
                continue;
            }
            for (int offset = 0; offset < 0x400; offset += 4)
                jobs.push_back({&variant, stage, &form, offset});
        }
    }

    // The jobs are independent: a few threads share them out.
    std::vector<std::string> failures(jobs.size());
    AcceptedOutputs accepted;
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; t++) {
        workers.emplace_back([&] {
            for (std::size_t i = next++; i < jobs.size(); i = next++)
                failures[i] = Check(jobs[i], accepted);
        });
    }
    for (std::thread& worker : workers)
        worker.join();

    // Per job facts, stage and form: how many offsets failed, and the lowest
    // in full.
    std::map<std::string, std::pair<int, std::string>> failed;
    for (std::size_t i = 0; i < jobs.size(); i++) {
        if (failures[i].empty())
            continue;
        const Job& job = jobs[i];
        std::string key = std::string(StageName(job.Stage)) + " " + job.Form->Name;
        if (*job.Facts->Name != '\0')
            key = std::string(job.Facts->Name) + ", " + key;
        auto& [count, first] = failed[key];
        if (count++ == 0)
            first = failures[i];
    }
    for (const auto& [key, failure] : failed)
        ADD_FAILURE() << key << ": " << failure.first << " offsets; the first: " << failure.second;
}

INSTANTIATE_TEST_SUITE_P(EveryStage, AttributeSweepTests, testing::ValuesIn(Stages),
                         [](const testing::TestParamInfo<ShaderStage>& info) {
                             std::string name = StageName(info.param);
                             std::erase(name, '-');
                             return name;
                         });

} // namespace
