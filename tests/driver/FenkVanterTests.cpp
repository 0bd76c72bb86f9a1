/*
 * Tests the FenkVanter tool in its two modes: one-shot, which reads a JSON job list and writes
 * each job's module and resource file into an output directory, and serve (--serve), which answers
 * each request line read from the input stream with one "ok" or "fail" line. Each run builds a
 * FenkVanter over string streams and a FakeTranslator, so no real translation happens: the fake
 * records the options and returns a fixed four-byte module or throws. Several tests hook Output()
 * to remove the output directory during a run and check that it is made again or that the loss is
 * reported. Checks cover exit codes, exact output text with CR LF line ends, the options the
 * translator saw, and which files exist.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "Zerivox.Common/Exceptions.h"
#include "Zerivox.Graphics.Shader/IGpuAccessor.h"
#include "driver/FenkVanter.h"

using namespace Zerivox::FenkVanter;
namespace fs = std::filesystem;
namespace Tr = Zerivox::Graphics::Shader::Translation;
namespace C = Zerivox::Common;

namespace {

// A scratch directory per test, removed afterwards.
struct TempDir {
    fs::path Path;
    TempDir() {
        // The process id and the running test's name keep parallel processes and different tests
        // apart; this needs a test to be running, since current_test_info() is read.
        Path = fs::temp_directory_path() / ("fv-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left by an earlier run with the same id and name, so every test starts
        // from an empty directory.
        fs::remove_all(Path);
        fs::create_directories(Path);
    }
    ~TempDir() { fs::remove_all(Path); }
    // Returns a string rather than a path so the result goes straight into tool arguments,
    // WriteFile and string concatenation.
    std::string operator/(const std::string& name) const { return (Path / name).string(); }
};

// The stream is a temporary, so it closes and flushes at the end of the statement, before the tool
// reads the file; write errors are not checked.
void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A missing or unreadable file gives an empty string, so a failed write shows up as a mismatch
// rather than an exception.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Stands in for the translator: records the options, asks the accessor one
// question that makes a note, and either succeeds with a fixed module or
// throws what the job's code file says.
struct FakeTranslator {
    // One entry per translation call, in call order; tests count entries to prove that rejected
    // jobs never reached the translator.
    std::vector<Tr::TranslationOptions> Seen;
    // Runs after the options are recorded and before the code is read; one test uses it to delete
    // the output directory in the middle of each job.
    std::function<void()> DuringTranslation; // what happens while a job translates

    TranslateFunction Function() {
        return [this](Zerivox::Graphics::Shader::IGpuAccessor& accessor, const Tr::TranslationOptions& options) {
            Seen.push_back(options);
            if (DuringTranslation)
                DuringTranslation();
            // The code comes back as 64-bit words, so the eight bytes of a test's code file form
            // the first word; a file of eight NUL bytes gives word 0 and takes the success path.
            auto code = accessor.GetCode(0, 0);
            if (!code.empty() && code[0] == 0x21776F7268742121ull) { // "!!throw!"
                // The message holds CR LF; the expected outputs show that only the text before the
                // line feed survives, keeping its CR, followed by the tool's own line end.
                throw C::InvalidOperationException("first line\r\nsecond line");
            }
            // This is the question that makes a note: the first test expects the resource file's
            // notes to begin with "c1 ".
            accessor.ConstantBuffer1Read(0);
            Zerivox::Graphics::Shader::ShaderProgramInfo info;
            // The binding recorded here is the one the accessor hands out; the first test expects
            // it as 1 in the resource file's "cbufs".
            info.CBuffers.push_back({0, accessor.AllocateConstantBufferBinding(0), 0});
            // The four bytes are what the first test expects to find, unchanged, in the written
            // .spv file.
            return Tr::ShaderProgram(std::move(info), Tr::TargetLanguage::Spirv, "", {0x03, 0x02, 0x23, 0x07});
        };
    }
};

struct RunResult {
    int Exit;
    std::string Out, Err;
};

// A new tool with fresh streams per call, but the same fake, so Seen grows across calls; one test
// relies on that to count translations over both modes.
RunResult RunTool(const std::vector<std::string>& args, FakeTranslator& fake, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    FenkVanter tool(in, out, err, fake.Function());
    int exit = tool.Run(args);
    return {exit, out.str(), err.str()};
}

} // namespace

TEST(FenkVanter, OneShotCountsAndReportsEveryJob) {
    TempDir dir;
    WriteFile(dir / "ok.bin", std::string(8, '\0'));
    WriteFile(dir / "throw.bin", "!!throw!");
    std::string ok = dir / "ok.bin", bad = dir / "throw.bin";
    // The list starts with a UTF-8 byte order mark, which must be accepted. Ten jobs: "a"
    // (lower-case "cs"), a keyless one with debug off and "CS", "t" which throws, then seven that
    // are rejected: a numeric key, null, no code, a string debug, "../up", "/abs" and a key with a
    // line feed.
    WriteFile(dir / "jobs.json", "\xEF\xBB\xBF[\n"
                                 R"({"key":"a","code":")" +
                                     ok +
                                     R"(","stage":"cs"},)"
                                     R"({"code":")" +
                                     ok +
                                     R"(","debug":false,"stage":"CS"},)"
                                     R"({"key":"t","code":")" +
                                     bad +
                                     R"("},)"
                                     R"({"key":5,"code":")" +
                                     ok +
                                     R"("},)"
                                     R"(null,)"
                                     R"({"key":"nocode"},)"
                                     R"({"key":"dbg","code":")" +
                                     ok +
                                     R"(","debug":"no"},)"
                                     R"({"key":"../up","code":")" +
                                     ok +
                                     R"("},)"
                                     R"({"key":"/abs","code":")" +
                                     ok +
                                     R"("},)"
                                     R"({"key":"a\nb","code":")" +
                                     ok +
                                     R"("})"
                                     "]");
    FakeTranslator fake;
    RunResult r = RunTool({dir / "jobs.json", dir / "out/deeper"}, fake);
    // Exit 1 means the run finished but at least one job failed.
    EXPECT_EQ(r.Exit, 1);
    EXPECT_EQ(r.Out, "翻译 2 成功，8 失败\r\n");
    // One line per failed job, in list order; a job whose key is missing, of the wrong kind or
    // rejected shows an empty key.
    EXPECT_EQ(r.Err, "【红】t：InvalidOperationException: first line\r\r\n"
                     "【红】：JsonException: \"key\" must be a string, not number.\r\n"
                     "【红】：ArgumentException: A job must be a JSON object, not null.\r\n"
                     "【红】nocode：ArgumentException: The job has no \"code\".\r\n"
                     "【红】dbg：JsonException: \"debug\" must be a boolean, not string.\r\n"
                     "【红】：ArgumentException: The job key \"../up\" has a \"..\" component; outputs must "
                     "stay in the output directory.\r\n"
                     "【红】：ArgumentException: The job key \"/abs\" is an absolute path; outputs must stay in "
                     "the output directory.\r\n"
                     "【红】：ArgumentException: The job key must not contain a line break.\r\n");

    // Only "a", the keyless job and "t" were translated; every other job was refused before
    // translation.
    ASSERT_EQ(fake.Seen.size(), 3u);
    // Without a "debug" field debug mode is on, and only the lower-case "cs" makes a compute job.
    EXPECT_EQ(fake.Seen[0].Flags, Tr::TranslationFlags::DebugMode | Tr::TranslationFlags::Compute);
    EXPECT_EQ(fake.Seen[1].Flags, Tr::TranslationFlags::None); // "CS" is a graphics job
    EXPECT_EQ(fake.Seen[0].TargetLanguage, Tr::TargetLanguage::Spirv);
    // Both jobs were translated to SPIR-V for Vulkan.
    EXPECT_EQ(fake.Seen[0].GraphicsApi, Tr::TargetGraphicsApi::Vulkan);

    // "out/deeper" did not exist beforehand, so the tool creates the whole chain of directories.
    EXPECT_EQ(ReadFile(dir / "out/deeper/a.spv"), std::string("\x03\x02\x23\x07", 4));
    std::string res = ReadFile(dir / "out/deeper/a.res.json");
    EXPECT_NE(res.find("\"key\": \"a\",\r\n  \"stage\": \"cs\",\r\n  \"notes\": [\r\n    \"c1 \\u8BFB"),
              std::string::npos)
        << res;
    EXPECT_NE(res.find("\"cbufs\": [\r\n    {\r\n      \"binding\": 1,"), std::string::npos) << res;
    // A job without a key writes ".spv" and ".res.json".
    EXPECT_NE(ReadFile(dir / "out/deeper/.res.json").find("\"key\": null,\r\n  \"stage\": \"CS\""), std::string::npos);
    // Nothing was written for the rejected keys, and no temporary files remain.
    EXPECT_FALSE(fs::exists(dir / "out/up.spv"));
    // An absolute key would have resolved to the file system root, outside the output directory.
    EXPECT_FALSE(fs::exists("/abs.spv"));
    int files = 0;
    for (auto& e : fs::directory_iterator(dir / "out/deeper"))
        files += e.is_regular_file();
    // Exactly a.spv, a.res.json, .spv and .res.json; a leftover temporary file or an output for a
    // rejected key would raise the count.
    EXPECT_EQ(files, 4);
}

TEST(FenkVanter, OneShotHandlesEmptyAndEdgeJobLists) {
    TempDir dir;
    FakeTranslator fake;
    WriteFile(dir / "empty.json", " [ ] ");
    // An empty list is still a successful run: exit 0 with zero counts and nothing on the error
    // stream.
    RunResult empty = RunTool({dir / "empty.json", dir / "o"}, fake);
    EXPECT_EQ(empty.Exit, 0);
    EXPECT_EQ(empty.Out, "翻译 0 成功，0 失败\r\n");
    EXPECT_EQ(empty.Err, "");

    // Whole-run failures stop before any job, with a message and a non-zero status.
    WriteFile(dir / "object.json", R"({"key":"a"})");
    // A comment after the list must make parsing fail; the reader does not accept comments.
    WriteFile(dir / "comment.json", "[] // no");
    // A regular file, so "file/sub" cannot be created as an output directory.
    WriteFile(dir / "file", "x");
    // In order: no arguments, no output directory, a missing input file, a top-level object, a
    // trailing comment, and an output directory that cannot be made.
    const std::vector<std::vector<std::string>> runs = {
        {},
        {dir / "empty.json"},
        {dir / "missing.json", dir / "o"},
        {dir / "object.json", dir / "o"},
        {dir / "comment.json", dir / "o"},
        {dir / "empty.json", dir / "file/sub"},
    };
    for (const auto& args : runs) {
        RunResult r = RunTool(args, fake);
        EXPECT_NE(r.Exit, 0) << args.size();
        EXPECT_EQ(r.Out, "");
        EXPECT_FALSE(r.Err.empty());
        EXPECT_TRUE(r.Err.ends_with("\r\n"));
    }
    // The fake was shared by all these runs, so an empty Seen shows none of them got as far as a
    // translation.
    EXPECT_TRUE(fake.Seen.empty());
}

TEST(FenkVanter, FailedResourceFileLeavesTheModuleInPlace) {
    TempDir dir;
    WriteFile(dir / "ok.bin", std::string(8, '\0'));
    fs::create_directories(dir / "out/j.res.json"); // cannot be replaced by a file
    WriteFile(dir / "jobs.json", R"([{"key":"j","code":")" + (dir / "ok.bin") + R"("}])");
    FakeTranslator fake;
    // The module is written before the resource file, so the blocked resource file fails the job
    // while the .spv stays.
    RunResult r = RunTool({dir / "jobs.json", dir / "out"}, fake);
    EXPECT_EQ(r.Exit, 1);
    EXPECT_TRUE(r.Err.starts_with("【红】j：IOException: Cannot write ")) << r.Err;
    EXPECT_TRUE(fs::is_regular_file(dir / "out/j.spv"));
}

TEST(FenkVanter, ServeAnswersEachRequestWithOneLine) {
    TempDir dir;
    WriteFile(dir / "ok.bin", std::string(8, '\0'));
    std::string ok = dir / "ok.bin", out = dir / "served";
    // The shared prefix of the requests that reach real jobs; each one continues with the key.
    const std::string job = R"({"job":{"key":)";
    const std::string requests[] = {
        "",                                              // empty: no answer
        "\r",                                            // empty once CR LF is removed
        "   ",                                           // blanks: not JSON
        "[1]",                                           // not an object
        R"({"out":"x"})",                                // no job
        R"({"job":[],"out":"x"})",                       // job no object
        R"({"job":{"key":5},"out":"x"})",                // key of the wrong kind
        R"({"job":{"key":"k\r\nok forged"},"out":"x"})", // line break in key
        R"({"job":{"key":"k"},"out":7})",                // out of the wrong kind
        R"({"job":{"key":"k"}})",                        // no out: key already known
        job + R"("m","code":"/no/such/file"},"out":")" + out + "\"}\r",
        // A NUL would cut a path short and name another file.
        job + R"("z","code":")" + ok + R"(\u0000.txt"},"out":")" + out + "\"}",
        R"({"job":{"key":"o"},"out":"x\u0000y"})",
        R"({"job":{"code":")" + ok + R"("},"out":")" + out + "\"}",
    };
    // Every request is ended with a line feed, and the last one is appended without one to show
    // that a final unterminated line is still answered.
    std::string input;
    for (const std::string& l : requests)
        input += l + "\n";
    input += job + R"("s","code":")" + ok + R"("},"out":")" + out + "\"}"; // no final line feed
    FakeTranslator fake;
    RunResult r = RunTool({"--serve"}, fake, input);
    EXPECT_EQ(r.Exit, 0);
    // getline splits at line feeds, so each answer keeps the CR of its CR LF end, which is why
    // every expected answer ends with "\r".
    std::istringstream lines(r.Out);
    std::vector<std::string> answers;
    for (std::string l; std::getline(lines, l);)
        answers.push_back(l);
    // Fourteen listed requests minus the two empty ones, plus the final request, give 13 answers.
    ASSERT_EQ(answers.size(), 13u) << r.Out;
    // Blanks alone are not valid JSON, so the parser's own message follows the prefix.
    EXPECT_TRUE(answers[0].starts_with("fail ? JsonException: Invalid JSON: ")) << answers[0];
    EXPECT_EQ(answers[1], "fail ? JsonException: A request must be a JSON object.\r");
    EXPECT_EQ(answers[2], "fail ? ArgumentException: The request's \"job\" must be a JSON object.\r");
    // A missing "job" and a "job" that is an array give the same message.
    EXPECT_EQ(answers[3], answers[2]);
    EXPECT_EQ(answers[4], "fail ? JsonException: \"key\" must be a string, not number.\r");
    EXPECT_EQ(answers[5], "fail ? ArgumentException: The job key must not contain a line break.\r");
    EXPECT_EQ(answers[6], "fail ? JsonException: \"out\" must be a string, not number.\r");
    // The key is checked before "out", so this failure can already name the job.
    EXPECT_EQ(answers[7], "fail k ArgumentException: The request has no \"out\".\r");
    // The missing code file is reported with the system's error text.
    EXPECT_EQ(answers[8], "fail m FileNotFoundException: Cannot open \"/no/such/file\": No such file or directory.\r");
    // The NUL is shown as \x00 in the message and the path is never opened.
    EXPECT_EQ(answers[9], "fail z ArgumentException: The path \"" + ok + "\\x00.txt\" contains a NUL character.\r");
    EXPECT_EQ(answers[10], "fail o ArgumentException: The path \"x\\x00y\" contains a NUL character.\r");
    // A keyless job succeeds with an empty key after "ok " and writes ".spv" into the output
    // directory.
    EXPECT_EQ(answers[11], "ok \r");
    EXPECT_EQ(answers[12], "ok s\r");
    EXPECT_TRUE(fs::exists(out + "/s.spv") && fs::exists(out + "/.spv"));
    // This assumes KTRV_STACK is not set in the environment that runs the tests.
    EXPECT_EQ(r.Err, ""); // no stack traces asked for
}

TEST(FenkVanter, StackTracesOnlyForTranslationErrors) {
    TempDir dir;
    WriteFile(dir / "throw.bin", "!!throw!");
    ::setenv("KTRV_STACK", "", 1);
    FakeTranslator fake;
    RunResult serve = RunTool({"--serve"}, fake,
                              "not json\n"
                              R"({"job":{"key":"t","code":")" +
                                  (dir / "throw.bin") + R"("},"out":")" + (dir / "o") + "\"}\n");
    ::unsetenv("KTRV_STACK");
    // A parse error carries the JSON library's own message text after "Invalid JSON: ".
    EXPECT_EQ(serve.Out, "fail ? JsonException: Invalid JSON: [json.exception.parse_error.101] parse error at line 1, "
                         "column 2: syntax error while parsing value - invalid literal; last read: 'no'\r\n"
                         "fail t InvalidOperationException: first line\r\r\n");
    // Exactly one trace, for the failed translation, ending with a line end.
    EXPECT_FALSE(serve.Err.empty());
    EXPECT_TRUE(serve.Err.ends_with("\r\n"));

    // The variable is unset again, so the same failing request now writes nothing to the error
    // stream.
    RunResult quiet =
        RunTool({"--serve"}, fake,
                R"({"job":{"key":"t","code":")" + (dir / "throw.bin") + R"("},"out":")" + (dir / "o") + "\"}\n");
    EXPECT_EQ(quiet.Err, "");
}

// Random and mangled requests: every non-empty line gets exactly one answer
// line, and nothing in an answer can start a new line.
TEST(FenkVanter, ServeAnswersGarbageRequestsAndKeepsGoing) {
    TempDir dir;
    fs::path cwd = fs::current_path();
    // The working directory is process-wide; relative "code" and "out" values from mangled
    // requests land in the scratch directory until it is restored after the run.
    fs::current_path(dir.Path); // mangled "out" values stay in here
    WriteFile("ok.bin", std::string(16, '\0'));
    const std::string seeds[] = {
        R"({"job":{"key":"k","code":"ok.bin","c1":"00ff","tex":{"0":"2d"},"local":[1,2,3]},"out":"o"})",
        R"({"job":{"key":"a\u00e9\ud83d\ude00","code":"ok.bin","attr":{"1":"sint"},"tf":[{"words":[1],"stride":4}]},"out":"o"})",
        R"([{"job":null},{"out":"o"},1.5e300,"\u0000",true])",
    };
    // A fixed seed makes every run feed the same 3000 lines.
    std::mt19937 rng(12345);
    std::ostringstream input;
    int expected = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string line = seeds[static_cast<std::size_t>(i) % 3];
        // Zero to five edits per line, each one replacing a byte, erasing up to eight bytes, or
        // cutting the line short at a random point.
        int edits = static_cast<int>(rng() % 6);
        for (int e = 0; e < edits && !line.empty(); ++e) {
            std::size_t at = rng() % line.size();
            switch (rng() % 3) {
            case 0:
                line[at] = static_cast<char>(rng() % 256);
                break;
            case 1:
                line.erase(at, 1 + rng() % 8);
                break;
            default:
                line = line.substr(0, at);
                break;
            }
        }
        // Every seventh line becomes 0 to 39 random bytes instead.
        if (i % 7 == 0) {
            line.clear();
            for (int n = static_cast<int>(rng() % 40); n > 0; --n)
                line += static_cast<char>(rng() % 256);
        }
        input << line << '\n';
    }
    // Requests end at line feeds (a random byte may add some); a CR before
    // the line feed belongs to the line end.
    std::istringstream pieces(input.str());
    // The expected count comes from the text actually produced, since random bytes can add line
    // feeds or a CR before one; it follows the tool's rule of splitting at line feeds, dropping
    // one trailing CR and skipping empty lines.
    for (std::string piece; std::getline(pieces, piece);) {
        if (!piece.empty() && piece.back() == '\r')
            piece.pop_back();
        expected += !piece.empty();
    }
    FakeTranslator fake;
    RunResult r = RunTool({"--serve"}, fake, input.str());
    fs::current_path(cwd);
    EXPECT_EQ(r.Exit, 0);
    int answers = 0;
    std::size_t start = 0;
    // Each answer must end in CR LF, start with "ok " or "fail ", and hold no stray CR or LF that
    // could forge an extra answer line.
    while (start < r.Out.size()) {
        std::size_t end = r.Out.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        std::string answer = r.Out.substr(start, end - start);
        EXPECT_TRUE(answer.starts_with("ok ") || answer.starts_with("fail ")) << answer;
        EXPECT_EQ(answer.find_first_of("\r\n"), std::string::npos) << answer;
        ++answers;
        start = end + 2;
    }
    EXPECT_EQ(answers, expected);
}

// A malformed key never reaches an answer or a console line: every rule of a
// valid key is checked first, and the job fails before anything is read,
// translated or written.
TEST(FenkVanter, MalformedKeysAreNeverEchoed) {
    TempDir dir;
    WriteFile(dir / "ok.bin", std::string(8, '\0'));
    const std::string ok = dir / "ok.bin", out = dir / "out";
    const std::string longPart(247, 'n'); // 247 + ".res.json" = 256 bytes
    struct Case {
        std::string Key; // JSON text of the key
        std::string Error;
    } cases[] = {
        {R"("nul\u0000x")", "ArgumentException: The job key must not contain a NUL character."},
        {R"("a\rb")", "ArgumentException: The job key must not contain a line break."},
        {R"("../up")", "ArgumentException: The job key \"../up\" has a \"..\" component; outputs must stay in the "
                       "output directory."},
        {R"("/abs")", "ArgumentException: The job key \"/abs\" is an absolute path; outputs must stay in the output "
                      "directory."},
        {"\"" + longPart + "\"", "ArgumentOutOfRangeException: A part of the job key is 247 bytes long; with "
                                 "\".res.json\" it passes the file name limit of 255 bytes."},
        {"\"sub/" + longPart + "/x\"", "ArgumentOutOfRangeException: A part of the job key is 247 bytes long; "
                                       "with \".res.json\" it passes the file name limit of 255 bytes."},
        {"\"" + std::string(4087, 'k') + "\"",
         "ArgumentOutOfRangeException: The job key is 4087 bytes long; with \".res.json\" it passes the path limit "
         "of 4095 bytes."},
    };
    // Each case becomes both an entry in the job list and a serve request carrying the same job.
    std::string jobs = "[", requests;
    for (const Case& c : cases) {
        const std::string job = R"({"key":)" + c.Key + R"(,"code":")" + ok + R"(","stage":"cs"})";
        jobs += job + ",";
        requests += R"({"job":)" + job + R"(,"out":")" + out + "\"}\n";
    }
    // 246 bytes plus ".res.json" is exactly 255, the file name limit, so this key must succeed in
    // both modes.
    const std::string longest(246, 'n'); // the longest part that fits
    jobs += R"({"key":")" + longest + R"(","code":")" + ok + R"(","stage":"cs"}])";
    requests += R"({"job":{"key":")" + longest + R"(","code":")" + ok + R"(","stage":"cs"},"out":")" + out + "\"}\n";
    WriteFile(dir / "jobs.json", jobs);

    FakeTranslator fake;
    RunResult oneShot = RunTool({dir / "jobs.json", out}, fake);
    std::string expected;
    for (const Case& c : cases)
        expected += "【红】：" + c.Error + "\r\n";
    // Every rejected key shows as an empty key on the error stream; in serve mode it shows as "?".
    EXPECT_EQ(oneShot.Err, expected);
    EXPECT_EQ(oneShot.Out, "翻译 1 成功，" + std::to_string(std::size(cases)) + " 失败\r\n");
    EXPECT_TRUE(fs::exists(out + "/" + longest + ".res.json"));

    RunResult serve = RunTool({"--serve"}, fake, requests);
    expected.clear();
    for (const Case& c : cases)
        expected += "fail ? " + c.Error + "\r\n";
    expected += "ok " + longest + "\r\n";
    EXPECT_EQ(serve.Out, expected);
    // The longest key was translated once per mode; Seen is shared across both runs.
    EXPECT_EQ(fake.Seen.size(), 2u) << "a malformed key was translated";
    // Only the longest key's .spv and .res.json exist; the serve run wrote the same two files
    // again.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2) << "only the good job wrote";
}

// The output directory removed while a run goes on is made again for the
// next result, in one-shot mode as in serve mode.
TEST(FenkVanter, RemovedOutputDirectoryIsMadeAgainInBothModes) {
    TempDir dir;
    WriteFile(dir / "ok.bin", std::string(8, '\0'));
    const std::string ok = dir / "ok.bin", out = dir / "out";
    FakeTranslator fake;
    // Every translation deletes the output directory, so each job's writes find it gone and it
    // must be made again.
    fake.DuringTranslation = [&] { fs::remove_all(out); };
    WriteFile(dir / "jobs.json", R"([{"key":"a","code":")" + ok + R"("},{"key":"b","code":")" + ok + R"("}])");
    RunResult oneShot = RunTool({dir / "jobs.json", out}, fake);
    EXPECT_EQ(oneShot.Err, "");
    EXPECT_EQ(oneShot.Out, "翻译 2 成功，0 失败\r\n");
    // Translating "b" removed the results of "a", so only the last job's files can be expected.
    EXPECT_TRUE(fs::exists(out + "/b.res.json"));

    const std::string request = R"({"job":{"key":"c","code":")" + ok + R"("},"out":")" + out + "\"}\n";
    RunResult serve = RunTool({"--serve"}, fake, request + request);
    // Two identical requests are each answered, the second after the directory was removed once
    // more.
    EXPECT_EQ(serve.Out, "ok c\r\nok c\r\n");
    EXPECT_TRUE(fs::exists(out + "/c.res.json"));
}

// The output directory removed again while the tool makes it: at the start
// of a one-shot run, which stops, and for a serve request, which fails while
// the next one is answered; the message says what became of the directory.
TEST(FenkVanter, OutputDirectoryRemovedWhileItIsMadeIsToldSo) {
    TempDir dir;
    WriteFile(dir / "ok.bin", std::string(8, '\0'));
    const std::string ok = dir / "ok.bin", out = dir / "out";
    const std::string error = "FileNotFoundException: Cannot create directory \"" + out +
                              "\": it (or a directory above it) was removed or renamed while it was being made.";
    WriteFile(dir / "jobs.json", R"([{"key":"a","code":")" + ok + R"("}])");
    const std::string request = R"({"job":{"key":"c","code":")" + ok + R"("},"out":")" + out + "\"}\n";
    for (bool serve : {false, true}) {
        SCOPED_TRACE(serve ? "serve" : "one-shot");
        fs::remove_all(out);
        FakeTranslator fake;
        std::istringstream in(serve ? request + request : "");
        std::ostringstream stdOut, stdErr;
        FenkVanter tool(in, stdOut, stdErr, fake.Function());
        int made = 0;
        // The callback gets the path of each directory just made; removing it on the first call
        // only imitates losing it in the middle of its creation.
        tool.Output().SetAfterDirectoryMade([&](const std::string& path) {
            if (made++ == 0)
                fs::remove_all(path);
        });
        const int exit = serve ? tool.Run({"--serve"}) : tool.Run({dir / "jobs.json", out});
        // Exit 2 marks a one-shot run stopped before any job; in that case the message is prefixed
        // with the tool's name and no summary is printed.
        EXPECT_EQ(exit, serve ? 0 : 2);
        // In serve mode the first request fails with the directory message and the second, whose
        // directory is made again, succeeds.
        EXPECT_EQ(stdOut.str(), serve ? "fail c " + error + "\r\nok c\r\n" : "");
        EXPECT_EQ(stdErr.str(), serve ? "" : "fenkvanter: " + error + "\r\n");
        EXPECT_EQ(fs::exists(out + "/c.res.json"), serve);
    }
}

// The output directory removed between the check that opens it and the
// write of a result, for every job: each result is written once more in the
// directory made again, in both modes. Lost again during that second write,
// the job fails with the write's error and the run goes on.
TEST(FenkVanter, OutputDirectoryRemovedBeforeEachWriteLosesNoJob) {
    TempDir dir;
    WriteFile(dir / "ok.bin", std::string(8, '\0'));
    const std::string ok = dir / "ok.bin", out = dir / "out";
    constexpr int Jobs = 50;
    std::string jobs = "[", requests;
    for (int i = 0; i < Jobs; i++) {
        const std::string job = R"({"key":"j)" + std::to_string(i) + R"(","code":")" + ok + "\"}";
        jobs += (i ? "," : "") + job;
        requests += R"({"job":)" + job + R"(,"out":")" + out + "\"}\n";
    }
    WriteFile(dir / "jobs.json", jobs + "]");

    struct Case {
        const char* Name;
        bool Serve;
        int LostAttempts; // attempts per job that find the directory gone
    };
    for (const Case c : {Case{"one-shot", false, 1}, Case{"serve", true, 1}, Case{"one-shot, lost twice", false, 2},
                         Case{"serve, lost twice", true, 2}}) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(out);
        FakeTranslator fake;
        std::istringstream in(c.Serve ? requests : "");
        std::ostringstream stdOut, stdErr;
        FenkVanter tool(in, stdOut, stdErr, fake.Function());
        int attempts = 0;
        // Every job takes two attempts: the first always loses the directory.
        tool.Output().SetBeforeWriteAttempt([&] {
            // Even-numbered attempts always remove the directory; in the lost-twice cases every
            // attempt does, so the second write also fails.
            if (attempts++ % 2 == 0 || c.LostAttempts == 2)
                fs::remove_all(out);
        });
        const int exit = c.Serve ? tool.Run({"--serve"}) : tool.Run({dir / "jobs.json", out});
        std::string expectedOut, expectedErr;
        for (int i = 0; i < Jobs; i++) {
            const std::string key = "j" + std::to_string(i);
            const std::string error =
                "FileNotFoundException: Cannot write \"" + out + "/" + key + ".spv\": No such file or directory.";
            // With one loss each serve request succeeds; with two it fails with the error from
            // writing its .spv.
            if (c.Serve)
                expectedOut += (c.LostAttempts == 1 ? "ok " + key : "fail " + key + " " + error) + "\r\n";
            else if (c.LostAttempts == 2)
                expectedErr += "【红】" + key + "：" + error + "\r\n";
        }
        // In one-shot mode a single loss leaves the error stream empty, and two losses fail every
        // job.
        if (!c.Serve) {
            expectedOut = c.LostAttempts == 1 ? "翻译 50 成功，0 失败\r\n" : "翻译 0 成功，50 失败\r\n";
        }
        EXPECT_EQ(exit, c.Serve ? 0 : c.LostAttempts == 1 ? 0 : 1);
        EXPECT_EQ(stdOut.str(), expectedOut);
        EXPECT_EQ(stdErr.str(), expectedErr);
        // Two attempts per job in every case: a lost directory leads to exactly one more write,
        // whether or not that write succeeds.
        EXPECT_EQ(attempts, 2 * Jobs);
        // Each job's removal takes the results before it; the last stays.
        EXPECT_EQ(fs::exists(out + "/j" + std::to_string(Jobs - 1) + ".res.json"), c.LostAttempts == 1);
    }
}
