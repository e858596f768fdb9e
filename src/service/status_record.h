// What the service process tells monitoring about its application, kept in a
// small file beside the service log (`<executable>.<service name>.status`),
// replaced whole at every change so a reader never sees half of one. /status
// reads it without asking the service (and so without administrator rights);
// the file is believed only while the service process it names still lives
// (its process id and creation time), otherwise the service manager's state
// wins.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace runko::service {

struct StatusRecord {
    DWORD servicePid = 0;
    uint64_t serviceCreated = 0;  // the service process's creation time (FILETIME ticks)
    std::string state;            // "starting", "running", "restarting", "stopped"
    DWORD childPid = 0;           // 0 while no application runs
    uint64_t childStarted = 0;    // FILETIME ticks (UTC) of the application's start
    int restarts = 0;             // restarts since the service started
    int watchdogRestarts = 0;     // of them, those the watchdog caused
    uint64_t workingSet = 0;      // bytes, the application's last sample
    uint64_t committed = 0;       // bytes, its commit charge
    uint64_t sampled = 0;         // FILETIME ticks of that sample
    std::string health;           // "" (no check), "healthy", or why not
    uint64_t healthChecked = 0;   // FILETIME ticks
    bool hasLastExit = false;
    DWORD lastExitCode = 0;
    std::string lastEnding;  // why the last run ended: "stop request", "forced", "memory limit", ...
};

// "key=value" lines, the values on one line each.
std::string formatStatusRecord(const StatusRecord& record);
// None when the text is not a status record of ours.
std::optional<StatusRecord> parseStatusRecord(const std::string& text);

// "<folder of the service log>\<executable's name without .exe>.<service name>.status".
std::wstring statusFileFor(const std::wstring& serviceLogPath, const std::wstring& exePath,
                           const std::wstring& serviceName);
struct ServiceLogInputs;
std::wstring statusFile(const ServiceLogInputs& log, const std::wstring& serviceName);

// Writes a temporary file beside it and moves it over the old one.
bool writeStatusRecord(const std::wstring& path, const StatusRecord& record);
std::optional<StatusRecord> readStatusRecord(const std::wstring& path);

// Now, and a process's creation time, as FILETIME ticks; 0 when unknown.
uint64_t fileTimeNow();
uint64_t processCreationTime(HANDLE process);
// True when the process with this id runs and was created at `created`.
bool processStillLives(DWORD pid, uint64_t created);

// What /status prints beyond its first line, from a record it believes:
// while an application runs, its process, uptime, restarts, memory and last
// health check; when none runs, why the last run ended. `now` in FILETIME
// ticks.
std::vector<std::string> statusDetailLines(const StatusRecord& record, uint64_t now);

// The same as one JSON object for monitoring: `state` and `exitCode` are
// /status's own (its first line's state and its exit code), `record` the
// status file when it is believed.
struct StatusJsonInputs {
    std::string service;
    std::string state;  // "running", "stopped", "not_installed", ...
    int exitCode = 0;
    std::optional<DWORD> lastExitCode;  // the service manager's, when it has one
    std::optional<StatusRecord> record;
    uint64_t now = 0;
};
std::string statusJson(const StatusJsonInputs& inputs);
// A JSON string literal of 8-bit text (bytes at 0x80 and above as they are).
std::string jsonString(const std::string& text);

// Why a run of the application ended, in the words /status prints.
struct RunEndFacts {
    bool notStarted = false;
    bool stopRequested = false;
    bool forced = false;         // ended by force after the stop timeout
    bool crashed = false;        // the JVM left an error report
    bool outOfMemory = false;    // the JVM ended itself on OutOfMemoryError
    bool watchdog = false;       // the watchdog ended it
    bool startTimedOut = false;  // not ready within the start timeout
    DWORD exitCode = 0;
};
std::string runEnding(const RunEndFacts& facts);

// The service process's side: one record, rewritten at each change.
class StatusKeeper {
public:
    // Records this process and the state "starting".
    explicit StatusKeeper(std::wstring path);
    void childStarted(DWORD pid);
    void childSampled(uint64_t workingSet, uint64_t committed);
    // The watchdog's last health check: "healthy", or why not; stamped now.
    void healthChecked(const std::string& result);
    // The run ended; `restarting`: the restart policy starts it again.
    void childEnded(const RunEndFacts& facts, bool restarting);
    void stopped(const RunEndFacts& facts);
    const std::wstring& path() const { return path_; }

private:
    void writeLocked();

    std::wstring path_;
    std::mutex lock_;
    StatusRecord record_;
};

}  // namespace runko::service
