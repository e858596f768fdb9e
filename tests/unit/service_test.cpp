#include <gmock/gmock.h>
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
    // The order is program, service name, the program's own further arguments, start arguments,
    // marker. Thus "extra" moves behind App.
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
    // The three extra items are the program path, the service name and the closing marker; the
    // indexing below relies on this count.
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

// The last line of a run in the service log says what the status reported to
// the service manager says: a stop in a restart delay is a clean stop, an end
// that no stop asked for is unexpected whatever its code.
TEST(EndingText, AgreesWithTheReportedExitCodes) {
    struct Case {
        Ending ending;
        DWORD child;
        bool stopRequested;
        const wchar_t* text;
        DWORD reported;
    };
    const Case cases[] = {
        {Ending::ChildEnded, 0, true, L"stopped; its application ended with exit code 0", 0},
        {Ending::ChildEnded, 143, true, L"stopped; its application ended with exit code 143", 143},
        {Ending::ChildEnded, 0, false,
         L"ended unexpectedly: its application ended with exit code 0 while no stop was requested", 0},
        {Ending::ChildEnded, 3, false,
         L"ended unexpectedly: its application ended with exit code 3 while no stop was requested", 3},
        {Ending::StoppedInRestartDelay, 1, true,
         L"was stopped while it waited to restart its application (which had ended with exit code 1)", 0},
        {Ending::StoppedBeforeStart, 0, true, L"was stopped before its application started", 0},
        {Ending::StopForced, 0, true, L"was stopped by force after its stop timeout", kExitStopForced},
        {Ending::ChildNotStarted, 0, false, L"could not start its application", kExitChildNotStarted},
    };
    for (const Case& c : cases) {
        RunOutcome outcome;
        outcome.ending = c.ending;
        outcome.childExitCode = c.child;
        outcome.stopRequested = c.stopRequested;
        EXPECT_EQ(endingText(outcome), c.text);
        DWORD win32 = 0, specific = 0;
        exitCodesFor(c.ending, c.child, win32, specific);
        EXPECT_EQ(specific, c.reported) << c.text;
    }
    RunOutcome watched;
    watched.ending = Ending::ChildEnded;
    watched.childExitCode = kExitWatchdog;
    watched.watchdogEnded = true;
    EXPECT_EQ(endingText(watched),
              L"ended its application through the watchdog (exit code 5011): no good health check within the "
              L"watchdog's timeout");
}

TEST(StatusTable, EveryStateHasItsTextAndCode) {
    struct Case {
        DWORD state;
        bool waiting;
        const char* text;
        int code;
    };
    const Case cases[] = {
        {SERVICE_RUNNING, false, "Running.", 0},
        {SERVICE_RUNNING, true, "Waiting to restart the application.", 7},
        {SERVICE_STOPPED, false, "Not running.", 3},
        {SERVICE_STOPPED, true, "Not running.", 3},  // the marker of a service gone counts for nothing
        {SERVICE_START_PENDING, false, "Starting.", 5},
        {SERVICE_STOP_PENDING, false, "Stopping.", 6},
        {SERVICE_PAUSED, false, "Paused.", 8},
        {SERVICE_PAUSE_PENDING, false, "Pausing.", 9},
        {SERVICE_CONTINUE_PENDING, false, "Continuing.", 10},
        {99, false, "Unknown state 99.", 1},
    };
    for (const Case& c : cases) {
        const StatusAnswer answer = statusOfState(c.state, c.waiting);
        EXPECT_EQ(answer.text, c.text) << c.state;
        EXPECT_EQ(answer.exitCode, c.code) << c.state;
    }
    const StatusAnswer missing = statusOfFailure(L"Orders", ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(missing.text, "Service 'Orders' is not installed.");
    EXPECT_EQ(missing.exitCode, 4);
    const StatusAnswer denied = statusOfFailure(L"Orders", ERROR_ACCESS_DENIED);
    EXPECT_EQ(denied.text, "Could not get status of service 'Orders': access denied (run it as an administrator).");
    EXPECT_EQ(denied.exitCode, 1);
    const StatusAnswer other = statusOfFailure(L"Orders", ERROR_INVALID_NAME);
    EXPECT_THAT(other.text, ::testing::StartsWith("Could not get status. Error code: 123 ("));
    EXPECT_GT(other.text.size(), std::string("Could not get status. Error code: 123 ()").size()) << "with its text";
    EXPECT_EQ(other.exitCode, 1);
}

TEST(StatusTable, RestartWaitMarkerIsGlobalAndWithinTheObjectNameLimit) {
    EXPECT_EQ(restartWaitMarkerName(L"Orders"), L"Global\\runko.restart-wait.Orders");
    const std::wstring longest = restartWaitMarkerName(std::wstring(256, L'x'));
    EXPECT_EQ(longest.size(), size_t(MAX_PATH - 1)) << "a 256-character service name is cut";
}

}  // namespace
}  // namespace runko::service
