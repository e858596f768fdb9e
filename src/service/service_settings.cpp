#include "service/service_settings.h"

#include <cstdlib>

#include "config_keys.h"
#include "diag/log.h"

namespace runko::service {
namespace {

// The byte-wise widening of configuration values.
std::wstring widened(const std::string& text) {
    // The cast through uint8_t stops sign extension where char is signed: byte 0xE9 becomes
    // U+00E9, not U+FFE9. Each byte yields one wide character, so multi-byte sequences are not
    // combined.
    std::wstring wide;
    for (char c : text) wide += wchar_t(uint8_t(c));
    return wide;
}

bool equalsIgnoringCase(const std::string& a, const char* b) { return _stricmp(a.c_str(), b) == 0; }

// The limit of 10 digits keeps a later strtoull well inside 64 bits. Empty text, signs and spaces
// fail.
bool isDigits(const std::string& text) {
    return !text.empty() && text.size() <= 10 && text.find_first_not_of("0123456789") == std::string::npos;
}

// Delayed maps to the same start type as Auto, since the service manager keeps the delay as a
// separate flag that applyServiceConfiguration sets afterwards.
DWORD startTypeOf(StartKind kind) {
    switch (kind) {
        case StartKind::Auto:
        case StartKind::Delayed:
            return SERVICE_AUTO_START;
        case StartKind::Demand:
            return SERVICE_DEMAND_START;
        case StartKind::Disabled:
            return SERVICE_DISABLED;
    }
    return SERVICE_DEMAND_START;
}

std::string lastErrorText(const char* what, DWORD error) {
    return std::string(what) + " (error " + std::to_string(error) + ")";
}

using ChangeConfig2 = BOOL(WINAPI*)(SC_HANDLE, DWORD, LPVOID);

// Looked up at run time, so a system without the entry point yields null, which
// changeOptionalLevel treats as a refusal. GetModuleHandleW adds no reference, so there is nothing
// to release.
ChangeConfig2 changeConfig2() {
    HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
    if (!advapi) return nullptr;
    return reinterpret_cast<ChangeConfig2>(reinterpret_cast<void*>(GetProcAddress(advapi, "ChangeServiceConfig2W")));
}

// A reboot action needs the shutdown privilege enabled in the caller's token,
// or the service manager refuses the failure actions.
void enableShutdownPrivilege() {
    HANDLE token = nullptr;
    // Failures here are not reported; if the privilege stays off, the refusal surfaces when the
    // failure actions are set. Once enabled, it stays on in the process token.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &privileges.Privileges[0].Luid)) {
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    }
    CloseHandle(token);
}

// One optional level of ChangeServiceConfig2W; a refusal becomes a warning
// naming `setting`, or only a log line when `setting` is null.
void changeOptionalLevel(SC_HANDLE service, DWORD level, void* info, const char* setting, const wchar_t* logName,
                         ApplyResult& result) {
    const ChangeConfig2 change = changeConfig2();
    // Stands as the reported error when the entry point is absent; otherwise GetLastError replaces
    // it, read before logging can overwrite it.
    DWORD error = ERROR_PROC_NOT_FOUND;
    if (change) {
        if (change(service, level, info)) {
            diag::logMessage(L"service configuration %s set", logName);
            return;
        }
        error = GetLastError();
    }
    diag::logMessage(L"service configuration %s refused (%d)", logName, error);
    if (setting) {
        result.warnings.push_back(std::string("the service manager refused ") + setting + " (error " +
                                  std::to_string(error) + "); the service is installed without it");
    }
}

}  // namespace

bool parseStartKind(const std::string& text, StartKind& kind) { return format::parseStartType(text, kind); }

ServiceAccount serviceAccount(const std::string& configured, const std::wstring& serviceName) {
    ServiceAccount account;
    account.kind = format::accountKind(configured);
    if (account.kind == format::AccountKind::LocalSystem) return account;
    account.configured = true;
    account.isSystem = false;
    account.needsPassword = format::accountHasPassword(account.kind);
    if (account.kind == format::AccountKind::LocalService) account.sid = L"S-1-5-19";
    if (account.kind == format::AccountKind::NetworkService) account.sid = L"S-1-5-20";
    // The service name is wide; the stored account is 8-bit text.
    account.name = equalsIgnoringCase(configured, format::kVirtualAccountWord)
                       ? widened(format::kVirtualAccountPrefix) + serviceName
                       : widened(format::accountName(configured, ""));
    return account;
}

const wchar_t* accountPasswordArgument(const ServiceAccount& account, const std::wstring& password, bool updating) {
    if (!account.configured) return updating ? L"" : nullptr;  // back to LocalSystem, or unchanged
    switch (account.kind) {
        case format::AccountKind::User:
            return password.c_str();
        case format::AccountKind::Virtual:
        case format::AccountKind::Managed:
            return nullptr;
        default:
            return L"";
    }
}

bool parseRecoveryActions(const std::string& stored, std::vector<SC_ACTION>& actions) {
    std::vector<format::RecoveryStep> steps;
    const bool ok = format::parseRecoverySteps(stored, steps) == format::RecoveryParse::Ok;
    actions.clear();
    if (!ok) return false;
    for (const format::RecoveryStep& step : steps) {
        const SC_ACTION_TYPE type = step.kind == format::RecoveryKind::Restart  ? SC_ACTION_RESTART
                                    : step.kind == format::RecoveryKind::Reboot ? SC_ACTION_REBOOT
                                                                                : SC_ACTION_NONE;
        actions.push_back({type, DWORD(step.delaySeconds * 1000)});
    }
    return true;
}

// The verb outranks the package: a stored "disabled" becomes Auto under Automatic and Demand under
// OnDemand. Only Package reaches the code after the switch, where a recognised start text beats
// the executable kind.
StartKind installStartKind(const StoredServiceSettings& stored, InstallStart verb) {
    StartKind configured = StartKind::Demand;
    const bool given = parseStartKind(stored.start, configured);
    switch (verb) {
        case InstallStart::OnDemand:
            return StartKind::Demand;
        case InstallStart::Automatic:
            return given && configured == StartKind::Delayed ? StartKind::Delayed : StartKind::Auto;
        case InstallStart::Package:
            break;
    }
    if (given) return configured;
    return format::isExecutableKind(stored.executableKind, format::ExecutableKind::ConsoleAutoStart)
               ? StartKind::Auto
               : StartKind::Demand;
}

ServiceConfiguration::ServiceConfiguration(const StoredServiceSettings& stored, InstallStart verb) {
    const StartKind start = installStartKind(stored, verb);
    startType_ = startTypeOf(start);
    StartKind named = StartKind::Demand;
    startConfigured_ = parseStartKind(stored.start, named);
    delayed_ = start == StartKind::Delayed;
    recoveryGiven_ = stored.recoveryGiven;
    if (recoveryGiven_ && !parseRecoveryActions(stored.recoveryActions, actions_)) {
        diag::logError(L"recovery actions \"%S\" not understood; none are set", stored.recoveryActions);
        recoveryGiven_ = false;
        actions_.clear();
    }
    resetSeconds_ = isDigits(stored.resetAfter) ? DWORD(std::strtoul(stored.resetAfter.c_str(), nullptr, 10))
                                                : kDefaultResetSeconds;
    rebootMessage_ = widened(stored.rebootMessage);
    displayName_ = widened(stored.displayName);
    account_ = serviceAccount(stored.account, stored.serviceName);
}

bool ServiceConfiguration::rebootsOnFailure() const {
    for (const SC_ACTION& action : actions_) {
        if (action.Type == SC_ACTION_REBOOT) return true;
    }
    return false;
}

SERVICE_FAILURE_ACTIONSW clearedFailureActionsInfo() {
    // Written by nobody: the service manager only reads through these.
    static SC_ACTION noAction{SC_ACTION_NONE, 0};
    static wchar_t empty[1] = L"";
    SERVICE_FAILURE_ACTIONSW info{};
    info.dwResetPeriod = 0;
    // An empty text deletes the reboot message and the command; a null one
    // would keep them.
    info.lpRebootMsg = empty;
    info.lpCommand = empty;
    // A null list makes the service manager ignore the count and keep the old
    // actions; a list with no elements deletes them.
    info.cActions = 0;
    info.lpsaActions = &noAction;
    return info;
}

SERVICE_FAILURE_ACTIONSW ServiceConfiguration::failureActionsInfo() {
    SERVICE_FAILURE_ACTIONSW info = clearedFailureActionsInfo();
    info.dwResetPeriod = resetSeconds_;
    if (!rebootMessage_.empty()) info.lpRebootMsg = rebootMessage_.data();
    // No command is ever run on a failure: an earlier one is deleted.
    info.cActions = DWORD(actions_.size());
    if (!actions_.empty()) info.lpsaActions = actions_.data();
    return info;
}

ApplyResult applyServiceConfiguration(SC_HANDLE service, ServiceConfiguration& configuration,
                                      const std::wstring& password, const std::wstring& dependencies,
                                      Installing installing) {
    ApplyResult result;
    const bool updating = installing == Installing::Update;
    const ServiceAccount& account = configuration.account();
    const wchar_t* accountName = account.configured ? account.name.c_str() : (updating ? L"LocalSystem" : nullptr);
    const wchar_t* accountPassword = accountPasswordArgument(account, password, updating);
    const wchar_t* displayName = configuration.displayName().empty() ? nullptr : configuration.displayName().c_str();
    const wchar_t* dependencyList = dependencies.empty() ? nullptr : dependencies.c_str();
    if ((configuration.changesConfiguration() || updating) &&
        !ChangeServiceConfigW(service, SERVICE_NO_CHANGE, configuration.startType(), SERVICE_NO_CHANGE, nullptr,
                              nullptr, nullptr, dependencyList, accountName, accountPassword, displayName)) {
        const DWORD error = GetLastError();
        result.ok = false;
        result.failure = lastErrorText(account.configured ? "the service manager refused the start type, display "
                                                            "name or service.account"
                                                          : "the service manager refused the start type or display "
                                                            "name",
                                       error);
        return result;
    }
    if (configuration.setsDelayedStart() || configuration.clearsDelayedStart()) {
        SERVICE_DELAYED_AUTO_START_INFO delayed = configuration.delayedStartInfo();
        // Clearing a flag the service manager does not know is no loss: logged only.
        changeOptionalLevel(service, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &delayed,
                            configuration.setsDelayedStart()
                                ? "the delayed start of service.start = \"delayed\" (it starts automatically at once)"
                                : nullptr,
                            L"delayed start", result);
    }
    if (configuration.setsFailureActions()) {
        if (configuration.rebootsOnFailure()) enableShutdownPrivilege();
        SERVICE_FAILURE_ACTIONSW actions = configuration.failureActionsInfo();
        changeOptionalLevel(service, SERVICE_CONFIG_FAILURE_ACTIONS, &actions, "[service.recovery] actions",
                            L"failure actions", result);
    } else if (updating) {
        SERVICE_FAILURE_ACTIONSW none = clearedFailureActionsInfo();
        changeOptionalLevel(service, SERVICE_CONFIG_FAILURE_ACTIONS, &none, nullptr, L"failure actions cleared",
                            result);
    }
    SERVICE_FAILURE_ACTIONS_FLAG flag = configuration.failureActionsFlag();
    changeOptionalLevel(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &flag,
                        configuration.setsFailureActions()
                            ? "the failure-actions flag of [service.recovery] (a non-zero exit code does not count "
                              "as a failure)"
                            : nullptr,
                        L"failure actions flag", result);
    return result;
}

}  // namespace runko::service
