/*
 * Estimates a service account's file access without logging it on. accountAccessWarnings builds
 * the account's SID list once, then reads each place's access list into AccessEntry values and
 * lets grantedAccess work through them in order. A place draws a warning when its list cannot be
 * read or when a needed right is missing from the result. SIDs are held and compared as text
 * throughout.
 */
#include "service/account_access.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>

#include "platform/codepage.h"
#include "platform/handles.h"

namespace runko::service {
namespace {

using platform::UniqueLocal;

// The needed rights are specific file bits, so an entry that carries only GENERIC_ALL would match
// none of them until it is mapped to FILE_ALL_ACCESS.
ACCESS_MASK mapGenericRights(ACCESS_MASK mask) {
    GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    MapGenericMask(&mask, &mapping);
    return mask & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
}

// Empty when the conversion fails. Such an entry then applies to nobody, because
// serviceAccountSids puts no empty SID in its list.
std::wstring sidText(PSID sid) {
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return std::wstring();
    std::wstring result = text;
    LocalFree(text);
    return result;
}

// Groups in every service account's token: Everyone, Authenticated Users,
// Users, SERVICE.
const wchar_t* const kServiceGroups[] = {L"S-1-1-0", L"S-1-5-11", L"S-1-5-32-545", L"S-1-5-6"};
// A virtual account is also in ALL SERVICES.
const wchar_t* const kVirtualAccountGroup = L"S-1-5-80-0";

// The 11 is the length of the prefix with its backslash; case is ignored.
bool isVirtualAccount(const std::wstring& name) { return _wcsnicmp(name.c_str(), L"NT SERVICE\\", 11) == 0; }

std::string accessWarning(const std::wstring& accountName, const NeededAccess& place) {
    return "account '" + platform::toFileCodePage(accountName) + "' may not be able to " + place.why + " (" +
           platform::toFileCodePage(place.path) + ")";
}

}  // namespace

// The first entry to decide a bit wins. Denying 0x2 and then allowing 0x3 grants 0x1; with the two
// entries swapped, 0x3 is granted and the later denial changes nothing.
ACCESS_MASK grantedAccess(const std::vector<AccessEntry>& entries, const std::vector<std::wstring>& sids) {
    ACCESS_MASK granted = 0, denied = 0;
    for (const AccessEntry& entry : entries) {
        if (entry.inheritOnly) continue;
        const bool applies = std::any_of(sids.begin(), sids.end(), [&](const std::wstring& sid) {
            return _wcsicmp(sid.c_str(), entry.sid.c_str()) == 0;
        });
        if (!applies) continue;
        const ACCESS_MASK mask = mapGenericRights(entry.mask);
        if (entry.allow) {
            granted |= mask & ~denied;
        } else {
            denied |= mask & ~granted;
        }
    }
    return granted;
}

std::vector<std::wstring> serviceAccountSids(const std::wstring& accountName, const std::wstring& accountSid) {
    std::vector<std::wstring> sids(std::begin(kServiceGroups), std::end(kServiceGroups));
    // With the SID unknown, the account is judged by its groups alone.
    if (!accountSid.empty()) sids.push_back(accountSid);
    if (isVirtualAccount(accountName)) sids.push_back(kVirtualAccountGroup);
    return sids;
}

bool readAccessEntries(const std::wstring& path, std::vector<AccessEntry>& entries, bool& unrestricted) {
    entries.clear();
    unrestricted = false;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    // `dacl` points into this descriptor, so the descriptor has to outlive the loop below.
    UniqueLocal owned(descriptor);
    // A null list means full access for everyone. A list with no entries is the opposite: it
    // leaves `entries` empty, and grantedAccess then grants nothing.
    if (!dacl) {
        unrestricted = true;
        return true;
    }
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* raw = nullptr;
        if (!GetAce(dacl, i, &raw)) continue;
        const auto* header = static_cast<const ACE_HEADER*>(raw);
        AccessEntry entry;
        entry.inheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
            // `allow` is already true by default, so only the denying branch sets it. The SID lies
            // inside the entry itself, beginning at SidStart.
            entry.mask = ace->Mask;
            entry.sid = sidText(&ace->SidStart);
        } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
            auto* ace = static_cast<ACCESS_DENIED_ACE*>(raw);
            entry.allow = false;
            entry.mask = ace->Mask;
            entry.sid = sidText(&ace->SidStart);
        } else {
            continue;  // object and callback entries do not occur on plain files
        }
        entries.push_back(entry);
    }
    return true;
}

std::vector<std::string> accountAccessWarnings(const std::wstring& accountName, const std::wstring& accountSid,
                                               const std::vector<NeededAccess>& needed) {
    std::vector<std::string> warnings;
    const std::vector<std::wstring> sids = serviceAccountSids(accountName, accountSid);
    for (const NeededAccess& place : needed) {
        std::vector<AccessEntry> entries;
        bool unrestricted = false;
        if (!readAccessEntries(place.path, entries, unrestricted)) {
            warnings.push_back(accessWarning(accountName, place) + ": its access list cannot be read");
            continue;
        }
        if (unrestricted) continue;
        // Every needed bit must be granted: for FILE_WRITE_DATA | FILE_APPEND_DATA (0x6), a grant
        // of only 0x2 still gives a warning.
        if ((grantedAccess(entries, sids) & place.rights) != place.rights) {
            warnings.push_back(accessWarning(accountName, place));
        }
    }
    return warnings;
}

}  // namespace runko::service
