#include <windows.h>

#include "env/expand.h"

#include <vector>

#include "core/config.h"
#include "core/launch_state.h"
#include "diag/log.h"
#include "env/paths.h"
#include "env/tempdir.h"
#include "platform/win32.h"

namespace runko::env {
namespace {

// What each launcher variable stands for.
enum class Value { LauncherDir, LauncherTempDir, PathListSeparator, JvmHome, TempDir };

struct LauncherVariable {
    const char* name;
    Value value;
};

// Replaced in this order.
constexpr LauncherVariable kLauncherVariables[] = {
    {"%RUNKO_EXEDIR%", Value::LauncherDir},
    {"%OSTRAND_EXEDIR%", Value::LauncherDir},
    {"%RUNKO_TEMPDIR%", Value::LauncherTempDir},
    {"%OSTRAND_TEMPDIR%", Value::LauncherTempDir},
    {"%RUNKO_PATHLIST_SEPARATOR%", Value::PathListSeparator},
    {"%OSTRAND_PATHLIST_SEPARATOR%", Value::PathListSeparator},
    {"%RUNKO_JVM_HOME%", Value::JvmHome},
    {"%OSTRAND_JVM_HOME%", Value::JvmHome},
    {"${RUNKO_EXEDIR}", Value::LauncherDir},
    {"${OSTRAND_EXEDIR}", Value::LauncherDir},
    {"${RUNKO_TEMPDIR}", Value::LauncherTempDir},
    {"${OSTRAND_TEMPDIR}", Value::LauncherTempDir},
    {"${RUNKO_PATHLIST_SEPARATOR}", Value::PathListSeparator},
    {"${OSTRAND_PATHLIST_SEPARATOR}", Value::PathListSeparator},
    {"${RUNKO_JVM_HOME}", Value::JvmHome},
    {"${OSTRAND_JVM_HOME}", Value::JvmHome},
    {"${launcher:sys.launcherDirectory}", Value::LauncherDir},
    {"${launcher:sys.launcherTempDirectory}", Value::LauncherTempDir},
    {"${launcher:sys.pathlistSeparator}", Value::PathListSeparator},
    {"${launcher:sys.jvmHome}", Value::JvmHome},
    {"${launcher:sys.tempDir}", Value::TempDir},
};

// The formatted reference "${NAME}" is held to 6000 characters.
constexpr size_t kReferenceLimit = 6000;

template <typename Str>
Str upperCaseAsciiLetters(Str text) {
    for (auto& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<typename Str::value_type>(c - 'a' + 'A');
    }
    return text;
}

template <typename Str>
int replaceAllIn(Str& text, const Str& name, const Str& value) {
    if (name.empty()) return 0;
    int count = 0;
    for (size_t at = text.find(name); at != Str::npos; at = text.find(name, at + value.size())) {
        text.replace(at, name.size(), value);
        diag::logMessage(L"expanding2 %s to %s.", name, value);
        ++count;
    }
    return count;
}

// An entry "NAME=value"; a leading "=" belongs to the name (the hidden "=C:"
// entries that hold each drive's current directory).
template <typename Str>
bool splitEntry(const Str& entry, Str& name, Str& value) {
    const size_t at = entry.find('=', 1);
    if (at == Str::npos) return false;
    name = entry.substr(0, at);
    value = entry.substr(at + 1);
    return true;
}

template <typename Str>
void replaceEnvironmentEntry(Str& text, const Str& entry) {
    Str name, value;
    if (!splitEntry(entry, name, value)) return;
    Str reference;
    reference += '$';
    reference += '{';
    reference += name;
    reference += '}';
    if (reference.size() > kReferenceLimit - 1) return;  // a name that long cannot be referred to
    replaceAllIn(text, reference, value);
    // The upper-cased form catches "${PATH}" for a variable stored as "Path". When
    // the name is upper case already it is the same reference, and replacing it
    // again would expand a value that holds its own reference a second time.
    const Str upper = upperCaseAsciiLetters(reference);
    if (upper != reference) replaceAllIn(text, upper, value);
}

std::wstring widenBytes(const std::string& text) {
    const wchar_t* widened = core::widenConfig(text.c_str());
    return widened ? std::wstring(widened) : std::wstring();
}

std::string launcherDirectory8() {
    std::string dir = env::exeDirectory();
    env::collapseBackslashes(dir, 0);
    return dir;
}

std::wstring launcherDirectoryW(bool widenedForm) {
    std::wstring dir = widenedForm ? env::exeDirectoryWidened() : env::exeDirectoryW();
    env::collapseBackslashes(dir, 0);
    return dir;
}

// The values the launcher variables stand for, in one text form.
template <typename Str>
struct Values {
    Str launcherDir, launcherTempDir, separator, jvmHome, tempDir;
    const Str& of(Value v) const {
        switch (v) {
            case Value::LauncherDir:
                return launcherDir;
            case Value::LauncherTempDir:
                return launcherTempDir;
            case Value::PathListSeparator:
                return separator;
            case Value::JvmHome:
                return jvmHome;
            case Value::TempDir:
                break;
        }
        return tempDir;
    }
};

}  // namespace

int replaceAll(std::string& text, const std::string& name, const std::string& value) {
    return replaceAllIn(text, name, value);
}

int replaceAllW(std::wstring& text, const std::wstring& name, const std::wstring& value) {
    return replaceAllIn(text, name, value);
}

void expandVariables(std::string& text) {
    Values<std::string> values;
    values.separator = ";";
    values.launcherDir = launcherDirectory8();
    values.tempDir = env::tempDirectory();  // at every call: no base directory is fatal
    values.launcherTempDir = env::privateTempDir();
    values.jvmHome = core::jvmHome();
    for (const LauncherVariable& variable : kLauncherVariables)
        replaceAll(text, variable.name, values.of(variable.value));
    for (const std::string& entry : platform::environmentBlockNarrow()) replaceEnvironmentEntry(text, entry);
}

void expandVariablesW(std::wstring& text, bool widenedForm) {
    Values<std::wstring> values;
    values.separator = L";";
    values.launcherDir = launcherDirectoryW(widenedForm);
    values.tempDir = widenedForm ? widenBytes(env::tempDirectory()) : env::tempDirectoryW(true);
    values.launcherTempDir = widenBytes(env::privateTempDir());
    values.jvmHome = widenBytes(core::jvmHome());
    for (const LauncherVariable& variable : kLauncherVariables) {
        replaceAllW(text, widenBytes(variable.name), values.of(variable.value));
    }
    for (const std::wstring& entry : platform::environmentBlock()) replaceEnvironmentEntry(text, entry);
}

}  // namespace runko::env
