// A service's JVM that becomes unwell: its error reports and heap dumps go to
// the service's crash folder, a crash is named in the service log, only the
// newest crash files are kept, and the choice to end the JVM on
// OutOfMemoryError reaches the JVM and the service log. The stand-in JVM
// records the options it was given and, in its crash mode, writes an error
// report as HotSpot does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "service_support.h"
#include "standins/transcript.h"
#include "support/process.h"
#include "support/test_paths.h"

namespace runko::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class ServiceHealth : public ::testing::Test {
protected:
    TempFolder runtimeFolder;
    std::wstring home = runtimeFolder.subfolder(L"jre");
    std::wstring transcriptPath = runtimeFolder.file(L"transcript.txt");

    void SetUp() override { ASSERT_TRUE(layStandInRuntime(home)); }
    ~ServiceHealth() override { forgetCachedRuntimesBelow(runtimeFolder.path()); }

    std::vector<std::string> options() const {
        std::optional<std::vector<uint8_t>> bytes = readFileBytes(transcriptPath);
        if (!bytes) return {};
        return standin::transcriptOptions(standin::transcriptLines(std::string(bytes->begin(), bytes->end())));
    }
    bool waitForOptions(DWORD timeoutMs = 20000) const {
        const DWORD begin = GetTickCount();
        while (options().empty()) {
            if (GetTickCount() - begin > timeoutMs) return false;
            Sleep(50);
        }
        return true;
    }
    // The executable is named after the service.
    static std::wstring crashFolderOf(const ServiceUnderTest& svc) {
        return svc.where().folder.file(svc.name() + L"." + svc.name() + L".crash");
    }
    // Its text with the timestamps of the service's own lines taken out.
    static std::wstring serviceLog(const ServiceUnderTest& svc) {
        std::optional<std::vector<uint8_t>> bytes = readFileBytes(svc.serviceLog());
        return bytes ? fromUtf8(withoutOwnTimestamps(withUnixLineEnds(std::string(bytes->begin(), bytes->end()))))
                     : std::wstring();
    }
};

TEST_F(ServiceHealth, TheJvmsReportsAndDumpsGoToTheCrashFolderAndOutOfMemoryEndsItWhenAsked) {
    const std::wstring name = uniqueServiceName(L"oom");
    ServiceUnderTest svc(
        name, withConfig(standInServiceTables(home, transcriptPath, "waitstop"), Key::OnOutOfMemory, "exit"));
    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
    ASSERT_EQ(svc.run({L"/start"}).exitCode, 0u);
    ASSERT_TRUE(waitForOptions()) << "the stand-in JVM was created";

    const std::string folder = utf8(crashFolderOf(svc));
    const std::vector<std::string> given = options();
    EXPECT_THAT(given, Contains("-XX:ErrorFile=" + folder + "\\hs_err_pid%p.log"));
    EXPECT_THAT(given, Contains("-XX:HeapDumpPath=" + folder)) << "a folder: the JVM names each dump itself";
    EXPECT_THAT(given, Contains("-XX:+ExitOnOutOfMemoryError"));
    EXPECT_TRUE(pathExists(crashFolderOf(svc))) << "made before the JVM needs it";
    EXPECT_THAT(utf8(serviceLog(svc)), HasSubstr("---- on OutOfMemoryError the JVM ends and the restart policy"));

    EXPECT_EQ(svc.run({L"/stop"}).exitCode, 0u);
    EXPECT_TRUE(waitForNoProcesses(svc.exeName()));
}

// The health check's settings reach the service child's JVM as the
// properties the runtime jar's health check reads.
TEST_F(ServiceHealth, TheHealthCheckSettingsReachTheJvmAsProperties) {
    const std::wstring name = uniqueServiceName(L"hck");
    format::OverlayTables tables = standInServiceTables(home, transcriptPath, "waitstop");
    tables = withConfig(tables, Key::JavaHealthClass, "com.example.App");
    tables = withConfig(tables, Key::JavaHealthMethod, "alive");
    tables = withConfig(tables, Key::WatchdogUrl, "http://localhost:8080/health?deep=1");
    ServiceUnderTest svc(name, tables);
    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
    ASSERT_EQ(svc.run({L"/start"}).exitCode, 0u);
    ASSERT_TRUE(waitForOptions()) << "the stand-in JVM was created";
    const std::vector<std::string> given = options();
    EXPECT_THAT(given, Contains("-Drunko.healthClass=com.example.App"));
    EXPECT_THAT(given, Contains("-Drunko.healthMethod=alive"));
    EXPECT_THAT(given, Contains("-Drunko.healthUrl=http://localhost:8080/health?deep=1"));
    EXPECT_EQ(svc.run({L"/stop"}).exitCode, 0u);
    EXPECT_TRUE(waitForNoProcesses(svc.exeName()));
}

// Monitoring reads the service process's record: the application's process
// and uptime while it runs, and once stopped why the last run ended, each
// with the exit code of /status's table.
TEST_F(ServiceHealth, StatusAsJsonWhileRunningAndOnceStopped) {
    const std::wstring name = uniqueServiceName(L"json");
    ServiceUnderTest svc(name, standInServiceTables(home, transcriptPath, "waitstop"));
    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
    StatusJson status = statusJsonOf(svc);
    EXPECT_EQ(status.exitCode, 3u);
    EXPECT_EQ(status["state"], "stopped");
    EXPECT_TRUE(status.isNull("pid") && status.isNull("lastExitCode")) << "never ran: " << status.text;

    ASSERT_EQ(svc.run({L"/start"}).exitCode, 0u);
    ASSERT_TRUE(waitForOptions()) << "the stand-in JVM was created";
    Sleep(1100);
    status = statusJsonOf(svc);
    EXPECT_EQ(status.exitCode, 0u);
    EXPECT_EQ(status["state"], "running");
    const std::vector<DWORD> processes = processesNamed(svc.exeName());
    ASSERT_FALSE(status.isNull("pid")) << status.text;
    ASSERT_FALSE(status.isNull("servicePid")) << status.text;
    EXPECT_THAT(processes, Contains(DWORD(std::stoul(status["pid"]))));
    EXPECT_THAT(processes, Contains(DWORD(std::stoul(status["servicePid"]))));
    EXPECT_NE(status["pid"], status["servicePid"]);
    EXPECT_GE(std::stoul(status["uptimeSeconds"]), 1u) << status.text;
    EXPECT_EQ(status["restarts"], "0");
    const std::string lines = withUnixLineEnds(svc.run({L"/status"}).stdoutBytes);
    EXPECT_THAT(lines, StartsWith("Running.\nApplication process: " + status["pid"] + ", up 0h 00m "));
    EXPECT_THAT(lines, HasSubstr("\nRestarts since the service started: 0.\n"));

    ASSERT_EQ(svc.run({L"/stop"}).exitCode, 0u);
    ASSERT_TRUE(waitForNoProcesses(svc.exeName()));
    status = statusJsonOf(svc);
    EXPECT_EQ(status.exitCode, 3u);
    EXPECT_EQ(status["state"], "stopped");
    EXPECT_TRUE(status.isNull("pid") && status.isNull("uptimeSeconds")) << status.text;
    EXPECT_EQ(status["lastExitCode"], "0") << status.text;
    EXPECT_EQ(status["lastEnding"], "stop request") << status.text;
}

TEST_F(ServiceHealth, ACrashIsNamedInTheServiceLogAndOnlyTheNewestCrashFilesAreKept) {
    const std::wstring name = uniqueServiceName(L"crash");
    ServiceUnderTest svc(name, withConfig(standInServiceTables(home, transcriptPath, "crash"), Key::CrashKeep, "2"));
    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
    // Reports of earlier runs, older than the one to come, and a file of the
    // operator's own that no pruning may take.
    const std::wstring folder = crashFolderOf(svc);
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    for (const wchar_t* old : {L"hs_err_pid1.log", L"hs_err_pid2.log", L"java_pid3.hprof", L"notes.txt"}) {
        ASSERT_TRUE(writeFileBytes(folder + L"\\" + old, {'x'}));
        Sleep(20);
    }

    svc.run({L"/start"});
    ASSERT_TRUE(waitForServiceLog(svc.exe(), L"exiting")) << "the service process ends after the crash";
    const std::wstring log = serviceLog(svc);
    const std::wstring named = L"---- the JVM crashed; its error report is ";
    const size_t at = log.find(named + folder + L"\\hs_err_pid");
    ASSERT_NE(at, std::wstring::npos) << utf8(log);
    const size_t begin = at + named.size();
    std::wstring report = log.substr(begin, log.find(L'\n', begin) - begin);
    if (!report.empty() && report.back() == L'\r') report.pop_back();
    EXPECT_TRUE(pathExists(report)) << utf8(report);
    EXPECT_THAT(utf8(log),
                HasSubstr("---- the service ended unexpectedly: its application ended with exit code 3221225477"))
        << "the run's end follows";

    EXPECT_FALSE(pathExists(folder + L"\\hs_err_pid1.log"));
    EXPECT_FALSE(pathExists(folder + L"\\hs_err_pid2.log"));
    EXPECT_TRUE(pathExists(folder + L"\\java_pid3.hprof")) << "the newest earlier one stays with the new report";
    EXPECT_TRUE(pathExists(folder + L"\\notes.txt")) << "not a crash file";

    ASSERT_TRUE(waitForServiceState(name, SERVICE_STOPPED));
    const StatusJson status = statusJsonOf(svc);
    EXPECT_EQ(status.exitCode, 3u);
    EXPECT_EQ(status["lastExitCode"], "3221225477") << status.text;
    EXPECT_EQ(status["lastEnding"], "crash") << status.text;
    EXPECT_THAT(withUnixLineEnds(svc.run({L"/status"}).stdoutBytes),
                HasSubstr("Last exit code: 3221225477.\nLast run ended: crash.\n"))
        << "the exit code as the service log and the JSON give it";
}

// A JVM whose memory grows without bound: past service.max_memory the run
// ends as a failure, so the restart policy starts it again, and when no
// restart is left the service stops with the memory limit's code.
TEST_F(ServiceHealth, AnApplicationPastTheMemoryLimitIsEndedAndRestartedByThePolicy) {
    const std::wstring name = uniqueServiceName(L"mem");
    format::OverlayTables tables = standInServiceTables(home, transcriptPath, "hog:1024");
    tables = withConfig(tables, Key::MaxMemory, std::to_string(256u << 20));
    tables = withConfig(withConfig(tables, Key::RestartDelay, "0"), Key::RestartMax, "1");
    ServiceUnderTest svc(name, tables);
    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
    ASSERT_EQ(svc.run({L"/start"}).exitCode, 0u);
    const bool stopped = waitForServiceState(name, SERVICE_STOPPED, 40000);
    const std::string log = utf8(serviceLog(svc));
    ASSERT_TRUE(stopped) << log;
    const std::string ended = "more than service.max_memory (256 MB): it is ended";
    size_t endings = 0;
    for (size_t at = log.find(ended); at != std::string::npos; at = log.find(ended, at + 1)) ++endings;
    EXPECT_EQ(endings, 2u) << log;
    EXPECT_THAT(log, HasSubstr("---- the application ended with exit code 5010; restart 1 of 1 in 0 s")) << log;
    EXPECT_THAT(log, HasSubstr("---- the application ended with exit code 5010; no restart left")) << log;
    std::optional<SERVICE_STATUS> status = serviceStatus(name);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->dwServiceSpecificExitCode, 5010u);
}

// A Java side that never connects the control channel (here the stand-in
// JVM, as an older runko-runtime.jar would): the watchdog says so once and
// never ends the application for it.
TEST_F(ServiceHealth, WithoutTheControlChannelTheWatchdogSaysSoOnceAndLeavesTheApplicationRunning) {
    const std::wstring name = uniqueServiceName(L"wdog");
    format::OverlayTables tables = standInServiceTables(home, transcriptPath, "waitstop");
    tables = withConfig(withConfig(tables, Key::WatchdogInterval, "1"), Key::WatchdogTimeout, "2");
    ServiceUnderTest svc(name, tables);
    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
    ASSERT_EQ(svc.run({L"/start"}).exitCode, 0u);
    ASSERT_TRUE(waitForOptions()) << "the stand-in JVM was created";
    const std::string line = "---- the watchdog cannot run without the control channel to the Java side";
    ASSERT_TRUE(waitFor([&] { return utf8(serviceLog(svc)).find(line) != std::string::npos; }, 20000))
        << utf8(serviceLog(svc));
    Sleep(4000);  // two more timeouts
    const std::string log = utf8(serviceLog(svc));
    EXPECT_EQ(log.find(line), log.rfind(line)) << "once\n" << log;
    EXPECT_EQ(log.find("the watchdog ends"), std::string::npos) << log;
    const StatusJson status = statusJsonOf(svc);
    EXPECT_EQ(status["state"], "running");
    EXPECT_TRUE(status.isNull("health")) << "no check was made: " << status.text;
    EXPECT_EQ(status["restarts"], "0");
    ASSERT_EQ(svc.run({L"/stop"}).exitCode, 0u);
    EXPECT_TRUE(waitForNoProcesses(svc.exeName()));
}

}  // namespace
}  // namespace runko::test
