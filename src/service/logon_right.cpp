#include "service/logon_right.h"

#include "platform/codepage.h"

namespace runko::service {

bool needsLogonRight(const ServiceAccount& account) {
    return account.kind == format::AccountKind::User || account.kind == format::AccountKind::Managed;
}

const LsaCalls& systemLsaCalls() {
    static const LsaCalls calls{LsaOpenPolicy, LsaAddAccountRights, LsaClose, LsaNtStatusToWinError};
    return calls;
}

DWORD grantLogonRight(PSID sid, const LsaCalls& calls) {
    // The attributes are not used and must be zero.
    LSA_OBJECT_ATTRIBUTES attributes{};
    LSA_HANDLE policy = nullptr;
    NTSTATUS status = calls.openPolicy(nullptr, &attributes, kLogonRightPolicyAccess, &policy);
    if (status != 0) return calls.toWinError(status);
    // Lengths in bytes, without the terminating zero.
    std::wstring right = kServiceLogonRight;
    LSA_UNICODE_STRING name;
    name.Buffer = right.data();
    name.Length = USHORT(right.size() * sizeof(wchar_t));
    name.MaximumLength = USHORT((right.size() + 1) * sizeof(wchar_t));
    status = calls.addAccountRights(policy, sid, &name, 1);
    calls.close(policy);
    return status == 0 ? 0 : calls.toWinError(status);
}

std::string logonRightFailure(const std::wstring& account, DWORD error) {
    return "account '" + platform::toFileCodePage(account) +
           "' could not be granted the right to log on as a service (SeServiceLogonRight, error " +
           std::to_string(error) +
           "); run /install from an elevated prompt, or grant the right in the local security policy "
           "(secpol.msc, User Rights Assignment, \"Log on as a service\")";
}

}  // namespace runko::service
