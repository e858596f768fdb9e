#include <windows.h>

#include "service/install_settings.h"

#include <sddl.h>

#include "core/launch_state.h"
#include "diag/console.h"
#include "diag/log.h"
#include "env/paths.h"
#include "platform/codepage.h"
#include "service/account_access.h"
#include "service/account_password.h"
#include "service/logon_right.h"
#include "service/service_inputs.h"
#include "service/supervision_config.h"

namespace runko::service {
namespace {

constexpr ACCESS_MASK kReadFolder = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_TRAVERSE;
constexpr ACCESS_MASK kRunFile = FILE_READ_DATA | FILE_EXECUTE;

// Never cuts into a drive root: "C:\logs\run.log" gives "C:\logs", while "C:\run.log" has its
// slash at index 2 and gives "C:\". A root is its own parent, which is how the upward search in
// addWrittenFile knows to stop.
std::wstring parentOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos || slash < 3 ? path.substr(0, 3) : path.substr(0, slash);
}

// What the account reads. The folders it writes are created and granted,
// or refused with the reason, by prepareOutputFolders.
std::vector<NeededAccess> neededAccess() {
    return {
        {parentOf(env::exePathW()), kReadFolder, "read the executable's folder"},
        {env::exePathW(), kRunFile, "read and run the executable"},
    };
}

// The SID of a named account; false when the system does not know it.
bool lookUpAccount(const std::wstring& account, BYTE (&sid)[SECURITY_MAX_SID_SIZE]) {
    DWORD sidSize = sizeof sid;
    wchar_t domain[256];
    DWORD domainSize = DWORD(std::size(domain));
    SID_NAME_USE use;
    return LookupAccountNameW(nullptr, account.c_str(), sid, &sidSize, domain, &domainSize, &use);
}

// The SID of a named account, as text; empty when the system does not know it.
std::wstring lookUpAccountSid(const std::wstring& account) {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    if (!lookUpAccount(account, sid)) return L"";
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return L"";
    std::wstring result = text;
    LocalFree(text);
    return result;
}

// An account the system does not know is left to the service manager, which
// refuses it with its own error.
bool grantLogonRightIfNeeded(const ServiceAccount& account) {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    if (!needsLogonRight(account) || !lookUpAccount(account.name, sid)) return true;
    const DWORD error = grantLogonRight(sid);
    if (error == 0) {
        diag::logMessage(L"granted %s to the service account", kServiceLogonRight);
        return true;
    }
    diag::printOut("Could not install service: %S.\n",
                   platform::fromFileCodePage(logonRightFailure(account.name, error)));
    return false;
}

void warnAboutFolders(const ServiceAccount& account) {
    std::wstring sid = account.sid;
    if (sid.empty() && (account.kind == format::AccountKind::User || account.kind == format::AccountKind::Managed)) {
        sid = lookUpAccountSid(account.name);
        if (sid.empty()) diag::printOut("Warning: account '%S' is not known to this computer.\n", account.name);
    }
    for (const std::string& warning : accountAccessWarnings(account.name, sid, neededAccess())) {
        diag::printOut("Warning: %S.\n", platform::fromFileCodePage(warning));
    }
}

}  // namespace

StoredServiceSettings storedServiceSettings(const ServiceInputs& inputs) {
    StoredServiceSettings stored;
    const StoredInstallKeys& keys = inputs.install;
    stored.start = keys.start;
    stored.displayName = keys.displayName;
    stored.account = inputs.account;
    stored.recoveryGiven = keys.recoveryGiven;
    stored.recoveryActions = keys.recoveryActions;
    stored.resetAfter = keys.resetAfter;
    stored.rebootMessage = keys.rebootMessage;
    stored.executableKind = core::launchState().executableKind;
    stored.serviceName = core::launchState().serviceName;
    return stored;
}

InstallSettings::InstallSettings(InstallStart verb, const ServiceInputs& inputs)
    : configuration_(storedServiceSettings(inputs), verb) {}

// Covers the paths on which applyTo is never reached after prepare has read a password.
InstallSettings::~InstallSettings() { wipe(password_); }

bool InstallSettings::prepare() {
    const ServiceAccount& account = configuration_.account();
    if (account.isSystem) return true;
    if (account.needsPassword && !readAccountPassword(account.name, password_)) return false;
    warnAboutFolders(account);
    return grantLogonRightIfNeeded(account);
}

bool InstallSettings::applyTo(SC_HANDLE service, const std::wstring& dependencies, Installing installing) {
    const ApplyResult result = applyServiceConfiguration(service, configuration_, password_, dependencies, installing);
    // Wiped before the result is looked at, so success and failure both clear it. A second applyTo
    // would therefore pass an empty password unless prepare had run again.
    wipe(password_);
    if (!result.ok) {
        diag::printOut("Could not install service: %S.\n", platform::fromFileCodePage(result.failure));
        return false;
    }
    for (const std::string& warning : result.warnings) {
        diag::printOut("Warning: %S.\n", platform::fromFileCodePage(warning));
    }
    return true;
}

}  // namespace runko::service
