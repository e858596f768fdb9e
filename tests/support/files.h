// Files for tests: a private folder per test, whole-file reads and writes, and
// the launcher's diagnostic log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runko::test {

// A new, empty folder in the system's temporary directory, named after the
// running test, removed with everything in it when the object goes. Tests run
// in parallel on one Wine prefix, so every test works in its own folder. With
// RUNKO_KEEP_TEST_FILES=yes the folder is kept for inspection.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder's path, without a trailing backslash.
    const std::wstring& path() const { return path_; }
    // path() + "\" + name.
    std::wstring file(const std::wstring& name) const;
    // Creates a subfolder (and its parents) and returns its path.
    std::wstring subfolder(const std::wstring& name) const;

private:
    std::wstring path_;
};

bool pathExists(const std::wstring& path);
// A symbolic link at `link` to the existing `target`, made by the Linux ln:
// Wine 8's CreateSymbolicLinkW answers success and makes nothing. Wine shows a
// Unix link to a directory as a directory with FILE_ATTRIBUTE_REPARSE_POINT, a
// link to a file as that file, and a dangling link not at all (CREATE_NEW on
// its name fails with ERROR_FILE_EXISTS): to get one, remove the target after.
// False when the link did not appear within five seconds.
bool makeUnixSymlink(const std::wstring& target, const std::wstring& link);
// Removes a path with the Linux rm -rf, which never follows links.
bool removeUnixPath(const std::wstring& path);
void removeTree(const std::wstring& path);

std::optional<std::vector<uint8_t>> readFileBytes(const std::wstring& path);
bool writeFileBytes(const std::wstring& path, const std::vector<uint8_t>& bytes);
bool writeTextFile(const std::wstring& path, const std::string& bytes);

// A UTF-8 text file as UTF-16, without its byte-order mark; none when the
// file cannot be read. `hadBom` tells whether it began with one.
std::optional<std::wstring> readUtf8File(const std::wstring& path, bool* hadBom = nullptr);

// The names (without folder) of the files in a folder matching a wildcard.
std::vector<std::wstring> filesMatching(const std::wstring& folder, const std::wstring& pattern);

// The launcher's log files in a base temporary directory: "osd_nlog_N.log",
// ordered by N.
std::vector<std::wstring> logFilesIn(const std::wstring& folder);
// The path of osd_nlog_N.log in a folder.
std::wstring logFilePath(const std::wstring& folder, int number);

// The log split into lines (CR LF or LF ends a line; no empty last element for
// a final line end).
std::vector<std::wstring> splitLines(const std::wstring& text);

// A file's bytes split at each line feed (a CR stays with its line); empty when
// the file cannot be read.
std::vector<std::string> fileLines(const std::wstring& path);

// A log line's "[s:ms] " prefix: its two numbers and the text behind it.
struct LogLine {
    long seconds = 0;
    long milliseconds = 0;
    std::wstring message;
};
std::optional<LogLine> parseLogLine(const std::wstring& line);

// The full long form of a path (GetFullPathNameW, then GetLongPathNameW).
std::wstring longPath(const std::wstring& path);

}  // namespace runko::test
