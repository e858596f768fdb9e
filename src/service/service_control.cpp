#include "service/service_control.h"

#include "core/config.h"
#include "core/launch_state.h"
#include "core/messages.h"
#include "diag/console.h"
#include "env/paths.h"
#include "message_ids.h"
#include "platform/handles.h"
#include "service/install_settings.h"

namespace runko::service {
namespace {

using platform::UniqueScHandle;

constexpr DWORD kErrorServiceAlreadyRunning = 1056;
constexpr DWORD kErrorServiceNotActive = 1062;
constexpr size_t kDependencyLimit = 6000;

const std::wstring& serviceName() { return core::launchState().serviceName; }

UniqueScHandle openManager(DWORD access) {
    return UniqueScHandle(OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, access));
}

void setDescription(SC_HANDLE service) {
    std::wstring description;
    core::messageTableText(core::msgNumber(core::Msg::ServiceDescription), description);
    if (description.empty()) return;
    HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
    if (!advapi) return;
    using ChangeConfig2 = BOOL(WINAPI*)(SC_HANDLE, DWORD, LPVOID);
    auto change =
        reinterpret_cast<ChangeConfig2>(reinterpret_cast<void*>(GetProcAddress(advapi, "ChangeServiceConfig2W")));
    if (!change) return;
    SERVICE_DESCRIPTIONW info{description.data()};
    change(service, SERVICE_CONFIG_DESCRIPTION, &info);
}

// The start arguments: everything after the service name.
std::vector<LPCWSTR> startArguments(const std::vector<std::wstring>& arguments) {
    std::vector<LPCWSTR> pointers;
    for (size_t i = 1; i < arguments.size(); ++i) pointers.push_back(arguments[i].c_str());
    return pointers;
}

bool queryStatus(SC_HANDLE service, SERVICE_STATUS& status) { return QueryServiceStatus(service, &status) != FALSE; }

}  // namespace

std::wstring dependencyList(const std::wstring& commaSeparated) {
    std::wstring list;
    size_t start = 0;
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
    if (!list.empty()) list += L'\0';
    return list;
}

namespace {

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

}  // namespace

int installService(StartType startType) {
    InstallSettings settings(installStart(startType));
    if (!settings.prepare()) return 1;
    uninstallService(Report::Silently);
    UniqueScHandle manager = openManager(SC_MANAGER_ALL_ACCESS);
    if (!manager) {
        diag::printOut("Could not open SCManager.\n");
        return 1;
    }
    const std::wstring imagePath = L"\"" + env::exePathW() + L"\"";
    std::wstring dependencies;
    core::configWString(core::Key::ServiceDependencies, dependencies);
    if (dependencies.size() > kDependencyLimit - 1) dependencies.resize(kDependencyLimit - 1);
    const std::wstring list = dependencyList(dependencies);

    UniqueScHandle service(CreateServiceW(manager.get(), serviceName().c_str(), serviceName().c_str(),
                                          SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, settings.startType(),
                                          SERVICE_ERROR_NORMAL, imagePath.c_str(), nullptr, nullptr,
                                          list.empty() ? nullptr : list.c_str(), nullptr, nullptr));
    if (!service) {
        diag::printOut("Could not create service.\n");
        return 1;
    }
    if (!settings.applyTo(service.get(), list)) {
        // A service that cannot run as configured is not left behind.
        DeleteService(service.get());
        return 1;
    }
    setDescription(service.get());
    diag::printOut("Installed service '%S'.\n", serviceName());
    return 0;
}

int uninstallService(Report report) {
    const bool loud = report == Report::Failures;
    stopService(Report::Silently);
    UniqueScHandle manager = openManager(SC_MANAGER_ALL_ACCESS);
    if (!manager) {
        if (loud) diag::printOut("Could not open SCManager.\n");
        return 1;
    }
    UniqueScHandle service(OpenServiceW(manager.get(), serviceName().c_str(), DELETE));
    if (!service || !DeleteService(service.get())) {
        if (loud) diag::printOut("Could not delete service.\n");
        return 1;
    }
    if (loud) diag::printOut("Uninstalled service '%S'.\n", serviceName());
    return 0;
}

int startService(const std::vector<std::wstring>& arguments) {
    UniqueScHandle manager = openManager(SC_MANAGER_CONNECT);
    if (!manager) {
        diag::printOut("Could not open SCManager.\n");
        return 1;
    }
    UniqueScHandle service(OpenServiceW(manager.get(), serviceName().c_str(), SERVICE_START));
    if (!service) {
        const DWORD error = GetLastError();
        diag::printOut("Could not start service. Error code: %d\n", error);
        return 1;
    }
    std::vector<LPCWSTR> startArgs = startArguments(arguments);
    if (StartServiceW(service.get(), DWORD(startArgs.size()), startArgs.empty() ? nullptr : startArgs.data())) {
        diag::printOut("Starting service '%S'.\n", serviceName());
        return 0;
    }
    const DWORD error = GetLastError();
    if (error == kErrorServiceAlreadyRunning) {
        diag::printOut("Service is already running.\n");
        return 0;
    }
    diag::printOut("Could not start service. Error code: %d\n", error);
    return 1;
}

int stopService(Report report) {
    const bool loud = report == Report::Failures;
    UniqueScHandle manager = openManager(SC_MANAGER_CONNECT);
    if (!manager) {
        if (loud) diag::printOut("Could not open SCManager.\n");
        return 1;
    }
    UniqueScHandle service(OpenServiceW(manager.get(), serviceName().c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS));
    if (!service) {
        if (loud) diag::printOut("Could not stop service.\n");
        return 1;
    }
    SERVICE_STATUS status{};
    if (ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
        diag::printOut("Stopping service '%S'.\n", serviceName());
        diag::printOut(waitForStop(service.get()) ? "Service stopped\n" : "Error while stopping service\n");
        return 0;
    }
    const DWORD error = GetLastError();
    if (error == kErrorServiceNotActive) {
        diag::printOut("Service is already stopped.\n");
        return 0;
    }
    if (loud) diag::printOut("Could not stop service.\n");
    return 1;
}

bool waitForStop(SC_HANDLE service) {
    SERVICE_STATUS status{};
    if (!queryStatus(service, status)) return false;
    DWORD startTick = GetTickCount();
    DWORD checkpoint = status.dwCheckPoint;
    while (status.dwCurrentState == SERVICE_STOP_PENDING) {
        Sleep(500);
        if (!queryStatus(service, status)) return false;
        if (status.dwCheckPoint > checkpoint) {
            // Progress: the wait hint counts again from now.
            startTick = GetTickCount();
            checkpoint = status.dwCheckPoint;
            continue;
        }
        if (GetTickCount() - startTick > status.dwWaitHint) break;
    }
    return status.dwCurrentState == SERVICE_STOPPED;
}

int queryServiceStatus() {
    UniqueScHandle manager = openManager(SC_MANAGER_CONNECT);
    if (!manager) {
        diag::printOut("Could not open SCManager.\n");
        return 1;
    }
    UniqueScHandle service(
        OpenServiceW(manager.get(), serviceName().c_str(), SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS));
    SERVICE_STATUS status{};
    if (!service || !queryStatus(service.get(), status)) {
        diag::printOut("Could not get status.\n");
        return 1;
    }
    const int exitCode = status.dwCurrentState == SERVICE_RUNNING ? 0 : 3;
    diag::printOut(exitCode == 0 ? "Running.\n" : "Not running.\n");

    alignas(QUERY_SERVICE_CONFIGW) unsigned char buffer[6000];
    DWORD needed = 0;
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer);
    if (!QueryServiceConfigW(service.get(), config, sizeof buffer, &needed)) {
        const DWORD error = GetLastError();
        diag::printOut("Could not get config (%d, %d).\n", error, needed);
        return 1;
    }
    if (config->dwStartType == SERVICE_AUTO_START) diag::printOut("%s.\n", "Auto-start");
    if (config->lpDisplayName && serviceName() != config->lpDisplayName) {
        diag::printOut("Display name: %S\n", std::wstring(config->lpDisplayName));
    }
    return exitCode;
}

}  // namespace runko::service
