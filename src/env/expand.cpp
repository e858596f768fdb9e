#include <windows.h>

#include "env/expand.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "core/config.h"
#include "core/launch_state.h"
#include "diag/log.h"
#include "env/paths.h"
#include "env/tempdir.h"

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

// One pass over the text: the search goes on behind each inserted value, so
// what was inserted is never searched again for the same name.
template <typename Str>
int replaceAllIn(Str& text, const Str& name, const Str& value) {
    if (name.empty()) return 0;
    size_t at = text.find(name);
    if (at == Str::npos) return 0;
    int count = 0;
    Str result;
    size_t copied = 0;
    for (; at != Str::npos; at = text.find(name, at + name.size())) {
        result.append(text, copied, at - copied);
        result += value;
        copied = at + name.size();
        diag::logMessage(L"expanding2 %s to %s.", name, value);
        ++count;
    }
    result.append(text, copied, Str::npos);
    text = std::move(result);
    return count;
}

template <typename Str>
Str literal(const char* ascii) {
    return Str(ascii, ascii + std::char_traits<char>::length(ascii));
}

// The 8-bit block's function carries no "A" suffix; UNICODE maps the plain name
// to the UTF-16 one.
#ifdef GetEnvironmentStrings
#undef GetEnvironmentStrings
#endif

// The whole environment block, entries and their terminating zeros.
template <typename Str>
Str environmentBlock() {
    using Char = typename Str::value_type;
    Char* block = nullptr;
    if constexpr (sizeof(Char) == 1) {
        block = GetEnvironmentStrings();
    } else {
        block = GetEnvironmentStringsW();
    }
    if (!block) return Str();
    const Char* end = block;
    while (*end) end += std::char_traits<Char>::length(end) + 1;
    Str copy(block, size_t(end - block));
    if constexpr (sizeof(Char) == 1) {
        FreeEnvironmentStringsA(block);
    } else {
        FreeEnvironmentStringsW(block);
    }
    return copy;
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

// The SteadyEnvironment scopes: how deep they nest, and a number for each
// outermost scope (0 is never one).
struct SteadyState {
    int depth = 0;
    unsigned epoch = 0;
};

SteadyState& steadyState() {
    static SteadyState state;
    return state;
}

// The environment variables as expansion replaces them: in the order of the
// block, each by its reference "${NAME}" and by the upper-cased reference. The
// sequence replaces entry after entry over the whole text; an entry whose
// references do not occur in the text changes nothing, so the table jumps from
// one entry that occurs to the next, found through an index of the reference
// texts, and a text costs the same whatever the size of the environment.
template <typename Str>
class EnvironmentTable {
public:
    // The table of the current environment: built at the first call, and again
    // only when the block has changed since (the launcher changes PATH and the
    // Java options variables during start-up).
    static const EnvironmentTable& current() {
        static EnvironmentTable table;
        const SteadyState& steady = steadyState();
        if (table.built_ && steady.depth > 0 && table.steadySince_ == steady.epoch) return table;
        Str block = environmentBlock<Str>();
        if (!table.built_ || block != table.block_) table = EnvironmentTable(std::move(block));
        table.steadySince_ = steady.depth > 0 ? steady.epoch : 0;
        return table;
    }

    void expand(Str& text) const {
        for (size_t next = firstReferredTo(text, 0); next != Str::npos; next = firstReferredTo(text, next + 1)) {
            const Entry& entry = entries_[next];
            replaceAllIn(text, entry.reference, entry.value);
            // The upper-cased form catches "${PATH}" for a variable stored as
            // "Path". When the name is upper case already it is the same
            // reference, and replacing it again would expand a value that holds
            // its own reference a second time.
            if (!entry.upper.empty()) replaceAllIn(text, entry.upper, entry.value);
        }
    }

private:
    struct Entry {
        Str reference, upper, value;  // `upper` is empty when it equals `reference`
    };

    EnvironmentTable() = default;
    explicit EnvironmentTable(Str block) : block_(std::move(block)), built_(true) {
        size_t at = 0;
        while (at < block_.size()) {
            size_t end = block_.find(typename Str::value_type(0), at);
            if (end == Str::npos) end = block_.size();
            add(block_.substr(at, end - at));
            at = end + 1;
        }
    }

    void add(const Str& text) {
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

    // The first entry from `from` on whose references occur in the text; npos
    // for none.
    size_t firstReferredTo(const Str& text, size_t from) const {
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
            if (index >= from && (text.find(entry.reference) != Str::npos ||
                                  (!entry.upper.empty() && text.find(entry.upper) != Str::npos)))
                return index;
        }
        return first;
    }

    Str block_;
    bool built_ = false;
    unsigned steadySince_ = 0;  // the steady scope in which the block was last read, 0 for none
    std::vector<Entry> entries_;
    std::unordered_map<Str, std::vector<size_t>> byReference_;  // indices in block order
    std::vector<size_t> unindexed_;
};

std::wstring widenBytes(const std::string& text) {
    const wchar_t* widened = core::widenConfig(text.c_str());
    return widened ? std::wstring(widened) : std::wstring();
}

// The launcher directory does not change while the process runs: its three
// forms are made once.
const std::string& launcherDirectory8() {
    static const std::string dir = [] {
        std::string collapsed = env::exeDirectory();
        env::collapseBackslashes(collapsed, 0);
        return collapsed;
    }();
    return dir;
}

const std::wstring& launcherDirectoryW(bool widenedForm) {
    auto collapsed = [](std::wstring dir) {
        env::collapseBackslashes(dir, 0);
        return dir;
    };
    static const std::wstring widened = collapsed(env::exeDirectoryWidened());
    static const std::wstring wide = collapsed(env::exeDirectoryW());
    return widenedForm ? widened : wide;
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

// Every reference begins with "$" (environment variables and the "${...}"
// launcher variables) or "%" (the other launcher variables).
template <typename Str>
bool mayHoldReferences(const Str& text) {
    return text.find_first_of(literal<Str>("$%")) != Str::npos;
}

template <typename Str>
void replaceLauncherVariables(Str& text, const Values<Str>& values) {
    static const std::vector<Str> names = [] {
        std::vector<Str> all;
        for (const LauncherVariable& variable : kLauncherVariables) all.push_back(literal<Str>(variable.name));
        return all;
    }();
    for (size_t i = 0; i < names.size(); ++i) replaceAllIn(text, names[i], values.of(kLauncherVariables[i].value));
}

// Environment variables are referred to only as "${NAME}": a text without "${"
// refers to none, and the block is not even read.
template <typename Str>
void replaceEnvironmentVariables(Str& text) {
    if (text.find(literal<Str>("${")) == Str::npos) return;
    EnvironmentTable<Str>::current().expand(text);
}

}  // namespace

int replaceAll(std::string& text, const std::string& name, const std::string& value) {
    return replaceAllIn(text, name, value);
}

int replaceAllW(std::wstring& text, const std::wstring& name, const std::wstring& value) {
    return replaceAllIn(text, name, value);
}

SteadyEnvironment::SteadyEnvironment() {
    SteadyState& steady = steadyState();
    if (steady.depth++ == 0 && ++steady.epoch == 0) ++steady.epoch;
}

SteadyEnvironment::~SteadyEnvironment() { --steadyState().depth; }

void expandVariables(std::string& text) {
    // At every call, whether or not the text refers to it: no base directory is fatal.
    std::string tempDir = env::tempDirectory();
    if (!mayHoldReferences(text)) return;
    Values<std::string> values;
    values.separator = ";";
    values.launcherDir = launcherDirectory8();
    values.tempDir = std::move(tempDir);
    values.launcherTempDir = env::privateTempDir();
    values.jvmHome = core::jvmHome();
    replaceLauncherVariables(text, values);
    replaceEnvironmentVariables(text);
}

void expandVariablesW(std::wstring& text, bool widenedForm) {
    // At every call, whether or not the text refers to it: no base directory is fatal.
    std::wstring tempDir = widenedForm ? widenBytes(env::tempDirectory()) : env::tempDirectoryW(true);
    if (!mayHoldReferences(text)) return;
    Values<std::wstring> values;
    values.separator = L";";
    values.launcherDir = launcherDirectoryW(widenedForm);
    values.tempDir = std::move(tempDir);
    values.launcherTempDir = widenBytes(env::privateTempDir());
    values.jvmHome = widenBytes(core::jvmHome());
    replaceLauncherVariables(text, values);
    replaceEnvironmentVariables(text);
}

}  // namespace runko::env
