// The rules of private directories that need no system call: the owner
// marker's text, which names belong together, and whether a directory found
// in the base temporary directory is one this account made and may remove.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runko::env {

// The process that made a private directory: its id and its creation time
// (a FILETIME value), so a later process with the same id is never taken for
// the owner.
struct PrivateDirOwner {
    uint32_t processId = 0;
    uint64_t creationTime = 0;
};
inline bool operator==(const PrivateDirOwner& a, const PrivateDirOwner& b) {
    return a.processId == b.processId && a.creationTime == b.creationTime;
}

// "runko-owner <pid> <creation time>", and back; none for anything else.
std::string ownerMarkerText(const PrivateDirOwner& owner);
std::optional<PrivateDirOwner> parseOwnerMarker(std::string_view text);

// "rko*.tmp", without case: a name GetTempFileName gives with our prefix.
bool isReservedFileName(std::wstring_view name);
// "<reserved>_dir*", without case: a private directory made from that name.
bool isPrivateDirNameOf(std::wstring_view reserved, std::wstring_view name);

// True when `ownerSid` is one of `ourSids` (SID strings or SDDL aliases).
bool isOneOfOurSids(const std::wstring& ownerSid, const std::vector<std::wstring>& ourSids);

struct SweepDecision {
    bool remove = false;
    std::wstring reason;  // why it is left; empty when it goes
};

// Whether a directory may be removed: its owner must be one of `ourSids` (the
// account's user and the default owner of what it creates; no other user can
// make a directory with that owner), and its access list must be one we make:
// allow entries only, none inherited, for no one but the administrators, the
// local system, the owner (rights) and our SIDs. `daclSddl` is the access list
// in SDDL ("D:P(A;OICI;FA;;;BA)..."), SIDs as strings or SDDL aliases.
SweepDecision judgePrivateDirectory(const std::wstring& ownerSid, const std::wstring& daclSddl,
                                    const std::vector<std::wstring>& ourSids);

}  // namespace runko::env
