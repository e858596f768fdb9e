#include "show.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "default_messages.h"
#include "description.h"
#include "service_values.h"
#include "settings.h"
#include "text_encoding.h"
#include "text_parts.h"
#include "value_checks.h"

namespace runko::pack {

namespace {

std::string hex(uint64_t value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(value));
    return buffer;
}

// A TOML basic string of UTF-8 text.
std::string quoted(const std::string& utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        const uint8_t byte = uint8_t(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04X", unsigned(byte));
                    out += buffer;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

std::string quotedBytes(const std::string& bytes) { return quoted(latin1ToUtf8(bytes)); }

// Text that is UTF-8 when it can be (a path, a language code), else bytes
// read as Latin-1, so the output stays valid UTF-8 either way.
std::string quotedText(const std::string& text) { return quoted(isValidUtf8(text) ? text : latin1ToUtf8(text)); }

// Text for a comment line: a line feed or another control character in it
// would end the comment and start TOML of its own, so each is escaped.
std::string commentText(const std::string& text) {
    const std::string escaped = quotedText(text);
    return escaped.substr(1, escaped.size() - 2);
}

std::string pathEntryToml(const std::string& entry) {
    static const std::map<char, const char*> kinds = {
        {'A', "archive"}, {'D', "directory"}, {'S', "scan"}, {'E', "env"}};
    auto kind = kinds.find(entry[0]);
    if (kind == kinds.end() || (entry[1] != '0' && entry[1] != '1') || entry.size() < 3) {
        return "{ raw = " + quotedBytes(entry) + " }";
    }
    return std::string("{ ") + kind->second + " = " + quotedBytes(entry.substr(2)) +
           (entry[1] == '1' ? ", required = true" : "") + " }";
}

std::string searchEntryToml(const std::string& entry) {
    static const std::map<std::string, const char*> words = {
        {"Y", "registry"}, {"I", "installations"}, {"S", "system_path"}};
    static const std::map<char, const char*> kinds = {{'A', "home"}, {'B', "bundled"}, {'E', "env"}};
    auto word = words.find(entry);
    if (word != words.end()) return quoted(word->second);
    auto kind = kinds.find(entry[0]);
    if (kind == kinds.end() || entry.size() < 2) return "{ raw = " + quotedBytes(entry) + " }";
    return std::string("{ ") + kind->second + " = " + quotedBytes(entry.substr(1)) + " }";
}

// A list value as an array of elements, or the raw string when an element
// has no form of its own or joining the elements would not give the same bytes.
std::string listToml(const std::string& value, char separator, size_t minElement,
                     std::string (*element)(const std::string&)) {
    const std::vector<std::string> parts = splitAt(value, separator);
    const bool elementsShowable = std::all_of(parts.begin(), parts.end(), [&](const std::string& p) {
        return p.size() >= std::max<size_t>(minElement, 1) && p.find('\0') == std::string::npos;
    });
    if (value.empty()) return "[]";
    if (!elementsShowable) return quotedBytes(value);
    std::vector<std::string> elements;
    size_t width = 0;
    for (const std::string& part : parts) {
        elements.push_back(element(part));
        width += elements.back().size() + 2;
    }
    const bool wrap = width > 72;  // long arrays one element a line
    std::string out = "[";
    for (size_t i = 0; i < elements.size(); ++i) {
        out += wrap ? "\n  " + elements[i] + "," : (i ? ", " : "") + elements[i];
    }
    return out + (wrap ? "\n]" : "]");
}

std::string recoveryActionsToml(const std::string& value) {
    std::vector<RecoveryAction> actions;
    if (!parseRecoveryActions(value, actions) || !recoveryActionsProblem(value).empty()) return "";
    std::string out = "[";
    for (const RecoveryAction& action : actions) {
        out += (out.size() > 1 ? ", " : "") + std::string("{ action = ") + quoted(action.action) +
               ", delay = " + std::to_string(action.delaySeconds) + " }";
    }
    return out + "]";
}

// A TOML key: bare when it can be, else quoted.
std::string tomlKey(const std::string& bytes) {
    const bool bare = !bytes.empty() && std::all_of(bytes.begin(), bytes.end(), [](char c) {
        return std::isalnum(uint8_t(c)) || c == '_' || c == '-';
    });
    return bare ? bytes : quotedBytes(bytes);
}

// The value as the description writes it, or "" when it has no such form
// (it is then shown under [keys]).
std::string settingToml(const Setting& setting, const std::string& value) {
    const bool hasZero = value.find('\0') != std::string::npos;
    if (hasZero && setting.type != SettingType::Bool && setting.type != SettingType::Integer) return "";
    if (setting.maxBytes != 0 && value.size() > setting.maxBytes) return "";
    switch (setting.type) {
        case SettingType::Text:
            return quotedBytes(value);
        case SettingType::Utf8Text:
            return isValidUtf8(value) ? quoted(value) : "";
        case SettingType::Bool:
            return value == "1" ? "true" : value == "0" ? "false" : "";
        case SettingType::Integer:
            return value == std::to_string(format::configIntValue(value)) ? value : "";
        case SettingType::Flavour:
            return value == "r" || value == "o" ? quoted(value) : "";
        case SettingType::Named: {
            if (const NamedValue* named = namedValueFor(setting, value)) return quoted(named->name);
            const bool integer = value == std::to_string(format::configIntValue(value));
            return setting.integerToo && integer ? value : "";
        }
        case SettingType::List:
            return listToml(value, setting.separator, 1, quotedBytes);
        case SettingType::PathEntries:
            return listToml(value, ';', 2, pathEntryToml);
        case SettingType::SearchSequence:
            return listToml(value, ';', 1, searchEntryToml);
        case SettingType::RecoveryActions:
            return recoveryActionsToml(value);
        case SettingType::ByteSize:
            return byteSizeToml(value);
    }
    return "";
}

struct Shown {
    std::ostringstream out;
    std::map<int32_t, std::string> config;  // effective values; entries leave as they are shown
    std::set<int32_t> raw;                  // keys shown under [keys] whatever their form
    bool rawVersionOptions = false;         // the version-specific entries too
};

bool versionOptionsShowable(const std::map<int32_t, std::string>& config, int32_t& count) {
    auto found = config.find(kVersionOptionCountKey);
    if (found == config.end() || found->second != std::to_string(format::configIntValue(found->second))) return false;
    count = format::configIntValue(found->second);
    if (count < 0 || count > 10000) return false;
    for (int i = 0; i < count; ++i) {
        auto condition = config.find(versionConditionKey(i));
        auto options = config.find(versionOptionsKey(i));
        if (condition == config.end() || options == config.end()) return false;
        if (!versionConditionProblem(condition->second).empty()) return false;
        if (condition->second.find('\0') != std::string::npos || options->second.find('\0') != std::string::npos) {
            return false;
        }
    }
    return true;
}

// The version-specific entries as [[java.version_options]] tables (into
// `tables`), or nothing when the keys are not as runko-pack writes them; an
// empty list is the line `version_options = []` (into `line`).
void showVersionOptions(Shown& s, std::string& line, std::string& tables) {
    int32_t count = 0;
    if (s.rawVersionOptions || !versionOptionsShowable(s.config, count)) return;
    if (count == 0) line = "version_options = []  # key " + std::to_string(kVersionOptionCountKey) + "\n";
    for (int i = 0; i < count; ++i) {
        tables += "\n[[java.version_options]]  # keys " + std::to_string(versionConditionKey(i)) + ", " +
                  std::to_string(versionOptionsKey(i)) + "\n";
        tables += "versions = " + quotedBytes(s.config[versionConditionKey(i)]) + "\n";
        tables += "options = " + quotedBytes(s.config[versionOptionsKey(i)]) + "\n";
        s.config.erase(versionConditionKey(i));
        s.config.erase(versionOptionsKey(i));
    }
    s.config.erase(kVersionOptionCountKey);
}

std::map<int32_t, std::u16string> effectiveMessages(const std::vector<format::MessageEntry>& entries) {
    std::map<int32_t, std::u16string> messages;
    for (const format::MessageEntry& entry : entries) messages[entry.id] = entry.text;
    return messages;
}

bool carriesRuntimeJar(const Shown& s) {
    auto count = s.config.find(kIncludedFileCountKey), names = s.config.find(kIncludedFileNamesKey);
    if (count == s.config.end() || names == s.config.end()) return false;
    for (std::string name : format::includedFileNames(count->second, names->second)) {
        for (char& c : name) c = char(std::tolower(uint8_t(c)));
        if (name == kRuntimeJarName) return true;
    }
    return false;
}

void showSections(Shown& s, const std::map<int32_t, std::u16string>& messages) {
    for (const std::string& section : settingSections()) {
        std::ostringstream lines;
        if (section == "service") {
            // The older way to ask for an automatic start, as the start type it gives.
            auto kind = s.config.find(kExecutableKindKey);
            if (kind != s.config.end() && kind->second == "4" && !s.config.count(kStartTypeKey)) {
                lines << "# start = \"auto\" follows from launcher.executable_kind = \"console_auto_start\"\n";
            }
            auto description = messages.find(format::kServiceDescriptionId);
            if (description != messages.end() && !description->second.empty()) {
                lines << "description = " << quoted(utf16ToUtf8(description->second)) << "  # message "
                      << format::kServiceDescriptionId << "\n";
            }
        }
        for (const Setting& setting : settings()) {
            if (section != setting.section || setting.renamedTo) continue;
            auto value = s.config.find(setting.key);
            if (value == s.config.end() || s.raw.count(setting.key)) continue;
            const std::string toml = settingToml(setting, value->second);
            if (toml.empty()) continue;
            lines << setting.name << " = " << toml << "  # key " << setting.key << "\n";
            s.config.erase(value);
        }
        std::string versionLine, versionTables;
        if (section == "java") {
            showVersionOptions(s, versionLine, versionTables);
            if (!carriesRuntimeJar(s)) {
                versionLine += std::string(kIncludeRuntimeJar).substr(5) + " = false  # no " + kRuntimeJarName +
                               " among the included files\n";
            }
        }
        const std::string body = lines.str() + versionLine;
        if (!body.empty()) s.out << "\n[" << section << "]\n" << body;
        s.out << versionTables;
    }
}

void showEnvironment(Shown& s) {
    auto block = s.config.find(kEnvironmentKey);
    std::vector<std::pair<std::string, std::string>> variables;
    if (block == s.config.end() || s.raw.count(kEnvironmentKey) || !parseEnvironmentBlock(block->second, variables)) {
        return;
    }
    s.out << "\n[" << kEnvironmentSection << "]  # key " << kEnvironmentKey << "\n";
    for (auto&& [name, value] : variables) s.out << tomlKey(name) << " = " << quotedBytes(value) << "\n";
    s.config.erase(block);
}

void showMessages(Shown& s, const format::OverlayTables& tables, const std::map<int32_t, std::u16string>& messages) {
    std::ostringstream lines;
    for (const format::MessageEntry& entry : format::defaultMessages()) {
        auto found = messages.find(entry.id);
        if (found == messages.end()) {
            lines << "# message " << entry.id << " is absent from this executable\n";
        } else if (found->second != entry.text && entry.id != format::kServiceDescriptionId) {
            lines << "\"" << entry.id << "\" = " << quoted(utf16ToUtf8(found->second)) << "\n";
        }
    }
    for (auto&& [id, text] : messages) {
        if (!format::defaultMessageText(id)) {
            lines << "# message " << id << " (not one runko-pack writes): " << quoted(utf16ToUtf8(text)) << "\n";
        }
    }
    if (!lines.str().empty()) s.out << "\n[messages]  # the texts that differ from the defaults\n" << lines.str();

    std::map<std::string, std::map<int32_t, std::u16string>> localized;
    std::vector<std::string> order;
    for (const format::LocalizedTable& table : tables.localized) {
        if (!localized.count(table.language)) order.push_back(table.language);
        for (const format::MessageEntry& entry : table.entries) localized[table.language][entry.id] = entry.text;
    }
    if (!std::is_sorted(order.begin(), order.end())) {
        s.out << "\n# The localized tables are stored in another order than runko-pack writes them\n"
                 "# (by language code); where two tables match, the later one wins.\n";
    }
    for (auto&& [language, entries] : localized) {
        const bool bare = !language.empty() && std::all_of(language.begin(), language.end(), [](char c) {
            return std::isalnum(uint8_t(c)) || c == '_' || c == '-';
        });
        s.out << "\n[messages." << (bare ? language : quotedText(language)) << "]\n";
        for (auto&& [id, text] : entries) {
            s.out << (format::defaultMessageText(id) ? "" : "# not one runko-pack writes: ") << "\"" << id
                  << "\" = " << quoted(utf16ToUtf8(text)) << "\n";
        }
    }
}

void showFiles(Shown& s, const format::DecodedOverlay& overlay) {
    const std::vector<std::string> names =
        format::includedFileNames(s.config[kIncludedFileCountKey], s.config[kIncludedFileNamesKey]);
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ";") + name;
    const bool canonical =
        s.config[kIncludedFileCountKey] == std::to_string(names.size()) && s.config[kIncludedFileNamesKey] == joined;
    if (!canonical && (s.config.count(kIncludedFileCountKey) || s.config.count(kIncludedFileNamesKey))) {
        s.out << "\n# keys " << kIncludedFileCountKey << " and " << kIncludedFileNamesKey
              << " are not as runko-pack writes them: " << quotedBytes(s.config[kIncludedFileCountKey]) << ", "
              << quotedBytes(s.config[kIncludedFileNamesKey]) << "\n";
    }
    for (const format::IncludedFileRecord& file : overlay.files) {
        std::string source = file.name;
        std::replace(source.begin(), source.end(), '\\', '/');
        s.out << "\n[[files]]  # " << (file.size > 0 ? std::to_string(file.size) : "0") << " bytes at offset "
              << hex(file.dataOffset) << (file.size < 0 ? " (negative size " + std::to_string(file.size) + ")" : "")
              << "\nname = " << quotedBytes(file.name) << "\nsource = " << quotedBytes(source) << "\n";
    }
    s.config.erase(kIncludedFileCountKey);
    s.config.erase(kIncludedFileNamesKey);
}

void showKeys(Shown& s) {
    if (s.config.empty()) return;
    s.out << "\n[keys]  # values without a named setting, or not in a form runko-pack build accepts by name\n";
    for (auto&& [key, value] : s.config) {
        s.out << "\"" << key << "\" = " << quotedBytes(value);
        if (const Setting* setting = settingForKey(key)) s.out << "  # " << setting->fullName();
        s.out << "\n";
    }
}

// One rendering, with the keys in `raw` (and the version-specific entries
// when `rawVersionOptions`) under [keys].
std::string render(const format::DecodedOverlay& overlay, const std::string& path, const std::set<int32_t>& raw,
                   bool rawVersionOptions) {
    Shown s;
    s.raw = raw;
    s.rawVersionOptions = rawVersionOptions;
    std::set<int32_t> seen, repeated;
    for (const format::ConfigEntry& entry : overlay.tables.config) {
        if (!seen.insert(entry.key).second) repeated.insert(entry.key);
        s.config[entry.key] = entry.value;
    }
    const format::OverlayTables& tables = overlay.tables;
    s.out << "# " << commentText(path) << ": a service description read back by runko-pack show\n"
          << "# launcher image " << overlay.overlayStart << " bytes; overlay header " << tables.header1 << ", "
          << tables.header2 << ", " << tables.header3 << "; tables end at " << hex(overlay.tablesEnd)
          << "; included files end at " << hex(overlay.filesEnd) << "\n";
    if (!overlay.trailerFound) {
        s.out << "# no trailer behind the included files (" << overlay.fileSize - overlay.filesEnd
              << " bytes follow them)\n";
    } else if (overlay.trailerNonZeroBytes) {
        s.out << "# the trailer holds " << overlay.trailerNonZeroBytes << " non-zero bytes\n";
    }
    for (int32_t key : repeated) s.out << "# key " << key << " is stored more than once; the last value counts\n";
    // A setting with a default that the executable lacks is shown in the form
    // the launcher reads an absent key as (false, empty), so that a rebuild
    // does not write the default instead. The flavour has no such form.
    for (const Setting& setting : settings()) {
        if (!setting.defaultValue || s.config.count(setting.key)) continue;
        s.out << "# key " << setting.key << " (" << setting.fullName() << ") is absent";
        if (setting.names) {
            s.out << "; built from this description, the executable gets " << settingToml(setting, setting.defaultValue)
                  << "\n";
        } else {
            s.out << "; shown as the launcher reads an absent key ("
                  << (setting.type == SettingType::Bool ? "false" : "empty") << ")\n";
            s.config[setting.key] = setting.type == SettingType::Bool ? "0" : "";
        }
    }
    const std::map<int32_t, std::u16string> messages = effectiveMessages(tables.messages);
    showSections(s, messages);
    showEnvironment(s);
    showFiles(s, overlay);
    showMessages(s, tables, messages);
    showKeys(s);
    return s.out.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
}

// The key whose setting the description line `number` (from 1) belongs to:
// a "name = value" line, or an element line of a wrapped array below one.
// kVersionOptionCountKey stands for every version-specific entry; 0 for none.
int32_t keyOnLine(const std::vector<std::string>& all, int number) {
    int at = number - 1;
    if (at < 0 || at >= int(all.size())) return 0;
    while (at > 0 && !all[size_t(at)].empty() && (all[size_t(at)][0] == ' ' || all[size_t(at)][0] == ']')) --at;
    const std::string& line = all[size_t(at)];
    const size_t equals = line.find(" = ");
    if (equals == std::string::npos || line[0] == '"' || line[0] == '[') return 0;
    for (int up = at - 1; up >= 0; --up) {
        const std::string& header = all[size_t(up)];
        if (header.empty() || header[0] != '[') continue;
        if (header.compare(0, 2, "[[") == 0) {
            return header.compare(0, 24, "[[java.version_options]]") == 0 ? kVersionOptionCountKey : 0;
        }
        const std::string section = header.substr(1, header.find(']') - 1);
        if (section == kEnvironmentSection) return kEnvironmentKey;
        const Setting* setting = findSetting(section, line.substr(0, equals));
        if (setting) return setting->key;
        return section == "java" && line.compare(0, 15, "version_options") == 0 ? kVersionOptionCountKey : 0;
    }
    return 0;
}

}  // namespace

// The description is rendered, then read back as runko-pack build reads it:
// every setting the build would refuse (a value the launcher would not use
// as meant, or settings that do not fit together) moves to [keys], where
// values are written unchecked, and the description is rendered again.
// What still fails (files, messages) is named in closing comments.
std::string showPackage(const format::DecodedOverlay& overlay, const std::string& path) {
    std::set<int32_t> raw;
    bool rawVersionOptions = false;
    for (;;) {
        const std::string text = render(overlay, path, raw, rawVersionOptions);
        Description reread;
        std::vector<Diagnostic> diagnostics;
        if (parseDescriptionText(text, "shown.toml", reread, diagnostics)) return text;
        const std::vector<std::string> all = lines(text);
        bool moved = false;
        for (const Diagnostic& d : diagnostics) {
            const int32_t key = keyOnLine(all, d.line);
            if (key == kVersionOptionCountKey && !rawVersionOptions) {
                rawVersionOptions = moved = true;
            } else if (key != 0 && key != kVersionOptionCountKey && raw.insert(key).second) {
                moved = true;
            }
        }
        if (moved) continue;
        std::string closing = "\n# runko-pack build would refuse this description as it stands:\n";
        for (const Diagnostic& d : diagnostics) closing += "#   line " + std::to_string(d.line) + ": " + d.text + "\n";
        return text + closing;
    }
}

}  // namespace runko::pack
