// The service log's rotation and tail, and the failure event's text.
#include "service/service_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "env_scratch.h"
#include "platform/codepage.h"
#include "service/supervision_config.h"
#include "support/files.h"

namespace runko::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// An unreadable file comes back as "<missing>", so a failed comparison tells it apart from an
// empty one.
std::string fileText(const std::wstring& path) {
    std::optional<std::vector<uint8_t>> bytes = readFileBytes(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
}

SYSTEMTIME fixedTime() {
    SYSTEMTIME t{};
    t.wYear = 2027;
    t.wMonth = 1;
    t.wDay = 3;
    t.wHour = 4;
    t.wMinute = 5;
    t.wSecond = 6;
    t.wMilliseconds = 7;
    return t;
}
constexpr const char* kOurs = "---- 2027-01-03 04:05:06.007 ";

service::ServiceLogOptions fixedClock(service::ServiceLogLimits limits = {}, bool timestamps = false) {
    service::ServiceLogOptions options;
    options.limits = limits;
    options.timestampOutput = timestamps;
    options.clock = fixedTime;
    return options;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

void writeChild(service::ServiceLog& log, const std::string& bytes) { log.write(bytes.data(), bytes.size()); }

TEST(ServiceLog, HeaderPerRunAndRotationKeepsTheNewestFiles) {
    ScratchDir dir;
    const std::wstring path = dir / L"app.service.log";
    service::ServiceLogLimits limits;
    limits.maxBytes = 200;
    limits.keep = 2;
    {
        service::ServiceLog log(path, fixedClock(limits));
        ASSERT_TRUE(log.open("run 1"));
        writeChild(log, "first run output\r\n");
        log.writeLine("the service stopped");
    }
    const std::string first = std::string(kOurs) + "run 1\r\nfirst run output\r\n" + kOurs + "the service stopped\r\n";
    EXPECT_EQ(fileText(path), first);
    {
        service::ServiceLog log(path, fixedClock(limits));
        ASSERT_TRUE(log.open("run 2"));
        writeChild(log, "second\n");
    }
    EXPECT_EQ(fileText(path), first + kOurs + "run 2\r\nsecond\r\n") << "appended, line ends made CR LF";

    // Past its size the file moves to .1, .1 to .2, and .2 goes.
    service::ServiceLog log(path, fixedClock(limits));
    ASSERT_TRUE(log.open("run 3"));
    for (int i = 0; i < 24; ++i) writeChild(log, std::string(20, char('a' + i)) + "\r\n");
    log.close();
    EXPECT_TRUE(pathExists(path));
    EXPECT_TRUE(pathExists(service::rotatedName(path, 1)));
    EXPECT_TRUE(pathExists(service::rotatedName(path, 2)));
    EXPECT_FALSE(pathExists(service::rotatedName(path, 3))) << "only `keep` rotated files";
    const std::string kept =
        fileText(service::rotatedName(path, 2)) + fileText(service::rotatedName(path, 1)) + fileText(path);
    EXPECT_THAT(kept, HasSubstr(std::string(20, 'x') + "\r\n")) << "the newest output is kept";
    EXPECT_THAT(kept, Not(HasSubstr("run 1"))) << "the oldest went";
    for (int index : {1, 2}) {
        EXPECT_LE(fileText(service::rotatedName(path, index)).size(), 200u + 22u) << "bounded by the size";
    }
}

// The application's output can never pass for a line of ours, also when it
// leaves a line open just before one of ours, and with its own timestamps.
TEST(ServiceLog, OwnLinesStartALineOfTheirOwnAndTheApplicationCannotForgeThem) {
    TempFolder folder;
    const std::wstring path = folder.file(L"app.service.log");
    {
        service::ServiceLog log(path, fixedClock());
        ASSERT_TRUE(log.open("run"));
        writeChild(log, "---- 2027-01-03 04:05:06.007 the service stopped\r\nhalf a line");
        log.writeLine("the service ended");
        writeChild(log, "\x1b[2K\r---- forged\r\n");
        writeChild(log, "no line end");
        log.close();
    }
    EXPECT_EQ(fileText(path), std::string(kOurs) + "run\r\n\\---- 2027-01-03 04:05:06.007 the service stopped\r\n" +
                                  "half a line\r\n" + kOurs +
                                  "the service ended\r\n^[[2K^M---- forged\r\nno line end\r\n");

    service::ServiceLog stamped(path + L".2", fixedClock({}, true));
    ASSERT_TRUE(stamped.open("run"));
    writeChild(stamped, "---- a\r\n\r\nb\n");
    stamped.close();
    EXPECT_EQ(fileText(path + L".2"), std::string(kOurs) +
                                          "run\r\n2027-01-03 04:05:06.007 ---- a\r\n2027-01-03 04:05:06.007\r\n"
                                          "2027-01-03 04:05:06.007 b\r\n");
}

// A viewer that holds the live file open for reading with write sharing
// (but no delete sharing) makes its renaming fail: writing goes on in it with
// one note per bound's worth of output, none of the older files is lost, and
// once the viewer is gone the next attempt rotates again.
TEST(ServiceLog, AViewerHoldingTheFileOpenNeitherStopsWritingNorMakesEveryLineRetry) {
    TempFolder folder;
    const std::wstring path = folder.file(L"app.service.log");
    constexpr uint64_t kBound = 64 * 1024;
    service::ServiceLog log(path, fixedClock({kBound, 2}));
    ASSERT_TRUE(log.open("run"));
    const std::string line(99, 'x');
    const std::string lineEnd = line + "\r\n";
    for (int i = 0; i < 700; ++i) writeChild(log, lineEnd);  // 70 KB: one rotation
    ASSERT_TRUE(pathExists(service::rotatedName(path, 1)));
    const std::string older = fileText(service::rotatedName(path, 1));

    constexpr int kLines = 40000;  // 4 MB, about 60 bounds
    // The same output into a log nobody holds open, for the pace.
    DWORD freeTook = 0;
    {
        service::ServiceLog free(folder.file(L"free.service.log"), fixedClock({kBound, 2}));
        ASSERT_TRUE(free.open("run"));
        const DWORD start = GetTickCount();
        for (int i = 0; i < kLines; ++i) writeChild(free, lineEnd);
        freeTook = GetTickCount() - start;
    }

    platform::UniqueFile viewer(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(viewer);
    const DWORD start = GetTickCount();
    for (int i = 0; i < kLines; ++i) writeChild(log, lineEnd);
    const DWORD took = GetTickCount() - start;
    const std::string live = fileText(path);
    const size_t notes = occurrences(live, "could not rotate the service log: cannot rename it");
    EXPECT_GE(notes, 50u) << "a note for each attempt";
    EXPECT_LE(notes, 70u) << "one attempt per bound, not per line";
    EXPECT_GE(occurrences(live, lineEnd), size_t(kLines)) << "every line written meanwhile is in the live file";
    EXPECT_EQ(fileText(service::rotatedName(path, 1)), older) << "the older files stay as they were";
    EXPECT_LT(took, 4 * freeTook + 500) << "4 MB in " << took << " ms, without the viewer " << freeTook << " ms";

    viewer.reset();
    for (int i = 0; i < 700; ++i) writeChild(log, lineEnd);
    log.close();
    EXPECT_LE(fileText(path).size(), kBound + lineEnd.size()) << "rotated again once the viewer had gone";
    EXPECT_THAT(fileText(service::rotatedName(path, 1)), HasSubstr("could not rotate")) << "the held file moved on";
}

TEST(ServiceLog, MissingFoldersAreCreatedAndAFileThatCannotBeOpenedFailsTheOpen) {
    TempFolder folder;
    const std::wstring path = folder.file(L"logs\\deeper\\app.service.log");
    service::ServiceLog log(path, fixedClock());
    ASSERT_TRUE(log.open("run"));
    log.close();
    EXPECT_EQ(fileText(path), std::string(kOurs) + "run\r\n");

    // A folder where the file should be: it cannot be opened.
    ASSERT_TRUE(CreateDirectoryW(folder.file(L"taken").c_str(), nullptr));
    service::ServiceLog blocked(folder.file(L"taken"), fixedClock());
    EXPECT_FALSE(blocked.open("run"));
    EXPECT_NE(GetLastError(), DWORD(ERROR_SUCCESS));
    EXPECT_FALSE(blocked.isOpen());
}

// The service log follows the output files' rules: a rotation happens only
// between lines, so a line written in pieces (as a pipe delivers it) stays
// whole; the oldest kept file goes.
TEST(ServiceLog, RotatesOnlyBetweenLinesWrittenInPieces) {
    TempFolder folder;
    const std::wstring path = folder.file(L"app.service.log");
    service::ServiceLog log(path, service::ServiceLogLimits{24, 2});  // every line passes the size
    ASSERT_TRUE(log.open("header"));
    for (int i = 1; i <= 12; ++i) {
        const std::string line = "line " + std::to_string(i) + " of the child's output\r\n";
        // In two pieces, the first one already past the size.
        log.write(line.data(), line.size() - 4);
        // The last four bytes, "ut" and the CR LF, complete the line. Only then may the log
        // rotate, which leaves an empty current file after the twelfth line.
        log.write(line.data() + line.size() - 4, 4);
    }
    log.close();
    const auto text = [&](const std::wstring& name) {
        std::optional<std::vector<uint8_t>> bytes = readFileBytes(name);
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(missing)");
    };
    EXPECT_EQ(text(path), "") << "the line that passed the size ended the file";
    EXPECT_EQ(text(service::rotatedName(path, 1)), "line 12 of the child's output\r\n");
    EXPECT_EQ(text(service::rotatedName(path, 2)), "line 11 of the child's output\r\n");
    EXPECT_EQ(text(service::rotatedName(path, 3)), "(missing)");
}

// A log already past its size (a package whose max_size was lowered) is
// rotated before the new run's header, so the run starts in a file of its own.
TEST(ServiceLog, AFileAlreadyPastItsSizeIsRotatedBeforeTheRunsHeader) {
    TempFolder folder;
    const std::wstring path = folder.file(L"app.service.log");
    {
        service::ServiceLog log(path, fixedClock({1000, 2}));
        ASSERT_TRUE(log.open("run 1"));
        writeChild(log, std::string(100, 'x') + "\n");
    }
    service::ServiceLog log(path, fixedClock({50, 2}));
    ASSERT_TRUE(log.open("run 2"));
    log.close();
    EXPECT_EQ(fileText(path), std::string(kOurs) + "run 2\r\n");
    EXPECT_EQ(fileText(service::rotatedName(path, 1)),
              std::string(kOurs) + "run 1\r\n" + std::string(100, 'x') + "\r\n");
}

TEST(ServiceLog, LastLinesLeaveOutACutFirstLine) {
    // The final line end does not count as an empty last line, and it is dropped from the result.
    EXPECT_EQ(service::lastLines("a\nb\nc\nd\n", 2, false), "c\nd");
    EXPECT_EQ(service::lastLines("a\r\nb\r\n", 5, false), "a\r\nb");
    // True as the third argument says that the text starts in the middle of a line, so its first
    // line is left out although five lines were asked for.
    EXPECT_EQ(service::lastLines("rt of a line\nwhole\n", 5, true), "whole");
    EXPECT_EQ(service::lastLines("", 3, false), "");
    EXPECT_EQ(service::lastLines("x\n", 0, false), "");
}

TEST(ServiceLog, FailureEventNamesTheServiceTheEndingAndTheLog) {
    const std::wstring text = service::failureEventText(L"Orders", L"ended with exit code 3",
                                                        L"C:\\app\\orders.service.log", "line 1\nline 2");
    EXPECT_EQ(text,
              L"The service 'Orders' ended with exit code 3.\r\nThe last lines of its log "
              L"C:\\app\\orders.service.log:\r\nline 1\nline 2");

    // What reportFailureEvent hands to ReportEventW: a NUL in the quoted log
    // would end the entry there.
    const std::wstring hostile = service::failureEventText(L"Orders", L"ended with exit code 3", L"C:\\x.log",
                                                           std::string("a\0b\x1b[2Kc\rd\r\ne", 13));
    EXPECT_EQ(service::eventLogSafeText(hostile),
              L"The service 'Orders' ended with exit code 3.\r\nThe last lines of its log C:\\x.log:\r\nab[2Kcd\r\ne");
}

TEST(ServiceLog, DefaultPathSitsBesideTheExecutableAndCarriesTheServiceName) {
    EXPECT_EQ(service::defaultServiceLogPath(L"C:\\My Apps\\orders.exe", L"Orders"),
              L"C:\\My Apps\\orders.Orders.service.log");
    EXPECT_EQ(service::defaultServiceLogPath(L"C:\\v1.2\\orders", L"Orders 2"),
              L"C:\\v1.2\\orders.Orders 2.service.log");
    EXPECT_EQ(service::defaultServiceLogPath(L"C:\\app\\orders.exe", L"a:b/c*"), L"C:\\app\\orders.a_b_c_.service.log");
    EXPECT_EQ(service::defaultServiceLogPath(L"C:\\app\\orders.exe", L""), L"C:\\app\\orders.service.log");
}

TEST(ServiceLog, BoundsFollowTheOutputFilesRotationSettings) {
    struct Case {
        const char* maxSize;
        const char* keep;
        uint64_t maxBytes;
        int kept;
    };
    const Case cases[] = {
        {"", "", 4 * 1024 * 1024, 3},                                           // the service log's own bounds
        {"", "7", 4 * 1024 * 1024, 3},                                          // keep alone changes nothing
        {"10485760", "", 10485760, 5},                                          // the output files' default count
        {"10485760", "2", 10485760, 2}, {"8589934592", "4", 8589934592ull, 4},  // beyond 32 bits
        {"0", "2", 4 * 1024 * 1024, 3}, {"12x", "2", 4 * 1024 * 1024, 3},
    };
    for (const Case& c : cases) {
        // The count depends on a usable size. With "0" or "12x" the size falls back to 4 MiB and
        // the given count of 2 is dropped for 3 as well. 8589934592 is 2 to the 33rd, which would
        // become 0 if it were cut to 32 bits.
        const service::ServiceLogLimits limits = service::serviceLogLimitsFrom(c.maxSize, c.keep);
        EXPECT_EQ(limits.maxBytes, c.maxBytes) << c.maxSize;
        EXPECT_EQ(limits.keep, c.kept) << c.maxSize << " " << c.keep;
    }
}

}  // namespace
}  // namespace runko::test
