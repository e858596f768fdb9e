// The memory limit of a service's application (service.max_memory): when the
// committed memory of the child's job passes it, the application is ended as
// a failed run, so the restart policy and the recovery actions apply, instead
// of a JVM that grows until the machine swaps.
//
// Windows tells the job's completion port when the job passes a notification
// limit (JobObjectNotificationLimitInformation), without failing the
// allocation that crossed it, so the JVM is ended whole rather than broken by
// an allocation that failed half-way. Wine refuses that information class
// (ERROR_INVALID_PARAMETER) and would send no notification: there the child's
// commit charge is read once a second instead.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <thread>

#include "platform/handles.h"

namespace runko::service {

// The exit code a run ends with when its application passed the memory limit.
inline constexpr DWORD kExitMemoryLimit = 5010;

// What the job is told: a notification limit on the memory all its processes
// commit, nothing else.
JOBOBJECT_NOTIFICATION_LIMIT_INFORMATION memoryNotificationLimit(uint64_t bytes);

// True when running under Wine (ntdll exports wine_get_version).
bool runningOnWine();

// The application's memory as /status shows it.
struct MemorySample {
    uint64_t workingSet = 0;
    uint64_t committed = 0;  // commit charge
};
MemorySample sampleMemory(HANDLE process);

// Watches one child until it is destroyed, on a thread of its own: every few
// seconds `sample` gets the child's memory, and with a limit (not 0)
// `exceeded` is called once with the commit charge seen when the job passed
// it; it is expected to end the job.
class MemoryWatch {
public:
    MemoryWatch(HANDLE job, HANDLE process, uint64_t limitBytes, std::function<void(uint64_t)> exceeded,
                std::function<void(const MemorySample&)> sample);
    ~MemoryWatch();
    MemoryWatch(const MemoryWatch&) = delete;
    MemoryWatch& operator=(const MemoryWatch&) = delete;

private:
    void watch();
    bool limitPassed(bool notifiedNow, uint64_t& committed) const;

    HANDLE process_;
    uint64_t limit_;
    std::function<void(uint64_t)> exceeded_;
    std::function<void(const MemorySample&)> sample_;
    platform::UniqueHandle port_;
    bool notified_ = false;
    std::thread thread_;
};

}  // namespace runko::service
