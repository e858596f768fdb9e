#include "service/data_folder.h"

#include <sddl.h>

#include <vector>

#include "diag/console.h"
#include "env/tempdir.h"
#include "platform/handles.h"

namespace runko::service {

std::vector<BYTE> accountSid(const ServiceAccount& account) {
    std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
    if (!account.sid.empty()) {
        PSID converted = nullptr;
        if (!ConvertStringSidToSidW(account.sid.c_str(), &converted)) return {};
        platform::UniqueLocal owned(converted);
        sid.assign(static_cast<BYTE*>(converted), static_cast<BYTE*>(converted) + GetLengthSid(converted));
        return sid;
    }
    DWORD sidSize = DWORD(sid.size());
    wchar_t domain[256];
    DWORD domainSize = DWORD(std::size(domain));
    SID_NAME_USE use;
    if (!LookupAccountNameW(nullptr, account.name.c_str(), sid.data(), &sidSize, domain, &domainSize, &use)) return {};
    sid.resize(sidSize);
    return sid;
}

std::wstring serviceDataFolder(const std::wstring& serviceName) {
    // The shell's folder, not %ProgramData%: the service manager's processes
    // and an administrator's prompt may be handed different environments.
    std::wstring base = env::commonAppDataFolder();
    if (base.empty()) base = L"C:\\ProgramData";
    if (base.back() != L'\\') base += L'\\';
    return base + serviceName;
}

bool usesDataFolder(const ServiceAccount& account) { return !account.isSystem; }

EXPLICIT_ACCESS_W modifyAccessFor(PSID sid) {
    EXPLICIT_ACCESS_W access{};
    // The Modify right of the folder's security dialog.
    access.grfAccessPermissions = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;
    // Added to what the account has; SET_ACCESS would drop its other entries.
    access.grfAccessMode = GRANT_ACCESS;
    access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    access.Trustee.pMultipleTrustee = nullptr;
    access.Trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_USER;
    access.Trustee.ptstrName = static_cast<LPWSTR>(sid);
    return access;
}

DWORD grantModify(const std::wstring& folder, PSID sid) {
    PACL oldDacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                        &oldDacl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) return error;
    platform::UniqueLocal ownedDescriptor(descriptor);
    EXPLICIT_ACCESS_W access = modifyAccessFor(sid);
    PACL newDacl = nullptr;
    error = SetEntriesInAclW(1, &access, oldDacl, &newDacl);
    if (error != ERROR_SUCCESS) return error;
    platform::UniqueLocal ownedDacl(newDacl);
    return SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                 nullptr, nullptr, newDacl, nullptr);
}

void prepareDataFolder(const ServiceAccount& account, const std::wstring& serviceName) {
    if (!usesDataFolder(account)) return;
    const std::wstring folder = serviceDataFolder(serviceName);
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        const DWORD error = GetLastError();
        diag::printOut("Warning: could not create the service's folder %S (error %d).\n", folder, error);
        return;
    }
    std::vector<BYTE> sid = accountSid(account);
    if (sid.empty()) {
        diag::printOut("Warning: could not grant account '%S' rights on %S: the account is not known.\n", account.name,
                       folder);
        return;
    }
    if (const DWORD error = grantModify(folder, sid.data())) {
        diag::printOut("Warning: could not grant account '%S' modify rights on %S (error %d).\n", account.name, folder,
                       error);
        return;
    }
    diag::printOut("Granted account '%S' modify rights on %S, where the service log goes.\n", account.name, folder);
}

}  // namespace runko::service
