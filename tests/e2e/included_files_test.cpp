// Included files on the run path: what the launcher leaves behind when
// extraction fails, and when there is nothing to extract.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e_support.h"

namespace runko::test {
namespace {

format::OverlayTables withIncludedFiles(const std::string& names, int count) {
    format::OverlayTables tables = withConfig(defaultTables(0), 2002, std::to_string(count));
    return withConfig(tables, 2003, names);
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
