#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "Zerivox.Common/Exceptions.h"
#include "driver/FileIo.h"

using namespace Zerivox::FenkVanter;
namespace fs = std::filesystem;
namespace C = Zerivox::Common;

namespace {

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Scratch {
    fs::path Path;
    explicit Scratch(const std::string& name) {
        Path = fs::temp_directory_path() / ("fv-fileio-" + name + "-" + std::to_string(::getpid()));
        fs::remove_all(Path);
        fs::create_directories(Path);
    }
    ~Scratch() { fs::remove_all(Path); }
};

int CountTemporaries(const fs::path& dir) {
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        pid_t pid = 0;
        count += OutputWriter::IsTemporaryName(entry.path().filename().string(), pid);
    }
    return count;
}

// The id of a process that has ended.
pid_t DeadProcessId() {
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

void Write(OutputWriter& writer, const std::string& key, std::string_view spv, std::string_view res) {
    const OutputFile files[] = {{".spv", spv}, {".res.json", res}};
    writer.WriteResult(key, files);
}

// Both ways of making new files: unnamed files linked into place, and the
// named temporaries of file systems that cannot link those.
constexpr OutputWriter::Temporaries TemporaryKinds[] = {OutputWriter::Temporaries::Unnamed,
                                                        OutputWriter::Temporaries::Named};

const char* TemporariesName(OutputWriter::Temporaries kind) {
    return kind == OutputWriter::Temporaries::Unnamed ? "unnamed" : "named";
}

} // namespace

// A result replaces the old one whole, in a real subdirectory too, and
// leaves no temporary behind.
TEST(FileIo, ResultsReplaceWholeFiles) {
    for (OutputWriter::Temporaries kind : TemporaryKinds) {
        SCOPED_TRACE(TemporariesName(kind));
        Scratch dir(std::string("replace-") + TemporariesName(kind));
        fs::path out = dir.Path / "out";
        fs::create_directories(out / "sub");
        OutputWriter writer(kind);
        writer.Open(out.string());
        Write(writer, "a", "first, longer module", "first record");
        Write(writer, "a", "second", "");
        EXPECT_EQ(ReadFile(out / "a.spv"), "second");
        EXPECT_EQ(ReadFile(out / "a.res.json"), "");
        Write(writer, "sub/b", "m", "r");
        Write(writer, "./sub//c", "m2", "r2");
        EXPECT_EQ(ReadFile(out / "sub/b.spv"), "m");
        EXPECT_EQ(ReadFile(out / "sub/c.res.json"), "r2");
        EXPECT_EQ(CountTemporaries(out), 0);
    }
}

// A removed output directory fails the write with the usual message, and
// the directory made again under the same path takes the next one.
TEST(FileIo, RemovedDirectoryFailsAndItsSuccessorIsWritten) {
    for (OutputWriter::Temporaries kind : TemporaryKinds) {
        SCOPED_TRACE(TemporariesName(kind));
        Scratch dir(std::string("removed-") + TemporariesName(kind));
        fs::path out = dir.Path / "out";
        fs::create_directories(out);
        OutputWriter writer(kind);
        writer.Open(out.string());
        fs::remove_all(out);
        try {
            Write(writer, "a", "m", "r");
            ADD_FAILURE() << "no error";
        } catch (const C::FileNotFoundException& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Cannot write \"" + (out / "a.spv").string() + "\": No such file or directory.");
        }
        fs::create_directories(out);
        writer.Open(out.string());
        Write(writer, "a", "m", "r");
        EXPECT_EQ(ReadFile(out / "a.spv"), "m");
        EXPECT_EQ(ReadFile(out / "a.res.json"), "r");
        EXPECT_EQ(CountTemporaries(out), 0);
    }
}

// A directory that goes while CreateDirectories makes the path is told as
// such, whether the last directory or one above it goes, removed or renamed;
// what really stands in the way is told as what it is.
TEST(FileIo, CreateDirectoriesTellsWhatBecameOfTheDirectory) {
    Scratch dir("create");
    const fs::path out = dir.Path / "a" / "b" / "out";
    const std::string removed = "FileNotFoundException: Cannot create directory \"" + out.string() +
                                "\": it (or a directory above it) was removed or renamed while it was being made.";
    struct Case {
        const char* Name;
        std::function<void()> Before;                    // what stands there first
        std::function<void(const fs::path&)> AfterMade; // what happens to each directory made
        std::string Error;                               // empty: made
    };
    const Case cases[] = {
        {"made", [] {}, [](const fs::path&) {}, ""},
        {"removed once made", [] {}, [&](const fs::path& made) {
             if (made == out) fs::remove(made);
         },
         removed},
        {"renamed once made", [] {}, [&](const fs::path& made) {
             if (made == out) fs::rename(made, dir.Path / "elsewhere");
         },
         removed},
        {"a directory above removed once the next is to be made", [] {}, [&](const fs::path& made) {
             if (made == dir.Path / "a" / "b") fs::remove_all(dir.Path / "a");
         },
         removed},
        {"replaced by a file once made", [] {}, [&](const fs::path& made) {
             if (made == out) {
                 fs::remove(made);
                 std::ofstream(made) << "x";
             }
         },
         "IOException: Cannot create directory \"" + out.string() + "\": Not a directory."},
        {"a file in its place", [&] {
             fs::create_directories(out.parent_path());
             std::ofstream(out) << "x";
         },
         [](const fs::path&) {}, "IOException: Cannot create directory \"" + out.string() + "\": File exists."},
        {"a link to nothing in its place", [&] {
             fs::create_directories(out.parent_path());
             fs::create_symlink(dir.Path / "nothing", out);
         },
         [](const fs::path&) {}, "IOException: Cannot create directory \"" + out.string() + "\": File exists."},
        {"a file above it", [&] { std::ofstream(dir.Path / "a") << "x"; }, [](const fs::path&) {},
         "IOException: Cannot create directory \"" + out.string() + "\": Not a directory."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(dir.Path / "a");
        fs::remove_all(dir.Path / "elsewhere");
        c.Before();
        std::string error;
        try {
            CreateDirectories(out.string(), [&](const std::string& made) { c.AfterMade(made); });
        } catch (const C::Exception& e) {
            error = C::ErrorText(e);
        }
        EXPECT_EQ(error, c.Error);
        EXPECT_EQ(fs::is_directory(out), c.Error.empty());
    }
}

// The race of a long run with a clean-up: the directory goes after it was
// opened (checked) and before the result is written. The writer makes it
// again and writes once more; a second loss, or a failure while the
// directory stands, is the result's failure after one attempt.
TEST(FileIo, DirectoryRemovedBeforeTheWriteIsMadeAgainOnce) {
    for (OutputWriter::Temporaries kind : TemporaryKinds) {
        SCOPED_TRACE(TemporariesName(kind));
        Scratch dir(std::string("race-") + TemporariesName(kind));
        const fs::path out = dir.Path / "a" / "out";
        struct Case {
            const char* Name;
            std::string Key;
            int RemovedAttempts;          // the first n attempts lose the directory
            std::function<void()> Remove; // how it is lost
            int Attempts;                 // attempts made
            std::string Error;            // empty: written
            bool RemovedWhenMade = false; // the directory made again goes at once
        };
        const std::string gone =
            "FileNotFoundException: Cannot write \"" + (out / "k.spv").string() + "\": No such file or directory.";
        const Case cases[] = {
            {"removed", "k", 1, [&] { fs::remove_all(out); }, 2, ""},
            {"removed with its parent", "k", 1, [&] { fs::remove_all(dir.Path / "a"); }, 2, ""},
            {"replaced by a new directory", "k", 1,
             [&] {
                 fs::remove_all(out);
                 fs::create_directories(out);
             },
             2, ""},
            {"removed again during the second attempt", "k", 2, [&] { fs::remove_all(out); }, 2, gone},
            // The second attempt ends where the directory is made again.
            {"removed again while it is made again", "k", 1, [&] { fs::remove_all(out); }, 1,
             "FileNotFoundException: Cannot create directory \"" + out.string() +
                 "\": it (or a directory above it) was removed or renamed while it was being made.",
             true},
            {"still there, a missing subdirectory", "none/k", 0, [] {}, 1,
             "FileNotFoundException: Cannot open directory \"" + (out / "none").string() +
                 "\": No such file or directory."},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Name);
            fs::remove_all(dir.Path / "a");
            OutputWriter writer(kind);
            writer.Open(out.string()); // open: the next Open only checks it
            int attempts = 0;
            writer.SetBeforeWriteAttempt([&] {
                if (attempts++ < c.RemovedAttempts)
                    c.Remove();
            });
            writer.SetAfterDirectoryMade([&](const std::string& made) {
                if (c.RemovedWhenMade && made == out.string())
                    c.Remove();
            });
            const OutputFile files[] = {{".spv", "module"}, {".res.json", "record"}};
            std::string error;
            try {
                writer.WriteResultTo(out.string(), c.Key, files);
            } catch (const C::Exception& e) {
                error = C::ErrorText(e);
            }
            EXPECT_EQ(attempts, c.Attempts);
            EXPECT_EQ(error, c.Error);
            if (c.Error.empty()) {
                EXPECT_EQ(ReadFile(out / "k.spv"), "module");
                EXPECT_EQ(ReadFile(out / "k.res.json"), "record");
                EXPECT_EQ(CountTemporaries(out), 0);
            }
        }
    }
}

// Nothing but regular files is ever replaced or removed, and no key can
// lead a write through a link or anything else that is not a directory.
TEST(FileIo, ResultsNeverReplaceOrPassThroughOtherThings) {
    for (OutputWriter::Temporaries kind : TemporaryKinds) {
        SCOPED_TRACE(TemporariesName(kind));
        Scratch dir(std::string("hostile-") + TemporariesName(kind));
        fs::path out = dir.Path / "out";
        fs::path outside = dir.Path / "outside";
        fs::create_directories(out);
        fs::create_directories(outside);
        std::ofstream(outside / "victim") << "keep";

        struct Case {
            const char* Name;
            std::string Key;
            std::function<void()> Plant;
            std::function<bool()> Untouched;
        };
        const Case cases[] = {
            {"directory as module", "d", [&] { fs::create_directories(out / "d.spv/x"); },
             [&] { return fs::is_directory(out / "d.spv/x"); }},
            {"link as module", "l", [&] { fs::create_symlink(outside / "victim", out / "l.spv"); },
             [&] { return fs::is_symlink(out / "l.spv") && ReadFile(outside / "victim") == "keep"; }},
            {"link as record", "r", [&] { fs::create_symlink(outside / "victim", out / "r.res.json"); },
             [&] { return fs::is_symlink(out / "r.res.json") && ReadFile(outside / "victim") == "keep"; }},
            {"FIFO as module", "f", [&] { ::mkfifo((out / "f.spv").c_str(), 0600); },
             [&] { return fs::is_fifo(out / "f.spv"); }},
            {"linked subdirectory", "ln/x", [&] { fs::create_directory_symlink(outside, out / "ln"); },
             [&] { return !fs::exists(outside / "x.spv") && !fs::exists(outside / "x.res.json"); }},
            {"file as subdirectory", "file/x", [&] { std::ofstream(out / "file") << "f"; },
             [&] { return ReadFile(out / "file") == "f"; }},
            {"missing subdirectory", "none/x", [] {}, [&] { return !fs::exists(out / "none"); }},
        };
        OutputWriter writer(kind);
        writer.Open(out.string());
        for (const Case& c : cases) {
            c.Plant();
            EXPECT_THROW(Write(writer, c.Key, "module", "record"), C::IOException) << c.Name;
            EXPECT_TRUE(c.Untouched()) << c.Name;
            // Never a commit record beside files it does not belong to.
            EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(out / (c.Key + ".res.json")))) << c.Name;
        }
        EXPECT_EQ(CountTemporaries(dir.Path), 0);
        EXPECT_EQ(ReadFile(outside / "victim"), "keep");
    }
}

// Temporaries of processes that have ended are removed the first time a
// directory is written; those of live processes and other files stay.
TEST(FileIo, StaleTemporariesAreRemoved) {
    Scratch dir("stale");
    fs::path out = dir.Path;
    const std::string dead = ".fenkvanter-" + std::to_string(DeadProcessId()) + "-0123456789abcdef.tmp";
    const std::string live = ".fenkvanter-" + std::to_string(::getppid()) + "-0123456789abcdef.tmp";
    const std::string others[] = {".fenkvanter-1-0123456789ABCDEF.tmp", ".fenkvanter-1-x.tmp", "a.spv.tmp"};
    for (const std::string& name : {dead, live})
        std::ofstream(out / name) << "partial";
    for (const std::string& name : others)
        std::ofstream(out / name) << "other";
    fs::create_directories(out / ("x" + dead)); // only its exact name counts

    OutputWriter writer;
    writer.Open(out.string());
    Write(writer, "k", "m", "r");
    EXPECT_FALSE(fs::exists(out / dead));
    EXPECT_TRUE(fs::exists(out / live));
    for (const std::string& name : others)
        EXPECT_TRUE(fs::exists(out / name)) << name;
}

// Only regular files within the limit are read; anything else fails at
// once, without reading (a FIFO would block, /dev/zero would never end).
TEST(FileIo, ReadAllBytesReadsOnlyRegularFilesWithinTheLimit) {
    Scratch dir("read");
    std::string big(200000, '\0');
    for (std::size_t i = 0; i < big.size(); i++)
        big[i] = static_cast<char>(i * 7);
    std::ofstream(dir.Path / "code.bin", std::ios::binary) << big;
    ::mkfifo((dir.Path / "fifo").c_str(), 0600);

    std::vector<uint8_t> bytes = ReadAllBytes((dir.Path / "code.bin").string(), big.size(), "code size limit");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), big); // larger than one read, exactly at the limit

    struct Case {
        std::string Path;
        std::string Error;
    };
    const Case cases[] = {
        {dir.Path.string(), "IOException: Cannot read \"" + dir.Path.string() +
                                "\": it is a directory, not a "
                                "regular file."},
        {(dir.Path / "fifo").string(),
         "IOException: Cannot read \"" + (dir.Path / "fifo").string() + "\": it is a FIFO, not a regular file."},
        {"/dev/zero", "IOException: Cannot read \"/dev/zero\": it is a character device, not a regular file."},
        {(dir.Path / "missing").string(),
         "FileNotFoundException: Cannot open \"" + (dir.Path / "missing").string() + "\": No such file or directory."},
        {(dir.Path / "code.bin").string(), "ArgumentOutOfRangeException: The file \"" +
                                               (dir.Path / "code.bin").string() +
                                               "\" is 200000 bytes, more than the code size limit of 199999 bytes."},
    };
    for (const Case& c : cases) {
        try {
            ReadAllBytes(c.Path, big.size() - 1, "code size limit");
            ADD_FAILURE() << c.Path;
        } catch (const C::Exception& e) {
            EXPECT_EQ(C::ErrorText(e), c.Error);
        }
    }
}
