/*
 * Produces the WiX source text of a package and the rows that the compiled package must hold.
 * collectPackageFiles comes first and turns the installer entries into unique, backslash-separated
 * install names. wixSource sorts those names into a folder tree, writes it as nested elements and
 * fills the template's placeholders in one pass. The custom actions are defined once, in
 * expectedActions, and both the XML made here and the check of the built package are derived from
 * that list, so a change there reaches both.
 */
#include "msi_source.h"

#include <algorithm>
#include <map>
#include <set>

#include "msi_template.h"
#include "text_parts.h"

namespace runko::pack {

namespace {

namespace fs = std::filesystem;

constexpr int kBinaryDll = 1;     // msidbCustomActionTypeDll + msidbCustomActionTypeBinaryData
constexpr int kSetProperty = 51;  // msidbCustomActionTypeTextData + msidbCustomActionTypeProperty
// The flags below are added to a base type: go on after a failure, run only on rollback, run from
// the installation script, and run without impersonating the user.
constexpr int kContinue = 0x40;
constexpr int kRollback = 0x100;
constexpr int kInScript = 0x400;
constexpr int kNoImpersonate = 0x800;

std::string upperCase(std::string text) {
    // The cast matters: std::toupper is undefined for negative values, which a char of a UTF-8
    // name can have.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return char(std::toupper(static_cast<unsigned char>(c))); });
    return text;
}

// Nested Directory elements holding one component per file.
struct FolderTree {
    // Being ordered by name, the folders are written in the same order for the same files,
    // whatever order they were added in.
    std::map<std::string, FolderTree> folders;  // by name
    // Points into MsiInputs::files, which must stay unchanged while the tree is in use.
    std::vector<const PackageFile*> files;
};

// Walks the tree once and fills two texts side by side: the nested directories and the list of
// component references. The counters run on through the whole recursion, which keeps the ids
// unique across folders. The depth only sets the indentation.
struct TreeWriter {
    const fs::path& sourceFolder;
    std::string xml, refs;
    int directories = 0, components = 0;

    void write(const FolderTree& tree, int depth) {
        const std::string indent(size_t(depth) * 2, ' ');
        for (const PackageFile* file : tree.files) {
            const std::string id = "File" + std::to_string(++components);
            // Without a backslash rfind gives npos, and npos + 1 is 0, so the whole name is kept.
            // "docs\a.txt" gives "a.txt".
            const std::string leaf = file->name.substr(file->name.rfind('\\') + 1);
            // With "*" the compiler derives the component's GUID from its key path, which is why
            // each component holds one file marked as KeyPath.
            xml += indent + "<Component Id=\"C" + id + "\" Guid=\"*\" Win64=\"yes\">\n";
            xml += indent + "  <File Id=\"" + id + "\" Name=\"" + xmlEscaped(leaf) + "\" Source=\"" +
                   xmlEscaped(sourceName(file->source, sourceFolder)) + "\" KeyPath=\"yes\"/>\n";
            xml += indent + "</Component>\n";
            // A component that no feature refers to would not be installed, so each gets its
            // reference here.
            refs += "      <ComponentRef Id=\"C" + id + "\"/>\n";
        }
        for (const auto& [name, folder] : tree.folders) {
            xml += indent + "<Directory Id=\"Folder" + std::to_string(++directories) + "\" Name=\"" + xmlEscaped(name) +
                   "\">\n";
            write(folder, depth + 1);
            xml += indent + "</Directory>\n";
        }
    }
};

std::string arpProperties(const InstallerSection& installer) {
    std::string xml;
    // A link that is not set gets no element at all, rather than a property with an empty value.
    if (!installer.helpLink.empty())
        xml += "    <Property Id=\"ARPHELPLINK\" Value=\"" + xmlEscaped(installer.helpLink) + "\"/>\n";
    if (!installer.aboutLink.empty())
        xml += "    <Property Id=\"ARPURLINFOABOUT\" Value=\"" + xmlEscaped(installer.aboutLink) + "\"/>\n";
    return xml;
}

std::string actionsXml(const std::vector<ExpectedAction>& actions) {
    std::string xml;
    for (const ExpectedAction& action : actions) {
        // For this type, source is the name of a property and target its new value; for the DLL
        // actions below, target is the entry point. The value is escaped for XML only, so that
        // Windows Installer still resolves parts such as [#RunkoExe].
        if (action.type == kSetProperty) {
            xml += "    <CustomAction Id=\"" + action.action + "\" Property=\"" + action.source + "\" Value=\"" +
                   xmlEscaped(action.target) + "\"/>\n";
            continue;
        }
        // A rollback action also carries kInScript, so kRollback has to be what is tested.
        const char* execute = (action.type & kRollback) ? "rollback" : "deferred";
        xml += "    <CustomAction Id=\"" + action.action + "\" BinaryKey=\"RunkoAction\" DllEntry=\"" + action.target +
               "\" Execute=\"" + execute + "\" Impersonate=\"no\"\n                  Return=\"" +
               ((action.type & kContinue) ? "ignore" : "check") + "\"/>\n";
    }
    return xml;
}

std::string sequenceXml(const std::vector<ExpectedAction>& actions) {
    std::string xml;
    for (const ExpectedAction& action : actions) {
        // The conditions contain quotes, as in REMOVE="ALL", and are escaped like any other text.
        // Numbers and conditions stand only here, not in the CustomAction elements.
        xml += "      <Custom Action=\"" + action.action + "\" Sequence=\"" + std::to_string(action.sequence) + "\">" +
               xmlEscaped(action.condition) + "</Custom>\n";
    }
    return xml;
}

}  // namespace

// Escapes both kinds of quotes, so the result fits into element text and into any attribute. Going
// byte by byte does not harm UTF-8, whose multi-byte characters contain none of these codes.
std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Windows Installer reads [name] in a formatted field as a reference to a property. Each bracket
// is therefore written as an escape of its own: a[b] becomes a[\[]b[\]] in the result.
std::string formattedLiteral(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '[') {
            out += "[\\[]";
        } else if (c == ']') {
            out += "[\\]]";
        } else {
            out += c;
        }
    }
    return out;
}

// The path as seen from `folder`: for /out/w, the file /out/w/svc.exe gives "svc.exe" and
// /src/a.txt gives "../../src/a.txt". The path is kept as given when there is no folder or no
// relative path, as between two Windows drives.
std::string sourceName(const fs::path& file, const fs::path& folder) {
    if (folder.empty()) return file.u8string();
    std::error_code ec;
    const fs::path relative = fs::relative(file, folder, ec);
    return ec || relative.empty() ? file.u8string() : relative.u8string();
}

// For version 1.2.0 the first row covers 0.0.0 to 1.2.0 with both ends included (0x300 = 768), so
// another build of the same version is replaced too. The second has no upper end and leaves its
// lower end out, so it finds only what is newer, and it only detects.
std::vector<UpgradeRow> upgradeRows(const std::string& version) {
    constexpr int kOnlyDetect = 2, kMinInclusive = 0x100, kMaxInclusive = 0x200;
    return {{"0.0.0", version, kMinInclusive | kMaxInclusive, "RUNKO_OLDER_PRODUCT"},
            {version, "", kOnlyDetect, "RUNKO_NEWER_PRODUCT"}};
}

std::vector<ExpectedAction> expectedActions(bool startsAutomatically) {
    // 1 + 0x400 + 0x800 = 3073; the rollback type adds 0x100 and 0x40 and is 3393. A rollback step
    // goes on after a failure so that the rest of the rollback still runs.
    const int deferred = kBinaryDll | kInScript | kNoImpersonate;
    const int rollback = deferred | kRollback | kContinue;
    // True for a first install, a repair and an upgrade; false only when the whole product is
    // removed.
    const std::string installing = "NOT REMOVE=\"ALL\"";
    // UPGRADINGPRODUCTCODE is set when a newer package removes this one, so an upgrade does not
    // run the uninstall step of the old package.
    const std::string removingForGood = "REMOVE=\"ALL\" AND NOT UPGRADINGPRODUCTCODE";
    const std::string ownExe = "[#RunkoExe]";
    // The old version's executable, as the registry keeps it: its name may
    // differ from this version's.
    const std::string oldExe = "[RUNKO_OLD_EXECUTABLE]";
    struct Step {
        const char* action;
        int type;
        const char* verb;
        // A reference to one of the two strings above, so the steps must not outlive this
        // function.
        const std::string& exe;
        int sequence;
        std::string condition;
    };
    // Rollback runs only what was already recorded, so each undo stands before the step it undoes:
    // 1910 before 1920, 5840 before 5850. RunkoInstallUndo is left out when an older product was
    // found, a case that has its own rollback step at 1505.
    std::vector<Step> steps = {
        {"RunkoRestoreOldService", rollback, "/install", oldExe, 1505,
         "RUNKO_OLDER_PRODUCT AND RUNKO_OLD_EXECUTABLE AND " + installing},
        {"RunkoUninstallUndo", rollback, "/install", ownExe, 1910, removingForGood},
        {"RunkoUninstall", deferred | kContinue, "/uninstall", ownExe, 1920, removingForGood},
        {"RunkoInstallUndo", rollback, "/uninstall", ownExe, 5840, "NOT RUNKO_OLDER_PRODUCT AND " + installing},
        {"RunkoInstall", deferred, "/install", ownExe, 5850, installing},
    };
    // Without kContinue, a service that fails to start fails the installation. Setting
    // RUNKO_NO_START leaves the step out.
    if (startsAutomatically)
        steps.push_back({"RunkoStart", deferred, "/start", ownExe, 6590, installing + " AND NOT RUNKO_NO_START"});
    std::vector<ExpectedAction> actions;
    for (const Step& step : steps) {
        const std::string mode = (step.type & kContinue) ? "ignore" : "check";
        // A deferred action cannot read properties; it sees only the value of the property that
        // bears its own name. So each step gets a partner one number earlier, under the same
        // condition: RunkoInstallData at 5849 sets RunkoInstall to "check|/install|[#RunkoExe]".
        actions.push_back({std::string(step.action) + "Data", kSetProperty, step.action,
                           mode + "|" + step.verb + "|" + step.exe, step.sequence - 1, step.condition});
        actions.push_back({step.action, step.type, "RunkoAction", "RunkoRun", step.sequence, step.condition});
    }
    return actions;
}

std::string wixSource(const MsiInputs& inputs) {
    std::string text = msiTemplate();
    FolderTree root;
    for (const PackageFile& file : inputs.files) {
        FolderTree* tree = &root;
        size_t start = 0;
        // Each part before a backslash is a folder, made on first use, and the file goes into the
        // last one: "docs\en\a.txt" ends up in docs, then en. A name without a backslash stays in
        // the root.
        for (size_t slash = file.name.find('\\'); slash != std::string::npos; slash = file.name.find('\\', start)) {
            tree = &tree->folders[file.name.substr(start, slash - start)];
            start = slash + 1;
        }
        tree->files.push_back(&file);
    }
    TreeWriter writer{inputs.sourceFolder};
    writer.write(root, 5);
    const std::vector<ExpectedAction> actions = expectedActions(inputs.startsAutomatically);
    const InstallerSection& installer = inputs.installer;
    // Placeholders inside values stay as they are: values go in last, and
    // each placeholder is replaced in the template's own text only.
    const std::vector<std::pair<std::string, std::string>> values = {
        {"{{FILES}}", writer.xml},
        {"{{COMPONENT_REFS}}", writer.refs},
        {"{{ARP_PROPERTIES}}", arpProperties(installer)},
        {"{{CUSTOM_ACTIONS}}", actionsXml(actions)},
        {"{{SEQUENCE}}", sequenceXml(actions)},
    };
    // Windows Installer wants its GUIDs in upper case. The service name is escaped twice, for
    // brackets first and then for XML, so that a bracket in it is not taken for a property
    // reference.
    const std::vector<std::pair<std::string, std::string>> scalars = {
        {"{{PRODUCT_CODE}}", upperCase(inputs.productCode)},
        {"{{UPGRADE_CODE}}", upperCase(installer.upgradeCode)},
        {"{{PRODUCT_NAME}}", xmlEscaped(installer.productName)},
        {"{{MANUFACTURER}}", xmlEscaped(installer.manufacturer)},
        {"{{VERSION}}", installer.version},
        {"{{FOLDER}}", xmlEscaped(installer.folder)},
        {"{{EXE_NAME}}", xmlEscaped(inputs.exeName)},
        {"{{EXE_SOURCE}}", xmlEscaped(sourceName(inputs.exeSource, inputs.sourceFolder))},
        {"{{SERVICE_NAME}}", xmlEscaped(formattedLiteral(inputs.serviceName))},
        {"{{ACTION_DLL}}", xmlEscaped(sourceName(inputs.actionDll, inputs.sourceFolder))},
    };
    // Splits the template at its placeholders once, so that a value holding
    // "{{...}}" is never replaced again.
    std::string out;
    // Everything before this position has been copied or replaced already.
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find("{{", at);
        if (open == std::string::npos) {
            out += text.substr(at);
            break;
        }
        const size_t close = text.find("}}", open);
        out += text.substr(at, open - at);
        // The braces belong to the name, as they do in the lists: with "{{VERSION}}" at 10, the
        // closing pair is at 19 and the length is 19 + 2 - 10 = 11.
        const std::string name = text.substr(open, close + 2 - open);
        bool found = false;
        for (const auto* list : {&values, &scalars}) {
            for (const auto& [placeholder, value] : *list) {
                if (placeholder == name) {
                    out += value;
                    found = true;
                }
            }
        }
        // An unknown placeholder stays in the text as it is.
        if (!found) out += name;
        at = close + 2;
    }
    return out;
}

// Goes on after a bad entry, so that one run reports them all. When the result is false, `files`
// still holds the entries that were accepted.
bool collectPackageFiles(const InstallerSection& section, const std::string& descriptionPath,
                         const std::string& exeName, std::vector<PackageFile>& files,
                         std::vector<Diagnostic>& diagnostics) {
    std::map<std::string, int> lineOf;  // by upper-case name: Windows names ignore case
    bool good = true;
    const auto add = [&](const std::string& name, const fs::path& source, int line) {
        const std::string key = upperCase(name);
        // The whole install name is compared, so only a file in the top folder can clash with the
        // executable; "bin\svc.exe" does not clash with "svc.exe".
        if (key == upperCase(exeName)) {
            diagnostics.push_back(
                {descriptionPath, line, 1, "installer.files: " + name + " is the name of the packaged executable"});
            good = false;
            return;
        }
        // emplace leaves an existing value alone, so the message names the line of the first entry
        // that claimed the name.
        const auto [found, inserted] = lineOf.emplace(key, line);
        if (!inserted) {
            diagnostics.push_back({descriptionPath, line, 1,
                                   "installer.files: " + name + " is installed already by the entry on line " +
                                       std::to_string(found->second)});
            good = false;
            return;
        }
        std::error_code absoluteError;
        files.push_back({name, fs::absolute(source, absoluteError)});
    };
    for (const InstallerItem& item : section.items) {
        // Install names use backslashes throughout, which is what wixSource splits at. Trailing
        // ones are dropped, so "docs/" becomes "docs" and joining adds exactly one.
        std::string base = item.path;
        std::replace(base.begin(), base.end(), '/', '\\');
        while (!base.empty() && base.back() == '\\') base.pop_back();
        std::error_code ec;
        if (!fs::is_directory(item.sourcePath, ec)) {
            add(base, item.sourcePath, item.line);
            continue;
        }
        // Gathered first and sorted below, because a directory iterator has no fixed order and the
        // component ids are numbered in the order of the files.
        std::vector<std::pair<std::string, fs::path>> below;
        for (fs::recursive_directory_iterator it(item.sourcePath, ec), end; !ec && it != end; it.increment(ec)) {
            // Only files are collected, so an empty subfolder is not installed.
            if (!it->is_regular_file(ec)) continue;
            std::string relative = fs::relative(it->path(), item.sourcePath, ec).generic_u8string();
            std::replace(relative.begin(), relative.end(), '/', '\\');
            // For the entry "docs", a file en/a.txt below it becomes "docs\en\a.txt".
            below.emplace_back(base + "\\" + relative, it->path());
        }
        // After an error while walking the folder nothing of this entry is added, not even the
        // files already found.
        if (ec) {
            diagnostics.push_back(
                {descriptionPath, item.line, 1,
                 "installer.files: cannot read the folder " + item.sourcePath.u8string() + ": " + ec.message()});
            good = false;
            continue;
        }
        std::sort(below.begin(), below.end());
        for (const auto& [name, source] : below) {
            std::string problem;
            // Each folder and file name on the way is checked, as one bad part spoils the whole
            // path; the first problem found is the one reported.
            for (const std::string& part : splitAt(name, '\\')) {
                if (problem.empty()) problem = windowsNameProblem(part);
            }
            if (problem.empty()) {
                add(name, source, item.line);
                continue;
            }
            diagnostics.push_back({descriptionPath, item.line, 1, "installer.files: " + name + ": " + problem});
            good = false;
        }
    }
    return good;
}

}  // namespace runko::pack
