// Who owns a private temporary directory. The empty file that reserved the
// directory's name ("rkoXXXX.tmp" beside "rkoXXXX.tmp_dir<time>") holds its
// owner: the process id and the process's creation time, so a later process
// with the same id is never taken for the owner. A directory is removed by
// anyone else only when its owner is gone, as happens when the owner was
// ended by force and could not clean up itself.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

namespace runko::env {

struct PrivateDirOwner {
    DWORD processId = 0;
    uint64_t creationTime = 0;  // FILETIME of the process's creation
};

// The text of a marker, and back; none for anything that is not one.
std::string ownerMarkerText(const PrivateDirOwner& owner);
std::optional<PrivateDirOwner> parseOwnerMarker(const std::string& text);

// This process as an owner.
PrivateDirOwner currentProcessOwner();
// True when the owner's process still runs.
bool ownerIsAlive(const PrivateDirOwner& owner);

// Writes this process's marker into the reserved file; failures are logged.
void writeOwnerMarker(const std::string& reservedFile);

// Removes, in the base temporary directory, the private directories (and
// their reserved files) whose marker names a process that is gone. Files
// without a marker are never touched.
void removeOrphanedPrivateDirs();
void removeOrphanedPrivateDirsIn(const std::string& baseDirectory);

}  // namespace runko::env
