// The 8.3 short form of a path as the command interpreter reports it: the last
// resort for an executable path that neither its long nor its short form can
// write in the file code page.
//
// The path never becomes part of any text cmd.exe parses. It is the value of a
// variable of the child's own environment block; the command reads it back
// with "for /f" over the output of "set <variable>", so it only ever exists as
// the value of a FOR variable, which cmd substitutes after it has split the
// line into commands and does not search for %references% (nor, with /V:OFF,
// for !references!). Neither & | < > ^ ( ) nor % in a path can therefore
// change what runs. /D keeps the registry's AutoRun commands out, and only the
// line of our own variable is echoed. A path with a double quote, a control
// character or a wildcard is refused: it cannot name a file, and a line end
// would split the value.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "diag/log.h"
#include "env/paths.h"
#include "env/paths_internal.h"
#include "platform/handles.h"
#include "platform/spawn.h"
#include "platform/win32.h"

namespace runko::env {
namespace {

constexpr DWORD kShellOutputLimit = 6000;
// cmd has closed its output when reading ends; this only bounds the wait for
// the process to finish ending.
constexpr DWORD kShellExitWaitMs = 10000;

bool canPassToShell(const std::wstring& path) {
    if (path.empty()) return false;
    return std::none_of(path.begin(), path.end(),
                        [](wchar_t c) { return c < 0x20 || c == 0x7F || c == L'"' || c == L'*' || c == L'?'; });
}

std::wstring variableName(const std::wstring& entry) {
    // "=C:=C:\dir" entries have a leading "=" that belongs to the name.
    const size_t equals = entry.find(L'=', 1);
    return entry.substr(0, equals);
}

bool namesEqual(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}
bool nameLess(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_LESS_THAN;
}

// This process's environment with one variable set, as a UTF-16 environment
// block; the entry goes where it belongs in the (sorted) block.
std::wstring environmentBlockWith(const std::wstring& name, const std::wstring& value) {
    std::vector<std::wstring> entries = platform::environmentBlock();
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const std::wstring& e) { return namesEqual(variableName(e), name); }),
                  entries.end());
    auto at = std::find_if(entries.begin(), entries.end(),
                           [&](const std::wstring& e) { return e[0] != L'=' && nameLess(name, variableName(e)); });
    entries.insert(at, name + L"=" + value);

    std::wstring block;
    for (const std::wstring& e : entries) {
        block += e;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

std::wstring windowsDirectory() {
    std::wstring directory(kMaxPath, L'\0');
    const UINT length = GetWindowsDirectoryW(directory.data(), UINT(directory.size()));
    directory.resize(length < directory.size() ? length : 0);
    return directory;
}

std::string readAll(HANDLE pipe) {
    std::string output(kShellOutputLimit, '\0');
    DWORD total = 0;
    while (total < kShellOutputLimit) {
        DWORD got = 0;
        if (!ReadFile(pipe, output.data() + total, kShellOutputLimit - total, &got, nullptr) || got == 0) break;
        total += got;
    }
    output.resize(total);
    return output;
}

// The exit code once the process has ended; none (after ending it) when it is
// still running.
std::optional<DWORD> finishedExitCode(HANDLE process) {
    const bool ended = WaitForSingleObject(process, kShellExitWaitMs) == WAIT_OBJECT_0;
    DWORD exitCode = STILL_ACTIVE;
    if (!GetExitCodeProcess(process, &exitCode)) exitCode = STILL_ACTIVE;
    diag::logMessage(L"Exit Code %d", exitCode);
    if (!ended || exitCode == STILL_ACTIVE) {
        diag::logMessage(L"Terminating process");
        TerminateProcess(process, 1);
        return std::nullopt;
    }
    return exitCode;
}

}  // namespace

std::optional<std::string> shortPathViaShell(const std::wstring& path) {
    if (!canPassToShell(path)) {
        diag::logMessage(L"not passing path to cmd.exe: %s", path);
        return std::nullopt;
    }
    const std::wstring program = windowsDirectory() + L"\\system32\\cmd.exe";
    const std::wstring variable = kShellPathVariable;
    platform::SpawnRequest request;
    request.application = program.c_str();
    request.commandLine = L"\"" + program + L"\" /D /V:OFF /C for /f \"tokens=1* delims==\" %A in ('set " + variable +
                          L"') do @if \"%A\"==\"" + variable + L"\" echo %~sB";
    diag::logMessage(L"executing %s", request.commandLine);
    std::wstring environment = environmentBlockWith(variable, path);
    request.environment = environment.data();
    request.creationFlags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
    platform::SpawnedProcess spawned;
    platform::SpawnFailure failure;
    if (!platform::spawnWithPipes(request, spawned, failure)) {
        if (const wchar_t* call = platform::failedOutputPipeCall(failure.step)) {
            diag::logMessage(L"%s error (%d)", call, failure.error);
        } else {
            diag::logMessage(L"could not execute cmd.exe");
        }
        return std::nullopt;
    }
    platform::UniqueHandle process = std::move(spawned.process);

    const std::string output = readAll(spawned.output.get());
    diag::logMessage(L"finished reading from cmd.exe %d \"%S\"", output.size(), output);
    spawned.output.reset();

    const std::optional<DWORD> exitCode = finishedExitCode(process.get());
    if (!exitCode || *exitCode != 0 || output.size() <= 5) return std::nullopt;
    const size_t lineEnd = output.find_first_of("\r\n");
    if (lineEnd == std::string::npos) return std::nullopt;
    std::string shortPath = output.substr(0, lineEnd);
    diag::logMessage(L"Using %S", shortPath);
    return shortPath;
}

}  // namespace runko::env
