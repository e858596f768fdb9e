// The service process end to end: started by the prefix's service control
// manager, it starts the service child with pipes and the restart marker,
// reports its status and ends when the child ends. These tests need no Java
// runtime: a child without one ends with exit code 1 after its start-up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "service_support.h"

namespace runko::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::string out(const ProcessResult& r) { return withUnixLineEnds(r.stdoutBytes); }

std::wstring commandLineMessage(const std::vector<std::wstring>& messages) {
    for (const std::wstring& m : messages) {
        if (m.compare(0, 13, L"command line ") == 0) return m.substr(13);
    }
    return L"";
}

// The messages of `messages` that are in `wanted`, in their order.
std::vector<std::wstring> only(const std::vector<std::wstring>& messages, const std::vector<std::wstring>& wanted) {
    std::vector<std::wstring> kept;
    for (const std::wstring& m : messages) {
        if (std::find(wanted.begin(), wanted.end(), m) != wanted.end()) kept.push_back(m);
    }
    return kept;
}

// One run of a started service to its end, seen from its logs.
struct FinishedRun {
    std::vector<std::wstring> service;
    std::vector<std::wstring> child;
};

// The child without a Java runtime ends with 1 at once, so /start sees the
// service stop within its settle time and reports the failure.
std::string startFailedLines(const ServiceUnderTest& svc, int exitCode) {
    return "Starting service '" + utf8(svc.name()) + "'.\nService '" + utf8(svc.name()) +
           "' failed to start: it stopped with exit code " + std::to_string(exitCode) + ". See the service log " +
           utf8(svc.serviceLog()) + "\n";
}

FinishedRun startAndWaitForTheEnd(const ServiceUnderTest& svc, const std::vector<std::wstring>& startArguments) {
    std::vector<std::wstring> arguments{L"/start"};
    arguments.insert(arguments.end(), startArguments.begin(), startArguments.end());
    ProcessResult r = svc.run(arguments);
    EXPECT_EQ(r.exitCode, 1u) << r;
    EXPECT_EQ(out(r), startFailedLines(svc, 1)) << r;
    EXPECT_TRUE(waitForServiceLog(svc.exe(), L"exiting")) << "the service process ends";
    EXPECT_TRUE(waitForNoProcesses(svc.exeName())) << "neither the service process nor its child is left";
    ServiceLogs logs = svc.logs();
    EXPECT_EQ(logs.serviceProcess.size(), 1u);
    EXPECT_EQ(logs.child.size(), 1u);
    FinishedRun run;
    if (!logs.serviceProcess.empty()) run.service = logs.serviceProcess.front();
    if (!logs.child.empty()) run.child = logs.child.front();
    return run;
}

TEST(ServiceProcess, ChildEndingWithOneReportsStoppedWithItsExitCodeAndLeavesItsOutputInTheServiceLog) {
    const std::wstring name = uniqueServiceName(L"exit1");
    ServiceUnderTest svc(name, defaultTables());
    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);

    const FinishedRun run = startAndWaitForTheEnd(svc, {});
    EXPECT_THAT(run.service, Contains(L"service name is '" + name + L"'"));
    EXPECT_THAT(only(run.service, {L"service main", L"registering ConsoleCtrlHandler",
                                   L"process terminated with exit code 1", L"service stopped set", L"exiting"}),
                ElementsAre(L"service main", L"registering ConsoleCtrlHandler", L"process terminated with exit code 1",
                            L"service stopped set", L"exiting"))
        << "one final status, also after a child that ended by itself with 1";
    EXPECT_THAT(run.service, Not(Contains(StartsWith(L"SetServiceStatus"))));
    EXPECT_THAT(run.child, Contains(L"registering ConsoleCtrlHandler")) << "the child ran the run path";

    std::optional<SERVICE_STATUS> status = serviceStatus(name);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->dwCurrentState, DWORD(SERVICE_STOPPED));
    EXPECT_EQ(status->dwWin32ExitCode, DWORD(ERROR_SERVICE_SPECIFIC_ERROR));
    EXPECT_EQ(status->dwServiceSpecificExitCode, 1u);
    ProcessResult r = svc.run({L"/status"});
    EXPECT_EQ(r.exitCode, 3u) << r;
    EXPECT_EQ(out(r), "Not running.\nLast exit code: 1.\nLast run ended: failed.\n");

    // The child found no Java runtime and said so on its standard error; the
    // service process kept that in its log, after the run's header.
    std::optional<std::wstring> log = readUtf8File(svc.serviceLog());
    ASSERT_TRUE(log) << "the service log exists, named after the service";
    const std::vector<std::wstring> lines = splitLines(*log);
    ASSERT_GE(lines.size(), 3u) << utf8(*log);
    EXPECT_THAT(lines.front(), StartsWith(L"---- ")) << "the run's header";
    EXPECT_NE(lines.front().find(L" service '" + name + L"' process "), std::wstring::npos);
    EXPECT_NE(lines.front().find(svc.exe()), std::wstring::npos) << "the header names the executable";
    EXPECT_EQ(utf8(lines.back()).substr(29),
              "the service ended unexpectedly: its application ended with exit code 1 while no stop was requested");
    EXPECT_GT(lines.size(), 2u) << "the child's own output lies between header and end";
}

TEST(ServiceProcess, ChildCommandLineQuotesItemsWithABlankAndKeepsTheStartArgumentsInOrder) {
    // The executable is named after the service, so its path has a blank too.
    const std::wstring name = uniqueServiceName(L" blank ");
    ServiceUnderTest svc(name, defaultTables());
    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);

    const FinishedRun run = startAndWaitForTheEnd(svc, {name, L"a b", L"c", L"d\te"});
    EXPECT_THAT(run.service, Contains(L"service name is '" + name + L"'"));
    EXPECT_EQ(commandLineMessage(run.child),
              L"\"" + svc.exe() + L"\" \"" + name + L"\" \"a b\" c \"d\te\" __osd_restart");
}

// A relative service.log lies in the executable's folder, not in the
// service's working directory.
TEST(ServiceProcess, RelativeServiceLogLiesBesideTheExecutable) {
    const std::wstring name = uniqueServiceName(L"log");
    ServiceUnderTest svc(name, withConfig(defaultTables(), Key::ServiceLog, "renamed.log"));
    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
    const std::wstring logPath = svc.where().folder.file(L"renamed.log");
    const ProcessResult r = svc.run({L"/start"});
    EXPECT_EQ(r.exitCode, 1u) << r;
    EXPECT_THAT(out(r), HasSubstr("See the service log " + utf8(logPath) + "\n")) << r;
    EXPECT_TRUE(waitForServiceLog(svc.exe(), L"exiting")) << "the service process ends";
    std::optional<std::wstring> log = readUtf8File(logPath);
    ASSERT_TRUE(log) << "the service log is beside the executable";
    EXPECT_EQ(withoutOwnTimestamps(utf8(splitLines(*log).back())),
              "---- the service ended unexpectedly: its application ended with exit code 1 while no stop was "
              "requested");
}

TEST(ServiceProcess, PriorityValueOfFourBytesIsUsedAnEightByteOneIsIgnored) {
    struct Case {
        const char* what;
        DWORD type;
        std::vector<uint8_t> data;
        bool used;
    };
    const Case cases[] = {
        {"REG_DWORD 0x4000", REG_DWORD, dwordBytes(BELOW_NORMAL_PRIORITY_CLASS), true},
        {"REG_BINARY of 4 bytes", REG_BINARY, dwordBytes(ABOVE_NORMAL_PRIORITY_CLASS), true},
        {"REG_QWORD", REG_QWORD, {0x00, 0x40, 0, 0, 0, 0, 0, 0}, false},
        // CREATE_SUSPENDED: taken as a creation flag it would hold the child for ever.
        {"REG_DWORD 0x4, no priority class", REG_DWORD, dwordBytes(CREATE_SUSPENDED), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring name = uniqueServiceName(L"prio" + std::to_wstring(&c - cases));
        ServiceUnderTest svc(name, defaultTables());
        PriorityValue priority(name, c.type, c.data);
        ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
        const FinishedRun run = startAndWaitForTheEnd(svc, {});
        const DWORD value = DWORD(c.data[0]) | DWORD(c.data[1]) << 8 | DWORD(c.data[2]) << 16 | DWORD(c.data[3]) << 24;
        if (c.used) {
            EXPECT_THAT(run.service, Contains(L"using priority " + std::to_wstring(value)));
        } else {
            EXPECT_THAT(run.service, Not(Contains(StartsWith(L"using priority"))));
        }
    }
}

}  // namespace
}  // namespace runko::test
