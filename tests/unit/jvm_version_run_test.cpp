// queryJavaVersion against the stand-in java.exe, which prints the banner of its
// java.exe.cfg on standard error, ends with the configured exit code, can hang,
// and records every start in a counter file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "jvm_test_support.h"
#include "jvmsearch/java_exe.h"
#include "support/test_paths.h"

using namespace runko::jvmsearch;
using runko::test::RuntimeFolder;

using runko::test::bounds;

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// An empty variable and an unset one both give size 0; only the last error tells them apart. It is
// cleared first so that an older error cannot be mistaken for this call's.
std::wstring variable(const wchar_t* name) {
    SetLastError(ERROR_SUCCESS);
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? L"<unset>" : L"";
    std::wstring value(size, L'\0');
    // The first call counts the terminating zero, the second does not: for -Db they return 4 and
    // 3, and the resize drops the spare character.
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

class VersionRun : public testing::Test {
protected:
    RuntimeFolder folder;
    std::string version;

    // A copy of the stand-in with its configuration; answers the executable.
    std::string standIn(const std::string& name, const std::string& settings, const std::string& banner) {
        const std::wstring source = runko::test::binDirectory() + L"standins\\java.exe";
        EXPECT_NE(GetFileAttributesW(source.c_str()), INVALID_FILE_ATTRIBUTES)
            << "the stand-in java.exe is built by the runko_fixtures target";
        // fakeJava creates the folders and registers the path for cleanup; the copy then replaces
        // its placeholder file, which the FALSE argument permits.
        const std::string exe = folder.fakeJava(folder.sub(name));
        EXPECT_TRUE(CopyFileW(source.c_str(), runko::platform::fromFileCodePage(exe).c_str(), FALSE));
        // The settings come before the --- line and the banner after it, so settings must end with
        // a line break.
        EXPECT_TRUE(runko::test::writeFile(exe + ".cfg", "counter=" + counter() + "\n" + settings + "---\n" + banner));
        return exe;
    }
    std::string counter() const { return folder.sub("starts.txt"); }
    FILETIME timeOf(const std::string& exe) {
        FILETIME time{};
        EXPECT_TRUE(runko::env::findFile(exe, &time));
        return time;
    }
};

// The first line also contains a quoted version, 0, so taking the first match would give the wrong
// answer.
TEST_F(VersionRun, ReadsTheVersionOfTheLastMatchingLine) {
    const std::string exe = standIn("jdk", "exit=0\n",
                                    "Picked up _JAVA_OPTIONS: x version \"0\"\r\n"
                                    "openjdk version \"17.0.2\" 2022-01-18\r\n"
                                    "OpenJDK Runtime Environment (build 17.0.2+8-86)\r\n");
    EXPECT_TRUE(queryJavaVersion(exe, timeOf(exe), version));
    EXPECT_EQ(version, "17.0.2");
    // Started once, by the short form of its path in quotes, with -version.
    std::wstring shortForm(MAX_PATH, L'\0');
    shortForm.resize(GetShortPathNameW(runko::platform::fromFileCodePage(exe).c_str(), shortForm.data(), MAX_PATH));
    EXPECT_EQ(readAll(counter()), "start\t\"" + runko::platform::toFileCodePage(shortForm) + "\" -version\n");
}

TEST_F(VersionRun, ChildSeesNoJavaOptionsAndTheyAreBackAfterwards) {
    // The accented letter shows that the value comes back unchanged, and the third variable that
    // an unset one is not turned into an empty one.
    SetEnvironmentVariableW(L"_JAVA_OPTIONS", L"-Da=\u00e9");
    SetEnvironmentVariableW(L"JAVA_TOOL_OPTIONS", L"-Db");
    SetEnvironmentVariableW(L"JDK_JAVA_OPTIONS", nullptr);
    const std::string exe = standIn("jdk", "exit=0\n", "java version \"1.8.0_292\"\n");
    EXPECT_TRUE(queryJavaVersion(exe, timeOf(exe), version));
    EXPECT_EQ(readAll(counter()).find("OPTIONS"), std::string::npos) << readAll(counter());
    EXPECT_EQ(variable(L"_JAVA_OPTIONS"), L"-Da=\u00e9");
    EXPECT_EQ(variable(L"JAVA_TOOL_OPTIONS"), L"-Db");
    EXPECT_EQ(variable(L"JDK_JAVA_OPTIONS"), L"<unset>");

    // Also when the child cannot be started.
    EXPECT_FALSE(queryJavaVersion(folder.sub("missing\\bin\\java.exe"), FILETIME{}, version));
    EXPECT_EQ(variable(L"_JAVA_OPTIONS"), L"-Da=\u00e9");
    EXPECT_EQ(variable(L"JAVA_TOOL_OPTIONS"), L"-Db");
    // The environment belongs to the process, so later tests in it would otherwise see these
    // options.
    SetEnvironmentVariableW(L"_JAVA_OPTIONS", nullptr);
    SetEnvironmentVariableW(L"JAVA_TOOL_OPTIONS", nullptr);
}

TEST_F(VersionRun, NonZeroExitCodeIsRememberedAsTheFailedVersionMarker) {
    const std::string exe = standIn("broken", "exit=3\n", "openjdk version \"17.0.2\"\n");
    const FILETIME time = timeOf(exe);
    EXPECT_FALSE(queryJavaVersion(exe, time, version));
    std::string cached;
    uint16_t machine = 0;
    EXPECT_TRUE(readVersionCache(exe, time, cached, machine));
    EXPECT_EQ(cached, kFailedVersionMarker);
    EXPECT_EQ(machine, kMachineX64);
    // The marker makes a later process run it again (JvmVersionCache's
    // end-to-end test); this process does not: a failed run is remembered.
    std::string path = exe;
    EXPECT_FALSE(checkJavaExe(path, version, bounds({}, {}), false));
    EXPECT_FALSE(queryJavaVersion(exe, time, version));
    const std::string starts = readAll(counter());
    EXPECT_EQ(std::count(starts.begin(), starts.end(), '\n'), 1) << starts;
}

TEST_F(VersionRun, ExitCodeOfAStillRunningChildIsNotRemembered) {
    // 259 is STILL_ACTIVE, the code Windows reports for a process that has not ended. A child that
    // really exits with it looks the same, so the query fails without leaving a cache entry.
    const std::string exe = standIn("pending", "exit=259\n", "openjdk version \"17.0.2\"\n");
    const FILETIME time = timeOf(exe);
    EXPECT_FALSE(queryJavaVersion(exe, time, version));
    std::string cached;
    uint16_t machine = 0;
    EXPECT_FALSE(readVersionCache(exe, time, cached, machine));
}

TEST_F(VersionRun, OutputWithoutVersionLineFails) {
    // A clean exit code is not enough; without a version in the output the query fails.
    const std::string exe = standIn("quiet", "exit=0\n", "nothing to see\n");
    EXPECT_FALSE(queryJavaVersion(exe, timeOf(exe), version));
}

TEST_F(VersionRun, MuchOutputDoesNotBlockTheChild) {
    std::string banner;
    // Roughly 180 KB of output. A child that writes into a full pipe blocks until someone reads,
    // so waiting for its end before reading would use up the whole time limit.
    for (int i = 0; i < 4000; ++i) banner += "Warning: line " + std::to_string(i) + " of a very talkative runtime\n";
    banner += "openjdk version \"21.0.1\" 2023-10-17\n";
    const std::string exe = standIn("talkative", "exit=0\n", banner);
    const ULONGLONG start = GetTickCount64();
    EXPECT_TRUE(queryJavaVersion(exe, timeOf(exe), version, 20000));
    // Well below the 20000 ms limit, so passing means that the child ended by itself.
    EXPECT_LT(GetTickCount64() - start, 15000u);
    EXPECT_EQ(version, "21.0.1");
}

TEST_F(VersionRun, HangingChildIsEndedAtTheTimeLimit) {
    for (const char* hang : {"yes", "closed-stderr"}) {
        SCOPED_TRACE(hang);
        const std::string exe = standIn(std::string("hang-") + hang, std::string("exit=0\nhang=") + hang + "\n",
                                        "openjdk version \"17\"\n");
        const ULONGLONG start = GetTickCount64();
        EXPECT_FALSE(queryJavaVersion(exe, timeOf(exe), version, 1500));
        const ULONGLONG took = GetTickCount64() - start;
        // 100 ms less than the limit allows for the coarse tick counter; the wide upper bound
        // allows for a busy machine.
        EXPECT_GE(took, 1400u);
        EXPECT_LT(took, 10000u);
        // Asked again, as a registry source does after a failed load: not
        // started again, so no second wait.
        const ULONGLONG again = GetTickCount64();
        EXPECT_FALSE(queryJavaVersion(exe, timeOf(exe), version, 1500));
        // Shorter than the 1500 ms limit, so a second wait would be noticed.
        EXPECT_LT(GetTickCount64() - again, 1000u);
        // Ended, not left running: its file can be replaced.
        Sleep(200);
        // Windows refuses to delete the executable of a running process, which makes the deletion
        // a test that the child is gone. The pause gives the system time to let go of the file.
        EXPECT_TRUE(DeleteFileW(runko::platform::fromFileCodePage(exe).c_str())) << GetLastError();
    }
}

}  // namespace
