// The options that keep an unwell JVM from going unnoticed, and which crash
// files the pruning of a service's crash folder takes.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launch/jvm_options_rules.h"
#include "service/crash_files.h"
#include "service/memory_limit.h"
#include "service/status_record.h"

namespace {

using runko::launch::appendHealthOptions;
using runko::launch::HealthOptionInputs;
using ::testing::ElementsAreArray;

// One row of the table: given holds the options the package brings, added those that must follow
// them, in that order.
struct HealthCase {
    const char* what;
    bool exitOnOutOfMemory;
    const char* crashFolder;
    std::vector<std::string> given;
    std::vector<std::string> added;
};

// Each added option has its own reason to be left out. A package that sets its own ErrorFile still
// gets the HeapDumpPath and the other way round, while either a switched off
// ExitOnOutOfMemoryError or a CrashOnOutOfMemoryError drops the exit option together with its
// -Drunko.onOutOfMemory property.
TEST(HealthOptions, AddedOnlyWhereThePackageDoesNotDecide) {
    const std::string report = "-XX:ErrorFile=C:\\svc\\a.b.crash\\hs_err_pid%p.log";
    const std::string dumps = "-XX:HeapDumpPath=C:\\svc\\a.b.crash";
    const HealthCase cases[] = {
        {"nothing asked, no service", false, "", {"-Xmx64m"}, {}},
        {"exit", true, "", {}, {"-XX:+ExitOnOutOfMemoryError", "-Drunko.onOutOfMemory=exit"}},
        {"the package's own -XX:-ExitOnOutOfMemoryError stands", true, "", {"-XX:-ExitOnOutOfMemoryError"}, {}},
        {"the package crashes instead", true, "", {"-XX:+CrashOnOutOfMemoryError"}, {}},
        {"a service child's crash folder", false, "C:\\svc\\a.b.crash", {}, {report, dumps}},
        {"the package's own error file stands", false, "C:\\svc\\a.b.crash", {"-XX:ErrorFile=x.log"}, {dumps}},
        {"the package's own dump path stands", false, "C:\\svc\\a.b.crash", {"-XX:HeapDumpPath=D:\\d"}, {report}},
        {"both",
         true,
         "C:\\svc\\a.b.crash",
         {},
         {"-XX:+ExitOnOutOfMemoryError", "-Drunko.onOutOfMemory=exit", report, dumps}},
    };
    for (const HealthCase& c : cases) {
        std::vector<std::string> options = c.given;
        HealthOptionInputs inputs;
        inputs.exitOnOutOfMemory = c.exitOnOutOfMemory;
        inputs.crashFolder = c.crashFolder;
        appendHealthOptions(inputs, options);
        // The package's options must come through unchanged and in front, with the new ones behind
        // them. ElementsAreArray compares the order as well, so an option put in the wrong place
        // fails the case.
        std::vector<std::string> expected = c.given;
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        EXPECT_THAT(options, ElementsAreArray(expected)) << c.what;
    }
}

// A file time made from its low half alone. The pruning test needs no real dates, just times that
// compare, so at(40) is newer than at(30).
FILETIME at(DWORD ticks) { return FILETIME{ticks, 0}; }

// The folder takes its directory from the log path and its name from the executable without its
// last extension, then the service name: my.tool.exe and "other" give my.tool.other.crash. The
// log's own file name plays no part, as own.log shows.
TEST(CrashFiles, FolderLiesBesideTheServiceLogAndCarriesTheServiceName) {
    EXPECT_EQ(runko::service::crashFolderFor(L"C:\\app\\logs\\x.svc.service.log", L"C:\\app\\bin\\x.exe", L"svc"),
              L"C:\\app\\logs\\x.svc.crash");
    EXPECT_EQ(runko::service::crashFolderFor(L"D:\\l\\own.log", L"C:\\app\\my.tool.exe", L"other"),
              L"D:\\l\\my.tool.other.crash");
}

TEST(CrashFiles, PruningKeepsTheNewestCrashFilesAndNothingElseIsChosen) {
    using runko::service::CrashFile;
    // Five of the seven names count as crash files, java_pid15.hprof.1 with its further suffix
    // among them. notes.txt and hs_err_pid14.txt are the oldest entries, so a choice made by age
    // alone would take them first.
    const std::vector<CrashFile> files = {
        {L"hs_err_pid10.log", at(10)},  {L"java_pid11.hprof", at(40)}, {L"hs_err_pid12.log", at(30)},
        {L"notes.txt", at(1)},          {L"hs_err_pid13.log", at(20)}, {L"hs_err_pid14.txt", at(2)},
        {L"java_pid15.hprof.1", at(5)},
    };
    // With two to keep, the files of times 40 and 30 stay. The other three come back newest first,
    // 20, 10 and 5, whatever their order in the input.
    EXPECT_THAT(
        runko::service::crashFilesBeyond(files, 2),
        ElementsAreArray(std::vector<std::wstring>{L"hs_err_pid13.log", L"hs_err_pid10.log", L"java_pid15.hprof.1"}));
    // Keeping exactly as many as there are is the edge: five crash files and a limit of five leave
    // nothing to delete. The two foreign files must not count towards the five, or two crash files
    // would be chosen here.
    EXPECT_TRUE(runko::service::crashFilesBeyond(files, 5).empty());
    EXPECT_EQ(runko::service::crashFilesBeyond(files, 0).size(), 5u) << "keep 0 leaves none of ours";
}

// The limit goes through in bytes, 256 << 20 being 268435456. The flag must be the memory one
// alone, because the flags tell Windows which fields of the structure to apply; the remaining
// fields are checked to be zero.
TEST(MemoryLimit, TheJobGetsANotificationLimitOnItsCommittedMemoryAndNothingElse) {
    const JOBOBJECT_NOTIFICATION_LIMIT_INFORMATION limit = runko::service::memoryNotificationLimit(256ull << 20);
    EXPECT_EQ(limit.LimitFlags, DWORD(JOB_OBJECT_LIMIT_JOB_MEMORY));
    EXPECT_EQ(limit.JobMemoryLimit, 256ull << 20);
    EXPECT_EQ(limit.IoReadBytesLimit, 0u);
    EXPECT_EQ(limit.IoWriteBytesLimit, 0u);
    EXPECT_EQ(limit.PerJobUserTimeLimit.QuadPart, 0);
}

}  // namespace

namespace {

using runko::service::StatusRecord;

// Ten million units make a second, the 100 ns step of a FILETIME. The record's times and the "now"
// passed to the formatters must share this unit for the uptime to come out right.
constexpr uint64_t kSecond = 10000000;

// The common starting point of the record tests: a running child that has a memory sample and an
// earlier run's ending. It leaves health unset, so a test that needs it sets it on its own copy.
StatusRecord runningRecord() {
    StatusRecord r;
    r.servicePid = 40;
    r.serviceCreated = 1000 * kSecond;
    r.state = "running";
    r.childPid = 41;
    r.childStarted = 2000 * kSecond;
    r.restarts = 2;
    r.watchdogRestarts = 1;
    r.workingSet = 300ull << 20;
    r.committed = 512ull << 20;
    r.sampled = 2001 * kSecond;
    r.hasLastExit = true;
    r.lastExitCode = 5010;
    r.lastEnding = "memory limit";
    return r;
}

// Writes a record and parses it again, so the two functions are checked against each other. The
// record is kept as lines, which is why a line end inside a value cannot survive: "\"a\"\nand b"
// returns as "\"a\" and b", with its quotes untouched.
TEST(StatusRecord, ReadsBackWhatItWroteAndRefusesWhatIsNotOne) {
    StatusRecord r = runningRecord();
    r.health = "deadlock: \"a\"\nand b";  // a line end in a value becomes a blank
    const std::optional<StatusRecord> back = runko::service::parseStatusRecord(runko::service::formatStatusRecord(r));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->servicePid, 40u);
    EXPECT_EQ(back->serviceCreated, 1000 * kSecond);
    EXPECT_EQ(back->childPid, 41u);
    EXPECT_EQ(back->restarts, 2);
    EXPECT_EQ(back->watchdogRestarts, 1);
    EXPECT_EQ(back->committed, 512ull << 20);
    EXPECT_EQ(back->health, "deadlock: \"a\" and b");
    EXPECT_TRUE(back->hasLastExit);
    EXPECT_EQ(back->lastExitCode, 5010u);
    EXPECT_EQ(back->lastEnding, "memory limit");
    // Beside the empty text these fail on one point each: another format number, no service_pid, a
    // service_pid that is no number, and a line without an equals sign. Parsing must give no
    // record at all rather than a half filled one.
    for (const char* text : {"", "runko-status 2\nservice_pid=1\nstate=running\n", "runko-status 1\nstate=running\n",
                             "runko-status 1\nservice_pid=x1\nstate=running\n", "runko-status 1\nno equals\n"}) {
        EXPECT_FALSE(runko::service::parseStatusRecord(text)) << text;
    }
}

TEST(StatusRecord, DetailLinesAndJsonForARunningAndAStoppedApplication) {
    const StatusRecord running = runningRecord();
    // The child started at second 2000, so the uptime is 3 * 3600 + 61 = 10861 seconds: "3h 01m
    // 01s" in the detail lines and 10861 in the JSON.
    const uint64_t now = (2000 + 3 * 3600 + 61) * kSecond;
    // While the application runs, its last ending is left out of these lines although the record
    // holds one; the JSON below still carries it.
    EXPECT_THAT(runko::service::statusDetailLines(running, now),
                ::testing::ElementsAre("Application process: 41, up 3h 01m 01s.",
                                       "Restarts since the service started: 2 (1 by the watchdog).",
                                       "Memory: working set 300 MB, committed 512 MB."));
    runko::service::StatusJsonInputs in;
    in.service = "orders \"eu\"";
    in.state = "running";
    in.record = running;
    in.now = now;
    // Quotes in the service name must be escaped for the JSON to stay readable. Memory is given in
    // bytes here, so 300 << 20 appears as 314572800 where the detail lines say 300 MB. The unset
    // health becomes null, not an empty string.
    EXPECT_EQ(runko::service::statusJson(in),
              "{\"service\":\"orders \\\"eu\\\"\",\"state\":\"running\",\"exitCode\":0,\"servicePid\":40,\"pid\":41,"
              "\"uptimeSeconds\":10861,\"restarts\":2,\"watchdogRestarts\":1,\"workingSetBytes\":314572800,"
              "\"committedBytes\":536870912,\"health\":null,\"healthChecked\":null,\"lastExitCode\":5010,"
              "\"lastEnding\":\"memory limit\"}");

    // The copy keeps the old memory figures and start time, so the test shows that they are not
    // printed once the state is stopped and no child is left. The last ending takes their place.
    StatusRecord stopped = running;
    stopped.state = "stopped";
    stopped.childPid = 0;
    EXPECT_THAT(runko::service::statusDetailLines(stopped, now),
                ::testing::ElementsAre("Restarts since the service started: 2 (1 by the watchdog).",
                                       "Last run ended: memory limit, exit code 5010."));
    // Without a record the fields taken from it are null rather than zero, so a reader can tell
    // "unknown" from "no restarts". Service, state and exit code still come from the inputs.
    runko::service::StatusJsonInputs none;
    none.service = "gone";
    none.state = "not_installed";
    none.exitCode = 4;
    EXPECT_EQ(runko::service::statusJson(none),
              "{\"service\":\"gone\",\"state\":\"not_installed\",\"exitCode\":4,\"servicePid\":null,\"pid\":null,"
              "\"uptimeSeconds\":null,\"restarts\":null,\"watchdogRestarts\":null,\"workingSetBytes\":null,"
              "\"committedBytes\":null,\"health\":null,\"healthChecked\":null,\"lastExitCode\":null,"
              "\"lastEnding\":null}");
}

TEST(StatusRecord, WhyARunEnded) {
    using runko::service::RunEndFacts;
    // Starts each case from default facts and lets the lambda change just what the case is about,
    // so no fact leaks from one expectation into the next.
    const auto ending = [](auto change) {
        RunEndFacts facts;
        change(facts);
        return runko::service::runEnding(facts);
    };
    EXPECT_EQ(ending([](RunEndFacts& f) { f.stopRequested = true; }), "stop request");
    // Both facts are set, and the forced end must win over the plain stop request.
    EXPECT_EQ(ending([](RunEndFacts& f) { f.forced = f.stopRequested = true; }), "forced after the stop timeout");
    EXPECT_EQ(ending([](RunEndFacts& f) { f.exitCode = 5010; }), "memory limit");
    // A known cause goes before the plain reading of the exit code: code 1 with crashed set is a
    // crash, while code 2 with no other fact is merely "failed". Code 5010 alone, above, already
    // means the memory limit.
    EXPECT_EQ(ending([](RunEndFacts& f) { f.crashed = true, f.exitCode = 1; }), "crash");
    EXPECT_EQ(ending([](RunEndFacts& f) { f.outOfMemory = true, f.exitCode = 3; }), "out of memory");
    EXPECT_EQ(ending([](RunEndFacts& f) { f.watchdog = true, f.exitCode = 5011; }), "watchdog");
    EXPECT_EQ(ending([](RunEndFacts& f) { f.exitCode = 0; }), "ended by itself");
    EXPECT_EQ(ending([](RunEndFacts& f) { f.exitCode = 2; }), "failed");
    EXPECT_EQ(ending([](RunEndFacts& f) { f.notStarted = true; }), "not started");
    EXPECT_EQ(ending([](RunEndFacts& f) { f.startTimedOut = true, f.exitCode = 5003; }),
              "not ready within the start timeout");
}

}  // namespace
