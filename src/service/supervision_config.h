// The supervision settings of the overlay, read by the service process and by
// the verbs that wait for it (/stop waits at least the stop timeout, /start
// names the service log).
#pragma once

#include <windows.h>

#include <string>

#include "service/service_inputs.h"
#include "service/service_log.h"
#include "service/supervisor.h"

namespace runko::service {

// How long system shutdown waits for the service after the pre-shutdown
// control, in milliseconds: service.shutdown_timeout when given, else the
// stop timeout and the forced end's margin, else kDefaultShutdownWaitMs.
inline constexpr DWORD kDefaultShutdownWaitMs = 180000;
inline constexpr DWORD kShutdownForcedEndMarginMs = 5000;
DWORD preshutdownTimeoutMs(DWORD stopTimeoutMs, DWORD shutdownTimeoutMs);
// The same from the package's settings.
DWORD preshutdownTimeoutMs(const SupervisionInputs& supervision);

// [service.watchdog] interval and timeout; off unless both are given and fit
// together (the build refuses other pairs; a package with raw keys gets a
// log line).
WatchdogSettings watchdogSettings(const SupervisionInputs& supervision);
// The same from the two texts as the overlay stores them.
WatchdogSettings watchdogSettingsFrom(const std::string& interval, const std::string& timeout);

// The service log's bounds follow the output files' rotation settings
// (redirect.max_size, redirect.keep) when the package has them, else 4 MB and
// three older files.
ServiceLogLimits serviceLogLimits(const OutputFileSettings& files);
// The same from the two texts as the overlay stores them (decimal bytes, a count).
ServiceLogLimits serviceLogLimitsFrom(const std::string& maxSize, const std::string& keep);

// The service log: service.log, relative paths against the executable's
// directory; by default "<executable name>.<service name>.service.log" beside
// the executable, so services installed from one executable under different
// names keep apart; for an account other than LocalSystem the same name in
// the service's data folder.
std::wstring serviceLogPath(const ServiceLogInputs& log);
// The default path for an executable path (its extension replaced) and a
// service name (characters a file name cannot hold become "_"; none: left out).
std::wstring defaultServiceLogPath(const std::wstring& exePath, const std::wstring& serviceName);

// The named event the service process holds open during a restart delay, in
// the global namespace (only services and administrators can create there);
// /status tells a service waiting to restart from one whose application runs.
std::wstring restartWaitMarkerName(const std::wstring& serviceName);

}  // namespace runko::service
