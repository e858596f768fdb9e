#include <windows.h>

#include "service/application_control.h"

#include <string>

#include "core/launch_state.h"
#include "diag/console.h"
#include "platform/handles.h"
#include "service/service_log_rules.h"
#include "service/supervision_config.h"
#include "service/supervisor.h"

namespace runko::service {
namespace {

using platform::UniqueScHandle;

constexpr DWORD kErrorServiceNotActive = 1062;
constexpr DWORD kErrorInvalidServiceControl = 1052;
// The Java side answers within 5 s, or the service process says it did not.
constexpr DWORD kDumpWaitMs = 10000;
constexpr DWORD kPauseWaitMs = 10000;
constexpr DWORD kPollMs = 100;

const std::wstring& serviceName() { return core::launchState().serviceName; }

UniqueScHandle openService(DWORD access) {
    UniqueScHandle manager(OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_CONNECT));
    if (!manager) return {};
    return UniqueScHandle(OpenServiceW(manager.get(), serviceName().c_str(), access));
}

// The service log from `offset` on; empty when it cannot be read.
std::string logFrom(const std::wstring& path, uint64_t offset) {
    platform::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {};
    LARGE_INTEGER at{};
    at.QuadPart = LONGLONG(offset);
    if (!SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN)) return {};
    std::string text;
    char chunk[8192];
    DWORD got = 0;
    while (ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
    return text;
}

uint64_t fileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

int pauseOrContinue(DWORD control, DWORD pending, DWORD target, const char* doing, const char* done, const char* word) {
    UniqueScHandle service = openService(SERVICE_PAUSE_CONTINUE | SERVICE_QUERY_STATUS);
    if (!service) {
        const DWORD error = GetLastError();
        diag::printOut("Could not open service '%S'. Error code: %d\n", serviceName(), error);
        return 1;
    }
    SERVICE_STATUS status{};
    if (!ControlService(service.get(), control, &status)) {
        const DWORD error = GetLastError();
        if (error == kErrorServiceNotActive) {
            diag::printOut("Service '%S' is not running.\n", serviceName());
        } else if (error == kErrorInvalidServiceControl || error == ERROR_CALL_NOT_IMPLEMENTED ||
                   error == ERROR_INVALID_SERVICE_CONTROL) {
            diag::printOut(
                "Service '%S' does not accept %s (service.accept_pause and a handler in the "
                "application).\n",
                serviceName(), word);
        } else {
            diag::printOut("Could not %s service '%S'. Error code: %d\n", word, serviceName(), error);
        }
        return 1;
    }
    diag::printOut("%s service '%S'.\n", doing, serviceName());
    const DWORD begin = GetTickCount();
    while (status.dwCurrentState == pending && GetTickCount() - begin < kPauseWaitMs) {
        Sleep(kPollMs);
        if (!QueryServiceStatus(service.get(), &status)) break;
    }
    if (status.dwCurrentState == target) {
        diag::printOut("Service %s\n", done);
        return 0;
    }
    diag::printOut("Service '%S' did not get %s: its application's handler did not answer.\n", serviceName(), done);
    return 1;
}

}  // namespace

int threadDumpService(const ServiceLogInputs& serviceLog) {
    UniqueScHandle service = openService(SERVICE_USER_DEFINED_CONTROL | SERVICE_QUERY_STATUS);
    if (!service) {
        const DWORD error = GetLastError();
        diag::printOut("Could not open service '%S'. Error code: %d\n", serviceName(), error);
        return 1;
    }
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service.get(), &status) || status.dwCurrentState == SERVICE_STOPPED) {
        diag::printOut("Service '%S' is not running: no thread dump.\n", serviceName());
        return 1;
    }
    const std::wstring log = serviceLogPath(serviceLog);
    const uint64_t before = fileSize(log);
    if (!ControlService(service.get(), kThreadDumpControl, &status)) {
        const DWORD error = GetLastError();
        if (error == kErrorServiceNotActive) {
            diag::printOut("Service '%S' is not running: no thread dump.\n", serviceName());
        } else {
            diag::printOut("Could not get a thread dump: the service refused the request. Error code: %d\n", error);
        }
        return 1;
    }
    const DWORD begin = GetTickCount();
    do {
        Sleep(kPollMs);
        // A log that rotated meanwhile starts again at 0.
        const uint64_t size = fileSize(log);
        const std::string added = logFrom(log, size < before ? 0 : before);
        std::string rest;
        if (findOwnLine(added, "thread dump at ", rest) && findOwnLine(added, "end of thread dump", rest)) {
            diag::printOut("Thread dump written to the service log %S\n", log);
            return 0;
        }
        if (findOwnLine(added, "thread dump failed: ", rest)) {
            diag::printOut("Could not get a thread dump: %s\n",
                           rest.substr(std::string("thread dump failed: ").size()));
            return 1;
        }
    } while (GetTickCount() - begin < kDumpWaitMs);
    diag::printOut("Could not get a thread dump: the service log %S shows none after %d seconds.\n", log,
                   int(kDumpWaitMs / 1000));
    return 1;
}

int pauseService() {
    return pauseOrContinue(SERVICE_CONTROL_PAUSE, SERVICE_PAUSE_PENDING, SERVICE_PAUSED, "Pausing", "paused", "pause");
}

int continueService() {
    return pauseOrContinue(SERVICE_CONTROL_CONTINUE, SERVICE_CONTINUE_PENDING, SERVICE_RUNNING, "Continuing", "running",
                           "continue");
}

}  // namespace runko::service
