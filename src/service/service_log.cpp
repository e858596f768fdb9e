#include "service/service_log.h"

#include <cstring>

#include "diag/decimal.h"
#include "diag/text_format.h"
#include "service/event_source.h"

namespace runko::service {

namespace {

LogTime logTime(const SYSTEMTIME& t) {
    return LogTime{int(t.wYear),   int(t.wMonth),  int(t.wDay),         int(t.wHour),
                   int(t.wMinute), int(t.wSecond), int(t.wMilliseconds)};
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool renameReplacing(const std::wstring& from, const std::wstring& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

std::string errorDescription(DWORD error) { return diag::formatNarrow("error %d: %S", error, systemErrorText(error)); }

// Whether the live file can be renamed now: a program that holds it open
// without delete sharing (a viewer, an editor) prevents it. Tried before
// anything is shifted, so a failed rotation loses none of the older files.
bool canRename(const std::wstring& path, DWORD& error) {
    platform::UniqueFile probe(CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    error = probe ? ERROR_SUCCESS : GetLastError();
    return bool(probe);
}

}  // namespace

ServiceLog::ServiceLog(std::wstring path, ServiceLogOptions options)
    : path_(std::move(path)), options_(std::move(options)), filter_(options_.timestampOutput) {
    rotateAt_ = options_.limits.maxBytes;
}

ServiceLog::ServiceLog(std::wstring path, ServiceLogLimits limits)
    : ServiceLog(std::move(path), ServiceLogOptions{limits, false, nullptr}) {}

std::string ServiceLog::now() const {
    SYSTEMTIME time{};
    if (options_.clock) {
        time = options_.clock();
    } else {
        GetLocalTime(&time);
    }
    return timestampText(logTime(time));
}

// The caller holds the lock. Append access puts each write at the end of the file, and the sharing
// flags let others read, rename or delete it meanwhile.
bool ServiceLog::openFile() {
    file_.reset(CreateFileW(path_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_) return false;
    LARGE_INTEGER size{};
    size_ = GetFileSizeEx(file_.get(), &size) ? uint64_t(size.QuadPart) : 0;
    return true;
}

std::string ServiceLog::shiftFiles() {
    const int keep = options_.limits.keep;
    DWORD error = 0;
    if (!canRename(path_, error)) return "cannot rename it (" + errorDescription(error) + ")";
    if (keep < 1) {
        if (!DeleteFileW(path_.c_str())) return "cannot delete it (" + errorDescription(GetLastError()) + ")";
        return std::string();
    }
    const std::wstring oldest = rotatedName(path_, keep);
    if (exists(oldest) && !DeleteFileW(oldest.c_str())) {
        return diag::formatNarrow("cannot delete %S (", oldest) + errorDescription(GetLastError()) + ")";
    }
    for (int index = keep - 1; index >= 1; --index) {
        const std::wstring from = rotatedName(path_, index);
        if (exists(from) && !renameReplacing(from, rotatedName(path_, index + 1))) {
            return diag::formatNarrow("cannot rename %S (", from) + errorDescription(GetLastError()) + ")";
        }
    }
    if (!renameReplacing(path_, rotatedName(path_, 1))) {
        return "cannot rename it (" + errorDescription(GetLastError()) + ")";
    }
    return std::string();
}

void ServiceLog::rotateLocked() {
    file_.reset();
    const std::string problem = shiftFiles();
    openFile();
    if (problem.empty()) {
        rotateAt_ = options_.limits.maxBytes;
        return;
    }
    // Writing goes on in this file; the next try waits for another bound's
    // worth, so a file that stays held open costs one try per bound, not one
    // per line.
    rotateAt_ = size_ + options_.limits.maxBytes;
    const std::string note =
        ownLine(now(), "could not rotate the service log: " + problem + "; writing goes on in this file");
    DWORD written = 0;
    if (file_ && WriteFile(file_.get(), note.data(), DWORD(note.size()), &written, nullptr)) size_ += written;
}

bool ServiceLog::open(const std::string& header) {
    std::lock_guard<std::mutex> guard(lock_);
    createParentFolders(path_);
    if (!openFile()) return false;
    if (size_ >= options_.limits.maxBytes) rotateLocked();
    if (!file_) return false;
    appendLocked(ownLine(now(), header));
    return true;
}

bool ServiceLog::isOpen() {
    std::lock_guard<std::mutex> guard(lock_);
    return bool(file_);
}

// Rotates only between two lines, as the Java side rotates the output files:
// every line lies whole in one file, and a file ends with the line that
// passed the size.
void ServiceLog::appendLocked(const std::string& text) {
    for (size_t at = 0; at < text.size() && file_;) {
        // Up to the first line end at which the file reaches its next rotation
        // size, in one write; all of it when that lies beyond the text.
        const uint64_t room = rotateAt_ > size_ ? rotateAt_ - size_ : 0;
        size_t newline = std::string::npos;
        if (room <= text.size() - at) newline = text.find('\n', at + (room > 0 ? size_t(room) - 1 : 0));
        const size_t end = newline == std::string::npos ? text.size() : newline + 1;
        DWORD written = 0;
        if (!WriteFile(file_.get(), text.data() + at, DWORD(end - at), &written, nullptr)) return;
        size_ += written;
        at = end;
        if (newline != std::string::npos) rotateLocked();
    }
}

void ServiceLog::write(const char* data, size_t size) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!file_) return;
    std::string kept;
    filter_.filter(data, size, options_.timestampOutput ? now() : std::string(), kept);
    appendLocked(kept);
}

void ServiceLog::writeLine(const std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!file_) return;
    std::string lines;
    filter_.endLine(lines);
    lines += ownLine(now(), text);
    appendLocked(lines);
}

void ServiceLog::close() {
    std::lock_guard<std::mutex> guard(lock_);
    if (file_) {
        std::string rest;
        filter_.endLine(rest);
        appendLocked(rest);
    }
    file_.reset();
}

void createParentFolders(const std::wstring& filePath) {
    constexpr const wchar_t* kSeparators = L"\\/";
    // A share's root ("\\host\share") is never created: start below it.
    size_t start = 0;
    if (filePath.compare(0, 2, L"\\\\") == 0) {
        const size_t server = filePath.find_first_of(kSeparators, 2);
        start = server == std::wstring::npos ? server : filePath.find_first_of(kSeparators, server + 1);
        if (start == std::wstring::npos) return;
    }
    // Each folder from the top down; those that exist refuse, which is fine.
    for (size_t at = filePath.find_first_of(kSeparators, start + 1); at != std::wstring::npos;
         at = filePath.find_first_of(kSeparators, at + 1)) {
        const std::wstring folder = filePath.substr(0, at);
        if (folder.back() == L':') continue;  // a drive
        CreateDirectoryW(folder.c_str(), nullptr);
    }
}

std::wstring systemErrorText(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length && buffer ? std::wstring(buffer, length) : std::wstring();
    if (buffer) LocalFree(buffer);
    // Some of the system's texts hold a line break inside: one line is shown.
    for (wchar_t& c : text) {
        if (c == L'\r' || c == L'\n') c = L' ';
    }
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    return text;
}

std::wstring rotatedName(const std::wstring& path, int index) { return path + L"." + diag::wideDecimal(index); }

std::string runHeader(const std::wstring& serviceName, DWORD processId, const std::string& executable) {
    return diag::formatNarrow("service '%S' process %d started: %s", serviceName, int(processId), executable);
}

std::string lastLines(const std::string& text, size_t count, bool cutAtStart) {
    size_t begin = 0;
    // With no line feed at all, the whole text is one partial line and the result is empty.
    if (cutAtStart) {
        const size_t firstEnd = text.find('\n');
        begin = firstEnd == std::string::npos ? text.size() : firstEnd + 1;
    }
    size_t end = text.size();
    while (end > begin && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    // Walk back over `count` line feeds; the lines start after the last one.
    size_t start = end;
    // For "a\nb\nc\r\n" and a count of 2, the trailing line end is already off; the walk meets the
    // feed before c, then the one before b, and returns "b\nc". With fewer lines it stops at
    // `begin`.
    for (size_t seen = 0; start > begin; --start) {
        if (text[start - 1] == '\n' && ++seen == count) break;
    }
    // The loop never matches a count of 0 and would give the whole text, hence the separate case.
    return count == 0 ? std::string() : text.substr(start, end - start);
}

std::string fileTail(const std::wstring& path, size_t maxBytes, bool& cutAtStart) {
    cutAtStart = false;
    platform::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::string();
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) return std::string();
    LARGE_INTEGER start{};
    // A file of 10000 bytes with a limit of 8192 is read from offset 1808, and the flag tells
    // lastLines to skip the broken first line.
    if (uint64_t(size.QuadPart) > maxBytes) {
        start.QuadPart = size.QuadPart - LONGLONG(maxBytes);
        cutAtStart = true;
    }
    if (!SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN)) return std::string();
    std::string tail(size_t(size.QuadPart - start.QuadPart), '\0');
    DWORD got = 0;
    if (!ReadFile(file.get(), tail.data(), DWORD(tail.size()), &got, nullptr)) return std::string();
    // Fewer bytes may arrive than the size promised, so the unread zeros are cut off.
    tail.resize(got);
    return tail;
}

// `ending` is the rest of a sentence without its full stop, such as "ended with exit code 3".
std::wstring failureEventText(const std::wstring& serviceName, const std::wstring& ending, const std::wstring& logPath,
                              const std::string& lastLogLines) {
    std::wstring text =
        L"The service '" + serviceName + L"' " + ending + L".\r\nThe last lines of its log " + logPath + L":\r\n";
    // The log holds what the JVM wrote, in its own code page; each byte is
    // widened, which keeps ASCII intact and never fails.
    for (unsigned char c : lastLogLines) text += wchar_t(c);
    return text;
}

bool reportFailureEvent(const std::wstring& serviceName, const std::wstring& text) {
    struct EventSourceTraits {
        static HANDLE empty() { return nullptr; }
        static void close(HANDLE h) { DeregisterEventSource(h); }
    };
    platform::UniqueResource<HANDLE, EventSourceTraits> source(RegisterEventSourceW(nullptr, serviceName.c_str()));
    if (!source) return false;
    const std::wstring safe = eventLogSafeText(text);
    const wchar_t* strings[] = {safe.c_str()};
    return ReportEventW(source.get(), EVENTLOG_ERROR_TYPE, 0, kEventMessageId, nullptr, 1, 0, strings, nullptr) !=
           FALSE;
}

}  // namespace runko::service
