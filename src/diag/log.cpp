#include <windows.h>

#include "diag/log.h"

#include <mutex>

#include "platform/codepage.h"
#include "platform/win32.h"

namespace runko::diag {
namespace {

// The log switches and the executable's name in the header are read into
// 6000-character buffers: a longer value counts as not set, a longer name
// leaves the header without it.
constexpr size_t kVariableCapacity = 6000;
constexpr size_t kModuleNameCapacity = 6000;

struct LogState {
    bool setUpDone = false;
    std::optional<std::wstring> fileName;
    HANDLE file = INVALID_HANDLE_VALUE;  // open only while a line is written
    long long clockMs = 0;
    LogDirectorySource directorySource = nullptr;
};

// Created at the first log call, which happens on the main thread before any
// other thread exists, and never destroyed: a log call during process exit must
// still find it. Re-entrant because the set-up itself logs (the temporary
// directory search), and those nested calls must find set-up done and drop out.
std::recursive_mutex& logLock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

LogState& state() {
    static auto* s = new LogState;
    return *s;
}

long long systemTimeMs() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER value;
    value.LowPart = now.dwLowDateTime;
    value.HighPart = now.dwHighDateTime;
    return static_cast<long long>(value.QuadPart / 10000);
}

// UTF-8 text as a text-mode stream writes it: a line feed becomes CR LF.
std::string toLogBytes(const std::wstring& text) {
    std::wstring crlf;
    crlf.reserve(text.size() + 8);
    for (wchar_t c : text) {
        if (c == L'\n') crlf += L'\r';
        crlf += c;
    }
    return platform::toUtf8(crlf);
}

void writeBytes(HANDLE file, const std::string& bytes) {
    DWORD written = 0;
    if (!bytes.empty()) WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
}

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

// Opens the log for writing from the start ("w"): truncates, writes the BOM.
HANDLE openTruncated(const std::wstring& name) {
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) writeBytes(file, kUtf8Bom);
    return file;
}

// Creates a log file that did not exist, with the BOM. Creating anew never
// follows a link: a name taken by a file or a (dangling) link fails with
// ERROR_FILE_EXISTS, and so does a name another process took a moment ago.
HANDLE createNew(const std::wstring& name) {
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) writeBytes(file, kUtf8Bom);
    return file;
}

// Opens the log again for appending ("a"): the file this process created, so
// a name that has gone in between is not made again.
HANDLE openForAppend(const std::wstring& name) {
    HANDLE file = CreateFileW(name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return file;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) && size.QuadPart == 0) writeBytes(file, kUtf8Bom);
    return file;
}

void closeFile(LogState& s) {
    if (s.file != INVALID_HANDLE_VALUE) CloseHandle(s.file);
    s.file = INVALID_HANDLE_VALUE;
}

bool variableIsYes(const char* name) {
    return platform::environmentVariable(std::string(name), kVariableCapacity) == "yes";
}

// The directory for the log: what the source names, else "c:\".
std::wstring logDirectory(const LogState& s) {
    std::wstring directory = s.directorySource ? s.directorySource() : std::wstring();
    if (directory.empty()) return L"c:\\";
    if (directory.back() != L'\\' && directory.back() != L'/') directory += L'\\';
    return directory;
}

// Truncates an existing log file that is no link ("w", with the BOM): the
// link itself is opened, seen, and left alone.
HANDLE truncateExistingFile(const std::wstring& name) {
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return file;
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    writeBytes(file, kUtf8Bom);
    return file;
}

// Creates the first osd_nlog_N.log (N from 1 to 999) that can be created
// anew: a number whose name exists, as a file or as a link, is passed over,
// and so simultaneous starts each get a file of their own. When all are
// taken, number 1000 is taken whatever (unless it is a link). Any other
// failure (a folder that cannot be written) ends the search. The name is
// empty when no file was opened.
HANDLE createNumberedLog(const std::wstring& directory, std::wstring& name) {
    for (int n = 1; n <= 1000; ++n) {
        name = formatWide(L"%sosd_nlog_%d.log", directory, n);
        HANDLE file = createNew(name);
        if (file != INVALID_HANDLE_VALUE) return file;
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
        if (n == 1000 && (file = truncateExistingFile(name)) != INVALID_HANDLE_VALUE) return file;
    }
    name.clear();
    return INVALID_HANDLE_VALUE;
}

// "Fri Dec 18 14:10:14 2026\n", the classic 24-character form and its line end.
std::string classicLocalTime() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return formatNarrow("%s %s %2d %02d:%02d:%02d %d\n", days[t.wDayOfWeek % 7], months[(t.wMonth + 11) % 12], t.wDay,
                        t.wHour, t.wMinute, t.wSecond, t.wYear);
}

void writeHeader(HANDLE file) {
    const std::wstring module = platform::moduleFileName(kModuleNameCapacity);
    writeBytes(file, toLogBytes(formatWide(L"Started executable %s at %S\n", module, classicLocalTime())));
    FlushFileBuffers(file);
}

// Decides once per process whether the log is on and, if so, opens it.
void setUpLog(LogState& s) {
    s.setUpDone = true;
    if (!variableIsYes("RUNKO_LOG") && !variableIsYes("OSTRAND_LOG")) return;
    std::wstring name;
    s.file = createNumberedLog(logDirectory(s), name);
    s.fileName = name;
    if (s.file == INVALID_HANDLE_VALUE) {
        s.fileName = L"c:\\osd_nlog";
        s.file = openTruncated(*s.fileName);
        if (s.file == INVALID_HANDLE_VALUE) return;
    }
    writeHeader(s.file);
    s.clockMs = systemTimeMs();
}

}  // namespace

void writeLogLine(bool isError, const wchar_t* format, FormatArgs args) {
    std::lock_guard<std::recursive_mutex> guard(logLock());
    LogState& s = state();
    if (s.fileName && s.file == INVALID_HANDLE_VALUE) s.file = openForAppend(*s.fileName);
    if (!s.setUpDone) setUpLog(s);
    if (s.file == INVALID_HANDLE_VALUE) return;

    const int32_t elapsed = static_cast<int32_t>(systemTimeMs() - s.clockMs);
    std::wstring line = formatWide(L"[%d:%d] ", elapsed / 1000, elapsed % 1000);
    if (isError) line += L"ERROR: ";
    line += formatWideArgs(format, args);
    line += L'\n';
    writeBytes(s.file, toLogBytes(line));
    closeFile(s);
}

void setLogDirectorySource(LogDirectorySource source) {
    std::lock_guard<std::recursive_mutex> guard(logLock());
    state().directorySource = source;
}

std::optional<std::wstring> logFileName() {
    std::lock_guard<std::recursive_mutex> guard(logLock());
    return state().fileName;
}

}  // namespace runko::diag
