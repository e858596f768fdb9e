// Administering the launcher's own Windows service: install, uninstall, start,
// stop and status. Each operation prints short English lines on standard output
// and returns the process exit code.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "service/service_inputs.h"

namespace runko::service {

// Package: the package's service.start (or executable kind 4); the others are
// the explicit verbs /install-auto and /install-demand.
enum class StartType { Package, Automatic, OnDemand };
enum class Report { Failures, Silently };

int installService(StartType startType, const ServiceInputs& inputs);
int uninstallService(Report report, const ServiceInputs& inputs);
// `arguments` is the verb's argument list: its first element is the service
// name given on the command line; the rest become the start arguments.
// Waits for the running state and a short settle time: 1 when the service
// stopped meanwhile with an exit code, named with the service log.
int startService(const std::vector<std::wstring>& arguments, const ServiceInputs& inputs);
// 0 only when the service reached the stopped state (or was stopped already);
// waits at least as long as the stop timeout.
int stopService(Report report, const ServiceInputs& inputs);
// Stops (waiting for a stop under way), then starts; 0 only when the service
// runs at the end.
int restartService(const std::vector<std::wstring>& arguments, const ServiceInputs& inputs);
// /status: one line for the state, the exit code from this table (the guide
// has it too). Codes are never reused for another meaning; new facts about a
// service are further lines, not new codes.
inline constexpr int kStatusRunning = 0;
inline constexpr int kStatusFailed = 1;  // the status could not be read (no rights, no service manager)
inline constexpr int kStatusStopped = 3;
inline constexpr int kStatusNotInstalled = 4;
inline constexpr int kStatusStarting = 5;
inline constexpr int kStatusStopping = 6;
inline constexpr int kStatusWaitingToRestart = 7;  // running, in a restart delay: no application runs
inline constexpr int kStatusPaused = 8;
inline constexpr int kStatusPausing = 9;
inline constexpr int kStatusContinuing = 10;

struct StatusAnswer {
    std::string text;  // the first line, without its line end
    int exitCode;
};
// The answer for a service's reported state (and, when running, whether it
// waits to restart its application).
StatusAnswer statusOfState(DWORD state, bool waitingToRestart);
// The answer when the service cannot be opened or queried, by the system error.
StatusAnswer statusOfFailure(const std::wstring& serviceName, DWORD error);
// /status --json's word for the state behind each of the table's exit codes.
const char* statusStateWord(int exitCode);
enum class StatusFormat { Lines, Json };
int queryServiceStatus(StatusFormat format, const ServiceLogInputs& log);
// Polls until the service leaves the stop-pending state, at most the stop wait;
// true when it stopped.
bool waitForStop(SC_HANDLE service, const SupervisionInputs& supervision);

// What /install hands ChangeServiceConfig2W for the pre-shutdown wait.
SERVICE_PRESHUTDOWN_INFO preshutdownInfo(const SupervisionInputs& supervision);

// The system's dependency list ("a\0b\0\0") from a comma-separated text; empty
// names are skipped, names are not trimmed.
std::wstring dependencyList(const std::wstring& commaSeparated);

}  // namespace runko::service
