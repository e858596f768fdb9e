// The process environment of a run, seen from inside: the included files in the
// private directory while the application runs, and the environment the
// application (the recording stand-in JVM) finds.
#include <windows.h>

#include <aclapi.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <future>

#include "launch_support.h"

namespace runko::test {
namespace {

using namespace launch_e2e;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

std::string transcriptValue(const std::vector<std::string>& transcript, const std::string& prefix) {
    for (const std::string& line : transcript) {
        if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
    }
    return "(missing)";
}

std::vector<uint8_t> patternBytes(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed + i * 131 + (i >> 8));
    return bytes;
}

// The one directory in `folder` whose name ends in "_dir" and digits.
std::wstring findPrivateDirectory(const std::wstring& folder) {
    for (const std::wstring& name : directoriesIn(folder)) {
        if (name.find(L".tmp_dir") != std::wstring::npos) return folder + L"\\" + name;
    }
    return std::wstring();
}

std::wstring directoryAccessList(const std::wstring& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor) != ERROR_SUCCESS) {
        return L"(unreadable)";
    }
    LPWSTR text = nullptr;
    std::wstring result = L"(unconvertible)";
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, nullptr)) {
        result = text;
        LocalFree(text);
    }
    LocalFree(descriptor);
    return result;
}

TEST(ProcessEnvironment, IncludedFilesAreInThePrivateDirectoryWhileTheApplicationRuns) {
    StandInLaunch launch;
    launch.set(Key::IncludedFileCount, "3");
    launch.set(Key::IncludedFileNames, "a.jar;empty.txt;lib\\b.dll");
    // A non-daemon thread keeps the run alive while the test looks inside.
    launch.setVmParameters("-Drunko.test.main=thread:4000");
    // b ends with a part of eight bytes: the unmasking works in words of eight.
    const std::vector<uint8_t> a = patternBytes(300000, 7), b = patternBytes(5003, 99);

    auto running = std::async(std::launch::async, [&] { return launch.run({L"/run"}, {}, {a, {}, b}); });
    std::wstring privateDir;
    std::optional<std::vector<uint8_t>> gotA, gotB;
    for (int i = 0; i < 60 && !(gotA && gotB && gotA->size() == a.size() && gotB->size() == b.size()); ++i) {
        Sleep(50);
        privateDir = findPrivateDirectory(launch.where.temp);
        if (privateDir.empty()) continue;
        gotA = readFileBytes(privateDir + L"\\a.jar");
        gotB = readFileBytes(privateDir + L"\\lib\\b.dll");
    }
    ASSERT_FALSE(privateDir.empty()) << "no private directory appeared";
    const bool emptyFileExists = GetFileAttributesW((privateDir + L"\\empty.txt").c_str()) != INVALID_FILE_ATTRIBUTES;
    const std::wstring accessList = directoryAccessList(privateDir);
    const LaunchRun run = running.get();

    ASSERT_EQ(run.result.exitCode, 0u) << run.result;
    ASSERT_TRUE(gotA && gotB);
    EXPECT_TRUE(*gotA == a) << "a.jar is the stored data combined back";
    EXPECT_TRUE(*gotB == b) << "lib\\b.dll, after lib was created";
    EXPECT_FALSE(emptyFileExists) << "a file of size 0 is not created";
    // Wine keeps the access list only approximately: administrators and the
    // protected flag are dropped, owner rights become the user. What survives
    // must be what was asked for: full access, inherited, for the system.
    EXPECT_THAT(utf8(accessList), HasSubstr("(A;OICI;FA;;;SY)")) << utf8(accessList);
    EXPECT_THAT(utf8(accessList), Not(HasSubstr(";;;WD)"))) << "nobody else: " << utf8(accessList);
    EXPECT_THAT(standin::transcriptOptions(run.transcript), Contains("-Drunko.tempDir=" + utf8(privateDir)));
    EXPECT_THAT(run.log, Contains(L"extracting files done"));
    EXPECT_TRUE(findPrivateDirectory(launch.where.temp).empty()) << "removed when the process ended";
}

TEST(ProcessEnvironment, PrivateDirectoryIsRemovedWhenTheApplicationEndsTheProcess) {
    StandInLaunch launch;
    launch.set(Key::IncludedFileCount, "1");
    launch.set(Key::IncludedFileNames, "a.jar");
    launch.setVmParameters("-Drunko.test.main=exit:3");
    const LaunchRun run = launch.run({L"/run"}, {}, {patternBytes(100, 1)});
    EXPECT_EQ(run.result.exitCode, 3u) << run.result;
    EXPECT_THAT(run.log, Contains(L"extracting files done"));
    EXPECT_TRUE(findPrivateDirectory(launch.where.temp).empty()) << "System.exit must not leave the files behind";
    WIN32_FIND_DATAW found;
    HANDLE reserved = FindFirstFileW((launch.where.temp + L"\\rko*.tmp").c_str(), &found);
    EXPECT_EQ(reserved, INVALID_HANDLE_VALUE) << "the reserved name goes with the directory: " << utf8(found.cFileName);
    if (reserved != INVALID_HANDLE_VALUE) FindClose(reserved);
}

TEST(ProcessEnvironment, PathReductionJavaOptionsAndNativeLibraryDirectories) {
    StandInLaunch launch;
    launch.set(Key::ReducePath, "1");
    launch.set(Key::ClearJavaOptions, "1");
    launch.set(Key::NativeLibraryDirectories, "native;%RUNKO_EXEDIR%more");
    wchar_t windowsDir[MAX_PATH];
    GetWindowsDirectoryW(windowsDir, MAX_PATH);
    const std::wstring path = L"C:\\Tools;" + std::wstring(windowsDir) + L"\\system32;D:\\elsewhere";
    const LaunchRun run = launch.run({L"/run"}, {{L"PATH", path},
                                                 {L"_JAVA_OPTIONS", L"-Dinjected=1"},
                                                 {L"JDK_JAVA_OPTIONS", L"-Dinjected=2"},
                                                 {L"JAVA_TOOL_OPTIONS", L"-Dinjected=3"}});
    ASSERT_EQ(run.result.exitCode, 0u) << run.result;
    const std::string dir = utf8(launch.where.folder.path());
    const std::string seen = transcriptValue(run.transcript, "main PATH=");
    // The native library directories stand in front of what was left of PATH.
    EXPECT_THAT(seen, HasSubstr(dir + "\\native;" + dir + "\\more;")) << seen;
    EXPECT_THAT(seen, HasSubstr(utf8(windowsDir) + "\\system32")) << seen;
    EXPECT_THAT(seen, Not(HasSubstr("C:\\Tools"))) << seen;
    EXPECT_THAT(seen, Not(HasSubstr("elsewhere"))) << seen;
    for (const char* name : {"_JAVA_OPTIONS", "JDK_JAVA_OPTIONS", "JAVA_TOOL_OPTIONS"}) {
        EXPECT_THAT(run.transcript, Contains(std::string("main env ") + name + " unset")) << name;
    }
    EXPECT_THAT(standin::transcriptOptions(run.transcript), Not(Contains(HasSubstr("injected"))));
    EXPECT_THAT(run.log, Contains(L"ignoring java options environment variables"));
}

// A PATH without any entry inside the Windows directory would be reduced to
// nothing; it is kept as it was instead, so the run still finds its tools.
TEST(ProcessEnvironment, PathReductionKeepsAPathWithNothingInsideTheWindowsDirectory) {
    StandInLaunch launch;
    launch.set(Key::ReducePath, "1");
    const LaunchRun run = launch.run({L"/run"}, {{L"PATH", L"C:\\Tools;D:\\elsewhere"}});
    ASSERT_EQ(run.result.exitCode, 0u) << run.result;
    EXPECT_THAT(transcriptValue(run.transcript, "main PATH="), EndsWith("C:\\Tools;D:\\elsewhere"));
    EXPECT_THAT(run.log, Contains(HasSubstr(L"reduced PATH 0 to")));
}

// PATH entries outside the ANSI code page reach the JVM intact, in the
// environment block and in the runtime library's copy, through both changes of
// PATH: the native library directories and the runtime's bin folder.
TEST(ProcessEnvironment, PathEntriesOutsideTheAnsiCodePageSurvive) {
    StandInLaunch launch;
    launch.set(Key::NativeLibraryDirectories, "native");
    const std::wstring tools = L"C:\\Tools\\\x0436\x4E2D";
    const LaunchRun run = launch.run({L"/run"}, {{L"PATH", tools + L";D:\\elsewhere"}});
    ASSERT_EQ(run.result.exitCode, 0u) << run.result;
    const std::string expected = utf8(tools) + ";D:\\elsewhere";
    for (const char* name : {"main PATH=", "main crt PATH="}) {
        const std::string seen = transcriptValue(run.transcript, name);
        EXPECT_THAT(seen, HasSubstr(utf8(launch.where.folder.path()) + "\\native;")) << name << seen;
        EXPECT_THAT(seen, HasSubstr("\\jre\\bin;")) << name << seen;
        EXPECT_THAT(seen, EndsWith(expected)) << name << seen;
    }
}

// [environment] (key 30030): each value expanded like the VM options, all of
// them against the environment the run started with; the application sees
// them, and PATH set there still gets the native library directories in front.
TEST(ProcessEnvironment, ApplicationVariablesAreSetExpandedForTheRun) {
    StandInLaunch launch;
    launch.set(Key::ApplicationEnvironment,
               "APP_MODE=production\nAPP_HOME=%RUNKO_EXEDIR%app\nAPP_USER=${RKT_ORIGIN}-x\n"
               "RKT_ORIGIN=replaced\nPATH=C:\\Mine;${PATH}\nbroken line\n=hidden-value");
    launch.set(Key::NativeLibraryDirectories, "native");
    launch.setVmParameters("\"-Drunko.test.env=APP_MODE,APP_HOME,APP_USER,RKT_ORIGIN,broken line\"");
    const LaunchRun run = launch.run({L"/run"}, {{L"RKT_ORIGIN", L"from-caller"}, {L"PATH", L"C:\\Before"}});
    ASSERT_EQ(run.result.exitCode, 0u) << run.result;
    const std::string dir = utf8(launch.where.folder.path());
    EXPECT_THAT(run.transcript, Contains("main env APP_MODE=production"));
    EXPECT_THAT(run.transcript, Contains("main env APP_HOME=" + dir + "\\app"))
        << testing::PrintToString(run.transcript);
    EXPECT_THAT(run.transcript, Contains("main env APP_USER=from-caller-x")) << "expanded before any is set";
    EXPECT_THAT(run.transcript, Contains("main env RKT_ORIGIN=replaced"));
    EXPECT_THAT(run.transcript, Contains("main env broken line unset")) << "a line without = sets nothing";
    EXPECT_THAT(transcriptValue(run.transcript, "main PATH="), HasSubstr(dir + "\\native;C:\\Mine;C:\\Before"));
    EXPECT_THAT(run.log, Contains(L"application environment APP_MODE set"));
    EXPECT_THAT(run.log, Not(Contains(HasSubstr(L"production")))) << "values are not logged";
    // A hand-made package's lines that name no variable are skipped, each with
    // one log line naming it by its number (the line may hold a secret).
    EXPECT_THAT(run.log, Contains(HasSubstr(L"application environment line 6 skipped: no \"=\"")));
    EXPECT_THAT(run.log, Contains(HasSubstr(L"application environment line 7 skipped: no name")));
    EXPECT_THAT(run.log, Not(Contains(HasSubstr(L"hidden-value"))));
    EXPECT_THAT(run.log, Not(Contains(AllOf(HasSubstr(L"skipped"), HasSubstr(L"broken line")))));
}

TEST(ProcessEnvironment, WithoutTheSwitchesTheEnvironmentIsKept) {
    StandInLaunch launch;
    const LaunchRun run = launch.run({L"/run"}, {{L"PATH", L"C:\\Tools;D:\\elsewhere"}, {L"_JAVA_OPTIONS", L"-Dkept"}});
    ASSERT_EQ(run.result.exitCode, 0u) << run.result;
    EXPECT_THAT(transcriptValue(run.transcript, "main PATH="), HasSubstr("C:\\Tools;D:\\elsewhere"));
    EXPECT_THAT(run.transcript, Contains("main env _JAVA_OPTIONS=-Dkept"));
}

// The working directory (key 146) is expanded in its widened form: for an
// executable in a folder with characters outside the ANSI code page that is the
// 8-bit short path, which converts back to 8-bit text without loss.
TEST(ProcessEnvironment, WorkingDirectoryIsExpandedInTheWidenedForm) {
    StandInLaunch launch;
    const std::wstring unusual = launch.file(L"\x0436\x4E2D");  // Cyrillic and CJK: not in code page 1252
    ASSERT_TRUE(CreateDirectoryW(unusual.c_str(), nullptr));
    layOutRuntime(unusual + L"\\jre");
    launch.set(Key::WorkingDirectory, "%RUNKO_EXEDIR%");
    const std::wstring exe = writePackagedExe(unusual, L"runkotest.exe", launch.tables);
    ProcessResult r = runLauncher(launch.where, exe, {L"/run"}, {{L"RUNKO_LOG", L"yes"}});
    ASSERT_EQ(r.exitCode, 0u) << r;
    wchar_t shortForm[MAX_PATH];
    ASSERT_GT(GetShortPathNameW(unusual.c_str(), shortForm, MAX_PATH), 0u);
    const std::vector<std::wstring> log = logMessages(launch.where.temp);
    EXPECT_THAT(log, Contains(std::wstring(L"change working directory to ") + shortForm + L"\\")) << utf8(shortForm);
    const std::optional<std::vector<uint8_t>> bytes = readFileBytes(launch.transcript);
    ASSERT_TRUE(bytes);
    const std::wstring cwd =
        fromUtf8(transcriptValue(standin::transcriptLines(std::string(bytes->begin(), bytes->end())), "main cwd="));
    wchar_t longForm[MAX_PATH];
    ASSERT_GT(GetLongPathNameW(cwd.c_str(), longForm, MAX_PATH), 0u) << utf8(cwd);
    EXPECT_EQ(std::wstring(longForm), unusual) << "the short path names the same folder";
}

}  // namespace
}  // namespace runko::test
