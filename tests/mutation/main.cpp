// Mutation run over the corpus: every corpus shader, mutated at the
// instruction level (Mutator.h) and in its job's settings (JobMutator.h)
// with a fixed seed, is translated in-process through both back ends with
// IR verification on, which also has the decoder check every function's
// branch-stack pairing, made round by round as the code is found, against
// pairing its finished blocks from scratch (a difference is a broken
// invariant). A failure is a finding: a module the Vulkan 1.1
// validator rejects, GLSL text glslang rejects, an error that reports a
// broken invariant or has no typed kind, a GLSL translation that fails where
// the SPIR-V one succeeds, a translation that goes on after the job refused
// one of its answers, a crash (the signal handler names the mutant), or a
// mutant that takes longer than the time limit (the watchdog names it and
// ends the run: a translation cannot be stopped in-process). A typed error
// is an answer to bad code or a bad job and no finding. The shared
// reproducers are replayed first.
//
//   MutateTranslate (--shared DIR | --corpus DIR | both) [--seed S]
//                   [--count N | --minutes M] [--first I] [--index I]
//                   [--dump DIR] [--no-replay] [--time-limit SECONDS]
//                   [--stall I]
//
// --shared names the shared data (corpus/, isa/isa_sample.tsv,
// reproducers/); --corpus another corpus directory (its jobs.json and code
// files) in place of the shared one. --index makes one mutant again and
// prints what it is; --dump writes every finding's mutant (code file, job,
// README.txt with the error) to a folder that the tools run as they are
// (`fenkvanter job.json out`). --time-limit is the most one input may take
// through both back ends (20 s: far above the slowest mutant of a loaded
// machine); --stall makes mutant I stand still in place of its translation,
// to see the limit hold. Exit code: 0 no finding, 1 findings, 2 bad command
// line or corpus, 77 when the shared data is absent.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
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
#include "driver/JobJson.h"
#include "tests/mutation/JobMutator.h"
#include "tests/mutation/Mutator.h"

namespace {

namespace Fs = std::filesystem;
namespace Fv = Zerivox::FenkVanter;
namespace Tr = Zerivox::Graphics::Shader::Translation;
namespace Mu = Zerivox::Mutation;
using Zerivox::Graphics::Shader::ShaderStage;

struct Options {
    Fs::path Shared;
    Fs::path Corpus; // <Shared>/corpus unless given
    double TimeLimit = 20;
    std::optional<uint64_t> Stall;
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
// beside it. Elements that name no code file are no jobs (the reproducers
// hold other JSON files beside their jobs, such as the difference test's
// run descriptions) and are left out.
std::vector<Input> ReadJobs(const Fs::path& jobsFile, const std::string& prefix) {
    std::vector<Input> inputs;
    std::ifstream in(jobsFile);
    std::stringstream text;
    text << in.rdbuf();
    Fv::Json jobs = Fv::ParseJson(text.str(), true);
    if (jobs.is_object())
        jobs = Fv::Json::array({jobs});
    for (const Fv::Json& job : jobs) {
        if (!job.is_object() || !job.contains("code") || !job["code"].is_string())
            continue;
        Input input;
        input.Job = job;
        input.Name = prefix + job.value("key", std::string("?"));
        input.Code = ReadFile(jobsFile.parent_path() / job.value("code", std::string()));
        // As the tool reads it: a null stage counts as absent.
        input.Compute = Fv::GetString(job, "stage") == "cs";
        inputs.push_back(std::move(input));
    }
    return inputs;
}

// The few GLSL failures where GLSL has no form for what the module says, as
// the README lists them (the ISA sweep meets the same): a non-zero explicit
// level or bias of a 2D array or cube array depth comparison (the checking
// glslang lacks GL_EXT_texture_shadow_lod), a tessellation control barrier
// where GLSL allows none, and transform feedback of the position, point
// size or clip distances in more than one buffer (GLSL captures the members
// of gl_PerVertex in the block's one buffer). Not findings.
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
    if (error.starts_with("NotSupportedException: Transform feedback of ") &&
        error.ends_with(" has no GLSL form: the members of gl_PerVertex share one buffer."))
        return true;
    return error == "NotSupportedException: A tessellation control barrier inside flow control, outside main or "
                    "after a return has no GLSL form.";
}

// The job's accessor, noting the first question whose answer the job
// refused (a setting out of range or of the wrong kind, code asked for
// beyond its end). The refusal's error must end the translation: one that
// translates all the same has dropped it somewhere.
class WatchedAccessor final : public Fv::FenkVanterAccessor {
  public:
    using FenkVanterAccessor::FenkVanterAccessor;
    using Base = Fv::FenkVanterAccessor;

    const std::string& Refusal() const { return _refusal; }

    std::span<const uint64_t> GetCode(uint64_t address, int32_t minimumSize) override {
        return Watch("code", [&] { return Base::GetCode(address, minimumSize); });
    }
    Zerivox::Graphics::Shader::GpuGraphicsState QueryGraphicsState() override {
        return Watch("graphics state", [&] { return Base::QueryGraphicsState(); });
    }
    int32_t QueryComputeSharedMemorySize() override {
        return Watch("shared memory size", [&] { return Base::QueryComputeSharedMemorySize(); });
    }
    std::span<const uint8_t> QueryTransformFeedbackVaryingLocations(int32_t bufferIndex) override {
        return Watch("transform feedback words",
                     [&] { return Base::QueryTransformFeedbackVaryingLocations(bufferIndex); });
    }
    int32_t QueryTransformFeedbackBufferStride(int32_t bufferIndex) override {
        return Watch("transform feedback stride",
                     [&] { return Base::QueryTransformFeedbackBufferStride(bufferIndex); });
    }
    int32_t QueryHostGatherBiasPrecision() override {
        return Watch("gather bias", [&] { return Base::QueryHostGatherBiasPrecision(); });
    }
    bool QueryHostReducedPrecision() override {
        return Watch("reduced precision", [&] { return Base::QueryHostReducedPrecision(); });
    }
    int32_t QueryHostStorageBufferOffsetAlignment() override {
        return Watch("storage buffer alignment", [&] { return Base::QueryHostStorageBufferOffsetAlignment(); });
    }
    int32_t QueryHostSubgroupSize() override {
        return Watch("subgroup size", [&] { return Base::QueryHostSubgroupSize(); });
    }
    int32_t QueryWorkgroupSizeX() override {
        return Watch("workgroup size", [&] { return Base::QueryWorkgroupSizeX(); });
    }
    int32_t QueryWorkgroupSizeY() override {
        return Watch("workgroup size", [&] { return Base::QueryWorkgroupSizeY(); });
    }
    int32_t QueryWorkgroupSizeZ() override {
        return Watch("workgroup size", [&] { return Base::QueryWorkgroupSizeZ(); });
    }

  private:
    template <typename Ask> auto Watch(const char* question, Ask ask) -> decltype(ask()) {
        try {
            return ask();
        } catch (const std::exception& e) {
            if (_refusal.empty())
                _refusal = std::string(question) + ": " + Zerivox::Common::ErrorText(e);
            throw;
        }
    }

    std::string _refusal;
};

// A limit of the checking glslang itself, not of GLSL: it keeps a
// transform feedback stride in 14 bits, where GLSL allows any the host
// takes (and the job may give any). Not a finding.
bool IsGlslangOwnLimit(const std::string& error) {
    return error.find("'xfb_stride' : stride is too large: internal max is ") != std::string::npos;
}

enum class Kind { Translated, Rejected, TypedError, Fault, RefusalDropped };

struct Outcome {
    Kind Result = Kind::Translated;
    std::string Text;
};

Outcome Translate(const Input& input, const std::vector<uint8_t>& code, Tr::TargetLanguage language) {
    const Tr::TranslationOptions options(language, Tr::TargetGraphicsApi::Vulkan,
                                         input.Compute ? Tr::TranslationFlags::Compute : Tr::TranslationFlags::None);
    try {
        WatchedAccessor accessor(code, input.Job);
        const Tr::ShaderProgram program = Fv::RunTranslator(accessor, options);
        if (!accessor.Refusal().empty())
            return {Kind::RefusalDropped, accessor.Refusal()};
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
    uint64_t JobMutated = 0;
    uint64_t JobMutatedTranslated = 0;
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
    if (spirv.Result == Kind::RefusalDropped)
        return "translated (SPIR-V) although the job refused the " + spirv.Text;
    if (glsl.Result == Kind::RefusalDropped)
        return "translated (GLSL) although the job refused the " + glsl.Text;
    if (spirv.Result == Kind::Rejected)
        return "invalid module: " + spirv.Text;
    if (glsl.Result == Kind::Rejected)
        return IsGlslangOwnLimit(glsl.Text) ? std::string() : "GLSL rejected by glslang: " + glsl.Text;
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
    char Job[1 << 18] = {}; // a job with a large "c1" included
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

// Names the input being translated on fd, after head, and dumps it with
// the finding when a dump directory is set. Only system calls and
// formatting into buffers: a crash handler runs it.
void ReportCurrent(int fd, const char* head, const char* finding) {
    WriteAll(fd, head, std::strlen(head));
    WriteAll(fd, current.Line, std::strlen(current.Line));
    WriteAll(fd, "\n", 1);
    if (current.DumpDir[0] != '\0') {
        ::mkdir(current.DumpDir, 0755);
        WriteFile(current.DumpDir, "mutant.bin", current.Code, current.CodeSize);
        WriteFile(current.DumpDir, "job.json", current.Job, std::strlen(current.Job));
        char path[1200];
        std::snprintf(path, sizeof path, "%s/README.txt", current.DumpDir);
        const int readme = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (readme >= 0) {
            WriteAll(readme, current.Line, std::strlen(current.Line));
            WriteAll(readme, "\n", 1);
            WriteAll(readme, finding, std::strlen(finding));
            WriteAll(readme, "\n", 1);
            ::close(readme);
        }
        WriteAll(fd, "dumped to ", 10);
        WriteAll(fd, current.DumpDir, std::strlen(current.DumpDir));
        WriteAll(fd, "\n", 1);
    }
}

extern "C" void OnCrash(int signal) {
    ReportCurrent(2, "\nCRASH while translating: ", "crash");
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Times every input. A translation cannot be stopped in-process, so an
// input over the limit is reported (and dumped, as a crash is) by this
// thread, which then ends the run with the findings' exit code. The
// record of the current input is only written under the lock, so the
// report names the input that overran, never a half-written successor.
class Watchdog {
  public:
    explicit Watchdog(double limitSeconds)
        : _limit(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limitSeconds))),
          _thread([this] { Run(); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(_mutex);
            _quit = true;
        }
        _wake.notify_one();
        _thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Sets the current input (what a crash or an overrun names) and starts
    // its clock.
    template <typename SetRecord> void Start(SetRecord setRecord) {
        std::lock_guard lock(_mutex);
        setRecord();
        _started = Clock::now();
        _running = true;
    }
    void Stop() {
        std::lock_guard lock(_mutex);
        _running = false;
    }

  private:
    using Clock = std::chrono::steady_clock;

    void Run() {
        std::unique_lock lock(_mutex);
        while (!_quit) {
            _wake.wait_for(lock, std::chrono::milliseconds(100));
            if (!_running || Clock::now() - _started <= _limit)
                continue;
            const double seconds = std::chrono::duration<double>(_limit).count();
            char finding[160];
            std::snprintf(finding, sizeof finding, "took longer than the time limit of %g s", seconds);
            std::cout << "\nFINDING " << finding << "; the run ends here\n";
            std::cout.flush();
            ReportCurrent(1, "    while translating: ", finding);
            std::_Exit(1);
        }
    }

    Clock::duration _limit;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _quit = false;
    bool _running = false;
    Clock::time_point _started;
    std::thread _thread; // last: starts once the rest is set
};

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
    std::ofstream(dir / "mutant.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(code.data()), static_cast<std::streamsize>(code.size()));
    std::ofstream(dir / "job.json") << JobText(input, key);
    std::ofstream(dir / "README.txt") << description << "\n" << finding.substr(0, finding.find('\n')) << "\n";
}

struct Finding {
    int Count = 0;
    std::string First;
};

int Usage() {
    std::cerr << "usage: MutateTranslate (--shared DIR | --corpus DIR | both) [--seed S] [--count N | --minutes M] "
                 "[--first I] [--index I] [--dump DIR] [--no-replay] [--time-limit SECONDS] [--stall I]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        for (int i = 1; i < argc; i++) {
            const std::string arg = argv[i];
            auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
            if (arg == "--shared")
                options.Shared = value();
            else if (arg == "--corpus")
                options.Corpus = value();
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
            else if (arg == "--time-limit")
                options.TimeLimit = std::stod(value());
            else if (arg == "--stall")
                options.Stall = std::stoull(value());
            else
                return Usage();
        }
    } catch (const std::exception&) {
        return Usage(); // a number that does not parse
    }
    if ((options.Shared.empty() && options.Corpus.empty()) || !(options.TimeLimit > 0))
        return Usage();
    Fs::path corpusJobs;
    if (!options.Corpus.empty()) {
        // Named on purpose: its absence is a mistake, not missing shared data.
        corpusJobs = options.Corpus / "jobs.json";
        if (!Fs::is_regular_file(corpusJobs)) {
            std::cerr << "no corpus at " << options.Corpus.string() << " (" << corpusJobs.string() << " is missing)\n";
            return 2;
        }
    } else {
        corpusJobs = options.Shared / "corpus" / "jobs.json";
        if (!Fs::exists(corpusJobs)) {
            std::cout << "shared data absent (" << corpusJobs.string() << "): skipped\n";
            return 77;
        }
    }
    std::vector<Input> corpus;
    try {
        corpus = ReadJobs(corpusJobs, "");
    } catch (const std::exception& e) {
        std::cerr << "unreadable corpus " << corpusJobs.string() << ": " << e.what() << "\n";
        return 2;
    }
    if (corpus.empty()) {
        std::cerr << "the corpus " << corpusJobs.string() << " holds no jobs\n";
        return 2;
    }
    // Made now: a crash or an overrun can only make the mutant's own folder.
    if (!options.Dump.empty())
        Fs::create_directories(options.Dump);
    for (int signal : {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS})
        std::signal(signal, OnCrash);
    Watchdog watchdog(options.TimeLimit);

    std::map<std::string, Finding> findings;
    auto record = [&](const std::string& description, const std::string& finding) {
        Finding& f = findings[ClassOf(finding)];
        if (f.Count++ == 0)
            f.First = description + "\n    " + finding.substr(0, finding.find('\n'));
        std::cout << "FINDING " << description << "\n    " << finding.substr(0, finding.find('\n')) << "\n";
    };

    // The shared reproducers, each job as it is.
    const Fs::path reproducers = options.Shared.empty() ? Fs::path() : options.Shared / "reproducers";
    if (options.Replay && !options.Index && !reproducers.empty() && Fs::is_directory(reproducers)) {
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
                watchdog.Start([&] { SetCurrent("reproducer " + input.Name, input, input.Code, "reproducer", {}); });
                const std::string finding = Check(input, input.Code);
                watchdog.Stop();
                if (!finding.empty())
                    record("reproducer " + input.Name, finding);
            }
        }
        std::cout << "replayed " << replayed << " reproducer jobs\n";
    }

    // Without the shared instruction samples, instructions are mutated by
    // their fields alone.
    const Mu::FormSamples samples = options.Shared.empty()
                                        ? Mu::FormSamples()
                                        : Mu::ReadFormSamples((options.Shared / "isa" / "isa_sample.tsv").string());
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
        // Half the mutants change one or two job settings; a quarter of
        // those keep the code as it is, so that the settings meet real code.
        const int jobChanges = random.OneIn(2) ? 1 + static_cast<int>(random.Below(2)) : 0;
        const bool codeKept = jobChanges > 0 && random.OneIn(4);
        // Mostly a few mutations; one mutant in four gets up to eight.
        const int count = codeKept ? 0 : 1 + static_cast<int>(random.Below(random.OneIn(4) ? 8 : 3));
        Mu::Mutant mutant =
            count > 0 ? mutator.Mutate(input.Code, !input.Compute, random, count) : Mu::Mutant{input.Code, {}};
        if (jobChanges > 0) {
            Mu::MutateJob(input.Job, input.Compute, random, jobChanges, mutant.Mutations);
            tally.JobMutated++;
        }
        std::string description =
            "seed " + std::to_string(options.Seed) + " mutant " + std::to_string(index) + " of " + input.Name + ":";
        for (const std::string& m : mutant.Mutations)
            description += " [" + m + "]";
        const std::string key = "mutant_" + std::to_string(options.Seed) + "_" + std::to_string(index);
        watchdog.Start([&] { SetCurrent(description, input, mutant.Code, key, options.Dump); });
        const double before = elapsed();
        const uint64_t translatedBefore = tally.BothTranslated;
        if (options.Stall == index)
            std::this_thread::sleep_for(std::chrono::hours(1));
        const std::string finding = Check(input, mutant.Code);
        const double took = elapsed() - before;
        watchdog.Stop();
        if (jobChanges > 0 && tally.BothTranslated != translatedBefore)
            tally.JobMutatedTranslated++;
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
    std::cout << "\n"
              << made << " mutants (seed " << options.Seed << ", first " << first << ") in " << seconds
              << " s: " << (seconds > 0 ? made * 60 / seconds : 0) << " mutants/minute; slowest " << slowest << " s ("
              << slowestMutant.substr(0, 120) << ")\n";
    std::cout << tally.BothTranslated << " translated by both back ends, " << tally.TypedErrors
              << " typed errors (SPIR-V):";
    for (const auto& [kind, n] : tally.ErrorKinds)
        std::cout << " " << kind << " " << n;
    std::cout << "\n"
              << tally.JobMutated << " with job settings changed, " << tally.JobMutatedTranslated
              << " of them translated by both back ends\n";
    std::cout << findings.size() << " finding classes\n";
    for (const auto& [key, finding] : findings)
        std::cout << "  " << finding.Count << " x " << key << "\n    first: " << finding.First << "\n";
    return findings.empty() ? 0 : 1;
}
