// Who owns a private temporary directory, and the removal of those whose
// owner is gone. The empty file that reserved the directory's name
// ("rkoXXXX.tmp" beside "rkoXXXX.tmp_dir<time>") holds its owner marker (see
// private_dir_rules.h). A directory is removed by anyone else only when its
// owner is gone, as happens when the owner was ended by force or ended while
// a file in it was still open.
//
// The base temporary directory may be one where other users create files,
// folders and links (C:\Windows\Temp for a service without GetTempPath2), so
// the removal trusts no name: each entry is opened once by its file id without
// following a link, judged through that handle and removed through it, and a
// directory is removed only when its owner and access list are ours.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "env/private_dir_rules.h"

namespace runko::env {

// This process as an owner.
PrivateDirOwner currentProcessOwner();
// A process as an owner; none when its times cannot be read.
std::optional<PrivateDirOwner> processOwner(HANDLE process);
// True when the owner's process still runs.
bool ownerIsAlive(const PrivateDirOwner& owner);

// Writes this process's marker into the reserved file; failures are logged.
void writeOwnerMarker(const std::string& reservedFile);

// What a removal did, one text per directory, for the logs.
struct SweepReport {
    std::vector<std::wstring> removed;  // paths
    std::vector<std::wstring> left;     // "<path>: <why>"
};

// In the base temporary directory, removes the private directories (and
// their reserved files) whose marker names a process that is gone. Files
// without a marker are never touched.
SweepReport removeOrphanedPrivateDirs();
SweepReport removeOrphanedPrivateDirsIn(const std::wstring& baseDirectory);
// The same for the directories of one process that has ended (the service's
// child, whose own removal failed while its JVM held files open).
SweepReport removePrivateDirsOf(const PrivateDirOwner& owner);
SweepReport removePrivateDirsOfIn(const std::wstring& baseDirectory, const PrivateDirOwner& owner);

// The SIDs, as strings, of what this process creates: its user and the
// default owner of its token.
std::vector<std::wstring> ownSids();

}  // namespace runko::env
