// The supervision end to end with the real Java side: the service runs the
// bridge runtime (the machine's Linux JDK behind a Windows jvm.dll) with the
// real runko-runtime.jar and the bridge's probe application, under the
// prefix's service control manager. The probe's first argument says what the
// application does (wait, exit 3, a shutdown hook that takes its time, ...).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "service_support.h"
#include "support/test_paths.h"

namespace runko::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Turns the launcher's line ends into plain "\n", so the tests can compare whole outputs with ==
// instead of searching for pieces.
std::string out(const ProcessResult& r) { return withUnixLineEnds(r.stdoutBytes); }

std::wstring bridgeHome() { return binDirectory() + L"bridge"; }
std::wstring appsDir() { return binDirectory() + L"bridge-apps"; }

// A service whose application is the bridge probe with `probeArguments`.
format::OverlayTables probeTables(const std::string& probeArguments) {
    // Each withConfig returns the tables with one more setting, so the result has to be assigned
    // back or passed on. A test can set a key again later, as the missing-main-class test does
    // with Key::MainClass.
    format::OverlayTables tables = defaultTables(0);
    tables = withConfig(tables, Key::SearchSequence, "A" + utf8(bridgeHome()));
    tables =
        withConfig(tables, Key::ClassPath,
                   "A1" + utf8(appsDir() + L"\\runko-runtime.jar") + ";A1" + utf8(appsDir() + L"\\bridge-probe.jar"));
    tables = withConfig(tables, Key::MainClass, "bridgeapp.Probe");
    tables = withConfig(tables, Key::MinJavaVersion, "11");
    return withConfig(tables, Key::ProgramArguments, probeArguments);
}

// An unreadable log gives an empty string, so callers can poll before the service has written it.
// Own timestamps are taken out and line ends unified, which lets an expected text run over several
// lines.
std::string serviceLogText(const ServiceUnderTest& svc) {
    std::optional<std::vector<uint8_t>> bytes = readFileBytes(svc.serviceLog());
    return bytes ? withoutOwnTimestamps(withUnixLineEnds(std::string(bytes->begin(), bytes->end()))) : std::string();
}

// Polls every 50 ms and gives up after `timeoutMs`. The whole log is searched each time, so a text
// that an earlier run of the same service wrote counts as found.
bool waitForServiceLogText(const ServiceUnderTest& svc, const std::string& text, DWORD timeoutMs = 30000) {
    const DWORD start = GetTickCount();
    while (serviceLogText(svc).find(text) == std::string::npos) {
        // The subtraction is unsigned and stays right when the tick count wraps: from 0xFFFFFFF0
        // to 0x10 it gives 0x20, that is 32 ms.
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(50);
    }
    return true;
}

// With stopLines, the exact output of a plain /start and /stop. Tests compare for equality, so an
// extra warning or a missing line fails them.
std::string startLine(const ServiceUnderTest& svc) { return "Starting service '" + utf8(svc.name()) + "'.\n"; }
std::string stopLines(const ServiceUnderTest& svc) {
    return "Stopping service '" + utf8(svc.name()) + "'.\nService stopped\n";
}

// Starts the service and waits until the probe says it is waiting.
void startWaitingProbe(const ServiceUnderTest& svc) {
    // An ASSERT in a helper returns from the helper only, and the calling test goes on after it.
    // The wait for "waiting" matters because /start can return before the application's main has
    // got that far, and a stop sent then would test something else.
    ProcessResult r = svc.run({L"/start"});
    ASSERT_EQ(r.exitCode, 0u) << r;
    ASSERT_EQ(out(r), startLine(svc));
    ASSERT_TRUE(waitForServiceLogText(svc, "waiting\n")) << serviceLogText(svc);
}

// Asks the service manager for the process it runs the service in, which is the supervising
// process and not the application's child. Returns 0 when the service cannot be opened or queried,
// so callers must check for 0 before opening the process.
DWORD serviceProcessId(const std::wstring& name) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = manager ? OpenServiceW(manager, name.c_str(), SERVICE_QUERY_STATUS) : nullptr;
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    const bool ok = service && QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                                    sizeof status, &needed);
    // Either handle may be null here, as a failed open falls through to this point instead of
    // returning early.
    if (service) CloseServiceHandle(service);
    if (manager) CloseServiceHandle(manager);
    return ok ? status.dwProcessId : 0;
}

DWORD elapsedSince(DWORD start) { return GetTickCount() - start; }

// The private directory the service child made for its included files, from
// the child's diagnostic log.
std::wstring childPrivateDirectory(const ServiceUnderTest& svc) {
    // Goes through the messages of each child log and takes the first that starts with the marker,
    // or returns an empty path if none does. Callers assert that it is not empty, because a later
    // "path does not exist" check would pass for an empty path without showing anything.
    for (const std::vector<std::wstring>& child : svc.logs().child) {
        for (const std::wstring& message : child) {
            // 11 is the length of "Temp dir3: " with its trailing blank. The same number cuts the
            // marker off, so both must change together with the text.
            if (message.compare(0, 11, L"Temp dir3: ") == 0) return message.substr(11);
        }
    }
    return std::wstring();
}

// Declares one file in the tables, while its bytes come from oneIncludedFile. The count, the names
// and the list of contents have to agree, so a second file needs a change in both helpers.
format::OverlayTables withIncludedFile(format::OverlayTables tables) {
    return withConfig(withConfig(tables, Key::IncludedFileCount, "1"), Key::IncludedFileNames, "app.txt");
}
std::vector<std::vector<uint8_t>> oneIncludedFile() {
    const std::string included = "extracted for the service child\n";
    return {std::vector<uint8_t>(included.begin(), included.end())};
}

TEST(ServiceSupervision, ApplicationExitingWithThreeStopsTheServiceWithThatCodeAndItsOutputIsInTheServiceLog) {
    const std::wstring name = uniqueServiceName(L"exit3");
    ServiceUnderTest svc(name, probeTables("exit 3"));
    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
    const DWORD start = GetTickCount();
    // The exit code is not asserted here, since the application may end before or after /start
    // stops watching it. Both outcomes are accepted below; what is fixed is that the service ends
    // up stopped.
    ProcessResult r = svc.run({L"/start"});
    ASSERT_TRUE(waitForServiceState(name, SERVICE_STOPPED, 15000));
    EXPECT_LT(elapsedSince(start), 15000u);
    if (r.exitCode == 1) {
        EXPECT_THAT(out(r), HasSubstr("failed to start: it stopped with exit code 3. See the service log ")) << r;
    } else {
        EXPECT_EQ(out(r), startLine(svc)) << "the application ended after the settle time";
    }

    r = svc.run({L"/status"});
    // This 3 is what /status returns for a service that is not running, not the application's
    // code: after a forced stop with last exit code 5001 the status command returns 3 as well.
    EXPECT_EQ(r.exitCode, 3u) << r;
    EXPECT_EQ(out(r), "Not running.\nLast exit code: 3.\nLast run ended: failed.\n");
    std::optional<SERVICE_STATUS> status = serviceStatus(name);
    ASSERT_TRUE(status);
    // ERROR_SERVICE_SPECIFIC_ERROR tells the service manager to look for the real code in
    // dwServiceSpecificExitCode, so the application's 3 cannot be taken for a Win32 error number.
    EXPECT_EQ(status->dwWin32ExitCode, DWORD(ERROR_SERVICE_SPECIFIC_ERROR));
    EXPECT_EQ(status->dwServiceSpecificExitCode, 3u);
    EXPECT_TRUE(waitForNoProcesses(svc.exeName(), 5000));

    const std::string log = serviceLogText(svc);
    EXPECT_THAT(log, StartsWith("---- ")) << log;
    // One string over several lines also checks the order: the application's text, its shutdown
    // hook, then the supervisor's closing line with nothing in between.
    EXPECT_THAT(log, HasSubstr("exiting 3\nhook ran\n---- the service ended unexpectedly: its application ended "
                               "with exit code 3 while no stop was requested\n"))
        << "the application's last output, then the run's end";
}

TEST(ServiceSupervision, MissingMainClassMakesTheStartFailNamingTheServiceLog) {
    const std::wstring name = uniqueServiceName(L"nomain");
    format::OverlayTables tables = withConfig(probeTables("wait"), Key::MainClass, "bridgeapp.Missing");
    ServiceUnderTest svc(name, tables);
    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
    ProcessResult r = svc.run({L"/start"});
    EXPECT_EQ(r.exitCode, 1u) << r;
    const std::wstring logPath = svc.serviceLog();
    // Unlike the "exit 3" test, this one expects a single outcome: a missing main class ends the
    // child early enough for /start to see it and report the failure.
    EXPECT_EQ(out(r), startLine(svc) + "Service '" + utf8(name) +
                          "' failed to start: it stopped with exit code 1. See the service log " + utf8(logPath) +
                          "\n");
    EXPECT_THAT(serviceLogText(svc), HasSubstr("bridgeapp.Missing")) << "the Java side's error is kept";
    r = svc.run({L"/status"});
    EXPECT_EQ(out(r), "Not running.\nLast exit code: 1.\nLast run ended: failed.\n");
}

TEST(ServiceSupervision, ApplicationIgnoringTheStopIsEndedAfterTheStopTimeout) {
    const std::wstring name = uniqueServiceName(L"forced");
    // The hook would take 3600 s against a stop timeout of 5 s, so the application cannot end by
    // itself and only the forced path can finish this test in time.
    ServiceUnderTest svc(name, withIncludedFile(withConfig(probeTables("slow-stop 3600"), Key::StopTimeout, "5")),
                         oneIncludedFile());
    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
    startWaitingProbe(svc);
    // Supervisor and application child run from the same executable, so a running service shows as
    // two processes of that name.
    ASSERT_EQ(processesNamed(svc.exeName()).size(), 2u);
    // Read while the child is alive, so that its removal after the stop can be checked by path.
    const std::wstring privateDirectory = childPrivateDirectory(svc);
    ASSERT_FALSE(privateDirectory.empty());

    const DWORD start = GetTickCount();
    ProcessResult r = svc.run({L"/stop"});
    const DWORD took = elapsedSince(start);
    EXPECT_EQ(r.exitCode, 0u) << r;
    EXPECT_EQ(out(r), stopLines(svc));
    // The lower bound shows that the timeout was waited out; it lies half a second below the
    // configured 5 s to allow for timer inaccuracy. The upper bound stays below the 20 s that
    // /stop itself waits.
    EXPECT_GE(took, 4500u) << "the stop waited for the application first";
    EXPECT_LT(took, 15000u);
    EXPECT_TRUE(waitForNoProcesses(svc.exeName(), 5000)) << "nothing of the service is left";
    EXPECT_FALSE(pathExists(privateDirectory)) << "the ended child's private directory goes with the service";
    // Had the hook finished, the application would have ended in its own time and the forced
    // ending reported below would be wrong.
    EXPECT_THAT(serviceLogText(svc), Not(HasSubstr("slow hook done")));
    EXPECT_THAT(serviceLogText(svc), HasSubstr("---- the service was stopped by force after its stop timeout\n"));
    r = svc.run({L"/status"});
    // 5001 is the code reported for a forced end, which keeps it apart from a code of the
    // application's own.
    EXPECT_EQ(out(r), "Not running.\nLast exit code: 5001.\nLast run ended: forced after the stop timeout.\n");
    const StatusJson status = statusJsonOf(svc);
    EXPECT_EQ(status.exitCode, 3u);
    EXPECT_EQ(status["state"], "stopped");
    EXPECT_EQ(status["lastExitCode"], "5001") << status.text;
    EXPECT_EQ(status["lastEnding"], "forced after the stop timeout") << status.text;
}

TEST(ServiceSupervision, WithoutAStopTimeoutStopFailsWhileTheApplicationRunsAndALaterStopSucceeds) {
    const std::wstring name = uniqueServiceName(L"slow");
    // 25 s is chosen against the 20 s that /stop waits: long enough for the first /stop to give
    // up, short enough for the second one to see the end.
    ServiceUnderTest svc(name, probeTables("slow-stop 25"));
    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
    startWaitingProbe(svc);

    // A /restart meanwhile waits as long, finds the service still stopping
    // and starts nothing.
    std::future<ProcessResult> stop = std::async(std::launch::async, [&] { return svc.run({L"/stop"}); });
    // /restart must find the stop already pending. If it came first, it would send the stop itself
    // and print other lines than those expected.
    ASSERT_TRUE(waitForServiceState(name, SERVICE_STOP_PENDING, 5000));
    const ProcessResult restart = svc.run({L"/restart"});
    EXPECT_EQ(restart.exitCode, 1u) << restart;
    EXPECT_EQ(out(restart), "Service '" + utf8(name) +
                                "' is already stopping.\nError while stopping service: it has not stopped within 20 "
                                "seconds.\nCould not restart service '" +
                                utf8(name) + "': it has not stopped.\n");
    // Collects the /stop begun before the /restart; both wait 20 s, so it is finished or nearly so
    // by now.
    ProcessResult r = stop.get();
    EXPECT_EQ(r.exitCode, 1u) << r;
    EXPECT_EQ(out(r), "Stopping service '" + utf8(name) +
                          "'.\nError while stopping service: it has not stopped within 20 seconds.\n");
    // The failed wait cancels nothing: the service stays in its pending state and both processes
    // live on.
    EXPECT_EQ(serviceState(name), std::optional<DWORD>(SERVICE_STOP_PENDING));
    EXPECT_EQ(processesNamed(svc.exeName()).size(), 2u) << "the application still runs";

    // The stop goes on; a later /stop waits for its end.
    r = svc.run({L"/stop"});
    // About 20 of the hook's 25 s are gone by now, so this second wait of up to 20 s covers the
    // rest.
    EXPECT_EQ(r.exitCode, 0u) << r;
    EXPECT_EQ(out(r), "Service '" + utf8(name) + "' is already stopping.\nService stopped\n");
    EXPECT_THAT(serviceLogText(svc), HasSubstr("slow hook done\n")) << "the application ended in its own time";
    EXPECT_TRUE(waitForNoProcesses(svc.exeName(), 5000));
}

TEST(ServiceSupervision, RestartDuringASlowStopWaitsForItAndEndsRunning) {
    const std::wstring name = uniqueServiceName(L"restart");
    // 4 s lies well within the 20 s that /restart waits for the stop, so here the restart can go
    // through, unlike in the test with 25 s.
    ServiceUnderTest svc(name, probeTables("slow-stop 4"));
    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
    startWaitingProbe(svc);
    // A stop from elsewhere (the Services console), not waited for.
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_STOP);
    SERVICE_STATUS status{};
    // ControlService returns once the service has taken the request, not when it has stopped, so
    // the /restart below meets a stop still under way.
    EXPECT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
    CloseServiceHandle(service);
    CloseServiceHandle(manager);

    ProcessResult r = svc.run({L"/restart"});
    EXPECT_EQ(r.exitCode, 0u) << r;
    // "already stopping" shows that /restart joined the pending stop instead of sending its own,
    // and the start line comes only after "Service stopped".
    EXPECT_EQ(out(r), "Service '" + utf8(name) + "' is already stopping.\nService stopped\n" + startLine(svc));
    EXPECT_EQ(serviceState(name), std::optional<DWORD>(SERVICE_RUNNING));
    EXPECT_THAT(serviceLogText(svc), HasSubstr("slow hook done\n")) << "the first run ended in its own time";
    EXPECT_EQ(processesNamed(svc.exeName()).size(), 2u) << "one service process, one application";
}

TEST(ServiceSupervision, KilledServiceProcessTakesTheApplicationWithItAndItsPrivateDirectoryGoesAtTheNextStart) {
    const std::wstring name = uniqueServiceName(L"killed");
    ServiceUnderTest svc(name, withIncludedFile(probeTables("wait")), oneIncludedFile());
    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
    startWaitingProbe(svc);
    ASSERT_EQ(processesNamed(svc.exeName()).size(), 2u);
    const std::wstring privateDirectory = childPrivateDirectory(svc);
    ASSERT_FALSE(privateDirectory.empty());
    // Checked before the kill, so that the later checks on the directory speak of one that was
    // really made and filled.
    ASSERT_TRUE(pathExists(privateDirectory + L"\\app.txt"));

    const DWORD servicePid = serviceProcessId(name);
    ASSERT_NE(servicePid, 0u);
    // PROCESS_TERMINATE is for the kill, SYNCHRONIZE for the wait on the handle after it.
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, servicePid);
    ASSERT_TRUE(process);
    const DWORD killedAt = GetTickCount();
    // TerminateProcess gives the supervisor no chance to run any cleanup, and it may return before
    // the process is gone, hence the wait that follows.
    ASSERT_TRUE(TerminateProcess(process, 9));
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
    EXPECT_TRUE(waitForNoProcesses(svc.exeName(), 5000)) << "the application ended with its supervisor";
    EXPECT_LT(elapsedSince(killedAt), 5000u);
    // This also makes the final check meaningful: the directory outlives the kill, so its absence
    // at the end is the work of the next start.
    EXPECT_TRUE(pathExists(privateDirectory)) << "nothing of the killed run could remove it";

    // The next service start removes what a run that is gone left behind,
    // and only that. Wine's service manager keeps answering "running" for
    // the killed service (Windows marks it stopped), so there another
    // service's start shows it.
    if (serviceState(name) == std::optional<DWORD>(SERVICE_STOPPED)) {
        startWaitingProbe(svc);
        EXPECT_EQ(processesNamed(svc.exeName()).size(), 2u) << "exactly one service process and one application";
    } else {
        // Puts into the test report which branch ran, as the test passes either way.
        RecordProperty("killed", "the service manager still reports the killed service running");
        // This service has no included file of its own, and its name differs from the killed
        // one's: the cleanup is not tied to the service that left the directory.
        ServiceUnderTest next(uniqueServiceName(L"next"), probeTables("wait"));
        ASSERT_EQ(next.run({L"/install"}).exitCode, 0u);
        startWaitingProbe(next);
        EXPECT_EQ(out(next.run({L"/stop"})), stopLines(next));
    }
    EXPECT_FALSE(pathExists(privateDirectory)) << "the orphaned private directory is gone";
    // Cuts the path at its last "_dir" to get the reserving file's name: a directory ending in
    // "abc_dir" belongs to a file "abc" beside it.
    EXPECT_FALSE(pathExists(privateDirectory.substr(0, privateDirectory.rfind(L"_dir"))))
        << "with the file that reserved its name";
}

// The start arguments as the service manager hands them over (StartServiceW,
// as the Services console or `sc start` send them) reach the application one
// for one.
TEST(ServiceSupervision, StartArgumentsWithTabsQuotesAndBackslashesArriveAsSent) {
    const std::wstring name = uniqueServiceName(L"args");
    ServiceUnderTest svc(name, probeTables("report"));
    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
    // The service manager puts the service name in front itself. Wine hands
    // the arguments over as one double-zero-ended list, so an empty argument
    // would end it there: empty ones are shown by the unit tests.
    const wchar_t* arguments[] = {L"a\tb", L"say \"hi\"", L"back\\", L"\"\"", L"two  blanks"};
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_START);
    ASSERT_TRUE(service);
    // The array holds the application's arguments only, five of them, which is the count=5
    // expected below.
    EXPECT_TRUE(StartServiceW(service, DWORD(std::size(arguments)), arguments)) << GetLastError();
    CloseServiceHandle(service);
    CloseServiceHandle(manager);

    EXPECT_TRUE(waitForServiceState(name, SERVICE_STOPPED, 15000)) << "the report ends the application";
    const std::string log = serviceLogText(svc);
    // Standard error travels apart from standard output, so lines are
    // checked one by one.
    for (const char* line : {"count=5\n", "arg=a\tb units=61 9 62\n", "arg=say \"hi\" units=73 61 79 20 22 68 69 22\n",
                             "arg=back\\ units=62 61 63 6b 5c\n", "arg=\"\" units=22 22\n",
                             "arg=two  blanks units=74 77 6f 20 20 62 6c 61 6e 6b 73\n"}) {
        // The units are the characters' codes in hexadecimal, so a lost or doubled character shows
        // even where the text looks alike: a, tab, b gives 61 9 62. The argument of two quotes
        // must arrive as 22 22 and not be read as an empty one.
        EXPECT_THAT(log, HasSubstr(line)) << log;
    }
    std::optional<SERVICE_STATUS> status = serviceStatus(name);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->dwWin32ExitCode, 0u) << "the report ends cleanly";
}

TEST(ServiceSupervision, InstallWhileAnotherProgramHoldsTheServiceOpenKeepsAWorkingService) {
    const std::wstring name = uniqueServiceName(L"held");
    ServiceUnderTest svc(name, probeTables("wait"));
    // Installed as demand start first, so that the automatic start found later can only come from
    // the second install.
    ASSERT_EQ(svc.run({L"/install-demand"}).exitCode, 0u);
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    // While any handle to a service is open, Windows only marks a deleted service for deletion and
    // refuses to create one of the same name. An install that deleted and created anew would fail
    // here, so this holds /install to updating in place.
    SC_HANDLE held = OpenServiceW(manager, name.c_str(), SERVICE_QUERY_CONFIG);
    ASSERT_TRUE(held) << "the other program's handle";

    ProcessResult r = svc.run({L"/install-auto"});
    EXPECT_EQ(r.exitCode, 0u) << r;
    EXPECT_EQ(out(r), "Service is already stopped.\nInstalled service '" + utf8(name) + "'.\n");
    std::optional<ServiceConfig> config = serviceConfig(name);
    ASSERT_TRUE(config) << "the service is still there";
    EXPECT_EQ(config->startType, DWORD(SERVICE_AUTO_START)) << "and updated in place";
    startWaitingProbe(svc);
    EXPECT_EQ(out(svc.run({L"/stop"})), stopLines(svc));
    // Closed only at the end, so that the update, the start and the stop all happen with the
    // foreign handle open.
    CloseServiceHandle(held);
    CloseServiceHandle(manager);
}

// The Unix path Wine maps a Windows path to: the Linux JVM behind the bridge
// opens files given as application arguments by this name.
std::string unixPath(const std::wstring& path) {
    using UnixFileName = char*(CDECL*)(LPCWSTR);
    // Only Wine's kernel32 exports this function. Elsewhere the lookup gives null and the result
    // is an empty string, which callers assert against.
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    auto map =
        reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(GetProcAddress(kernel32, "wine_get_unix_file_name")));
    char* mapped = map ? map(path.c_str()) : nullptr;
    if (!mapped) return std::string();
    std::string result = mapped;
    // The string comes from the process heap and belongs to the caller, so it is copied before it
    // is freed.
    HeapFree(GetProcessHeap(), 0, mapped);
    return result;
}

// [service.restart] with the given delay, max and window (seconds); a
// negative window leaves it out.
format::OverlayTables withRestart(format::OverlayTables tables, int delay, int max, int window = 600) {
    tables = withConfig(tables, Key::RestartDelay, std::to_string(delay));
    tables = withConfig(tables, Key::RestartMax, std::to_string(max));
    // Leaving the key out is different from setting a value: the launcher's own default window
    // then applies.
    return window < 0 ? tables : withConfig(tables, Key::RestartWindow, std::to_string(window));
}

TEST(ServiceRestart, ApplicationFailingTwiceIsRestartedTwiceAndKeepsRunning) {
    const std::wstring name = uniqueServiceName(L"recovers");
    TempFolder state;
    // Each restart is a new process that remembers nothing, so the probe counts its runs in a
    // file. The test owns the folder, so the count begins anew with each test.
    const std::string counter = unixPath(state.file(L"runs.txt"));
    ASSERT_FALSE(counter.empty());
    ServiceUnderTest svc(name, withRestart(probeTables("fail-first 2 \"" + counter + "\""), 1, 3));
    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
    ProcessResult r = svc.run({L"/start"});
    // The first run fails, yet /start succeeds: the service process stays up and restarts the
    // application inside the same service run.
    EXPECT_EQ(r.exitCode, 0u) << r;
    ASSERT_TRUE(waitForServiceLogText(svc, "waiting\n")) << serviceLogText(svc);
    const std::string log = serviceLogText(svc);
    EXPECT_THAT(
        log,
        HasSubstr("failing run 1\nhook ran\n---- the application ended with exit code 3; restart 1 of 3 in 1 s\n"));
    EXPECT_THAT(
        log,
        HasSubstr("failing run 2\nhook ran\n---- the application ended with exit code 3; restart 2 of 3 in 1 s\n"));
    // Two failures use two of the three allowed restarts, and the third run stays up, so no
    // further restart may be logged.
    EXPECT_EQ(occurrences(log, "; restart "), 2u);
    EXPECT_EQ(serviceState(name), std::optional<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(processesNamed(svc.exeName()).size(), 2u) << "one service process, one application";
    EXPECT_EQ(out(svc.run({L"/stop"})), stopLines(svc));
}

TEST(ServiceRestart, AlwaysFailingApplicationIsRestartedMaxTimesThenTheServiceStopsWithItsCode) {
    const std::wstring name = uniqueServiceName(L"gives");
    // Without a window the restarts count over the default ten minutes.
    ServiceUnderTest svc(name, withRestart(probeTables("exit 3"), 0, 2, -1));
    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
    // The result is left unchecked, as the service may give up before or after /start has stopped
    // watching it.
    svc.run({L"/start"});
    ASSERT_TRUE(waitForServiceState(name, SERVICE_STOPPED, 30000));
    const std::string log = serviceLogText(svc);
    EXPECT_EQ(occurrences(log, "exiting 3\n"), 3u) << log;
    EXPECT_EQ(occurrences(log, "; restart "), 2u) << log;
    EXPECT_THAT(log, HasSubstr("---- the application ended with exit code 3; no restart left (2 within the window)\n"));
    ProcessResult r = svc.run({L"/status"});
    EXPECT_EQ(out(r), "Not running.\nLast exit code: 3.\nLast run ended: failed.\n")
        << "the service manager's recovery takes over";
}

TEST(ServiceRestart, StopDuringTheRestartDelayStopsCleanly) {
    const std::wstring name = uniqueServiceName(L"delay");
    // The 60 s delay gives the stop a wide gap in which no application runs.
    ServiceUnderTest svc(name, withRestart(probeTables("exit 3"), 60, 3));
    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
    svc.run({L"/start"});
    ASSERT_TRUE(waitForServiceLogText(svc, "; restart 1 of 3 in 60 s\n")) << serviceLogText(svc);
    const DWORD start = GetTickCount();
    ProcessResult r = svc.run({L"/stop"});
    EXPECT_EQ(r.exitCode, 0u) << r;
    EXPECT_EQ(out(r), stopLines(svc));
    // Far less than the 60 s delay, so the stop must have broken off the wait and not sat it out.
    EXPECT_LT(elapsedSince(start), 10000u);
    std::optional<SERVICE_STATUS> status = serviceStatus(name);
    ASSERT_TRUE(status);
    // The application's last exit code was 3, but a stop that was asked for during the delay ends
    // the service with 0.
    EXPECT_EQ(status->dwWin32ExitCode, 0u) << "a clean stop";
    EXPECT_EQ(occurrences(serviceLogText(svc), "exiting 3\n"), 1u) << "no second start";
    EXPECT_TRUE(waitForNoProcesses(svc.exeName(), 5000));
}

// An application that catches OutOfMemoryError and goes on: with
// java.on_out_of_memory = "exit" the real JVM ends at the first one and the
// restart policy starts the application again; with "keep" it limps on.
TEST(ServiceOutOfMemory, ExitEndsTheJvmAtTheFirstOneAndTheRestartPolicyTakesOverKeepLetsItLimpOn) {
    for (const char* choice : {"exit", "keep"}) {
        SCOPED_TRACE(choice);
        const std::wstring name = uniqueServiceName(fromUtf8(std::string("oom") + choice));
        TempFolder state;
        const std::string counter = unixPath(state.file(L"runs.txt"));
        ASSERT_FALSE(counter.empty());
        // One restart with no delay is all "exit" needs: run 1 meets the error and ends, run 2
        // reaches "waiting".
        format::OverlayTables tables = withRestart(probeTables("oom-first \"" + counter + "\""), 0, 1);
        // The small heap makes the OutOfMemoryError come soon and without using up the machine's
        // memory.
        tables = withConfig(withConfig(tables, Key::VmParameters, "-Xmx24m"), Key::OnOutOfMemory, choice);
        ServiceUnderTest svc(name, tables);
        ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
        ASSERT_EQ(svc.run({L"/start"}).exitCode, 0u);
        // The choices end at different lines: "exit" is settled when the second run waits, "keep"
        // when the first run has caught the error and gone on.
        ASSERT_TRUE(
            waitForServiceLogText(svc, std::string(choice) == "exit" ? "waiting\n" : "survived OutOfMemoryError\n"))
            << serviceLogText(svc);
        const std::string log = serviceLogText(svc);
        if (std::string(choice) == "exit") {
            // This is HotSpot's own message when it ends at an OutOfMemoryError, so the JVM ended
            // itself and the application did not choose to exit.
            EXPECT_THAT(log, HasSubstr("Terminating due to java.lang.OutOfMemoryError")) << log;
            EXPECT_THAT(log, Not(HasSubstr("survived OutOfMemoryError"))) << "no application code ran after it";
            EXPECT_THAT(log, HasSubstr("; restart 1 of 1 in 0 s\n")) << log;
            EXPECT_THAT(log, Not(HasSubstr("is not supported"))) << "HotSpot has the option";
        } else {
            // Something that must not happen can only be given time to happen. The restart delay
            // is 0, so a wrong restart would be logged soon; the log is read again after the
            // pause.
            Sleep(1500);
            EXPECT_THAT(serviceLogText(svc), Not(HasSubstr("; restart "))) << "the JVM goes on";
        }
        EXPECT_EQ(serviceState(name), std::optional<DWORD>(SERVICE_RUNNING));
        EXPECT_EQ(out(svc.run({L"/stop"})), stopLines(svc));
    }
}

}  // namespace
}  // namespace runko::test
