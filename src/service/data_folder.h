// The service's data folder: "%ProgramData%\<service name>", where the
// service log goes by default when the service runs under an account other
// than LocalSystem. Such an account cannot write beside an executable in
// Program Files, and granting it rights there would let it change the
// executable an administrator later runs; a folder of its own, where /install
// grants it modify rights, keeps both apart.
#pragma once

#include <windows.h>

#include <aclapi.h>

#include <string>
#include <vector>

#include "platform/handles.h"
#include "service/service_settings.h"

namespace runko::service {

// "%ProgramData%\<service name>" (C:\ProgramData when the variable is unset).
std::wstring serviceDataFolder(const std::wstring& serviceName);

// The account's SID, from its fixed SID or its name; empty when unknown.
std::vector<BYTE> accountSid(const ServiceAccount& account);

// Whether the package's account writes into the data folder: any account
// but LocalSystem.
bool usesDataFolder(const ServiceAccount& account);

// The entry /install merges into the data folder's access list: modify
// rights (read, write, run, delete) for `sid`, inherited by the files and
// folders below.
EXPLICIT_ACCESS_W modifyAccessFor(PSID sid);

// Whether file attributes mark a link (a reparse point).
bool isLink(DWORD attributes);

// Whether `dacl` already gives `sid` the modify rights of modifyAccessFor
// in an entry of its own that files below inherit.
bool holdsModifyGrant(PACL dacl, PSID sid);

// `oldDacl` with modifyAccessFor(sid) merged in (SetEntriesInAclW); the
// system error, or 0.
inline DWORD withModifyGrant(PACL oldDacl, PSID sid, platform::UniqueLocal& newDacl) {
    EXPLICIT_ACCESS_W access = modifyAccessFor(sid);
    PACL merged = nullptr;
    const DWORD error = SetEntriesInAclW(1, &access, oldDacl, &merged);
    if (error == ERROR_SUCCESS) newDacl.reset(merged);
    return error;
}

// Grants modify rights on an existing folder through a handle of the folder
// itself, never through a link; the system error, or 0. Nothing is changed
// (and nothing propagated) when the folder already holds the grant. The
// list written is logged.
DWORD grantModifyOnFolder(const std::wstring& folder, PSID sid);

// Creates the data folder when needed and grants the account modify rights
// on it; prints what it did, or a warning.
void prepareDataFolder(const ServiceAccount& account, const std::wstring& serviceName);

}  // namespace runko::service
