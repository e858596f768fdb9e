#include "launch/jvm_options_rules.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <utility>

namespace runko::launch {
namespace {

constexpr uint32_t kMinimumStackSize = 0x10000;

// Each takes the next element as its value.
constexpr const char* kModuleOptionNames[] = {
    "--upgrade-module-path", "--add-exports", "--add-modules",  "--limit-modules",
    "--add-opens",           "--add-reads",   "--patch-module",
};

// Matches the bare name only; "--add-opens=x=y" is already joined and does not count.
bool isModuleOptionName(const std::string& option) {
    return std::any_of(std::begin(kModuleOptionNames), std::end(kModuleOptionNames),
                       [&option](const char* name) { return option == name; });
}

// 0 marks an unknown letter. The factors are long long because the one for 't' does not fit into
// 32 bits.
long long unitFactor(char unit) {
    switch (unit) {
        case 'k':
        case 'K':
            return 1024LL;
        case 'm':
        case 'M':
            return 1048576LL;
        case 'g':
        case 'G':
            return 1073741824LL;
        case 't':
        case 'T':
            return 1099511627776LL;
        default:
            return 0;
    }
}

bool anyStartsWith(const std::vector<std::string>& options, std::initializer_list<const char*> prefixes) {
    return std::any_of(options.begin(), options.end(), [&prefixes](const std::string& option) {
        return std::any_of(prefixes.begin(), prefixes.end(),
                           [&option](const char* prefix) { return option.rfind(prefix, 0) == 0; });
    });
}

}  // namespace

std::vector<std::string> pathEntryParts(const std::string& entries) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= entries.size()) {
        size_t end = entries.find(';', pos);
        if (end == std::string::npos) end = entries.size();
        // Callers read the type and the flag by index, so a part needs two characters.
        // "A1x.jar;;D" yields just "A1x.jar", while "A1" is kept with an empty value.
        if (end - pos >= 2) parts.push_back(entries.substr(pos, end - pos));  // empty and one-letter parts vanish
        pos = end + 1;
    }
    return parts;
}

const char* runtimeModuleName(char flavour) { return flavour == 'o' ? "com.ostrand.runtime" : "com.runko.runtime"; }

// With "app.core/org.demo.Main" and flavour 'o' this adds
// "--add-opens=app.core/org.demo=com.ostrand.runtime" and then
// "--add-modules=app.core,com.ostrand.runtime". Opening the package gives the runtime module
// reflective access to the main class.
void appendModuleOptions(bool mainClassInModule, const std::string& mainClass, char flavour,
                         std::vector<std::string>& options) {
    std::string modules = "--add-modules=";
    if (mainClassInModule) {
        std::string value = mainClass;
        const size_t slash = value.find('/');
        if (slash != std::string::npos) {
            // The search starts behind the slash because module names contain dots as well. A
            // class without a package, as in "app.core/Main", gets no "--add-opens".
            if (value.find('.', slash + 1) != std::string::npos) {
                const std::string package = value.substr(0, value.rfind('.'));
                options.push_back("--add-opens=" + package + "=" + runtimeModuleName(flavour));
            }
            value.resize(slash);
        }
        modules += value;
        modules += ',';
    }
    modules += runtimeModuleName(flavour);
    options.push_back(modules);
}

namespace {

// "module/pkg" of "module/pkg.Class"; empty for a class outside a package or
// without a module.
std::string modulePackage(const std::string& moduleAndClass) {
    const size_t slash = moduleAndClass.find('/');
    const size_t dot = moduleAndClass.rfind('.');
    if (slash == 0 || slash == std::string::npos || dot == std::string::npos || dot < slash) return {};
    return moduleAndClass.substr(0, dot);
}

}  // namespace

void appendStopClassOpens(const std::string& stopClass, bool mainClassInModule, const std::string& mainClass,
                          char flavour, std::vector<std::string>& options) {
    const std::string mainPackage = mainClassInModule ? modulePackage(mainClass) : std::string();
    std::string stopPackage = modulePackage(stopClass);
    if (stopPackage.empty() && stopClass.find('/') == std::string::npos && !mainPackage.empty()) {
        stopPackage = modulePackage(mainClass.substr(0, mainClass.find('/') + 1) + stopClass);
    }
    if (stopPackage.empty() || stopPackage == mainPackage) return;
    options.push_back("--add-opens=" + stopPackage + "=" + runtimeModuleName(flavour));
}

void mergeModuleOptions(std::vector<std::string>& options) {
    size_t p = 0;
    while (p < options.size()) {
        // A name that is the last element has no value to take and stays as it is.
        if (isModuleOptionName(options[p]) && p + 1 < options.size()) {
            // The position is not advanced: the joined text is no bare name any more, so the next
            // round steps over it.
            options[p] += "=" + options[p + 1];
            options.erase(options.begin() + std::ptrdiff_t(p) + 1);
        } else {
            ++p;
        }
    }
}

// "512k" splits into 512 and "k" and gives 524288; a bare number counts as bytes.
long long parseStackSize(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE) return -1;
    // Digits are counted separately because strtoll also accepts leading blanks and a sign. For
    // "-5" the count is 0, the whole text becomes the unit, and its two characters make it
    // invalid.
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    const std::string unit = text.substr(digits);
    if (unit.size() > 1) return -1;
    if (unit.empty()) return number;
    const long long factor = unitFactor(unit[0]);
    if (factor == 0) return -1;
    // The digits come first, so the number is not negative here.
    if (number > LLONG_MAX / factor) return -1;
    return number * factor;
}

uint32_t stackReservationFromOptions(const std::vector<std::string>& options) {
    uint32_t stackSize = 0;
    for (const std::string& option : options) {
        if (option.rfind("-Xss", 0) != 0) continue;
        const long long size = parseStackSize(option.substr(4));
        // Invalid and zero sizes are passed over, so an earlier valid "-Xss" remains in force.
        if (size > 0) stackSize = static_cast<uint32_t>(static_cast<unsigned long long>(size) & 0xFFFFFFFFull);
    }
    // Raised after the loop, so it applies to the winning value: "-Xss16k" gives 16384 and ends as
    // 65536. Zero is left alone, as it selects the default.
    if (stackSize > 0 && stackSize < kMinimumStackSize) stackSize = kMinimumStackSize;
    return stackSize;
}

std::string asciiPropertyValue(const std::string& utf8) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '%') {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

namespace {

// The length of the well-formed UTF-8 sequence at `at`, 0 when there is none.
size_t utf8SequenceLength(const std::string& bytes, size_t at) {
    const unsigned char lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (bytes.size() - at < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(bytes[at + i]);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
    }
    return length;
}

}  // namespace

bool isWellFormedUtf8(const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
        const size_t length = utf8SequenceLength(bytes, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string latin1ToUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

std::vector<std::string> buildSystemProperties(const SystemPropertyInputs& inputs) {
    std::vector<std::string> properties;
    auto add = [&properties](const char* name, const std::string& value) {
        properties.push_back(std::string("-D") + name + "=" + value);
    };
    if (inputs.semaphoreName && !inputs.semaphoreName->empty()) add("runko.semaphoreName", *inputs.semaphoreName);
    if (inputs.previousInstallation) add("osd.previousJdk", "true");
    if (inputs.flavour == 'o') add("runko.isOstrand", "true");
    if (inputs.isService) add("runko.isService", "true");
    add("runko.moduleName", inputs.exePath);
    add("sun.java.command", inputs.exePath);
    add("runko.tempDir", inputs.privateTempDir);
    add("runko.unextractedPosition", std::to_string(inputs.unextractedPosition));
    if (inputs.path && !inputs.path->empty()) add("java.library.path", *inputs.path);
    if (inputs.consoleCodePage) add("runko.consoleCodepage", "cp" + std::to_string(*inputs.consoleCodePage));
    // The Java side rotates the output and error files it opens.
    if (!inputs.rotationMaxSize.empty()) {
        add("runko.redirect.maxSize", inputs.rotationMaxSize);
        if (!inputs.rotationKeep.empty()) add("runko.redirect.keep", inputs.rotationKeep);
    }
    // The Java side calls the stop method on the stop line; the arguments are
    // split here, once, by the rule of the program arguments.
    if (inputs.isService && !inputs.stopClass.empty()) {
        add("runko.stopClass", inputs.stopClass);
        if (!inputs.stopMethod.empty()) add("runko.stopMethod", inputs.stopMethod);
        add("runko.stopArgument.count", std::to_string(inputs.stopArguments.size()));
        for (size_t i = 0; i < inputs.stopArguments.size(); ++i) {
            add(("runko.stopArgument." + std::to_string(i)).c_str(), asciiPropertyValue(inputs.stopArguments[i]));
        }
    }
    // The Java side's health check, asked for by the service process's watchdog
    // (runko-pack refuses a health method without its class).
    if (inputs.isService) {
        const std::pair<const char*, const std::string*> health[] = {{"runko.healthClass", &inputs.healthClass},
                                                                     {"runko.healthMethod", &inputs.healthMethod},
                                                                     {"runko.healthUrl", &inputs.healthUrl}};
        for (const auto& [name, value] : health) {
            if (!value->empty()) add(name, *value);
        }
    }
    return properties;
}

void appendHealthOptions(const HealthOptionInputs& inputs, std::vector<std::string>& options) {
    // The package's own choice, in either direction, stands.
    if (inputs.exitOnOutOfMemory &&
        !anyStartsWith(
            options, {"-XX:+ExitOnOutOfMemoryError", "-XX:-ExitOnOutOfMemoryError", "-XX:+CrashOnOutOfMemoryError"})) {
        options.push_back("-XX:+ExitOnOutOfMemoryError");
        // The Java side says so when the runtime has no such option.
        options.push_back("-Drunko.onOutOfMemory=exit");
    }
    if (inputs.crashFolder.empty()) return;
    if (!anyStartsWith(options, {"-XX:ErrorFile="})) {
        options.push_back("-XX:ErrorFile=" + inputs.crashFolder + "\\hs_err_pid%p.log");
    }
    // A folder: the JVM names each dump java_pid<pid>.hprof in it.
    if (!anyStartsWith(options, {"-XX:HeapDumpPath="})) options.push_back("-XX:HeapDumpPath=" + inputs.crashFolder);
}

}  // namespace runko::launch
