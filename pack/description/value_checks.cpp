#include "value_checks.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "java_version.h"
#include "overlay_format.h"
#include "service_values.h"
#include "text_encoding.h"
#include "text_parts.h"

namespace runko::pack {

namespace check_text {

std::string shown(const std::string& value) { return "\"" + latin1ToUtf8(value) + "\""; }

std::string lower(std::string text) {
    for (char& c : text) c = char(std::tolower(uint8_t(c)));
    return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace check_text

namespace {

using check_text::isDigit;
using check_text::lower;
using check_text::shown;

// ---- service names ---------------------------------------------------------

// The service control manager refuses an empty name, one longer than 256
// characters, and "/" or "\" in it.
std::string serviceNameProblem(const std::string& name) {
    if (name.empty()) return "the service name is empty; Windows refuses it";
    if (name.size() > 256) {
        return "the service name has " + std::to_string(name.size()) + " characters; Windows accepts at most 256";
    }
    for (char c : {'/', '\\'}) {
        if (name.find(c) != std::string::npos) {
            return shown(name) + " contains \"" + std::string(1, c) + "\", which Windows refuses in a service name";
        }
    }
    return "";
}

std::string dependenciesProblem(const std::string& value) {
    for (const std::string& name : splitAt(value, ',')) {
        if (name.empty()) continue;  // the launcher skips empty names
        const std::string problem = serviceNameProblem(name);
        if (!problem.empty()) return "dependency " + problem;
    }
    return "";
}

// ---- Java names ------------------------------------------------------------

// A dotted Java name: identifiers (letters, digits, "_", "$", any non-ASCII
// character; no digit first) joined by single dots.
std::string dottedNameProblem(const std::string& name, const char* what) {
    for (const std::string& part : splitAt(name, '.')) {
        if (part.empty()) return shown(name) + " is not a " + what + ": it has an empty part between dots";
        if (isDigit(part[0]))
            return shown(name) + " is not a " + what + ": \"" + latin1ToUtf8(part) + "\" begins with a digit";
        for (char c : part) {
            const uint8_t byte = uint8_t(c);
            if (byte >= 0x80 || std::isalnum(byte) || c == '_' || c == '$') continue;
            const std::string character = c == ' ' ? "a blank" : "\"" + std::string(1, c) + "\"";
            return shown(name) + " is not a " + what + ": " + character + " cannot be part of it";
        }
    }
    return "";
}

std::string classNameProblem(const std::string& value) {
    if (value.empty()) return "is empty; give the class with the application's main method, as in \"com.example.Main\"";
    for (const char* suffix : {".class", ".java", ".jar"}) {
        const std::string s = suffix;
        if (value.size() > s.size() && lower(value.substr(value.size() - s.size())) == s) {
            return shown(value) + " names a file; give the class name, as in \"com.example.Main\"";
        }
    }
    if (value.find('\\') != std::string::npos || std::count(value.begin(), value.end(), '/') > 1) {
        return shown(value) +
               " is not a class name: packages are separated by dots, as in \"com.example.Main\" "
               "(one \"/\" separates a module from its class)";
    }
    const size_t slash = value.find('/');
    if (slash == std::string::npos) return dottedNameProblem(value, "Java class name");
    const std::string module = value.substr(0, slash), cls = value.substr(slash + 1);
    if (module.empty() || cls.empty())
        return shown(value) + " needs both a module and a class: \"app.mod/com.example.Main\"";
    std::string problem = dottedNameProblem(module, "module name");
    return problem.empty() ? dottedNameProblem(cls, "Java class name") : problem;
}

// ---- path entries and locations ---------------------------------------------

std::string pathEntriesProblem(const std::string& value) {
    for (const std::string& entry : splitAt(value, ';')) {
        if (entry.empty()) continue;  // the launcher skips empty entries
        if (entry.size() < 2) {
            return "the entry " + shown(entry) +
                   " is too short: an entry is a type letter, a flag and a path; the launcher skips it";
        }
        if (std::string("ADSE").find(entry[0]) == std::string::npos) {
            return "the entry " + shown(entry) + " has the type letter " + latin1ToUtf8(entry.substr(0, 1)) +
                   ", which the launcher does not know (A archive, D directory, S scan, E environment variable); "
                   "it would add nothing";
        }
        if (entry.size() == 2) return "the entry " + shown(entry) + " names no path";
    }
    return "";
}

std::string searchProblem(const std::string& value) {
    for (const std::string& entry : splitAt(value, ';')) {
        if (entry.empty()) continue;
        if (std::string("ABREISY").find(entry[0]) == std::string::npos) {
            return "the location " + shown(entry) + " has the type letter " + latin1ToUtf8(entry.substr(0, 1)) +
                   ", which the launcher does not know (A home, B bundled, R home, E environment variable, "
                   "I installations, Y registry, S system path); it would only be logged";
        }
        if (entry[0] == 'E' && entry.size() == 1) return "the location \"E\" names no environment variable";
    }
    return "";
}

// ---- variables -------------------------------------------------------------

const char* const kPercentVariables[] = {"RUNKO_EXEDIR",    "OSTRAND_EXEDIR",           "RUNKO_TEMPDIR",
                                         "OSTRAND_TEMPDIR", "RUNKO_PATHLIST_SEPARATOR", "OSTRAND_PATHLIST_SEPARATOR",
                                         "RUNKO_JVM_HOME",  "OSTRAND_JVM_HOME"};
const char* const kSysVariables[] = {"launcherDirectory", "launcherTempDirectory", "pathlistSeparator", "jvmHome",
                                     "tempDir"};

bool isNameCharacter(char c) { return std::isalnum(uint8_t(c)) || c == '_'; }

// Windows' own variables, which users write in any letter case.
const char* const kWindowsVariables[] = {
    "allusersprofile", "appdata", "computername", "homedrive",    "homepath",    "java_home",
    "localappdata",    "path",    "programdata",  "programfiles", "public",      "systemdrive",
    "systemroot",      "temp",    "tmp",          "username",     "userprofile", "windir"};

// A %NAME% that stands for an environment variable: upper case (as Windows
// lists most of them) or one of Windows' own. Other %word% texts are left
// alone: "%msg%n" in a logging pattern is no variable.
bool looksLikeEnvironmentVariable(const std::string& name) {
    const bool upper = std::none_of(name.begin(), name.end(), [](char c) { return std::islower(uint8_t(c)); });
    return upper || std::any_of(std::begin(kWindowsVariables), std::end(kWindowsVariables),
                                [&](const char* v) { return lower(name) == v; });
}

std::string percentProblem(const std::string& text) {
    for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
        size_t end = at + 1;
        while (end < text.size() && isNameCharacter(text[end])) ++end;
        const std::string name = text.substr(at + 1, end - at - 1);
        if (end >= text.size() || text[end] != '%' || name.size() < 2 || !std::isalpha(uint8_t(name[0]))) continue;
        const auto known = std::find_if(std::begin(kPercentVariables), std::end(kPercentVariables),
                                        [&](const char* v) { return lower(v) == lower(name); });
        if (known == std::end(kPercentVariables)) {
            if (!looksLikeEnvironmentVariable(name)) continue;
            return "%" + name + "% would stay as it is: the launcher expands environment variables written ${" + name +
                   "}";
        }
        if (name != *known) {
            return "%" + name + "% would stay as it is: launcher variables are upper case (%" + *known + "%)";
        }
        at = end;
    }
    return "";
}

std::string launcherReferenceProblem(const std::string& text) {
    const std::string prefix = "${launcher:";
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
        const size_t end = text.find('}', at);
        const std::string reference = text.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
        const bool known = std::any_of(std::begin(kSysVariables), std::end(kSysVariables),
                                       [&](const char* v) { return reference == prefix + "sys." + v + "}"; });
        if (!known) {
            return latin1ToUtf8(reference) +
                   " is not a launcher variable (known: ${launcher:sys.launcherDirectory}, "
                   "${launcher:sys.launcherTempDirectory}, ${launcher:sys.pathlistSeparator}, "
                   "${launcher:sys.jvmHome}, ${launcher:sys.tempDir})";
        }
    }
    return "";
}

// ---- the health check's URL ---------------------------------------------------

std::string healthUrlProblem(const std::string& url) {
    const std::string hint =
        "; the health check's GET stays on this machine: write http://localhost:<port>/<path> (or 127.0.0.1, "
        "[::1])";
    switch (parseHealthUrl(url)) {
        case HealthUrlParse::Ok:
            return "";
        case HealthUrlParse::TooLong:
            return "has " + std::to_string(url.size()) + " characters; a health URL has at most " +
                   std::to_string(kMaxHealthUrlBytes);
        case HealthUrlParse::NotPrintable:
            return shown(url) +
                   " holds a blank, a control character or a character outside ASCII; percent-encode it "
                   "(%20)";
        case HealthUrlParse::NotHttp:
            return shown(url) + " is not an http:// URL" + hint;
        case HealthUrlParse::HasUserInfo:
            return shown(url) + " names a user (\"@\"); credentials are not part of a health URL" + hint;
        case HealthUrlParse::NotLocalHost:
            return shown(url) + " names another host than localhost, 127.0.0.1 or [::1]" + hint;
        case HealthUrlParse::BadPort:
            return shown(url) + " has a port that is not 1 to 65535";
    }
    return "";
}

}  // namespace

std::string versionBoundProblem(const std::string& bound) {
    if (bound.empty()) return "";
    const std::string hint = ": write numbers separated by dots, as in \"17\", \"1.8\" or \"17.0.2\"";
    if (!isDigit(bound.front()) || !isDigit(bound.back())) return shown(bound) + " is not a Java version" + hint;
    size_t digits = 0;
    for (size_t i = 0; i < bound.size(); ++i) {
        const char c = bound[i];
        if (isDigit(c)) {
            if (++digits > 9) return shown(bound) + " holds a number too large for a version component";
        } else if (format::isVersionSeparator(c) && !format::isVersionSeparator(bound[i + 1])) {
            digits = 0;
        } else {
            return shown(bound) + " is not a Java version" + hint;
        }
    }
    // "1.N" names Java N only up to 8; from Java 9 on the version begins with
    // the release, and "1.17" would compare below "1.8.0_400".
    if (bound.size() > 2 && bound[0] == '1' && format::isVersionSeparator(bound[1])) {
        const std::string rest = bound.substr(2);
        const size_t release = rest.find_first_not_of("0123456789");
        if (std::atoi(rest.substr(0, release).c_str()) > 8) {
            return shown(bound) + " is not a Java version; Java 9 and later are written " +
                   latin1ToUtf8(rest.substr(0, release));
        }
    }
    return "";
}

std::string variableProblem(const std::string& text) {
    const std::string problem = percentProblem(text);
    return problem.empty() ? launcherReferenceProblem(text) : problem;
}

std::string settingValueProblem(const Setting& setting, const std::string& value) {
    std::string problem;
    switch (setting.check) {
        case ValueCheck::None:
            break;
        case ValueCheck::ServiceName:
            problem = serviceNameProblem(value);
            break;
        case ValueCheck::ServiceNames:
            problem = dependenciesProblem(value);
            break;
        case ValueCheck::JavaVersion:
            problem = versionBoundProblem(value);
            break;
        case ValueCheck::ClassName:
            problem = classNameProblem(value);
            break;
        case ValueCheck::MethodName:
            problem = value.empty() || value.find('.') != std::string::npos
                          ? shown(value) + " is not a method name; give the name alone, as in \"stop\""
                          : dottedNameProblem(value, "Java method name");
            break;
        case ValueCheck::Port: {
            const int32_t port = format::configIntValue(value);
            if (port < 1 || port > 65535) problem = "a port is 1 to 65535, not " + value;
            break;
        }
        case ValueCheck::StartType:
            problem = startTypeProblem(value);
            break;
        case ValueCheck::DisplayName:
            problem = displayNameProblem(value);
            break;
        case ValueCheck::Account:
            problem = accountProblem(value);
            break;
        case ValueCheck::Count:
            if (format::configIntValue(value) < 0) problem = "a count cannot be negative";
            break;
        case ValueCheck::Seconds:
            if (format::configIntValue(value) < 0) problem = "a number of seconds cannot be negative";
            break;
        case ValueCheck::WatchdogSeconds: {
            const int32_t seconds = format::configIntValue(value);
            if (seconds < format::kMinWatchdogSeconds || seconds > format::kMaxWatchdogSeconds) {
                problem = "a watchdog time is " + std::to_string(format::kMinWatchdogSeconds) + " to " +
                          std::to_string(format::kMaxWatchdogSeconds) + " seconds, not " + value;
            }
            break;
        }
        case ValueCheck::HealthUrl:
            problem = healthUrlProblem(value);
            break;
        case ValueCheck::KeptFiles: {
            const int32_t kept = format::configIntValue(value);
            if (kept < 1 || kept > kMaxKeptFiles) {
                problem = "keeps 1 to " + std::to_string(kMaxKeptFiles) + " rotated files, not " + value;
            }
            break;
        }
    }
    if (problem.empty() && setting.type == SettingType::RecoveryActions) problem = recoveryActionsProblem(value);
    if (problem.empty() && setting.type == SettingType::ByteSize) problem = byteSizeProblem(value);
    if (problem.empty() && setting.type == SettingType::PathEntries) problem = pathEntriesProblem(value);
    if (problem.empty() && setting.type == SettingType::SearchSequence) problem = searchProblem(value);
    if (problem.empty() && setting.expanded) problem = variableProblem(value);
    return problem;
}

bool isDeviceName(const std::string& part) {
    std::string stem = part.substr(0, part.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem) c = char(std::toupper(uint8_t(c)));
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
    if (stem == "CONIN$" || stem == "CONOUT$" || stem == "CLOCK$") return true;
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
           stem[3] <= '9';
}

std::string versionConditionProblem(const std::string& value) {
    if (!value.empty() && value[0] == '*') {
        return value.size() == 1 ? "matches no version; \"**\" matches every version" : "";
    }
    const size_t dash = value.find('-');
    const auto digits = [](const std::string& s) {
        return s.size() <= 9 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (dash == std::string::npos || !digits(value.substr(0, dash)) || !digits(value.substr(dash + 1))) {
        return "is neither \"*\" with a version pattern nor \"min-max\" major versions (\"11-17\")";
    }
    const std::string min = value.substr(0, dash), max = value.substr(dash + 1);
    if (max.empty()) return "matches nothing: an empty maximum reads as 0; give one, e.g. \"" + min + "-99\"";
    if (!min.empty() && std::stol(min) > std::stol(max)) return "matches nothing: the minimum is above the maximum";
    return "";
}

}  // namespace runko::pack
