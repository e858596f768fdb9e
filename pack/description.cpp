#include "description.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include "checks.h"
#include "default_messages.h"
#include "service_values.h"
#include "settings.h"
#include "text_encoding.h"
#include "toml_reader.h"

namespace runko::pack {

// Gives "app.toml:3:5: error: ..." with a position and "app.toml: error: ..." without one.
std::string formatDiagnostic(const Diagnostic& d) {
    std::string text = d.file;
    if (d.line > 0) text += ":" + std::to_string(d.line) + ":" + std::to_string(d.column);
    return text + (d.warning ? ": warning: " : ": error: ") + d.text;
}

namespace {

// Remembers the first writer of a key or message, so that the error about a second one can name it
// and its line.
struct Origin {
    std::string name;  // the setting that wrote the key
    int line = 0;
};

// The state shared by the parse functions during one run. It refers to the caller's path,
// description and diagnostics, and parseDescriptionText fills it by member order, so a new member
// must be matched there.
struct Parser {
    const std::string& path;
    Description& description;
    std::vector<Diagnostic>& diagnostics;
    std::map<int32_t, Origin> keyOrigins;
    std::map<int32_t, Origin> messageOrigins;
    std::set<int32_t> skipped;  // refused, or written under [keys]: not checked across settings

    // Only records the error. Whether to go on with the next field or give up the element is up to
    // the caller.
    void error(const toml::source_region& where, const std::string& text) {
        diagnostics.push_back({path, int(where.begin.line), int(where.begin.column), text});
    }

    // Sets a configuration key once; a second writer is an error naming both.
    void setKey(int32_t key, std::string value, const std::string& name, const toml::source_region& where) {
        auto found = keyOrigins.find(key);
        if (found != keyOrigins.end()) {
            error(where, name + " sets key " + std::to_string(key) + ", which " + found->second.name + " (line " +
                             std::to_string(found->second.line) + ") already sets");
            // The first value stays in place; the second is dropped after the error.
            return;
        }
        // Origin, position and value are written together. Code that writes to config directly,
        // such as the defaults in parseRoot, leaves no position, and Checker::given relies on that
        // difference.
        keyOrigins[key] = {name, int(where.begin.line)};
        description.positions[key] = {int(where.begin.line), int(where.begin.column)};
        description.config[key] = std::move(value);
    }
};

// The words carry their article so that they can follow "not" in the text that expected builds.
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

// Builds texts such as "service.name must be a string, not an integer".
std::string expected(const std::string& name, const std::string& what, const toml::node& node) {
    return name + " must be " + what + ", not " + typeName(node);
}

// Counts the fewest insertions, deletions and replacements that turn a into b, keeping only one
// row of the usual table. After round i, row[j] is the distance between the first i characters of
// a and the first j of b. Two swapped letters count as 2: "nmae" is 2 away from "name".
size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    // Making the first j characters of b out of nothing takes j insertions.
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // The value from the previous round is saved before it is overwritten, because the
            // next column needs it as its diagonal.
            const size_t above = row[j];
            // The three choices are dropping a character of a, inserting one of b, or going on
            // from the diagonal, which costs nothing when the two characters are equal.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::vector<std::string> knownNames() {
    std::vector<std::string> names;
    for (const Setting& setting : settings()) names.push_back(setting.fullName());
    // These names are handled directly in parseSection, so they are added by hand to be found as
    // suggestions too.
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
        // The name without its section, so that a user who left the section out still gets a hint.
        // Without a dot, find gives npos, npos + 1 wraps to 0 and the tail is the whole name.
        const std::string tail = candidate.substr(candidate.find('.') + 1);
        const size_t distance = std::min(editDistance(unknown, candidate), editDistance(unknown, tail));
        // Strictly smaller, so the first of several equally close names wins.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    // Allows two edits, or a third of the length for longer names: 2 for a name of 4 characters, 5
    // for one of 15. Anything further away would be a misleading hint.
    if (best.empty() || bestDistance > std::max<size_t>(2, unknown.size() / 3)) return "";
    return " (did you mean " + best + "?)";
}

// A description string as stored 8-bit text: characters up to U+00FF, no zero.
bool latin1Value(Parser& p, const std::string& name, const toml::node& node, const std::string& utf8,
                 std::string& out) {
    // Receives the character that could not be converted, for the message. When this function
    // returns false, out may already hold text, so callers must not use it.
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

// Gives the text in UTF-8, unconverted. On a wrong type it reports the error and leaves utf8 as it
// was.
bool stringNode(Parser& p, const std::string& name, const toml::node& node, std::string& utf8) {
    if (!node.is_string()) {
        p.error(node.source(), expected(name, "a string", node));
        return false;
    }
    utf8 = node.as_string()->get();
    return true;
}

// The conversion runs only when the node is a string, so a wrong type gives one error and not two.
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
    // The elements are joined without any quoting, so a separator inside one would split it in two
    // when the list is read back.
    if (out.find(separator) != std::string::npos) {
        p.error(node.source(), name + ": the element \"" + latin1ToUtf8(out) + "\" contains \"" +
                                   std::string(1, separator) + "\", which separates the elements");
        return false;
    }
    return true;
}

// Returns null for an empty table or one with several entries, and sets key only on success. The
// pointer leads into the table and is valid as long as that is.
const toml::node* onlyEntry(const toml::table& table, std::string& key) {
    if (table.size() != 1) return nullptr;
    key = std::string(table.cbegin()->first.str());
    return &table.cbegin()->second;
}

// { archive|directory|scan|env = "...", required = bool } or { raw = "..." }.
bool pathEntry(Parser& p, const std::string& name, const toml::node& node, char, std::string& out) {
    // Turns { archive = "app.jar", required = true } into "A1app.jar" and { directory = "lib" }
    // into "D0lib". The unnamed parameter is the separator that ElementParser prescribes; path
    // entries use a fixed ";".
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
            // Two values in one element leave no way to tell which was meant, so this returns at
            // once, while a wrong field type or name lets the loop go on to report more.
            if (valueNode) {
                p.error(key.source(), name + " element has both " + kindKey + " and " + k + "; give one");
                return false;
            }
            kindKey = k;
            // Letter 0 marks a raw entry, which brings its own letter and flag.
            letter = kind != std::end(kinds) ? kind->second : 0;
            valueNode = &value;
        } else {
            p.error(key.source(), name + " element has the unknown field " + k +
                                      " (known: archive, directory, scan, env, required, raw)");
            good = false;
        }
    }
    // Comes after the loop so that the wrong fields of one element are reported together.
    if (!good) return false;
    if (!valueNode) {
        p.error(node.source(), name + " element needs one of archive, directory, scan, env or raw");
        return false;
    }
    std::string value;
    if (!listElement(p, name + " " + kindKey, *valueNode, ';', value)) return false;
    if (letter == 0) {
        // Presence alone is refused, even with required = false, because the raw text already
        // holds a flag and the two could disagree.
        if (table->contains("required")) {
            p.error(node.source(), name + " element: a raw entry carries its flag itself; drop required");
            return false;
        }
        // Two characters are enough here; an entry such as "A0", which has no path, is refused
        // later by pathEntriesProblem.
        if (value.size() < 2) {
            p.error(valueNode->source(),
                    name + " raw entry \"" + latin1ToUtf8(value) +
                        "\" needs a type letter and a flag before the path; the launcher skips it");
            return false;
        }
        out = value;
        return true;
    }
    // The order letter, flag, path must stay as it is: pathEntriesProblem and checkTempDirEntries
    // take the entry apart by these positions.
    out = std::string(1, letter) + (required ? "1" : "0") + value;
    return true;
}

// "registry", "installations", "system_path", or { home|bundled|env|raw = "..." }.
bool searchEntry(Parser& p, const std::string& name, const toml::node& node, char, std::string& out) {
    // A word stands for a location that needs no value, so its letter alone is the whole entry.
    static const std::pair<const char*, char> words[] = {
        {"registry", 'Y'}, {"installations", 'I'}, {"system_path", 'S'}};
    // Here the value follows the letter without a flag: { env = "JAVA_HOME" } becomes
    // "EJAVA_HOME". Letter 0 marks a raw entry.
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
    // Null when the node is no table or has not exactly one entry. Both cases, and an unknown
    // field, end in the same message below.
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
    // A raw entry goes through unchanged; its letter is checked later by searchProblem.
    out = kind->second ? std::string(1, kind->second) + value : value;
    return true;
}

// { action = "restart" | "reboot" | "none", delay = seconds }.
bool recoveryAction(Parser& p, const std::string& name, const toml::node& node, char, std::string& out) {
    // Collects the errors of all fields in good before giving up, then fills in the default delay
    // and writes the action as text.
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
                // Goes on with the next field, so that a wrong delay is reported in the same run
                // as a wrong action.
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
            // The range is tested on the 64-bit number from the TOML text, before anything could
            // narrow it.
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
    // Asked only while good still holds. An action of the wrong type also leaves the field empty,
    // and it has been reported already.
    if (good && action.action.empty()) {
        p.error(node.source(), name + " element needs action (\"restart\", \"reboot\" or \"none\")");
        good = false;
    }
    if (!good) return false;
    // A missing delay takes the default only for actions that do something; "none" keeps the
    // initial value of RecoveryAction.
    if (!delayGiven && action.action != "none") action.delaySeconds = kDefaultRecoveryDelaySeconds;
    // Written with the helper that belongs to parseRecoveryActions, by which checkRecovery reads
    // the joined list back.
    out = recoveryActionText(action);
    return true;
}

// Accepts a plain number of bytes or a text with a unit, and stores either as a decimal number of
// bytes, so later code has one form to read.
bool byteSizeValue(Parser& p, const std::string& name, const toml::node& node, std::string& out) {
    int64_t bytes = 0;
    std::string problem;
    if (node.is_integer()) {
        bytes = node.as_integer()->get();
        // The sign is tested here, and only a number from 0 up is passed on to byteSizeProblem.
        problem = bytes < 0 ? "is negative" : byteSizeProblem(std::to_string(bytes));
        if (!problem.empty()) problem = std::to_string(bytes) + " " + problem;
    } else if (node.is_string()) {
        // The result is not looked at; a filled problem text is what marks failure.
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
    // A string is taken whole, without being split. Its elements are looked at only afterwards, in
    // settingValueProblem.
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
        // A bad element does not end the loop, so each bad element of the list is reported. The
        // joined text is then incomplete, and false tells the caller not to use it.
        if (!element(p, name, item, separator, part)) {
            good = false;
            continue;
        }
        // An empty out means that no element has been added yet. This works because listElement
        // refuses empty elements, which would otherwise lose their separator. An empty array gives
        // an empty text.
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
    // TOML integers have 64 bits, but a stored one is read back as a signed 32-bit number:
    // 2147483647 passes, 2147483648 is refused.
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
    // names is dereferenced without a test, so a setting of type Named must have its list of
    // values.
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
    // The list of names is built in place and handed over as the candidates, so this work is done
    // only when the value is wrong.
    p.error(node.source(), name + " must be " + known + ", not \"" + given + "\"" + suggestion(given, [&] {
                               std::vector<std::string> names;
                               for (const NamedValue& value : *setting.names) names.push_back(value.name);
                               return names;
                           }()));
    return false;
}

// Converts by type, then checks. Cases that end in break go on to the length limit and
// settingValueProblem; Bool, Flavour and Named return directly, so a length limit or a ValueCheck
// on a setting of these types has no effect.
bool settingValue(Parser& p, const Setting& setting, const toml::node& node, std::string& out) {
    const std::string name = setting.fullName();
    switch (setting.type) {
        case SettingType::Text:
            if (!textValue(p, name, node, out)) return false;
            break;
        // Kept in UTF-8, so characters above U+00FF are allowed, unlike in a Text setting; only a
        // zero character is refused.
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
            // joinedValue would accept a string as the raw list, so it is turned away first.
            // Recovery actions therefore come only from tables that recoveryAction has checked.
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
    // Measured on the stored form, which for a list means after joining, with letters, flags and
    // separators counted. A limit of 0 means that there is none.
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

// The problem text begins with a verb and so follows the value directly, as in: versions = "17" is
// neither ... A problem from variableProblem is a sentence of its own and gets a colon.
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

// Stores each table as two numbered keys, one for the condition and one for the options, and the
// number of tables under a third key. For two entries the indexes are 0 and 1 and the count is
// "2".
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
                // The calls stand before "&& good" so that they run even after an earlier error;
                // with good in front, a second bad field would go unreported.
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
        // Only versions is required. An entry without options is stored with an empty text.
        if (!table->contains("versions")) {
            p.error(item.source(), itemName + " needs versions (\"11-17\" or \"*pattern\")");
            good = false;
        }
        // Both keys or neither: a condition without its options would be half an entry.
        if (good) {
            p.setKey(versionConditionKey(index), condition, itemName + ".versions", item.source());
            p.setKey(versionOptionsKey(index), options, itemName + ".options", item.source());
        }
        // Advances for a faulty table too, so the numbers in later messages still match the
        // entries' places. The gap in the keys is why expandedValues tests each index.
        ++index;
    }
    // Written even for an empty array, as "0".
    p.setKey(kVersionOptionCountKey, std::to_string(index), name, node.source());
}

// Handles the names that are not plain settings first, then subsections, then looks up the
// settings table. It calls itself for a nested section with the full dotted name, so that messages
// and lookups show the whole path.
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
            // The description is a message and not a configuration key. Messages are UTF-16, so
            // the limit to U+00FF does not apply to it.
            p.description.messages[format::kServiceDescriptionId] = utf8ToUtf16(utf8);
            // Lets parseMessages notice when [messages] sets the same id again. For that, the
            // sections have to be read before the messages.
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
        // Both conditions are needed: a table given for an ordinary setting falls through to
        // settingValue, which reports the wrong type.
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
            // Marks the key as refused. Otherwise parseRoot would put a default in its place, and
            // the checks between settings would report a value as missing that was given but
            // wrong.
            p.skipped.insert(setting->key);
        }
    }
}

// Reads a decimal number with an optional "-" and accepts it only within low and high. number is
// written even when the range test fails, so it counts only after true.
bool parseNumber(const std::string& text, int64_t low, int64_t high, int64_t& number) {
    // Eleven characters are the length of "-2147483648". The limit also keeps stoll below from
    // overflowing and throwing.
    if (text.empty() || text.size() > 11) return false;
    size_t i = text[0] == '-' ? 1 : 0;
    // A lone "-" has no digits.
    if (i == text.size()) return false;
    for (size_t j = i; j < text.size(); ++j) {
        if (text[j] < '0' || text[j] > '9') return false;
    }
    number = std::stoll(text);
    return number >= low && number <= high;
}

// Stricter than parseNumber, which would let a "-" through; an empty text is not a number either.
bool isDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Language codes as the launcher's locale codes look: "de", "de_CH", "no_NO_NY".
bool validLanguageCode(const std::string& code) {
    const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    // Two letters and then zero, one or two groups of "_" with two letters make 2, 5 or 8
    // characters. Testing the length first keeps each index below inside the text.
    if (code.size() != 2 && code.size() != 5 && code.size() != 8) return false;
    if (!lower(code[0]) || !lower(code[1])) return false;
    // Steps from group to group: in "no_NO_NY" the groups begin at 2 and 5.
    for (size_t at = 2; at < code.size(); at += 3) {
        if (code[at] != '_' || !upper(code[at + 1]) || !upper(code[at + 2])) return false;
    }
    return true;
}

// Written out by hand for the error text, so it must be changed together with the default messages
// that messageText looks ids up in.
std::string knownMessageIds() { return "1000 to 1021 and 20017"; }

// Shared by [messages] and the language tables. id and text are set only on success, so the
// caller's variables are unchanged after an error.
bool messageText(Parser& p, const std::string& table, const std::string& key, const toml::node& value,
                 const toml::source_region& keyWhere, int32_t& id, std::u16string& text) {
    int64_t number = 0;
    // The order matters: the range test makes the cast to int32_t lossless, and only then is the
    // id looked up. An id counts as known when it has a default text to replace.
    if (!isDigits(key) || !parseNumber(key, 0, std::numeric_limits<int32_t>::max(), number) ||
        !format::defaultMessageText(int32_t(number))) {
        p.error(keyWhere, table + "." + key + " is not a message id (known: " + knownMessageIds() + ")");
        return false;
    }
    std::string utf8;
    if (!stringNode(p, table + "." + key, value, utf8)) return false;
    id = int32_t(number);
    text = utf8ToUtf16(utf8);
    return true;
}

void parseLanguage(Parser& p, const std::string& code, const toml::table& table, const toml::source_region& where) {
    const std::string name = "messages." + code;
    if (!validLanguageCode(code)) {
        p.error(where, name + ": \"" + code +
                           "\" never matches a user's locale; a code is a lowercase language, optionally \"_\" "
                           "and an uppercase country (\"de\", \"de_CH\")");
        return;
    }
    // Creates the language's table at once, so a section without any usable entry still leaves an
    // empty one.
    auto& entries = p.description.localized[code];
    for (auto&& [key, value] : table) {
        int32_t id = 0;
        std::u16string text;
        if (messageText(p, name, std::string(key.str()), value, key.source(), id, text)) entries[id] = text;
    }
}

void parseMessages(Parser& p, const toml::node& node) {
    const toml::table* table = node.as_table();
    if (!table) {
        p.error(node.source(), expected("messages", "a table ([messages])", node));
        return;
    }
    for (auto&& [key, value] : *table) {
        const std::string k(key.str());
        // A table under [messages] is a language, and any other value is a message id with its
        // text.
        if (const toml::table* language = value.as_table()) {
            parseLanguage(p, k, *language, key.source());
            continue;
        }
        int32_t id = 0;
        std::u16string text;
        if (!messageText(p, "messages", k, value, key.source(), id, text)) continue;
        // Finds a clash with service.description, and also two spellings of one id: TOML takes
        // "1000" and "01000" as different keys, but both give 1000.
        auto origin = p.messageOrigins.find(id);
        if (origin != p.messageOrigins.end()) {
            p.error(key.source(), "messages." + k + " is already set by " + origin->second.name + " (line " +
                                      std::to_string(origin->second.line) + ")");
            continue;
        }
        p.messageOrigins[id] = {"messages." + k, int(key.source().begin.line)};
        p.description.messages[id] = text;
    }
}

}  // namespace

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices on Windows, also with an
// extension ("nul.txt"), and so do the console's CONIN$, CONOUT$ and the
// clock's CLOCK$: writing to one would not create a file.
bool isDeviceName(const std::string& part) {
    // Cuts at the first dot, because the device is recognised whatever follows: "nul.tar.gz"
    // leaves "nul". Blanks before the dot are dropped below, so "con .txt" is caught as well.
    std::string stem = part.substr(0, part.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem) c = char(std::toupper(uint8_t(c)));
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
    if (stem == "CONIN$" || stem == "CONOUT$" || stem == "CLOCK$") return true;
    // The length of 4 is tested first and makes stem[3] valid. "COM1" is a device name here,
    // "COM0" and "COM10" are not.
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
           stem[3] <= '9';
}

namespace {

// The private directory's path takes about 100 characters on a typical
// machine (C:\Users\<name>\AppData\Local\Temp\rko1A2B.tmp_dir1766000000),
// and the launcher's file functions take at most 259.
constexpr size_t kMaxIncludedNameLength = 150;

// Why a name inside the private directory would not work, or "": it must be
// relative, at most one folder level deep and a name Windows can create. The
// name is given with "/" or "\\" and comes back with "\\".
std::string includedNameProblem(std::string& name) {
    // Changes the caller's name even when a problem is returned, so messages show it with "\".
    std::replace(name.begin(), name.end(), '/', '\\');
    // Must come before the tests on name[0] and name.back(), which need at least one character.
    if (name.empty()) return "is empty";
    if (name.size() > kMaxIncludedNameLength) {
        return "has " + std::to_string(name.size()) + " characters; the launcher writes included files below " +
               "its temporary folder with paths of at most 259 characters, which leaves room for names of " +
               std::to_string(kMaxIncludedNameLength);
    }
    if (name.find(';') != std::string::npos) return "contains \";\", which separates the names";
    // A leading "\" would mean the root of a drive or a network share; a ":" would name a drive or
    // an alternate data stream.
    if (name[0] == '\\' || name.find(':') != std::string::npos) {
        return "is not a relative name inside the private directory";
    }
    // One separator is allowed: "lib\a.jar" passes, "lib\x\a.jar" does not.
    if (std::count(name.begin(), name.end(), '\\') > 1) {
        return "has more than one folder level; the launcher creates only the first folder";
    }
    std::stringstream parts(name);
    // getline gives no empty part after a final "\", so "lib\" yields just "lib" here. That case
    // is caught after the loop.
    for (std::string part; std::getline(parts, part, '\\');) {
        // A ".." part would lead out of the private directory.
        if (part.empty() || part == "." || part == "..") return "has an empty, \".\" or \"..\" part";
        // Windows drops trailing dots and blanks, so the file would be created under a name other
        // than the one listed.
        if (part.back() == '.' || part.back() == ' ') return "has a part ending in a dot or blank";
        if (isDeviceName(part)) return "names a device (" + part + "), not a file";
        for (char c : part) {
            // Without the cast, bytes from 0x80 up would be negative where char is signed and
            // count as control characters, which would refuse every accented letter.
            if (uint8_t(c) < 32 || std::string("<>\"|?*").find(c) != std::string::npos) {
                return "has a character Windows does not allow in file names";
            }
        }
    }
    if (name.back() == '\\') return "ends with a folder separator";
    return "";
}

// On success name holds 8-bit text with "\" as its separator, the form in which it is stored and
// compared.
bool includedName(Parser& p, const std::string& label, const toml::node& node, std::string& name) {
    if (!textValue(p, label, node, name)) return false;
    const std::string problem = includedNameProblem(name);
    if (!problem.empty()) p.error(node.source(), label + " \"" + latin1ToUtf8(name) + "\" " + problem);
    return problem.empty();
}

// Windows does not tell file names or environment variables apart by case, so folded names serve
// as the lookup keys for duplicates.
std::string foldCase(std::string text) {
    for (char& c : text) c = char(std::tolower(uint8_t(c)));
    return text;
}

void parseFiles(Parser& p, const toml::node& node) {
    const toml::array* array = node.as_array();
    if (!array) {
        p.error(node.source(), expected("files", "an array of tables ([[files]])", node));
        return;
    }
    // Sources are relative to the folder of the description, not to the current directory, so a
    // description works wherever it is packaged from.
    const std::filesystem::path base = std::filesystem::path(p.path).parent_path();
    std::map<std::string, int> seen;
    int index = 0;
    for (const toml::node& item : *array) {
        // The index advances as the label is made, so each continue below leaves the numbering
        // right.
        const std::string label = "files[" + std::to_string(index++) + "]";
        const toml::table* table = item.as_table();
        if (!table) {
            p.error(item.source(), expected(label, "a table with name and source", item));
            continue;
        }
        IncludedFile file;
        file.line = int(item.source().begin.line);
        bool good = true;
        for (auto&& [key, value] : *table) {
            const std::string k(key.str());
            if (k == "name") {
                // The call comes before "&& good" so that it runs, and reports, even after an
                // earlier error.
                good = includedName(p, label + ".name", value, file.name) && good;
            } else if (k == "source") {
                good = stringNode(p, label + ".source", value, file.source) && good;
            } else {
                p.error(key.source(), label + " has the unknown field " + k + " (known: name, source)");
                good = false;
            }
        }
        for (const char* required : {"name", "source"}) {
            if (!table->contains(required)) {
                p.error(item.source(), label + " needs " + required);
                good = false;
            }
        }
        // A faulty entry is left out before the duplicate test, so its name does not block a later
        // entry.
        if (!good) continue;
        auto earlier = seen.find(foldCase(file.name));
        // The first file keeps the name; the later one is reported and left out.
        if (earlier != seen.end()) {
            p.error(item.source(), label + ": the name \"" + latin1ToUtf8(file.name) + "\" is already used on line " +
                                       std::to_string(earlier->second));
            continue;
        }
        seen[foldCase(file.name)] = file.line;
        // An absolute source replaces base, as the path operator "/" defines. Whether the file
        // exists is asked only in checkIncludedSources.
        file.sourcePath = base / std::filesystem::u8path(file.source);
        p.description.files.push_back(std::move(file));
    }
}

// Stores values under bare key numbers, for keys that have no named setting or whose checks are to
// be passed by. Only the form of the key and the type of the value are looked at.
void parseKeys(Parser& p, const toml::node& node) {
    const toml::table* table = node.as_table();
    if (!table) {
        p.error(node.source(), expected("keys", "a table ([keys])", node));
        return;
    }
    for (auto&& [key, value] : *table) {
        const std::string k(key.str());
        const std::string name = "keys." + k;
        int64_t number = 0;
        if (!parseNumber(k, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), number)) {
            p.error(key.source(), name + ": a key is a signed 32-bit decimal number");
            continue;
        }
        // writeIncludedFileKeys erases and rebuilds these two, so a value given here would be lost
        // without a word.
        if (number == kIncludedFileCountKey || number == kIncludedFileNamesKey) {
            p.error(key.source(), name + " is written from [[files]]; list included files there");
            continue;
        }
        std::string stored;
        if (value.is_string()) {
            std::string bad;
            if (!utf8ToLatin1(value.as_string()->get(), stored, bad)) {
                p.error(value.source(), name + " holds " + bad + ", which a configuration value cannot carry");
                continue;
            }
        } else if (value.is_integer()) {
            stored = std::to_string(value.as_integer()->get());
        } else if (value.is_boolean()) {
            stored = value.as_boolean()->get() ? "1" : "0";
        } else {
            p.error(value.source(), expected(name, "a string, an integer or a boolean", value));
            continue;
        }
        // [keys] is read after the named settings, so when both set one key, the named setting
        // stays and the error points here.
        p.setKey(int32_t(number), stored, name, key.source());
        // Keeps the checks between settings away from a value that was written as given.
        p.skipped.insert(int32_t(number));
    }
}

// Keys 2002 and 2003: the number and the names of the included files.
void writeIncludedFileKeys(Description& description) {
    // Must run after each change to the file list. Erasing first means that a list without files
    // leaves no old count or names behind.
    description.config.erase(kIncludedFileCountKey);
    description.config.erase(kIncludedFileNamesKey);
    if (description.files.empty()) return;
    std::string names;
    // The separator is unambiguous because includedNameProblem refuses ";" in a name. For
    // "app.jar" and "lib\x.jar" the keys hold "2" and "app.jar;lib\x.jar".
    for (const IncludedFile& file : description.files) names += (names.empty() ? "" : ";") + file.name;
    description.config[kIncludedFileCountKey] = std::to_string(description.files.size());
    description.config[kIncludedFileNamesKey] = names;
}

// [environment]: NAME = "value", set in the application's environment.
void parseEnvironment(Parser& p, const toml::node& node) {
    const toml::table* table = node.as_table();
    if (!table) {
        p.error(node.source(), expected(kEnvironmentSection, "a table ([environment])", node));
        return;
    }
    // The variables are gathered first and written as one block, since they all share a single
    // key.
    std::vector<std::pair<std::string, std::string>> variables;
    std::map<std::string, int> seen;
    bool good = true;
    for (auto&& [key, value] : *table) {
        const std::string name = std::string(kEnvironmentSection) + "." + std::string(key.str());
        std::string variable, text;
        // The name is converted like a value, because it is stored in the same 8-bit text. The
        // value's node only supplies the position for the message.
        if (!latin1Value(p, name, value, std::string(key.str()), variable) || !textValue(p, name, value, text)) {
            good = false;
            continue;
        }
        std::string problem = environmentNameProblem(variable);
        if (problem.empty()) problem = environmentValueProblem(text);
        if (problem.empty()) problem = variableProblem(text);
        // TOML takes "Path" and "PATH" as two keys, so it does not report them; the folded name
        // finds them.
        auto earlier = seen.find(foldCase(variable));
        if (problem.empty() && earlier != seen.end()) {
            problem = "Windows does not tell names apart by case; this variable is already set on line " +
                      std::to_string(earlier->second);
        }
        if (!problem.empty()) {
            p.error(key.source(), name + ": " + problem);
            good = false;
            continue;
        }
        seen[foldCase(variable)] = int(key.source().begin.line);
        variables.push_back({variable, text});
    }
    // One bad variable drops the whole block and marks its key as refused, since a partial
    // environment would hide the mistake. An empty section writes no key.
    if (!good) {
        p.skipped.insert(kEnvironmentKey);
    } else if (!variables.empty()) {
        p.setKey(kEnvironmentKey, environmentBlock(variables), kEnvironmentSection, node.source());
    }
}

// The runtime jar runs on Java 8, but a named module (the main class's, or
// anything on the module path) needs the module system of Java 9: without a
// minimum of its own such a package would take a Java 8 runtime and fail.
void applyModuleModeMinVersion(Parser& p) {
    std::map<int32_t, std::string>& config = p.description.config;
    // A minimum of the user's own is left alone, even an empty one, and so is one that was
    // refused.
    if (config.count(kMinVersionKey) || p.skipped.count(kMinVersionKey)) return;
    const auto isSet = [&config](int32_t key) {
        const auto found = config.find(key);
        // "0" is how a switch set to false is stored, so it does not count as set.
        return found != config.end() && !found->second.empty() && found->second != "0";
    };
    // Written straight to config, so no position is recorded and the minimum does not look like
    // one the user gave.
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

}  // namespace

// Accepts two forms: "*" followed by a pattern, and "min-max" with major versions. Forms that are
// readable but could match nothing are refused as well.
std::string versionConditionProblem(const std::string& value) {
    if (!value.empty() && value[0] == '*') {
        return value.size() == 1 ? "matches no version; \"**\" matches every version" : "";
    }
    const size_t dash = value.find('-');
    const auto digits = [](const std::string& s) {
        // all_of is true for an empty text, so an empty side passes: "-17" has no minimum, and
        // "11-" gets its own message below. Nine digits at most keep stol within the 32-bit long
        // of Windows.
        return s.size() <= 9 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // The text is split at the first dash, so a second one, as in "11-17-21", lands in the right
    // half and fails the digit test.
    if (dash == std::string::npos || !digits(value.substr(0, dash)) || !digits(value.substr(dash + 1))) {
        return "is neither \"*\" with a version pattern nor \"min-max\" major versions (\"11-17\")";
    }
    const std::string min = value.substr(0, dash), max = value.substr(dash + 1);
    if (max.empty()) return "matches nothing: an empty maximum reads as 0; give one, e.g. \"" + min + "-99\"";
    // Equal bounds are fine: "17-17" means just that version, while "17-11" is refused.
    if (!min.empty() && std::stol(min) > std::stol(max)) return "matches nothing: the minimum is above the maximum";
    return "";
}

namespace {

// A service description nests three levels at most ([messages.de], keys
// under it). The TOML parser follows dotted names and brackets by recursion
// without a bound of its own, so a hostile file could exhaust the stack.
constexpr int kMaxNesting = 32;

// A cursor over the text that keeps the line number and line start for the error position. A line
// break must be passed with advance, or both would be wrong afterwards.
struct NestingScan {
    const std::string& text;
    size_t at = 0;
    int line = 1;
    size_t lineStart = 0;

    // compare throws when at lies beyond the end of the text, so at must not exceed text.size(); a
    // token cut off by the end simply does not match.
    bool startsWith(const char* token) const { return text.compare(at, std::strlen(token), token) == 0; }
    // Reads text[at], so the caller must have made sure that the end is not reached.
    void advance() {
        if (text[at] == '\n') {
            ++line;
            lineStart = at + 1;
        }
        ++at;
    }
    // Skips a string that starts at `at` (basic, literal, either multi-line).
    void skipString() {
        const char quote = text[at];
        const std::string triple(3, quote);
        // An empty string "" is not mistaken for the start of a multi-line one, because three
        // quotes in a row are needed.
        const bool multiLine = startsWith(triple.c_str());
        // Jumping without advance is fine here: only quotes are passed, never a line break.
        at += multiLine ? 3 : 1;
        while (at < text.size()) {
            // Only strings in double quotes have escapes. Both characters are passed together so
            // that \" does not end the string, and with advance so that an escaped line break is
            // still counted.
            if (quote == '"' && text[at] == '\\' && at + 1 < text.size()) {
                advance();
                advance();
            } else if (multiLine ? startsWith(triple.c_str()) : text[at] == quote) {
                at += multiLine ? 3 : 1;
                return;
            } else if (!multiLine && text[at] == '\n') {
                return;  // an unclosed string: the parser reports it
            } else {
                advance();
            }
        }
    }
};

// Blanks and tabs are included because TOML allows them around the dots of a name: "a . b . c" is
// one name with two dots.
bool isBareKeyCharacter(char c) { return std::isalnum(uint8_t(c)) || c == '_' || c == '-' || c == ' ' || c == '\t'; }

// The first place where dotted names, tables and arrays together nest deeper
// than kMaxNesting: levels opened by "[" and "{" plus the dots of the name
// being read. Strings and comments do not count.
bool findDeepNesting(const std::string& text, int& line, int& column) {
    // Works on the bare characters, without recursion, so the depth of the input costs no stack
    // here.
    NestingScan scan{text};
    std::vector<int> open;  // the levels below each bracket still open
    int levels = 0, dots = 0;
    while (scan.at < text.size()) {
        const char c = text[scan.at];
        if (c == '"' || c == '\'') {
            // The dots counted so far are kept, because a quoted part can stand in the middle of a
            // dotted name, as in a."b".c.
            scan.skipString();
            continue;
        }
        if (c == '#') {
            while (scan.at < text.size() && text[scan.at] != '\n') scan.advance();
            continue;
        }
        if (c == '.') {
            ++dots;
        } else if (c == '[' || c == '{') {
            // Remembers the level before the bracket, so that closing it restores that level
            // whatever was added inside.
            open.push_back(levels);
            // In "[a.b.c]" the bracket makes one level and the two dots raise the total to 3; at
            // "]" it falls back to 0.
            levels += dots + 1;
            dots = 0;
        } else if (c == ']' || c == '}') {
            // A closing bracket without an opening one is passed over; the TOML parser reports it.
            if (!open.empty()) {
                levels = open.back();
                open.pop_back();
            }
            dots = 0;
        } else if (!isBareKeyCharacter(c)) {
            // A character that cannot belong to a name, such as "=", "," or a line break, ends it,
            // so its dots no longer count.
            dots = 0;
        }
        // Tested at each character outside strings and comments, so the position is where the
        // limit is first passed: 32 levels are accepted, the 33rd is reported.
        if (levels + dots > kMaxNesting) {
            line = scan.line;
            column = int(scan.at - scan.lineStart) + 1;
            return true;
        }
        scan.advance();
    }
    return false;
}

}  // namespace

bool parseDescriptionText(const std::string& text, const std::string& path, Description& description,
                          std::vector<Diagnostic>& diagnostics) {
    description = Description{};
    description.path = path;
    const size_t before = diagnostics.size();
    int line = 0, column = 0;
    if (findDeepNesting(text, line, column)) {
        diagnostics.push_back({path, line, column,
                               "tables, arrays and dotted names nest more than " + std::to_string(kMaxNesting) +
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
    Parser parser{path, description, diagnostics, {}, {}, {}};
    parseRoot(parser, root);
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

// Looks at the disk, which parsing does not, and fills in the size of each file found. It goes
// through the whole list, so that all the missing sources are reported in one run.
bool checkIncludedSources(Description& description, std::vector<Diagnostic>& diagnostics) {
    bool good = true;
    for (IncludedFile& file : description.files) {
        std::error_code ec;
        // The form with an error code does not throw, so one bad path cannot end the loop. Links
        // are followed, so a link to a regular file is accepted.
        const auto status = std::filesystem::status(file.sourcePath, ec);
        std::string problem;
        if (ec || !std::filesystem::exists(status)) {
            problem = "does not exist";
        } else if (!std::filesystem::is_regular_file(status)) {
            problem = "is not a regular file";
        } else {
            file.size = std::filesystem::file_size(file.sourcePath, ec);
            // The file can vanish or become unreadable between the two calls, so the size has an
            // error check of its own.
            if (ec) problem = "cannot be read: " + ec.message();
        }
        if (!problem.empty()) {
            diagnostics.push_back({description.path, file.line, 1,
                                   "included file " + latin1ToUtf8(file.name) + ": source " +
                                       file.sourcePath.u8string() + " " + problem});
            good = false;
        }
    }
    return good;
}

namespace {

std::string duplicateIncludeProblem(const IncludedFile& listed, const std::string& name) {
    const std::string where =
        listed.line > 0 ? "the [[files]] entry on line " + std::to_string(listed.line) : "another --include";
    return "the name \"" + latin1ToUtf8(name) + "\" is already used by " + where + " (source \"" + listed.source +
           "\"), a different file; remove that entry when the build includes this file itself (as "
           "runko-maven-plugin does with the project's jar and its dependencies), or give one of them another name";
}

}  // namespace

bool addCommandLineFiles(Description& description, const std::vector<std::string>& includes,
                         std::vector<Diagnostic>& diagnostics) {
    bool good = true;
    const auto fail = [&](const std::string& text) {
        diagnostics.push_back({"--include", 0, 0, text});
        good = false;
    };
    for (const std::string& include : includes) {
        const size_t equals = include.find('=');
        if (equals == std::string::npos || equals == 0 || equals + 1 == include.size()) {
            fail("\"" + include + "\" is not NAME=FILE");
            continue;
        }
        std::string name, bad;
        if (!utf8ToLatin1(include.substr(0, equals), name, bad)) {
            fail("the name " + include.substr(0, equals) + " holds " + bad + ", which a file name here cannot carry");
            continue;
        }
        const std::string problem = includedNameProblem(name);
        if (!problem.empty()) {
            fail("the name \"" + latin1ToUtf8(name) + "\" " + problem);
            continue;
        }
        const std::string source = include.substr(equals + 1);
        const auto taken = std::find_if(description.files.begin(), description.files.end(),
                                        [&](const IncludedFile& f) { return foldCase(f.name) == foldCase(name); });
        if (taken != description.files.end()) {
            // The description already includes this very file under this name
            // (as a description runko-pack init wrote for the same jar does).
            std::error_code error;
            if (std::filesystem::equivalent(taken->sourcePath, std::filesystem::u8path(source), error)) continue;
            fail(duplicateIncludeProblem(*taken, name));
            continue;
        }
        IncludedFile file;
        file.name = name;
        file.source = source;
        file.sourcePath = std::filesystem::u8path(file.source);
        description.files.push_back(std::move(file));
    }
    writeIncludedFileKeys(description);
    if (description.includeRuntimeJar && listsRuntimeJar(description)) description.includeRuntimeJar = false;
    return good;
}

// Compares the folded name with the constant as it is, so kRuntimeJarName must be lower case.
bool listsRuntimeJar(const Description& description) {
    return std::any_of(description.files.begin(), description.files.end(),
                       [](const IncludedFile& file) { return foldCase(file.name) == kRuntimeJarName; });
}

// Takes the first candidate that is a regular file, so the caller's order is the order of
// preference. True also means that there was nothing to do, which makes a second call harmless:
// the jar is then found in the list.
bool addRuntimeJar(Description& description, const std::vector<std::filesystem::path>& candidates,
                   std::vector<Diagnostic>& diagnostics) {
    if (!description.includeRuntimeJar || listsRuntimeJar(description)) return true;
    std::string looked;
    for (const std::filesystem::path& candidate : candidates) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) {
            IncludedFile file;
            file.name = kRuntimeJarName;
            file.source = candidate.u8string();
            file.sourcePath = candidate;
            description.files.push_back(std::move(file));
            // The new file must also appear in the stored count and names.
            writeIncludedFileKeys(description);
            return true;
        }
        looked += (looked.empty() ? "" : ", ") + candidate.u8string();
    }
    // Reached only when no candidate fits; the text lists the places tried, in order.
    diagnostics.push_back({description.path, 0, 0,
                           std::string(kRuntimeJarName) +
                               ", the Java side of the launcher, was not found (looked for " + looked +
                               "); give --runtime-jar FILE, list it under [[files]], or set " + kIncludeRuntimeJar +
                               " = false when the application brings it otherwise"});
    return false;
}

format::OverlayTables overlayTables(const Description& description) {
    format::OverlayTables tables;
    tables.header1 = kPackFormatRevision;
    // config is an ordered map, so the entries come out by ascending key and the same description
    // gives the same table.
    for (auto&& [key, value] : description.config) tables.config.push_back({key, value});
    // Walks the default messages and puts the description's text in place of a default with the
    // same id, so each default id is present in the result. An id without a default would be
    // dropped here, which is why messageText refuses such ids.
    for (const format::MessageEntry& entry : format::defaultMessages()) {
        auto replaced = description.messages.find(entry.id);
        tables.messages.push_back(
            replaced != description.messages.end() ? format::MessageEntry{entry.id, replaced->second} : entry);
    }
    // Language tables hold just the texts that were given; defaults are not filled in for them.
    for (auto&& [language, entries] : description.localized) {
        format::LocalizedTable table{language, {}};
        for (auto&& [id, text] : entries) table.entries.push_back({id, text});
        tables.localized.push_back(std::move(table));
    }
    return tables;
}

}  // namespace runko::pack
