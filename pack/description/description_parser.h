// The parts of reading a service description share the parser's state (the
// description being filled, the diagnostics, which setting wrote each key)
// and these functions: the TOML walk (description_walk.cpp) calls the value
// parsers by type (description_values.cpp), the [files], [keys] and
// [environment] readers (description_files.cpp), the [messages] reader
// (description_messages.cpp) and the nesting pre-scan (description_nesting.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "description.h"
#include "settings.h"
#include "toml_reader.h"

namespace runko::pack::parse {

struct Origin {
    std::string name;  // the setting that wrote the key
    int line = 0;
};

struct Parser {
    const std::string& path;
    Description& description;
    std::vector<Diagnostic>& diagnostics;
    std::map<int32_t, Origin> keyOrigins;
    std::map<int32_t, Origin> messageOrigins;
    std::set<int32_t> skipped;  // refused, or written under [keys]: not checked across settings

    void error(const toml::source_region& where, const std::string& text) {
        diagnostics.push_back({path, int(where.begin.line), int(where.begin.column), text});
    }

    // Sets a configuration key once; a second writer is an error naming both.
    void setKey(int32_t key, std::string value, const std::string& name, const toml::source_region& where) {
        auto found = keyOrigins.find(key);
        if (found != keyOrigins.end()) {
            error(where, name + " sets key " + std::to_string(key) + ", which " + found->second.name + " (line " +
                             std::to_string(found->second.line) + ") already sets");
            return;
        }
        keyOrigins[key] = {name, int(where.begin.line)};
        description.positions[key] = {int(where.begin.line), int(where.begin.column)};
        description.config[key] = std::move(value);
    }
};

// The values by type (description_values.cpp).
const char* typeName(const toml::node& node);
std::string expected(const std::string& name, const std::string& what, const toml::node& node);
std::vector<std::string> knownNames();
// " (did you mean x?)" for the closest known name, when one is close enough.
std::string suggestion(const std::string& unknown, const std::vector<std::string>& candidates);
// A description string as stored 8-bit text: characters up to U+00FF, no zero.
bool latin1Value(Parser& p, const std::string& name, const toml::node& node, const std::string& utf8, std::string& out);
bool stringNode(Parser& p, const std::string& name, const toml::node& node, std::string& utf8);
bool textValue(Parser& p, const std::string& name, const toml::node& node, std::string& out);
bool settingValue(Parser& p, const Setting& setting, const toml::node& node, std::string& out);
bool checkVersionCondition(Parser& p, const std::string& name, const toml::node& node, const std::string& value);
bool checkExpandedText(Parser& p, const std::string& name, const toml::node& node, const std::string& value);

// [messages] (description_messages.cpp).
bool parseNumber(const std::string& text, int64_t low, int64_t high, int64_t& number);
bool isDigits(const std::string& text);
void parseMessages(Parser& p, const toml::node& node);

// [files], [keys] and [environment] (description_files.cpp).
// Why a name inside the private directory would not work, or "": it must be
// relative, at most one folder level deep and a name Windows can create. The
// name is given with "/" or "\\" and comes back with "\\".
std::string includedNameProblem(std::string& name);
std::string foldCase(std::string text);
void parseFiles(Parser& p, const toml::node& node);
void parseKeys(Parser& p, const toml::node& node);
// Keys 2002 and 2003: the number and the names of the included files.
void writeIncludedFileKeys(Description& description);
void parseEnvironment(Parser& p, const toml::node& node);

// The nesting pre-scan (description_nesting.cpp).
// A service description nests three levels at most ([messages.de], keys
// under it). The TOML parser follows dotted names and brackets by recursion
// without a bound of its own, so a hostile file could exhaust the stack.
constexpr int kMaxNesting = 32;
// The first place where dotted names, tables and arrays together nest deeper
// than kMaxNesting; false when there is none.
bool findDeepNesting(const std::string& text, int& line, int& column);

}  // namespace runko::pack::parse
