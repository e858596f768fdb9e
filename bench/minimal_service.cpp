// The baseline of the service benchmark: a Windows service that does nothing
// but report its status. It reports running as soon as its control handler is
// registered, and stopped as soon as a stop or shutdown control arrives, so
// the time the service control manager needs for a start and a stop of it is
// the floor any service host pays.
#include <windows.h>

#include "bench_service.h"

namespace {

using namespace runko::bench;

void WINAPI serviceMain(DWORD argc, LPWSTR* argv) {
    if (!registerService(argc, argv)) return;
    status.dwCurrentState = SERVICE_RUNNING;
    status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
    SetServiceStatus(statusHandle, &status);
    WaitForSingleObject(stopEvent, INFINITE);
    status.dwCurrentState = SERVICE_STOPPED;
    SetServiceStatus(statusHandle, &status);
}

}  // namespace

int main() { return dispatchService(serviceMain); }
