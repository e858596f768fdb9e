// The diagnostic log end to end: switched on only by RUNKO_LOG or OSTRAND_LOG
// exactly "yes", written to the next free osd_nlog_N.log of the base temporary
// directory, with a header, an empty line and "[s:ms] " lines; and named at
// the end of every error text shown while it is on.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "e2e_support.h"

namespace runko::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// One environment for the launcher and whether the log is expected to come on under it; an entry
// holds both variables where their interplay matters.
struct SwitchCase {
    const char* name;
    std::map<std::wstring, std::wstring> environment;
    bool logOn;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of a dump
// of its bytes.
void PrintTo(const SwitchCase& c, std::ostream* out) { *out << c.name; }

class LogSwitch : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(LogSwitch, OnlyExactlyYesTurnsTheLogOn) {
    LauncherFolder where;
    const std::wstring exe = writePackagedExe(where.folder.path(), L"runkotest.exe", defaultTables());
    ProcessResult r = runLauncher(where, exe, {L"/?"}, GetParam().environment);
    EXPECT_EQ(r.exitCode, 0u) << r;
    if (GetParam().logOn) {
        // ElementsAre checks the count as well as the name: a second log file fails here, and so
        // does a first one with another number.
        EXPECT_THAT(logFilesIn(where.temp), ElementsAre(L"osd_nlog_1.log"));
    } else {
        EXPECT_THAT(logFilesIn(where.temp), IsEmpty());
        // The wider pattern also catches a file with the log's stem but another ending.
        EXPECT_THAT(filesMatching(where.temp, L"osd_nlog*"), IsEmpty());
    }
}

// In one_yes_other_no a "no" in one variable does not veto a "yes" in the other. The near misses
// fix an exact comparison: case counts, and "yes " with its trailing blank leaves the log off.
INSTANTIATE_TEST_SUITE_P(
    Variables, LogSwitch,
    ::testing::Values(SwitchCase{"neither_set", {}, false}, SwitchCase{"runko_log_yes", {{L"RUNKO_LOG", L"yes"}}, true},
                      SwitchCase{"ostrand_log_yes", {{L"OSTRAND_LOG", L"yes"}}, true},
                      SwitchCase{"one_yes_other_no", {{L"RUNKO_LOG", L"no"}, {L"OSTRAND_LOG", L"yes"}}, true},
                      SwitchCase{"upper_case_yes", {{L"RUNKO_LOG", L"YES"}}, false},
                      SwitchCase{"capitalised_yes", {{L"OSTRAND_LOG", L"Yes"}}, false},
                      SwitchCase{"one", {{L"RUNKO_LOG", L"1"}}, false},
                      SwitchCase{"true", {{L"RUNKO_LOG", L"true"}}, false},
                      SwitchCase{"yes_with_blank", {{L"RUNKO_LOG", L"yes "}}, false},
                      SwitchCase{"empty", {{L"RUNKO_LOG", L""}, {L"OSTRAND_LOG", L""}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The log numbers present before the start and the number the launcher must then write. The
// expected number is itself among the existing ones only when no number is free.
struct NumberingCase {
    const char* name;
    std::vector<int> existing;
    int expected;
};
void PrintTo(const NumberingCase& c, std::ostream* out) { *out << c.name; }

class LogNumbering : public ::testing::TestWithParam<NumberingCase> {};

TEST_P(LogNumbering, TakesTheFirstFreeNumberAndLeavesOthersAlone) {
    LauncherFolder where;
    // The known content lets the checks below tell an untouched file from one that was written to.
    for (int n : GetParam().existing) ASSERT_TRUE(writeTextFile(logFilePath(where.temp, n), "old log"));
    const std::wstring exe = writePackagedExe(where.folder.path(), L"runkotest.exe", defaultTables());
    ProcessResult r = runLauncher(where, exe, {L"/?"}, {{L"RUNKO_LOG", L"yes"}});
    EXPECT_EQ(r.exitCode, 0u) << r;
    for (int n : GetParam().existing) {
        // Only all_thousand gets here: file 1000 is both existing and expected, so its old content
        // has to be gone, while 1 to 999 must still hold theirs.
        if (n == GetParam().expected) continue;
        EXPECT_EQ(readUtf8File(logFilePath(where.temp, n)), L"old log") << "osd_nlog_" << n << ".log changed";
    }
    bool bom = false;
    std::optional<std::wstring> log = readUtf8File(logFilePath(where.temp, GetParam().expected), &bom);
    ASSERT_TRUE(log) << "no osd_nlog_" << GetParam().expected << ".log";
    EXPECT_TRUE(bom);
    // Appending to a reused file would leave "old log" in front of the header.
    EXPECT_THAT(*log, StartsWith(L"Started executable ")) << "a reused file is truncated";
    // The set counts a reused number once: {2, 3} with 1 expected gives three files, while 1 to
    // 1000 with 1000 expected stays at 1000.
    std::set<int> numbers(GetParam().existing.begin(), GetParam().existing.end());
    numbers.insert(GetParam().expected);
    EXPECT_EQ(logFilesIn(where.temp).size(), numbers.size()) << "one new log file at most";
}

std::vector<int> numbersUpTo(int last) {
    std::vector<int> numbers;
    for (int n = 1; n <= last; ++n) numbers.push_back(n);
    return numbers;
}

// The search fills gaps and does not continue after the highest number: with 1, 2 and 4 present
// the log is 3. With all of 1 to 1000 taken, the last number is reused.
INSTANTIATE_TEST_SUITE_P(Existing, LogNumbering,
                         ::testing::Values(NumberingCase{"none", {}, 1}, NumberingCase{"one_and_two", {1, 2}, 3},
                                           NumberingCase{"gap_at_one", {2, 3}, 1},
                                           NumberingCase{"gap_in_between", {1, 2, 4}, 3},
                                           NumberingCase{"all_thousand", numbersUpTo(1000), 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

// Starts at the same moment each get a log file of their own: a number is
// taken by creating its file, never by looking first.
TEST(LogNumbering, SimultaneousStartsNeverShareALog) {
    LauncherFolder where;
    const std::wstring exe = writePackagedExe(where.folder.path(), L"runkotest.exe", defaultTables());
    constexpr int kStarts = 12;
    // Sized before any thread starts, so that each thread writes an element of its own without a
    // lock and the vector never reallocates under them.
    std::vector<ProcessResult> results(kStarts);
    std::vector<std::thread> starts;
    for (int i = 0; i < kStarts; ++i) {
        // The index is captured by value because the loop goes on changing it; the other captures
        // are references, valid because the threads are joined before this scope ends.
        starts.emplace_back([&, i] {
            results[size_t(i)] = runLauncher(where, exe, {L"/?"}, {{L"RUNKO_LOG", L"yes"}});
        });
    }
    // Results may be read only after every join, and destroying a thread that is still joinable
    // would terminate the test program.
    for (std::thread& start : starts) start.join();
    for (const ProcessResult& r : results) EXPECT_EQ(r.exitCode, 0u) << r;
    // Twelve files in all, together with the loop below finding each of 1 to 12, means the numbers
    // were given out without a gap.
    EXPECT_EQ(logFilesIn(where.temp).size(), size_t(kStarts));
    for (int n = 1; n <= kStarts; ++n) {
        const std::optional<std::wstring> log = readUtf8File(logFilePath(where.temp, n));
        ASSERT_TRUE(log) << "no osd_nlog_" << n << ".log";
        // Two starts sharing a file would show as two headers, and a file claimed but never
        // written as none.
        size_t headers = 0;
        for (size_t at = log->find(L"Started executable "); at != std::wstring::npos;
             at = log->find(L"Started executable ", at + 1)) {
            ++headers;
        }
        EXPECT_EQ(headers, 1u) << "osd_nlog_" << n << ".log holds " << headers << " starts";
    }
}

// A link named like the next free log file is passed over, not followed: its
// (missing) target is not created.
TEST(LogNumbering, ALinkNamedLikeAFreeLogIsNotFollowed) {
    LauncherFolder where;
    const std::wstring target = where.folder.file(L"planted-target.txt");
    ASSERT_TRUE(writeTextFile(target, "x"));
    ASSERT_TRUE(makeUnixSymlink(target, logFilePath(where.temp, 1)));
    ASSERT_TRUE(DeleteFileW(target.c_str()));  // a dangling link now
    const std::wstring exe = writePackagedExe(where.folder.path(), L"runkotest.exe", defaultTables());
    ProcessResult r = runLauncher(where, exe, {L"/?"}, {{L"RUNKO_LOG", L"yes"}});
    EXPECT_EQ(r.exitCode, 0u) << r;
    // Opening the log through the dangling link would have created this target, so its absence
    // shows that the link was not followed.
    EXPECT_FALSE(pathExists(target)) << "the log followed the link";
    // The link occupies number 1 although it leads nowhere, so the log moves on to 2.
    const std::optional<std::wstring> log = readUtf8File(logFilePath(where.temp, 2));
    ASSERT_TRUE(log) << "no osd_nlog_2.log";
    EXPECT_THAT(*log, StartsWith(L"Started executable "));
    removeUnixPath(logFilePath(where.temp, 1));
}

// The header's time: local time as "Www Mmm dd hh:mm:ss yyyy" (24 characters).
std::wstring classicTime(const SYSTEMTIME& t, bool padDayWithBlank) {
    // SYSTEMTIME counts weekdays from 0 for Sunday but months from 1, hence the subtraction in the
    // month's index only.
    static const wchar_t* days[] = {L"Sun", L"Mon", L"Tue", L"Wed", L"Thu", L"Fri", L"Sat"};
    static const wchar_t* months[] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                      L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};
    wchar_t text[32];
    // The two forms differ only for days below 10: "Wed Jan  5 09:07:03 2022" against "Wed Jan 05
    // 09:07:03 2022". Both are 24 characters long, so the buffer has room for the terminator.
    swprintf(text, 32, padDayWithBlank ? L"%ls %ls %2d %02d:%02d:%02d %d" : L"%ls %ls %02d %02d:%02d:%02d %d",
             days[t.wDayOfWeek], months[t.wMonth - 1], t.wDay, t.wHour, t.wMinute, t.wSecond, t.wYear);
    return text;
}

// Every form the header may show for a moment between `from` and `to`.
std::vector<std::wstring> classicTimesBetween(const FILETIME& from, const FILETIME& to) {
    std::vector<std::wstring> forms;
    // A FILETIME counts units of 100 nanoseconds in two 32-bit halves; the union joins them for
    // 64-bit arithmetic, in which 10000000 is one second.
    ULARGE_INTEGER at{{from.dwLowDateTime, from.dwHighDateTime}}, end{{to.dwLowDateTime, to.dwHighDateTime}};
    // The steps are a second apart but not aligned to whole seconds, so a margin of one second is
    // kept at both ends. From 10.9 to 11.1 the moments are 9.9, 10.9 and 11.9, which covers second
    // 11; without the margin only 10.9 would be tried.
    for (at.QuadPart -= 10000000ULL; at.QuadPart <= end.QuadPart + 10000000ULL; at.QuadPart += 10000000ULL) {
        FILETIME utc{at.LowPart, at.HighPart}, local;
        SYSTEMTIME t;
        FileTimeToLocalFileTime(&utc, &local);
        FileTimeToSystemTime(&local, &t);
        forms.push_back(classicTime(t, true));
        forms.push_back(classicTime(t, false));
    }
    return forms;
}

TEST(LogFile, StartsWithHeaderAndEmptyLineThenPrefixedLines) {
    LauncherFolder where;
    const std::wstring exe = writePackagedExe(where.folder.path(), L"runkotest.exe", defaultTables());
    FILETIME before, after;
    // The two clock readings bracket the run, so the header's time must fall between them whatever
    // the start takes.
    GetSystemTimeAsFileTime(&before);
    ProcessResult r = runLauncher(where, exe, {L"/?"}, {{L"RUNKO_LOG", L"yes"}});
    GetSystemTimeAsFileTime(&after);
    ASSERT_EQ(r.exitCode, 0u) << r;

    std::optional<std::wstring> log = readUtf8File(logFilePath(where.temp, 1));
    ASSERT_TRUE(log);
    const std::vector<std::wstring> lines = splitLines(*log);
    ASSERT_GE(lines.size(), 3u) << utf8(*log);

    const std::wstring start = L"Started executable " + exe + L" at ";
    ASSERT_THAT(lines[0], StartsWith(start)) << utf8(*log);
    const std::wstring time = lines[0].substr(start.size());
    EXPECT_EQ(time.size(), 24u) << utf8(time);
    EXPECT_THAT(classicTimesBetween(before, after), ::testing::Contains(time)) << utf8(time);
    EXPECT_EQ(lines[1], L"") << "one empty line after the header";

    std::optional<LogLine> first = parseLogLine(lines[2]);
    ASSERT_TRUE(first) << utf8(lines[2]);
    // The prefix counts from about the launcher's start, not from the time of day, so the first
    // message comes within a few seconds.
    EXPECT_LT(first->seconds, 5);
    long lastMs = 0;
    bool commandLineLogged = false;
    for (size_t i = 2; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;  // a message may end in its own line feed
        std::optional<LogLine> line = parseLogLine(lines[i]);
        ASSERT_TRUE(line) << "line " << i + 1 << ": " << utf8(lines[i]);
        EXPECT_LT(line->milliseconds, 1000);
        // Both parts are joined before comparing, as the milliseconds restart each second: 0:990
        // followed by 1:005 gives 990 and 1005. Equal times are allowed.
        const long ms = line->seconds * 1000 + line->milliseconds;
        EXPECT_GE(ms, lastMs) << "time runs backwards at line " << i + 1;
        lastMs = ms;
        // A search from the end limited to position 0 is a test for the prefix.
        if (line->message.rfind(L"command line ", 0) == 0 && line->message.find(L"/?") != std::wstring::npos)
            commandLineLogged = true;
    }
    EXPECT_TRUE(commandLineLogged) << utf8(*log);
}

TEST(LogFile, IsNamedAtTheEndOfAShownErrorText) {
    ASSERT_TRUE(hasDisplay()) << "message boxes need the test display";
    LauncherFolder where;
    const std::wstring exe = writeLauncherWith(where.folder.path(), L"damaged.exe", {});
    ProcessResult r = runLauncher(where, exe, {}, {{L"RUNKO_LOG", L"yes"}});
    EXPECT_EQ(r.exitCode, 1u) << r;
    ASSERT_EQ(r.messageBoxes.size(), 1u) << r;
    EXPECT_EQ(r.messageBoxes[0].text, L"Internal Error: readInt\n\nLog: " + longPath(logFilePath(where.temp, 1)));
    // The magic is read at the end of the file: the read call succeeds with no bytes.
    const std::optional<std::wstring> log = readUtf8File(logFilePath(where.temp, 1));
    ASSERT_TRUE(log);
    EXPECT_THAT(splitLines(*log), ::testing::Contains(::testing::EndsWith(L"] error 0 0"))) << utf8(*log);
}

TEST(LogFile, IsNamedInItsLongFormWhenTheTemporaryPathIsShort) {
    LauncherFolder where;
    const std::wstring longTemp = where.folder.subfolder(L"a long temporary folder");
    wchar_t shortForm[MAX_PATH] = {};
    ASSERT_GT(GetShortPathNameW(longTemp.c_str(), shortForm, MAX_PATH), 0u);
    ASSERT_NE(std::wstring(shortForm), longTemp) << "the system gave no short form";

    const std::wstring exe =
        writeLauncherWith(where.folder.path(), L"runkotest.exe", overlayBytes(tablesAnnouncingOneIncludedFile()));
    ProcessOptions options = launcherOptions(where);
    options.setEnvironment = {{L"TMP", shortForm}, {L"TEMP", shortForm}, {L"RUNKO_LOG", L"yes"}};
    options.removeEnvironment = {L"OSTRAND_LOG"};
    ProcessResult r = runProgram(exe, {L"/run"}, options);
    EXPECT_EQ(r.exitCode, 1u) << r;
    EXPECT_EQ(withUnixLineEnds(r.stderrBytes),
              "Internal Error: readLong\n\nLog: " + utf8(longTemp) + "\\osd_nlog_1.log\n")
        << r;
    const std::optional<std::wstring> log = readUtf8File(longTemp + L"\\osd_nlog_1.log");
    ASSERT_TRUE(log);
    EXPECT_THAT(splitLines(*log), ::testing::Contains(::testing::EndsWith(L"] error 0"))) << utf8(*log);
}

TEST(LogFile, StaysOffForErrorTexts) {
    ASSERT_TRUE(hasDisplay()) << "message boxes need the test display";
    LauncherFolder where;
    const std::wstring exe = writeLauncherWith(where.folder.path(), L"damaged.exe", {});
    // "YES" is a near miss that leaves the log off. The exact comparison below then shows that the
    // text ends without a "Log:" part.
    ProcessResult r = runLauncher(where, exe, {}, {{L"RUNKO_LOG", L"YES"}});
    ASSERT_EQ(r.messageBoxes.size(), 1u) << r;
    EXPECT_EQ(r.messageBoxes[0].text, L"Internal Error: readInt");
    EXPECT_THAT(logFilesIn(where.temp), IsEmpty());
}

}  // namespace
}  // namespace runko::test
