#include <windows.h>

#include "env/expand.h"

#include <optional>
#include <vector>

#include "core/config.h"
#include "core/launch_state.h"
#include "diag/log.h"
#include "env/expand_rules.h"
#include "env/paths.h"
#include "env/tempdir.h"
#include "platform/win32.h"

namespace runko::env {
namespace {

template <typename Str>
void logReplacement(const Str& name, const Str& value) {
    diag::logMessage(L"expanding2 %s to %s.", name, value);
}

// The whole environment block, entries and their terminating zeros.
template <typename Str>
Str environmentBlock() {
    if constexpr (sizeof(typename Str::value_type) == 1) {
        return platform::environmentBlockTextNarrow();
    } else {
        return platform::environmentBlockText();
    }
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

// The table of the current environment: built at the first call, and again
// only when the block has changed since (the launcher changes PATH and the
// Java options variables during start-up); inside a steady scope the block is
// read once.
template <typename Str>
const EnvironmentTable<Str>& currentEnvironment() {
    static std::optional<EnvironmentTable<Str>> table;
    static unsigned steadySince = 0;  // the steady scope in which the block was last read, 0 for none
    const SteadyState& steady = steadyState();
    if (table && steady.depth > 0 && steadySince == steady.epoch) return *table;
    Str block = environmentBlock<Str>();
    if (!table || block != table->block()) table.emplace(std::move(block));
    steadySince = steady.depth > 0 ? steady.epoch : 0;
    return *table;
}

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

}  // namespace

int replaceAll(std::string& text, const std::string& name, const std::string& value) {
    return replaceEvery<std::string>(text, name, value, logReplacement<std::string>);
}

int replaceAllW(std::wstring& text, const std::wstring& name, const std::wstring& value) {
    return replaceEvery<std::wstring>(text, name, value, logReplacement<std::wstring>);
}

SteadyEnvironment::SteadyEnvironment() {
    SteadyState& steady = steadyState();
    if (steady.depth++ == 0 && ++steady.epoch == 0) ++steady.epoch;
}

SteadyEnvironment::~SteadyEnvironment() { --steadyState().depth; }

namespace {

std::string& jvmHomeValue() {
    static std::string home;
    return home;
}

void reportExpansionLimit(size_t length) {
    if (length >= kExpandedTextLimit) {
        diag::logError(L"expansion stopped at %d characters: the variables refer to each other without end", length);
    }
}

}  // namespace

void setJvmHome(const std::string& home) { jvmHomeValue() = home; }

void expandVariables(std::string& text) {
    // At every call, whether or not the text refers to it: no base directory is fatal.
    std::string tempDir = env::tempDirectory();
    if (!mayHoldReferences(text)) return;
    ExpansionValues<std::string> values;
    values.separator = ";";
    values.launcherDir = launcherDirectory8();
    values.tempDir = std::move(tempDir);
    values.launcherTempDir = env::privateTempDir();
    values.jvmHome = jvmHomeValue();
    expandWith<std::string>(text, values, currentEnvironment<std::string>, logReplacement<std::string>);
    reportExpansionLimit(text.size());
}

void expandVariablesW(std::wstring& text, bool widenedForm) {
    // At every call, whether or not the text refers to it: no base directory is fatal.
    std::wstring tempDir = widenedForm ? widenBytes(env::tempDirectory()) : env::tempDirectoryW(true);
    if (!mayHoldReferences(text)) return;
    ExpansionValues<std::wstring> values;
    values.separator = L";";
    values.launcherDir = launcherDirectoryW(widenedForm);
    values.tempDir = std::move(tempDir);
    values.launcherTempDir = widenBytes(env::privateTempDir());
    values.jvmHome = widenBytes(jvmHomeValue());
    expandWith<std::wstring>(text, values, currentEnvironment<std::wstring>, logReplacement<std::wstring>);
    reportExpansionLimit(text.size());
}

}  // namespace runko::env
