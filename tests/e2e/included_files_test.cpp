// Included files on the run path: what the launcher leaves behind when
// extraction fails, and when there is nothing to extract.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e_support.h"

namespace runko::test {
namespace {

format::OverlayTables withIncludedFiles(const std::string& names, int count) {
    format::OverlayTables tables = withConfig(defaultTables(0), Key::IncludedFileCount, std::to_string(count));
    return withConfig(tables, Key::IncludedFileNames, names);
}

std::vector<std::wstring> reservedTempFiles(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\rko*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        names.push_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

TEST(IncludedFiles, ANameWhoseDeeperFoldersAreMissingEndsWithError11AndLeavesNoPrivateDirectory) {
    LauncherFolder where;
    // a.txt is extracted first; x\y\z.txt then fails: only x is created.
    const std::wstring exe = writePackagedExe(where.folder.path(), L"deep.exe",
                                              withIncludedFiles("a.txt;x\\y\\z.txt", 2), {{'a', 'b'}, {'z'}});
    ProcessResult r = runLauncher(where, exe, {L"/run"}, {{L"RUNKO_LOG", L"yes"}});
    EXPECT_EQ(r.exitCode, 1u) << r;
    EXPECT_THAT(withUnixLineEnds(r.stderrBytes), ::testing::StartsWith("An internal error occurred (error code: 11)\n"))
        << r;
    // The private directory was made (the log names it) and is gone with what
    // it held, and so is the reserved file its name was made from.
    EXPECT_THAT(logMessages(where.temp), ::testing::Contains(::testing::StartsWith(L"Temp dir3: "))) << r;
    EXPECT_THAT(directoriesIn(where.temp), ::testing::IsEmpty()) << r;
    EXPECT_THAT(reservedTempFiles(where.temp), ::testing::IsEmpty()) << r;
}

// Names that would write outside the private directory, or not to a file in
// it, are refused before anything is written for them: message 1009 with
// "16", and no file appears where the name points.
TEST(IncludedFiles, NamesThatLeaveThePrivateDirectoryAreRefused) {
    const std::wstring escape = L"rko-escape-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    const std::string escape8 = utf8(escape);
    std::string deep;
    for (int i = 0; i < 40; ++i) deep += "..\\";
    const std::string names[] = {
        "..\\" + escape8,       "lib\\..\\..\\" + escape8,
        "../" + escape8,        "lib/../../" + escape8,
        "a\\" + deep + escape8,  // climbs to the root of the drive
        ".\\" + escape8,        "...\\" + escape8,
        ".. \\" + escape8,      "\\" + escape8,
        "C:\\" + escape8,       "C:" + escape8,
        escape8 + ":stream",    "CONOUT$",
        "lib\\nul.txt",         "lib\\\\" + escape8,
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        LauncherFolder where;
        const std::wstring exe = writePackagedExe(where.folder.path(), L"hostile.exe",
                                                  withIncludedFiles("ok.txt;" + name, 2), {{'o'}, {'x'}});
        ProcessResult r = runLauncher(where, exe, {L"/run"}, {{L"RUNKO_LOG", L"yes"}});
        EXPECT_EQ(r.exitCode, 1u) << r;
        EXPECT_THAT(withUnixLineEnds(r.stderrBytes),
                    ::testing::StartsWith("An internal error occurred (error code: 16)\n"))
            << r;
        EXPECT_THAT(logMessages(where.temp), ::testing::Contains(::testing::StartsWith(L"ERROR: refusing the included "
                                                                                       L"file name")))
            << r;
        for (const std::wstring& spot :
             {where.temp + L"\\" + escape, where.folder.path() + L"\\" + escape, L"C:\\" + escape}) {
            EXPECT_FALSE(pathExists(spot)) << utf8(spot);
            DeleteFileW(spot.c_str());
        }
        EXPECT_THAT(directoriesIn(where.temp), ::testing::IsEmpty()) << "the private directory goes with the exit";
    }
}

TEST(IncludedFiles, WithNoneThereIsNoPrivateDirectoryAndNoReservedFile) {
    LauncherFolder where;
    const std::wstring exe = writePackagedExe(where.folder.path(), L"none.exe", defaultTables(0));
    ProcessResult r = runLauncher(where, exe, {L"/run"}, {{L"RUNKO_LOG", L"yes"}});
    EXPECT_EQ(r.exitCode, 1u) << "no Java runtime is laid out" << r;
    EXPECT_THAT(directoriesIn(where.temp), ::testing::IsEmpty()) << r;
    EXPECT_THAT(reservedTempFiles(where.temp), ::testing::IsEmpty()) << r;
    const std::vector<std::wstring> log = logMessages(where.temp);
    EXPECT_THAT(log, ::testing::Contains(L"Included files: 0"));
    EXPECT_THAT(log, ::testing::Not(::testing::Contains(::testing::StartsWith(L"Temp dir3: "))));
}

}  // namespace
}  // namespace runko::test
