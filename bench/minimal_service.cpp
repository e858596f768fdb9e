// The baseline of the service benchmark: a Windows service that does nothing
// but report its status. It reports running as soon as its control handler is
// registered, and stopped as soon as a stop or shutdown control arrives, so
// the time the service control manager needs for a start and a stop of it is
// the floor any service host pays.
#include <windows.h>

namespace {

SERVICE_STATUS_HANDLE statusHandle = nullptr;
SERVICE_STATUS status{};
HANDLE stopEvent = nullptr;

DWORD WINAPI controlHandler(DWORD control, DWORD, LPVOID, LPVOID) {
    if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
        SetEvent(stopEvent);
        return NO_ERROR;
    }
    SetServiceStatus(statusHandle, &status);
    return NO_ERROR;
}

void WINAPI serviceMain(DWORD argc, LPWSTR* argv) {
    const wchar_t* name = argc > 0 ? argv[0] : L"";
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    statusHandle = RegisterServiceCtrlHandlerExW(name, controlHandler, nullptr);
    if (!statusHandle || !stopEvent) return;
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = SERVICE_RUNNING;
    status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
    SetServiceStatus(statusHandle, &status);
    WaitForSingleObject(stopEvent, INFINITE);
    status.dwCurrentState = SERVICE_STOPPED;
    SetServiceStatus(statusHandle, &status);
}

}  // namespace

int main() {
    wchar_t empty[] = L"";
    SERVICE_TABLE_ENTRYW table[] = {{empty, serviceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
