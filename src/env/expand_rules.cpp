#include "env/expand_rules.h"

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
const Str& valueOf(const ExpansionValues<Str>& values, Value v) {
    switch (v) {
        case Value::LauncherDir:
            return values.launcherDir;
        case Value::LauncherTempDir:
            return values.launcherTempDir;
        case Value::PathListSeparator:
            return values.separator;
        case Value::JvmHome:
            return values.jvmHome;
        case Value::TempDir:
            break;
    }
    return values.tempDir;
}

// The names are ASCII: each byte is one character in either form.
template <typename Str>
Str nameIn(const char* name) {
    Str text;
    for (; *name; ++name) text += typename Str::value_type(*name);
    return text;
}

template <typename Str>
Str upperCaseAsciiLetters(Str text) {
    for (auto& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<typename Str::value_type>(c - 'a' + 'A');
    }
    return text;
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
void replaceEnvironmentEntry(Str& text, const Str& entry, const ReplacementObserver<Str>& observer) {
    Str name, value;
    if (!splitEntry(entry, name, value)) return;
    Str reference;
    reference += '$';
    reference += '{';
    reference += name;
    reference += '}';
    if (reference.size() > kReferenceLimit - 1) return;  // a name that long cannot be referred to
    replaceEvery(text, reference, value, observer);
    // The upper-cased form catches "${PATH}" for a variable stored as "Path". When
    // the name is upper case already it is the same reference, and replacing it
    // again would expand a value that holds its own reference a second time.
    const Str upper = upperCaseAsciiLetters(reference);
    if (upper != reference) replaceEvery(text, upper, value, observer);
}

}  // namespace

template <typename Str>
int replaceEvery(Str& text, const Str& name, const Str& value, const ReplacementObserver<Str>& observer) {
    if (name.empty()) return 0;
    int count = 0;
    for (size_t at = text.find(name); at != Str::npos; at = text.find(name, at + value.size())) {
        text.replace(at, name.size(), value);
        if (observer) observer(name, value);
        ++count;
    }
    return count;
}

template <typename Str>
void expandWith(Str& text, const ExpansionValues<Str>& values, const std::vector<Str>& environment,
                const ReplacementObserver<Str>& observer) {
    for (const LauncherVariable& variable : kLauncherVariables)
        replaceEvery(text, nameIn<Str>(variable.name), valueOf(values, variable.value), observer);
    for (const Str& entry : environment) replaceEnvironmentEntry(text, entry, observer);
}

template int replaceEvery(std::string&, const std::string&, const std::string&,
                          const ReplacementObserver<std::string>&);
template int replaceEvery(std::wstring&, const std::wstring&, const std::wstring&,
                          const ReplacementObserver<std::wstring>&);
template void expandWith(std::string&, const ExpansionValues<std::string>&, const std::vector<std::string>&,
                         const ReplacementObserver<std::string>&);
template void expandWith(std::wstring&, const ExpansionValues<std::wstring>&, const std::vector<std::wstring>&,
                         const ReplacementObserver<std::wstring>&);

}  // namespace runko::env
