#include "service/status_record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "diag/log.h"
#include "env/paths.h"
#include "platform/handles.h"
#include "service/memory_limit.h"
#include "service/service_files.h"
#include "service/supervision_config.h"

namespace runko::service {
namespace {

constexpr const char* kFirstLine = "runko-status 1";
constexpr size_t kMaxStatusBytes = 64 * 1024;

uint64_t ticksOf(const FILETIME& time) { return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

std::string oneLine(std::string value) {
    for (char& c : value) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return value;
}

bool parseNumber(const std::string& text, uint64_t& value) {
    if (text.empty() || text.size() > 20) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + uint64_t(c - '0');
    }
    return true;
}

}  // namespace

std::string formatStatusRecord(const StatusRecord& r) {
    std::string text = std::string(kFirstLine) + "\n";
    auto add = [&text](const char* key, const std::string& value) { text += std::string(key) + "=" + value + "\n"; };
    add("service_pid", std::to_string(r.servicePid));
    add("service_created", std::to_string(r.serviceCreated));
    add("state", oneLine(r.state));
    add("child_pid", std::to_string(r.childPid));
    add("child_started", std::to_string(r.childStarted));
    add("restarts", std::to_string(r.restarts));
    add("watchdog_restarts", std::to_string(r.watchdogRestarts));
    add("working_set", std::to_string(r.workingSet));
    add("committed", std::to_string(r.committed));
    add("sampled", std::to_string(r.sampled));
    add("health", oneLine(r.health));
    add("health_checked", std::to_string(r.healthChecked));
    if (r.hasLastExit) {
        add("last_exit_code", std::to_string(r.lastExitCode));
        add("last_ending", oneLine(r.lastEnding));
    }
    return text;
}

std::optional<StatusRecord> parseStatusRecord(const std::string& text) {
    if (text.compare(0, strlen(kFirstLine) + 1, std::string(kFirstLine) + "\n") != 0) return std::nullopt;
    StatusRecord r;
    size_t pos = strlen(kFirstLine) + 1;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) return std::nullopt;
        const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        uint64_t number = 0;
        const bool numeric = parseNumber(value, number);
        if (key == "state")
            r.state = value;
        else if (key == "health")
            r.health = value;
        else if (key == "last_ending")
            r.lastEnding = value;
        else if (!numeric)
            return std::nullopt;
        else if (key == "service_pid")
            r.servicePid = DWORD(number);
        else if (key == "service_created")
            r.serviceCreated = number;
        else if (key == "child_pid")
            r.childPid = DWORD(number);
        else if (key == "child_started")
            r.childStarted = number;
        else if (key == "restarts")
            r.restarts = int(number);
        else if (key == "watchdog_restarts")
            r.watchdogRestarts = int(number);
        else if (key == "working_set")
            r.workingSet = number;
        else if (key == "committed")
            r.committed = number;
        else if (key == "sampled")
            r.sampled = number;
        else if (key == "health_checked")
            r.healthChecked = number;
        else if (key == "last_exit_code") {
            r.hasLastExit = true;
            r.lastExitCode = DWORD(number);
        }
        // A key of a later version is skipped.
    }
    if (r.servicePid == 0 || r.state.empty()) return std::nullopt;
    return r;
}

std::wstring statusFileFor(const std::wstring& serviceLogPath, const std::wstring& exePath,
                           const std::wstring& serviceName) {
    return fileBesideServiceLog(serviceLogPath, exePath, serviceName, L".status");
}

std::wstring statusFile(const ServiceLogInputs& log, const std::wstring& serviceName) {
    return statusFileFor(serviceLogPath(log), env::exePathW(), serviceName);
}

bool writeStatusRecord(const std::wstring& path, const StatusRecord& record) {
    const std::wstring temporary = path + L".new";
    const std::string text = formatStatusRecord(record);
    {
        platform::UniqueFile file(
            CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        if (!file || !WriteFile(file.get(), text.data(), DWORD(text.size()), &written, nullptr) ||
            written != text.size()) {
            const DWORD error = GetLastError();
            diag::logMessage(L"could not write the status file %s (%d)", temporary, error);
            return false;
        }
    }
    if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD error = GetLastError();
        diag::logMessage(L"could not replace the status file %s (%d)", path, error);
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

std::optional<StatusRecord> readStatusRecord(const std::wstring& path) {
    platform::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::nullopt;
    std::vector<char> bytes(kMaxStatusBytes);
    DWORD got = 0;
    if (!ReadFile(file.get(), bytes.data(), DWORD(bytes.size()), &got, nullptr)) return std::nullopt;
    return parseStatusRecord(std::string(bytes.data(), got));
}

uint64_t fileTimeNow() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return ticksOf(now);
}

uint64_t processCreationTime(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return ticksOf(created);
}

bool processStillLives(DWORD pid, uint64_t created) {
    platform::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid));
    if (!process) return false;
    if (WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) return false;
    return processCreationTime(process.get()) == created;
}

namespace {

constexpr uint64_t kTicksPerSecond = 10000000;

std::string megabytes(uint64_t bytes) { return std::to_string((bytes + (1u << 19)) >> 20) + " MB"; }

// "2h 05m 09s", with the days in front once there are any.
std::string duration(uint64_t seconds) {
    const auto part = [](uint64_t value) { return static_cast<unsigned long long>(value); };
    char text[64];
    snprintf(text, sizeof text, "%lluh %02llum %02llus", part(seconds / 3600 % 24), part(seconds / 60 % 60),
             part(seconds % 60));
    return seconds >= 86400 ? std::to_string(seconds / 86400) + "d " + text : std::string(text);
}

uint64_t secondsBetween(uint64_t from, uint64_t to) { return to > from ? (to - from) / kTicksPerSecond : 0; }

// "2027-01-03T01:52:07Z" for FILETIME ticks.
std::string isoTime(uint64_t ticks) {
    FILETIME time{DWORD(ticks), DWORD(ticks >> 32)};
    SYSTEMTIME utc{};
    if (ticks == 0 || !FileTimeToSystemTime(&time, &utc)) return {};
    char text[32];
    snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", utc.wYear, utc.wMonth, utc.wDay, utc.wHour,
             utc.wMinute, utc.wSecond);
    return text;
}

}  // namespace

std::vector<std::string> statusDetailLines(const StatusRecord& r, uint64_t now) {
    std::vector<std::string> lines;
    if (r.childPid != 0) {
        lines.push_back("Application process: " + std::to_string(r.childPid) + ", up " +
                        duration(secondsBetween(r.childStarted, now)) + ".");
    }
    lines.push_back("Restarts since the service started: " + std::to_string(r.restarts) +
                    (r.watchdogRestarts > 0 ? " (" + std::to_string(r.watchdogRestarts) + " by the watchdog)." : "."));
    if (r.childPid != 0 && r.sampled != 0) {
        lines.push_back("Memory: working set " + megabytes(r.workingSet) + ", committed " + megabytes(r.committed) +
                        ".");
    }
    if (!r.health.empty()) lines.push_back("Health: " + r.health + " (" + isoTime(r.healthChecked) + ").");
    if (r.childPid == 0 && r.hasLastExit) {
        lines.push_back("Last run ended: " + r.lastEnding + ", exit code " + std::to_string(r.lastExitCode) + ".");
    }
    return lines;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string statusJson(const StatusJsonInputs& in) {
    std::string json = "{";
    auto field = [&json](const char* name, const std::string& value) {
        if (json.size() > 1) json += ",";
        json += "\"" + std::string(name) + "\":" + value;
    };
    auto number = [](uint64_t value) { return std::to_string(value); };
    const std::string null = "null";
    field("service", jsonString(in.service));
    field("state", jsonString(in.state));
    field("exitCode", std::to_string(in.exitCode));
    const StatusRecord* r = in.record ? &*in.record : nullptr;
    const bool running = r && r->childPid != 0;
    field("servicePid", r ? number(r->servicePid) : null);
    field("pid", running ? number(r->childPid) : null);
    field("uptimeSeconds", running ? number(secondsBetween(r->childStarted, in.now)) : null);
    field("restarts", r ? number(uint64_t(r->restarts)) : null);
    field("watchdogRestarts", r ? number(uint64_t(r->watchdogRestarts)) : null);
    field("workingSetBytes", running && r->sampled ? number(r->workingSet) : null);
    field("committedBytes", running && r->sampled ? number(r->committed) : null);
    field("health", r && !r->health.empty() ? jsonString(r->health) : null);
    field("healthChecked", r && r->healthChecked ? jsonString(isoTime(r->healthChecked)) : null);
    std::optional<DWORD> lastExit = in.lastExitCode;
    if (r && r->hasLastExit) lastExit = r->lastExitCode;
    field("lastExitCode", lastExit ? number(*lastExit) : null);
    field("lastEnding", r && r->hasLastExit ? jsonString(r->lastEnding) : null);
    return json + "}";
}

std::string runEnding(const RunEndFacts& facts) {
    if (facts.notStarted) return "not started";
    if (facts.forced) return "forced after the stop timeout";
    if (facts.startTimedOut) return "not ready within the start timeout";
    if (facts.watchdog) return "watchdog";
    if (facts.exitCode == kExitMemoryLimit) return "memory limit";
    if (facts.crashed) return "crash";
    if (facts.outOfMemory) return "out of memory";
    if (facts.stopRequested) return "stop request";
    return facts.exitCode == 0 ? "ended by itself" : "failed";
}

StatusKeeper::StatusKeeper(std::wstring path) : path_(std::move(path)) {
    std::lock_guard<std::mutex> guard(lock_);
    record_.servicePid = GetCurrentProcessId();
    record_.serviceCreated = processCreationTime(GetCurrentProcess());
    record_.state = "starting";
    writeLocked();
}

void StatusKeeper::childStarted(DWORD pid) {
    std::lock_guard<std::mutex> guard(lock_);
    record_.state = "running";
    record_.childPid = pid;
    record_.childStarted = fileTimeNow();
    record_.workingSet = record_.committed = record_.sampled = 0;
    writeLocked();
}

void StatusKeeper::childSampled(uint64_t workingSet, uint64_t committed) {
    std::lock_guard<std::mutex> guard(lock_);
    if (record_.childPid == 0) return;
    record_.workingSet = workingSet;
    record_.committed = committed;
    record_.sampled = fileTimeNow();
    writeLocked();
}

void StatusKeeper::healthChecked(const std::string& result) {
    std::lock_guard<std::mutex> guard(lock_);
    record_.health = result;
    record_.healthChecked = fileTimeNow();
    writeLocked();
}

void StatusKeeper::childEnded(const RunEndFacts& facts, bool restarting) {
    std::lock_guard<std::mutex> guard(lock_);
    record_.childPid = 0;
    record_.hasLastExit = true;
    record_.lastExitCode = facts.exitCode;
    record_.lastEnding = runEnding(facts);
    if (restarting) {
        record_.state = "restarting";
        ++record_.restarts;
        if (facts.watchdog) ++record_.watchdogRestarts;
    }
    writeLocked();
}

void StatusKeeper::stopped(const RunEndFacts& facts) {
    std::lock_guard<std::mutex> guard(lock_);
    record_.state = "stopped";
    record_.childPid = 0;
    record_.hasLastExit = true;
    record_.lastExitCode = facts.exitCode;
    record_.lastEnding = runEnding(facts);
    writeLocked();
}

void StatusKeeper::writeLocked() { writeStatusRecord(path_, record_); }

}  // namespace runko::service
