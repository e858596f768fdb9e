// The launcher's command line end to end: which arguments print the usage
// line and which hand the process to the service control dispatcher (which,
// outside the service control manager, fails quietly and ends with 0).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e_support.h"

namespace runko::test {
namespace {

using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The name becomes the suffix of the generated test's name, so within a suite it must be unique
// and consist of letters, digits and underscores.
struct ArgumentsCase {
    const char* name;
    std::vector<std::wstring> arguments;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ArgumentsCase; without it a failure would show the struct's raw bytes.
void PrintTo(const ArgumentsCase& c, std::ostream* out) { *out << c.name; }

class UsageLine : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(UsageLine, IsPrintedOnStandardOutputWithExitCodeZero) {
    LauncherFolder where;
    const std::wstring exe = writePackagedExe(where.folder.path(), L"runkotest.exe", defaultTables());
    // launcherOptions removes the log switch, so the test turns it on itself; the last check needs
    // a log to read.
    ProcessResult r = runLauncher(where, exe, GetParam().arguments, {{L"RUNKO_LOG", L"yes"}});
    EXPECT_EQ(r.exitCode, 0u) << r;
    EXPECT_EQ(withUnixLineEnds(r.stdoutBytes), usageLine("runkotest")) << r;
    EXPECT_EQ(r.stderrBytes, "");
    EXPECT_THAT(r.messageBoxes, IsEmpty());
    // logMessages also returns an empty list when there is no log, which this check would accept.
    EXPECT_THAT(logMessages(where.temp), Not(Contains(L"calling StartServiceCtrlDispatcher")));
}

// These spellings are matched exactly; "/Help" and "?" are in the other suite. The last case shows
// that the first argument decides and the words after it are ignored.
INSTANTIATE_TEST_SUITE_P(Verbs, UsageLine,
                         ::testing::Values(ArgumentsCase{"slash_question", {L"/?"}},
                                           ArgumentsCase{"dash_question", {L"-?"}},
                                           ArgumentsCase{"double_dash_help", {L"--help"}},
                                           ArgumentsCase{"slash_help", {L"/help"}},
                                           ArgumentsCase{"double_dash_question", {L"--?"}},
                                           ArgumentsCase{"with_more_arguments", {L"/?", L"MyService", L"x"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A plain TEST can share the name UsageLine, because the parameterised tests run as
// Verbs/UsageLine.
TEST(UsageLine, NamesTheExecutableFileWithoutItsFolder) {
    LauncherFolder where;
    // Blanks in both the folder and the file name: a name cut at a blank, or one with its folder,
    // would not give "Usage: My Tool.exe ...".
    const std::wstring folder = where.folder.subfolder(L"Program Files\\My Company");
    const std::wstring exe = writePackagedExe(folder, L"My Tool.exe", defaultTables());
    ProcessResult r = runLauncher(where, exe, {L"/?"});
    EXPECT_EQ(r.exitCode, 0u) << r;
    EXPECT_EQ(withUnixLineEnds(r.stdoutBytes), usageLine("My Tool")) << r;
}

class DispatcherPath : public ::testing::TestWithParam<ArgumentsCase> {};

// The log tells the dispatcher path from a launcher that merely did nothing.
void expectDispatcherCalled(const std::wstring& temp) {
    // The first and last messages are matched whole, the failure only by its beginning because the
    // error number follows. Together they show that the dispatcher was called, failed and came
    // back to the launcher.
    const std::vector<std::wstring> messages = logMessages(temp);
    EXPECT_THAT(messages, Contains(L"calling StartServiceCtrlDispatcher"));
    EXPECT_THAT(messages, Contains(StartsWith(L"StartServiceCtrlDispatcher failed with error ")))
        << "outside the service control manager the dispatcher fails";
    EXPECT_THAT(messages, Contains(L"StartServiceCtrlDispatcher returned"));
}

// The dispatcher's failure stays silent here: without a word on the command line there is no
// mistyped verb to report.
TEST(DispatcherPath, WithoutArgumentsEndsWithZeroAndPrintsNothing) {
    LauncherFolder where;
    const std::wstring exe = writePackagedExe(where.folder.path(), L"runkotest.exe", defaultTables());
    ProcessResult r = runLauncher(where, exe, {}, {{L"RUNKO_LOG", L"yes"}});
    // A launcher stuck in the dispatcher would be ended after the 60 seconds of launcherOptions;
    // checking this first names that cause before the exit code does.
    EXPECT_FALSE(r.timedOut) << r;
    EXPECT_EQ(r.exitCode, 0u) << r;
    EXPECT_EQ(r.stdoutBytes, "") << r;
    EXPECT_EQ(r.stderrBytes, "") << r;
    EXPECT_THAT(r.messageBoxes, IsEmpty());
    expectDispatcherCalled(where.temp);
}

// A word that is not a verb: the dispatcher is still tried (the service
// manager could have started us), and when it fails the word was a mistyped
// verb: the usage on standard error, exit code 2.
TEST_P(DispatcherPath, WithAWordThatIsNoVerbPrintsTheUsageOnStandardErrorWithExitCodeTwo) {
    LauncherFolder where;
    const std::wstring exe = writePackagedExe(where.folder.path(), L"runkotest.exe", defaultTables());
    ProcessResult r = runLauncher(where, exe, GetParam().arguments, {{L"RUNKO_LOG", L"yes"}});
    EXPECT_FALSE(r.timedOut) << r;
    EXPECT_EQ(r.exitCode, 2u) << r;
    // The usage text is the same as for a help request; only the stream and the exit code tell a
    // mistake from a question.
    EXPECT_EQ(r.stdoutBytes, "") << r;
    EXPECT_EQ(withUnixLineEnds(r.stderrBytes), usageLine("runkotest")) << r;
    EXPECT_THAT(r.messageBoxes, IsEmpty());
    expectDispatcherCalled(where.temp);
}

// Near misses of real verbs: "/INSTALL" and "/Status" differ only in case, "/instal" by one
// letter, and "/" and "-" are prefixes with nothing behind them. The empty argument still counts
// as a word and gives exit code 2, unlike the bare blanks tested below.
INSTANTIATE_TEST_SUITE_P(
    Arguments, DispatcherPath,
    ::testing::Values(ArgumentsCase{"upper_case_verb", {L"/INSTALL"}}, ArgumentsCase{"mistyped_verb", {L"/instal"}},
                      ArgumentsCase{"mixed_case_status", {L"/Status"}}, ArgumentsCase{"mixed_case_help", {L"/Help"}},
                      ArgumentsCase{"question_mark_without_prefix", {L"?"}}, ArgumentsCase{"lone_slash", {L"/"}},
                      ArgumentsCase{"lone_dash", {L"-"}}, ArgumentsCase{"unknown_verb", {L"/nosuchverb"}},
                      ArgumentsCase{"plain_words", {L"help", L"me"}}, ArgumentsCase{"empty_argument", {L""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DispatcherPath, TrailingBlanksGiveNoArguments) {
    LauncherFolder where;
    const std::wstring exe = writePackagedExe(where.folder.path(), L"runkotest.exe", defaultTables());
    ProcessOptions options = launcherOptions(where);
    options.setEnvironment[L"RUNKO_LOG"] = L"yes";
    // The command line is built by hand, since an argument list cannot express blanks that belong
    // to no argument. Only the executable is quoted; the blanks and the tab stay outside the
    // quotes.
    ProcessResult r = runProcess(quoteArgument(exe) + L"   \t ", options);
    EXPECT_EQ(r.exitCode, 0u) << r;
    EXPECT_EQ(r.stdoutBytes, "") << r;
    EXPECT_EQ(r.stderrBytes, "") << r;
    expectDispatcherCalled(where.temp);
}

}  // namespace
}  // namespace runko::test
