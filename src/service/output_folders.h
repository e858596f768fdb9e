// The folders of the files an account of its own writes where the package
// puts them (the output and error files, a service log that service.log
// places): /install creates each and grants the account modify rights on it
// when service/output_folder_rules.h finds that safe, and warns with the
// reason otherwise. LocalSystem writes anywhere and gets nothing.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/handles.h"
#include "service/output_folder_rules.h"
#include "service/service_settings.h"

namespace runko::service {

// The files of the package whose place is known at /install, with their
// names expanded; names that only the running service can expand are
// left out.
std::vector<PlacedFile> placedFiles();

// What lies at and below a folder on the file system.
FolderContents folderContents(const std::wstring& folder);

// Whether `dacl` already gives `sid` the modify rights of modifyAccessFor
// in an entry of its own that files below inherit.
bool holdsModifyGrant(PACL dacl, PSID sid);

// `oldDacl` with modifyAccessFor(sid) merged in (SetEntriesInAclW); the
// system error, or 0.
DWORD withModifyGrant(PACL oldDacl, PSID sid, platform::UniqueLocal& newDacl);

// Grants modify rights on an existing folder through a handle of the folder
// itself, never through a link; the system error, or 0. Nothing is changed
// (and nothing propagated) when the folder already holds the grant.
DWORD grantModifyOnFolder(const std::wstring& folder, PSID sid);

// Creates and grants, or warns, for each folder of placedFiles().
void prepareOutputFolders(const ServiceAccount& account, const std::wstring& serviceName);

}  // namespace runko::service
