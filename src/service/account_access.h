// Whether a service account will be able to use the folders the service
// needs: read the executable's folder and write where its output and error
// files go. The access lists are read from the file system and evaluated for
// the account's SID and the groups every service account belongs to; what a
// named account gains from other groups is unknown before it logs on, so the
// result is a warning, never a refusal.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace runko::service {

// One entry of an access list, with its SID as text ("S-1-5-19").
struct AccessEntry {
    bool allow = true;
    ACCESS_MASK mask = 0;
    std::wstring sid;
    bool inheritOnly = false;  // applies to objects below only
};

// The rights the entries grant to anyone holding one of `sids`, evaluated in
// order as Windows does: a right denied before it is granted stays denied.
// Generic rights are mapped to the file rights they stand for.
ACCESS_MASK grantedAccess(const std::vector<AccessEntry>& entries, const std::vector<std::wstring>& sids);

// The SIDs a service running as `accountName` holds: its own (`accountSid`,
// when known) and the groups of every service account.
std::vector<std::wstring> serviceAccountSids(const std::wstring& accountName, const std::wstring& accountSid);

// The access list of a file or folder; false when it cannot be read.
// `unrestricted` is set when the object has no access list at all.
bool readAccessEntries(const std::wstring& path, std::vector<AccessEntry>& entries, bool& unrestricted);

// A folder or file the service needs, and the rights it needs there.
struct NeededAccess {
    std::wstring path;
    ACCESS_MASK rights = 0;
    const char* why = "";  // "read the executable's folder", ...
};

// The warnings for an account: one line per place it may not be able to use.
std::vector<std::string> accountAccessWarnings(const std::wstring& accountName, const std::wstring& accountSid,
                                               const std::vector<NeededAccess>& needed);

}  // namespace runko::service
