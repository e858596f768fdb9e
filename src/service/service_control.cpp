#include "service/service_control.h"

#include "core/config.h"
#include "core/launch_state.h"
#include "core/messages.h"
#include "diag/console.h"
#include "diag/log.h"
#include "env/paths.h"
#include "message_ids.h"
#include "platform/handles.h"
#include "platform/win32.h"
#include "service/data_folder.h"
#include "service/event_source.h"
#include "service/install_settings.h"
#include "service/manager_errors.h"
#include "service/output_folders.h"
#include "service/readiness.h"
#include "service/service_inputs.h"
#include "service/service_log.h"
#include "service/status_record.h"
#include "service/supervision_config.h"

namespace runko::service {
namespace {

using platform::UniqueHandle;
using platform::UniqueScHandle;

constexpr DWORD kErrorServiceAlreadyRunning = 1056;
constexpr DWORD kErrorServiceNotActive = 1062;
constexpr DWORD kErrorCannotAcceptControl = 1061;
constexpr DWORD kErrorMarkedForDelete = 1072;
constexpr size_t kDependencyLimit = 6000;
// How long /stop waits when no stop timeout bounds the service's own wait.
constexpr DWORD kDefaultStopWaitMs = 20000;
// Beyond the stop timeout: the forced end and the final report.
constexpr DWORD kStopWaitMarginMs = 10000;
// Without a ready check: how long the service must stay running after the
// running state before /start counts it as started.
constexpr DWORD kStartSettleMs = 3000;
constexpr DWORD kPollMs = 100;

// Read afresh at each use, so the launch state must hold the name before any command here is
// called.
const std::wstring& serviceName() { return core::launchState().serviceName; }

enum class Verb { Install, Uninstall, SilentUninstall };

// Opens the local machine's manager. Installing and uninstalling ask for full access, which
// normally takes an elevated process; the other commands ask only to connect and leave the access
// check to the service's own rights.
UniqueScHandle openManager(DWORD access) {
    return UniqueScHandle(OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, access));
}

// ChangeServiceConfig2W, looked up in the already loaded advapi32.dll; false
// (ERROR_PROC_NOT_FOUND) when it is not there.
bool changeConfig2(SC_HANDLE service, DWORD level, void* info) {
    // GetModuleHandleW adds no reference to the library, so there is nothing to free afterwards.
    HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
    using ChangeConfig2 = BOOL(WINAPI*)(SC_HANDLE, DWORD, LPVOID);
    auto change =
        advapi
            ? reinterpret_cast<ChangeConfig2>(reinterpret_cast<void*>(GetProcAddress(advapi, "ChangeServiceConfig2W")))
            : nullptr;
    if (!change) {
        // Callers read GetLastError after a false result, so this case must leave a code just as a
        // refused call does.
        SetLastError(ERROR_PROC_NOT_FOUND);
        return false;
    }
    return change(service, level, info) != FALSE;
}

// A new service gets a description only when there is one; an updated one
// also loses a description the package no longer has.
void setDescription(SC_HANDLE service, bool updating) {
    std::wstring description;
    core::messageTableText(core::msgNumber(core::Msg::ServiceDescription), description);
    // On an update the empty text is passed on, because Windows takes an empty string as a request
    // to delete the description, while a null pointer would leave the old one in place.
    if (description.empty() && !updating) return;
    SERVICE_DESCRIPTIONW info{description.data()};
    // The result is dropped on purpose of the flow: a service runs without a description, so a
    // refusal does not fail the install.
    changeConfig2(service, SERVICE_CONFIG_DESCRIPTION, &info);
}

// Call it directly after the refused call: it reads the thread's last error, which any other
// Windows call in between may replace.
void logConfigRefused(const wchar_t* what) {
    const DWORD error = GetLastError();
    diag::logMessage(L"could not set the %s (%d)", what, error);
}

// System shutdown waits for the application: as long as a stop does, or
// long enough for a server to end when a stop waits as long as it takes.
void setPreshutdownTimeout(SC_HANDLE service, const SupervisionInputs& supervision) {
    SERVICE_PRESHUTDOWN_INFO info = preshutdownInfo(supervision);
    if (!changeConfig2(service, SERVICE_CONFIG_PRESHUTDOWN_INFO, &info)) logConfigRefused(L"pre-shutdown timeout");
}

// The event source names this executable's message table, so the Event
// Viewer can show the entries' text.
void registerServiceEventSource() {
    if (registerEventSource(serviceName(), env::exePathW())) return;
    const DWORD error = GetLastError();
    diag::printOut(
        "Warning: could not register the event source '%S' (error %d); the event log shows its entries "
        "without their text.\n",
        serviceName(), error);
}

void applyServiceSettings(SC_HANDLE service, bool updating, const ServiceInputs& inputs) {
    setDescription(service, updating);
    setPreshutdownTimeout(service, inputs.supervision);
    registerServiceEventSource();
    const ServiceAccount account = serviceAccount(storedServiceSettings(inputs).account, serviceName());
    prepareDataFolder(account, serviceName());
    prepareOutputFolders(account, serviceName(), inputs);
}

// The start arguments: everything after the service name.
std::vector<LPCWSTR> startArguments(const std::vector<std::wstring>& arguments) {
    std::vector<LPCWSTR> pointers;
    // The pointers lead into the strings of `arguments`, which must stay alive and unchanged until
    // StartServiceW has returned. Element 0 is skipped because the service manager itself passes
    // the service name as the first argument of the service main.
    for (size_t i = 1; i < arguments.size(); ++i) pointers.push_back(arguments[i].c_str());
    return pointers;
}

// The handle must have been opened with SERVICE_QUERY_STATUS, otherwise each query fails.
bool queryStatus(SC_HANDLE service, SERVICE_STATUS& status) { return QueryServiceStatus(service, &status) != FALSE; }

// The exit code a stopped service reports: its own code when it gave one.
DWORD reportedExitCode(const SERVICE_STATUS& status) {
    // A service that sets ERROR_SERVICE_SPECIFIC_ERROR and a specific code of 3 is reported as 3;
    // with any other Win32 code the specific field has no meaning and is ignored.
    return status.dwWin32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR ? status.dwServiceSpecificExitCode
                                                                  : status.dwWin32ExitCode;
}

// /stop waits at least as long as the service itself waits before it forces
// the stop.
DWORD stopWaitMs(const SupervisionInputs& supervision) {
    const DWORD stopTimeout = supervision.stopTimeoutMs;
    return stopTimeout == 0 ? kDefaultStopWaitMs : stopTimeout + kStopWaitMarginMs;
}

// Polls while the service is in `pending`, for at most `timeoutMs`; false
// when the status cannot be read.
bool waitWhilePending(SC_HANDLE service, DWORD pending, DWORD timeoutMs, SERVICE_STATUS& status) {
    const DWORD start = GetTickCount();
    if (!queryStatus(service, status)) return false;
    // The unsigned difference stays right when the tick count wraps to zero: from 0xFFFFFFF0 to
    // 0x10 it gives 32 ms. Comparing against a precomputed end time would fail there.
    while (status.dwCurrentState == pending && GetTickCount() - start < timeoutMs) {
        Sleep(kPollMs);
        if (!queryStatus(service, status)) return false;
    }
    // True says only that the status was read, not that the pending state is over; after a timeout
    // `status` still holds `pending`, and the caller has to check it.
    return true;
}

// How long /start waits beyond the service's own start timeout.
constexpr DWORD kStartWaitMarginMs = 10000;

// Tenths of seconds since `start`, for "ready after 1.2 s".
std::string secondsSince(DWORD start) {
    const DWORD tenths = (GetTickCount() - start + 50) / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// The end of a start that did not reach running for good.
int reportFailedStart(const SERVICE_STATUS& status, const ServiceInputs& inputs) {
    const DWORD startTimeoutMs = inputs.ready.startTimeoutMs;
    if (status.dwCurrentState == SERVICE_START_PENDING) {
        diag::printOut("Service '%S' did not report running within %d seconds.\n", serviceName(),
                       int((startTimeoutMs + kStartWaitMarginMs) / 1000));
        return 1;
    }
    if (status.dwWin32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR &&
        status.dwServiceSpecificExitCode == kExitStartTimedOut) {
        diag::printOut("Service '%S' was not ready within %d seconds and was stopped. See the service log %S\n",
                       serviceName(), int(startTimeoutMs / 1000), serviceLogPath(inputs.log));
        return 1;
    }
    if (reportedExitCode(status) == kExitServiceLogFailed) {
        diag::printOut(
            "Service '%S' failed to start: it could not open its service log %S (the Application event "
            "log says why).\n",
            serviceName(), serviceLogPath(inputs.log));
        return 1;
    }
    diag::printOut("Service '%S' failed to start: it stopped with exit code %d. See the service log %S\n",
                   serviceName(), int(reportedExitCode(status)), serviceLogPath(inputs.log));
    return 1;
}

// After StartService: with a ready check, the service is start-pending until
// the application is ready, and running is the answer; without one, running
// only says the child exists, so it must stay running for a moment (an
// application that cannot start ends at once, with whatever exit code).
int settleAfterStart(SC_HANDLE service, const ServiceInputs& inputs) {
    const ReadySettings& ready = inputs.ready;
    const DWORD begin = GetTickCount();
    SERVICE_STATUS status{};
    if (!waitWhilePending(service, SERVICE_START_PENDING, ready.startTimeoutMs + kStartWaitMarginMs, status)) {
        const DWORD error = GetLastError();
        diag::printOut("Could not query service. Error code: %d\n", error);
        return 1;
    }
    if (ready.mode != ReadyMode::Started) {
        if (status.dwCurrentState != SERVICE_RUNNING) return reportFailedStart(status, inputs);
        diag::printOut("Service '%S' is ready after %s s.\n", serviceName(), secondsSince(begin));
        return 0;
    }
    const DWORD start = GetTickCount();
    while (status.dwCurrentState == SERVICE_RUNNING && GetTickCount() - start < kStartSettleMs) {
        Sleep(kPollMs);
        if (!queryStatus(service, status)) break;
    }
    if (status.dwCurrentState == SERVICE_RUNNING) return 0;
    return reportFailedStart(status, inputs);
}

const char* stateWord(DWORD state) {
    switch (state) {
        case SERVICE_STOP_PENDING:
            return "stopping";
        case SERVICE_START_PENDING:
            return "starting";
        case SERVICE_PAUSED:
        case SERVICE_PAUSE_PENDING:
        case SERVICE_CONTINUE_PENDING:
            return "paused";
        default:
            break;
    }
    return "running";
}

// After a stop that did not end the service (its application ignores the
// stop line and no stop timeout ends it): removing or changing the service
// now would leave the old instance running unseen, so the verb says what
// still runs and what to do, and fails.
bool stillRunsAfterStop(Verb verb) {
    // Opened with the stop right: a user without it could not have stopped the
    // service, and the verb's own failure (no rights) is the answer then.
    UniqueScHandle manager = openManager(SC_MANAGER_CONNECT);
    UniqueScHandle service(
        manager ? OpenServiceW(manager.get(), serviceName().c_str(), SERVICE_QUERY_STATUS | SERVICE_STOP) : nullptr);
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!service || !QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                          sizeof status, &needed)) {
        return false;  // not installed, or no rights: the verb finds out itself
    }
    if (status.dwCurrentState == SERVICE_STOPPED) return false;
    if (verb == Verb::SilentUninstall) return true;
    const std::string process =
        status.dwProcessId ? diag::formatNarrow("its process %d", int(status.dwProcessId)) : std::string("its process");
    const std::string end = status.dwProcessId
                                ? diag::formatNarrow(
                                      "end process %d (taskkill /F /PID %d), which ends the application "
                                      "with it",
                                      int(status.dwProcessId), int(status.dwProcessId))
                                : std::string("end the service's process, which ends the application with it");
    if (verb == Verb::Install) {
        diag::printOut(
            "Could not install service '%S': the installed service is still %s; %s and the application "
            "keep running with the old settings. Wait until it has stopped (/status prints Not "
            "running.), or %s; then run /install again.\n",
            serviceName(), stateWord(status.dwCurrentState), process, end);
    } else {
        diag::printOut(
            "Could not uninstall service '%S': it is still %s; %s and the application keep running. "
            "Wait until it has stopped (/status prints Not running.), or %s; then run /uninstall "
            "again.\n",
            serviceName(), stateWord(status.dwCurrentState), process, end);
    }
    return true;
}

// The install path is registered as it is, and the service manager expands
// %NAME% in it when it starts the service: a path holding the name of an
// existing variable would start another program.
bool namesExistingVariable(const std::wstring& path, std::wstring& name) {
    // Each percent sign is tried as an opening one, since a closing sign may also open the next
    // name. In C:\100%\a%TEMP%\x.exe the first pair encloses \a, which is no variable; the search
    // then opens at the second sign and finds TEMP. `name` also receives the candidates that fail,
    // so it means something only when the result is true.
    for (size_t open = path.find(L'%'); open != std::wstring::npos; open = path.find(L'%', open + 1)) {
        const size_t close = path.find(L'%', open + 1);
        if (close == std::wstring::npos) break;
        name = path.substr(open + 1, close - open - 1);
        if (!name.empty() && platform::environmentVariable(name)) return true;
    }
    return false;
}

}  // namespace

SERVICE_PRESHUTDOWN_INFO preshutdownInfo(const SupervisionInputs& supervision) {
    return SERVICE_PRESHUTDOWN_INFO{preshutdownTimeoutMs(supervision)};
}

std::wstring dependencyList(const std::wstring& commaSeparated) {
    std::wstring list;
    size_t start = 0;
    // The bound is inclusive so that the piece after the last comma is handled too. For "a,,b" the
    // pieces are a, an empty one and b, and the result is a, zero, b, zero, zero; the final step
    // sets the start past the size and ends the loop.
    while (start <= commaSeparated.size()) {
        size_t end = commaSeparated.find(L',', start);
        if (end == std::wstring::npos) end = commaSeparated.size();
        const std::wstring name = commaSeparated.substr(start, end - start);
        // Room for this name's zero and the list's closing zero.
        if (!name.empty() && list.size() + name.size() + 2 <= kDependencyLimit) {
            list += name;
            list += L'\0';
        }
        start = end + 1;
    }
    // An empty list stays truly empty, without the closing zero, because both callers test empty()
    // to choose what to pass to Windows.
    if (!list.empty()) list += L'\0';
    return list;
}

namespace {

// Translates the command's choice for InstallSettings; Package leaves the switch and takes the
// final return.
InstallStart installStart(StartType startType) {
    switch (startType) {
        case StartType::Automatic:
            return InstallStart::Automatic;
        case StartType::OnDemand:
            return InstallStart::OnDemand;
        case StartType::Package:
            break;
    }
    return InstallStart::Package;
}

// An existing registration is changed, never deleted first: when the change
// is refused, the old service stays as it was.
int updateService(SC_HANDLE service, InstallSettings& settings, const std::wstring& imagePath,
                  const std::wstring& dependencies, const ServiceInputs& inputs) {
    stopService(Report::Silently, inputs);
    if (stillRunsAfterStop(Verb::Install)) return 1;
    const wchar_t* list = dependencies.empty() ? L"\0" : dependencies.c_str();
    if (!ChangeServiceConfigW(service, SERVICE_WIN32_OWN_PROCESS, settings.startType(), SERVICE_ERROR_NORMAL,
                              imagePath.c_str(), nullptr, nullptr, list, nullptr, nullptr, serviceName().c_str())) {
        const DWORD error = GetLastError();
        if (error == kErrorMarkedForDelete) {
            diag::printOut(
                "Could not update service: it is marked for deletion and goes once no program holds it "
                "open.\n");
        } else {
            diag::printOut("Could not update service (error %d); the installed service is unchanged.\n", error);
        }
        return 1;
    }
    if (!settings.applyTo(service, dependencies, Installing::Update)) return 1;
    applyServiceSettings(service, true, inputs);
    diag::printOut("Installed service '%S'.\n", serviceName());
    return 0;
}

}  // namespace

int installService(StartType startType, const ServiceInputs& inputs) {
    InstallSettings settings(installStart(startType), inputs);
    if (!settings.prepare()) return 1;
    UniqueScHandle manager = openManager(SC_MANAGER_ALL_ACCESS);
    if (!manager) {
        printManagerFailure(L"Could not open SCManager.", GetLastError());
        return 1;
    }
    std::wstring variable;
    if (namesExistingVariable(env::exePathW(), variable)) {
        diag::printOut(
            "Could not install service: its path holds %%%S%%, which the service manager would replace "
            "by the variable's value. Move the executable to a path without it.\n",
            variable);
        return 1;
    }
    const std::wstring imagePath = L"\"" + env::exePathW() + L"\"";
    std::wstring dependencies = inputs.install.dependencies;
    if (dependencies.size() > kDependencyLimit - 1) dependencies.resize(kDependencyLimit - 1);
    const std::wstring list = dependencyList(dependencies);

    UniqueScHandle existing(OpenServiceW(manager.get(), serviceName().c_str(), SERVICE_ALL_ACCESS));
    if (existing) return updateService(existing.get(), settings, imagePath, list, inputs);

    UniqueScHandle service(CreateServiceW(manager.get(), serviceName().c_str(), serviceName().c_str(),
                                          SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, settings.startType(),
                                          SERVICE_ERROR_NORMAL, imagePath.c_str(), nullptr, nullptr,
                                          list.empty() ? nullptr : list.c_str(), nullptr, nullptr));
    if (!service) {
        printManagerFailure(L"Could not create service.", GetLastError());
        return 1;
    }
    if (!settings.applyTo(service.get(), list, Installing::NewService)) {
        // A service that cannot run as configured is not left behind.
        DeleteService(service.get());
        return 1;
    }
    applyServiceSettings(service.get(), false, inputs);
    diag::printOut("Installed service '%S'.\n", serviceName());
    return 0;
}

int uninstallService(Report report, const ServiceInputs& inputs) {
    const bool loud = report == Report::Failures;
    stopService(Report::Silently, inputs);
    if (stillRunsAfterStop(loud ? Verb::Uninstall : Verb::SilentUninstall)) return 1;
    UniqueScHandle manager = openManager(SC_MANAGER_ALL_ACCESS);
    if (!manager) {
        const DWORD error = GetLastError();
        if (loud) printManagerFailure(L"Could not open SCManager.", error);
        return 1;
    }
    UniqueScHandle service(OpenServiceW(manager.get(), serviceName().c_str(), DELETE));
    if (!service || !DeleteService(service.get())) {
        const DWORD error = GetLastError();
        if (loud && service && error == kErrorMarkedForDelete) {
            diag::printOut("Service '%S' is already marked for deletion; it goes once no program holds it open.\n",
                           serviceName());
        } else if (loud) {
            printManagerFailure(L"Could not delete service.", error);
        }
        return 1;
    }
    if (!removeEventSource(serviceName(), env::exePathW())) {
        const DWORD error = GetLastError();
        diag::logMessage(L"could not remove the event source (%d)", error);
    }
    if (loud) diag::printOut("Uninstalled service '%S'.\n", serviceName());
    return 0;
}

int startService(const std::vector<std::wstring>& arguments, const ServiceInputs& inputs) {
    UniqueScHandle manager = openManager(SC_MANAGER_CONNECT);
    if (!manager) {
        printManagerFailure(L"Could not open SCManager.", GetLastError());
        return 1;
    }
    UniqueScHandle service(OpenServiceW(manager.get(), serviceName().c_str(), SERVICE_START | SERVICE_QUERY_STATUS));
    if (!service) {
        const DWORD error = GetLastError();
        diag::printOut("Could not start service. Error code: %d\n", error);
        printElevationHint(error);
        return 1;
    }
    std::vector<LPCWSTR> startArgs = startArguments(arguments);
    if (StartServiceW(service.get(), DWORD(startArgs.size()), startArgs.empty() ? nullptr : startArgs.data())) {
        diag::printOut("Starting service '%S'.\n", serviceName());
        diag::flushOut();
        return settleAfterStart(service.get(), inputs);
    }
    const DWORD error = GetLastError();
    if (error == kErrorServiceAlreadyRunning) {
        diag::printOut("Service is already running.\n");
        return 0;
    }
    // A service that stops at once with an exit code fails its start with a
    // timeout under Wine; its own code says more.
    SERVICE_STATUS status{};
    if (error == ERROR_SERVICE_REQUEST_TIMEOUT && queryStatus(service.get(), status) &&
        status.dwCurrentState == SERVICE_STOPPED && reportedExitCode(status) != 0) {
        return reportFailedStart(status, inputs);
    }
    diag::printOut("Could not start service. Error code: %d\n", error);
    return 1;
}

namespace {

void printStopFailure(DWORD error) {
    diag::printOut("Could not stop service. Error code: %d (%S)\n", error, systemErrorText(error));
}

int reportStopWait(SC_HANDLE service, const SupervisionInputs& supervision) {
    if (waitForStop(service, supervision)) {
        diag::printOut("Service stopped\n");
        return 0;
    }
    diag::printOut("Error while stopping service: it has not stopped within %d seconds.\n",
                   int(stopWaitMs(supervision) / 1000));
    return 1;
}

}  // namespace

int stopService(Report report, const ServiceInputs& inputs) {
    const bool loud = report == Report::Failures;
    UniqueScHandle manager = openManager(SC_MANAGER_CONNECT);
    if (!manager) {
        const DWORD error = GetLastError();
        if (loud) printManagerFailure(L"Could not open SCManager.", error);
        return 1;
    }
    UniqueScHandle service(OpenServiceW(manager.get(), serviceName().c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS));
    if (!service) {
        const DWORD error = GetLastError();
        if (loud) {
            printStopFailure(error);
            printElevationHint(error);
        }
        return 1;
    }
    SERVICE_STATUS status{};
    if (ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
        diag::printOut("Stopping service '%S'.\n", serviceName());
        return reportStopWait(service.get(), inputs.supervision);
    }
    const DWORD error = GetLastError();
    if (error == kErrorServiceNotActive) {
        diag::printOut("Service is already stopped.\n");
        return 0;
    }
    // A stop already under way: wait for it as for our own.
    if (error == kErrorCannotAcceptControl && queryStatus(service.get(), status) &&
        status.dwCurrentState == SERVICE_STOP_PENDING) {
        diag::printOut("Service '%S' is already stopping.\n", serviceName());
        return reportStopWait(service.get(), inputs.supervision);
    }
    if (loud) printStopFailure(error);
    return 1;
}

bool waitForStop(SC_HANDLE service, const SupervisionInputs& supervision) {
    SERVICE_STATUS status{};
    if (!queryStatus(service, status)) return false;
    const DWORD begin = GetTickCount();
    const DWORD limit = stopWaitMs(supervision);
    DWORD startTick = begin;
    DWORD checkpoint = status.dwCheckPoint;
    while (status.dwCurrentState == SERVICE_STOP_PENDING && GetTickCount() - begin < limit) {
        Sleep(kPollMs);
        if (!queryStatus(service, status)) return false;
        if (status.dwCheckPoint > checkpoint) {
            // Progress: the wait hint counts again from now.
            startTick = GetTickCount();
            checkpoint = status.dwCheckPoint;
            continue;
        }
        // No progress within the hint: the service is stuck, not stopping.
        if (GetTickCount() - startTick > status.dwWaitHint) break;
    }
    return status.dwCurrentState == SERVICE_STOPPED;
}

int restartService(const std::vector<std::wstring>& arguments, const ServiceInputs& inputs) {
    stopService(Report::Silently, inputs);
    UniqueScHandle manager = openManager(SC_MANAGER_CONNECT);
    UniqueScHandle service(manager ? OpenServiceW(manager.get(), serviceName().c_str(), SERVICE_QUERY_STATUS)
                                   : nullptr);
    SERVICE_STATUS status{};
    if (service && queryStatus(service.get(), status) && status.dwCurrentState != SERVICE_STOPPED) {
        diag::printOut("Could not restart service '%S': it has not stopped.\n", serviceName());
        return 1;
    }
    return startService(arguments, inputs);
}

StatusAnswer statusOfState(DWORD state, bool waitingToRestart) {
    switch (state) {
        case SERVICE_RUNNING:
            if (waitingToRestart) return {"Waiting to restart the application.", kStatusWaitingToRestart};
            return {"Running.", kStatusRunning};
        case SERVICE_STOPPED:
            return {"Not running.", kStatusStopped};
        case SERVICE_START_PENDING:
            return {"Starting.", kStatusStarting};
        case SERVICE_STOP_PENDING:
            return {"Stopping.", kStatusStopping};
        case SERVICE_PAUSED:
            return {"Paused.", kStatusPaused};
        case SERVICE_PAUSE_PENDING:
            return {"Pausing.", kStatusPausing};
        case SERVICE_CONTINUE_PENDING:
            return {"Continuing.", kStatusContinuing};
        default:
            break;
    }
    return {diag::formatNarrow("Unknown state %d.", int(state)), kStatusFailed};
}

StatusAnswer statusOfFailure(const std::wstring& name, DWORD error) {
    if (error == ERROR_SERVICE_DOES_NOT_EXIST) {
        return {diag::formatNarrow("Service '%S' is not installed.", name), kStatusNotInstalled};
    }
    if (error == ERROR_ACCESS_DENIED) {
        return {diag::formatNarrow("Could not get status of service '%S': access denied (run it as an administrator).",
                                   name),
                kStatusFailed};
    }
    return {diag::formatNarrow("Could not get status. Error code: %d (%S)", error, systemErrorText(error)),
            kStatusFailed};
}

namespace {

// The service holds the restart-wait marker open during a restart delay. Not
// allowed to open it (a user who is not an administrator) still tells that it
// exists.
bool isWaitingToRestart(const std::wstring& name) {
    UniqueHandle marker(OpenEventW(SYNCHRONIZE, FALSE, restartWaitMarkerName(name).c_str()));
    return marker || GetLastError() == ERROR_ACCESS_DENIED;
}

}  // namespace

const char* statusStateWord(int exitCode) {
    switch (exitCode) {
        case kStatusRunning:
            return "running";
        case kStatusStopped:
            return "stopped";
        case kStatusNotInstalled:
            return "not_installed";
        case kStatusStarting:
            return "starting";
        case kStatusStopping:
            return "stopping";
        case kStatusWaitingToRestart:
            return "waiting_to_restart";
        case kStatusPaused:
            return "paused";
        case kStatusPausing:
            return "pausing";
        case kStatusContinuing:
            return "continuing";
        default:
            return "unknown";
    }
}

namespace {

// The manager's exit code of the last run, when it has one: a service that
// never ran reports ERROR_SERVICE_NEVER_STARTED, a clean stop 0.
std::optional<DWORD> lastRunExitCode(const SERVICE_STATUS& status) {
    if (status.dwCurrentState != SERVICE_STOPPED || status.dwWin32ExitCode == ERROR_SERVICE_NEVER_STARTED) {
        return std::nullopt;
    }
    const DWORD code = reportedExitCode(status);
    return code != 0 ? std::optional<DWORD>(code) : std::nullopt;
}

// The status record, when it can be believed: its service process still
// runs, or that process's last word before it stopped agrees with the
// manager (stopped, the same exit code). A record of a service process that
// was killed, or of an older run, is not.
std::optional<StatusRecord> believedRecord(const SERVICE_STATUS& status, const ServiceLogInputs& log) {
    std::optional<StatusRecord> record = readStatusRecord(statusFile(log, serviceName()));
    if (!record) return std::nullopt;
    if (processStillLives(record->servicePid, record->serviceCreated)) return record;
    const bool finalWord = status.dwCurrentState == SERVICE_STOPPED && record->state == "stopped" &&
                           record->hasLastExit && record->lastExitCode == reportedExitCode(status);
    return finalWord ? record : std::nullopt;
}

int printStatusJson(const StatusAnswer& answer, const SERVICE_STATUS* status, const ServiceLogInputs& log) {
    StatusJsonInputs inputs;
    inputs.service = diag::formatNarrow("%S", serviceName());
    inputs.state = statusStateWord(answer.exitCode);
    inputs.exitCode = answer.exitCode;
    inputs.now = fileTimeNow();
    if (status) {
        inputs.lastExitCode = lastRunExitCode(*status);
        inputs.record = believedRecord(*status, log);
    }
    diag::printOut("%s\n", statusJson(inputs));
    return answer.exitCode;
}

// What the record adds to the state line: while its service process runs,
// the application's details; once stopped, why the last run ended.
void printRecordLines(const SERVICE_STATUS& status, const ServiceLogInputs& log) {
    const std::optional<StatusRecord> record = believedRecord(status, log);
    if (!record) return;
    if (status.dwCurrentState == SERVICE_STOPPED) {
        if (lastRunExitCode(status)) diag::printOut("Last run ended: %s.\n", record->lastEnding);
        return;
    }
    for (const std::string& line : statusDetailLines(*record, fileTimeNow())) diag::printOut("%s\n", line);
}

}  // namespace

// Needs no administrator: the service is opened for its status (and, for the
// lines, its configuration) only, and the record is a file.
int queryServiceStatus(StatusFormat format, const ServiceLogInputs& log) {
    const bool json = format == StatusFormat::Json;
    UniqueScHandle manager = openManager(SC_MANAGER_CONNECT);
    if (!manager) {
        if (json) return printStatusJson({"", kStatusFailed}, nullptr, log);
        printManagerFailure(L"Could not open SCManager.", GetLastError());
        return kStatusFailed;
    }
    const DWORD access = json ? SERVICE_QUERY_STATUS : SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS;
    UniqueScHandle service(OpenServiceW(manager.get(), serviceName().c_str(), access));
    SERVICE_STATUS status{};
    if (!service || !queryStatus(service.get(), status)) {
        const DWORD error = GetLastError();
        const StatusAnswer answer = statusOfFailure(serviceName(), error);
        if (json) return printStatusJson(answer, nullptr, log);
        diag::printOut("%s\n", answer.text);
        return answer.exitCode;
    }
    const bool waiting = status.dwCurrentState == SERVICE_RUNNING && isWaitingToRestart(serviceName());
    const StatusAnswer answer = statusOfState(status.dwCurrentState, waiting);
    if (json) return printStatusJson(answer, &status, log);
    diag::printOut("%s\n", answer.text);
    if (const std::optional<DWORD> code = lastRunExitCode(status)) {
        diag::printOut("Last exit code: %u.\n", *code);
    }
    printRecordLines(status, log);

    alignas(QUERY_SERVICE_CONFIGW) unsigned char buffer[6000];
    DWORD needed = 0;
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer);
    if (!QueryServiceConfigW(service.get(), config, sizeof buffer, &needed)) {
        const DWORD error = GetLastError();
        diag::printOut("Could not get config (%d, %d).\n", error, needed);
        return kStatusFailed;
    }
    if (config->dwStartType == SERVICE_AUTO_START) diag::printOut("%s.\n", "Auto-start");
    if (config->lpDisplayName && serviceName() != config->lpDisplayName) {
        diag::printOut("Display name: %S\n", std::wstring(config->lpDisplayName));
    }
    return answer.exitCode;
}

}  // namespace runko::service
