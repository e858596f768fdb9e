/*
 * Looks at settings in combination, after each value has been judged alone, and appends a
 * diagnostic where two or more contradict each other, where one has no effect without another, or
 * where a path leads somewhere unintended. The entry point at the end wraps the description, the
 * set of keys to leave out and the diagnostics list in one Checker and hands it to a row of free
 * functions. Each of them normally gives up early when a key it depends on is in that set, then
 * compares the stored strings and reports at the position of the key to change. The description is
 * never modified, and the outcome is seen solely in the diagnostics.
 */
#include "checks.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "java_version.h"
#include "overlay_format.h"
#include "service_values.h"
#include "text_encoding.h"
#include "text_parts.h"
#include "value_checks.h"

namespace runko::pack {

namespace {

using check_text::isDigit;
using check_text::lower;
using check_text::shown;

// ---- across settings ---------------------------------------------------------

const char* const kTempDirVariables[] = {"%RUNKO_TEMPDIR%", "%OSTRAND_TEMPDIR%", "${RUNKO_TEMPDIR}",
                                         "${OSTRAND_TEMPDIR}", "${launcher:sys.launcherTempDirectory}"};

// A key as the checks below take it: a name of the overlay contract, or the
// number of a setting or version-specific entry met in a loop.
struct KeyRef {
    // Both constructors are implicit on purpose: has(Key::MainClass) and has(versionOptionsKey(i))
    // reach the same function, and one anyFailed list can mix enum names with plain numbers.
    int32_t number;
    constexpr KeyRef(Key key) : number(keyNumber(key)) {}
    constexpr KeyRef(int32_t key) : number(key) {}
};

// Holds references, so the description, the key set and the diagnostics must outlive it. The
// checks share no other state, and none reads what another has reported.
struct Checker {
    const Description& d;
    const std::set<int32_t>& failed;  // refused or raw: not checked
    std::vector<Diagnostic>& diagnostics;

    // An empty value counts as absent here, while given() asks whether the description sets the
    // key at all. With reboot_message = "" recorded as set, has() is false and given() is true:
    // the checks for a missing setting use the first, those for a useless one mostly the second.
    bool has(KeyRef key) const {
        auto found = d.config.find(key.number);
        return found != d.config.end() && !found->second.empty();
    }
    // The comparison is with the stored text "1", so an absent key and a stored "0" both read as
    // false.
    bool isTrue(KeyRef key) const {
        auto found = d.config.find(key.number);
        return found != d.config.end() && found->second == "1";
    }
    bool given(KeyRef key) const { return d.positions.count(key.number) > 0; }
    // Asked before the values are compared: a refused value has its own complaint already, and a
    // conclusion drawn from it would only send the user after a second, misleading one.
    bool anyFailed(std::initializer_list<KeyRef> keys) const {
        return std::any_of(keys.begin(), keys.end(), [&](KeyRef k) { return failed.count(k.number) > 0; });
    }
    // at() throws std::out_of_range for a key that is not in the map, so callers establish has()
    // or isTrue() first.
    const std::string& value(KeyRef key) const { return d.config.at(key.number); }

    void error(KeyRef key, const std::string& text, bool warning = false) {
        auto at = d.positions.find(key.number);
        const Position where = at != d.positions.end() ? at->second : Position{};
        diagnostics.push_back({d.path, where.line, where.column, text, warning});
    }
    void warn(KeyRef key, const std::string& text) {
        // error() appends exactly one entry, so back() is the diagnostic just written.
        error(key, text);
        diagnostics.back().warning = true;
    }
};

// Whether a path relative to the executable's folder climbs out of it with
// ".." parts ("..\\logs\\x.log", "logs\\..\\..\\x.log"). Absolute paths and
// paths that begin with another variable are not relative to it.
bool climbsOutOfExeFolder(std::string path) {
    // The variable names the very folder the path is measured from, so it is cut off, in whatever
    // case it is written, and the rest is judged like a plain relative path.
    const std::string exeDir = "%RUNKO_EXEDIR%";
    if (lower(path.substr(0, exeDir.size())) == lower(exeDir)) path.erase(0, exeDir.size());
    // What is left is out of scope when it is empty, starts with another variable or has a drive
    // letter such as "C:".
    if (path.empty() || path[0] == '%' || (path.size() > 1 && path[1] == ':')) return false;
    // Depth counts the folders below the start. "logs\..\x.log" goes 1, 0, 1 and stays inside;
    // "logs\..\..\x.log" goes 1, 0, -1 and climbs out. Testing at each step matters:
    // "..\logs\x.log" ends at depth 1 although it left the folder on the way.
    int depth = 0;
    for (const std::string& part : splitAt(std::string(path), '\\')) {
        for (const std::string& piece : splitAt(part, '/')) {
            if (piece == "..") {
                if (--depth < 0) return true;
            } else if (!piece.empty() && piece != ".") {
                // Empty pieces, from doubled or leading separators, and "." do not move the path,
                // so they must not raise the depth and hide a later "..".
                ++depth;
            }
        }
    }
    return false;
}

void checkServiceLogPath(Checker& c) {
    if (c.anyFailed({Key::ServiceLog}) || !c.has(Key::ServiceLog)) return;
    if (climbsOutOfExeFolder(c.value(Key::ServiceLog))) {
        c.warn(Key::ServiceLog, "service.log " + shown(c.value(Key::ServiceLog)) +
                                    " climbs out of the executable's folder with \"..\"; the service log lands "
                                    "outside it, where the service's account may not write and an operator "
                                    "does not look");
    }
}

// The names of the files the package will carry, folded for comparison.
std::vector<std::string> includedNames(const Description& d) {
    std::vector<std::string> names;
    for (const IncludedFile& file : d.files) names.push_back(lower(file.name));
    // The jar is not yet among the files when the build is still to add it, so its name is put in
    // by hand; otherwise a class path entry that names it would be reported as missing.
    if (d.includeRuntimeJar) names.push_back(lower(kRuntimeJarName));
    return names;
}

// Takes names at the top of the private directory only: "app.jar" counts, "lib\app.jar" does not
// because of its folder. The size test also turns away a bare ".jar", which has no name before the
// extension.
bool isArchiveName(const std::string& name) {
    const std::string folded = lower(name);
    return folded.find('\\') == std::string::npos && folded.size() > 4 &&
           (folded.compare(folded.size() - 4, 4, ".jar") == 0 || folded.compare(folded.size() - 4, 4, ".zip") == 0);
}

// Reports at most one problem. Without a main class it looks for the first sign that one was
// meant: the module flag, then the class path, the module path and an included archive. With none
// of these the description passes. With a main class, the slash in its value must agree with the
// module flag.
void checkMainClass(Checker& c) {
    if (c.anyFailed({Key::ClassPath, Key::MainClass, Key::ModulePath, Key::MainClassInModule})) return;
    const bool inModule = c.isTrue(Key::MainClassInModule);
    if (!c.has(Key::MainClass)) {
        if (inModule) {
            c.error(Key::MainClassInModule,
                    "java.main_class_in_module is set but java.main_class is not; give module/class, as in "
                    "\"app.mod/com.example.Main\"");
            return;
        }
        for (Key key : {Key::ClassPath, Key::ModulePath}) {
            if (c.has(key)) {
                c.error(key, std::string(key == Key::ClassPath ? "java.class_path" : "java.module_path") +
                                 " is given but java.main_class is not: the launcher would have no class to start "
                                 "(set java.main_class = \"com.example.Main\")");
                return;
            }
        }
        for (const IncludedFile& file : c.d.files) {
            // The runtime jar is an archive too, but a description that lists it has not thereby
            // brought an application to start, so it is passed over.
            if (isArchiveName(file.name) && lower(file.name) != kRuntimeJarName) {
                // Included files have no entry in the positions map, which goes by key. The
                // diagnostic is therefore built from the line kept with the file.
                c.diagnostics.push_back({c.d.path, file.line, 1,
                                         "included archive " + latin1ToUtf8(file.name) +
                                             " lands on the class path, but java.main_class is not given: the "
                                             "launcher would have no class to start (set java.main_class)"});
                return;
            }
        }
        return;
    }
    const bool moduleForm = c.value(Key::MainClass).find('/') != std::string::npos;
    if (inModule && !moduleForm) {
        c.error(Key::MainClass, "java.main_class " + shown(c.value(Key::MainClass)) +
                                    " lacks its module: with java.main_class_in_module it is module/class, as in "
                                    "\"app.mod/com.example.Main\"");
    } else if (!inModule && moduleForm) {
        c.error(Key::MainClass,
                "java.main_class " + shown(c.value(Key::MainClass)) +
                    " has the module/class form, which needs java.main_class_in_module = true; a class on the "
                    "class path is written \"com.example.Main\"");
    }
}

// A single bound always passes, as there is nothing to contradict it. With both, the maximum is
// itself tested as a version against the minimum: a minimum of 17 with a maximum of 11 leaves no
// runtime that fits.
void checkVersionBounds(Checker& c) {
    if (c.anyFailed({Key::MinJavaVersion, Key::MaxJavaVersion}) || !c.has(Key::MinJavaVersion) ||
        !c.has(Key::MaxJavaVersion))
        return;
    const format::VersionComponents min = format::parseVersion(c.value(Key::MinJavaVersion)),
                                    max = format::parseVersion(c.value(Key::MaxJavaVersion));
    if (!format::checkVersionBound(max, min, true, false)) {
        c.error(Key::MaxJavaVersion, "java.min_version " + shown(c.value(Key::MinJavaVersion)) +
                                         " is above java.max_version " + shown(c.value(Key::MaxJavaVersion)) +
                                         ": no Java runtime can meet both");
    }
}

// The file name and the switch that passes it on work only as a pair, so either one alone is an
// error at the one that is present. An explicit false for the switch is treated like leaving it
// out: with a file name it is an error, without one it is fine.
void checkRedirection(Checker& c, Key passKey, Key fileKey, const char* stream) {
    if (c.anyFailed({passKey, fileKey})) return;
    const std::string pass = std::string("redirect.pass_") + stream + "_file";
    const std::string file = std::string("redirect.") + stream + "_file";
    if (c.has(fileKey) && !c.isTrue(passKey)) {
        c.error(fileKey, file + " is not used: the launcher hands it to the Java side only with " + pass + " = true");
    } else if (c.isTrue(passKey) && !c.has(fileKey)) {
        c.error(passKey, pass + " is set but " + file + " is not given: standard " +
                             (std::string(stream) == "error" ? "error" : "output") + " would not be redirected");
    }
}

// Gives the spelling that was found, so that the message can quote what the user wrote, or "" when
// there is none. With several in one text, the first in the table's order wins.
std::string tempDirVariableIn(const std::string& text) {
    for (const char* variable : kTempDirVariables) {
        if (text.find(variable) != std::string::npos) return variable;
    }
    return "";
}

// The named settings and version-specific options that the launcher expands,
// with their names; keys given under [keys] (in `failed`) are left out.
std::vector<std::pair<int32_t, std::string>> expandedValues(const Checker& c) {
    std::vector<std::pair<int32_t, std::string>> values;
    for (const Setting& setting : settings()) {
        if (setting.expanded && c.has(setting.key) && !c.failed.count(setting.key)) {
            values.push_back({setting.key, setting.fullName()});
        }
    }
    if (c.has(kVersionOptionCountKey) && !c.failed.count(kVersionOptionCountKey)) {
        // atoi gives 0 for text that is no number, and the loop then does not run. Indexes without
        // a stored value are skipped, so gaps do no harm.
        const int count = std::atoi(c.value(kVersionOptionCountKey).c_str());
        for (int i = 0; i < count; ++i) {
            if (c.has(versionOptionsKey(i))) {
                values.push_back(
                    {versionOptionsKey(i), std::string(kVersionOptions) + "[" + std::to_string(i) + "].options"});
            }
        }
    }
    return values;
}

// A value that uses the private temporary directory when the package carries
// no files: the launcher then creates no such directory.
void checkTempDirWithoutFiles(Checker& c) {
    // The runtime jar alone is enough for the directory to exist, so both conditions must hold
    // before a reference to it is an error.
    if (!c.d.files.empty() || c.d.includeRuntimeJar) return;
    for (auto&& [key, name] : expandedValues(c)) {
        const std::string variable = tempDirVariableIn(c.value(key));
        // A value is reported once, even if it names the directory several times.
        if (variable.empty()) continue;
        c.error(key, name + " refers to " + variable +
                         ", the private temporary directory, which the launcher creates only for an executable "
                         "with included files; it would expand to nothing");
    }
}

// Class and module path entries inside the private temporary directory must
// name an included file (archive) or an included folder (directory, scan).
void checkTempDirEntries(Checker& c) {
    const std::vector<std::string> names = includedNames(c.d);
    for (Key key : {Key::ClassPath, Key::ModulePath}) {
        if (!c.has(key) || c.anyFailed({key})) continue;
        for (const std::string& entry : splitAt(c.value(key), ';')) {
            // An entry is a kind letter, one more character and the path, hence the minimum of
            // three and the cut at two. Entries that start otherwise are left alone.
            if (entry.size() < 3 || std::string("ADS").find(entry[0]) == std::string::npos) continue;
            const std::string path = entry.substr(2);
            for (const char* variable : kTempDirVariables) {
                const std::string v = variable;
                // The variable must open the path and be followed by a separator and at least one
                // more character. The directory itself names no included file, so there is nothing
                // to look up for it.
                if (path.compare(0, v.size(), v) != 0 || path.size() <= v.size() + 1) continue;
                if (path[v.size()] != '\\' && path[v.size()] != '/') continue;
                std::string inside = path.substr(v.size() + 1);
                // Included names use backslashes, so the path is brought to that form.
                // "%RUNKO_TEMPDIR%/lib/" becomes "lib", ready to be compared as a folder.
                std::replace(inside.begin(), inside.end(), '/', '\\');
                while (!inside.empty() && inside.back() == '\\') inside.pop_back();
                // A further variable or a "$" in the rest means that the final name is not known
                // at build time, so it cannot be compared with the list.
                if (inside.empty() || inside.find_first_of("%$") != std::string::npos) continue;
                const std::string folded = lower(inside);
                const bool found = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
                    // An archive must match a whole name. A folder matches as a prefix with its
                    // backslash, so "lib" is found through "lib\app.jar" but not through
                    // "library\app.jar".
                    return entry[0] == 'A' ? name == folded : name.compare(0, folded.size() + 1, folded + "\\") == 0;
                });
                if (!found) {
                    c.error(key, std::string(key == Key::ClassPath ? "java.class_path" : "java.module_path") +
                                     " names " + latin1ToUtf8(path) + ", but no included file " +
                                     (entry[0] == 'A' ? "is named " : "lies in the folder ") + latin1ToUtf8(inside) +
                                     " (see [[files]])");
                }
            }
        }
    }
}

}  // namespace

namespace {

// executable_kind = 4 is the older way to say start = "auto".
void checkStartType(Checker& c) {
    if (c.anyFailed({kStartTypeKey, kExecutableKindKey}) || !c.has(kStartTypeKey) || !c.has(kExecutableKindKey)) return;
    // The two agree only in the pair 4 and "auto"; other kinds say nothing about the start type
    // and pass with whatever it is.
    if (format::configIntValue(c.value(kExecutableKindKey)) == 4 && c.value(kStartTypeKey) != "auto") {
        c.error(kStartTypeKey, "service.start = " + shown(c.value(kStartTypeKey)) +
                                   " contradicts launcher.executable_kind = 4, the older form of start = \"auto\"; "
                                   "drop one of them");
    }
}

// A virtual account is the service's own: "NT SERVICE\<service name>".
void checkVirtualAccount(Checker& c) {
    if (c.anyFailed({kAccountKey, kServiceNameKey}) || !c.has(kAccountKey) || !c.has(kServiceNameKey)) return;
    const std::string named = virtualAccountService(c.value(kAccountKey));
    // An empty result means that the account is not a virtual one, and the check ends there. Names
    // are compared without regard to case, so "NT SERVICE\Orders" fits a service called "orders".
    if (!named.empty() && lower(named) != lower(c.value(kServiceNameKey))) {
        // The message shows two backslashes because the user will copy the account into a TOML
        // basic string, where a single one would start an escape.
        c.error(kAccountKey, "service.account " + shown(c.value(kAccountKey)) +
                                 " is the virtual account of another service; a service runs only as its own, "
                                 "\"NT SERVICE\\\\" +
                                 latin1ToUtf8(c.value(kServiceNameKey)) + "\"");
    }
}

// A service under an account of its own is not elevated (unless the account
// is an administrator's), and Windows does not start an executable that
// requires an administrator from it.
void checkExecutionLevel(Checker& c) {
    const int32_t levelKey = keyNumber(Key::ExecutionLevel);
    if (c.anyFailed({kAccountKey, levelKey}) || !c.has(kAccountKey) || !c.has(levelKey)) return;
    if (c.value(levelKey) == "require_administrator" && lower(c.value(kAccountKey)) != "localsystem") {
        // Only a warning, since the account may turn out to be an administrator's on the target
        // machine, which the build cannot know.
        c.error(levelKey,
                "launcher.execution_level = \"require_administrator\" with service.account " +
                    shown(c.value(kAccountKey)) +
                    ": Windows starts the service child only when that account is an administrator (error 740 "
                    "otherwise); \"as_invoker\" starts it under any account",
                true);
    }
}

void checkRecovery(Checker& c) {
    if (c.anyFailed({kRecoveryActionsKey, kRecoveryResetKey, kRebootMessageKey})) return;
    std::vector<RecoveryAction> actions;
    // Without the setting the list stays empty, so no action is a reboot and a reboot message is
    // reported as unused.
    if (c.has(kRecoveryActionsKey)) parseRecoveryActions(c.value(kRecoveryActionsKey), actions);
    const bool reboots = std::any_of(actions.begin(), actions.end(), [](auto& a) { return a.action == "reboot"; });
    if (reboots && !c.has(kRebootMessageKey)) {
        c.error(kRecoveryActionsKey,
                "service.recovery.actions restarts the computer (\"reboot\") without a reboot_message; give the "
                "message that warns the users first, or choose \"restart\"");
    } else if (!reboots && c.given(kRebootMessageKey)) {
        c.error(kRebootMessageKey, "service.recovery.reboot_message is not used: no action is \"reboot\"");
    }
    if (c.given(kRecoveryResetKey) && !c.given(kRecoveryActionsKey)) {
        c.error(kRecoveryResetKey, "service.recovery.reset_after is not used without service.recovery.actions");
    }
}

// Judged by what the description sets and not by the values: a keep count needs a size limit,
// while a size limit without a count is accepted.
void checkRotation(Checker& c) {
    if (c.anyFailed({kRotationSizeKey, kRotationKeepKey})) return;
    if (c.given(kRotationKeepKey) && !c.given(kRotationSizeKey)) {
        c.error(kRotationKeepKey,
                "redirect.keep is not used without redirect.max_size, the size that starts a rotation");
    }
}

// service.ready = "port" waits for ready_port, and ready_port serves nothing else.
void checkReadiness(Checker& c) {
    constexpr int32_t kReadyKey = keyNumber(Key::ServiceReady), kReadyPortKey = keyNumber(Key::ServiceReadyPort);
    if (c.anyFailed({kReadyKey, kReadyPortKey})) return;
    // An absent or empty service.ready counts as not being in port mode, so a ready_port given
    // beside it is reported as unused.
    const bool portMode = c.has(kReadyKey) && c.value(kReadyKey) == "port";
    if (portMode && !c.has(kReadyPortKey)) {
        c.error(kReadyKey,
                "service.ready = \"port\" needs service.ready_port, the port that answers once the "
                "application is ready");
    } else if (!portMode && c.given(kReadyPortKey)) {
        c.error(kReadyPortKey, "service.ready_port is not used without service.ready = \"port\"");
    }
}

// The watchdog runs with both times or not at all, and its URL is checked
// only by a running watchdog.
void checkWatchdog(Checker& c) {
    constexpr int32_t kIntervalKey = keyNumber(Key::WatchdogInterval), kTimeoutKey = keyNumber(Key::WatchdogTimeout),
                      kUrlKey = keyNumber(Key::WatchdogUrl);
    if (c.anyFailed({kIntervalKey, kTimeoutKey, kUrlKey})) return;
    // Absent times are passed as empty text, which lets the parser tell neither, one and both
    // apart. The branches below rely on the same emptiness to know which one is missing.
    const std::string interval = c.has(kIntervalKey) ? c.value(kIntervalKey) : "";
    const std::string timeout = c.has(kTimeoutKey) ? c.value(kTimeoutKey) : "";
    int64_t intervalSeconds = 0, timeoutSeconds = 0;
    switch (format::parseWatchdogTimes(interval, timeout, intervalSeconds, timeoutSeconds)) {
        case format::WatchdogTimesParse::Off:
            if (c.given(kUrlKey)) {
                c.error(kUrlKey,
                        "service.watchdog.url is not used without service.watchdog.interval and timeout, which "
                        "say how often it is checked");
            }
            break;
        case format::WatchdogTimesParse::OnlyOne:
            // The error sits at the time that was given, as the missing one has no position. With
            // timeout = 60 alone it reads "service.watchdog.timeout needs
            // service.watchdog.interval".
            c.error(interval.empty() ? kTimeoutKey : kIntervalKey,
                    std::string("service.watchdog.") + (interval.empty() ? "timeout" : "interval") +
                        " needs service.watchdog." + (interval.empty() ? "interval" : "timeout") +
                        ": the watchdog runs with both (for example interval = 10, timeout = 60)");
            break;
        case format::WatchdogTimesParse::TimeoutNotLonger:
            // The suggested value is three intervals: with interval = 10 and timeout = 10 the
            // message proposes 30.
            c.error(kTimeoutKey, "service.watchdog.timeout " + timeout + " is not longer than the interval " +
                                     interval +
                                     ": one late answer would end the application; give a few intervals (for "
                                     "example " +
                                     std::to_string(3 * format::configIntValue(interval)) + ")");
            break;
        case format::WatchdogTimesParse::On:
        case format::WatchdogTimesParse::NotANumber:
        case format::WatchdogTimesParse::OutOfBounds:
            break;  // the value checks have said so
    }
}

void checkStopMethodSettings(Checker& c) {
    constexpr int32_t kStopClassKey = keyNumber(Key::JavaStopClass);
    for (const int32_t key : {keyNumber(Key::JavaStopMethod), keyNumber(Key::JavaStopArguments)}) {
        // Goes on to the next key instead of returning, so a stop method and stop arguments
        // without a class are both reported.
        if (c.anyFailed({kStopClassKey, key}) || !c.given(key) || c.has(kStopClassKey)) continue;
        c.error(key, std::string(key == keyNumber(Key::JavaStopMethod) ? "java.stop_method" : "java.stop_arguments") +
                         " is not used without java.stop_class, the class whose method a stop calls");
    }
}

// The health method serves the watchdog's health check: without the watchdog
// nothing asks for it. Looked up by name, so that the check holds whichever
// settings the watchdog's table has.
void checkHealthMethodSettings(Checker& c) {
    constexpr int32_t kHealthClassKey = keyNumber(Key::JavaHealthClass);
    constexpr int32_t kHealthMethodKey = keyNumber(Key::JavaHealthMethod);
    if (c.anyFailed({kHealthClassKey, kHealthMethodKey})) return;
    if (c.given(kHealthMethodKey) && !c.has(kHealthClassKey)) {
        // Ends the check here: without a class, the question below whether the watchdog will ever
        // call it does not arise.
        c.error(kHealthMethodKey,
                "java.health_method is not used without java.health_class, the class whose method the health "
                "check calls");
        return;
    }
    if (!c.has(kHealthClassKey)) return;
    const Setting* interval = findSetting("service.watchdog", "interval");
    // A lookup that finds no such setting is handled like an interval that is not set, so the
    // pointer is never followed when null.
    if (!interval || !c.has(interval->key)) {
        c.warn(kHealthClassKey,
               "java.health_class is not used without [service.watchdog]: only the watchdog's health check calls "
               "the health method; set service.watchdog.interval and timeout");
    }
}

// The health URL reaches the JVM as an 8-bit system property: printable
// ASCII (a URL's own characters; anything else written %XX) is the same in
// every code page.
void checkHealthUrlText(Checker& c) {
    constexpr int32_t kUrlKey = keyNumber(Key::WatchdogUrl);
    if (c.anyFailed({kUrlKey}) || !c.has(kUrlKey)) return;
    const std::string& url = c.value(kUrlKey);
    // The range leaves out the blank (0x20) and DEL (0x7f). Bytes from 0x80 fail whether char is
    // signed, where they are negative, or unsigned, where they exceed 0x7e.
    if (std::all_of(url.begin(), url.end(), [](char ch) { return ch >= 0x21 && ch <= 0x7e; })) return;
    c.error(kUrlKey,
            "service.watchdog.url may hold only printable ASCII characters without blanks: write others as %XX "
            "(percent-encoded UTF-8)");
}

}  // namespace

// Expects the values to have been read and checked singly, with the refused and raw keys in
// `skipped`. The checks do not depend on each other, so a problem in one does not stop the rest;
// their order here only fixes the order in which diagnostics are appended.
void checkAcrossSettings(const Description& description, const std::set<int32_t>& skipped,
                         std::vector<Diagnostic>& diagnostics) {
    Checker c{description, skipped, diagnostics};
    checkStartType(c);
    checkVirtualAccount(c);
    checkExecutionLevel(c);
    checkRecovery(c);
    checkRotation(c);
    checkReadiness(c);
    checkStopMethodSettings(c);
    checkWatchdog(c);
    checkHealthMethodSettings(c);
    checkHealthUrlText(c);
    checkMainClass(c);
    checkVersionBounds(c);
    checkRedirection(c, Key::PassErrorFile, Key::ErrorFile, "error");
    checkRedirection(c, Key::PassOutputFile, Key::OutputFile, "output");
    checkTempDirWithoutFiles(c);
    checkTempDirEntries(c);
    checkServiceLogPath(c);
}

}  // namespace runko::pack
