// The end-to-end harness proven on its own probes: process runner, pipes,
// environment, timeouts, and the message-box watcher. Every e2e test relies on
// these, so they must hold before a launcher test can mean anything.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "support/files.h"
#include "support/process.h"
#include "support/test_paths.h"

namespace runko::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The file name is appended directly, so binDirectory has to end with a separator.
std::wstring probe() { return binDirectory() + L"process_probe.exe"; }
std::wstring msgboxProbe() { return binDirectory() + L"msgbox_probe.exe"; }

// The probe carries out its arguments in order. Standard error is written between two pieces of
// standard output, so a runner that mixed the streams would break one of the texts.
TEST(ProcessRunner, KeepsExitCodeAndBothStreamsApart) {
    ProcessResult r = runProgram(probe(), {L"out:to out", L"err:to err", L"out: and more", L"exit:7"});
    // Nothing below means anything unless the process started, so this one ends the test.
    ASSERT_TRUE(r.started) << r;
    EXPECT_EQ(r.exitCode, 7u) << r;
    EXPECT_EQ(r.stdoutBytes, "to out and more");
    EXPECT_EQ(r.stderrBytes, "to err");
    EXPECT_FALSE(r.timedOut);
    EXPECT_FALSE(r.leftProcessesBehind);
    EXPECT_THAT(r.messageBoxes, IsEmpty());
}

// "|done" comes after the echoed input, so the probe must have seen the end of its input; if the
// runner left the pipe open, the probe would go on waiting. The mixed line ends show that the
// bytes pass unchanged.
TEST(ProcessRunner, FeedsStandardInputAndClosesIt) {
    ProcessOptions options;
    options.stdinText = "first line\r\nsecond line\n";
    ProcessResult r = runProgram(probe(), {L"stdin", L"out:|done"}, options);
    EXPECT_EQ(r.exitCode, 0u) << r;
    EXPECT_EQ(r.stdoutBytes, "first line\r\nsecond line\n|done");
}

// A runner that waited for the exit before reading would hang here: the probe blocks on a full
// pipe and never ends. "end" is written only after the million bytes, so it shows that the probe
// got past them.
TEST(ProcessRunner, DrainsOutputLargerThanAPipeHolds) {
    ProcessResult r = runProgram(probe(), {L"bytes:1000000", L"err:end"});
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_EQ(r.stdoutBytes.size(), 1000000u);
    EXPECT_EQ(r.stderrBytes, "end");
}

// Windows hands a process one command line string, so the double blank and the tab survive only if
// the runner quotes the argument.
TEST(ProcessRunner, PassesArgumentsWithBlanksIntact) {
    ProcessResult r = runProgram(probe(), {L"out:two  words\tand a tab"});
    EXPECT_EQ(r.stdoutBytes, "two  words\tand a tab") << r;
}

TEST(ProcessRunner, ChangesTheChildsEnvironmentOnly) {
    // One variable for each fate: passed on, removed and replaced. All three exist in this process
    // first, so the child's values can differ only through the options.
    ASSERT_TRUE(SetEnvironmentVariableW(L"RKT_INHERITED", L"parent"));
    ASSERT_TRUE(SetEnvironmentVariableW(L"RKT_REMOVED", L"parent"));
    ASSERT_TRUE(SetEnvironmentVariableW(L"RKT_REPLACED", L"parent"));
    ProcessOptions options;
    options.removeEnvironment = {L"rkt_removed"};  // names are case-insensitive
    options.setEnvironment = {{L"RKT_ADDED", L"child value"}, {L"rkt_replaced", L"child"}};
    ProcessResult r =
        runProgram(probe(), {L"env:RKT_INHERITED", L"env:RKT_REMOVED", L"env:RKT_REPLACED", L"env:RKT_ADDED"}, options);
    // The probe prints the name it was asked for, so RKT_REPLACED appears in capitals although the
    // option spelled it in lower case.
    EXPECT_EQ(r.stdoutBytes, "RKT_INHERITED=parent\nRKT_REMOVED unset\nRKT_REPLACED=child\nRKT_ADDED=child value\n")
        << r;
    wchar_t value[16] = {};
    // The call returns the length without the terminator, 6 for "parent"; it would be 0 had the
    // removal reached this process.
    EXPECT_EQ(GetEnvironmentVariableW(L"RKT_REMOVED", value, 16), 6u) << "the caller's environment is untouched";
}

TEST(ProcessRunner, EnvironmentBlockIsSortedAndHasOneEntryPerName) {
    ProcessOptions options;
    // The lower-case "path" has to take the place of the inherited PATH, not stand beside it.
    options.setEnvironment = {{L"path", L"C:\\only"}, {L"AAA_FIRST", L"1"}};
    const std::wstring block = environmentBlock(options);
    std::vector<std::wstring> names;
    int pathEntries = 0;
    // The block is a run of null-terminated strings closed by an empty one, so each step skips a
    // string and its terminator.
    for (const wchar_t* p = block.c_str(); *p; p += wcslen(p) + 1) {
        std::wstring entry = p;
        // Windows keeps each drive's current directory in entries such as "=C:=C:\dir"; cut at the
        // first "=", their name would be empty.
        if (entry[0] == L'=') continue;
        names.push_back(entry.substr(0, entry.find(L'=')));
        if (CompareStringOrdinal(names.back().c_str(), -1, L"PATH", -1, TRUE) == CSTR_EQUAL) {
            ++pathEntries;
            EXPECT_EQ(entry, L"path=C:\\only");
        }
    }
    EXPECT_EQ(pathEntries, 1);
    // Each name is compared with the one before it, ordinally and without case, the order Windows
    // expects of an environment block.
    for (size_t i = 1; i < names.size(); ++i)
        EXPECT_NE(CompareStringOrdinal(names[i - 1].c_str(), -1, names[i].c_str(), -1, TRUE), CSTR_GREATER_THAN)
            << utf8(names[i - 1]) << " before " << utf8(names[i]);
}

TEST(ProcessRunner, StartsInTheGivenWorkingDirectory) {
    TempFolder folder;
    ProcessOptions options;
    options.workingDirectory = folder.path();
    ProcessResult r = runProgram(probe(), {L"cwd"}, options);
    EXPECT_EQ(r.stdoutBytes, utf8(folder.path()) + "\n") << r;
}

TEST(ProcessRunner, ReportsAProgramThatCannotStart) {
    TempFolder folder;
    // The folder is new and empty, so the file is certain to be missing, and the error must come
    // back in the result instead of a process.
    ProcessResult r = runProgram(folder.file(L"missing.exe"), {});
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.startError, DWORD(ERROR_FILE_NOT_FOUND)) << r;
}

TEST(ProcessRunner, KillsAProcessAfterTheTimeout) {
    ProcessOptions options;
    // The timeout of 1 second lies far below the probe's sleep of 60. The limit of 10 seconds
    // leaves room for a slow machine and still proves that the runner did not wait for the sleep
    // to end.
    options.timeoutMs = 1000;
    const auto start = std::chrono::steady_clock::now();
    ProcessResult r = runProgram(probe(), {L"out:before", L"sleep:60000", L"out:after"}, options);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(r.timedOut);
    // What was written before the kill is kept; the missing "after" shows that the probe never got
    // past its sleep.
    EXPECT_EQ(r.stdoutBytes, "before");
    EXPECT_LT(seconds, 10.0);
}

// The left-behind child inherits the pipes' write ends, so reading does not reach the end when the
// parent exits. The runner has to end the child too, or it would wait out the 60 seconds.
TEST(ProcessRunner, EndsAChildLeftBehindHoldingThePipes) {
    ProcessOptions options;
    options.timeoutMs = 2000;
    const auto start = std::chrono::steady_clock::now();
    ProcessResult r = runProgram(probe(), {L"out:parent", L"child", L"sleep:60000", L"out:orphan"}, options);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(r.timedOut) << "the child itself ended in time";
    EXPECT_TRUE(r.leftProcessesBehind);
    // The exit code is the parent's own, not that of the process ended by force.
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_EQ(r.stdoutBytes, "parent");
    EXPECT_LT(seconds, 10.0);
}

// Without a display no box can appear, and the tests below would fail in less obvious ways; this
// one names the cause.
TEST(MessageBoxWatcher, RunsWithADisplay) {
    ASSERT_TRUE(hasDisplay()) << "register these tests with DISPLAY (runko_add_wine_gtest ... DISPLAY)";
}

TEST(MessageBoxWatcher, ReadsCaptionAndTextAndClosesWithOk) {
    // The doubled backslash sends the two characters "\n", which the probe turns into a line
    // break; the watcher must report the real break.
    ProcessResult r = runProgram(msgboxProbe(), {L"Probe caption", L"first line\\nsecond line"});
    // The probe's exit code counts the boxes closed with OK: 1 here, 2 in the next test.
    EXPECT_EQ(r.exitCode, 1u) << "one box closed with OK" << r;
    EXPECT_FALSE(r.timedOut);
    ASSERT_EQ(r.messageBoxes.size(), 1u) << r;
    EXPECT_EQ(r.messageBoxes[0].caption, L"Probe caption");
    EXPECT_EQ(r.messageBoxes[0].text, L"first line\nsecond line");
    EXPECT_EQ(r.messageBoxes[0].processId, r.processId);
}

TEST(MessageBoxWatcher, SeesEveryBoxInTurnAndAnEmptyCaption) {
    // The arguments are pairs of caption and text. The second box opens only after the first is
    // closed, so the watcher has to keep looking, and it must recognise a box without a caption.
    ProcessResult r = runProgram(msgboxProbe(), {L"One", L"first", L"", L"second"});
    EXPECT_EQ(r.exitCode, 2u) << r;
    ASSERT_EQ(r.messageBoxes.size(), 2u) << r;
    EXPECT_EQ(r.messageBoxes[0].caption, L"One");
    EXPECT_EQ(r.messageBoxes[0].text, L"first");
    EXPECT_EQ(r.messageBoxes[1].caption, L"");
    EXPECT_EQ(r.messageBoxes[1].text, L"second");
}

TEST(MessageBoxWatcher, FindsTheBoxOfAChildProcess) {
    ProcessResult r = runProgram(msgboxProbe(), {L"child", L"Child caption", L"from the child"});
    EXPECT_EQ(r.exitCode, 1u) << r;
    ASSERT_EQ(r.messageBoxes.size(), 1u) << r;
    EXPECT_EQ(r.messageBoxes[0].caption, L"Child caption");
    EXPECT_EQ(r.messageBoxes[0].text, L"from the child");
    // The box belongs to another process than the one started, so a watcher that looked only at
    // the started process would miss it.
    EXPECT_NE(r.messageBoxes[0].processId, r.processId);
}

// Tests stream the result into their expectations, so an unexpected box has to be readable in that
// text.
TEST(MessageBoxWatcher, DescribesUnexpectedBoxesInFailureMessages) {
    ProcessResult r = runProgram(msgboxProbe(), {L"Surprise", L"not expected"});
    std::ostringstream text;
    text << r;
    EXPECT_THAT(text.str(), HasSubstr("[Surprise]: \"not expected\""));
}

TEST(LogLines, PrefixIsSecondsColonMillisecondsWithoutPadding) {
    struct Case {
        const wchar_t* line;
        bool valid;
        long seconds, milliseconds;
        const wchar_t* message;
    };
    // Exactly one blank belongs to the prefix, so the second one in "[3:7]  two blanks" stays in
    // the message. Padded milliseconds, a missing blank and missing seconds each make the line no
    // log line at all.
    const Case cases[] = {
        {L"[0:0] first", true, 0, 0, L"first"},    {L"[3:7]  two blanks", true, 3, 7, L" two blanks"},
        {L"[65:500] x", true, 65, 500, L"x"},      {L"[3:007] padded", false, 0, 0, L""},
        {L"[3:7]no blank", false, 0, 0, L""},      {L"[:7] x", false, 0, 0, L""},
        {L"Started executable", false, 0, 0, L""},
    };
    for (const Case& c : cases) {
        std::optional<LogLine> parsed = parseLogLine(c.line);
        // Ends the test on a mismatch, because the checks below read the parsed value.
        ASSERT_EQ(parsed.has_value(), c.valid) << utf8(c.line);
        if (!parsed) continue;
        EXPECT_EQ(parsed->seconds, c.seconds);
        EXPECT_EQ(parsed->milliseconds, c.milliseconds);
        EXPECT_EQ(parsed->message, c.message);
    }
}

TEST(LogFiles, AreFoundByNumberAndReadWithoutTheirMark) {
    TempFolder folder;
    // The text starts with a UTF-8 byte order mark and holds a two-byte character and a blank
    // line, so decoding, removal of the mark and line splitting are all tried at once.
    ASSERT_TRUE(writeTextFile(logFilePath(folder.path(), 10), "\xEF\xBB\xBFStarted \xC3\xA4\r\n\r\n[0:0] x\r\n"));
    ASSERT_TRUE(writeTextFile(logFilePath(folder.path(), 2), "plain"));
    ASSERT_TRUE(writeTextFile(folder.file(L"osd_nlog_x.log"), ""));
    ASSERT_TRUE(writeTextFile(folder.file(L"osd_nlog"), ""));
    // The order is by number: as text, osd_nlog_10 would come before osd_nlog_2. The two names
    // without a number are skipped.
    EXPECT_THAT(logFilesIn(folder.path()), ElementsAre(L"osd_nlog_2.log", L"osd_nlog_10.log"));
    bool bom = false;
    std::optional<std::wstring> text = readUtf8File(logFilePath(folder.path(), 10), &bom);
    ASSERT_TRUE(text);
    EXPECT_TRUE(bom);
    // The blank line in the middle is kept, while the final CR LF adds no empty line after it.
    EXPECT_THAT(splitLines(*text), ElementsAre(L"Started \u00e4", L"", L"[0:0] x"));
}

TEST(TempFolders, AreUniqueAndRemovedWithTheirContents) {
    std::wstring kept;
    {
        TempFolder one;
        TempFolder two;
        EXPECT_NE(one.path(), two.path());
        // The file lies two levels deep, so removing the folder has to work recursively.
        ASSERT_TRUE(writeTextFile(one.subfolder(L"a\\b") + L"\\f.txt", "x"));
        // The path is copied because the folder object is gone when the last check needs it.
        kept = one.path();
        // Without this check the last one would also pass if the file had never been created.
        EXPECT_TRUE(pathExists(kept + L"\\a\\b\\f.txt"));
    }
    EXPECT_FALSE(pathExists(kept));
}

}  // namespace
}  // namespace runko::test
