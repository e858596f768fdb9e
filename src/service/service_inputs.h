// The service side's settings of the package, read once by start-up and
// handed down: the stored install settings, the supervision settings with the
// watchdog's, readiness, crash files, the memory limit, the service log, and
// what the service code shares with the launch of its child (the output and
// error files with their rotation, the out-of-memory choice). Each key is read
// here once; start-up hands the launch its copy.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "service/readiness.h"
#include "service/supervisor.h"

namespace runko::service {

struct OutputFileSettings {
    bool passOutputFile = false;  // key 104: the output file is a launcher argument
    std::wstring outputFile;      // key 105, as configured (read only when passed)
    bool passErrorFile = false;   // key 102
    std::wstring errorFile;       // key 103, as configured (read only when passed)
    std::string rotationMaxSize;  // key 30040 (decimal bytes); empty: no rotation
    std::string rotationKeep;     // key 30041; empty: the default
};

// The install verbs' keys as stored; install_settings.cpp turns them into a
// service configuration.
struct StoredInstallKeys {
    std::string start;
    std::string displayName;
    bool recoveryGiven = false;
    std::string recoveryActions;
    std::string resetAfter;
    std::string rebootMessage;
    std::wstring dependencies;  // comma separated, as configured
};

struct SupervisionInputs {
    DWORD stopTimeoutMs = 0;      // 0 (absent, 0 or negative): as long as it takes
    DWORD shutdownTimeoutMs = 0;  // 0: not given
    RestartPolicy restart;
    // [service.watchdog] as stored; watchdogSettingsFrom checks the pair where
    // the watchdog is set up, so only the service process logs a bad one.
    std::string watchdogInterval;
    std::string watchdogTimeout;
    bool acceptPause = false;
};

struct ServiceLogInputs {
    std::wstring configured;  // service.log as configured; empty: the default path
    bool timestamps = false;  // service.log_timestamps
    std::string account;      // the account, which places the default path
};

struct ServiceInputs {
    std::string account;  // key 30022 as stored (format::accountKind classifies it)
    StoredInstallKeys install;
    SupervisionInputs supervision;
    ReadySettings ready;
    int crashFilesKept = 0;
    uint64_t maxMemoryBytes = 0;  // 0: no limit
    ServiceLogInputs log;
    OutputFileSettings files;
    bool exitOnOutOfMemory = false;  // key 30050 is "exit": the JVM ends on OutOfMemoryError
};

ServiceInputs readServiceInputs();

}  // namespace runko::service
