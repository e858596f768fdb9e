#include "service_values.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "service_forms.h"
#include "text_encoding.h"

namespace runko::pack {

namespace {

std::string shown(const std::string& value) { return "\"" + latin1ToUtf8(value) + "\""; }

std::string folded(std::string text) {
    for (char& c : text) c = char(std::tolower(uint8_t(c)));
    return text;
}

bool isDigits(const std::string& text) {
    return !text.empty() && text.size() <= 18 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool hasControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x20 || uint8_t(c) == 0x7F; });
}

const char* const kBuiltInAccounts[] = {"LocalSystem", "LocalService", "NetworkService", format::kVirtualAccountWord};
const char* const kVirtualPrefix = format::kVirtualAccountPrefix;

// Characters Windows refuses in a user or domain name.
constexpr const char* kAccountNameRefused = "\"/[]:|<>+=;,?*";

std::string accountPartProblem(const std::string& account, const std::string& part, const char* what) {
    if (part.empty()) return shown(account) + " has an empty " + what;
    if (part.find_first_of(kAccountNameRefused) != std::string::npos) {
        return shown(account) + ": the " + what + " holds a character Windows refuses in account names (" +
               kAccountNameRefused + ")";
    }
    return "";
}

struct Unit {
    const char* name;
    int64_t factor;
};
const Unit kUnits[] = {{"B", 1},
                       {"KB", 1024},
                       {"KIB", 1024},
                       {"MB", 1024 * 1024},
                       {"MIB", 1024 * 1024},
                       {"GB", 1024 * 1024 * 1024},
                       {"GIB", 1024 * 1024 * 1024},
                       {"TB", int64_t(1024) * 1024 * 1024 * 1024},
                       {"TIB", int64_t(1024) * 1024 * 1024 * 1024}};

std::string rangeProblem(int64_t bytes) {
    switch (format::byteSizeBounds(bytes)) {
        case format::ByteSizeParse::TooSmall:
            return "is below 1 KB; a file would be rotated after every few lines";
        case format::ByteSizeParse::TooLarge:
            return "is above 1 TB";
        default:
            return "";
    }
}

}  // namespace

std::string startTypeProblem(const std::string& value) {
    format::StartType type;
    if (format::parseStartType(value, type)) return "";
    return shown(value) + " is not a start type (known: \"auto\", \"delayed\", \"demand\", \"disabled\")";
}

std::string displayNameProblem(const std::string& value) {
    if (value.empty()) return "the display name is empty; leave it out to show the service name";
    if (value.size() > 256) {
        return "the display name has " + std::to_string(value.size()) + " characters; Windows accepts at most 256";
    }
    if (hasControlCharacter(value)) return "the display name holds a control character";
    return "";
}

std::string virtualAccountService(const std::string& account) { return format::virtualAccountService(account); }

std::string accountProblem(const std::string& value) {
    for (const char* builtIn : kBuiltInAccounts) {
        if (value == builtIn) return "";
        if (folded(value) == folded(builtIn)) return shown(value) + " is written \"" + builtIn + "\"";
    }
    if (value.empty()) return "the account is empty; leave it out for LocalSystem";
    if (hasControlCharacter(value)) return shown(value) + " holds a control character";
    const std::string upper = folded(value);
    if (upper.compare(0, 13, "nt authority\\") == 0) {
        return shown(value) +
               ": write the built-in accounts as \"LocalService\", \"NetworkService\" or \"LocalSystem\"";
    }
    if (upper.compare(0, 11, folded(kVirtualPrefix)) == 0) {
        return accountPartProblem(value, virtualAccountService(value), "service name");
    }
    const size_t backslash = value.find('\\');
    const size_t at = value.find('@');
    if (backslash != std::string::npos) {
        if (value.find('\\', backslash + 1) != std::string::npos) return shown(value) + " has more than one \"\\\"";
        const std::string domain = value.substr(0, backslash), user = value.substr(backslash + 1);
        const std::string problem = accountPartProblem(value, domain, "domain (\".\" for this computer)");
        return problem.empty() ? accountPartProblem(value, user, "user name") : problem;
    }
    if (at != std::string::npos) {
        const std::string problem = accountPartProblem(value, value.substr(0, at), "user name");
        return problem.empty() ? accountPartProblem(value, value.substr(at + 1), "domain") : problem;
    }
    return shown(value) + " names no domain: write \".\\\\" + latin1ToUtf8(value) +
           "\" for an account of this computer, \"DOMAIN\\\\user\" or \"user@domain\" for another one";
}

std::string recoveryActionText(const RecoveryAction& action) {
    return action.action + "/" + std::to_string(action.delaySeconds);
}

bool parseRecoveryActions(const std::string& stored, std::vector<RecoveryAction>& actions) {
    std::vector<format::RecoveryStep> steps;
    const format::RecoveryParse read = format::parseRecoverySteps(stored, steps);
    actions.clear();
    for (const format::RecoveryStep& step : steps) {
        actions.push_back({format::recoveryKindName(step.kind), step.delaySeconds});
    }
    return read == format::RecoveryParse::Ok;
}

std::string recoveryActionsProblem(const std::string& stored) {
    std::vector<format::RecoveryStep> steps;
    switch (format::parseRecoverySteps(stored, steps)) {
        case format::RecoveryParse::Ok:
            return "";
        case format::RecoveryParse::TooManySteps: {
            const size_t count = size_t(std::count(stored.begin(), stored.end(), ';')) + 1;
            return "has " + std::to_string(count) + " actions; the service manager takes up to " +
                   std::to_string(kMaxRecoveryActions);
        }
        case format::RecoveryParse::DelayTooLong:
            return "a delay of " + std::to_string(steps.back().delaySeconds) + " seconds is longer than the " +
                   "service manager takes (" + std::to_string(kMaxRecoveryDelaySeconds) + ")";
        case format::RecoveryParse::NotTheForm:
            break;
    }
    return shown(stored) + " is not a list of actions (\"restart/60;none/0\")";
}

bool parseByteSize(const std::string& text, int64_t& bytes, std::string& problem) {
    size_t end = 0;
    while (end < text.size() && std::isdigit(uint8_t(text[end]))) ++end;
    std::string unit = text.substr(end);
    unit.erase(0, unit.find_first_not_of(' '));
    for (char& c : unit) c = char(std::toupper(uint8_t(c)));
    const auto found =
        std::find_if(std::begin(kUnits), std::end(kUnits), [&](const Unit& u) { return unit == u.name; });
    if (end == 0 || end > 13 || (found == std::end(kUnits) && !unit.empty())) {
        problem = shown(text) + " is not a size: write a number and a unit, as in \"10 MB\" (units B, KB, MB, GB, TB)";
        return false;
    }
    const int64_t number = std::stoll(text.substr(0, end));
    const int64_t factor = unit.empty() ? 1 : found->factor;
    if (number > kMaxRotationSize / factor) {
        problem = shown(text) + " is above 1 TB";
        return false;
    }
    bytes = number * factor;
    problem = rangeProblem(bytes);
    if (!problem.empty()) problem = shown(text) + " " + problem;
    return problem.empty();
}

std::string byteSizeToml(const std::string& stored) {
    if (!isDigits(stored) || (stored.size() > 1 && stored[0] == '0')) return "";
    const int64_t bytes = std::stoll(stored);
    for (const char* unit : {"TB", "GB", "MB", "KB"}) {
        const auto found = std::find_if(std::begin(kUnits), std::end(kUnits),
                                        [&](const Unit& u) { return std::string(unit) == u.name; });
        if (bytes > 0 && bytes % found->factor == 0) {
            return "\"" + std::to_string(bytes / found->factor) + " " + unit + "\"";
        }
    }
    return stored;
}

std::string byteSizeProblem(const std::string& stored) {
    if (byteSizeToml(stored).empty()) return shown(stored) + " is not a number of bytes";
    return rangeProblem(std::stoll(stored));
}

std::string environmentNameProblem(const std::string& name) {
    if (name.empty()) return "a variable has an empty name";
    if (name.find('=') != std::string::npos) return "the name " + shown(name) + " holds \"=\", which ends a name";
    if (hasControlCharacter(name)) return "the name " + shown(name) + " holds a control character";
    return "";
}

std::string environmentValueProblem(const std::string& value) {
    if (value.find(kEnvironmentSeparator) != std::string::npos || value.find('\r') != std::string::npos) {
        return "holds a line break, which an environment variable cannot carry here";
    }
    if (value.find('\0') != std::string::npos) return "holds a zero character, which would end the value early";
    return "";
}

std::string environmentBlock(const std::vector<std::pair<std::string, std::string>>& variables) {
    std::string block;
    for (auto&& [name, value] : variables) {
        if (!block.empty()) block += kEnvironmentSeparator;
        block += name + "=" + value;
    }
    return block;
}

bool parseEnvironmentBlock(const std::string& stored, std::vector<std::pair<std::string, std::string>>& variables) {
    variables.clear();
    if (stored.empty()) return false;
    format::EnvironmentLineReader lines(stored);
    for (format::EnvironmentLine line; lines.next(line);) {
        if (line.kind != format::EnvironmentLine::Kind::Variable) return false;
        std::string name(line.name), value(line.value);
        if (!environmentNameProblem(name).empty() || !environmentValueProblem(value).empty()) return false;
        variables.push_back({std::move(name), std::move(value)});
    }
    return environmentBlock(variables) == stored;
}

namespace {

bool equalsFoldedAscii(const std::string& text, const char* word) {
    const size_t length = std::strlen(word);
    if (text.size() != length) return false;
    for (size_t i = 0; i < length; ++i) {
        if (std::tolower(uint8_t(text[i])) != std::tolower(uint8_t(word[i]))) return false;
    }
    return true;
}

// The host and port of an authority: "localhost", "127.0.0.1:8080", "[::1]:9".
HealthUrlParse parseLocalAuthority(const std::string& authority) {
    if (authority.find('@') != std::string::npos) return HealthUrlParse::HasUserInfo;
    const size_t bracketEnd = !authority.empty() && authority[0] == '[' ? authority.find(']') : std::string::npos;
    const size_t colon = authority.find(':', bracketEnd == std::string::npos ? 0 : bracketEnd);
    const std::string host = authority.substr(0, colon);
    if (!equalsFoldedAscii(host, "localhost") && host != "127.0.0.1" && host != "[::1]") {
        return HealthUrlParse::NotLocalHost;
    }
    if (colon == std::string::npos) return HealthUrlParse::Ok;
    const std::string digits = authority.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
        return HealthUrlParse::BadPort;
    }
    const int port = std::atoi(digits.c_str());
    return port >= 1 && port <= 65535 ? HealthUrlParse::Ok : HealthUrlParse::BadPort;
}

}  // namespace

HealthUrlParse parseHealthUrl(const std::string& stored) {
    if (stored.size() > kMaxHealthUrlBytes) return HealthUrlParse::TooLong;
    for (char c : stored) {
        if (c <= ' ' || c > '~') return HealthUrlParse::NotPrintable;
    }
    const std::string scheme = "http://";
    if (!equalsFoldedAscii(stored.substr(0, scheme.size()), scheme.c_str())) return HealthUrlParse::NotHttp;
    const size_t end = stored.find_first_of("/?#", scheme.size());
    return parseLocalAuthority(
        stored.substr(scheme.size(), end == std::string::npos ? std::string::npos : end - scheme.size()));
}

}  // namespace runko::pack
