#include <windows.h>

#include "env/environment.h"

#include <cstdlib>
#include <cwctype>

#include "diag/log.h"
#include "env/expand.h"
#include "env/paths.h"
#include "environment_block.h"
#include "platform/codepage.h"
#include "platform/win32.h"

namespace runko::env {
namespace {

std::wstring windowsDirectory() {
    wchar_t buffer[MAX_PATH + 1];
    UINT length = GetSystemWindowsDirectoryW(buffer, MAX_PATH + 1);
    // Zero means failure, and a value above MAX_PATH is the size the call would need. Both give an
    // empty string, on which reducePath leaves PATH alone.
    if (length == 0 || length > MAX_PATH) return std::wstring();
    return std::wstring(buffer, length);
}

bool startsWithIgnoringCase(const std::wstring& text, const std::wstring& prefix) {
    // The length test comes first because the comparison reads prefix.size() characters from both
    // strings.
    if (text.size() < prefix.size()) return false;
    return CompareStringOrdinal(text.data(), int(prefix.size()), prefix.data(), int(prefix.size()), TRUE) == CSTR_EQUAL;
}

// Looked up at run time, so a system without the function yields null here instead of failing to
// load the program. The module handle is not counted and needs no release.
template <typename Proc>
Proc kernel32Entry(const char* name) {
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    return kernel32 ? reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(kernel32, name))) : nullptr;
}

using PutenvS = int(__cdecl*)(const char*, const char*);

}  // namespace

std::wstring pathEntriesInside(const std::wstring& path, const std::wstring& windowsDir) {
    std::wstring kept;
    size_t start = 0;
    // The last entry has no separator behind it: end becomes path.size(), and the step past it
    // ends the loop. Kept entries retain their order and spelling, and empty ones are dropped.
    while (start <= path.size()) {
        size_t end = path.find(L';', start);
        if (end == std::wstring::npos) end = path.size();
        const std::wstring entry = path.substr(start, end - start);
        if (!entry.empty() && startsWithIgnoringCase(entry, windowsDir)) {
            if (!kept.empty()) kept += L';';
            kept += entry;
        }
        start = end + 1;
    }
    return kept;
}

void reducePath() {
    const std::wstring path = platform::environmentVariable(L"PATH").value_or(std::wstring());
    if (path.empty()) return;
    const std::wstring windowsDir = windowsDirectory();
    if (windowsDir.empty()) return;
    diag::logMessage(L"reducing PATH %d %d %s", windowsDir.size(), path.size() + 1, path);
    const std::wstring reduced = pathEntriesInside(path, windowsDir);
    diag::logMessage(L"reduced PATH %d to %s", reduced.size(), reduced);
    if (reduced.empty()) return;
    if (!SetEnvironmentVariableW(L"PATH", reduced.c_str())) diag::logMessage(L"ERROR setting path");
}

void setRuntimeVariable(const std::string& name, const std::string& value) {
    // "NAME=" removes the variable from the runtime library's copy.
    _putenv((name + "=" + value).c_str());
}

void setRuntimeVariableW(const std::wstring& name, const std::wstring& value) {
    _wputenv((name + L"=" + value).c_str());
}

void clearJavaOptionVariables() {
    // A null value deletes the variable from the block; the runtime copies are handled separately
    // below.
    for (const char* name : kJavaOptionVariables) SetEnvironmentVariableA(name, nullptr);
    for (const char* name : kJavaOptionVariables) setRuntimeVariable(name, "");
    // A JVM built against the universal runtime reads that runtime's own copy.
    HMODULE ucrt = GetModuleHandleA("ucrtbase.dll");
    // The lookup does not load the library; if it is not in the process, there is no copy to
    // clear.
    if (!ucrt) return;
    auto putenvS = reinterpret_cast<PutenvS>(reinterpret_cast<void*>(GetProcAddress(ucrt, "_putenv_s")));
    if (!putenvS) return;
    diag::logMessage(L"using _putenv_s in ucrtbase.dll %p %p", reinterpret_cast<void*>(putenvS),
                     reinterpret_cast<void*>(&_putenv));
    for (const char* name : kJavaOptionVariables) putenvS(name, "");
}

void prependNativeLibraryPath(const EnvironmentInputs& inputs) {
    std::string directories = inputs.nativeLibraryDirectories;
    diag::logMessage(L"native lib dir is %S", directories);
    env::expandVariables(directories);
    std::string path = resolvePathList(directories, [&inputs](const std::string& element) {
        if (!element.empty() && inputs.addDllDirectories) addDllDirectory(element);
    });
    if (!path.empty() && path.back() != ';') path += ';';
    // PATH itself stays UTF-16: its entries may name folders outside the ANSI
    // code page, which an 8-bit round trip would turn into "?".
    const std::wstring newPath =
        platform::fromFileCodePage(path) + platform::environmentVariable(L"PATH").value_or(std::wstring());
    setRuntimeVariableW(L"PATH", newPath);
    if (SetEnvironmentVariableW(L"PATH", newPath.c_str())) {
        diag::logMessage(L"Setting PATH (native libs) %s", newPath);
    } else {
        const DWORD error = GetLastError();
        diag::logMessage(L"Setting PATH (native libs) %s failed with error %d", newPath, error);
    }
}

namespace {

// As the configuration's UTF-16 values are: byte by byte (0xE9 becomes U+00E9).
std::wstring widenBytes(std::string_view text) {
    std::wstring wide;
    wide.reserve(text.size());
    for (unsigned char c : text) wide += wchar_t(c);
    return wide;
}

// runko-pack writes no such line; one in a hand-made package is skipped and
// named by its number: the line itself may hold a secret.
void logSkippedLine(const format::EnvironmentLine& line) {
    const bool noEquals = line.kind == format::EnvironmentLine::Kind::NoEquals;
    diag::logError(L"application environment line %d skipped: %S", line.number, noEquals ? "no \"=\"" : "no name");
}

}  // namespace

std::vector<std::pair<std::wstring, std::wstring>> applicationVariables(const std::string& stored) {
    std::vector<std::pair<std::wstring, std::wstring>> variables;
    format::EnvironmentLineReader lines(stored);
    for (format::EnvironmentLine line; lines.next(line);) {
        if (line.kind == format::EnvironmentLine::Kind::Variable) {
            variables.push_back({widenBytes(line.name), widenBytes(line.value)});
        } else {
            logSkippedLine(line);
        }
    }
    return variables;
}

void applyApplicationEnvironment(const EnvironmentInputs& inputs) {
    if (inputs.applicationEnvironment.empty()) return;
    std::vector<std::pair<std::wstring, std::wstring>> variables = applicationVariables(inputs.applicationEnvironment);
    for (auto& [name, value] : variables) expandVariablesW(value, false);
    for (const auto& [name, value] : variables) {
        if (SetEnvironmentVariableW(name.c_str(), value.c_str())) {
            diag::logMessage(L"application environment %s set", name);  // values may be secrets
        } else {
            const DWORD error = GetLastError();
            diag::logError(L"application environment %s not set (%d)", name, error);
        }
        setRuntimeVariable(platform::toFileCodePage(name), platform::toFileCodePage(value));
    }
}

void* addDllDirectory(const std::string& directory) {
    using AddDllDirectoryProc = DLL_DIRECTORY_COOKIE(WINAPI*)(PCWSTR);
    auto add = kernel32Entry<AddDllDirectoryProc>("AddDllDirectory");
    if (!add) return nullptr;
    const std::wstring wide = platform::fromFileCodePage(directory);
    if (wide.empty() || wide.size() >= kMaxPath) return nullptr;
    diag::logMessage(L"Adding DLL directory %s", wide);
    return add(wide.c_str());
}

void removeDllDirectory(void* cookie) {
    // Accepts the null that addDllDirectory may return, so callers can pass its result on
    // unchecked.
    if (!cookie) return;
    using RemoveDllDirectoryProc = BOOL(WINAPI*)(DLL_DIRECTORY_COOKIE);
    auto remove = kernel32Entry<RemoveDllDirectoryProc>("RemoveDllDirectory");
    if (!remove) return;
    diag::logMessage(L"Removing DLL directory");
    remove(cookie);
}

}  // namespace runko::env
