// The service log: what the service child writes on its standard output and
// error (the JVM's own messages, a stack trace from before the Java side's
// redirection) goes into a file beside the executable instead of being lost,
// with a header line per run. Our own lines are marked and timestamped, the
// application's output is kept so that it cannot pass for them
// (service_log_rules.h). Bounded: past its size the file is rotated to name.1,
// name.2, ... and the oldest goes; when it cannot be renamed (a viewer holds it
// open), writing goes on in it with a line that says so, and the next attempt
// waits until it has grown by another bound, as for the output files.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/handles.h"
#include "service/service_log_rules.h"

namespace runko::service {

struct ServiceLogLimits {
    uint64_t maxBytes = 4 * 1024 * 1024;
    int keep = 3;  // rotated files kept beside the current one
};

struct ServiceLogOptions {
    ServiceLogLimits limits;
    bool timestampOutput = false;       // service.log_timestamps: the application's lines get a time too
    std::function<SYSTEMTIME()> clock;  // local time; none: the system's
};

class ServiceLog {
public:
    ServiceLog(std::wstring path, ServiceLogOptions options);
    ServiceLog(std::wstring path, ServiceLogLimits limits = {});
    // Creates the file's folder when it is missing, opens the file for
    // appending (rotating first when it is already full) and writes the run's
    // header as a line of ours. False when the file cannot be opened; the
    // error is the thread's last error.
    bool open(const std::string& header);
    bool isOpen();
    // The application's output (thread-safe); rotates at the first line end
    // after the file has passed its size.
    void write(const char* data, size_t size);
    // A line of our own, marked and timestamped; an application line left
    // open is ended first.
    void writeLine(const std::string& text);
    void close();
    const std::wstring& path() const { return path_; }

private:
    bool openFile();
    void appendLocked(const std::string& text);
    void rotateLocked();
    // Empty when the rotation is done, else what stood in its way.
    std::string shiftFiles();
    std::string now() const;

    std::wstring path_;
    ServiceLogOptions options_;
    std::mutex lock_;
    platform::UniqueFile file_;
    ChildOutputFilter filter_;
    uint64_t size_ = 0;
    uint64_t rotateAt_ = 0;  // the size at which the next rotation is tried
};

// Creates the folders of a file's path that do not exist yet; failures show
// when the file is opened.
void createParentFolders(const std::wstring& filePath);
// The system's text for an error code, without its line end; empty when the
// system has none.
std::wstring systemErrorText(DWORD error);

// "<name>.1" for rotation index 1, and so on.
std::wstring rotatedName(const std::wstring& path, int index);
// The header line of a run: service name, process id, executable (the line
// carries the time).
std::string runHeader(const std::wstring& serviceName, DWORD processId, const std::string& executable);
// The last `count` lines of a text (a partial first line is left out when the
// text was cut from a longer one).
std::string lastLines(const std::string& text, size_t count, bool cutAtStart);
// The tail of a file: up to `maxBytes` from its end.
std::string fileTail(const std::wstring& path, size_t maxBytes, bool& cutAtStart);

// The Application event log entry of a failed run.
std::wstring failureEventText(const std::wstring& serviceName, const std::wstring& ending, const std::wstring& logPath,
                              const std::string& lastLogLines);
// Writes it with the service name as the event source, control characters
// taken out (eventLogSafeText); false when the event log refused it.
bool reportFailureEvent(const std::wstring& serviceName, const std::wstring& text);

}  // namespace runko::service
