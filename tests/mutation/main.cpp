// Mutation run over the corpus: every corpus shader, mutated at the
// instruction level (Mutator.h) with a fixed seed, is translated in-process
// through both back ends with IR verification on. A failure is a finding:
// a module the Vulkan 1.1 validator rejects, GLSL text glslang rejects, an
// error that reports a broken invariant or has no typed kind, a GLSL
// translation that fails where the SPIR-V one succeeds, or a crash (the
// signal handler names the mutant). A typed error is an answer to bad code
// and no finding. The shared reproducers are replayed first.
//
//   MutateTranslate --shared DIR [--seed S] [--count N | --minutes M]
//                   [--first I] [--index I] [--dump DIR] [--no-replay]
//
// --index makes one mutant again and prints what it is; --dump writes every
// finding's mutant (code file, job, README.txt with the error) to a folder
// that the tools run as they are (`fenkvanter job.json out`). Exit code: 0
// no finding, 1 findings, 77 when the shared data is absent.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestTools/GlslCompiler.h"
#include "TestTools/InternalFault.h"
#include "TestTools/SpirvValidator.h"
#include "Zerivox.Common/Exceptions.h"
#include "driver/FenkVanter.h"
#include "driver/FenkVanterAccessor.h"
#include "tests/mutation/Mutator.h"

namespace {

namespace Fs = std::filesystem;
namespace Fv = Zerivox::FenkVanter;
namespace Tr = Zerivox::Graphics::Shader::Translation;
namespace Mu = Zerivox::Mutation;
using Zerivox::Graphics::Shader::ShaderStage;

struct Options {
    Fs::path Shared;
    uint64_t Seed = 1;
    uint64_t Count = 0;
    double Minutes = 0;
    uint64_t First = 0;
    std::optional<uint64_t> Index;
    Fs::path Dump;
    bool Replay = true;
};

struct Input {
    std::string Name; // corpus key or reproducer path
    Fv::Json Job;
    std::vector<uint8_t> Code;
    bool Compute = false;
};

std::vector<uint8_t> ReadFile(const Fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The jobs of a jobs file (an array, or one job object), code read from
// beside it.
std::vector<Input> ReadJobs(const Fs::path& jobsFile, const std::string& prefix) {
    std::vector<Input> inputs;
    std::ifstream in(jobsFile);
    std::stringstream text;
    text << in.rdbuf();
    Fv::Json jobs = Fv::ParseJson(text.str(), true);
    if (jobs.is_object())
        jobs = Fv::Json::array({jobs});
    for (const Fv::Json& job : jobs) {
        Input input;
        input.Job = job;
        input.Name = prefix + job.value("key", std::string("?"));
        input.Code = ReadFile(jobsFile.parent_path() / job.value("code", std::string()));
        input.Compute = job.value("stage", std::string()) == "cs";
        inputs.push_back(std::move(input));
    }
    return inputs;
}

// The few GLSL failures where GLSL has no form for what the module says, as
// the README lists them (the ISA sweep meets the same): a non-zero explicit
// level or bias of a 2D array or cube array depth comparison (the checking
// glslang lacks GL_EXT_texture_shadow_lod), and a tessellation control
// barrier where GLSL allows none. Not findings.
bool IsKnownGlslGap(const std::string& error) {
    static const std::string_view Levels[] = {"NotSupportedException: An explicit level of a \"",
                                              "NotSupportedException: A level bias of a \""};
    static const std::string_view Types[] = {"Texture2D, Array, Shadow", "TextureCube, Array, Shadow"};
    constexpr std::string_view Needs = "\" depth comparison needs GL_EXT_texture_shadow_lod.";
    for (std::string_view level : Levels) {
        for (std::string_view type : Types) {
            if (error.size() == level.size() + type.size() + Needs.size() && error.starts_with(level) &&
                error.compare(level.size(), type.size(), type) == 0 && error.ends_with(Needs))
                return true;
        }
    }
    return error == "NotSupportedException: A tessellation control barrier inside flow control, outside main or "
                    "after a return has no GLSL form.";
}

enum class Kind { Translated, Rejected, TypedError, Fault };

struct Outcome {
    Kind Result = Kind::Translated;
    std::string Text;
};

Outcome Translate(const Input& input, const std::vector<uint8_t>& code, Tr::TargetLanguage language) {
    const Tr::TranslationOptions options(language, Tr::TargetGraphicsApi::Vulkan,
                                         input.Compute ? Tr::TranslationFlags::Compute : Tr::TranslationFlags::None);
    try {
        Fv::FenkVanterAccessor accessor(code, input.Job);
        const Tr::ShaderProgram program = Fv::RunTranslator(accessor, options);
        const std::string error = language == Tr::TargetLanguage::Glsl
                                      ? Zerivox::TestTools::CompileGlsl(program.Code, program.Info.Stage).Error
                                      : Zerivox::TestTools::ValidateSpirv(program.BinaryCode);
        if (error.empty())
            return {};
        return {Kind::Rejected, error};
    } catch (const std::exception& e) {
        if (Zerivox::TestTools::IsInternalFault(e))
            return {Kind::Fault, Zerivox::Common::ErrorText(e)};
        return {Kind::TypedError, Zerivox::Common::ErrorText(e)};
    }
}

// How the mutants ended, for the summary: a run whose mutants mostly end in
// typed errors explores little.
struct Tally {
    uint64_t BothTranslated = 0;
    uint64_t TypedErrors = 0;
    std::map<std::string, uint64_t> ErrorKinds;
} tally;

// The finding of one input, empty when both back ends answered well.
std::string Check(const Input& input, const std::vector<uint8_t>& code) {
    const Outcome spirv = Translate(input, code, Tr::TargetLanguage::Spirv);
    const Outcome glsl = Translate(input, code, Tr::TargetLanguage::Glsl);
    if (spirv.Result == Kind::Translated && glsl.Result == Kind::Translated)
        tally.BothTranslated++;
    if (spirv.Result == Kind::TypedError) {
        tally.TypedErrors++;
        tally.ErrorKinds[spirv.Text.substr(0, spirv.Text.find(':'))]++;
    }
    if (spirv.Result == Kind::Fault)
        return "internal fault (SPIR-V): " + spirv.Text;
    if (glsl.Result == Kind::Fault)
        return "internal fault (GLSL): " + glsl.Text;
    if (spirv.Result == Kind::Rejected)
        return "invalid module: " + spirv.Text;
    if (glsl.Result == Kind::Rejected)
        return "GLSL rejected by glslang: " + glsl.Text;
    if (spirv.Result == Kind::Translated && glsl.Result == Kind::TypedError && !IsKnownGlslGap(glsl.Text))
        return "GLSL fails where SPIR-V translates: " + glsl.Text;
    return {};
}

// The class of a finding: its text with numbers, hexadecimal words and
// quoted names blurred, so one fault met by many mutants counts once.
std::string ClassOf(const std::string& finding) {
    std::string text = finding.substr(0, finding.find('\n'));
    std::string out;
    for (std::size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            if (out.empty() || out.back() != '#')
                out += '#';
            while (i + 1 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])))
                i++;
            continue;
        }
        if (c == '%') { // SPIR-V ids in validator messages
            out += "%#";
            while (i + 1 < text.size() && (std::isalnum(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '_'))
                i++;
            continue;
        }
        out += c;
    }
    return out.substr(0, 200);
}

// What a crash handler needs, set before each translation.
struct Current {
    char Line[1024] = {};
    const uint8_t* Code = nullptr;
    std::size_t CodeSize = 0;
    char Job[8192] = {};
    char DumpDir[1024] = {};
} current;

void WriteAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n <= 0)
            return;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

void WriteFile(const char* dir, const char* name, const void* data, std::size_t size) {
    char path[1200];
    std::snprintf(path, sizeof path, "%s/%s", dir, name);
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    WriteAll(fd, data, size);
    ::close(fd);
}

extern "C" void OnCrash(int signal) {
    const char* head = "\nCRASH while translating: ";
    WriteAll(2, head, std::strlen(head));
    WriteAll(2, current.Line, std::strlen(current.Line));
    WriteAll(2, "\n", 1);
    if (current.DumpDir[0] != '\0') {
        ::mkdir(current.DumpDir, 0755);
        WriteFile(current.DumpDir, "mutant.bin", current.Code, current.CodeSize);
        WriteFile(current.DumpDir, "job.json", current.Job, std::strlen(current.Job));
        WriteFile(current.DumpDir, "README.txt", current.Line, std::strlen(current.Line));
        WriteAll(2, "dumped to ", 10);
        WriteAll(2, current.DumpDir, std::strlen(current.DumpDir));
        WriteAll(2, "\n", 1);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

std::string JobText(const Input& input, const std::string& key) {
    Fv::Json job = input.Job;
    job["key"] = key;
    job["code"] = "mutant.bin";
    return Fv::Json::array({job}).dump(1) + "\n";
}

void SetCurrent(const std::string& line, const Input& input, const std::vector<uint8_t>& code, const std::string& key,
                const Fs::path& dumpDir) {
    std::snprintf(current.Line, sizeof current.Line, "%s", line.c_str());
    current.Code = code.data();
    current.CodeSize = code.size();
    std::snprintf(current.Job, sizeof current.Job, "%s", JobText(input, key).c_str());
    std::snprintf(current.DumpDir, sizeof current.DumpDir, "%s",
                  dumpDir.empty() ? "" : (dumpDir / key).string().c_str());
}

void Dump(const Fs::path& dir, const Input& input, const std::vector<uint8_t>& code, const std::string& key,
          const std::string& description, const std::string& finding) {
    Fs::create_directories(dir);
    std::ofstream(dir / "mutant.bin", std::ios::binary).write(reinterpret_cast<const char*>(code.data()),
                                                              static_cast<std::streamsize>(code.size()));
    std::ofstream(dir / "job.json") << JobText(input, key);
    std::ofstream(dir / "README.txt") << description << "\n" << finding.substr(0, finding.find('\n')) << "\n";
}

// Texture and image types of a few slots changed, as another draw would
// bind them: the corpus jobs leave them to the defaults, and the shapes a
// shader's texture instructions meet are part of what the back ends must
// agree on.
void MutateJob(Fv::Json& job, Mu::Random& random, std::vector<std::string>& mutations) {
    static constexpr const char* TexTypes[] = {"2d",       "1d",        "3d",     "cube",       "2darray",
                                               "cubearray", "2dms",     "2d_depth", "buffer",   "1darray",
                                               "2dmsarray", "cube_depth", "2darray_depth"};
    static constexpr const char* ImgFormats[] = {"r32ui", "rgba8", "r32f", "rgba32f", "r32i", "rg16f"};
    // Every slot a type: the handles that mutated texture instructions name
    // are anywhere in the slot range.
    Fv::Json tex = Fv::Json::object();
    Fv::Json img = Fv::Json::object();
    std::string shown;
    for (int slot = 0; slot < 128; slot++) {
        const char* type = TexTypes[random.Below(std::size(TexTypes))];
        const char* imgType = TexTypes[random.Below(std::size(TexTypes))];
        const char* format = ImgFormats[random.Below(std::size(ImgFormats))];
        if (random.OneIn(2))
            tex[std::to_string(slot)] = type;
        else
            img[std::to_string(slot)] = Fv::Json::object({{"type", imgType}, {"fmt", format}});
    }
    job["tex"] = std::move(tex);
    job["img"] = std::move(img);
    mutations.push_back("job: a type for every texture and image slot");
}

struct Finding {
    int Count = 0;
    std::string First;
};

int Usage() {
    std::cerr << "usage: MutateTranslate --shared DIR [--seed S] [--count N | --minutes M] [--first I] [--index I] "
                 "[--dump DIR] [--no-replay]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--shared")
            options.Shared = value();
        else if (arg == "--seed")
            options.Seed = std::stoull(value());
        else if (arg == "--count")
            options.Count = std::stoull(value());
        else if (arg == "--minutes")
            options.Minutes = std::stod(value());
        else if (arg == "--first")
            options.First = std::stoull(value());
        else if (arg == "--index")
            options.Index = std::stoull(value());
        else if (arg == "--dump")
            options.Dump = value();
        else if (arg == "--no-replay")
            options.Replay = false;
        else
            return Usage();
    }
    if (options.Shared.empty())
        return Usage();
    const Fs::path corpusJobs = options.Shared / "corpus" / "jobs.json";
    if (!Fs::exists(corpusJobs)) {
        std::cout << "shared data absent (" << corpusJobs.string() << "): skipped\n";
        return 77;
    }
    for (int signal : {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS})
        std::signal(signal, OnCrash);

    std::map<std::string, Finding> findings;
    auto record = [&](const std::string& description, const std::string& finding) {
        Finding& f = findings[ClassOf(finding)];
        if (f.Count++ == 0)
            f.First = description + "\n    " + finding.substr(0, finding.find('\n'));
        std::cout << "FINDING " << description << "\n    " << finding.substr(0, finding.find('\n')) << "\n";
    };

    // The shared reproducers, each job as it is.
    const Fs::path reproducers = options.Shared / "reproducers";
    if (options.Replay && !options.Index && Fs::is_directory(reproducers)) {
        std::vector<Fs::path> files;
        for (const auto& entry : Fs::recursive_directory_iterator(reproducers)) {
            if (entry.is_regular_file() && entry.path().extension() == ".json")
                files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        int replayed = 0;
        for (const Fs::path& file : files) {
            std::vector<Input> inputs;
            try {
                inputs = ReadJobs(file, Fs::relative(file.parent_path(), reproducers).string() + "/");
            } catch (const std::exception& e) {
                std::cout << "unreadable reproducer " << file.string() << ": " << e.what() << "\n";
                continue;
            }
            for (const Input& input : inputs) {
                replayed++;
                SetCurrent("reproducer " + input.Name, input, input.Code, "reproducer", {});
                const std::string finding = Check(input, input.Code);
                if (!finding.empty())
                    record("reproducer " + input.Name, finding);
            }
        }
        std::cout << "replayed " << replayed << " reproducer jobs\n";
    }

    const std::vector<Input> corpus = ReadJobs(corpusJobs, "");
    const Mu::FormSamples samples = Mu::ReadFormSamples((options.Shared / "isa" / "isa_sample.tsv").string());
    const Mu::Mutator mutator(samples);

    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    uint64_t first = options.Index.value_or(options.First);
    uint64_t end = options.Index ? first + 1 : first + options.Count;
    const bool timed = !options.Index && options.Minutes > 0;
    uint64_t made = 0;
    double slowest = 0;
    std::string slowestMutant;
    for (uint64_t index = first; timed ? elapsed() < options.Minutes * 60 : index < end; index++) {
        // Each mutant from its own stream: (seed, index) alone make it.
        Mu::Random random(options.Seed * 0x9E3779B97F4A7C15ull ^ (index + 1) * 0xD1B54A32D192ED03ull);
        Input input = corpus[random.Below(corpus.size())];
        // Mostly a few mutations; one mutant in four gets up to eight.
        const int count = 1 + static_cast<int>(random.Below(random.OneIn(4) ? 8 : 3));
        Mu::Mutant mutant = mutator.Mutate(input.Code, !input.Compute, random, count);
        if (random.OneIn(3))
            MutateJob(input.Job, random, mutant.Mutations);
        std::string description = "seed " + std::to_string(options.Seed) + " mutant " + std::to_string(index) +
                                  " of " + input.Name + ":";
        for (const std::string& m : mutant.Mutations)
            description += " [" + m + "]";
        const std::string key = "mutant_" + std::to_string(options.Seed) + "_" + std::to_string(index);
        SetCurrent(description, input, mutant.Code, key, options.Dump);
        const double before = elapsed();
        const std::string finding = Check(input, mutant.Code);
        const double took = elapsed() - before;
        if (took > slowest) {
            slowest = took;
            slowestMutant = description;
        }
        made++;
        if (options.Index)
            std::cout << description << "\n    " << (finding.empty() ? "no finding" : finding) << "\n";
        if (!finding.empty()) {
            record(description, finding);
            if (!options.Dump.empty())
                Dump(options.Dump / key, input, mutant.Code, key, description, finding);
        }
        if (timed && made % 1000 == 0)
            std::cout << made << " mutants, " << findings.size() << " finding classes, " << elapsed() << " s\n";
    }
    const double seconds = elapsed();
    std::cout << "\n" << made << " mutants (seed " << options.Seed << ", first " << first << ") in " << seconds
              << " s: " << (seconds > 0 ? made * 60 / seconds : 0) << " mutants/minute; slowest " << slowest
              << " s (" << slowestMutant.substr(0, 120) << ")\n";
    std::cout << tally.BothTranslated << " translated by both back ends, " << tally.TypedErrors
              << " typed errors (SPIR-V):";
    for (const auto& [kind, n] : tally.ErrorKinds)
        std::cout << " " << kind << " " << n;
    std::cout << "\n" << findings.size() << " finding classes\n";
    for (const auto& [key, finding] : findings)
        std::cout << "  " << finding.Count << " x " << key << "\n    first: " << finding.First << "\n";
    return findings.empty() ? 0 : 1;
}
