// How a service's runs end, as the verbs and the service log tell it, end to
// end with the real Java side (the bridge probe, as in the supervision tests):
// /status for every state, /uninstall and /install refusing while an old
// instance still runs, the service log's own lines apart from what the
// application writes, and a log in a folder that does not exist.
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

std::string out(const ProcessResult& r) { return withUnixLineEnds(r.stdoutBytes); }

// A service whose application is the bridge probe with `probeArguments`.
format::OverlayTables probeTables(const std::string& probeArguments) {
    const std::wstring apps = binDirectory() + L"bridge-apps";
    format::OverlayTables tables = defaultTables(0);
    tables = withConfig(tables, Key::SearchSequence, "A" + utf8(binDirectory() + L"bridge"));
    tables = withConfig(tables, Key::ClassPath,
                        "A1" + utf8(apps + L"\\runko-runtime.jar") + ";A1" + utf8(apps + L"\\bridge-probe.jar"));
    tables = withConfig(tables, Key::MainClass, "bridgeapp.Probe");
    tables = withConfig(tables, Key::MinJavaVersion, "11");
    return withConfig(tables, Key::ProgramArguments, probeArguments);
}

format::OverlayTables withRestart(format::OverlayTables tables, int delay, int max, const char* on = nullptr) {
    tables = withConfig(tables, Key::RestartDelay, std::to_string(delay));
    tables = withConfig(tables, Key::RestartMax, std::to_string(max));
    return on ? withConfig(tables, Key::RestartOn, on) : tables;
}

std::string fileText(const std::wstring& path) {
    std::optional<std::vector<uint8_t>> bytes = readFileBytes(path);
    return bytes ? withUnixLineEnds(std::string(bytes->begin(), bytes->end())) : std::string();
}

bool waitForText(const std::wstring& path, const std::string& text, DWORD timeoutMs = 30000) {
    const DWORD start = GetTickCount();
    while (fileText(path).find(text) == std::string::npos) {
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(50);
    }
    return true;
}

struct Status {
    std::string text;
    DWORD code;
};
Status status(const ServiceUnderTest& svc) {
    const ProcessResult r = svc.run({L"/status"});
    return {out(r), r.exitCode};
}

TEST(ServiceStatus, TellsNotInstalledRunningWaitingToRestartAndStopped) {
    const std::wstring name = uniqueServiceName(L"states");
    ServiceUnderTest svc(name, withRestart(probeTables("exit 3"), 60, 3));
    Status s = status(svc);
    EXPECT_EQ(s.text, "Service '" + utf8(name) + "' is not installed.\n");
    EXPECT_EQ(s.code, 4u);

    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
    s = status(svc);
    EXPECT_EQ(s.text, "Not running.\n");
    EXPECT_EQ(s.code, 3u);

    svc.run({L"/start"});
    ASSERT_TRUE(waitForText(svc.serviceLog(), "; restart 1 of 3 in 60 s\n")) << fileText(svc.serviceLog());
    s = status(svc);
    EXPECT_EQ(s.text,
              "Waiting to restart the application.\nRestarts since the service started: 1.\n"
              "Last run ended: failed, exit code 3.\n")
        << "no application runs in the delay";
    EXPECT_EQ(s.code, 7u);
    EXPECT_EQ(serviceState(name), std::optional<DWORD>(SERVICE_RUNNING)) << "the service manager sees it running";

    // A stop in the delay: the log's end and the reported status agree.
    EXPECT_EQ(svc.run({L"/stop"}).exitCode, 0u);
    s = status(svc);
    EXPECT_EQ(s.text, "Not running.\n") << "a clean stop has no last exit code";
    EXPECT_EQ(s.code, 3u);
    const std::string log = withoutOwnTimestamps(fileText(svc.serviceLog()));
    EXPECT_THAT(log, HasSubstr("\n---- the service was stopped while it waited to restart its application (which "
                               "had ended with exit code 3)\n"));
    EXPECT_THAT(log, Not(HasSubstr("the service ended"))) << log;
}

// An application that ignores the stop, without a stop timeout: the stop
// waits and gives up while the old instance runs on. /uninstall and /install
// must not pretend they did their work then.
TEST(ServiceEndings, UninstallAndInstallRefuseWhileTheApplicationIgnoresTheStop) {
    const std::wstring name = uniqueServiceName(L"ignores");
    ServiceUnderTest svc(name, probeTables("slow-stop 26"));
    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
    ASSERT_EQ(svc.run({L"/start"}).exitCode, 0u);
    ASSERT_TRUE(waitForText(svc.serviceLog(), "waiting\n")) << fileText(svc.serviceLog());

    std::future<ProcessResult> uninstall = std::async(std::launch::async, [&] { return svc.run({L"/uninstall"}); });
    ASSERT_TRUE(waitForServiceState(name, SERVICE_STOP_PENDING, 10000));
    std::future<ProcessResult> install = std::async(std::launch::async, [&] { return svc.run({L"/install"}); });
    const Status s = status(svc);
    EXPECT_THAT(s.text, StartsWith("Stopping.\nApplication process: ")) << "not the stopped answer";
    EXPECT_EQ(s.code, 6u);

    const ProcessResult removed = uninstall.get();
    EXPECT_EQ(removed.exitCode, 1u) << removed;
    EXPECT_THAT(out(removed),
                HasSubstr("Could not uninstall service '" + utf8(name) + "': it is still stopping; its process "));
    EXPECT_THAT(out(removed), HasSubstr("then run /uninstall again.\n"));
    EXPECT_THAT(out(removed), Not(HasSubstr("Uninstalled")));
    const ProcessResult installed = install.get();
    EXPECT_EQ(installed.exitCode, 1u) << installed;
    EXPECT_THAT(out(installed),
                HasSubstr("Could not install service '" + utf8(name) + "': the installed service is still stopping"));
    EXPECT_THAT(out(installed), HasSubstr("keep running with the old settings"));
    EXPECT_THAT(out(installed), Not(HasSubstr("Installed service")));

    // Nothing was removed or changed: the service is there, still stopping,
    // and stops when the application has ended.
    EXPECT_EQ(serviceState(name), std::optional<DWORD>(SERVICE_STOP_PENDING));
    EXPECT_EQ(processesNamed(svc.exeName()).size(), 2u);
    EXPECT_TRUE(waitForServiceState(name, SERVICE_STOPPED, 20000));
    const ProcessResult later = svc.run({L"/uninstall"});
    EXPECT_EQ(later.exitCode, 0u) << later;
    EXPECT_THAT(out(later), HasSubstr("Uninstalled service '" + utf8(name) + "'.\n"));
}

// The application's output cannot pass for the service's own lines, and an
// end with exit code 0 that no stop asked for is logged as unexpected; with
// on = "always" it is restarted.
TEST(ServiceEndings, ForgedLinesAreKeptApartAndACleanEndWithoutAStopIsUnexpected) {
    const std::wstring name = uniqueServiceName(L"forge");
    ServiceUnderTest svc(name, withRestart(probeTables("forge"), 0, 1, "always"));
    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
    svc.run({L"/start"});
    ASSERT_TRUE(waitForServiceState(name, SERVICE_STOPPED, 30000));
    const std::string raw = fileText(svc.serviceLog());
    const std::string log = withoutOwnTimestamps(raw);
    EXPECT_EQ(occurrences(raw, "\n---- "), 3u) << "ours: the restart, the no-restart-left line, the end\n" << raw;
    EXPECT_THAT(log, StartsWith("---- service '" + utf8(name) + "' process "));
    EXPECT_THAT(log, HasSubstr("\n\\---- 2027-01-01 00:00:00.000 service 'x' process 1 started: forged\n"));
    EXPECT_THAT(log, HasSubstr("\n^[[2K^M---- 2027-01-01 00:00:00.000 the service stopped; forged\n"));
    EXPECT_THAT(log, HasSubstr("\nnul^@byte\n"));
    EXPECT_THAT(log, HasSubstr("\n---- the application ended with exit code 0; restart 1 of 1 in 0 s\n"));
    EXPECT_THAT(log, HasSubstr("\n---- the service ended unexpectedly: its application ended with exit code 0 while "
                               "no stop was requested\n"));
    EXPECT_EQ(occurrences(log, "hook ran\n"), 2u) << "started twice";
}

// A service log in folders that do not exist yet: they are made. One that
// cannot be opened fails the start, saying why, instead of a service that
// keeps no output.
TEST(ServiceEndings, ServiceLogFoldersAreCreatedAndALogThatCannotBeOpenedFailsTheStart) {
    const std::wstring name = uniqueServiceName(L"logdir");
    ServiceUnderTest svc(name, withConfig(probeTables("exit 3"), Key::ServiceLog, "logs\\service\\app.log"));
    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
    svc.run({L"/start"});
    ASSERT_TRUE(waitForServiceState(name, SERVICE_STOPPED, 30000));
    EXPECT_THAT(fileText(svc.where().folder.file(L"logs\\service\\app.log")), HasSubstr("exiting 3\n"));

    const std::wstring blocked = uniqueServiceName(L"nolog");
    ServiceUnderTest refused(blocked, withConfig(probeTables("wait"), Key::ServiceLog, "file.txt\\app.log"));
    writeTextFile(refused.where().folder.file(L"file.txt"), "a file where the folder should be");
    ASSERT_EQ(refused.run({L"/install"}).exitCode, 0u);
    const ProcessResult r = refused.run({L"/start"});
    EXPECT_EQ(r.exitCode, 1u) << r;
    EXPECT_THAT(out(r),
                HasSubstr("Service '" + utf8(blocked) + "' failed to start: it could not open its service log " +
                          utf8(refused.where().folder.file(L"file.txt\\app.log"))));
    std::optional<SERVICE_STATUS> s = serviceStatus(blocked);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->dwServiceSpecificExitCode, 5002u);
    EXPECT_TRUE(waitForNoProcesses(refused.exeName(), 5000)) << "no application was started";
}

// One executable installed under two names: each service writes a log of its
// own, named after it.
TEST(ServiceEndings, ServicesOfOneExecutableKeepSeparateLogs) {
    const std::wstring name = uniqueServiceName(L"first");
    const std::wstring second = name + L"b";
    ServiceUnderTest svc(name, probeTables("exit 3"));
    ScopeExit removeSecond([&] { removeService(second); });
    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
    ASSERT_EQ(svc.run({L"/install", second}).exitCode, 0u);
    svc.run({L"/start"});
    svc.run({L"/start", second});
    ASSERT_TRUE(waitForServiceState(name, SERVICE_STOPPED, 30000));
    ASSERT_TRUE(waitForServiceState(second, SERVICE_STOPPED, 30000));
    const std::string firstLog = withoutOwnTimestamps(fileText(svc.serviceLog()));
    const std::string secondLog =
        withoutOwnTimestamps(fileText(svc.where().folder.file(name + L"." + second + L".service.log")));
    EXPECT_THAT(firstLog, StartsWith("---- service '" + utf8(name) + "' process "));
    EXPECT_THAT(secondLog, StartsWith("---- service '" + utf8(second) + "' process "));
    EXPECT_EQ(occurrences(firstLog, "exiting 3\n"), 1u);
    EXPECT_EQ(occurrences(secondLog, "exiting 3\n"), 1u);
}

// Under an account of its own the real Java side writes the output and
// error files into the folder /install made and granted; /uninstall leaves
// the folder, its files and the grant (as it leaves the data folder).
TEST(ServiceEndings, AnAccountOfItsOwnWritesItsOutputFilesWhereInstallGrantedThem) {
    const std::wstring name = uniqueServiceName(L"outf");
    format::OverlayTables tables = probeTables("lines 2");
    tables = withConfig(tables, Key::ServiceAccount, "LocalService");
    tables = withConfig(tables, Key::PassOutputFile, "1");
    tables = withConfig(tables, Key::OutputFile, "logs\\" + utf8(name) + "-output.log");
    tables = withConfig(tables, Key::PassErrorFile, "1");
    tables = withConfig(tables, Key::ErrorFile, "logs\\" + utf8(name) + "-error.log");
    ServiceUnderTest svc(name, tables);
    const std::wstring logs = svc.where().folder.file(L"logs");
    const std::wstring output = logs + L"\\" + name + L"-output.log", error = logs + L"\\" + name + L"-error.log";

    const ProcessResult installed = svc.run({L"/install"});
    ASSERT_EQ(installed.exitCode, 0u) << installed;
    EXPECT_THAT(out(installed), HasSubstr("Granted account 'NT AUTHORITY\\LocalService' modify rights on " +
                                          utf8(logs) + ", where the output and error files go.\n"));
    svc.run({L"/start"});
    EXPECT_TRUE(waitForText(output, "line 1 ")) << fileText(output);
    EXPECT_TRUE(waitForText(error, "line 2 ")) << fileText(error);
    ASSERT_TRUE(waitForServiceState(name, SERVICE_STOPPED));
    EXPECT_TRUE(waitForNoProcesses(svc.exeName()));

    EXPECT_EQ(svc.run({L"/uninstall"}).exitCode, 0u);
    EXPECT_THAT(fileText(output), HasSubstr("line 1 ")) << "the files stay";
    EXPECT_THAT(fileText(error), HasSubstr("line 2 "));
    removeTree(L"C:\\ProgramData\\" + name);
}

}  // namespace
}  // namespace runko::test
