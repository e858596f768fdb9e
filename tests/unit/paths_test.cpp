#include <windows.h>

#include "env/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "env/paths_internal.h"
#include "support/test_paths.h"
#include "unit/env_scratch.h"

using namespace runko::env;
using runko::test::printable;
using runko::test::ScratchDir;

namespace {

// This conversion does not tell whether a character was lost. Tests that depend on that call
// toFileCodePage with its second argument instead.
std::string narrow(const std::wstring& text) { return runko::platform::toFileCodePage(text); }
std::wstring widen(const std::string& text) { return runko::platform::fromFileCodePage(text); }

// A directory name no ANSI code page can write (Greek, Cyrillic, CJK).
const std::wstring kNonAnsiName = L"app\u03A9\u0416\u65E5";

// Only a letter, colon and backslash, or a pair of backslashes, make a path absolute here, after
// at most one leading quote. So "C:x\y" and "C:/x" count as relative although Windows reads a
// drive in both.
TEST(IsRelativePath, FollowsTheDriveAndNetworkRule) {
    const struct {
        const char* path;
        bool relative;
    } cases[] = {
        {"", true},
        {"C:", true},  // shorter than 3
        {"C:\\", false},
        {"C:\\x", false},
        {"q:\\", false},
        {"\"C:", true},  // a quote and fewer than 4 characters
        {"\"C:\\", false},
        {"\"C:\\x", false},   // one leading quote is ignored
        {"\"\"C:\\x", true},  // only one
        {"\\\\server\\share", false},
        {"\"\\\\s", false},
        {"\\x", true},   // rooted, but not absolute by this rule
        {"C:/x", true},  // a slash is no separator here
        {"//server/share", true},
        {"lib\\a.jar", true},
        {"C:x\\y", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isRelativePath(std::string_view(c.path)), c.relative);
        // Copying each char into a wchar_t is a correct conversion only because every path in the
        // table is ASCII.
        const std::wstring wide(c.path, c.path + strlen(c.path));
        EXPECT_EQ(isRelativePath(std::wstring_view(wide)), c.relative);
    }
}

// The two characters at the start position are kept whatever they are. After them a backslash goes
// if the character before it is one too. In "ab\\" from 0, 'a' and 'b' are spared, the first
// backslash follows 'b' and stays, and the second follows a backslash and goes, which leaves
// "ab\".
TEST(CollapseBackslashes, CollapsesRunsButSparesTheFirstTwoCharacters) {
    const struct {
        const char* text;
        size_t start;
        const char* expected;
    } cases[] = {
        {"C:\\app\\\\lib\\\\\\x.jar", 0, "C:\\app\\lib\\x.jar"},
        {"\\\\server\\share\\\\x", 0, "\\\\server\\share\\x"},
        {"\\\\\\\\server\\x", 0, "\\\\server\\x"},  // a leading pair survives, the rest of the run goes
        {"a\\\\\\b", 0, "a\\b"},
        {"x;\\\\srv\\\\s", 2, "x;\\\\srv\\s"},  // the pair at the start position survives
        {"\\\\a;\\\\b", 3, "\\\\a;\\b"},        // before the start nothing changes
        {"\\\\a;\\\\\\b", 4, "\\\\a;\\\\b"},
        {"\\\\a\\\\b", 4, "\\\\a\\\\b"},  // start beyond two characters of the end
        {"", 0, ""},
        {"\\\\", 0, "\\\\"},
        {"ab\\\\", 0, "ab\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " from " << c.start);
        std::string text = c.text;
        collapseBackslashes(text, c.start);
        EXPECT_EQ(text, c.expected);
        std::wstring wide = widen(c.text);
        // The start position counts characters. The same number fits both forms because the table
        // is ASCII, one byte for each character.
        collapseBackslashes(wide, c.start);
        EXPECT_EQ(wide, widen(c.expected));
    }
}

// Both bytes of U+5C5C equal the code of a backslash, so a comparison byte by byte would see a run
// where there is none. The real pairs on either side of it must still shrink to one.
TEST(CollapseBackslashes, WorksOnCharactersNotBytes) {
    // U+00E9 and U+5C5C are no backslashes in any form.
    std::wstring wide = L"C:\\\u00E9\\\\\u5C5C\\\\x";
    collapseBackslashes(wide, 0);
    EXPECT_EQ(wide, L"C:\\\u00E9\\\u5C5C\\x");
}

// A relative path is put directly behind the executable's directory, while an absolute one
// replaces nothing and gets no prefix. "C:" and "C:/x" are relative by the rule of isRelativePath,
// so they get the prefix too. Quotes around an absolute path stay in the result.
TEST(AppendResolvedPath, ResolvesAgainstTheExecutableDirectory) {
    const std::string dir = exeDirectory();
    ASSERT_FALSE(dir.empty());
    // The expected strings add the file name without a separator, so the directory must end in
    // one. It is also why "\x" first yields a doubled backslash.
    ASSERT_EQ(dir.back(), '\\');
    const struct {
        const char* path;
        std::string expected;
    } cases[] = {
        {"lib\\a.jar", dir + "lib\\a.jar"},
        {"C:/x", dir + "C:/x"},
        {"\\x", dir + "x"},  // the doubled backslash collapses
        {"C:", dir + "C:"},
        {"C:\\app\\\\x.jar", "C:\\app\\x.jar"},
        {"\\\\srv\\share\\\\x", "\\\\srv\\share\\x"},
        {"\"C:\\q\"", "\"C:\\q\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string target;
        appendResolvedPath(target, c.path);
        EXPECT_EQ(target, c.expected);

        std::wstring wideTarget;
        appendResolvedPath(wideTarget, widen(c.path));
        EXPECT_EQ(wideTarget, widen(c.expected));
        // The function appends, so the result of the previous call has to go first.
        wideTarget.clear();
        // A null base means the executable's directory, as when it is left out. Setting the last
        // argument must not change the result for these paths.
        appendResolvedPath(wideTarget, widen(c.path), nullptr, true);
        EXPECT_EQ(wideTarget, widen(c.expected));
    }
}

// The base names a file, not a directory: its last component is dropped and the rest becomes the
// prefix, so "C:\conf\app.vmoptions" gives "C:\conf\".
TEST(AppendResolvedPath, UsesTheBaseFilesDirectory) {
    const std::string base = "C:\\conf\\app.vmoptions";
    std::string target;
    appendResolvedPath(target, "lib\\a.jar", &base);
    EXPECT_EQ(target, "C:\\conf\\lib\\a.jar");

    // The ".." in the base is resolved as well, so "sub\.." vanishes from the result.
    const std::wstring wideBase = L"C:\\conf\\sub\\..\\app.vmoptions";
    std::wstring wideTarget;
    appendResolvedPath(wideTarget, L"a.jar", &wideBase);
    EXPECT_EQ(wideTarget, L"C:\\conf\\a.jar");
}

// The 8-bit form collapses from position 0, so only the pair at the very front of the target
// survives, and the appended "\\srv" becomes "\srv". The wide form starts at the old end of the
// target, here 7, so the earlier "a\\b" stays doubled and the new path keeps its leading pair.
TEST(AppendResolvedPath, EightBitFormCollapsesTheWholeTargetWideFormOnlyTheAppendedText) {
    std::string target = "\\\\a\\\\b;";
    appendResolvedPath(target, "\\\\srv\\s");
    EXPECT_EQ(target, "\\\\a\\b;\\srv\\s");

    std::wstring wideTarget = L"\\\\a\\\\b;";
    appendResolvedPath(wideTarget, L"\\\\srv\\s");
    EXPECT_EQ(wideTarget, L"\\\\a\\\\b;\\\\srv\\s");
}

// Empty elements are dropped wherever they stand, and the separator is written only between the
// elements that remain. The callback gets each element after it was resolved, in list order, and
// is not called for empty ones.
TEST(ResolvePathList, ResolvesEachElementAndReportsIt) {
    const std::string dir = exeDirectory();
    std::vector<std::string> seen;
    const std::string list =
        resolvePathList(";lib\\a.jar;;C:\\b.jar;", [&](const std::string& element) { seen.push_back(element); });
    EXPECT_EQ(list, dir + "lib\\a.jar;C:\\b.jar");
    EXPECT_EQ(seen, (std::vector<std::string>{dir + "lib\\a.jar", "C:\\b.jar"}));
    EXPECT_EQ(resolvePathList(""), "");
    EXPECT_EQ(resolvePathList(";;"), "");
}

// The list is built with the 8-bit collapsing, which spares just the first two characters of the
// whole text. The second network path therefore loses one backslash, and the callback sees that
// same shortened text.
TEST(ResolvePathList, KeepsTheLeadingPairOfTheFirstNetworkPathOnly) {
    std::vector<std::string> seen;
    const std::string list =
        resolvePathList("\\\\srv\\a.jar;\\\\srv\\b.jar", [&](const std::string& element) { seen.push_back(element); });
    EXPECT_EQ(list, "\\\\srv\\a.jar;\\srv\\b.jar");
    EXPECT_EQ(seen, (std::vector<std::string>{"\\\\srv\\a.jar", "\\srv\\b.jar"}));
}

// Works without the locale, so bytes of accented letters in the executable's directory stay as
// they are, which is what canonicalPath is expected to do.
std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return text;
}

// The 8-bit form appends to its target, so "pre;" stays in front and keeps its case. The wide form
// replaces what the target held. Both resolve "." and ".." and put a relative path below the
// executable's directory.
TEST(CanonicalPath, GivesTheFullPathLowerCasedUnlessKeepCase) {
    const std::string dir = exeDirectory();
    std::string target = "pre;";
    canonicalPath(target, "LIB\\SUB\\..\\A.JAR", false);
    EXPECT_EQ(target, "pre;" + lowerAscii(dir + "LIB\\A.JAR"));

    target.clear();
    canonicalPath(target, "LIB\\.\\A.JAR", true);
    EXPECT_EQ(target, dir + "LIB\\A.JAR");

    std::wstring wideTarget = L"replaced";
    canonicalPath(wideTarget, L"LIB\\A.JAR", false);
    EXPECT_EQ(wideTarget, widen(lowerAscii(dir + "LIB\\A.JAR")));
    // With the case kept, the doubled backslash must still collapse.
    canonicalPath(wideTarget, L"C:\\X\\\\\u00C9.JAR", true);
    EXPECT_EQ(wideTarget, L"C:\\X\\\u00C9.JAR");
    // Only A to Z are lower-cased.
    canonicalPath(wideTarget, L"C:\\X\\\u00C9.JAR", false);
    EXPECT_EQ(wideTarget, L"c:\\x\\\u00C9.jar");
}

TEST(PathExists, DriveRootsExistWithoutAFileSearch) {
    ScratchDir scratch;
    const std::wstring file = scratch.makeFile(L"f.txt");
    const struct {
        std::wstring path;
        bool exists;
    } cases[] = {
        {L"Q:\\", true},  // no such drive: only the text counts
        {L"Q:\\.", true},
        {L"Q:\\.\\.", true},
        {L"Q:", false},
        {L"Q:\\..", false},
        {L"Q:\\x", false},
        {L"C:\\", true},
        {file, true},
        {scratch.path(), true},
        {scratch / L"missing", false},
        {scratch / L"*.txt", true},
        {L"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(printable(c.path));
        EXPECT_EQ(pathExists(c.path), c.exists);
        EXPECT_EQ(pathExists(narrow(c.path)), c.exists);
    }
}

TEST(FindFile, ReportsTheLastWriteTime) {
    ScratchDir scratch;
    const std::wstring file = scratch.makeFile(L"stamp.txt");
    FILETIME stamp{0x12345600, 0x01D9ABCD};
    {
        HANDLE h = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &stamp));
        CloseHandle(h);
    }
    FILETIME seen{};
    ASSERT_TRUE(findFile(scratch / L"*.txt", &seen));
    EXPECT_EQ(seen.dwHighDateTime, stamp.dwHighDateTime);
    EXPECT_EQ(seen.dwLowDateTime, stamp.dwLowDateTime);
    seen = FILETIME{};
    ASSERT_TRUE(findFile(narrow(file), &seen));
    EXPECT_EQ(seen.dwLowDateTime, stamp.dwLowDateTime);
    EXPECT_FALSE(findFile(scratch / L"*.jar", &seen));
    EXPECT_FALSE(findFile(narrow(scratch / L"none")));
}

// At least one character must stand before the extension, so ".exe" with its four characters
// fails. Case does not matter, but anything after the extension, even a space or a backslash,
// makes the answer false.
TEST(HasExeExtension, NeedsFiveCharactersEndingInExe) {
    const struct {
        const char* path;
        bool exe;
    } cases[] = {
        {"a.exe", true},    {"C:\\X\\RUNKO~1.EXE", true},
        {"a.ExE", true},    {".exe", false},
        {"a.exe ", false},  {"a.ex", false},
        {"aexe", false},    {"", false},
        {"a.exe\\", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(hasExeExtension(c.path), c.exe);
    }
}

// The order of a directory listing is up to the file system, so results are sorted before they are
// compared.
std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ListFilesByExtension, MatchesFilesAndDirectoriesWithOrWithoutTheDot) {
    ScratchDir scratch;
    scratch.makeFile(L"a.jar");
    scratch.makeFile(L"b.jar");
    scratch.makeFile(L"c.txt");
    scratch.makeFile(L"jar");
    scratch.makeDirectory(L"d.jar");
    const std::string dir = narrow(scratch.path());
    const std::vector<std::string> expected{"a.jar", "b.jar", "d.jar"};
    EXPECT_EQ(sorted(listFilesByExtension(dir, "jar")), expected);
    EXPECT_EQ(sorted(listFilesByExtension(dir, ".jar")), expected);
    EXPECT_EQ(listFilesByExtension(dir, "txt"), (std::vector<std::string>{"c.txt"}));
    EXPECT_TRUE(listFilesByExtension(dir, "zip").empty());
    EXPECT_TRUE(listFilesByExtension(dir + "\\missing", "jar").empty());
}

TEST(EmptyDirectory, DescendsToTheDepthAndListsWhatStays) {
    ScratchDir scratch;
    // top: f1, ro (read-only), e2/ (empty), l2/ { f2, e3/ (empty), l3/ { f3 } }
    scratch.makeFile(L"f1");
    const std::wstring readOnly = scratch.makeFile(L"ro");
    SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
    scratch.makeDirectory(L"e2");
    scratch.makeDirectory(L"l2");
    scratch.makeFile(L"l2\\f2");
    scratch.makeDirectory(L"l2\\e3");
    scratch.makeDirectory(L"l2\\l3");
    scratch.makeFile(L"l2\\l3\\f3");

    const std::string top = narrow(scratch.path());
    std::vector<std::string> files;
    std::vector<std::string> directories;
    emptyDirectory(top, 1, &files, &directories);

    EXPECT_FALSE(runko::test::fileExists(scratch / L"f1"));
    EXPECT_FALSE(runko::test::fileExists(scratch / L"l2\\f2"));
    EXPECT_FALSE(runko::test::directoryExists(scratch / L"e2"));
    EXPECT_FALSE(runko::test::directoryExists(scratch / L"l2\\e3"));  // empty: removed at depth 0
    EXPECT_TRUE(runko::test::fileExists(scratch / L"l2\\l3\\f3"));    // below the depth
    EXPECT_TRUE(runko::test::directoryExists(scratch.path()));        // the directory itself stays
    EXPECT_EQ(sorted(directories), (std::vector<std::string>{top + "\\l2", top + "\\l2\\l3"}));
    EXPECT_EQ(files, (std::vector<std::string>{top + "\\ro"}));
    SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(EmptyDirectory, LeavesEmptyAndDotPathsAlone) {
    ScratchDir scratch;
    scratch.makeDirectory(L"sub");
    const std::wstring file = scratch.makeFile(L"sub\\keep");
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(scratch.path().c_str()));
    emptyDirectory(".", 5);
    emptyDirectory(".\\sub", 5);
    emptyDirectory("", 5);
    SetCurrentDirectoryW(previous);
    EXPECT_TRUE(runko::test::fileExists(file));
}

// --- the executable's own paths ---

TEST(ResolveExecutablePaths, TakesTheShortFormWhenTheLongFormIsNotAnsi) {
    ScratchDir scratch;
    const std::wstring dir = scratch.makeDirectory(kNonAnsiName);
    const std::wstring exe = scratch.makeFile(kNonAnsiName + L"\\\u03A9mega.exe");
    bool fallbackCalled = false;
    auto fallback = [&] {
        fallbackCalled = true;
        return std::string("fallback");
    };

    // Given in short form: the wide path becomes the long form.
    const std::wstring shortExe = runko::test::shortFormOf(exe);
    ASSERT_FALSE(shortExe.empty());
    bool lossy = false;
    const std::string shortNarrow = runko::platform::toFileCodePage(shortExe, lossy);
    ASSERT_FALSE(lossy) << "Wine gave no 8-bit short name: " << shortNarrow;
    runko::platform::toFileCodePage(exe, lossy);
    ASSERT_TRUE(lossy);

    for (const std::wstring& moduleName : {exe, shortExe}) {
        SCOPED_TRACE(printable(moduleName));
        const ExecutablePaths paths = resolveExecutablePaths(moduleName, fallback);
        EXPECT_EQ(paths.wide, exe);
        EXPECT_EQ(paths.narrow, shortNarrow);  // the 8.3 name ends in ".EXE"
    }
    EXPECT_FALSE(fallbackCalled);
}

TEST(ResolveExecutablePaths, KeepsAnAnsiLongFormAndCollapsesBackslashes) {
    ScratchDir scratch;
    const std::wstring exe = scratch.makeFile(L"a long \u00E9 name.exe");
    const std::wstring shortExe = runko::test::shortFormOf(exe);
    auto fallback = [] { return std::string("fallback"); };

    ExecutablePaths paths = resolveExecutablePaths(shortExe, fallback);
    EXPECT_EQ(paths.wide, exe);
    EXPECT_EQ(paths.narrow, narrow(exe));

    // A name that does not exist keeps its form; its doubled backslashes go.
    paths = resolveExecutablePaths(L"\\\\srv\\share\\\\dir\\\\x.exe", fallback);
    EXPECT_EQ(paths.wide, L"\\\\srv\\share\\dir\\x.exe");
    EXPECT_EQ(paths.narrow, "\\\\srv\\share\\dir\\x.exe");
}

// Wine's cmd leaves a temporary file for each "for /f" (Windows' uses a pipe):
// tests that start cmd.exe give it the scratch directory as TMP and TEMP.
void sendTemporaryFilesTo(const ScratchDir& scratch) {
    // Set in this process because a child process inherits its environment by default.
    SetEnvironmentVariableW(L"TMP", scratch.path().c_str());
    SetEnvironmentVariableW(L"TEMP", scratch.path().c_str());
}

TEST(ResolveExecutablePaths, FallsBackToTheSystemNameWhenNoFormEndsInExe) {
    ScratchDir scratch;
    sendTemporaryFilesTo(scratch);
    // No .exe: neither form is usable and the interpreter's answer is not either.
    const ExecutablePaths paths =
        resolveExecutablePaths(L"C:\\nowhere\\\u65E5\\\\prog", [] { return std::string("C:\\\\SYS\\PROG~1.EXE"); });
    EXPECT_EQ(paths.wide, L"C:\\nowhere\\\u65E5\\prog");
    EXPECT_EQ(paths.narrow, "C:\\SYS\\PROG~1.EXE");
}

// In its normal run this test checks the process's own (ANSI) paths. Started by
// the test below from a copy in a non-ANSI directory, it reports what it got.
constexpr const wchar_t* kReportVariable = L"RUNKO_TEST_EXE_PATH_REPORT";

TEST(ExecutablePath, IsTheModulePathInBothForms) {
    wchar_t report[MAX_PATH];
    // The length is above zero only if the variable is set and not empty, which tells the child's
    // run from the normal one.
    if (GetEnvironmentVariableW(kReportVariable, report, MAX_PATH) > 0) {
        // Binary mode, because text mode would write each line feed as two bytes and break the
        // layout the parent splits on.
        std::ofstream out(report, std::ios::binary);
        out << exePath() << '\n' << exeDirectory() << '\n';
        // The wide texts are written as raw UTF-16, two bytes for each character, so the size is
        // doubled.
        out.write(reinterpret_cast<const char*>(exePathW().data()), std::streamsize(exePathW().size() * 2));
        // A line feed as a wide character, low byte first. The explicit length is needed because
        // the second byte is zero.
        out.write("\n\0", 2);
        out.write(reinterpret_cast<const char*>(exeDirectoryW().data()), std::streamsize(exeDirectoryW().size() * 2));
        // The checks below expect the module in the usual directory, which is not true for the
        // copy.
        return;
    }
    const std::wstring module = runko::test::binDirectory() + L"runko_unit_tests.exe";
    EXPECT_EQ(exePathW(), module);
    EXPECT_EQ(exePath(), narrow(module));
    EXPECT_EQ(exeDirectoryW(), runko::test::binDirectory());
    EXPECT_EQ(exeDirectory(), narrow(runko::test::binDirectory()));
    EXPECT_EQ(exeDirectoryWidened(), runko::test::binDirectory());
    // Equal addresses show that both calls return a reference to one stored string.
    EXPECT_EQ(&exePath(), &exePath());  // computed once
}

// Reads byte by byte without skipping blanks or stopping at zeros, which the UTF-16 part of the
// report contains. A file that cannot be opened gives an empty string.
std::string readAllBytes(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ExecutablePath, InANonAnsiDirectoryIsTheShortFormFor8BitCalls) {
    ScratchDir scratch;
    const std::wstring dir = scratch.makeDirectory(kNonAnsiName);
    const std::wstring copy = dir + L"\\runko_unit_tests.exe";
    ASSERT_TRUE(CopyFileW((runko::test::binDirectory() + L"runko_unit_tests.exe").c_str(), copy.c_str(), FALSE));
    const std::wstring report = scratch / L"report.bin";

    SetEnvironmentVariableW(kReportVariable, report.c_str());
    std::wstring commandLine = L"\"" + copy + L"\" --gtest_filter=ExecutablePath.IsTheModulePathInBothForms";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    const BOOL started =
        CreateProcessW(copy.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
    SetEnvironmentVariableW(kReportVariable, nullptr);
    ASSERT_TRUE(started);
    ASSERT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
    DWORD exitCode = 1;
    GetExitCodeProcess(info.hProcess, &exitCode);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    ASSERT_EQ(exitCode, 0u);

    const std::string bytes = readAllBytes(report);
    const size_t first = bytes.find('\n');
    const size_t second = bytes.find('\n', first + 1);
    const size_t third = bytes.find(std::string("\n\0", 2), second + 1);
    ASSERT_NE(third, std::string::npos);
    const std::string narrowPath = bytes.substr(0, first);
    const std::string narrowDir = bytes.substr(first + 1, second - first - 1);
    const std::wstring widePath(reinterpret_cast<const wchar_t*>(bytes.data() + second + 1), (third - second - 1) / 2);
    const std::wstring wideDir(reinterpret_cast<const wchar_t*>(bytes.data() + third + 2),
                               (bytes.size() - third - 2) / 2);

    EXPECT_EQ(widePath, copy);
    EXPECT_EQ(wideDir, dir + L"\\");
    EXPECT_EQ(narrowPath, narrow(runko::test::shortFormOf(copy)));
    EXPECT_EQ(narrowPath.find('?'), std::string::npos);
    EXPECT_TRUE(hasExeExtension(narrowPath));
    EXPECT_EQ(narrowDir, narrowPath.substr(0, narrowPath.find_last_of('\\') + 1));
}

// --- the command interpreter's short form ---

// Directory names that would run a command, expand a variable or leave the
// quotes if the path were part of the command text. The file name is a valid
// 8.3 name: Wine's cmd shortens only the directory part of a path (Windows'
// shortens all of it). Wine's cmd also expands %references% in a FOR
// variable's value (Windows' does not), so no name here keeps a complete
// %NAME% of a defined variable in its 8.3 form.
TEST(ShortPathViaShell, GivesTheShortFormAndRunsNothingFromThePath) {
    ScratchDir scratch;
    sendTemporaryFilesTo(scratch);
    const std::wstring work = scratch.makeDirectory(L"cwd");
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(work.c_str()));

    const std::wstring names[] = {
        L"a%PATH%^&b", L"x&mkdir injected1&y",   L"p ^& mkdir injected2 ^& q",
        L"a^&b",  // an 8.3 name: comes back as it is
        L"v!PATH!w",   L"%RUNKO_SHORT_PATH_OF%", L"c)d(e & mkdir injected3",   L"s;c,e=q %%CD%%", L"=eq", L"plain dir",
    };
    for (const std::wstring& name : names) {
        SCOPED_TRACE(printable(name));
        const std::wstring dir = scratch.makeDirectory(name);
        ASSERT_TRUE(runko::test::directoryExists(dir));
        const std::wstring file = scratch.makeFile(name + L"\\f.txt");
        const std::optional<std::string> shortPath = shortPathViaShell(file);
        ASSERT_TRUE(shortPath.has_value());
        EXPECT_EQ(*shortPath, narrow(runko::test::shortFormOf(file)));
    }
    SetCurrentDirectoryW(previous);
    for (const wchar_t* injected : {L"injected1", L"injected2", L"injected3"}) {
        EXPECT_FALSE(runko::test::directoryExists(work + L"\\" + injected)) << printable(injected);
        EXPECT_FALSE(runko::test::directoryExists(scratch / injected)) << printable(injected);
    }
}

TEST(ShortPathViaShell, RefusesQuotesControlCharactersAndWildcards) {
    ScratchDir scratch;
    sendTemporaryFilesTo(scratch);
    for (const std::wstring& path : {std::wstring(L"C:\\a\"&mkdir x&\"b"), std::wstring(L"C:\\a\nb"),
                                     std::wstring(L"C:\\a\rb"), scratch / L"*", scratch / L"?", std::wstring()}) {
        SCOPED_TRACE(printable(path));
        EXPECT_FALSE(shortPathViaShell(path).has_value());
    }
}

}  // namespace
