// Every texture and image instruction form the decoder knows, in each shape
// its encoding can name, alone and in pairs that share one handle, against
// each type and format the job can declare for that handle. A translation must
// end in a typed error or in output the host accepts (a module the validator
// accepts, GLSL that glslang compiles), and the GLSL translation must end as
// the SPIR-V one does: both translate, or both fail with the same typed error.
// A handle used in two shapes is where the back ends most easily part: one
// declaration has to serve both uses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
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
constexpr int Handle = 90;                           // bound handle of slot 0

// An instruction word: the 14-character prefix of the instruction table (bit
// 63 first, x read as 0), the guard PT, then (low bit, width, value) fields.
using Zerivox::TestTools::CodeWords::Field;
inline uint64_t Word(const char* prefix, std::initializer_list<Field> fields) {
    return Zerivox::TestTools::CodeWords::MakeWord(prefix, fields);
}

struct Use {
    std::string Name;
    uint64_t Word = 0;          // with destination r0 (and r2 for a second pair)
    bool Representative = false; // one use per form and shape, for the pairs
    bool Declares = false;       // fixes the declaration of a handle it is the first use of
    bool Image = false;
    bool Compact = false;        // a second destination pair in bits 28-35

    // The word writing its results to rd and up.
    uint64_t At(int rd) const {
        uint64_t word = (Word & ~uint64_t{0xFF}) | static_cast<uint64_t>(rd);
        if (Compact)
            word = (word & ~(uint64_t{0xFF} << 28)) | static_cast<uint64_t>(rd + 2) << 28;
        return word;
    }
};

const char* const DimNames[] = {"1d", "1darray", "2d", "2darray", "3d", "3darray", "cube", "cubearray"};
const char* const SuDimNames[] = {"1d", "buffer", "1darray", "2d", "2darray", "3d", "dim6", "dim7"};

// Destination r0 and up (moved where the shader keeps its results), sources
// r8 and up, handle slot 0.
std::vector<Use> TextureUses() {
    std::vector<Use> uses;
    auto add = [&uses](std::string name, uint64_t word, bool representative) {
        Use use{std::move(name), word, representative};
        use.Compact = use.Name.starts_with("TEXS") || use.Name.starts_with("TLDS") || use.Name.starts_with("TLD4S");
        use.Declares = representative && (use.Name.starts_with("TEX ") || use.Name.starts_with("TXQ") ||
                                          (use.Name.starts_with("TLD ") && use.Name.ends_with(" ms")));
        uses.push_back(std::move(use));
    };
    const Field rd{0, 8, 0}, ra{8, 8, 8}, rb{20, 8, 10}, tid{36, 13, Handle};
    for (uint64_t dim = 0; dim < 8; dim++) {
        const std::string d = DimNames[dim];
        const Field dimField{28, 3, dim}, mask{31, 4, 0xF};
        // TEX: level modes none, zero, bias, level; depth comparison; offsets.
        for (uint64_t lod : {0, 1, 2, 3}) {
            for (uint64_t dc : {0, 1}) {
                for (uint64_t aoffi : {0, 1}) {
                    add("TEX " + d + " lod" + std::to_string(lod) + (dc ? " dc" : "") + (aoffi ? " aoffi" : ""),
                        Word("11000xxxxxxxxx", {rd, ra, rb, dimField, mask, tid, {50, 1, dc}, {54, 1, aoffi},
                                                {55, 3, lod}}),
                        lod == 0 && aoffi == 0);
                }
            }
        }
        for (uint64_t lod : {0, 1}) {
            for (uint64_t ms : {0, 1}) {
                for (uint64_t toff : {0, 1}) {
                    // (Only 2D textures have samples: the other shapes'
                    // multisampled fetches stand for themselves alone.)
                    add("TLD " + d + (lod ? " ll" : " lz") + (ms ? " ms" : "") + (toff ? " toff" : ""),
                        Word("11011100xxxxxx", {rd, ra, rb, dimField, mask, {35, 1, toff}, tid, {50, 1, ms},
                                                {55, 1, lod}}),
                        lod == 0 && toff == 0 && (ms == 0 || dim == 2 || dim == 3));
                }
            }
        }
        for (uint64_t dc : {0, 1}) {
            for (uint64_t offset : {0, 1, 2}) {
                add("TLD4 " + d + (dc ? " dc" : "") + " offset" + std::to_string(offset),
                    Word("110010xxxxxxxx", {rd, ra, rb, dimField, mask, tid, {50, 1, dc}, {54, 2, offset}}),
                    offset == 0);
            }
        }
        for (uint64_t toff : {0, 1}) {
            add("TXD " + d + (toff ? " toff" : ""),
                Word("110111100xxxxx", {rd, ra, rb, dimField, mask, {35, 1, toff}, tid}), toff == 0);
        }
        add("TMML " + d, Word("1101111101011x", {rd, ra, rb, dimField, {31, 4, 3}, tid}), true);
    }
    // The compact forms name their shape in a target code.
    for (uint64_t target = 0; target < 16; target++) {
        const std::string t = " target" + std::to_string(target);
        const Field common[] = {{0, 8, 0}, {8, 8, 8}, {20, 8, 10}, {28, 8, 2}, {36, 13, Handle}};
        const Field shape[] = {{50, 3, 4}, {53, 4, target}};
        add("TEXS" + t, Word("1101100xxxxxxx", {common[0], common[1], common[2], common[3], common[4], shape[0],
                                                 shape[1]}),
            true);
        add("TEXS.F16" + t, Word("1101000xxxxxxx", {common[0], common[1], common[2], common[3], common[4], shape[0],
                                                     shape[1]}),
            false);
        add("TLDS" + t, Word("1101101xxxxxxx", {common[0], common[1], common[2], common[3], common[4], shape[0],
                                                 shape[1]}),
            true);
        add("TLDS.F16" + t, Word("1101001xxxxxxx", {common[0], common[1], common[2], common[3], common[4], shape[0],
                                                     shape[1]}),
            false);
    }
    for (uint64_t dc : {0, 1}) {
        for (uint64_t aoffi : {0, 1}) {
            const std::string s = std::string(dc ? " dc" : "") + (aoffi ? " aoffi" : "");
            add("TLD4S" + s, Word("1101111100xxxx", {rd, ra, rb, {28, 8, 2}, tid, {50, 1, dc}, {51, 1, aoffi}}),
                aoffi == 0);
            add("TLD4S.F16" + s, Word("1101111110xxxx", {rd, ra, rb, {28, 8, 2}, tid, {50, 1, dc}, {51, 1, aoffi}}),
                false);
        }
    }
    // TXQ: the dimensions (size and levels), the texture type (samples).
    for (uint64_t query : {1, 2}) {
        add("TXQ query" + std::to_string(query), Word("1101111101001x", {rd, ra, {22, 6, query}, {31, 4, 0xF}, tid}),
            true);
    }
    return uses;
}

std::vector<Use> ImageUses() {
    std::vector<Use> uses;
    auto add = [&uses](std::string name, uint64_t word, bool representative) {
        Use use{std::move(name), word, representative};
        use.Image = true;
        use.Declares = representative;
        uses.push_back(std::move(use));
    };
    const Field rd{0, 8, 0}, ra{8, 8, 8}, tid{36, 13, Handle};
    for (uint64_t dim = 0; dim < 8; dim++) {
        const std::string d = SuDimNames[dim];
        const Field dimField{33, 3, dim};
        // Data sizes: 8 and 16 bits, 32, 64 and 128.
        for (uint64_t size : {0, 4, 5, 6}) {
            const std::string s = " size" + std::to_string(size);
            add("SULD.D " + d + s, Word("1110101100011x", {rd, ra, dimField, {20, 3, size}, tid}), size == 4);
            add("SUST.D " + d + s, Word("1110101100111x", {rd, ra, dimField, {20, 3, size}, tid}), size == 4);
        }
        add("SULD.P " + d, Word("1110101100001x", {rd, ra, dimField, {20, 4, 0xF}, tid}), true);
        add("SUST.P " + d, Word("1110101100101x", {rd, ra, dimField, {20, 4, 0xF}, tid}), true);
        // Atomics: add, min, max, inc, dec, and, or, xor, exchange; 32-bit
        // unsigned and signed data.
        for (uint64_t op = 0; op < 9; op++) {
            for (uint64_t size : {0, 1}) {
                const std::string s = " op" + std::to_string(op) + " size" + std::to_string(size);
                add("SUATOM " + d + s, Word("11101010x0xxxx", {rd, ra, {20, 8, 10}, dimField, {29, 4, op}, tid,
                                                               {51, 3, size}}),
                    op == 0 && size == 0);
            }
        }
        for (uint64_t op = 0; op < 8; op++) {
            add("SURED " + d + " op" + std::to_string(op),
                Word("1110101101011x", {rd, ra, dimField, {20, 3, 0}, {24, 3, op}, tid}), op == 0);
        }
        add("SUATOM.CAS " + d, Word("1110101x1xxxxx", {rd, ra, {20, 8, 10}, dimField, tid}), true);
    }
    return uses;
}

// The code file of a shader running the given uses on one handle, the first
// writing r0-r3, the second r4-r7, where the shader keeps them: a fragment
// shader writes them to render targets 0 and 1 (its 80-byte program header
// says so), a compute shader stores them to shared memory. A scheduling word
// comes before every three instructions.
std::vector<uint8_t> CodeFile(ShaderStage stage, const std::vector<const Use*>& uses) {
    std::vector<uint32_t> header;
    std::vector<uint64_t> words;
    for (std::size_t i = 0; i < uses.size(); i++)
        words.push_back(uses[i]->At(static_cast<int>(4 * i)));
    if (stage == ShaderStage::Compute) {
        // STS.128 [RZ + 16 i], r(4 i)
        for (std::size_t i = 0; i < uses.size(); i++) {
            words.push_back(Word("1110111101011x", {{0, 8, 4 * i}, {8, 8, 255}, {20, 24, 16 * i}, {48, 3, 6}}));
        }
    } else {
        header.assign(20, 0);
        header[0] = static_cast<uint32_t>(stage) << 10;
        header[18] = 0xFF;
    }
    words.push_back(ExitWord);
    return Zerivox::TestTools::CodeWords::PackCode(header, words);
}

enum class Result { Translated, Rejected, TypedError, Untyped };

struct Outcome {
    Result Kind = Result::Translated;
    std::string Text; // the checker's complaint, or the error's text
    // The translation asked the job for slot 0's type or format.
    bool TexQueried = false, ImgQueried = false;
};

Outcome Translate(const std::vector<uint8_t>& code, const Fv::Json& job, ShaderStage stage,
                  Tr::TargetLanguage language) {
    const Tr::TranslationOptions options(language, Tr::TargetGraphicsApi::Vulkan,
                                         stage == ShaderStage::Compute ? Tr::TranslationFlags::Compute
                                                                       : Tr::TranslationFlags::None);
    Outcome outcome;
    try {
        Fv::FenkVanterAccessor accessor(code, job);
        try {
            const Tr::ShaderProgram program = Fv::RunTranslator(accessor, options);
            std::string error = language == Tr::TargetLanguage::Glsl
                                    ? Zerivox::TestTools::CompileGlsl(program.Code, stage).Error
                                    : Zerivox::TestTools::ValidateSpirv(program.BinaryCode);
            if (!error.empty())
                outcome = {Result::Rejected, error};
        } catch (const Zerivox::Common::Exception& e) {
            outcome = {Result::TypedError, Zerivox::Common::ErrorText(e)};
        } catch (const std::exception& e) {
            outcome = {Result::Untyped, e.what()};
        }
        outcome.TexQueried = accessor.TexQueried().count(0) != 0;
        outcome.ImgQueried = accessor.ImgQueried().count(0) != 0;
    } catch (const std::exception& e) {
        outcome = {Result::Untyped, e.what()};
    }
    return outcome;
}

// What GLSL cannot say that the module says: explicit levels and biases of
// array and cube depth comparisons need GL_EXT_texture_shadow_lod, which the
// glslang that checks the text does not know.
bool GlslMayFailAlone(const Outcome& glsl) {
    return glsl.Kind == Result::TypedError && glsl.Text.starts_with("NotSupportedException: ") &&
           glsl.Text.ends_with("needs GL_EXT_texture_shadow_lod.");
}

// What the job can declare for slot 0: each texture type text (with and
// without "_depth"), and each image type with a few formats.
std::vector<Fv::Json> TextureDeclarations(bool depthTexts) {
    std::vector<Fv::Json> declarations;
    const char* const types[] = {"1d",      "2d",        "3d",   "cube",      "buffer",   "1darray",
                                 "2darray", "cubearray", "2dms", "2dmsarray", "2d_depth", "2darray_depth"};
    for (const char* type : types) {
        if (!depthTexts && std::string_view(type).ends_with("_depth"))
            continue;
        Fv::Json tex = Fv::Json::object();
        tex["tex"]["0"] = type;
        declarations.push_back(tex);
    }
    return declarations;
}

// Formats matter to atomics alone, which the forms alone meet in every
// format; pairs, which look at shapes, take one (and leave out the texture
// type texts that name a shape twice).
std::vector<Fv::Json> ImageDeclarations(bool allFormats) {
    std::vector<Fv::Json> declarations;
    const char* const formats[] = {"R32Uint",           "R32Sint",    "R32Float", "R8G8B8A8Unorm",
                                   "R16G16B16A16Float", "R32G32Uint", "R8Uint",   "R16G16Sint"};
    for (const char* type : {"2d", "2darray", "3d", "buffer", "1darray"}) {
        for (const char* format : formats) {
            if (!allFormats && format != formats[0])
                continue;
            Fv::Json img = Fv::Json::object();
            img["img"]["0"]["type"] = type;
            img["img"]["0"]["fmt"] = format;
            declarations.push_back(img);
        }
    }
    return declarations;
}

Fv::Json Job(Fv::Json declaration) {
    declaration["key"] = "sweep";
    declaration["code"] = "sweep.bin";
    declaration["debug"] = false;
    return declaration;
}

struct Sweep {
    std::vector<Fv::Json> TextureJobs, ImageJobs;
    int Translated = 0, TypedErrors = 0, Checked = 0;
    // Per failing combination of forms: how many jobs failed, and the first
    // failure in full.
    std::map<std::string, std::pair<int, std::string>> Failures;

    explicit Sweep(bool allFormats) {
        for (Fv::Json& declaration : TextureDeclarations(allFormats))
            TextureJobs.push_back(Job(std::move(declaration)));
        for (Fv::Json& declaration : ImageDeclarations(allFormats))
            ImageJobs.push_back(Job(std::move(declaration)));
    }

    void Fail(const std::string& key, const std::string& text) {
        auto& [count, first] = Failures[key];
        if (count++ == 0)
            first = text;
    }

    // Translates one shader with one job to both languages; returns whether
    // the translation asked the job for slot 0's texture type (first) or
    // image format (second).
    std::pair<bool, bool> Check(const std::string& key, const std::string& name, const std::vector<uint8_t>& code,
                                ShaderStage stage, const Fv::Json& job) {
        const std::string where = name + " " + job.dump();
        const Outcome spirv = Translate(code, job, stage, Tr::TargetLanguage::Spirv);
        const Outcome glsl = Translate(code, job, stage, Tr::TargetLanguage::Glsl);
        Checked++;
        for (const Outcome* outcome : {&spirv, &glsl}) {
            const char* language = outcome == &spirv ? "SPIR-V" : "GLSL";
            if (outcome->Kind == Result::Rejected)
                Fail(key, where + ": " + language + " output rejected: " + outcome->Text);
            else if (outcome->Kind == Result::Untyped)
                Fail(key, where + ": " + language + " untyped error: " + outcome->Text);
        }
        (spirv.Kind == Result::Translated ? Translated : TypedErrors)++;
        const bool alike = (spirv.Kind == Result::Translated && glsl.Kind == Result::Translated) ||
                           (spirv.Kind == Result::TypedError && glsl.Kind == Result::TypedError &&
                            spirv.Text == glsl.Text) ||
                           (spirv.Kind == Result::Translated && GlslMayFailAlone(glsl));
        const bool checked = spirv.Kind != Result::Rejected && glsl.Kind != Result::Rejected &&
                             spirv.Kind != Result::Untyped && glsl.Kind != Result::Untyped;
        if (!alike && checked) {
            Fail(key, where + ": SPIR-V " + (spirv.Kind == Result::Translated ? "translates" : spirv.Text) +
                          ", GLSL " + (glsl.Kind == Result::Translated ? "translates" : glsl.Text));
        }
        return {spirv.TexQueried || glsl.TexQueried, spirv.ImgQueried || glsl.ImgQueried};
    }

    // Runs one shader with a job that declares nothing and, when the
    // translation asked for slot 0's type or format, with each declaration
    // that answers it.
    void Run(ShaderStage stage, const std::vector<const Use*>& uses) {
        std::string name = stage == ShaderStage::Compute ? "compute:" : "fragment:";
        std::string key = name;
        bool image = false;
        for (const Use* use : uses) {
            name += " [" + use->Name + "]";
            key += " [" + use->Name.substr(0, use->Name.find(' ')) + "]";
            image = image || use->Image;
        }
        const std::vector<uint8_t> code = CodeFile(stage, uses);
        const auto [type, format] = Check(key, name, code, stage, Job(Fv::Json::object()));
        if (type) {
            for (const Fv::Json& job : TextureJobs)
                Check(key, name, code, stage, job);
        }
        // An image's type answers a type query when no texture type does.
        if (format || (type && image)) {
            for (const Fv::Json& job : ImageJobs)
                Check(key, name, code, stage, job);
        }
    }

    void Report(const char* what) {
        std::cout << what << ": " << Checked << " jobs, " << Translated << " translated, " << TypedErrors
                  << " typed errors\n";
        for (const auto& [key, failure] : Failures)
            ADD_FAILURE() << key << ": " << failure.first << " jobs; the first: " << failure.second;
    }
};

std::vector<const Use*> Select(const std::vector<Use>& uses, bool Use::*property) {
    std::vector<const Use*> result;
    for (const Use& use : uses) {
        if (use.*property)
            result.push_back(&use);
    }
    return result;
}

// Each form alone, with every encoding variant, in a fragment shader (which
// has implicit levels of detail) and a compute shader (which has none).
TEST(TextureShapeSweepTests, EachFormAloneIsATypedErrorOrValidOutputAlikeInBothLanguages) {
    Sweep sweep(true);
    const std::vector<Use> textures = TextureUses();
    const std::vector<Use> images = ImageUses();
    for (ShaderStage stage : {ShaderStage::Fragment, ShaderStage::Compute}) {
        for (const std::vector<Use>* uses : {&textures, &images}) {
            for (const Use& use : *uses)
                sweep.Run(stage, {&use});
        }
    }
    sweep.Report("texture and image forms alone");
}

// Two uses of one handle in two shapes or forms: the declaration follows the
// one that states its shape (or the job's type when neither does), and the
// other must fit it or fail by name in both languages. Every form in every
// shape meets each declaring use, before and after it. (The pairs are split
// over several tests so that none runs long on a loaded machine.)
class TextureShapePairTests : public testing::TestWithParam<bool> {};

TEST_P(TextureShapePairTests, TwoTextureShapesOnOneHandleAreATypedErrorOrValidOutputAlikeInBothLanguages) {
    const bool declaringFirst = GetParam();
    Sweep sweep(false);
    const std::vector<Use> textures = TextureUses();
    const std::vector<const Use*> textureUses = Select(textures, &Use::Representative);
    for (const Use* declaring : Select(textures, &Use::Declares)) {
        for (const Use* other : textureUses) {
            if (declaringFirst)
                sweep.Run(ShaderStage::Fragment, {declaring, other});
            else
                sweep.Run(ShaderStage::Fragment, {other, declaring});
        }
    }
    sweep.Report(declaringFirst ? "pairs of texture shapes on one handle, the declaring use first"
                                : "pairs of texture shapes on one handle, the declaring use second");
}

INSTANTIATE_TEST_SUITE_P(BothOrders, TextureShapePairTests, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "DeclaringFirst" : "DeclaringSecond");
                         });

// A size query beside image accesses on the same handle asks the image.
TEST(TextureShapeSweepTests, ASizeQueryBesideAnImageIsATypedErrorOrValidOutputAlikeInBothLanguages) {
    Sweep sweep(false);
    const std::vector<Use> textures = TextureUses();
    const std::vector<Use> images = ImageUses();
    const std::vector<const Use*> imageUses = Select(images, &Use::Representative);
    for (const Use* declaring : Select(textures, &Use::Declares)) {
        if (!declaring->Name.starts_with("TXQ"))
            continue;
        for (const Use* image : imageUses) {
            sweep.Run(ShaderStage::Compute, {declaring, image});
            sweep.Run(ShaderStage::Compute, {image, declaring});
        }
    }
    sweep.Report("size queries beside images on one handle");
}

TEST(TextureShapeSweepTests, TwoImageShapesOnOneHandleAreATypedErrorOrValidOutputAlikeInBothLanguages) {
    Sweep sweep(false);
    const std::vector<Use> images = ImageUses();
    const std::vector<const Use*> imageUses = Select(images, &Use::Representative);
    for (const Use* declaring : Select(images, &Use::Declares)) {
        for (const Use* other : imageUses)
            sweep.Run(ShaderStage::Compute, {declaring, other});
    }
    sweep.Report("pairs of image shapes on one handle");
}

} // namespace
