// The service end to end with a Java runtime: the service child loads the
// stand-in JVM, whose main waits for the stop line "0" on standard input (or
// returns at once), and records what it received in a transcript.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "service_support.h"
#include "standins/transcript.h"
#include "support/test_paths.h"

namespace runko::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::string out(const ProcessResult& r) { return withUnixLineEnds(r.stdoutBytes); }

// The messages of `messages` that are in `wanted`, in their order.
std::vector<std::wstring> only(const std::vector<std::wstring>& messages, const std::vector<std::wstring>& wanted) {
    // Order and repeats come from the log, not from the wanted list, so comparing the result with
    // ElementsAre also shows that each listed message occurred exactly once.
    std::vector<std::wstring> kept;
    for (const std::wstring& m : messages) {
        if (std::find(wanted.begin(), wanted.end(), m) != wanted.end()) kept.push_back(m);
    }
    return kept;
}

// The private temporary directories the children were given for their
// included files (-Drunko.tempDir=...), one per JVM creation.
std::vector<std::wstring> privateDirectoriesOf(const std::vector<std::string>& lines) {
    std::vector<std::wstring> directories;
    // Starting the pattern at the closing bracket ties it to the beginning of the option's value,
    // so an option that merely mentions the property further on does not match.
    const std::string option = "]=-Drunko.tempDir=";
    for (const std::string& line : lines) {
        const size_t at = line.find(option);
        // The last condition skips a property with an empty value, so each returned entry names a
        // directory. One entry per matching line also lets the caller check that just one JVM was
        // created.
        if (line.compare(0, 7, "option[") == 0 && at != std::string::npos && at + option.size() < line.size())
            directories.push_back(fromUtf8(line.substr(at + option.size())));
    }
    return directories;
}

// A service of the test that runs the stand-in runtime. The runtime lies in
// a folder of its own, which outlives the service.
class ServiceRun : public ::testing::Test {
protected:
    // The order of these three members matters: the initializers of the two paths below call into
    // this folder, so it has to be constructed first.
    TempFolder runtimeFolder;
    std::wstring home = runtimeFolder.subfolder(L"jre");
    std::wstring transcriptPath = runtimeFolder.file(L"transcript.txt");

    // A fatal failure here makes the test framework skip the test body, so no service is installed
    // without a runtime to load.
    void SetUp() override { ASSERT_TRUE(layStandInRuntime(home)); }
    // This body runs after the test's own locals are gone, the service among them, but before the
    // members are destroyed, so the folder's path is still valid for the clean-up.
    ~ServiceRun() override { forgetCachedRuntimesBelow(runtimeFolder.path()); }

    // The path of the transcript goes into the package's configuration, which is how the child
    // started by the service manager knows where to record. Kind 0 leaves the service on manual
    // start; the automatic start test passes 4.
    format::OverlayTables tables(const std::string& mainBehaviour, int executableKind = 0) const {
        format::OverlayTables t = standInServiceTables(home, transcriptPath, mainBehaviour);
        return withConfig(t, Key::ExecutableKind, std::to_string(executableKind));
    }

    std::vector<std::string> transcript() const {
        // The file is read afresh on each call, and one that cannot be read counts as an empty
        // transcript. That lets waitForMain poll before the child has written anything.
        std::optional<std::vector<uint8_t>> bytes = readFileBytes(transcriptPath);
        return bytes ? standin::transcriptLines(std::string(bytes->begin(), bytes->end())) : std::vector<std::string>{};
    }
    size_t count(const std::string& line, bool prefix = false) const {
        const std::vector<std::string> lines = transcript();
        return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            // With prefix set, a line shorter than the wanted text simply compares unequal, so
            // short lines need no check of their own.
            return prefix ? l.compare(0, line.size(), line) == 0 : l == line;
        }));
    }
    // Until the stand-in's main has started `starts` times in all.
    bool waitForMain(size_t starts, DWORD timeoutMs = 20000) const {
        // The unsigned difference of two tick counts stays right when the counter wraps: from
        // 0xFFFFFFF0 to 0x10 it gives 32 ms.
        const DWORD begin = GetTickCount();
        // The transcript grows across starts and is not cleared between them, so the caller passes
        // the running total: 1 after the first start, 2 after a restart.
        while (count("main behaviour=", true) < starts) {
            if (GetTickCount() - begin > timeoutMs) return false;
            Sleep(20);
        }
        return true;
    }

    // A start verb (/start with arguments, /restart), then the running
    // state, and the stand-in's main up for the `starts`th time. `before` is
    // what the verb prints ahead of its start line.
    void startAndWaitForMain(const ServiceUnderTest& svc, size_t starts,
                             const std::vector<std::wstring>& verb = {L"/start"}, const std::string& before = "") {
        ProcessResult r = svc.run(verb);
        EXPECT_EQ(r.exitCode, 0u) << r;
        EXPECT_EQ(out(r), before + "Starting service '" + utf8(svc.name()) + "'.\n") << r;
        EXPECT_TRUE(waitForServiceState(svc.name(), SERVICE_RUNNING));
        ASSERT_TRUE(waitForMain(starts)) << "the service child runs the stand-in's main";
    }

    // The same two lines are expected from /stop, and ahead of their own result from /uninstall
    // and from an install over a running service.
    std::string stopLines(const ServiceUnderTest& svc) const {
        return "Stopping service '" + utf8(svc.name()) + "'.\nService stopped\n";
    }
};

TEST_F(ServiceRun, StartStatusStopRestartAndUninstall) {
    const std::wstring name = uniqueServiceName(L"run");
    const std::string included = "extracted for the service child\n";
    ServiceUnderTest svc(
        name,
        withConfig(withConfig(tables("waitstop"), Key::IncludedFileCount, "1"), Key::IncludedFileNames, "app.txt"),
        {std::vector<uint8_t>(included.begin(), included.end())});
    ASSERT_EQ(out(svc.run({L"/install"})), "Installed service '" + utf8(name) + "'.\n");

    startAndWaitForMain(svc, 1);
    ProcessResult r = svc.run({L"/status"});
    EXPECT_EQ(r.exitCode, 0u) << r;
    EXPECT_THAT(out(r), StartsWith("Running.\nApplication process: "));
    r = svc.run({L"/start"});
    EXPECT_EQ(r.exitCode, 0u) << "a running service is what /start asks for" << r;
    EXPECT_EQ(out(r), "Service is already running.\n");

    const std::vector<std::string> lines = transcript();
    const std::vector<std::string> options = standin::transcriptOptions(lines);
    EXPECT_THAT(options, Contains("-Xrs")) << "a service child's JVM does not handle console signals";
    EXPECT_THAT(options, Contains("-Drunko.isService=true"));
    const std::vector<std::string> arguments = standin::transcriptMainArguments(lines);
    ASSERT_GE(arguments.size(), 6u);
    EXPECT_EQ(arguments[5], utf8(name)) << "the service name follows the five launcher arguments";
    EXPECT_EQ(arguments.size(), 6u) << "no start arguments, no configured arguments";
    EXPECT_THAT(lines, Contains("main priorityClass=0x20")) << "normal priority without a priority value";
    EXPECT_EQ(processesNamed(svc.exeName()).size(), 2u) << "the service process and its child";
    ASSERT_EQ(privateDirectoriesOf(lines).size(), 1u);
    const std::wstring privateDirectory = privateDirectoriesOf(lines).front();
    EXPECT_TRUE(pathExists(privateDirectory + L"\\app.txt")) << "the child extracted its included file";

    r = svc.run({L"/stop"});
    EXPECT_EQ(r.exitCode, 0u) << r;
    EXPECT_EQ(out(r), stopLines(svc));
    EXPECT_EQ(serviceState(name), std::optional<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(count("main stop line received"), 1u) << "the child got the stop line";
    EXPECT_TRUE(waitForNoProcesses(svc.exeName()));
    EXPECT_FALSE(pathExists(privateDirectory)) << "a stopped child leaves no private directory";
    EXPECT_FALSE(pathExists(privateDirectory.substr(0, privateDirectory.rfind(L"_dir"))))
        << "nor the empty file that reserved its name";
    ServiceLogs logs = svc.logs();
    ASSERT_EQ(logs.serviceProcess.size(), 1u);
    EXPECT_THAT(
        only(logs.serviceProcess[0], {L"control handler request 1", L"sending shutdown1 0", L"shutdown sent",
                                      L"process terminated with exit code 0", L"service stopped set", L"exiting"}),
        ElementsAre(L"control handler request 1", L"sending shutdown1 0", L"shutdown sent",
                    L"process terminated with exit code 0", L"service stopped set", L"exiting"));
    EXPECT_THAT(logs.serviceProcess[0], Not(Contains(L"sending shutdown failed")));
    EXPECT_THAT(logs.serviceProcess[0], Not(Contains(StartsWith(L"SetServiceStatus"))));

    r = svc.run({L"/stop"});
    EXPECT_EQ(r.exitCode, 0u) << r;
    EXPECT_EQ(out(r), "Service is already stopped.\n");

    // Restart of a stopped service: the stop part reports, the start part starts.
    startAndWaitForMain(svc, 2, {L"/restart"}, "Service is already stopped.\n");
    EXPECT_EQ(processesNamed(svc.exeName()).size(), 2u);

    r = svc.run({L"/uninstall"});
    EXPECT_EQ(r.exitCode, 0u) << r;
    EXPECT_EQ(out(r), stopLines(svc) + "Uninstalled service '" + utf8(name) + "'.\n");
    EXPECT_EQ(count("main stop line received"), 2u);
    EXPECT_TRUE(waitForNoProcesses(svc.exeName()));
    r = svc.run({L"/status"});
    EXPECT_EQ(r.exitCode, 4u) << r;
    EXPECT_EQ(out(r), "Service '" + utf8(name) + "' is not installed.\n");
}

// Another user's bait in the service's temporary folder: a forged owner
// marker naming a process that is gone, beside a "private directory" that is
// a link to a folder elsewhere, and one beside a plain folder someone else
// made (under Wine it cannot get another owner, but it gets an access list
// that lets everyone read, which ours never does). A service start sweeps
// the folder and touches neither what the link leads to nor the folder, and
// its service log says what it left.
TEST_F(ServiceRun, TheSweepAtStartLeavesALinkAndAStrangersFolderBesideForgedMarkersAndSaysSo) {
    const std::wstring name = uniqueServiceName(L"bait");
    ServiceUnderTest svc(name, tables("waitstop"));
    const std::wstring precious = svc.where().folder.subfolder(L"precious");
    svc.where().folder.subfolder(L"precious\\sub");
    const std::wstring kept[] = {precious + L"\\keep.txt", precious + L"\\sub\\deep.txt"};
    for (const std::wstring& file : kept) ASSERT_TRUE(writeTextFile(file, "precious"));

    const std::wstring temp = serviceTempFolder();
    const std::wstring tag = std::to_wstring(GetCurrentProcessId());
    const std::wstring linkMarker = temp + L"\\rkoX" + tag + L".tmp";
    const std::wstring link = linkMarker + L"_dirY";
    const std::wstring folderMarker = temp + L"\\rkoS" + tag + L".tmp";
    const std::wstring folder = folderMarker + L"_dir1";
    ScopeExit cleanUp([&] {
        removeUnixPath(link);
        removeUnixPath(folder);
        DeleteFileW(linkMarker.c_str());
        DeleteFileW(folderMarker.c_str());
    });
    ASSERT_TRUE(writeTextFile(linkMarker, "runko-owner 99999 1"));
    ASSERT_TRUE(makeUnixSymlink(precious, link));
    ASSERT_TRUE(writeTextFile(folderMarker, "runko-owner 99998 1"));
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(writeTextFile(folder + L"\\theirs.txt", "theirs"));

    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
    startAndWaitForMain(svc, 1);
    ProcessResult r = svc.run({L"/stop"});
    EXPECT_EQ(out(r), stopLines(svc)) << r;

    for (const std::wstring& file : kept) EXPECT_TRUE(pathExists(file)) << utf8(file);
    EXPECT_TRUE(pathExists(folder + L"\\theirs.txt"));
    EXPECT_TRUE(pathExists(linkMarker)) << "the markers beside what was left stay";
    EXPECT_TRUE(pathExists(folderMarker));
    std::optional<std::vector<uint8_t>> bytes = readFileBytes(svc.serviceLog());
    ASSERT_TRUE(bytes);
    const std::string log = withoutOwnTimestamps(withUnixLineEnds(std::string(bytes->begin(), bytes->end())));
    EXPECT_THAT(log, HasSubstr("---- a private directory was left in place: " + utf8(link) + ": it is a link\n"));
    EXPECT_THAT(log, HasSubstr("---- a private directory was left in place: " + utf8(folder) +
                               ": its access list grants access to WD\n"));
}

// A JVM holds files of the private directory open until its process is
// gone (the class-path jars), so the child's own removal at its end cannot
// take the directory; the service process removes it once the child has
// ended, before it reports the stop. After each /stop nothing of the run is left.
TEST_F(ServiceRun, EachStopLeavesNoPrivateDirectoryThoughTheJvmHeldAFileInItOpen) {
    const std::wstring name = uniqueServiceName(L"held");
    const std::string included = "held open by the JVM\n";
    format::OverlayTables t =
        standInServiceTables(home, transcriptPath, "waitstop", "-Drunko.test.hold=%RUNKO_TEMPDIR%\\app.txt");
    t = withConfig(withConfig(t, Key::IncludedFileCount, "1"), Key::IncludedFileNames, "app.txt");
    ServiceUnderTest svc(name, t, {std::vector<uint8_t>(included.begin(), included.end())});
    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
    for (size_t run = 1; run <= 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        startAndWaitForMain(svc, run);
        const std::vector<std::wstring> directories = privateDirectoriesOf(transcript());
        ASSERT_EQ(directories.size(), run);
        const std::wstring privateDirectory = directories.back();
        EXPECT_EQ(count("main holds " + utf8(privateDirectory) + "\\app.txt"), 1u);
        ProcessResult r = svc.run({L"/stop"});
        EXPECT_EQ(out(r), stopLines(svc)) << r;
        EXPECT_FALSE(pathExists(privateDirectory));
        EXPECT_FALSE(pathExists(privateDirectory.substr(0, privateDirectory.rfind(L"_dir"))))
            << "nor its reserved file";
    }
}

TEST_F(ServiceRun, AutomaticServiceReportsRunningAndAutoStart) {
    const std::wstring name = uniqueServiceName(L"auto");
    ServiceUnderTest svc(name, tables("waitstop", 4));
    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
    startAndWaitForMain(svc, 1);
    ProcessResult r = svc.run({L"/status"});
    EXPECT_EQ(r.exitCode, 0u) << r;
    EXPECT_THAT(out(r), StartsWith("Running.\nApplication process: "));
    EXPECT_THAT(out(r), EndsWith(".\nAuto-start.\n"));
}

TEST_F(ServiceRun, InstallingOverARunningServiceStopsAndReplacesIt) {
    const std::wstring name = uniqueServiceName(L"over");
    ServiceUnderTest svc(name, tables("waitstop"));
    // The first install uses automatic start so that the demand start read back at the end can
    // only come from the second install.
    ASSERT_EQ(svc.run({L"/install-auto"}).exitCode, 0u);
    startAndWaitForMain(svc, 1);

    ProcessResult r = svc.run({L"/install-demand"});
    EXPECT_EQ(r.exitCode, 0u) << r;
    EXPECT_EQ(out(r), stopLines(svc) + "Installed service '" + utf8(name) + "'.\n");
    EXPECT_EQ(count("main stop line received"), 1u) << "the running child was stopped";
    EXPECT_TRUE(waitForNoProcesses(svc.exeName()));
    EXPECT_EQ(serviceState(name), std::optional<DWORD>(SERVICE_STOPPED));
    std::optional<ServiceConfig> config = serviceConfig(name);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->startType, DWORD(SERVICE_DEMAND_START)) << "the new registration replaced the old";
}

TEST_F(ServiceRun, StartArgumentsReachJavaInOrderAndANameWithABlankStaysOneArgument) {
    const std::wstring name = uniqueServiceName(L" with blank ");
    ServiceUnderTest svc(name, withConfig(tables("waitstop"), Key::ProgramArguments, "cfg1 cfg2"));
    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
    startAndWaitForMain(svc, 1, {L"/start", name, L"a b", L"c"});

    const std::vector<std::string> arguments = standin::transcriptMainArguments(transcript());
    ASSERT_GE(arguments.size(), 5u);
    // The first five entries are the launcher's own arguments. The name given to /start is used up
    // as the service name, so it appears once and not again among the start arguments.
    EXPECT_THAT(std::vector<std::string>(arguments.begin() + 5, arguments.end()),
                ElementsAre(utf8(name), "cfg1", "cfg2", "a b", "c"))
        << "service name, configured arguments, then the start arguments";
    EXPECT_EQ(out(svc.run({L"/stop"})), stopLines(svc));
}

TEST_F(ServiceRun, ChildEndingWithZeroByItselfStopsTheServiceCleanly) {
    const std::wstring name = uniqueServiceName(L"returns");
    ServiceUnderTest svc(name, tables("returns"));
    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
    // Nothing runs after the start: /start says so, although the exit code is 0.
    ProcessResult r = svc.run({L"/start"});
    EXPECT_EQ(r.exitCode, 1u) << r;
    EXPECT_THAT(out(r), ::testing::HasSubstr("failed to start: it stopped with exit code 0.")) << r;

    EXPECT_TRUE(waitForServiceState(name, SERVICE_STOPPED)) << "the service reports stopped by itself";
    EXPECT_TRUE(waitForNoProcesses(svc.exeName()));
    std::optional<SERVICE_STATUS> status = serviceStatus(name);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->dwWin32ExitCode, 0u);
    EXPECT_EQ(count("main returns"), 1u);
    ServiceLogs logs = svc.logs();
    ASSERT_EQ(logs.serviceProcess.size(), 1u);
    EXPECT_THAT(
        only(logs.serviceProcess[0], {L"process terminated with exit code 0", L"service stopped set", L"exiting"}),
        ElementsAre(L"process terminated with exit code 0", L"service stopped set", L"exiting"));
    EXPECT_THAT(logs.serviceProcess[0], Not(Contains(StartsWith(L"control handler request"))));

    r = svc.run({L"/status"});
    EXPECT_EQ(r.exitCode, 3u) << r;
    EXPECT_EQ(out(r), "Not running.\n");
}

// Whether CreateProcessW gives a child the priority class of its creation
// flags. Wine 8 ignores those flags (SetPriorityClass works, the flags of
// CreateProcessW do not), so there the test can only see what the service
// process asked for.
bool createProcessAppliesPriorityFlags() {
    // CreateProcessW may write to its command line, so it is handed a modifiable buffer. The
    // quotes keep a path with a blank in one piece.
    std::wstring line = L"\"" + binDirectory() + L"process_probe.exe\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    // The probe is created suspended, so its priority class can be read before any of its code
    // runs or it could end. A failed creation counts as flags not applied.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, BELOW_NORMAL_PRIORITY_CLASS | CREATE_SUSPENDED,
                        nullptr, nullptr, &startup, &child))
        return false;
    const bool applied = GetPriorityClass(child.hProcess) == BELOW_NORMAL_PRIORITY_CLASS;
    // A suspended process would never end by itself, so it is terminated and waited for before
    // both of its handles are closed.
    TerminateProcess(child.hProcess, 0);
    WaitForSingleObject(child.hProcess, 5000);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return applied;
}

TEST_F(ServiceRun, PriorityValueBelowNormalStartsTheChildBelowNormal) {
    const std::wstring name = uniqueServiceName(L"below");
    ServiceUnderTest svc(name, tables("waitstop"));
    // The value has to be in place before the start, because the service process picks the
    // priority when it creates the child.
    PriorityValue priority(name, REG_DWORD, dwordBytes(BELOW_NORMAL_PRIORITY_CLASS));
    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
    startAndWaitForMain(svc, 1);
    ASSERT_EQ(svc.logs().serviceProcess.size(), 1u);
    // The log shows the class in decimal and the transcript in hexadecimal: 16384 is 0x4000,
    // BELOW_NORMAL_PRIORITY_CLASS.
    EXPECT_THAT(svc.logs().serviceProcess[0], Contains(L"using priority 16384"));
    if (createProcessAppliesPriorityFlags()) {
        EXPECT_THAT(transcript(), Contains("main priorityClass=0x4000"));
    } else {
        RecordProperty("priority", "CreateProcessW ignores priority flags here; only the request was checked");
    }
    EXPECT_EQ(out(svc.run({L"/stop"})), stopLines(svc));
}

TEST_F(ServiceRun, InterrogateReportsTheStatusUnchanged) {
    const std::wstring name = uniqueServiceName(L"ask");
    ServiceUnderTest svc(name, tables("waitstop"));
    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
    startAndWaitForMain(svc, 1);

    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_INTERROGATE);
    SERVICE_STATUS status{};
    EXPECT_TRUE(ControlService(service, SERVICE_CONTROL_INTERROGATE, &status)) << GetLastError();
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    EXPECT_EQ(status.dwCurrentState, DWORD(SERVICE_RUNNING));
    // Equality, not a bit test, also shows that controls such as pause and continue are not
    // accepted.
    EXPECT_EQ(status.dwControlsAccepted,
              DWORD(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PRESHUTDOWN));
    // Request 4 is SERVICE_CONTROL_INTERROGATE. Finding it in the log shows that the service's own
    // handler saw the request, so the checks below describe the state after it.
    EXPECT_TRUE(waitForServiceLog(svc.exe(), L"control handler request 4"));
    EXPECT_EQ(serviceState(name), std::optional<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(count("main stop line received"), 0u) << "interrogate sends no stop line";
    EXPECT_EQ(out(svc.run({L"/stop"})), stopLines(svc));
}

}  // namespace
}  // namespace runko::test

namespace runko::test {
namespace {

// An executable kind that shows errors in message boxes: in the service child
// (session 0, where nobody sees a window) the error goes to the service log
// instead, the child ends and the service stops with its exit code.
TEST_F(ServiceRun, ErrorInAServiceChildOfAMessageBoxKindGoesToTheServiceLog) {
    const std::wstring name = uniqueServiceName(L"nobox");
    // No runtime is new enough: the child fails with the no-JVM message.
    ServiceUnderTest svc(name, withConfig(tables("waits", 5), Key::MinJavaVersion, "99"));
    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
    svc.run({L"/start"});
    EXPECT_TRUE(waitForServiceState(name, SERVICE_STOPPED)) << "the child did not end";
    EXPECT_TRUE(waitForNoProcesses(svc.exeName()));
    const std::optional<SERVICE_STATUS> status = serviceStatus(name);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->dwWin32ExitCode, DWORD(ERROR_SERVICE_SPECIFIC_ERROR));
    EXPECT_EQ(status->dwServiceSpecificExitCode, 1u);
    const std::wstring logPath = svc.serviceLog();
    const std::optional<std::vector<uint8_t>> log = readFileBytes(logPath);
    ASSERT_TRUE(log) << utf8(logPath);
    EXPECT_NE(std::string(log->begin(), log->end()).find("No JVM could be found on your system."), std::string::npos)
        << std::string(log->begin(), log->end());
}

}  // namespace
}  // namespace runko::test

namespace runko::test {
namespace {

// Under an account of its own the service log lies in the service's data
// folder; the service process makes the folder again when it has gone.
TEST_F(ServiceRun, ServiceLogOfAnAccountOfItsOwnLiesInTheDataFolder) {
    const std::wstring name = uniqueServiceName(L"datalog");
    ServiceUnderTest svc(name, withConfig(tables("returns"), Key::ServiceAccount, "LocalService"));
    const std::wstring folder = L"C:\\ProgramData\\" + name;
    // Wine reuses process ids, and with them the names of earlier runs'
    // folders.
    removeTree(folder);
    ScopeExit removeFolder([&] { removeTree(folder); });
    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
    ASSERT_TRUE(RemoveDirectoryW(folder.c_str())) << "/install made the folder";
    svc.run({L"/start"});
    EXPECT_TRUE(waitForServiceState(name, SERVICE_STOPPED));
    EXPECT_TRUE(waitForNoProcesses(svc.exeName()));
    const std::wstring log = folder + L"\\" + name + L"." + name + L".service.log";
    const std::optional<std::vector<uint8_t>> bytes = readFileBytes(log);
    ASSERT_TRUE(bytes) << utf8(log);
    EXPECT_NE(std::string(bytes->begin(), bytes->end()).find("service '" + utf8(name) + "' process "),
              std::string::npos)
        << std::string(bytes->begin(), bytes->end());
    EXPECT_FALSE(readFileBytes(svc.serviceLog())) << "none beside the executable";
}

}  // namespace
}  // namespace runko::test
