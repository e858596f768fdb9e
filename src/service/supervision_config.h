// The supervision settings of the overlay, read by the service process and by
// the verbs that wait for it (/stop waits at least the stop timeout, /start
// names the service log).
#pragma once

#include <windows.h>

#include <string>

#include "service/service_log.h"
#include "service/supervisor.h"

namespace runko::service {

// service.stop_timeout in milliseconds; 0 (absent, 0 or negative) waits as
// long as the application needs.
DWORD stopTimeoutMs();

// How long system shutdown waits for the service after the pre-shutdown
// control, in milliseconds: service.shutdown_timeout when given, else the
// stop timeout and the forced end's margin, else kDefaultShutdownWaitMs.
inline constexpr DWORD kDefaultShutdownWaitMs = 180000;
inline constexpr DWORD kShutdownForcedEndMarginMs = 5000;
DWORD preshutdownTimeoutMs(DWORD stopTimeoutMs, DWORD shutdownTimeoutMs);
// The same from the package's settings.
DWORD preshutdownTimeoutMs();

// [service.restart]: delay, max and window; off when max is 0 or absent.
RestartPolicy restartPolicy();

// The service log's bounds follow the output files' rotation settings
// (redirect.max_size, redirect.keep) when the package has them, else 4 MB and
// three older files.
ServiceLogLimits serviceLogLimits();
// The same from the two texts as the overlay stores them (decimal bytes, a count).
ServiceLogLimits serviceLogLimitsFrom(const std::string& maxSize, const std::string& keep);

// The service log: service.log, relative paths against the executable's
// directory; by default "<executable name>.service.log" beside the
// executable, or in the service's data folder for an account other than
// LocalSystem.
std::wstring serviceLogPath();
// The default path for an executable path (its extension replaced).
std::wstring defaultServiceLogPath(const std::wstring& exePath);

}  // namespace runko::service
