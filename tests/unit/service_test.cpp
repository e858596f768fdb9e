#include <gtest/gtest.h>

#include "core/cmdline.h"
#include "service/service_control.h"
#include "service/service_main.h"
#include "service/supervision_config.h"

using runko::service::childCommandLine;
using runko::service::dependencyList;

namespace {

TEST(DependencyList, SkipsEmptyNamesAndEndsWithTwoZeros) {
    struct Case {
        std::wstring text;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"", std::wstring()},
        {L"Tcpip,,Dhcp", std::wstring(L"Tcpip\0Dhcp\0\0", 12)},
        {L",Tcpip,", std::wstring(L"Tcpip\0\0", 7)},
        {L" A ,B", std::wstring(L" A \0B\0\0", 7)},  // names are not trimmed
        {L",,", std::wstring()},
    };
    for (const Case& c : cases) EXPECT_EQ(dependencyList(c.text), c.expected);

    // The list holds at most 6000 characters with its zeros: a name that
    // fills it exactly is kept, one more character and it is left out.
    const std::wstring fits(5998, L'a');
    EXPECT_EQ(dependencyList(fits), fits + std::wstring(2, L'\0'));
    EXPECT_EQ(dependencyList(L"b," + fits), L"b" + std::wstring(1, L'\0') + std::wstring(1, L'\0'))
        << "the second name no longer fits";
}

TEST(ChildCommandLine, QuotesItemsTheSplittingRuleWouldChange) {
    struct Case {
        const wchar_t* own;
        const wchar_t* service;
        std::vector<std::wstring> startArguments;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"C:\\svc\\app.exe", L"App", {}, L"C:\\svc\\app.exe App __osd_restart"},
        {L"\"C:\\Program Files\\app.exe\"",
         L"My App",
         {L"a b", L"c"},
         L"\"C:\\Program Files\\app.exe\" \"My App\" \"a b\" c __osd_restart"},
        {L"app.exe extra", L"App", {L"x\ty", L"q\"r"}, L"app.exe App extra \"x\ty\" \"q\"\"r\" __osd_restart"},
        {L"app.exe", L"App", {L""}, L"app.exe App \"\" __osd_restart"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.own);
        EXPECT_EQ(childCommandLine(c.own, c.service, c.startArguments), c.expected);
    }
}

// What the child reads back with the one splitting rule is what was sent.
TEST(ChildCommandLine, EveryArgumentArrivesIntactThroughTheSplittingRule) {
    const std::vector<std::wstring> sent = {
        L"plain",  L"two words", L"tab\there", L"\"", L"\"\"", L"say \"hi\"", L"\"lead",   L"trail\"",
        L"back\\", L"back\\\\",  L"\\\"",      L"",   L"\t",   L" ",          L"a\"\"\"b", L"end\\\"",
    };
    std::vector<std::wstring> received;
    runko::core::splitCommandLine(childCommandLine(L"\"C:\\My Apps\\app.exe\"", L"My App", sent), received);
    ASSERT_EQ(received.size(), sent.size() + 3);
    EXPECT_EQ(received[0], L"C:\\My Apps\\app.exe");
    EXPECT_EQ(received[1], L"My App");
    for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(received[i + 2], sent[i]) << i;
    EXPECT_EQ(received.back(), L"__osd_restart");
}

}  // namespace

namespace runko::service {
namespace {

// The pre-shutdown wait /install registers: without a stop timeout, long
// enough for a server rather than Windows' default of a few seconds.
TEST(PreshutdownTimeout, ShutdownTimeoutThenStopTimeoutThenThreeMinutes) {
    struct Case {
        DWORD stopTimeoutMs, shutdownTimeoutMs, expected;
    };
    const Case cases[] = {
        {0, 0, 180000},
        {30000, 0, 35000},  // the stop timeout and the forced end
        {0, 600000, 600000},
        {30000, 10000, 10000},  // the package's own choice stands
    };
    for (const Case& c : cases) {
        EXPECT_EQ(preshutdownTimeoutMs(c.stopTimeoutMs, c.shutdownTimeoutMs), c.expected)
            << c.stopTimeoutMs << " " << c.shutdownTimeoutMs;
    }
}

}  // namespace
}  // namespace runko::service
