#include <windows.h>

#include "env/expand.h"

#include <vector>

#include "core/config.h"
#include "core/launch_state.h"
#include "diag/log.h"
#include "env/expand_rules.h"
#include "env/paths.h"
#include "env/tempdir.h"

namespace runko::env {
namespace {

template <typename Str>
void logReplacement(const Str& name, const Str& value) {
    diag::logMessage(L"expanding2 %s to %s.", name, value);
}

// The 8-bit block's function carries no "A" suffix; UNICODE maps the plain name
// to the UTF-16 one.
#ifdef GetEnvironmentStrings
#undef GetEnvironmentStrings
#endif

std::vector<std::string> environmentEntries8() {
    std::vector<std::string> entries;
    char* block = GetEnvironmentStrings();
    if (!block) return entries;
    for (const char* entry = block; *entry; entry += std::char_traits<char>::length(entry) + 1)
        entries.emplace_back(entry);
    FreeEnvironmentStringsA(block);
    return entries;
}

std::vector<std::wstring> environmentEntriesW() {
    std::vector<std::wstring> entries;
    wchar_t* block = GetEnvironmentStringsW();
    if (!block) return entries;
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) entries.emplace_back(entry);
    FreeEnvironmentStringsW(block);
    return entries;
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

}  // namespace

int replaceAll(std::string& text, const std::string& name, const std::string& value) {
    return replaceEvery<std::string>(text, name, value, logReplacement<std::string>);
}

int replaceAllW(std::wstring& text, const std::wstring& name, const std::wstring& value) {
    return replaceEvery<std::wstring>(text, name, value, logReplacement<std::wstring>);
}

void expandVariables(std::string& text) {
    ExpansionValues<std::string> values;
    values.separator = ";";
    values.launcherDir = launcherDirectory8();
    values.tempDir = env::tempDirectory();  // at every call: no base directory is fatal
    values.launcherTempDir = env::privateTempDir();
    values.jvmHome = core::jvmHome();
    expandWith<std::string>(text, values, environmentEntries8(), logReplacement<std::string>);
}

void expandVariablesW(std::wstring& text, bool widenedForm) {
    ExpansionValues<std::wstring> values;
    values.separator = L";";
    values.launcherDir = launcherDirectoryW(widenedForm);
    values.tempDir = widenedForm ? widenBytes(env::tempDirectory()) : env::tempDirectoryW(true);
    values.launcherTempDir = widenBytes(env::privateTempDir());
    values.jvmHome = widenBytes(core::jvmHome());
    expandWith<std::wstring>(text, values, environmentEntriesW(), logReplacement<std::wstring>);
}

}  // namespace runko::env
