// The WiX source of a service's Windows Installer package, made from the
// project's one template (msi_template.wxs), and the custom actions and
// sequence numbers the built package must hold.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "installer.h"

namespace runko::pack {

// A file the package installs: its name under the installation folder
// ("jre\bin\java.dll") and where it is read from.
struct PackageFile {
    std::string name;  // folders separated by "\"
    std::filesystem::path source;
};

struct MsiInputs {
    std::string descriptionPath;
    InstallerSection installer;
    std::string productCode;  // a new GUID for each build
    std::string serviceName;
    bool startsAutomatically = false;
    std::string exeName;  // "hello.exe"
    std::filesystem::path exeSource;
    std::filesystem::path actionDll;  // runko-msi.dll
    std::vector<PackageFile> files;   // beside the executable, in a stable order
    // The folder of the WiX source: the sources are written relative to it
    // (wixl takes no absolute names; light is given it with -b).
    std::filesystem::path sourceFolder;
};

// How the source names `file`: relative to `folder` where there is such a
// path, else as it is.
std::string sourceName(const std::filesystem::path& file, const std::filesystem::path& folder);

// One row of the CustomAction table joined with its InstallExecuteSequence row.
struct ExpectedAction {
    std::string action;
    int type = 0;
    std::string source;  // the Binary row, or the property a type 51 action sets
    std::string target;
    int sequence = 0;
    std::string condition;
};

// The custom actions of the package in sequence order, with the types
// Windows Installer documents for them: 1 (a function of a DLL in the
// Binary table), +0x400 in the script, +0x100 rollback, +0x800 without
// impersonation, +0x40 when its result is ignored; each after a type 51
// action that sets its CustomActionData ("check|/install|[#RunkoExe]").
std::vector<ExpectedAction> expectedActions(bool startsAutomatically);

// One row of the Upgrade table: the installed versions of the same upgrade
// code that set `property`. Older versions up to this one, inclusive (a
// same-version rebuild replaces the installed product), are removed; newer
// ones are only detected, for the launch condition that refuses a downgrade.
struct UpgradeRow {
    std::string versionMin, versionMax;
    int attributes = 0;  // msidbUpgradeAttributes*
    std::string property;
};
std::vector<UpgradeRow> upgradeRows(const std::string& version);

// The public properties the installation takes from the command line or
// sets for itself on the client side (the upgrade detection), which only a
// secure property carries into the elevated part of an installation.
constexpr const char* kSecureProperties =
    "RUNKO_OLDER_PRODUCT;RUNKO_NEWER_PRODUCT;INSTALLFOLDER;RUNKO_NO_START;RUNKO_OLD_EXECUTABLE";

// The WiX source for `inputs`.
std::string wixSource(const MsiInputs& inputs);

// The files below each of the section's items, sorted by name; false with a
// diagnostic when a folder cannot be read or a name appears twice.
bool collectPackageFiles(const InstallerSection& section, const std::string& descriptionPath,
                         const std::string& exeName, std::vector<PackageFile>& files,
                         std::vector<Diagnostic>& diagnostics);

// `text` as a Formatted column of Windows Installer reads it back literally:
// "[" and "]" as "[\[]" and "[\]]", so that no part of it names a property.
std::string formattedLiteral(const std::string& text);

// Characters XML needs escaped in attribute values and text.
std::string xmlEscaped(const std::string& text);

}  // namespace runko::pack
