#include "service/data_folder.h"

#include <sddl.h>

#include <vector>

#include "diag/console.h"
#include "diag/log.h"
#include "env/paths.h"
#include "env/tempdir.h"
#include "platform/handles.h"
#include "service/output_folder_rules.h"

namespace runko::service {
namespace {

// The list written on a folder, in the log: Wine does not keep a folder's
// list, so the log is where a test under Wine sees what Windows was handed.
void logGrantedDacl(const std::wstring& folder, PACL dacl) {
    SECURITY_DESCRIPTOR descriptor;
    LPWSTR text = nullptr;
    if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, dacl, FALSE) ||
        !ConvertSecurityDescriptorToStringSecurityDescriptorW(&descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                              &text, nullptr)) {
        return;
    }
    platform::UniqueLocal owned(text);
    diag::logMessage(L"access list of %s set to %s", folder, std::wstring(text));
}

}  // namespace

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

bool isLink(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool holdsModifyGrant(PACL dacl, PSID sid) {
    if (!dacl) return false;
    const EXPLICIT_ACCESS_W wanted = modifyAccessFor(sid);
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* raw = nullptr;
        if (!GetAce(dacl, i, &raw)) continue;
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
        if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || (ace->Header.AceFlags & INHERIT_ONLY_ACE)) continue;
        if ((ace->Header.AceFlags & wanted.grfInheritance) != wanted.grfInheritance) continue;
        if ((ace->Mask & wanted.grfAccessPermissions) != wanted.grfAccessPermissions) continue;
        if (EqualSid(const_cast<DWORD*>(&ace->SidStart), sid)) return true;
    }
    return false;
}

DWORD grantModifyOnFolder(const std::wstring& folder, PSID sid) {
    // The folder itself, never what a link in its place points at: the name
    // is checked, then the handle (opened without following a link) shows
    // what was opened.
    if (isLink(GetFileAttributesW(folder.c_str()))) return ERROR_DIRECTORY;
    platform::UniqueFile handle(CreateFileW(folder.c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                            nullptr));
    if (!handle) return GetLastError();
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle.get(), &info)) return GetLastError();
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || isLink(info.dwFileAttributes)) {
        return ERROR_DIRECTORY;
    }
    PACL oldDacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = GetSecurityInfo(handle.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &oldDacl,
                                  nullptr, &descriptor);
    if (error != ERROR_SUCCESS) return error;
    platform::UniqueLocal ownedDescriptor(descriptor);
    // An update in place changes nothing, so nothing is propagated to what
    // the account has written there since.
    if (holdsModifyGrant(oldDacl, sid)) return 0;
    platform::UniqueLocal newDacl;
    error = withModifyGrant(oldDacl, sid, newDacl);
    if (error != ERROR_SUCCESS) return error;
    const auto dacl = static_cast<PACL>(newDacl.get());
    error = SetSecurityInfo(handle.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr);
    if (error == ERROR_SUCCESS) logGrantedDacl(folder, dacl);
    return error;
}

void prepareDataFolder(const ServiceAccount& account, const std::wstring& serviceName) {
    if (!usesDataFolder(account)) return;
    const std::wstring folder = serviceDataFolder(serviceName);
    std::vector<BYTE> sid = accountSid(account);
    // Never the executable's own folder or one above it: the account could
    // replace the executable.
    const char* refusal = isSameOrBelow(env::exeDirectoryW(), folder) ? "it holds the executable"
                          : sid.empty()                               ? "the account is not known"
                                                                      : nullptr;
    if (refusal) {
        diag::printOut("Warning: could not grant account '%S' rights on %S: %s.\n", account.name, folder, refusal);
        return;
    }
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        const DWORD error = GetLastError();
        diag::printOut("Warning: could not create the service's folder %S (error %d).\n", folder, error);
        return;
    }
    if (const DWORD error = grantModifyOnFolder(folder, sid.data())) {
        diag::printOut("Warning: could not grant account '%S' modify rights on %S (error %d).\n", account.name, folder,
                       error);
        return;
    }
    diag::printOut("Granted account '%S' modify rights on %S, where the service log goes.\n", account.name, folder);
}

}  // namespace runko::service
