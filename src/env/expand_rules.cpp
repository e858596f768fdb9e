#include "env/expand_rules.h"

#include <algorithm>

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

// Variables whose values refer to each other (A holds ${B} twice, B holds ${C}
// twice, ...) make a text grow exponentially entry by entry; past this size
// no further environment entry is replaced, and the remaining references stay
// as they are, instead of the process running out of memory.
constexpr size_t kExpandedTextLimit = size_t(1) << 20;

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

template <typename Str>
Str literal(const char* ascii) {
    return Str(ascii, ascii + std::char_traits<char>::length(ascii));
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
void replaceLauncherVariables(Str& text, const ExpansionValues<Str>& values, const ReplacementObserver<Str>& observer) {
    static const std::vector<Str> names = [] {
        std::vector<Str> all;
        for (const LauncherVariable& variable : kLauncherVariables) all.push_back(literal<Str>(variable.name));
        return all;
    }();
    for (size_t i = 0; i < names.size(); ++i)
        replaceEvery(text, names[i], valueOf(values, kLauncherVariables[i].value), observer);
}

}  // namespace

template <typename Str>
int replaceEvery(Str& text, const Str& name, const Str& value, const ReplacementObserver<Str>& observer) {
    if (name.empty()) return 0;
    size_t at = text.find(name);
    if (at == Str::npos) return 0;
    int count = 0;
    Str result;
    size_t copied = 0;
    for (; at != Str::npos; at = text.find(name, at + name.size())) {
        result.append(text, copied, at - copied);
        if (result.size() + value.size() >= kExpandedTextLimit) {  // cut at exactly the limit: the sign to stop
            result.resize(std::min(result.size(), kExpandedTextLimit));
            result.append(value, 0, kExpandedTextLimit - result.size());
            text = std::move(result);
            return count;
        }
        result += value;
        copied = at + name.size();
        if (observer) observer(name, value);
        ++count;
    }
    result.append(text, copied, Str::npos);
    text = std::move(result);
    return count;
}

template <typename Str>
bool mayHoldReferences(const Str& text) {
    return text.find_first_of(literal<Str>("$%")) != Str::npos;
}

template <typename Str>
EnvironmentTable<Str>::EnvironmentTable(Str block) : block_(std::move(block)) {
    size_t at = 0;
    while (at < block_.size()) {
        size_t end = block_.find(typename Str::value_type(0), at);
        if (end == Str::npos) end = block_.size();
        add(block_.substr(at, end - at));
        at = end + 1;
    }
}

template <typename Str>
void EnvironmentTable<Str>::expand(Str& text, const ReplacementObserver<Str>& observer) const {
    for (size_t next = firstReferredTo(text, 0); next != Str::npos; next = firstReferredTo(text, next + 1)) {
        if (text.size() > kExpandedTextLimit) return;
        const Entry& entry = entries_[next];
        replaceEvery(text, entry.reference, entry.value, observer);
        // The upper-cased form catches "${PATH}" for a variable stored as
        // "Path". When the name is upper case already it is the same
        // reference, and replacing it again would expand a value that holds
        // its own reference a second time.
        if (!entry.upper.empty()) replaceEvery(text, entry.upper, entry.value, observer);
        if (text.size() >= kExpandedTextLimit) return;
    }
}

template <typename Str>
void EnvironmentTable<Str>::add(const Str& text) {
    Str name, value;
    if (!splitEntry(text, name, value)) return;
    Entry entry{literal<Str>("${") + name + literal<Str>("}"), Str(), value};
    if (entry.reference.size() > kReferenceLimit - 1) return;  // a name that long cannot be referred to
    entry.upper = upperCaseAsciiLetters(entry.reference);
    if (entry.upper == entry.reference) entry.upper.clear();
    const size_t index = entries_.size();
    // A reference is found in the text from its "${" to the first "}"; a
    // name that holds a "}" itself is searched for instead.
    if (name.find('}') != Str::npos) {
        unindexed_.push_back(index);
    } else {
        byReference_[entry.reference].push_back(index);
        if (!entry.upper.empty()) byReference_[entry.upper].push_back(index);
    }
    entries_.push_back(std::move(entry));
}

// The first entry from `from` on whose references occur in the text; npos for
// none.
template <typename Str>
size_t EnvironmentTable<Str>::firstReferredTo(const Str& text, size_t from) const {
    size_t first = Str::npos;
    const Str open = literal<Str>("${");
    for (size_t at = text.find(open); at != Str::npos; at = text.find(open, at + 1)) {
        const size_t close = text.find('}', at + 2);
        if (close == Str::npos) break;
        const auto found = byReference_.find(text.substr(at, close - at + 1));
        if (found == byReference_.end()) continue;
        const auto entry = std::lower_bound(found->second.begin(), found->second.end(), from);
        if (entry != found->second.end()) first = std::min(first, *entry);
    }
    for (size_t index : unindexed_) {
        if (index >= first) break;
        const Entry& entry = entries_[index];
        if (index >= from &&
            (text.find(entry.reference) != Str::npos || (!entry.upper.empty() && text.find(entry.upper) != Str::npos)))
            return index;
    }
    return first;
}

template <typename Str>
void expandWith(Str& text, const ExpansionValues<Str>& values,
                const std::function<const EnvironmentTable<Str>&()>& environment,
                const ReplacementObserver<Str>& observer) {
    replaceLauncherVariables(text, values, observer);
    // Environment variables are referred to only as "${NAME}": a text without
    // "${" refers to none, and the environment is not even asked for.
    if (text.find(literal<Str>("${")) == Str::npos) return;
    environment().expand(text, observer);
}

template class EnvironmentTable<std::string>;
template class EnvironmentTable<std::wstring>;
template int replaceEvery(std::string&, const std::string&, const std::string&,
                          const ReplacementObserver<std::string>&);
template int replaceEvery(std::wstring&, const std::wstring&, const std::wstring&,
                          const ReplacementObserver<std::wstring>&);
template bool mayHoldReferences(const std::string&);
template bool mayHoldReferences(const std::wstring&);
template void expandWith(std::string&, const ExpansionValues<std::string>&,
                         const std::function<const EnvironmentTable<std::string>&()>&,
                         const ReplacementObserver<std::string>&);
template void expandWith(std::wstring&, const ExpansionValues<std::wstring>&,
                         const std::function<const EnvironmentTable<std::wstring>&()>&,
                         const ReplacementObserver<std::wstring>&);

}  // namespace runko::env
