#include <algorithm>
#include <cctype>

#include "description_parser.h"
#include "service_values.h"
#include "text_encoding.h"
#include "value_checks.h"

namespace runko::pack {

namespace parse {

// The private directory's path takes about 100 characters on a typical
// machine (C:\Users\<name>\AppData\Local\Temp\rko1A2B.tmp_dir1766000000),
// and the launcher's file functions take at most 259.
constexpr size_t kMaxIncludedNameLength = 150;

// Why a name inside the private directory would not work, or "": it must be
// relative, at most one folder level deep and a name Windows can create. The
// name is given with "/" or "\\" and comes back with "\\".
std::string includedNameProblem(std::string& name) {
    std::replace(name.begin(), name.end(), '/', '\\');
    if (name.empty()) return "is empty";
    if (name.size() > kMaxIncludedNameLength) {
        return "has " + std::to_string(name.size()) + " characters; the launcher writes included files below " +
               "its temporary folder with paths of at most 259 characters, which leaves room for names of " +
               std::to_string(kMaxIncludedNameLength);
    }
    if (name.find(';') != std::string::npos) return "contains \";\", which separates the names";
    if (name[0] == '\\' || name.find(':') != std::string::npos) {
        return "is not a relative name inside the private directory";
    }
    if (std::count(name.begin(), name.end(), '\\') > 1) {
        return "has more than one folder level; the launcher creates only the first folder";
    }
    std::stringstream parts(name);
    for (std::string part; std::getline(parts, part, '\\');) {
        if (part.empty() || part == "." || part == "..") return "has an empty, \".\" or \"..\" part";
        if (part.back() == '.' || part.back() == ' ') return "has a part ending in a dot or blank";
        if (isDeviceName(part)) return "names a device (" + part + "), not a file";
        for (char c : part) {
            if (uint8_t(c) < 32 || std::string("<>\"|?*").find(c) != std::string::npos) {
                return "has a character Windows does not allow in file names";
            }
        }
    }
    if (name.back() == '\\') return "ends with a folder separator";
    return "";
}

bool includedName(Parser& p, const std::string& label, const toml::node& node, std::string& name) {
    if (!textValue(p, label, node, name)) return false;
    const std::string problem = includedNameProblem(name);
    if (!problem.empty()) p.error(node.source(), label + " \"" + latin1ToUtf8(name) + "\" " + problem);
    return problem.empty();
}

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
    const std::filesystem::path base = std::filesystem::path(p.path).parent_path();
    std::map<std::string, int> seen;
    int index = 0;
    for (const toml::node& item : *array) {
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
        if (!good) continue;
        auto earlier = seen.find(foldCase(file.name));
        if (earlier != seen.end()) {
            p.error(item.source(), label + ": the name \"" + latin1ToUtf8(file.name) + "\" is already used on line " +
                                       std::to_string(earlier->second));
            continue;
        }
        seen[foldCase(file.name)] = file.line;
        file.sourcePath = base / std::filesystem::u8path(file.source);
        p.description.files.push_back(std::move(file));
    }
}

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
        p.setKey(int32_t(number), stored, name, key.source());
        p.skipped.insert(int32_t(number));
    }
}

// Keys 2002 and 2003: the number and the names of the included files.
void writeIncludedFileKeys(Description& description) {
    description.config.erase(kIncludedFileCountKey);
    description.config.erase(kIncludedFileNamesKey);
    if (description.files.empty()) return;
    std::string names;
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
    std::vector<std::pair<std::string, std::string>> variables;
    std::map<std::string, int> seen;
    bool good = true;
    for (auto&& [key, value] : *table) {
        const std::string name = std::string(kEnvironmentSection) + "." + std::string(key.str());
        std::string variable, text;
        if (!latin1Value(p, name, value, std::string(key.str()), variable) || !textValue(p, name, value, text)) {
            good = false;
            continue;
        }
        std::string problem = environmentNameProblem(variable);
        if (problem.empty()) problem = environmentValueProblem(text);
        if (problem.empty()) problem = variableProblem(text);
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
    if (!good) {
        p.skipped.insert(kEnvironmentKey);
    } else if (!variables.empty()) {
        p.setKey(kEnvironmentKey, environmentBlock(variables), kEnvironmentSection, node.source());
    }
}

}  // namespace parse

bool checkIncludedSources(Description& description, std::vector<Diagnostic>& diagnostics) {
    bool good = true;
    for (IncludedFile& file : description.files) {
        std::error_code ec;
        const auto status = std::filesystem::status(file.sourcePath, ec);
        std::string problem;
        if (ec || !std::filesystem::exists(status)) {
            problem = "does not exist";
        } else if (!std::filesystem::is_regular_file(status)) {
            problem = "is not a regular file";
        } else {
            file.size = std::filesystem::file_size(file.sourcePath, ec);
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
        const std::string problem = parse::includedNameProblem(name);
        if (!problem.empty()) {
            fail("the name \"" + latin1ToUtf8(name) + "\" " + problem);
            continue;
        }
        const std::string source = include.substr(equals + 1);
        const auto taken = std::find_if(description.files.begin(), description.files.end(), [&](const IncludedFile& f) {
            return parse::foldCase(f.name) == parse::foldCase(name);
        });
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
    parse::writeIncludedFileKeys(description);
    if (description.includeRuntimeJar && listsRuntimeJar(description)) description.includeRuntimeJar = false;
    return good;
}

bool listsRuntimeJar(const Description& description) {
    return std::any_of(description.files.begin(), description.files.end(),
                       [](const IncludedFile& file) { return parse::foldCase(file.name) == kRuntimeJarName; });
}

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
            parse::writeIncludedFileKeys(description);
            return true;
        }
        looked += (looked.empty() ? "" : ", ") + candidate.u8string();
    }
    diagnostics.push_back({description.path, 0, 0,
                           std::string(kRuntimeJarName) +
                               ", the Java side of the launcher, was not found (looked for " + looked +
                               "); give --runtime-jar FILE, list it under [[files]], or set " + kIncludeRuntimeJar +
                               " = false when the application brings it otherwise"});
    return false;
}

}  // namespace runko::pack
