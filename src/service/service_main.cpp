#include "service/service_main.h"

#include "diag/log.h"

namespace runko::service {
namespace {

DWORD WINAPI controlHandler(DWORD, DWORD, LPVOID, LPVOID) { return NO_ERROR; }

}  // namespace

// Supervising the service child arrives with the service host. Until then the
// service reports that it stopped with an error instead of pretending to run.
void WINAPI serviceMain(DWORD argc, LPWSTR* argv) {
    SERVICE_STATUS_HANDLE handle =
        RegisterServiceCtrlHandlerExW(argc > 0 && argv ? argv[0] : L"", controlHandler, nullptr);
    diag::logMessage(L"service main is not available in this build");
    if (!handle) return;
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = SERVICE_STOPPED;
    status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
    status.dwServiceSpecificExitCode = 1;
    SetServiceStatus(handle, &status);
}

}  // namespace runko::service
