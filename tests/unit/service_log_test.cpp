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

std::string fileText(const std::wstring& path) {
    std::optional<std::vector<uint8_t>> bytes = readFileBytes(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
}

TEST(ServiceLog, HeaderPerRunAndRotationKeepsTheNewestFiles) {
    ScratchDir dir;
    const std::wstring path = dir / L"app.service.log";
    service::ServiceLogLimits limits;
    limits.maxBytes = 100;
    limits.keep = 2;
    {
        service::ServiceLog log(path, limits);
        ASSERT_TRUE(log.open("---- run 1"));
        log.writeLine("first run output");
    }
    EXPECT_EQ(fileText(path), "---- run 1\r\nfirst run output\r\n");
    {
        service::ServiceLog log(path, limits);
        ASSERT_TRUE(log.open("---- run 2"));
        log.writeLine("second");
    }
    EXPECT_EQ(fileText(path), "---- run 1\r\nfirst run output\r\n---- run 2\r\nsecond\r\n") << "appended";

    // Past its size the file moves to .1, .1 to .2, and .2 goes.
    service::ServiceLog log(path, limits);
    ASSERT_TRUE(log.open("---- run 3"));
    for (int i = 0; i < 12; ++i) log.writeLine(std::string(20, char('a' + i)));
    log.close();
    EXPECT_TRUE(pathExists(path));
    EXPECT_TRUE(pathExists(service::rotatedName(path, 1)));
    EXPECT_TRUE(pathExists(service::rotatedName(path, 2)));
    EXPECT_FALSE(pathExists(service::rotatedName(path, 3))) << "only `keep` rotated files";
    const std::string kept =
        fileText(service::rotatedName(path, 2)) + fileText(service::rotatedName(path, 1)) + fileText(path);
    EXPECT_THAT(kept, HasSubstr(std::string(20, 'l') + "\r\n")) << "the newest output is kept";
    EXPECT_THAT(kept, Not(HasSubstr("run 1"))) << "the oldest went";
    for (int index : {1, 2}) {
        EXPECT_LE(fileText(service::rotatedName(path, index)).size(), 100u + 22u) << "bounded by the size";
    }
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
        service::ServiceLog log(path, service::ServiceLogLimits{1000, 2});
        ASSERT_TRUE(log.open("---- run 1"));
        log.writeLine(std::string(100, 'x'));
    }
    service::ServiceLog log(path, service::ServiceLogLimits{50, 2});
    ASSERT_TRUE(log.open("---- run 2"));
    log.close();
    EXPECT_EQ(fileText(path), "---- run 2\r\n");
    EXPECT_EQ(fileText(service::rotatedName(path, 1)), "---- run 1\r\n" + std::string(100, 'x') + "\r\n");
}

TEST(ServiceLog, LastLinesLeaveOutACutFirstLine) {
    EXPECT_EQ(service::lastLines("a\nb\nc\nd\n", 2, false), "c\nd");
    EXPECT_EQ(service::lastLines("a\r\nb\r\n", 5, false), "a\r\nb");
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
}

TEST(ServiceLog, DefaultPathSitsBesideTheExecutable) {
    EXPECT_EQ(service::defaultServiceLogPath(L"C:\\My Apps\\orders.exe"), L"C:\\My Apps\\orders.service.log");
    EXPECT_EQ(service::defaultServiceLogPath(L"C:\\v1.2\\orders"), L"C:\\v1.2\\orders.service.log");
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
        const service::ServiceLogLimits limits = service::serviceLogLimitsFrom(c.maxSize, c.keep);
        EXPECT_EQ(limits.maxBytes, c.maxBytes) << c.maxSize;
        EXPECT_EQ(limits.keep, c.kept) << c.maxSize << " " << c.keep;
    }
}

}  // namespace
}  // namespace runko::test
