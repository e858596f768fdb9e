// Administering the launcher's own Windows service: install, uninstall, start,
// stop and status. Each operation prints short English lines on standard output
// and returns the process exit code.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace runko::service {

// Package: the package's service.start (or executable kind 4); the others are
// the explicit verbs /install-auto and /install-demand.
enum class StartType { Package, Automatic, OnDemand };
enum class Report { Failures, Silently };

int installService(StartType startType);
int uninstallService(Report report);
// `arguments` is the verb's argument list: its first element is the service
// name given on the command line; the rest become the start arguments.
// Waits for the running state and a short settle time: 1 when the service
// stopped meanwhile with an exit code, named with the service log.
int startService(const std::vector<std::wstring>& arguments);
// 0 only when the service reached the stopped state (or was stopped already);
// waits at least as long as the stop timeout.
int stopService(Report report);
// Stops (waiting for a stop under way), then starts; 0 only when the service
// runs at the end.
int restartService(const std::vector<std::wstring>& arguments);
// 0 running, 3 not running, 1 failed.
int queryServiceStatus();
// Polls until the service leaves the stop-pending state, at most the stop wait;
// true when it stopped.
bool waitForStop(SC_HANDLE service);

// What /install hands ChangeServiceConfig2W for the pre-shutdown wait.
SERVICE_PRESHUTDOWN_INFO preshutdownInfo();

// The system's dependency list ("a\0b\0\0") from a comma-separated text; empty
// names are skipped, names are not trimmed.
std::wstring dependencyList(const std::wstring& commaSeparated);

}  // namespace runko::service
