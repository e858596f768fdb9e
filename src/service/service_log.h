// The service log: what the service child writes on its standard output and
// error (the JVM's own messages, a stack trace from before the Java side's
// redirection) goes into a file beside the executable instead of being lost,
// with a header line per run. Bounded: past its size the file is rotated to
// name.1, name.2, ... and the oldest goes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/handles.h"

namespace runko::service {

struct ServiceLogLimits {
    uint64_t maxBytes = 4 * 1024 * 1024;
    int keep = 3;  // rotated files kept beside the current one
};

class ServiceLog {
public:
    ServiceLog(std::wstring path, ServiceLogLimits limits = {});
    // Opens for appending (rotating first when the file is already full) and
    // writes the run's header line. False when the file cannot be opened; the
    // output is then discarded as before.
    bool open(const std::string& header);
    // Appends raw bytes (thread-safe); rotates at the first line end after the
    // file has passed its size.
    void write(const char* data, size_t size);
    void writeLine(const std::string& line);
    void close();
    const std::wstring& path() const { return path_; }

private:
    bool openFile();
    void rotate();

    std::wstring path_;
    ServiceLogLimits limits_;
    std::mutex lock_;
    platform::UniqueFile file_;
    uint64_t size_ = 0;
};

// "<name>.1" for rotation index 1, and so on.
std::wstring rotatedName(const std::wstring& path, int index);
// The header line of a run: local time, process id, executable.
std::string runHeader(const SYSTEMTIME& time, DWORD processId, const std::string& executable);
// The last `count` lines of a text (a partial first line is left out when the
// text was cut from a longer one).
std::string lastLines(const std::string& text, size_t count, bool cutAtStart);
// The tail of a file: up to `maxBytes` from its end.
std::string fileTail(const std::wstring& path, size_t maxBytes, bool& cutAtStart);

// The Application event log entry of a failed run.
std::wstring failureEventText(const std::wstring& serviceName, const std::wstring& ending, const std::wstring& logPath,
                              const std::string& lastLogLines);
// Writes it with the service name as the event source; false when the event
// log refused it.
bool reportFailureEvent(const std::wstring& serviceName, const std::wstring& text);

}  // namespace runko::service
