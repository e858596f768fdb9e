// The diagnostic log, in process: each ctest test runs in its own process, so
// the log's once-per-process set-up is fresh in every test.
#include <windows.h>

#include "diag/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "env/tempdir.h"
#include "support/files.h"

namespace {

std::string readBytes(const std::wstring& path) {
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

// A private base temporary directory for this test, so parallel tests do not
// take each other's log numbers.
std::wstring useOwnTempDirectory(const wchar_t* name) {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    std::wstring dir = std::wstring(base) + name + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(dir.c_str(), nullptr);
    SetEnvironmentVariableW(L"TMP", dir.c_str());
    SetEnvironmentVariableW(L"TEMP", dir.c_str());
    return dir + L"\\";
}

TEST(Log, WritesUtf8WithCrLfLineEnds) {
    const std::wstring dir = useOwnTempDirectory(L"rko-log-utf8-");
    SetEnvironmentVariableA("RUNKO_LOG", "yes");
    // Latin-1, a BMP character, a surrogate pair, a line feed and a lone surrogate.
    runko::diag::logMessage(L"%s", std::wstring(L"\u00e9\u20ac\xD83D\xDE00\nx\xD800y"));
    const std::string log = readBytes(dir + L"osd_nlog_1.log");
    const std::string expected = "] \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\r\nx\xEF\xBF\xBDy\r\n";
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    runko::test::removeTree(dir.substr(0, dir.size() - 1));
}

TEST(Log, IsOffUnlessAVariableIsExactlyYes) {
    const std::wstring dir = useOwnTempDirectory(L"rko-log-off-");
    SetEnvironmentVariableA("RUNKO_LOG", "YES");
    SetEnvironmentVariableA("OSTRAND_LOG", "1");
    runko::diag::logMessage(L"nothing %d", 1);
    EXPECT_FALSE(runko::diag::logFileName().has_value());
    // Once decided, the decision holds for the process.
    SetEnvironmentVariableA("RUNKO_LOG", "yes");
    runko::diag::logMessage(L"still nothing");
    EXPECT_FALSE(runko::diag::logFileName().has_value());
    EXPECT_EQ(GetFileAttributesW((dir + L"osd_nlog_1.log").c_str()), INVALID_FILE_ATTRIBUTES);
    runko::test::removeTree(dir.substr(0, dir.size() - 1));
}

TEST(Log, TakesTheNextFreeNumberAndWritesHeaderAndPrefixedLines) {
    const std::wstring dir = useOwnTempDirectory(L"rko-log-on-");
    for (const wchar_t* existing : {L"osd_nlog_1.log", L"osd_nlog_2.log"}) {
        HANDLE file = CreateFileW((dir + existing).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
    }
    SetEnvironmentVariableA("RUNKO_LOG", nullptr);
    SetEnvironmentVariableA("OSTRAND_LOG", "yes");
    runko::diag::logMessage(L"first %S %d", std::string("line"), 42);
    runko::diag::logError(L"second");
    Sleep(1100);  // past the first second: the prefix counts seconds and the milliseconds start again
    runko::diag::logMessage(L"third");

    ASSERT_TRUE(runko::diag::logFileName().has_value());
    EXPECT_EQ(*runko::diag::logFileName(), dir + L"osd_nlog_3.log");
    const std::string log = readBytes(dir + L"osd_nlog_3.log");
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log.substr(0, 3), "\xEF\xBB\xBF");

    std::istringstream lines(log.substr(3));
    std::string header, empty, first, second, third;
    std::getline(lines, header);
    std::getline(lines, empty);
    std::getline(lines, first);
    std::getline(lines, second);
    std::getline(lines, third);
    EXPECT_EQ(header.rfind("Started executable ", 0), 0u) << header;
    EXPECT_NE(header.find("runko_unit_tests.exe at "), std::string::npos) << header;
    // "Www Mmm dd hh:mm:ss yyyy" and the CR of the CR LF line end.
    const std::string time = header.substr(header.find(".exe at ") + 8);
    EXPECT_EQ(time.size(), 25u) << time;
    EXPECT_EQ(time.back(), '\r');
    EXPECT_EQ(empty, "\r");
    EXPECT_EQ(first.rfind("[0:", 0), 0u) << first;
    EXPECT_NE(first.find("] first line 42\r"), std::string::npos) << first;
    EXPECT_NE(second.find("] ERROR: second\r"), std::string::npos) << second;
    int seconds = -1, milliseconds = -1;
    ASSERT_EQ(std::sscanf(third.c_str(), "[%d:%d] third\r", &seconds, &milliseconds), 2) << third;
    EXPECT_GE(seconds, 1) << third;
    EXPECT_LT(seconds, 10) << third;
    EXPECT_GE(milliseconds, 0) << third;
    EXPECT_LT(milliseconds, 1000) << third;
    runko::test::removeTree(dir.substr(0, dir.size() - 1));
}

}  // namespace
