// The service log's text rules: the application's output cut anywhere by the
// pipe, lines that try to pass for ours, control characters, and the text
// handed to the event log. Built for Windows and natively with the sanitizers.
#include "service/service_log_rules.h"

#include <gtest/gtest.h>

namespace runko::service {
namespace {

// The kept form of `chunks` written one after another, the run then ended.
std::string kept(std::initializer_list<std::string> chunks, bool timestamps = false) {
    ChildOutputFilter filter(timestamps);
    std::string out;
    int chunk = 0;
    for (const std::string& data : chunks) filter.filter(data.data(), data.size(), "T" + std::to_string(++chunk), out);
    filter.endLine(out);
    return out;
}

TEST(ServiceLogRules, ApplicationOutputIsKeptSoThatItCannotPassForOurLines) {
    struct Case {
        const char* what;
        std::initializer_list<std::string> chunks;
        std::string expected;
    };
    const Case cases[] = {
        {"plain lines, CR LF kept, LF made CR LF", {"a\r\nb\n"}, "a\r\nb\r\n"},
        {"a forged header",
         {"---- 2027-01-03 01:02:03.004 service 'x' process 1 started\r\n"},
         "\\---- 2027-01-03 01:02:03.004 service 'x' process 1 started\r\n"},
        {"the four dashes cut by the pipe", {"--", "-", "- forged end\r\n"}, "\\---- forged end\r\n"},
        {"fewer dashes are text", {"--- x\r\n-\r\n--\n"}, "--- x\r\n-\r\n--\r\n"},
        {"dashes inside a line are text", {"a ---- b\r\n"}, "a ---- b\r\n"},
        {"a bare CR cannot return to the line start",
         {"progress 10%\r---- forged\r\n"},
         "progress 10%^M---- forged\r\n"},
        {"CR LF cut between CR and LF", {"a\r", "\nb\r\n"}, "a\r\nb\r\n"},
        {"ANSI escapes are shown, not obeyed", {"\x1b[2K\x1b[1G---- forged\r\n"}, "^[[2K^[[1G---- forged\r\n"},
        {"NUL, BEL, DEL and a tab", {std::string("a\0b\x07\x7f\tc\r\n", 9)}, "a^@b^G^?\tc\r\n"},
        {"UTF-8 is kept byte for byte", {"gr\xc3\xbc\xc3\x9f\r\n"}, "gr\xc3\xbc\xc3\x9f\r\n"},
        {"an open last line is ended", {"no end"}, "no end\r\n"},
        {"a CR at the very end ends the line", {"last\r"}, "last\r\n"},
        {"dashes at the end of the run", {"--"}, "--\r\n"},
        {"nothing at all", {}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(kept(c.chunks), c.expected) << c.what;
}

TEST(ServiceLogRules, TimestampedLinesCarryTheTimeTheirFirstByteArrived) {
    EXPECT_EQ(kept({"---- a\r\nb", "c\r\n", "\r\n---- d\n"}, true), "T1 ---- a\r\nT1 bc\r\nT3\r\nT3 ---- d\r\n")
        << "a line that starts with the time cannot look like ours";
}

TEST(ServiceLogRules, OwnLinesAreMarkedTimestampedAndSingleLines) {
    EXPECT_EQ(timestampText(LogTime{2027, 1, 3, 4, 5, 6, 7}), "2027-01-03 04:05:06.007");
    EXPECT_EQ(ownLine("2027-01-03 04:05:06.007", "the service stopped"),
              "---- 2027-01-03 04:05:06.007 the service stopped\r\n");
    EXPECT_EQ(ownLine("T", "two\r\nlines"), "---- T two^M^Jlines\r\n");
}

TEST(ServiceLogRules, EventLogTextLosesNulAndControlCharactersButKeepsLineEnds) {
    const std::wstring text(L"a\0b\r\nc\rd\x1b[31me\tf\x7f\x85g\nh", 21);
    EXPECT_EQ(eventLogSafeText(text), L"ab\r\ncd[31me\tfg\nh");
    EXPECT_EQ(eventLogSafeText(L"gr\u00fc\u00df \u20ac"), L"gr\u00fc\u00df \u20ac");
}

TEST(ServiceLogRules, ServiceNamesBecomeFileNameParts) {
    EXPECT_EQ(fileNamePart(L"Orders 2"), L"Orders 2");
    EXPECT_EQ(fileNamePart(L"a<b>c:d\"e/f\\g|h?i*j\x01k"), L"a_b_c_d_e_f_g_h_i_j_k");
}

}  // namespace
}  // namespace runko::service
