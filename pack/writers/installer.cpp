#include "installer.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <random>
#include <sstream>

#include "service_forms.h"
#include "service_values.h"
#include "settings.h"
#include "text_parts.h"
#include "toml_reader.h"
#include "value_checks.h"

namespace runko::pack {

namespace {

namespace fs = std::filesystem;

const char kSection[] = "installer";

bool allDigits(const std::string& s) {
    return !s.empty() && s.size() <= 5 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Characters Windows refuses in a file or folder name.
bool badNameCharacter(char c) {
    return static_cast<unsigned char>(c) < 0x20 || std::string("<>:\"/\\|?*").find(c) != std::string::npos;
}

std::string badNameProblem(const std::string& name) {
    if (name.empty()) return "an empty name";
    if (name == "." || name == "..") return "\"" + name + "\" is no name of its own";
    if (std::any_of(name.begin(), name.end(), badNameCharacter))
        return "\"" + name +
               "\" holds a character Windows refuses in names (< > : \" / \\ | ? * or a control character)";
    if (name.back() == '.' || name.back() == ' ')
        return "\"" + name + "\" ends in a dot or a space, which Windows drops";
    if (isDeviceName(name)) return "\"" + name + "\" names a device on Windows, not a file";
    return "";
}

struct SectionReader {
    const std::string& path;
    std::vector<Diagnostic>& diagnostics;
    bool good = true;

    void error(const toml::source_region& where, const std::string& text) {
        diagnostics.push_back({path, int(where.begin.line), int(where.begin.column), text});
        good = false;
    }

    // A string value; `required` ones that are missing are named at the section.
    bool text(const toml::table& table, const char* name, bool required, std::string& out, int sectionLine) {
        const toml::node* node = table.get(name);
        if (!node) {
            if (required) {
                diagnostics.push_back({path, sectionLine, 1,
                                       std::string("[installer] needs ") + name + " = \"...\"" + requiredHint(name)});
                good = false;
            }
            return false;
        }
        if (!node->is_string()) {
            error(node->source(), std::string("installer.") + name + " must be a string");
            return false;
        }
        out = node->as_string()->get();
        if (out.empty()) {
            error(node->source(), std::string("installer.") + name + " is empty");
            return false;
        }
        // XML, which the WiX source is, has no form for most control characters.
        if (std::any_of(out.begin(), out.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
            error(node->source(), std::string("installer.") + name + " holds a control character");
            return false;
        }
        return true;
    }

    static std::string requiredHint(const std::string& name) {
        if (name == "upgrade_code")
            return " (a GUID that stays the same for every version of the product: runko-pack init writes one)";
        if (name == "version") return " (\"1.0.0\": three or four numbers)";
        return "";
    }
};

// A path relative to the description's folder that stays inside it.
std::string itemPathProblem(const std::string& item) {
    if (item.empty()) return "an empty path";
    const fs::path p = fs::u8path(item);
    if (p.is_absolute() || p.has_root_name() || p.has_root_directory() || item[0] == '/' || item[0] == '\\')
        return "\"" + item + "\" is not relative to the description's folder";
    std::string normal = item;
    std::replace(normal.begin(), normal.end(), '\\', '/');
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();  // "jre/" is the folder jre
    for (const std::string& part : splitAt(normal, '/')) {
        if (part == "..") return "\"" + item + "\" leaves the description's folder (\"..\")";
        const std::string problem = badNameProblem(part);
        if (!problem.empty()) return "\"" + item + "\": " + problem;
    }
    return "";
}

void readItems(SectionReader& reader, const toml::node& node, const fs::path& base, InstallerSection& section) {
    const toml::array* array = node.as_array();
    if (!array) {
        reader.error(node.source(), "installer.files must be an array of paths ([\"jre\", \"README.txt\"])");
        return;
    }
    for (const toml::node& element : *array) {
        if (!element.is_string()) {
            reader.error(element.source(), "installer.files: each entry is a path string");
            continue;
        }
        const std::string item = element.as_string()->get();
        const std::string problem = itemPathProblem(item);
        if (!problem.empty()) {
            reader.error(element.source(), "installer.files: " + problem);
            continue;
        }
        InstallerItem entry{item, base / fs::u8path(item), int(element.source().begin.line)};
        std::error_code ec;
        const fs::file_status status = fs::status(entry.sourcePath, ec);
        if (ec || (!fs::is_regular_file(status) && !fs::is_directory(status))) {
            reader.error(element.source(), "installer.files: \"" + item +
                                               "\" is neither a file nor a folder (looked for " +
                                               entry.sourcePath.u8string() + ")");
            continue;
        }
        section.items.push_back(entry);
    }
}

}  // namespace

const std::vector<InstallerSetting>& installerSettings() {
    static const std::vector<InstallerSetting> list = {
        {"installer.product_name", "string", "the product's name in Add/Remove Programs (required)"},
        {"installer.manufacturer", "string", "the publisher in Add/Remove Programs (required)"},
        {"installer.version", "string", "\"1.2.3\" or \"1.2.3.4\": up to 255.255.65535.65535 (required)"},
        {"installer.upgrade_code", "string", "a GUID, the same for every version of the product (required)"},
        {"installer.folder", "string", "the folder under Program Files (default: the product name)"},
        {"installer.files", "array of strings", "files and folders installed beside the executable (\"jre\")"},
        {"installer.help_link", "string", "the support link in Add/Remove Programs"},
        {"installer.about_link", "string", "the product's web page in Add/Remove Programs"},
    };
    return list;
}

std::string windowsNameProblem(const std::string& name) { return badNameProblem(name); }

std::string installerVersionProblem(const std::string& version) {
    const std::vector<std::string> parts = splitAt(version, '.');
    if (parts.size() < 3 || parts.size() > 4 || !std::all_of(parts.begin(), parts.end(), allDigits))
        return "\"" + version + "\" is not three or four numbers separated by dots (\"1.4.0\")";
    const long limits[] = {255, 255, 65535, 65535};
    const char* names[] = {"major", "minor", "build", "fourth"};
    for (size_t i = 0; i < parts.size(); ++i) {
        if (std::stol(parts[i]) > limits[i]) {
            return "\"" + version + "\": the " + names[i] + " number is at most " + std::to_string(limits[i]) +
                   " for Windows Installer";
        }
    }
    return "";
}

std::string guidProblem(const std::string& code) {
    std::string bare = code;
    if (bare.size() == 38 && bare.front() == '{' && bare.back() == '}') bare = bare.substr(1, 36);
    const bool shaped = bare.size() == 36 && [&bare] {
        for (size_t i = 0; i < bare.size(); ++i) {
            const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            if (dash ? bare[i] != '-' : !isHex(bare[i])) return false;
        }
        return true;
    }();
    if (!shaped)
        return "\"" + code + "\" is not a GUID (\"XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX\" with hexadecimal digits)";
    if (bare == "00000000-0000-0000-0000-000000000000") return "the all-zero GUID names no product";
    return "";
}

std::string newGuid() {
    std::random_device source;
    unsigned char bytes[16];
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(source());
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4: random
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // the variant of RFC 4122
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0f];
    }
    return text;
}

bool parseInstallerText(const std::string& text, const std::string& path, InstallerSection& section,
                        std::vector<Diagnostic>& diagnostics) {
    section = InstallerSection{};
    toml::table root;
    TomlProblem problem;
    if (!readTomlText(text, path, root, problem)) {
        diagnostics.push_back({path, problem.line, problem.column, problem.text});
        return false;
    }
    const toml::node* node = root.get(kSection);
    if (!node) {
        diagnostics.push_back({path, 0, 0,
                               "the description has no [installer] section; add product_name, manufacturer, "
                               "version and upgrade_code (runko-pack init writes a starter)"});
        return false;
    }
    const toml::table* table = node->as_table();
    SectionReader reader{path, diagnostics};
    if (!table) {
        reader.error(node->source(), "installer must be a table ([installer])");
        return false;
    }
    section.line = int(table->source().begin.line);
    reader.text(*table, "product_name", true, section.productName, section.line);
    reader.text(*table, "manufacturer", true, section.manufacturer, section.line);
    if (reader.text(*table, "version", true, section.version, section.line)) {
        const std::string problem = installerVersionProblem(section.version);
        if (!problem.empty()) reader.error(table->get("version")->source(), "installer.version: " + problem);
    }
    if (reader.text(*table, "upgrade_code", true, section.upgradeCode, section.line)) {
        const std::string problem = guidProblem(section.upgradeCode);
        if (!problem.empty()) {
            reader.error(table->get("upgrade_code")->source(), "installer.upgrade_code: " + problem);
        } else {
            std::string& code = section.upgradeCode;
            if (code.front() == '{') code = code.substr(1, 36);
            std::transform(code.begin(), code.end(), code.begin(),
                           [](char c) { return char(std::toupper(static_cast<unsigned char>(c))); });
        }
    }
    if (reader.text(*table, "folder", false, section.folder, section.line)) {
        const std::string problem = badNameProblem(section.folder);
        if (!problem.empty()) reader.error(table->get("folder")->source(), "installer.folder: " + problem);
    } else if (!section.productName.empty()) {
        section.folder = section.productName;
        const std::string problem = badNameProblem(section.folder);
        if (!problem.empty()) {
            reader.error(table->get("product_name")->source(),
                         "installer.product_name is the folder's name unless installer.folder gives one: " + problem);
        }
    }
    reader.text(*table, "help_link", false, section.helpLink, section.line);
    reader.text(*table, "about_link", false, section.aboutLink, section.line);
    const fs::path base = fs::u8path(path).parent_path();
    if (const toml::node* files = table->get("files")) readItems(reader, *files, base, section);
    const std::vector<InstallerSetting>& known = installerSettings();
    for (auto&& [key, value] : *table) {
        const std::string name = "installer." + std::string(key.str());
        if (std::any_of(known.begin(), known.end(), [&name](const InstallerSetting& s) { return name == s.name; }))
            continue;
        reader.error(key.source(), "unknown setting " + name +
                                       " (known: product_name, manufacturer, version, upgrade_code, folder, "
                                       "files, help_link, about_link)");
    }
    return reader.good;
}

bool parseInstallerSection(const std::string& path, InstallerSection& section, std::vector<Diagnostic>& diagnostics) {
    std::ifstream in(fs::u8path(path), std::ios::binary);
    if (!in) {
        diagnostics.push_back({path, 0, 0, "cannot read the description"});
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parseInstallerText(text.str(), path, section, diagnostics);
}

std::string starterInstallerSection(const std::string& productNameToml, const std::string& vendorToml,
                                    const std::string& manifestVersion, const fs::path& folder) {
    const bool versionTaken = !manifestVersion.empty() && installerVersionProblem(manifestVersion).empty();
    std::error_code ec;
    const bool hasRuntime = fs::is_directory(folder.empty() ? fs::path("jre") : folder / "jre", ec);
    std::ostringstream t;
    t << "\n[installer]\n"
      << "# runko-pack msi SERVICE.toml -o APP.msi writes a Windows Installer package of\n"
      << "# the service (see \"Deploying to many machines\" in the guide).\n"
      << "product_name = " << productNameToml << "\n"
      << "manufacturer = "
      << (vendorToml.empty() ? "\"Example Ltd\"   # the publisher shown in Add/Remove Programs" : vendorToml) << "\n"
      << "version = \"" << (versionTaken ? manifestVersion : "1.0.0")
      << "\"   # three or four numbers; raise it for every release\n"
      << "# The upgrade code ties every version of the product together: NEVER change\n"
      << "# it, or the next version installs beside this one instead of replacing it.\n"
      << "upgrade_code = \"" << newGuid() << "\"\n"
      << "# folder = " << productNameToml << "   # under Program Files; the default\n"
      << (hasRuntime ? "" : "# ") << "files = [\"jre\"]   # installed beside the executable: the runtime folder\n"
      << "# help_link = \"https://example.com/support\"\n";
    return t.str();
}

std::string serviceInstallProblem(const Description& description) {
    const auto value = [&description](Key key) {
        const auto found = description.config.find(keyNumber(key));
        return found == description.config.end() ? std::string() : found->second;
    };
    if (value(Key::ServiceName).empty()) return "the package registers the service by its name: set service.name";
    const std::string account = value(Key::ServiceAccount);
    if (format::accountHasPassword(format::accountKind(account))) {
        return "service.account \"" + account +
               "\" needs a password, which an installation without a console cannot ask for and no package may "
               "hold; use the service's virtual account (\"virtual\"), a managed service account (\"DOMAIN\\name$\") "
               "or a built-in one, or install with the executable's /install on each machine";
    }
    return "";
}

}  // namespace runko::pack
