#include <algorithm>
#include <limits>

#include "description_parser.h"
#include "service_values.h"
#include "text_encoding.h"
#include "value_checks.h"

namespace runko::pack {

namespace parse {

const char* typeName(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string:
            return "a string";
        case toml::node_type::integer:
            return "an integer";
        case toml::node_type::floating_point:
            return "a floating-point number";
        case toml::node_type::boolean:
            return "a boolean";
        case toml::node_type::array:
            return "an array";
        case toml::node_type::table:
            return "a table";
        case toml::node_type::date:
        case toml::node_type::time:
        case toml::node_type::date_time:
            return "a date or time";
        default:
            return "nothing";
    }
}

std::string expected(const std::string& name, const std::string& what, const toml::node& node) {
    return name + " must be " + what + ", not " + typeName(node);
}

size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::vector<std::string> knownNames() {
    std::vector<std::string> names;
    for (const Setting& setting : settings()) names.push_back(setting.fullName());
    names.push_back(kDescriptionSetting);
    names.push_back(kVersionOptions);
    names.push_back(kIncludeRuntimeJar);
    return names;
}

// " (did you mean x?)" for the closest known name, when one is close enough.
std::string suggestion(const std::string& unknown, const std::vector<std::string>& candidates) {
    std::string best;
    size_t bestDistance = std::numeric_limits<size_t>::max();
    for (const std::string& candidate : candidates) {
        const std::string tail = candidate.substr(candidate.find('.') + 1);
        const size_t distance = std::min(editDistance(unknown, candidate), editDistance(unknown, tail));
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    if (best.empty() || bestDistance > std::max<size_t>(2, unknown.size() / 3)) return "";
    return " (did you mean " + best + "?)";
}

// A description string as stored 8-bit text: characters up to U+00FF, no zero.
bool latin1Value(Parser& p, const std::string& name, const toml::node& node, const std::string& utf8,
                 std::string& out) {
    std::string bad;
    if (!utf8ToLatin1(utf8, out, bad)) {
        p.error(node.source(),
                name + " holds " + bad + ", which a configuration value cannot carry (characters up to U+00FF only)");
        return false;
    }
    if (out.find('\0') != std::string::npos) {
        p.error(node.source(), name + " holds a zero character, which would end the value early");
        return false;
    }
    return true;
}

bool stringNode(Parser& p, const std::string& name, const toml::node& node, std::string& utf8) {
    if (!node.is_string()) {
        p.error(node.source(), expected(name, "a string", node));
        return false;
    }
    utf8 = node.as_string()->get();
    return true;
}

bool textValue(Parser& p, const std::string& name, const toml::node& node, std::string& out) {
    std::string utf8;
    return stringNode(p, name, node, utf8) && latin1Value(p, name, node, utf8, out);
}

// One element of a list: non-empty, without the separator.
bool listElement(Parser& p, const std::string& name, const toml::node& node, char separator, std::string& out) {
    if (!textValue(p, name, node, out)) return false;
    if (out.empty()) {
        p.error(node.source(), name + " has an empty element");
        return false;
    }
    if (out.find(separator) != std::string::npos) {
        p.error(node.source(), name + ": the element \"" + latin1ToUtf8(out) + "\" contains \"" +
                                   std::string(1, separator) + "\", which separates the elements");
        return false;
    }
    return true;
}

const toml::node* onlyEntry(const toml::table& table, std::string& key) {
    if (table.size() != 1) return nullptr;
    key = std::string(table.cbegin()->first.str());
    return &table.cbegin()->second;
}

// { archive|directory|scan|env = "...", required = bool } or { raw = "..." }.
bool pathEntry(Parser& p, const std::string& name, const toml::node& node, char, std::string& out) {
    static const std::pair<const char*, char> kinds[] = {
        {"archive", 'A'}, {"directory", 'D'}, {"scan", 'S'}, {"env", 'E'}};
    const toml::table* table = node.as_table();
    if (!table) {
        p.error(node.source(), expected(name + " element", "a table such as { archive = \"app.jar\" }", node));
        return false;
    }
    std::string kindKey;
    char letter = 0;
    bool required = false;
    bool good = true;
    const toml::node* valueNode = nullptr;
    for (auto&& [key, value] : *table) {
        const std::string k(key.str());
        auto kind = std::find_if(std::begin(kinds), std::end(kinds), [&](auto& e) { return k == e.first; });
        if (k == "required") {
            if (!value.is_boolean()) {
                p.error(value.source(), expected(name + " required", "true or false", value));
                good = false;
            } else {
                required = value.as_boolean()->get();
            }
        } else if (kind != std::end(kinds) || k == "raw") {
            if (valueNode) {
                p.error(key.source(), name + " element has both " + kindKey + " and " + k + "; give one");
                return false;
            }
            kindKey = k;
            letter = kind != std::end(kinds) ? kind->second : 0;
            valueNode = &value;
        } else {
            p.error(key.source(), name + " element has the unknown field " + k +
                                      " (known: archive, directory, scan, env, required, raw)");
            good = false;
        }
    }
    if (!good) return false;
    if (!valueNode) {
        p.error(node.source(), name + " element needs one of archive, directory, scan, env or raw");
        return false;
    }
    std::string value;
    if (!listElement(p, name + " " + kindKey, *valueNode, ';', value)) return false;
    if (letter == 0) {
        if (table->contains("required")) {
            p.error(node.source(), name + " element: a raw entry carries its flag itself; drop required");
            return false;
        }
        if (value.size() < 2) {
            p.error(valueNode->source(),
                    name + " raw entry \"" + latin1ToUtf8(value) +
                        "\" needs a type letter and a flag before the path; the launcher skips it");
            return false;
        }
        out = value;
        return true;
    }
    out = std::string(1, letter) + (required ? "1" : "0") + value;
    return true;
}

// "registry", "installations", "system_path", or { home|bundled|env|raw = "..." }.
bool searchEntry(Parser& p, const std::string& name, const toml::node& node, char, std::string& out) {
    static const std::pair<const char*, char> words[] = {
        {"registry", 'Y'}, {"installations", 'I'}, {"system_path", 'S'}};
    static const std::pair<const char*, char> kinds[] = {{"home", 'A'}, {"bundled", 'B'}, {"env", 'E'}, {"raw", 0}};
    if (node.is_string()) {
        const std::string word = node.as_string()->get();
        for (auto& entry : words) {
            if (word == entry.first) {
                out = std::string(1, entry.second);
                return true;
            }
        }
        p.error(node.source(), name + ": unknown location \"" + word +
                                   "\" (known: \"registry\", \"installations\", \"system_path\", { home = ... }, "
                                   "{ bundled = ... }, { env = ... }, { raw = ... })");
        return false;
    }
    const toml::table* table = node.as_table();
    std::string kindKey;
    const toml::node* valueNode = table ? onlyEntry(*table, kindKey) : nullptr;
    auto kind = std::find_if(std::begin(kinds), std::end(kinds), [&](auto& e) { return kindKey == e.first; });
    if (!valueNode || kind == std::end(kinds)) {
        p.error(node.source(), name +
                                   " element must be \"registry\", \"installations\", \"system_path\" or a table "
                                   "with one of home, bundled, env, raw");
        return false;
    }
    std::string value;
    if (!listElement(p, name + " " + kindKey, *valueNode, ';', value)) return false;
    out = kind->second ? std::string(1, kind->second) + value : value;
    return true;
}

// { action = "restart" | "reboot" | "none", delay = seconds }.
bool recoveryAction(Parser& p, const std::string& name, const toml::node& node, char, std::string& out) {
    const toml::table* table = node.as_table();
    if (!table) {
        p.error(node.source(),
                expected(name + " element", "a table such as { action = \"restart\", delay = 60 }", node));
        return false;
    }
    RecoveryAction action;
    bool delayGiven = false, good = true;
    for (auto&& [key, value] : *table) {
        const std::string k(key.str());
        if (k == "action") {
            if (!value.is_string()) {
                p.error(value.source(), expected(name + " action", "a string", value));
                good = false;
                continue;
            }
            action.action = value.as_string()->get();
            if (action.action != "restart" && action.action != "reboot" && action.action != "none") {
                p.error(value.source(),
                        name + ": unknown action \"" + action.action + "\" (known: \"restart\", \"reboot\", \"none\")");
                good = false;
            }
        } else if (k == "delay") {
            if (!value.is_integer()) {
                p.error(value.source(), expected(name + " delay", "an integer (seconds)", value));
                good = false;
                continue;
            }
            action.delaySeconds = value.as_integer()->get();
            delayGiven = true;
            if (action.delaySeconds < 0 || action.delaySeconds > kMaxRecoveryDelaySeconds) {
                p.error(value.source(), name + " delay = " + std::to_string(action.delaySeconds) +
                                            ": a delay is 0 to " + std::to_string(kMaxRecoveryDelaySeconds) +
                                            " seconds");
                good = false;
            }
        } else {
            p.error(key.source(), name + " element has the unknown field " + k + " (known: action, delay)");
            good = false;
        }
    }
    if (good && action.action.empty()) {
        p.error(node.source(), name + " element needs action (\"restart\", \"reboot\" or \"none\")");
        good = false;
    }
    if (!good) return false;
    if (!delayGiven && action.action != "none") action.delaySeconds = kDefaultRecoveryDelaySeconds;
    out = recoveryActionText(action);
    return true;
}

bool byteSizeValue(Parser& p, const std::string& name, const toml::node& node, std::string& out) {
    int64_t bytes = 0;
    std::string problem;
    if (node.is_integer()) {
        bytes = node.as_integer()->get();
        problem = bytes < 0 ? "is negative" : byteSizeProblem(std::to_string(bytes));
        if (!problem.empty()) problem = std::to_string(bytes) + " " + problem;
    } else if (node.is_string()) {
        parseByteSize(node.as_string()->get(), bytes, problem);
    } else {
        p.error(node.source(), expected(name, "a size such as \"10 MB\" or a number of bytes", node));
        return false;
    }
    if (!problem.empty()) {
        p.error(node.source(), name + ": " + problem);
        return false;
    }
    out = std::to_string(bytes);
    return true;
}

using ElementParser = bool (*)(Parser&, const std::string&, const toml::node&, char separator, std::string&);

// A list setting: the raw string as stored, or an array whose elements are joined.
bool joinedValue(Parser& p, const Setting& setting, const toml::node& node, ElementParser element, char separator,
                 std::string& out) {
    const std::string name = setting.fullName();
    if (node.is_string()) return textValue(p, name, node, out);
    const toml::array* array = node.as_array();
    if (!array) {
        p.error(node.source(), expected(name, "an array (or the raw string)", node));
        return false;
    }
    bool good = true;
    out.clear();
    for (const toml::node& item : *array) {
        std::string part;
        if (!element(p, name, item, separator, part)) {
            good = false;
            continue;
        }
        if (!out.empty()) out += separator;
        out += part;
    }
    return good;
}

bool integerValue(Parser& p, const std::string& name, const toml::node& node, std::string& out) {
    if (!node.is_integer()) {
        p.error(node.source(), expected(name, "an integer", node));
        return false;
    }
    const int64_t value = node.as_integer()->get();
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
        p.error(node.source(), name + " = " + std::to_string(value) + " is outside the signed 32-bit range");
        return false;
    }
    out = std::to_string(value);
    return true;
}

// One of the setting's readable names (or, where the setting takes it, the
// integer the overlay stores).
bool namedValue(Parser& p, const Setting& setting, const toml::node& node, std::string& out) {
    const std::string name = setting.fullName();
    if (setting.integerToo && node.is_integer()) return integerValue(p, name, node, out);
    std::string known;
    for (const NamedValue& value : *setting.names)
        known += std::string(known.empty() ? "" : ", ") + "\"" + value.name + "\"";
    if (setting.integerToo) known += " or an integer";
    if (!node.is_string()) {
        p.error(node.source(), expected(name, known, node));
        return false;
    }
    const std::string given = node.as_string()->get();
    for (const NamedValue& value : *setting.names) {
        if (given == value.name) {
            out = value.stored;
            return true;
        }
    }
    p.error(node.source(), name + " must be " + known + ", not \"" + given + "\"" + suggestion(given, [&] {
                               std::vector<std::string> names;
                               for (const NamedValue& value : *setting.names) names.push_back(value.name);
                               return names;
                           }()));
    return false;
}

bool settingValue(Parser& p, const Setting& setting, const toml::node& node, std::string& out) {
    const std::string name = setting.fullName();
    switch (setting.type) {
        case SettingType::Text:
            if (!textValue(p, name, node, out)) return false;
            break;
        case SettingType::Utf8Text: {
            if (!stringNode(p, name, node, out)) return false;
            if (out.find('\0') != std::string::npos) {
                p.error(node.source(), name + " holds a zero character, which would end the value early");
                return false;
            }
            break;
        }
        case SettingType::Bool:
            if (!node.is_boolean()) {
                p.error(node.source(), expected(name, "true or false", node));
                return false;
            }
            out = node.as_boolean()->get() ? "1" : "0";
            return true;
        case SettingType::Integer:
            if (!integerValue(p, name, node, out)) return false;
            break;
        case SettingType::Flavour:
            if (!textValue(p, name, node, out)) return false;
            if (out != "r" && out != "o") {
                p.error(node.source(), name + " must be \"r\" or \"o\", not \"" + latin1ToUtf8(out) + "\"");
                return false;
            }
            return true;
        case SettingType::Named:
            return namedValue(p, setting, node, out);
        case SettingType::List:
            if (!joinedValue(p, setting, node, listElement, setting.separator, out)) return false;
            break;
        case SettingType::PathEntries:
            if (!joinedValue(p, setting, node, pathEntry, ';', out)) return false;
            break;
        case SettingType::SearchSequence:
            if (!joinedValue(p, setting, node, searchEntry, ';', out)) return false;
            break;
        case SettingType::RecoveryActions:
            if (node.is_string()) {
                p.error(node.source(), expected(name, "an array of actions", node));
                return false;
            }
            if (!joinedValue(p, setting, node, recoveryAction, ';', out)) return false;
            break;
        case SettingType::ByteSize:
            if (!byteSizeValue(p, name, node, out)) return false;
            break;
    }
    if (setting.maxBytes != 0 && out.size() > setting.maxBytes) {
        p.error(node.source(), name + " is " + std::to_string(out.size()) + " bytes long; the launcher reads at most " +
                                   std::to_string(setting.maxBytes));
        return false;
    }
    const std::string problem = settingValueProblem(setting, out);
    if (!problem.empty()) {
        p.error(node.source(), name + ": " + problem);
        return false;
    }
    return true;
}

bool checkVersionCondition(Parser& p, const std::string& name, const toml::node& node, const std::string& value) {
    const std::string problem = versionConditionProblem(value);
    if (!problem.empty()) p.error(node.source(), name + " = \"" + latin1ToUtf8(value) + "\" " + problem);
    return problem.empty();
}

bool checkExpandedText(Parser& p, const std::string& name, const toml::node& node, const std::string& value) {
    const std::string problem = variableProblem(value);
    if (!problem.empty()) p.error(node.source(), name + ": " + problem);
    return problem.empty();
}

}  // namespace parse

}  // namespace runko::pack
