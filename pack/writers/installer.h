// The [installer] section of a service description: what a Windows Installer
// package of the service is called, who makes it, its version and upgrade
// code, where it installs and which files go beside the executable.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "description.h"

namespace runko::pack {

// A file or folder installed beside the executable, at the same relative
// path it has beside the description.
struct InstallerItem {
    std::string path;  // as written, "/" or "\" between folders
    std::filesystem::path sourcePath;
    int line = 0;
};

struct InstallerSection {
    std::string productName, manufacturer, version, upgradeCode, folder;
    std::string helpLink, aboutLink;
    std::vector<InstallerItem> items;
    int line = 0;  // of the [installer] header, for errors of the whole section
};

// The settings of [installer], for `runko-pack settings`.
struct InstallerSetting {
    const char* name;
    const char* type;
    const char* meaning;
};
const std::vector<InstallerSetting>& installerSettings();

// Why Windows would refuse `name` as a file or folder name, or "".
std::string windowsNameProblem(const std::string& name);

// Why `version` is not a version Windows Installer takes ("1.2.3" or
// "1.2.3.4", major and minor up to 255, build up to 65535), or "".
std::string installerVersionProblem(const std::string& version);

// Why `code` is not a GUID in the registry form ("{XXXXXXXX-XXXX-XXXX-XXXX-
// XXXXXXXXXXXX}", braces optional), or "".
std::string guidProblem(const std::string& code);

// A GUID without braces, in upper case, from the system's random source.
std::string newGuid();

// Reads [installer] from the description at `path` (already parsed without
// errors by parseDescriptionFile) and checks it; the items' sources are
// checked to exist. False with diagnostics "file:line:column: error: ...".
bool parseInstallerSection(const std::string& path, InstallerSection& section, std::vector<Diagnostic>& diagnostics);
bool parseInstallerText(const std::string& text, const std::string& path, InstallerSection& section,
                        std::vector<Diagnostic>& diagnostics);

// The [installer] section runko-pack init writes: a fresh upgrade code with
// the warning never to change it, the version from the manifest's
// Implementation-Version when Windows Installer takes it, and the runtime
// folder "jre" listed when `folder` holds one. The product name and the
// vendor come as TOML strings, quoted and escaped by the caller; an empty
// vendor gives a placeholder.
std::string starterInstallerSection(const std::string& productNameToml, const std::string& vendorToml,
                                    const std::string& manifestVersion, const std::filesystem::path& folder);

// Why the service of `description` cannot be installed by a package that a
// deployment system runs without a console, or "": it needs a service name,
// and an account that needs a password cannot be given one there.
std::string serviceInstallProblem(const Description& description);

}  // namespace runko::pack
