#pragma once
// File system access of the tool. Failures become IOException (or
// FileNotFoundException) with the path quoted safely, so a job fails with a
// readable one-line error instead of the process failing.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Zerivox::FenkVanter {

// Reads a whole regular file of at most maxBytes bytes. Anything else - a
// directory, FIFO, device or socket - fails at once without being read (a
// FIFO would block for ever, a device might never end), and so does a file
// larger than maxBytes, with an ArgumentOutOfRangeException that names the
// limit (limitName, for example "code size limit").
std::vector<uint8_t> ReadAllBytes(const std::string& path, std::size_t maxBytes, std::string_view limitName);
std::string ReadAllText(const std::string& path, std::size_t maxBytes, std::string_view limitName);

// Creates the directory and any missing parents; an existing directory is
// fine. A directory that goes while the call makes the path (a clean-up
// removing or renaming it, or one above it) fails with FileNotFoundException
// saying so. afterMade, when set, runs with each directory the call has just
// made: lets tests remove it exactly where a racing process would.
void CreateDirectories(const std::string& path, const std::function<void(const std::string&)>& afterMade = {});

// The longest ending the tool adds to a key (".res.json", the commit record).
inline constexpr std::string_view LongestOutputSuffix = ".res.json";
// What Linux allows: a name in a directory, and a path with its NUL.
inline constexpr std::size_t MaxFileNameBytes = 255;
inline constexpr std::size_t MaxPathBytes = 4096;

// Every rule of a valid job key, checked before the key is used anywhere
// (answers included): no line break (ArgumentException), no NUL character
// (which the file system would silently cut), not absolute and no ".."
// component (outputs stay in the output directory), every part short enough
// for its longest file name, and the whole key short enough for a path
// (ArgumentOutOfRangeException naming the limit). A key that passes can
// always be written, whatever the files' endings.
void CheckJobKey(std::string_view key);

// Rejects an output path that the system could not open: the output
// directory joined with the key and the longest ending must fit in a path.
// ArgumentOutOfRangeException naming the limit.
void CheckOutputPathLength(std::string_view outDir, std::string_view key);

// dir joined with name (name is relative).
std::string JoinPath(const std::string& dir, const std::string& name);

// One file of a job's result: the ending added to the key, and the bytes.
struct OutputFile {
    std::string_view Suffix;
    std::string_view Bytes;
};

// Writes job results below one output directory at a time.
//
// Everything below the directory is reached through its file descriptor,
// one path component at a time and without following symbolic links, so no
// key and no link planted in the directory can send a write elsewhere.
//
// A result is a list of files whose last one is the commit record. Writing
// one first removes the old commit record, then the old files, and then puts
// each new file in place, the commit record last: written complete as an
// unnamed file of the directory and then linked under its name, or, where
// the file system or kernel cannot do that, written to an exclusively created
// temporary with an unpredictable name in the same directory and renamed.
// Neither the link nor the rename ever replaces anything. So whenever a commit record exists,
// the files beside it are complete and belong to it, whatever point a run
// was killed at. Processes writing to the same directory take turns through
// an advisory lock on it, so two of them cannot mix their files either.
// Nothing that is not a regular file is ever removed or replaced.
class OutputWriter {
  public:
    // How new files are made before they get their names: unnamed (the
    // default, falling back to named temporaries where that is not
    // possible), or always through named temporaries.
    enum class Temporaries { Unnamed, Named };
    explicit OutputWriter(Temporaries temporaries = Temporaries::Unnamed);
    ~OutputWriter();
    OutputWriter(const OutputWriter&) = delete;
    OutputWriter& operator=(const OutputWriter&) = delete;

    // Makes path (created with any missing parents) the directory of the
    // following writes. Cheap when it is the directory already open.
    void Open(const std::string& path);
    const std::string& Path() const noexcept { return _path; }
    bool IsOpen() const noexcept { return _dirFd >= 0; }

    // Writes <key><suffix> for every file, in order, below the open
    // directory. The key may name an existing subdirectory ("sub/name"),
    // which must be a real directory, not a link. The key must have passed
    // CheckJobKey. One attempt: a directory removed since it was opened
    // fails the write (FileNotFoundException).
    void WriteResult(std::string_view key, std::span<const OutputFile> files);

    // Opens path (as Open) and writes the result there (as WriteResult).
    // Opening checks the directory once; something that removes it, or the
    // path to it, after that check (a clean-up racing a long run) makes the
    // write fail, and then the directory is made again and the whole result
    // written once more. A second failure, or any failure while the
    // directory still stands, is the result's failure.
    void WriteResultTo(const std::string& path, std::string_view key, std::span<const OutputFile> files);

    // Runs before each attempt of WriteResultTo, after the directory is
    // opened: lets tests remove the directory exactly where a racing
    // process would.
    void SetBeforeWriteAttempt(std::function<void()> step) { _beforeWriteAttempt = std::move(step); }
    // Runs with each directory Open has just made (CreateDirectories).
    void SetAfterDirectoryMade(std::function<void(const std::string&)> step) { _afterDirectoryMade = std::move(step); }

    // Names of the temporaries this tool creates: ".fenkvanter-<pid>-<16 hex
    // digits>.tmp". A directory's temporaries left by processes that no
    // longer run are removed the first time a writer writes there.
    static bool IsTemporaryName(std::string_view name, pid_t& pid);

  private:
    // True when the open directory is no longer what path names: removed,
    // replaced, or never opened.
    bool DirectoryIsGone(const std::string& path) const;
    void Close() noexcept;
    void MakeTemporaryName(std::string& name);
    void RemoveStaleTemporaries(int dirFd);
    void WriteFile(int dirFd, const std::string& name, std::string_view bytes, std::string_view key,
                   std::string_view suffix);
    // What became of an unnamed file: linked in place, or nothing left
    // behind because it could not be made or linked (the named way then
    // follows).
    enum class UnnamedWrite { NotTried, Written, OpenFailed, LinkFailed };
    UnnamedWrite WriteUnnamed(int dirFd, const std::string& name, std::string_view bytes, std::string_view key,
                              std::string_view suffix);
    void WriteNamed(int dirFd, const std::string& name, std::string_view bytes, std::string_view key,
                    std::string_view suffix);

    std::string _path;
    int _dirFd = -1;
    dev_t _device = 0;
    ino_t _inode = 0;
    pid_t _pid;
    bool _preferUnnamed;     // unnamed files are worth trying in a newly opened directory
    bool _unnamed;           // unnamed files are worth trying in the open directory
    std::string _tempPrefix; // ".fenkvanter-<pid>-"
    // Scratch storage of one result's file names, kept so that a session
    // does not allocate them afresh for every job; WriteResult sets them
    // before each use.
    std::vector<std::string> _names;
    std::string _temp;
    std::set<std::pair<dev_t, ino_t>> _cleaned;
    uint64_t _random[32] = {};
    std::size_t _randomLeft = 0;
    std::function<void()> _beforeWriteAttempt;
    std::function<void(const std::string&)> _afterDirectoryMade;
};

} // namespace Zerivox::FenkVanter
