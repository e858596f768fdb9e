#include "service/service_main.h"

#include <mutex>

#include "core/cmdline.h"
#include "core/launch_state.h"
#include "diag/console.h"
#include "diag/log.h"
#include "platform/handles.h"

namespace runko::service {
namespace {

using platform::UniqueHandle;

constexpr DWORD kServiceTypeWin32 = SERVICE_WIN32_OWN_PROCESS | SERVICE_WIN32_SHARE_PROCESS;
constexpr DWORD kWaitHintMs = 50000;
constexpr DWORD kChildStartFailed = 1066;  // ERROR_SERVICE_SPECIFIC_ERROR
constexpr DWORD kChildStartFailedSpecific = 5000;
constexpr DWORD kStopCode = 0;
constexpr const wchar_t* kPriorityKey = L"SOFTWARE\\kelvara\\runko\\priority";

// Shared by the service main thread and the control handler (main thread).
// The lock keeps the stop request and the child's start in one order: a stop
// that arrives before the child exists is remembered, and the child is then
// never started.
struct ServiceState {
    std::mutex lock;
    SERVICE_STATUS status{};
    SERVICE_STATUS_HANDLE statusHandle = nullptr;
    HANDLE stopPipe = nullptr;  // write end of the child's standard input
    bool stopRequested = false;
    // Set when the service main returns; never when it ends the process
    // itself. Created before the first status report.
    HANDLE finished = nullptr;
};

ServiceState& state() {
    static ServiceState s;
    return s;
}

bool reportStatus() { return SetServiceStatus(state().statusHandle, &state().status) != FALSE; }

void reportOrLog(const wchar_t* failureFormat) {
    if (!reportStatus()) {
        const DWORD error = GetLastError();
        diag::logMessage(failureFormat, error);
    }
}

void sendStopRequest(DWORD code) {
    ServiceState& s = state();
    diag::logMessage(L"sending shutdown1 %d", code);
    const std::string request = std::to_string(code) + "\n";
    DWORD written = 0;
    if (!s.stopPipe || !WriteFile(s.stopPipe, request.data(), DWORD(request.size()), &written, nullptr)) {
        const DWORD error = s.stopPipe ? GetLastError() : ERROR_INVALID_HANDLE;
        diag::logMessage(L"sending shutdown failed");
        diag::logMessage(L"error code %d", error);
    }
    if (s.stopPipe) {
        CloseHandle(s.stopPipe);
        s.stopPipe = nullptr;
        diag::logMessage(L"shutdown sent");
    }
}

DWORD WINAPI controlHandler(DWORD control, DWORD, LPVOID, LPVOID) {
    ServiceState& s = state();
    diag::logMessage(L"control handler request %d", control);
    std::lock_guard<std::mutex> guard(s.lock);
    if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
        if (control == SERVICE_CONTROL_SHUTDOWN) ++s.status.dwCheckPoint;
        s.status.dwCurrentState = SERVICE_STOP_PENDING;
        s.stopRequested = true;
        reportOrLog(control == SERVICE_CONTROL_SHUTDOWN ? L"SetServiceStatus 1 failed %d"
                                                        : L"SetServiceStatus 2 failed %d");
        sendStopRequest(kStopCode);
    } else {
        reportOrLog(L"SetServiceStatus 3 failed %d");
    }
    return NO_ERROR;
}

DWORD WINAPI drainOutput(LPVOID pipe) {
    diag::logMessage(L"consuming output");
    char buffer[6000];
    DWORD got = 0;
    while (ReadFile(static_cast<HANDLE>(pipe), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    }
    diag::logMessage(L"consuming output done");
    return 0;
}

void appendItem(std::wstring& line, const std::wstring& item) {
    line += L' ';
    if (item.find(L' ') != std::wstring::npos) {
        line += L'"' + item + L'"';
    } else {
        line += item;
    }
}

std::wstring serviceNameFrom(DWORD argc, LPWSTR* argv) {
    if (argc > 0 && argv && argv[0]) {
        const size_t length = wcslen(argv[0]);
        if (length >= 1 && length <= 5999) return argv[0];
    }
    return L"unknown";
}

struct ChildPipes {
    UniqueHandle outputRead, outputWrite, inputRead, inputWrite;
};

// Both pipes inheritable except the ends the service process keeps.
bool createChildPipes(ChildPipes& pipes) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    auto fail = [](const wchar_t* format) {
        const DWORD error = GetLastError();
        diag::logMessage(format, error);
        return false;
    };
    if (!CreatePipe(pipes.outputRead.put(), pipes.outputWrite.put(), &inherit, 0))
        return fail(L"CreatePipe error (%d)");
    if (!SetHandleInformation(pipes.outputRead.get(), HANDLE_FLAG_INHERIT, 0)) {
        return fail(L"SetHandleInformation error (%d)");
    }
    if (!CreatePipe(pipes.inputRead.put(), pipes.inputWrite.put(), &inherit, 0))
        return fail(L"CreatePipe error 2 (%d)");
    if (!SetHandleInformation(pipes.inputWrite.get(), HANDLE_FLAG_INHERIT, 0)) {
        return fail(L"SetHandleInformation error 2 (%d)");
    }
    return true;
}

// How a run of the service main ends.
enum class Ending {
    ChildNotStarted,     // pipes or CreateProcessW failed: stopped with 1066/5000
    StoppedBeforeStart,  // a stop came before the child existed: stopped, no child
    ChildStopped,        // the child ended with 0, or after a stop request: stopped
    ChildEndedAlone,     // the child ended by itself with another code: no report
};

// Starts the child and waits for it.
Ending superviseChild(const std::wstring& serviceName, DWORD argc, LPWSTR* argv) {
    ServiceState& s = state();
    std::vector<std::wstring> startArguments;
    for (DWORD i = 1; i < argc; ++i) startArguments.emplace_back(argv[i]);
    std::wstring commandLine = childCommandLine(GetCommandLineW(), serviceName, startArguments);
    commandLine.reserve(commandLine.size() + 10);

    ChildPipes pipes;
    if (!createChildPipes(pipes)) return Ending::ChildNotStarted;

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = pipes.outputWrite.get();
    startup.hStdError = pipes.outputWrite.get();
    startup.hStdInput = pipes.inputRead.get();
    PROCESS_INFORMATION child{};
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.stopRequested) {
            diag::logMessage(L"stop requested before the child started");
            return Ending::StoppedBeforeStart;
        }
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                            childPriority(serviceName) | DETACHED_PROCESS, nullptr, nullptr, &startup, &child)) {
            const DWORD error = GetLastError();
            diag::logMessage(L"could not start process %s (%d)", commandLine, error);
            return Ending::ChildNotStarted;
        }
        s.stopPipe = pipes.inputWrite.release();
    }
    UniqueHandle process(child.hProcess), thread(child.hThread);
    pipes.outputWrite.reset();  // the drain sees the pipe's end when the child ends
    pipes.inputRead.reset();
    if (HANDLE drain = CreateThread(nullptr, 0, drainOutput, pipes.outputRead.release(), 0, nullptr))
        CloseHandle(drain);

    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (!s.stopRequested) {
            s.status.dwCurrentState = SERVICE_RUNNING;
            reportStatus();
        }
    }
    diag::registerConsoleControlHandler();
    WaitForSingleObject(process.get(), INFINITE);
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(process.get(), &exitCode)) exitCode = 0;
    diag::logMessage(L"process terminated with exit code %d", exitCode);

    std::lock_guard<std::mutex> guard(s.lock);
    const bool stopRequested = s.status.dwCurrentState == SERVICE_STOP_PENDING;
    return exitCode == 0 || stopRequested ? Ending::ChildStopped : Ending::ChildEndedAlone;
}

// The one place that reports the final stopped state; true when the report
// went through, else `error` holds the system error code.
bool reportStopped(DWORD win32ExitCode, DWORD specificExitCode, DWORD& error) {
    ServiceState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.status.dwCurrentState = SERVICE_STOPPED;
    s.status.dwWin32ExitCode = win32ExitCode;
    s.status.dwServiceSpecificExitCode = specificExitCode;
    if (reportStatus()) return true;
    error = GetLastError();
    return false;
}

}  // namespace

std::wstring childCommandLine(const std::wstring& ownCommandLine, const std::wstring& serviceName,
                              const std::vector<std::wstring>& startArguments) {
    std::vector<std::wstring> own;
    core::splitCommandLine(ownCommandLine, own);
    std::wstring line;
    if (!own.empty()) {
        line = own[0].find(L' ') != std::wstring::npos ? L'"' + own[0] + L'"' : own[0];
    }
    appendItem(line, serviceName);
    for (size_t i = 1; i < own.size(); ++i) appendItem(line, own[i]);
    for (const std::wstring& argument : startArguments) appendItem(line, argument);
    line += L' ';
    line += core::kRestartMarker;
    return line;
}

DWORD childPriority(const std::wstring& serviceName) {
    platform::UniqueHkey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPriorityKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
        return NORMAL_PRIORITY_CLASS;
    }
    DWORD value = 0;
    DWORD size = sizeof value;
    // Any registry type is taken, as long as the data is exactly 4 bytes.
    const LONG result =
        RegQueryValueExW(key.get(), serviceName.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    if (result != ERROR_SUCCESS || size != sizeof value) return NORMAL_PRIORITY_CLASS;
    diag::logMessage(L"using priority %d", value);
    return value;
}

void WINAPI serviceMain(DWORD argc, LPWSTR* argv) {
    ServiceState& s = state();
    s.finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    struct SignalOnReturn {
        HANDLE event;
        ~SignalOnReturn() {
            if (event) SetEvent(event);
        }
    } signalOnReturn{s.finished};
    diag::logMessage(L"service main");
    s.status = SERVICE_STATUS{};
    s.status.dwServiceType = kServiceTypeWin32;
    s.status.dwCurrentState = SERVICE_RUNNING;
    s.status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
    s.status.dwWaitHint = kWaitHintMs;

    std::wstring name = serviceNameFrom(argc, argv);
    core::launchState().serviceName = name;
    diag::logMessage(L"service name is '%s'", name);
    s.statusHandle = RegisterServiceCtrlHandlerExW(name.c_str(), controlHandler, nullptr);
    if (!s.statusHandle) return;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        reportStatus();
    }
    DWORD error = 0;
    switch (superviseChild(name, argc, argv)) {
        case Ending::ChildNotStarted:
            // Returning lets the dispatcher return on the main thread, which
            // ends the process with 0.
            reportStopped(kChildStartFailed, kChildStartFailedSpecific, error);
            return;
        case Ending::StoppedBeforeStart:
            reportStopped(0, 0, error);
            return;
        case Ending::ChildStopped:
            if (!reportStopped(0, 0, error)) diag::logMessage(L"SetServiceStatus 10 failed %d", error);
            diag::logMessage(L"service stopped set");
            break;
        case Ending::ChildEndedAlone:
            break;
    }
    diag::logMessage(L"exiting");
    ExitProcess(0);
}

void waitForServiceMainEnd() {
    constexpr DWORD kEndingMs = 5000;
    if (HANDLE finished = state().finished) WaitForSingleObject(finished, kEndingMs);
}

}  // namespace runko::service
