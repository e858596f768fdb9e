#include "service/memory_limit.h"

#include <psapi.h>

#include "diag/log.h"
#include "service_forms.h"

namespace runko::service {
namespace {

constexpr DWORD kPollMs = 1000;
constexpr DWORD kSampleMs = 5000;  // how often /status's memory figures are renewed
constexpr ULONG_PTR kJobKey = 1;
constexpr ULONG_PTR kQuitKey = 2;

bool associatePort(HANDLE job, HANDLE port) {
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{};
    association.CompletionKey = reinterpret_cast<void*>(kJobKey);
    association.CompletionPort = port;
    return SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation, &association,
                                   sizeof association) != FALSE;
}

bool isMemoryMessage(DWORD message) {
    return message == JOB_OBJECT_MSG_NOTIFICATION_LIMIT || message == JOB_OBJECT_MSG_JOB_MEMORY_LIMIT ||
           message == JOB_OBJECT_MSG_PROCESS_MEMORY_LIMIT;
}

}  // namespace

JOBOBJECT_NOTIFICATION_LIMIT_INFORMATION memoryNotificationLimit(uint64_t bytes) {
    JOBOBJECT_NOTIFICATION_LIMIT_INFORMATION limit{};
    limit.JobMemoryLimit = bytes;
    limit.LimitFlags = JOB_OBJECT_LIMIT_JOB_MEMORY;
    return limit;
}

bool runningOnWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

MemorySample sampleMemory(HANDLE process) {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    MemorySample sample;
    if (!K32GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters))
        return sample;
    sample.workingSet = counters.WorkingSetSize;
    // Both are the process's commit charge on Windows; Wine fills in only
    // PagefileUsage.
    sample.committed = counters.PrivateUsage > counters.PagefileUsage ? counters.PrivateUsage : counters.PagefileUsage;
    return sample;
}

MemoryWatch::MemoryWatch(HANDLE job, HANDLE process, uint64_t limitBytes, std::function<void(uint64_t)> exceeded,
                         std::function<void(const MemorySample&)> sample)
    : process_(process), limit_(limitBytes), exceeded_(std::move(exceeded)), sample_(std::move(sample)) {
    port_.reset(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
    if (!port_) {
        const DWORD error = GetLastError();
        diag::logError(L"could not create the memory watch's completion port (%d)", error);
        return;
    }
    if (limit_ != 0) {
        JOBOBJECT_NOTIFICATION_LIMIT_INFORMATION limit = memoryNotificationLimit(limitBytes);
        const bool associated = job && associatePort(job, port_.get());
        const bool limited = associated && SetInformationJobObject(job, JobObjectNotificationLimitInformation, &limit,
                                                                   sizeof limit) != FALSE;
        if (!limited) {
            const DWORD error = GetLastError();
            diag::logMessage(L"the job takes no memory notification (%d); its memory is polled", error);
        }
        notified_ = limited && !runningOnWine();
        diag::logMessage(L"memory limit %d MB, %s", int64_t(limitBytes >> 20),
                         notified_ ? L"notified by the job" : L"polled every second");
    }
    thread_ = std::thread([this] { watch(); });
}

MemoryWatch::~MemoryWatch() {
    if (!thread_.joinable()) return;
    PostQueuedCompletionStatus(port_.get(), 0, kQuitKey, nullptr);
    thread_.join();
}

// Without a notification from the job the commit charge is compared
// whenever the wait times out.
bool MemoryWatch::limitPassed(bool notifiedNow, uint64_t& committed) const {
    if (limit_ == 0) return false;
    committed = sampleMemory(process_).committed;
    return notifiedNow || committed > limit_;
}

void MemoryWatch::watch() {
    DWORD lastSample = GetTickCount() - kSampleMs;
    for (;;) {
        const DWORD waitMs = limit_ != 0 && !notified_ ? kPollMs : kSampleMs;
        DWORD message = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* detail = nullptr;
        const BOOL got = GetQueuedCompletionStatus(port_.get(), &message, &key, &detail, waitMs);
        if (!got && GetLastError() != WAIT_TIMEOUT) return;  // the port is gone
        if (got && key == kQuitKey) return;
        const bool notifiedNow = got && key == kJobKey && isMemoryMessage(message);
        uint64_t committed = 0;
        if ((notifiedNow || !got) && limitPassed(notifiedNow, committed)) {
            exceeded_(committed);
            return;
        }
        if (sample_ && GetTickCount() - lastSample >= kSampleMs) {
            sample_(sampleMemory(process_));
            lastSample = GetTickCount();
        }
    }
}

}  // namespace runko::service
