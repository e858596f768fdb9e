/*
 * Gives each test a private folder, whole-file reads and writes, and readers for the launcher's
 * numbered logs. TempFolder claims a name by creating the directory and passes it to removeTree at
 * the end. The link helpers start Linux programs through Wine and poll the file system for the
 * outcome. Read failures come back as an empty optional or list, so the calling test decides what
 * they mean. For logs, logFilesIn finds and orders the files, splitLines cuts their text and
 * parseLogLine checks a line's prefix.
 */
#include <windows.h>

#include "support/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <functional>

#include "support/process.h"

namespace runko::test {
namespace {

std::wstring systemTempPath() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    // The returned length excludes the terminator and is 0 on failure, which gives an empty path.
    // GetTempPathW ends its result with a backslash; it is stripped because callers add their own.
    std::wstring path(buffer, length);
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

// Letters, digits and "_" of the running test's name, at most 60 of them.
std::wstring currentTestName() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // There is no current test outside a running one, for example during global setup.
    std::string name = info ? std::string(info->test_suite_name()) + "_" + info->name() : "notest";
    std::wstring safe;
    // Parameterized tests have "/" in their names, which would otherwise split the path.
    for (char c : name) safe += (std::isalnum(static_cast<unsigned char>(c)) ? wchar_t(c) : L'_');
    // The limit leaves room for file names below MAX_PATH.
    if (safe.size() > 60) safe.resize(60);
    return safe;
}

bool keepTestFiles() {
    wchar_t value[8] = {};
    // On success the function returns the length without the terminator, so 3 fits "yes" alone
    // among accepted values. A longer value that overflows the buffer returns the size needed and
    // fails the first test.
    return GetEnvironmentVariableW(L"RUNKO_KEEP_TEST_FILES", value, 8) == 3 && std::wstring(value) == L"yes";
}

bool isDots(const wchar_t* name) { return !wcscmp(name, L".") || !wcscmp(name, L".."); }

// The Unix path Wine maps a Windows path to (wine_get_unix_file_name, an
// export of Wine's kernel32); the path need not exist.
std::string unixPathOf(const std::wstring& path) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    // The export is looked up at run time because Windows' own kernel32 lacks it. There the result
    // is an empty string, which the callers turn into false.
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return std::string();
    char* name = unixName(path.c_str());
    if (!name) return std::string();
    std::string result = name;
    // Wine allocates the name on the process heap, so it is copied first and then released here.
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// Widens byte by byte without decoding, so the text has to be ASCII.
std::wstring widenedBytes(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Starts a Linux program of /bin (Wine starts it by its Z: path). Wine gives
// back a handle that cannot be waited for and no exit code, so callers judge
// the result by what appears.
bool startUnixProgram(const std::wstring& name, const std::vector<std::string>& arguments) {
    std::wstring command = name;
    // The quotes keep an argument with blanks together; quotes inside an argument are not escaped.
    for (const std::string& argument : arguments) command += L" \"" + widenedBytes(argument) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const std::wstring program = L"Z:\\bin\\" + name;
    // CreateProcessW may write to the command line, so it gets the string's own mutable buffer.
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// Polls for up to five seconds.
bool eventually(const std::function<bool()>& condition) {
    // 250 rounds of 20 ms make the five seconds. The condition is tested before the first sleep,
    // so an immediate result costs no wait.
    for (int i = 0; i < 250; ++i) {
        if (condition()) return true;
        Sleep(20);
    }
    return false;
}

}  // namespace

bool removeUnixPath(const std::wstring& path) {
    const std::string unixPath = unixPathOf(path);
    // An empty path means the name could not be translated, and rm must not be started with it.
    if (unixPath.empty() || !startUnixProgram(L"rm", {"-rf", unixPath})) return false;
    // A path that was already absent also counts as removed, once rm has started.
    return eventually([&] { return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES; });
}

bool makeUnixSymlink(const std::wstring& target, const std::wstring& link) {
    const std::string unixTarget = unixPathOf(target), unixLink = unixPathOf(link);
    // ln would accept a missing target, but Wine hides dangling links, so the wait below would run
    // its full time for nothing.
    if (unixTarget.empty() || unixLink.empty() || GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    if (!startUnixProgram(L"ln", {"-s", unixTarget, unixLink})) return false;
    return eventually([&] { return GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES; });
}

TempFolder::TempFolder() {
    // Shared by all folders of the process, so two in one test differ; the process id separates
    // parallel test programs. A name looks like rkt_Suite_Case_4242_1.
    static std::atomic<int> counter{0};
    const std::wstring base =
        systemTempPath() + L"\\rkt_" + currentTestName() + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring candidate = base + std::to_wstring(++counter);
        // Creation fails when the name exists, so success proves the folder is new. A leftover
        // from an earlier process with the same id is skipped by the next number.
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
    }
    // This marks the test as failed but does not stop it; path_ stays empty, and the destructor
    // then removes nothing.
    ADD_FAILURE() << "could not create a temporary folder below " << utf8(base);
}

TempFolder::~TempFolder() {
    if (!path_.empty() && !keepTestFiles()) removeTree(path_);
}

std::wstring TempFolder::file(const std::wstring& name) const { return path_ + L"\\" + name; }

std::wstring TempFolder::subfolder(const std::wstring& name) const {
    std::wstring path = file(name);
    // Starts behind path_ and its backslash and creates each longer prefix: for a\b first a, then
    // a\b. A level that already exists makes the call fail, which is ignored.
    for (size_t at = path_.size() + 1; at <= path.size(); ++at) {
        if (at == path.size() || path[at] == L'\\') CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    }
    return path;
}

bool pathExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void removeTree(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    // DeleteFileW refuses read-only files, so the attribute has to go first.
    SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(path.c_str());
        return;
    }
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // Without this check the recursion would enter the folder itself and its parent.
            if (!isDots(found.cFileName)) removeTree(path + L"\\" + found.cFileName);
        } while (FindNextFileW(search, &found));
        // The search must be closed before the folder is removed, as its open handle can keep the
        // directory in place.
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}

std::optional<std::vector<uint8_t>> readFileBytes(const std::wstring& path) {
    // Sharing all access lets a test read a log that another process still has open for writing.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    DWORD got = 0;
    bool ok = true;
    // A successful read of zero bytes is the end of the file. A failed read leaves ok false, and
    // the bytes gathered so far are discarded.
    while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr)) && got > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    CloseHandle(file);
    if (!ok) return std::nullopt;
    return bytes;
}

bool writeFileBytes(const std::wstring& path, const std::vector<uint8_t>& bytes) {
    // An existing file is replaced, and no other process can open it during the write. A short
    // write counts as failure.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD wrote = 0;
    const bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &wrote, nullptr) && wrote == bytes.size();
    CloseHandle(file);
    return ok;
}

bool writeTextFile(const std::wstring& path, const std::string& bytes) {
    return writeFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

std::optional<std::wstring> readUtf8File(const std::wstring& path, bool* hadBom) {
    std::optional<std::vector<uint8_t>> bytes = readFileBytes(path);
    if (!bytes) return std::nullopt;
    std::string text(bytes->begin(), bytes->end());
    // Text shorter than three bytes simply compares unequal, so an empty file works. When the file
    // cannot be read, hadBom is left untouched.
    const bool bom = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
    if (hadBom) *hadBom = bom;
    return fromUtf8(bom ? text.substr(3) : text);
}

std::vector<std::wstring> filesMatching(const std::wstring& folder, const std::wstring& pattern) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\" + pattern).c_str(), &found);
    // A missing folder and a pattern without matches both give an empty list.
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (!isDots(found.cFileName)) names.emplace_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

std::wstring logFilePath(const std::wstring& folder, int number) {
    return folder + L"\\osd_nlog_" + std::to_wstring(number) + L".log";
}

std::vector<std::wstring> logFilesIn(const std::wstring& folder) {
    // The wildcard also matches names such as "osd_nlog_7.log.bak" on some
    // file systems (8.3 matching), so keep only the exact form.
    std::vector<std::pair<long, std::wstring>> numbered;
    for (const std::wstring& name : filesMatching(folder, L"osd_nlog_*.log")) {
        // "osd_nlog_" has 9 characters and ".log" 4, so a name of 13 or fewer has no number. In
        // osd_nlog_12.log, 15 long, the digits are the 2 characters from index 9.
        if (name.size() <= 13 || name.compare(name.size() - 4, 4, L".log") != 0) continue;
        const std::wstring digits = name.substr(9, name.size() - 9 - 4);
        if (!std::all_of(digits.begin(), digits.end(), [](wchar_t c) { return std::iswdigit(c); })) continue;
        numbered.emplace_back(std::stol(digits), name);
    }
    // Pairs compare by number first, putting 2 before 10, whereas the names alone sort the other
    // way round.
    std::sort(numbered.begin(), numbered.end());
    std::vector<std::wstring> names;
    for (auto& entry : numbered) names.push_back(std::move(entry.second));
    return names;
}

std::vector<std::string> fileLines(const std::wstring& path) {
    std::vector<std::string> lines;
    const std::optional<std::vector<uint8_t>> bytes = readFileBytes(path);
    if (!bytes) return lines;
    const std::string text(bytes->begin(), bytes->end());
    // After a final line feed pos equals the size and the loop ends: "a\n\nb\n" gives "a", "" and
    // "b".
    for (size_t pos = 0, end; pos < text.size(); pos = end + 1) {
        end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(pos, end - pos));
    }
    return lines;
}

std::vector<std::wstring> splitLines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(start, end - start);
        // Removes only the one CR that belongs to the line end, so "a\r\n\r\nb" gives "a", "" and
        // "b".
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

namespace {

// A decimal number as printf's %d writes it: no sign, no leading zero.
bool readNumber(const std::wstring& text, size_t& at, long& value) {
    const size_t start = at;
    while (at < text.size() && std::iswdigit(text[at])) ++at;
    // Nine digits fit Windows' 32-bit long, so std::stol cannot overflow. "0" is accepted, "07" is
    // not. On failure at has already moved, so the caller must give up on the line.
    if (at == start || at - start > 9 || (text[start] == L'0' && at - start > 1)) return false;
    value = std::stol(text.substr(start, at - start));
    return true;
}

}  // namespace

// For "[12:345] ready", readNumber stops at the colon with 12, then at the bracket with 345, and
// the message is "ready". Milliseconds are not padded: "[3:7] x" parses, "[3:007] x" does not. The
// compare calls stay valid when at reaches the line's end.
std::optional<LogLine> parseLogLine(const std::wstring& line) {
    LogLine parsed;
    size_t at = 0;
    if (line.compare(0, 1, L"[") != 0) return std::nullopt;
    ++at;
    if (!readNumber(line, at, parsed.seconds) || line.compare(at, 1, L":") != 0) return std::nullopt;
    ++at;
    if (!readNumber(line, at, parsed.milliseconds) || line.compare(at, 2, L"] ") != 0) return std::nullopt;
    parsed.message = line.substr(at + 2);
    return parsed;
}

std::wstring longPath(const std::wstring& path) {
    std::wstring full(32768, L'\0');
    full.resize(GetFullPathNameW(path.c_str(), DWORD(full.size()), full.data(), nullptr));
    std::wstring longForm(32768, L'\0');
    const DWORD length = GetLongPathNameW(full.c_str(), longForm.data(), DWORD(longForm.size()));
    // GetLongPathNameW returns 0 for a path that does not exist, and the full path is then the
    // best answer.
    if (length == 0 || length >= longForm.size()) return full;
    longForm.resize(length);
    return longForm;
}

}  // namespace runko::test
