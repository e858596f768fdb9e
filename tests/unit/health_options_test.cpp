// The options that keep an unwell JVM from going unnoticed, and which crash
// files the pruning of a service's crash folder takes.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launch/jvm_options_rules.h"
#include "service/crash_files.h"
#include "service/memory_limit.h"

namespace {

using runko::launch::appendHealthOptions;
using runko::launch::HealthOptionInputs;
using ::testing::ElementsAreArray;

struct HealthCase {
    const char* what;
    bool exitOnOutOfMemory;
    const char* crashFolder;
    std::vector<std::string> given;
    std::vector<std::string> added;
};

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
        std::vector<std::string> expected = c.given;
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        EXPECT_THAT(options, ElementsAreArray(expected)) << c.what;
    }
}

FILETIME at(DWORD ticks) { return FILETIME{ticks, 0}; }

TEST(CrashFiles, FolderLiesBesideTheServiceLogAndCarriesTheServiceName) {
    EXPECT_EQ(runko::service::crashFolderFor(L"C:\\app\\logs\\x.svc.service.log", L"C:\\app\\bin\\x.exe", L"svc"),
              L"C:\\app\\logs\\x.svc.crash");
    EXPECT_EQ(runko::service::crashFolderFor(L"D:\\l\\own.log", L"C:\\app\\my.tool.exe", L"other"),
              L"D:\\l\\my.tool.other.crash");
}

TEST(CrashFiles, PruningKeepsTheNewestCrashFilesAndNothingElseIsChosen) {
    using runko::service::CrashFile;
    const std::vector<CrashFile> files = {
        {L"hs_err_pid10.log", at(10)},  {L"java_pid11.hprof", at(40)}, {L"hs_err_pid12.log", at(30)},
        {L"notes.txt", at(1)},          {L"hs_err_pid13.log", at(20)}, {L"hs_err_pid14.txt", at(2)},
        {L"java_pid15.hprof.1", at(5)},
    };
    EXPECT_THAT(
        runko::service::crashFilesBeyond(files, 2),
        ElementsAreArray(std::vector<std::wstring>{L"hs_err_pid13.log", L"hs_err_pid10.log", L"java_pid15.hprof.1"}));
    EXPECT_TRUE(runko::service::crashFilesBeyond(files, 5).empty());
    EXPECT_EQ(runko::service::crashFilesBeyond(files, 0).size(), 5u) << "keep 0 leaves none of ours";
}

TEST(MemoryLimit, TheJobGetsANotificationLimitOnItsCommittedMemoryAndNothingElse) {
    const JOBOBJECT_NOTIFICATION_LIMIT_INFORMATION limit = runko::service::memoryNotificationLimit(256ull << 20);
    EXPECT_EQ(limit.LimitFlags, DWORD(JOB_OBJECT_LIMIT_JOB_MEMORY));
    EXPECT_EQ(limit.JobMemoryLimit, 256ull << 20);
    EXPECT_EQ(limit.IoReadBytesLimit, 0u);
    EXPECT_EQ(limit.IoWriteBytesLimit, 0u);
    EXPECT_EQ(limit.PerJobUserTimeLimit.QuadPart, 0);
}

}  // namespace
