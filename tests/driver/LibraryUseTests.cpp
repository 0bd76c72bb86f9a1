// The README's library example: it compiles (this file includes it), both
// languages come out of it as the README says, it gives what the tool gives
// for the same job, and the README shows exactly this code.
#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "TestTools/GlslCompiler.h"
#include "TestTools/SpirvValidator.h"
#include "Zerivox.Common/Exceptions.h"
#include "driver/CodeWords.h"
#include "driver/FenkVanter.h"
#include "driver/LibraryUseExample.h"

namespace {

// Reads the whole file as raw bytes, so "\r\n" and any other bytes survive unchanged; a file that
// cannot be opened gives an empty string, which the callers treat as a failure through
// ASSERT_FALSE.
std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A compute job with a 64-thread group goes through the example once per language; SPIR-V must
// fill only BinaryCode and pass the validator, and GLSL must fill only Code, name the group size
// and compile with glslang.
TEST(LibraryUse, TheReadmeExampleTranslatesToBothLanguages) {
    std::string codeText = ReadText(std::string(ZV_SOURCE_DIR) + "/examples/mov_exit.bin");
    ASSERT_FALSE(codeText.empty());
    std::vector<uint8_t> code(codeText.begin(), codeText.end());
    // The job has no "key" or "code" because the example never reads them; false means a leading
    // byte-order mark is rejected rather than skipped.
    Fv::Json job = Fv::ParseJson(R"({"stage": "cs", "local": [64, 1, 1]})", false);

    Tr::ShaderProgram spirv = TranslateShader(code, job, Tr::TargetLanguage::Spirv);
    EXPECT_EQ(spirv.Language, Tr::TargetLanguage::Spirv);
    EXPECT_TRUE(spirv.Code.empty());
    EXPECT_EQ(Zerivox::TestTools::ValidateSpirv(spirv.BinaryCode), "");

    Tr::ShaderProgram glsl = TranslateShader(code, job, Tr::TargetLanguage::Glsl);
    EXPECT_EQ(glsl.Language, Tr::TargetLanguage::Glsl);
    EXPECT_TRUE(glsl.BinaryCode.empty());
    // The version line must end in "\r\n"; a plain "\n" fails this check.
    EXPECT_TRUE(glsl.Code.starts_with("#version 460 core\r\n"));
    EXPECT_TRUE(glsl.Code.find("layout (local_size_x = 64, local_size_y = 1, local_size_z = 1) in;") !=
                std::string::npos);
    // glslang compiles the text for the stage the program reports, and both languages must report
    // the same stage.
    Zerivox::TestTools::GlslCompileResult compiled = Zerivox::TestTools::CompileGlsl(glsl.Code, glsl.Info.Stage);
    EXPECT_TRUE(compiled.Ok) << compiled.Error;
    EXPECT_EQ(glsl.Info.Stage, spirv.Info.Stage);
}

// A fragment shader that moves attribute 0 to render target 0: without
// debug comments its moves are folded away, so "debug" changes its module.
std::vector<uint8_t> FragmentCode() {
    using Zerivox::TestTools::CodeWords::Word;
    constexpr int RZ = 255;
    std::vector<uint64_t> words;
    // Four IPA words, one per component; the attribute field is 0x80 + 4 * component, so component
    // 2 reads 0x88.
    for (int component = 0; component < 4; component++) {
        // IPA R<component> <- attribute 0's component, plain interpolation.
        words.push_back(Word("11100000xxxxxx")
                            .Bits(0, 8, component)
                            .Bits(8, 8, RZ)
                            .Bits(20, 8, RZ)
                            .Bits(28, 10, 0x80 + 4 * component)
                            .Bits(39, 8, RZ)
                            .Value);
    }
    words.push_back(Zerivox::TestTools::CodeWords::ExitWord);
    // Twenty header words, or 80 bytes; only the stage field and the render-target mask are set.
    std::vector<uint32_t> header(20, 0);
    header[0] = 5u << 10; // fragment
    header[18] = 0xF;     // render target 0 written
    return Zerivox::TestTools::CodeWords::PackCode(header, words);
}

// The tool and the example read the same job: "stage" and "debug" with
// their null, absent and wrong-kind values, so that a host gets the tool's
// module, or the tool's error, for every job.
TEST(LibraryUse, TheExampleGivesTheToolsResultForEveryJob) {
    // The process id keeps parallel runs of the test binary out of each other's directory;
    // removing the directory first clears files left by an earlier run.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("fv-libuse-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::string computeText = ReadText(std::string(ZV_SOURCE_DIR) + "/examples/mov_exit.bin");
    ASSERT_FALSE(computeText.empty());
    const std::vector<uint8_t> compute(computeText.begin(), computeText.end());
    const std::vector<uint8_t> fragment = FragmentCode();
    // The tool reads code only from files, so both code files are written before any case runs.
    std::ofstream((dir / "compute.bin").string(), std::ios::binary) << computeText;
    std::ofstream((dir / "fragment.bin").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(fragment.data()), static_cast<std::streamsize>(fragment.size()));

    struct Case {
        const char* Code; // "compute" or "fragment"
        const char* Job;
    };
    const Case cases[] = {
        {"compute", R"({"stage": "cs", "local": [64, 1, 1]})"},
        {"compute", R"({"stage": "cs", "debug": null})"},
        {"compute", R"({"stage": "CS"})"},
        {"compute", R"({"stage": 5})"},
        {"compute", R"({"stage": "cs", "debug": "no"})"},
        {"compute", R"({"stage": "cs", "debug": 0})"},
        {"fragment", R"({})"},
        {"fragment", R"({"debug": false})"},
        {"fragment", R"({"debug": true})"},
        {"fragment", R"({"debug": null})"},
        {"fragment", R"({"stage": null})"},
        {"fragment", R"({"stage": null, "debug": false})"},
        {"fragment", R"({"stage": "fs", "debug": false})"},
    };
    std::istringstream in;
    std::ostringstream out, err;
    // The streams stay empty: the test calls Translate directly and reads what it returns and the
    // module file it writes.
    Fv::FenkVanter tool(in, out, err);
    std::map<std::string, std::string> modules;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Code) + " " + c.Job);
        Fv::Json job = Fv::ParseJson(c.Job, false);
        // The tool's copy gains "key" and "code", which it needs; the example gets the bare job,
        // so both read the same "stage" and "debug".
        Fv::Json toolJob = job;
        toolJob["key"] = "job";
        toolJob["code"] = (dir / (std::string(c.Code) + ".bin")).string();
        // Each case removes the module first, so a case that fails cannot leave an older module
        // behind for the comparison below.
        std::filesystem::remove(dir / "job.spv");
        std::optional<std::string> toolError = tool.Translate(toolJob, dir.string());

        std::string module;
        std::optional<std::string> error;
        try {
            std::vector<uint8_t> bytes =
                TranslateShader(c.Code == std::string("compute") ? compute : fragment, job, Tr::TargetLanguage::Spirv)
                    .BinaryCode;
            module.assign(bytes.begin(), bytes.end());
        } catch (const std::exception& e) {
            error = Zerivox::Common::ErrorText(e);
        }
        // Both sides must fail with the same text, or both must succeed; the module bytes are
        // compared only when the tool succeeded.
        EXPECT_EQ(error, toolError);
        if (!toolError) {
            const std::string written = ReadText((dir / "job.spv").string());
            EXPECT_TRUE(module == written) << "a module of " << module.size() << " bytes, the tool's of "
                                           << written.size();
        }
        // A failed case stores an empty module under its code name and job text.
        modules[std::string(c.Code) + " " + c.Job] = module;
    }
    // The cases reach both settings of the flag.
    EXPECT_NE(modules["fragment {}"], modules[R"(fragment {"debug": false})"]);
    std::filesystem::remove_all(dir);
}

TEST(LibraryUse, TheReadmeShowsTheExampleVerbatim) {
    std::string readme = ReadText(std::string(ZV_SOURCE_DIR) + "/README.md");
    std::string example = ReadText(std::string(ZV_SOURCE_DIR) + "/tests/driver/LibraryUseExample.h");
    ASSERT_FALSE(example.empty());
    // The README must hold the header byte for byte between a "```cpp" line and a closing fence,
    // so any edit to the example needs the same edit in the README.
    EXPECT_NE(readme.find("```cpp\n" + example + "```\n"), std::string::npos);
}

} // namespace
