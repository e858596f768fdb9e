// What a start of the real runko.exe loads: USER32 (and, under Wine, the
// display driver behind it) only when a dialog or the window activation needs
// it, ADVAPI32 only when the registry, services or security are used. The modules are read as the system loads them,
// with runko.exe started under the debugging interface of the system: every DLL load of the process is reported, also
// those of modules that later unload again.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "launch_support.h"

namespace runko::test {
namespace {

using ::testing::Contains;
using ::testing::Not;

std::wstring lowerFileName(const std::wstring& path) {
    std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
    std::transform(name.begin(), name.end(), name.begin(), [](wchar_t c) { return wchar_t(towlower(c)); });
    return name;
}

// The file name of a module from the handle that the load event carries.
std::wstring moduleName(HANDLE file) {
    if (!file) return L"(unnamed)";
    std::wstring path(32768, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(file, path.data(), DWORD(path.size()), FILE_NAME_NORMALIZED);
    CloseHandle(file);
    if (length == 0 || length >= path.size()) return L"(unnamed)";
    path.resize(length);
    return lowerFileName(path);
}

struct LoadedModules {
    std::vector<std::wstring> names;  // lower-case file names, in load order
    DWORD exitCode = 0;
    bool ended = false;
};

// Runs the command line to its end under the debugging interface, its standard
// handles on NUL, with the environment of launcherOptions, and collects the
// file name of every DLL it loads.
LoadedModules modulesLoadedBy(const std::wstring& commandLine, const ProcessOptions& options) {
    LoadedModules loaded;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
    std::wstring environment = environmentBlock(options);
    std::wstring line = commandLine;
    PROCESS_INFORMATION info{};
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                        DEBUG_ONLY_THIS_PROCESS | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
                                        environment.data(), nullptr, &startup, &info);
    CloseHandle(nul);
    if (!started) {
        ADD_FAILURE() << "CreateProcessW failed with error " << GetLastError();
        return loaded;
    }
    const DWORD begin = GetTickCount();
    while (!loaded.ended && GetTickCount() - begin < 30000) {
        DEBUG_EVENT event{};
        if (!WaitForDebugEvent(&event, 1000)) continue;
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
            case CREATE_PROCESS_DEBUG_EVENT:
                if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
                break;
            case LOAD_DLL_DEBUG_EVENT:
                loaded.names.push_back(moduleName(event.u.LoadDll.hFile));
                break;
            case EXCEPTION_DEBUG_EVENT:
                // The initial breakpoint is the debugger's; every other exception
                // goes to the process's own handlers.
                if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                    status = DBG_EXCEPTION_NOT_HANDLED;
                break;
            case EXIT_PROCESS_DEBUG_EVENT:
                loaded.exitCode = event.u.ExitProcess.dwExitCode;
                loaded.ended = true;
                break;
            default:
                break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    if (!loaded.ended) {
        TerminateProcess(info.hProcess, 1);
        ADD_FAILURE() << "the process did not end";
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return loaded;
}

std::string listed(const std::vector<std::wstring>& names) {
    std::string text;
    for (const std::wstring& name : names) text += utf8(name) + " ";
    return text;
}

// The check itself sees USER32: a program that imports it.
TEST(StartupModules, ALoadOfUser32IsSeen) {
    LauncherFolder where;
    const LoadedModules loaded =
        modulesLoadedBy(L"\"" + binDirectory() + L"msgbox_probe.exe\"", launcherOptions(where));
    EXPECT_TRUE(loaded.ended);
    EXPECT_THAT(loaded.names, Contains(L"user32.dll")) << listed(loaded.names);
    EXPECT_THAT(loaded.names, Contains(L"kernel32.dll")) << listed(loaded.names);
}

struct StartCase {
    const char* name;
    std::vector<std::wstring> arguments;
    bool withRuntime;  // the stand-in runtime beside the executable
    DWORD exitCode;
};
void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class StartupModulesOf : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartupModulesOf, NoUser32WithoutADialog) {
    launch_e2e::StandInLaunch launch;
    if (!GetParam().withRuntime) launch.set(Key::SearchSequence, "B.\\no-such-runtime");
    const std::wstring exe =
        writePackagedExe(launch.where.folder.path(), L"runkotest.exe", launch.tables);  // console kind: no dialogs
    std::wstring commandLine = L"\"" + exe + L"\"";
    for (const std::wstring& argument : GetParam().arguments) commandLine += L" " + quoteArgument(argument);
    const LoadedModules loaded = modulesLoadedBy(commandLine, launcherOptions(launch.where));
    ASSERT_TRUE(loaded.ended);
    EXPECT_EQ(loaded.exitCode, GetParam().exitCode);
    EXPECT_THAT(loaded.names, Contains(L"kernel32.dll")) << listed(loaded.names);
    // A runtime's jvm.dll may load USER32 itself (a real one imports it, the
    // stand-in loads it for its window behaviour): what counts is the
    // launcher's own start, up to the runtime's library.
    const auto jvm = std::find(loaded.names.begin(), loaded.names.end(), L"jvm.dll");
    EXPECT_EQ(jvm != loaded.names.end(),
              GetParam().exitCode == 0 && GetParam().arguments == std::vector<std::wstring>{L"/run"});
    EXPECT_THAT(std::vector<std::wstring>(loaded.names.begin(), jvm), Not(Contains(L"user32.dll")))
        << listed(loaded.names);
}

// The usage line needs neither the registry nor services: ADVAPI32 is
// delay-loaded and stays out as well.
TEST(StartupModules, TheUsageLineLoadsNoAdvapi32) {
    LauncherFolder where;
    const std::wstring exe = writePackagedExe(where.folder.path(), L"runkotest.exe", defaultTables());
    const LoadedModules loaded = modulesLoadedBy(L"\"" + exe + L"\" /?", launcherOptions(where));
    ASSERT_TRUE(loaded.ended);
    EXPECT_EQ(loaded.exitCode, 0u);
    EXPECT_THAT(loaded.names, Not(Contains(L"advapi32.dll"))) << listed(loaded.names);
    EXPECT_THAT(loaded.names, Not(Contains(L"user32.dll"))) << listed(loaded.names);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, StartupModulesOf,
    ::testing::Values(StartCase{"usage", {L"/?"}, true, 0},
                      StartCase{"verb_status_of_an_unknown_service", {L"/status", L"rko-no-such-service"}, true, 4},
                      StartCase{"service_process_outside_the_service_manager", {}, true, 0},
                      StartCase{"console_run_to_the_main_return", {L"/run"}, true, 0},
                      StartCase{"console_run_failing_with_a_console_message", {L"/run"}, false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace runko::test
