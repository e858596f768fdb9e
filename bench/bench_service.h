// The frame the benchmark's own services share: the status they report, the
// event a stop or shutdown control sets, and the dispatcher that runs them.
#pragma once

#include <windows.h>

namespace runko::bench {

inline SERVICE_STATUS_HANDLE statusHandle = nullptr;
inline SERVICE_STATUS status{};
inline HANDLE stopEvent = nullptr;

// A stop or shutdown sets the stop event; any other control is answered with
// the status as it stands.
inline DWORD WINAPI controlHandler(DWORD control, DWORD, LPVOID, LPVOID) {
    if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
        SetEvent(stopEvent);
        return NO_ERROR;
    }
    SetServiceStatus(statusHandle, &status);
    return NO_ERROR;
}

// Makes the stop event and registers the control handler of the service
// the control manager started (argv[0]) as an own-process service; false
// when either fails.
inline bool registerService(DWORD argc, LPWSTR* argv) {
    const wchar_t* name = argc > 0 ? argv[0] : L"";
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    statusHandle = RegisterServiceCtrlHandlerExW(name, controlHandler, nullptr);
    if (!statusHandle || !stopEvent) return false;
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    return true;
}

// Runs `serviceMain` under the control manager; the process's exit code.
inline int dispatchService(LPSERVICE_MAIN_FUNCTIONW serviceMain) {
    wchar_t empty[] = L"";
    SERVICE_TABLE_ENTRYW table[] = {{empty, serviceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}

}  // namespace runko::bench
