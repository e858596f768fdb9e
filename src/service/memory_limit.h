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

// Key 30052 in bytes; 0 when absent or not a positive number.
uint64_t maxMemoryBytes();

// What the job is told: a notification limit on the memory all its processes
// commit, nothing else.
JOBOBJECT_NOTIFICATION_LIMIT_INFORMATION memoryNotificationLimit(uint64_t bytes);

// True when running under Wine (ntdll exports wine_get_version).
bool runningOnWine();

// Watches one child's job until it is destroyed. `exceeded` is called once,
// on the watch's own thread, with the committed bytes seen (0 when only the
// notification said so); it is expected to end the job.
class MemoryWatch {
public:
    MemoryWatch(HANDLE job, HANDLE process, uint64_t limitBytes, std::function<void(uint64_t)> exceeded);
    ~MemoryWatch();
    MemoryWatch(const MemoryWatch&) = delete;
    MemoryWatch& operator=(const MemoryWatch&) = delete;

    // The job sends notifications (false: the committed memory is polled).
    bool notified() const { return notified_; }

private:
    void watch();
    uint64_t committedBytes() const;

    HANDLE process_;
    uint64_t limit_;
    std::function<void(uint64_t)> exceeded_;
    platform::UniqueHandle port_;
    bool notified_ = false;
    std::thread thread_;
};

}  // namespace runko::service
