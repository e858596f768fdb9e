// The reference of the service benchmark: the least a supervising service
// does. It starts one trivial child (itself with the argument "child", which
// waits until its standard input ends), reports running once the child
// exists, and on a stop or shutdown ends the child by closing that input,
// waits for it and reports stopped. The service control manager's share and
// one child's start and end are the floor any supervisor pays.
#include <windows.h>

#include <string>

#include "bench_service.h"

namespace {

using namespace runko::bench;

// The child: its standard input is the pipe the service holds; it ends when
// the pipe is closed.
int runChild() {
    char byte = 0;
    DWORD got = 0;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    while (ReadFile(in, &byte, 1, &got, nullptr) && got > 0) {
    }
    return 0;
}

// Starts the child with the read end of a new pipe as its standard input;
// `input` receives the write end.
bool startChild(PROCESS_INFORMATION& child, HANDLE& input) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    if (!CreatePipe(&readEnd, &input, &inherit, 0)) return false;
    SetHandleInformation(input, HANDLE_FLAG_INHERIT, 0);
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(path) + L"\" child";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = readEnd;
    startup.hStdOutput = INVALID_HANDLE_VALUE;
    startup.hStdError = INVALID_HANDLE_VALUE;
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                                        nullptr, &startup, &child);
    CloseHandle(readEnd);
    return started != FALSE;
}

void WINAPI serviceMain(DWORD argc, LPWSTR* argv) {
    if (!registerService(argc, argv)) return;
    status.dwCurrentState = SERVICE_START_PENDING;
    status.dwWaitHint = 5000;
    SetServiceStatus(statusHandle, &status);

    PROCESS_INFORMATION child{};
    HANDLE input = nullptr;
    const bool started = startChild(child, input);
    status.dwWaitHint = 0;
    if (started) {
        status.dwCurrentState = SERVICE_RUNNING;
        status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
        SetServiceStatus(statusHandle, &status);
        WaitForSingleObject(stopEvent, INFINITE);
        CloseHandle(input);
        WaitForSingleObject(child.hProcess, INFINITE);
        CloseHandle(child.hProcess);
        CloseHandle(child.hThread);
    }
    status.dwCurrentState = SERVICE_STOPPED;
    status.dwControlsAccepted = 0;
    SetServiceStatus(statusHandle, &status);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc > 1 && std::wstring(argv[1]) == L"child") return runChild();
    return dispatchService(serviceMain);
}
