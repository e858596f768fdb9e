#include "service/service_log.h"

#include <cstring>

#include "diag/text_format.h"
#include "service/event_source.h"

namespace runko::service {

ServiceLog::ServiceLog(std::wstring path, ServiceLogLimits limits) : path_(std::move(path)), limits_(limits) {}

bool ServiceLog::openFile() {
    file_.reset(CreateFileW(path_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_) return false;
    LARGE_INTEGER size{};
    size_ = GetFileSizeEx(file_.get(), &size) ? uint64_t(size.QuadPart) : 0;
    return true;
}

void ServiceLog::rotate() {
    file_.reset();
    DeleteFileW(rotatedName(path_, limits_.keep).c_str());
    for (int index = limits_.keep - 1; index >= 1; --index) {
        MoveFileExW(rotatedName(path_, index).c_str(), rotatedName(path_, index + 1).c_str(),
                    MOVEFILE_REPLACE_EXISTING);
    }
    if (limits_.keep >= 1) {
        MoveFileExW(path_.c_str(), rotatedName(path_, 1).c_str(), MOVEFILE_REPLACE_EXISTING);
    } else {
        DeleteFileW(path_.c_str());
    }
    openFile();
}

bool ServiceLog::open(const std::string& header) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!openFile()) return false;
    if (size_ >= limits_.maxBytes) rotate();
    if (!file_) return false;
    const std::string line = header + "\r\n";
    DWORD written = 0;
    if (WriteFile(file_.get(), line.data(), DWORD(line.size()), &written, nullptr)) size_ += written;
    return true;
}

// Rotates only between two lines, as the Java side rotates the output files:
// every line lies whole in one file, and a file ends with the line that
// passed the size.
void ServiceLog::write(const char* data, size_t size) {
    std::lock_guard<std::mutex> guard(lock_);
    for (size_t at = 0; at < size && file_;) {
        const void* newline = std::memchr(data + at, '\n', size - at);
        const size_t end = newline ? size_t(static_cast<const char*>(newline) - data) + 1 : size;
        DWORD written = 0;
        if (!WriteFile(file_.get(), data + at, DWORD(end - at), &written, nullptr)) return;
        size_ += written;
        at = end;
        if (newline && size_ >= limits_.maxBytes) rotate();
    }
}

void ServiceLog::writeLine(const std::string& line) {
    const std::string text = line + "\r\n";
    write(text.data(), text.size());
}

void ServiceLog::close() {
    std::lock_guard<std::mutex> guard(lock_);
    file_.reset();
}

std::wstring rotatedName(const std::wstring& path, int index) { return path + L"." + std::to_wstring(index); }

std::string runHeader(const SYSTEMTIME& t, DWORD processId, const std::string& executable) {
    return diag::formatNarrow("---- %04d-%02d-%02d %02d:%02d:%02d service process %d started: %s", int(t.wYear),
                              int(t.wMonth), int(t.wDay), int(t.wHour), int(t.wMinute), int(t.wSecond), int(processId),
                              executable);
}

std::string lastLines(const std::string& text, size_t count, bool cutAtStart) {
    size_t begin = 0;
    if (cutAtStart) {
        const size_t firstEnd = text.find('\n');
        begin = firstEnd == std::string::npos ? text.size() : firstEnd + 1;
    }
    size_t end = text.size();
    while (end > begin && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    // Walk back over `count` line feeds; the lines start after the last one.
    size_t start = end;
    for (size_t seen = 0; start > begin; --start) {
        if (text[start - 1] == '\n' && ++seen == count) break;
    }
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
    if (uint64_t(size.QuadPart) > maxBytes) {
        start.QuadPart = size.QuadPart - LONGLONG(maxBytes);
        cutAtStart = true;
    }
    if (!SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN)) return std::string();
    std::string tail(size_t(size.QuadPart - start.QuadPart), '\0');
    DWORD got = 0;
    if (!ReadFile(file.get(), tail.data(), DWORD(tail.size()), &got, nullptr)) return std::string();
    tail.resize(got);
    return tail;
}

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
    const wchar_t* strings[] = {text.c_str()};
    return ReportEventW(source.get(), EVENTLOG_ERROR_TYPE, 0, kEventMessageId, nullptr, 1, 0, strings, nullptr) !=
           FALSE;
}

}  // namespace runko::service
