// "Log on as a service" (SeServiceLogonRight) for the account a service runs
// as. The service manager does not grant it: a user account without it
// installs, then fails every start with ERROR_SERVICE_LOGON_FAILED. /install
// grants it through the local security policy, as the Services console does
// when an account is chosen there.
#pragma once

#include <windows.h>

#include <ntsecapi.h>

#include <string>

#include "service/service_settings.h"

namespace runko::service {

inline constexpr const wchar_t* kServiceLogonRight = L"SeServiceLogonRight";

// Whether /install grants the right: user accounts and managed service
// accounts. The built-in and virtual accounts have it from the system.
bool needsLogonRight(const ServiceAccount& account);

// The calls made to the local security authority, replaceable for the tests.
struct LsaCalls {
    NTSTATUS(NTAPI* openPolicy)(PLSA_UNICODE_STRING, PLSA_OBJECT_ATTRIBUTES, ACCESS_MASK, PLSA_HANDLE);
    NTSTATUS(NTAPI* addAccountRights)(LSA_HANDLE, PSID, PLSA_UNICODE_STRING, ULONG);
    NTSTATUS(NTAPI* close)(LSA_HANDLE);
    ULONG(NTAPI* toWinError)(NTSTATUS);
};
const LsaCalls& systemLsaCalls();

// The policy access the grant needs: looking the account up, and creating
// its entry in the policy when it has no rights yet.
inline constexpr ACCESS_MASK kLogonRightPolicyAccess = POLICY_LOOKUP_NAMES | POLICY_CREATE_ACCOUNT;

// Grants the right to the account with this SID; 0 or the Windows error of
// the call that failed.
DWORD grantLogonRight(PSID sid, const LsaCalls& calls = systemLsaCalls());

// The message /install fails with when the grant is refused.
std::string logonRightFailure(const std::wstring& account, DWORD error);

}  // namespace runko::service
