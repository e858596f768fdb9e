#include <algorithm>
#include <fstream>
#include <sstream>

#include "checks.h"
#include "default_messages.h"
#include "description_parser.h"
#include "text_encoding.h"

namespace runko::pack {

namespace parse {

void parseVersionOptions(Parser& p, const toml::node& node) {
    const std::string name = kVersionOptions;
    const toml::array* array = node.as_array();
    if (!array) {
        p.error(node.source(), expected(name, "an array of tables ([[java.version_options]])", node));
        return;
    }
    int index = 0;
    for (const toml::node& item : *array) {
        const std::string itemName = name + "[" + std::to_string(index) + "]";
        const toml::table* table = item.as_table();
        if (!table) {
            p.error(item.source(), expected(itemName, "a table with versions and options", item));
            continue;
        }
        std::string condition, options;
        bool good = true;
        for (auto&& [key, value] : *table) {
            const std::string k(key.str());
            if (k == "versions") {
                good = textValue(p, itemName + ".versions", value, condition) &&
                       checkVersionCondition(p, itemName + ".versions", value, condition) && good;
            } else if (k == "options") {
                good = textValue(p, itemName + ".options", value, options) &&
                       checkExpandedText(p, itemName + ".options", value, options) && good;
            } else {
                p.error(key.source(), itemName + " has the unknown field " + k + " (known: versions, options)");
                good = false;
            }
        }
        if (!table->contains("versions")) {
            p.error(item.source(), itemName + " needs versions (\"11-17\" or \"*pattern\")");
            good = false;
        }
        if (good) {
            p.setKey(versionConditionKey(index), condition, itemName + ".versions", item.source());
            p.setKey(versionOptionsKey(index), options, itemName + ".options", item.source());
        }
        ++index;
    }
    p.setKey(kVersionOptionCountKey, std::to_string(index), name, node.source());
}

void parseSection(Parser& p, const std::string& section, const toml::node& node) {
    const toml::table* table = node.as_table();
    if (!table) {
        p.error(node.source(), expected(section, "a table ([" + section + "])", node));
        return;
    }
    for (auto&& [key, value] : *table) {
        const std::string name(key.str());
        const std::string full = section + "." + name;
        if (full == kDescriptionSetting) {
            std::string utf8;
            if (!stringNode(p, full, value, utf8)) continue;
            p.description.messages[format::kServiceDescriptionId] = utf8ToUtf16(utf8);
            p.messageOrigins[format::kServiceDescriptionId] = {full, int(key.source().begin.line)};
            continue;
        }
        if (full == kVersionOptions) {
            parseVersionOptions(p, value);
            continue;
        }
        if (full == kPasswordSetting) {
            p.error(key.source(), full +
                                      ": a password is never stored in the executable, where anyone who can read "
                                      "the file would find it; /install asks for it at the console or reads it "
                                      "from RUNKO_SERVICE_PASSWORD");
            continue;
        }
        const std::vector<std::string>& sections = settingSections();
        if (value.is_table() && std::find(sections.begin(), sections.end(), full) != sections.end()) {
            parseSection(p, full, value);
            continue;
        }
        if (full == kIncludeRuntimeJar) {
            if (value.is_boolean())
                p.description.includeRuntimeJar = value.as_boolean()->get();
            else
                p.error(value.source(), expected(full, "true or false", value));
            continue;
        }
        const Setting* setting = findSetting(section, name);
        if (!setting) {
            p.error(key.source(), "unknown setting " + full + suggestion(full, knownNames()));
            continue;
        }
        std::string stored;
        if (settingValue(p, *setting, value, stored)) {
            p.setKey(setting->key, stored, full, key.source());
        } else {
            p.skipped.insert(setting->key);
        }
    }
}

// The runtime jar runs on Java 8, but a named module (the main class's, or
// anything on the module path) needs the module system of Java 9: without a
// minimum of its own such a package would take a Java 8 runtime and fail.
void applyModuleModeMinVersion(Parser& p) {
    std::map<int32_t, std::string>& config = p.description.config;
    if (config.count(kMinVersionKey) || p.skipped.count(kMinVersionKey)) return;
    const auto isSet = [&config](int32_t key) {
        const auto found = config.find(key);
        return found != config.end() && !found->second.empty() && found->second != "0";
    };
    if (isSet(kMainClassInModuleKey) || isSet(kModulePathKey)) config[kMinVersionKey] = kModuleModeMinVersion;
}

void parseRoot(Parser& p, const toml::table& root) {
    // [installer] is read by `runko-pack msi` alone (installer.h).
    static const std::vector<std::string> others = {"messages", "files", "keys", kEnvironmentSection, "installer"};
    for (const std::string& section : settingSections()) {
        if (section.find('.') != std::string::npos) continue;  // read inside its parent section
        if (const toml::node* node = root.get(section)) parseSection(p, section, *node);
    }
    if (const toml::node* node = root.get(kEnvironmentSection)) parseEnvironment(p, *node);
    if (const toml::node* node = root.get("messages")) parseMessages(p, *node);
    if (const toml::node* node = root.get("files")) parseFiles(p, *node);
    if (const toml::node* node = root.get("keys")) parseKeys(p, *node);
    std::vector<std::string> sections = settingSections();
    sections.insert(sections.end(), others.begin(), others.end());
    for (auto&& [key, value] : root) {
        const std::string k(key.str());
        if (std::find(sections.begin(), sections.end(), k) != sections.end()) continue;
        std::string hint = suggestion(k, sections);
        for (const std::string& full : knownNames()) {
            if (full.substr(full.find('.') + 1) == k) hint = " (did you mean " + full + "?)";
        }
        p.error(key.source(),
                "unknown " + std::string(value.is_table() ? "section [" + k + "]" : "setting " + k) + hint);
    }
    writeIncludedFileKeys(p.description);
    applyModuleModeMinVersion(p);
    for (const Setting& setting : settings()) {
        if (setting.defaultValue && !p.description.config.count(setting.key) && !p.skipped.count(setting.key)) {
            p.description.config[setting.key] = setting.defaultValue;
        }
    }
    if (p.description.includeRuntimeJar && listsRuntimeJar(p.description)) p.description.includeRuntimeJar = false;
    checkAcrossSettings(p.description, p.skipped, p.diagnostics);
}

}  // namespace parse

bool parseDescriptionText(const std::string& text, const std::string& path, Description& description,
                          std::vector<Diagnostic>& diagnostics) {
    description = Description{};
    description.path = path;
    const size_t before = diagnostics.size();
    int line = 0, column = 0;
    if (parse::findDeepNesting(text, line, column)) {
        diagnostics.push_back({path, line, column,
                               "tables, arrays and dotted names nest more than " + std::to_string(parse::kMaxNesting) +
                                   " levels deep here; a service description needs no more than three"});
        description.includeRuntimeJar = false;
        return false;
    }
    toml::table root;
    TomlProblem problem;
    if (!readTomlText(text, path, root, problem)) {
        diagnostics.push_back({path, problem.line, problem.column, problem.text});
        description.includeRuntimeJar = false;  // nothing more to report
        return false;
    }
    description.readable = true;
    parse::Parser parser{path, description, diagnostics, {}, {}, {}};
    parse::parseRoot(parser, root);
    // A warning alone does not stop the build (unless --strict).
    return std::none_of(diagnostics.begin() + std::ptrdiff_t(before), diagnostics.end(),
                        [](const Diagnostic& d) { return !d.warning; });
}

bool parseDescriptionFile(const std::string& path, Description& description, std::vector<Diagnostic>& diagnostics) {
    // Asked before opening: a FIFO would block, a folder reads as empty.
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(std::filesystem::u8path(path), ec);
    const bool notSpecial = !std::filesystem::exists(status) || std::filesystem::is_regular_file(status);
    std::ifstream in;
    if (notSpecial) in.open(std::filesystem::u8path(path), std::ios::binary);
    if (!notSpecial || !in) {
        diagnostics.push_back({path, 0, 0, notSpecial ? "cannot open the description" : "is not a regular file"});
        description = Description{};
        description.includeRuntimeJar = false;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    return parseDescriptionText(text.str(), path, description, diagnostics);
}

format::OverlayTables overlayTables(const Description& description) {
    format::OverlayTables tables;
    tables.header1 = kPackFormatRevision;
    for (auto&& [key, value] : description.config) tables.config.push_back({key, value});
    for (const format::MessageEntry& entry : format::defaultMessages()) {
        auto replaced = description.messages.find(entry.id);
        tables.messages.push_back(
            replaced != description.messages.end() ? format::MessageEntry{entry.id, replaced->second} : entry);
    }
    for (auto&& [language, entries] : description.localized) {
        format::LocalizedTable table{language, {}};
        for (auto&& [id, text] : entries) table.entries.push_back({id, text});
        tables.localized.push_back(std::move(table));
    }
    return tables;
}

}  // namespace runko::pack
