// The folders of the files an account of its own writes where the package
// puts them (the output and error files, a service log that service.log
// places): /install creates each and grants the account modify rights on it
// when service/output_folder_rules.h finds that safe, and warns with the
// reason otherwise. LocalSystem writes anywhere and gets nothing.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "service/output_folder_rules.h"
#include "service/service_settings.h"

namespace runko::service {

struct ServiceInputs;

// The files of the package whose place is known at /install, with their
// names expanded; names that only the running service can expand are
// left out.
PlacedFiles placedFiles(const ServiceInputs& inputs);

// What lies at and below a folder on the file system.
FolderContents folderContents(const std::wstring& folder);

// Creates and grants, or warns, for each folder of placedFiles().
void prepareOutputFolders(const ServiceAccount& account, const std::wstring& serviceName, const ServiceInputs& inputs);

}  // namespace runko::service
