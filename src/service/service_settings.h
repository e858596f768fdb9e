// The service settings of the package (start type, display name, account,
// recovery) turned into the structures the service control manager takes,
// and applied to an open service. Building is pure code; only
// applyServiceSettings talks to the service manager.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "service_forms.h"

namespace runko::service {

using StartKind = format::StartType;

// What the install verb asks for: /install takes the package's start type,
// /install-auto and /install-demand choose one themselves.
enum class InstallStart { Package, Automatic, OnDemand };

// The settings as the overlay stores them (8-bit text; empty when absent).
struct StoredServiceSettings {
    std::string start;            // "auto", "delayed", "demand", "disabled"
    std::string displayName;      // empty: the service name
    std::string account;          // empty: LocalSystem
    std::string recoveryActions;  // "restart/60;reboot/600;none/0"; empty: none
    bool recoveryGiven = false;   // the actions key is present (also when it is empty)
    std::string resetAfter;       // seconds; empty: one day
    std::string rebootMessage;
    int executableKind = 0;    // 4, the older form of start = "auto"
    std::wstring serviceName;  // whose virtual account "virtual" names
};

// The start type an install gives the service. /install: service.start, else
// automatic for executable kind 4, else on demand. /install-demand: on
// demand. /install-auto: automatic, delayed when service.start is "delayed".
StartKind installStartKind(const StoredServiceSettings& stored, InstallStart verb);

// What a configured start text names; false for an unknown one.
bool parseStartKind(const std::string& text, StartKind& kind);

// The account as the service manager takes it.
struct ServiceAccount {
    format::AccountKind kind = format::AccountKind::LocalSystem;
    bool configured = false;     // false: the default (LocalSystem), nothing is changed
    bool isSystem = true;        // LocalSystem: no folder access to check
    bool needsPassword = false;  // a user account; the password is asked at /install
    std::wstring name;           // "NT AUTHORITY\LocalService", ".\svc", "NT SERVICE\Orders"
    std::wstring sid;            // the account's SID when it is a fixed one ("S-1-5-19"), else empty
};
// "virtual" names the virtual account of `serviceName`.
ServiceAccount serviceAccount(const std::string& configured, const std::wstring& serviceName = L"");

// The lpPassword argument of ChangeServiceConfigW: the password for a user
// account; null for a virtual or managed service account (the system keeps
// their passwords, and the service manager requires null for them); an
// empty text for the built-in accounts, which have none; null (unchanged)
// when the account is not changed at all.
const wchar_t* accountPasswordArgument(const ServiceAccount& account, const std::wstring& password, bool updating);

// Everything handed to the service manager. It owns the storage the
// system structures point into, so it is neither copied nor moved.
class ServiceConfiguration {
public:
    ServiceConfiguration(const StoredServiceSettings& stored, InstallStart verb);
    ServiceConfiguration(const ServiceConfiguration&) = delete;
    ServiceConfiguration& operator=(const ServiceConfiguration&) = delete;

    DWORD startType() const { return startType_; }  // SERVICE_AUTO_START, ...
    // Set for a delayed start; cleared for a configured automatic start, so
    // that an update in place does not keep the flag of an earlier install.
    bool setsDelayedStart() const { return delayed_; }
    bool clearsDelayedStart() const { return startConfigured_ && startType_ == SERVICE_AUTO_START && !delayed_; }
    SERVICE_DELAYED_AUTO_START_INFO delayedStartInfo() const { return {delayed_ ? TRUE : FALSE}; }

    bool setsFailureActions() const { return recoveryGiven_; }
    bool rebootsOnFailure() const;
    // Points into this object; valid while it lives.
    SERVICE_FAILURE_ACTIONSW failureActionsInfo();
    const std::vector<SC_ACTION>& actions() const { return actions_; }
    DWORD resetPeriodSeconds() const { return resetSeconds_; }
    const std::wstring& rebootMessage() const { return rebootMessage_; }
    // Failures other than a crash (a run that ends with a non-zero exit
    // code) count for the recovery actions too.
    SERVICE_FAILURE_ACTIONS_FLAG failureActionsFlag() const { return {TRUE}; }

    const std::wstring& displayName() const { return displayName_; }  // empty: unchanged
    // The package names a start type, display name or account of its own.
    bool changesConfiguration() const { return startConfigured_ || !displayName_.empty() || account_.configured; }
    const ServiceAccount& account() const { return account_; }

private:
    DWORD startType_ = SERVICE_DEMAND_START;
    bool delayed_ = false;
    bool startConfigured_ = false;
    bool recoveryGiven_ = false;
    std::vector<SC_ACTION> actions_;
    DWORD resetSeconds_ = 0;
    std::wstring rebootMessage_;
    std::wstring displayName_;
    ServiceAccount account_;
};

// Failure actions that delete what an earlier install set: no actions, no
// reboot message, no command.
SERVICE_FAILURE_ACTIONSW clearedFailureActionsInfo();

// The stored recovery actions; false when the text is not in the stored form.
bool parseRecoveryActions(const std::string& stored, std::vector<SC_ACTION>& actions);

// A recovery period that is not given: one day.
constexpr DWORD kDefaultResetSeconds = 86400;

// Applies the configuration to an open service (created or updated): start
// type, display name and account through ChangeServiceConfigW; delayed start,
// recovery actions and the failure-actions flag through ChangeServiceConfig2W.
// `password` is used only for a named account. A refusal of the start type,
// display name or account fails (false, with `failure` naming the setting);
// the other levels are optional features of the service manager: a refusal
// of one the package sets is a warning naming the setting, the
// failure-actions flag without recovery actions is only logged.
struct ApplyResult {
    bool ok = true;
    std::string failure;
    std::vector<std::string> warnings;
};
// `dependencies` (the system's list form, as the install registers it) is
// handed along: Wine's ChangeServiceConfigW drops the dependencies when it
// gets none. Without a start type, display name or account of the package's
// own, ChangeServiceConfigW is not called at all.
//
// An update in place also takes back what an earlier install set and the
// package no longer does: an account (back to LocalSystem) and recovery
// actions (cleared; a refusal there is only logged).
enum class Installing { NewService, Update };
ApplyResult applyServiceConfiguration(SC_HANDLE service, ServiceConfiguration& configuration,
                                      const std::wstring& password, const std::wstring& dependencies,
                                      Installing installing = Installing::NewService);

}  // namespace runko::service
