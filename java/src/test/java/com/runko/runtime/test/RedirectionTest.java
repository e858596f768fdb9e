package com.runko.runtime.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * Standard output and error go to the output and error files (args[3], args[2]) unless
 * ostrand.noRedir is "true"; args[4] chooses appending over truncating.
 */
class RedirectionTest {
    private static final List<String> REPORT_OUTPUT =
            List.of("count=1", "arg0=x", "launcherArgument=svc");
    private static final String REPORT_ERROR = "report on stderr";

    private static LauncherProcess runReport(Path dir, List<String> extraOptions, String errorFile,
            String outputFile, boolean append) throws IOException, InterruptedException {
        List<String> options = new ArrayList<>(extraOptions);
        options.addAll(LauncherProcess.classPathOptions());
        return LauncherProcess.run(dir, options, LauncherProcess.RUNKO_LAUNCHER,
                LauncherProcess.mainArguments("testapp.Report", errorFile, outputFile, append,
                        "svc", "x"));
    }

    private static List<String> filesBelow(Path dir) throws IOException {
        try (Stream<Path> files = Files.walk(dir)) {
            return files.filter(Files::isRegularFile).map(p -> dir.relativize(p).toString())
                    .sorted().collect(Collectors.toList());
        }
    }

    @Test
    void bothStreamsGoToTheirFilesInNewFolders(@TempDir Path dir) throws Exception {
        Path err = dir.resolve("logs/e/err.log");
        Path out = dir.resolve("logs/o/deeper/out.log");
        try (LauncherProcess run = runReport(dir, List.of(), err.toString(), out.toString(), false)) {
            assertEquals(0, run.awaitExit(), run.describe());
            assertEquals(REPORT_OUTPUT, Files.readAllLines(out));
            assertEquals(List.of(REPORT_ERROR), Files.readAllLines(err));
            assertEquals("", run.stdout());
            assertEquals("", run.stderr());
        }
    }

    @Test
    void onlyTheGivenStreamIsRedirected(@TempDir Path dir) throws Exception {
        Path err = dir.resolve("err.log");
        try (LauncherProcess run = runReport(dir, List.of(), err.toString(), "", false)) {
            assertEquals(0, run.awaitExit(), run.describe());
            assertEquals(List.of(REPORT_ERROR), Files.readAllLines(err));
            assertEquals(REPORT_OUTPUT, run.stdoutLines());
        }
    }

    @Test
    void noRedirPropertyKeepsTheStandardStreams(@TempDir Path dir) throws Exception {
        try (LauncherProcess run = runReport(dir, List.of("-Dostrand.noRedir=true"),
                dir.resolve("logs/err.log").toString(), dir.resolve("logs/out.log").toString(),
                false)) {
            assertEquals(0, run.awaitExit(), run.describe());
            assertEquals(REPORT_OUTPUT, run.stdoutLines());
            assertEquals(REPORT_ERROR + "\n", run.stderr());
            assertFalse(Files.exists(dir.resolve("logs")));
        }
    }

    @ParameterizedTest
    @ValueSource(booleans = {true, false})
    void fifthFlagAppendsOrTruncates(boolean append, @TempDir Path dir) throws Exception {
        Path err = dir.resolve("err.log");
        Path out = dir.resolve("out.log");
        Files.writeString(err, "old error\n");
        Files.writeString(out, "old output line that is longer than the new output\n");
        try (LauncherProcess run = runReport(dir, List.of(), err.toString(), out.toString(), append)) {
            assertEquals(0, run.awaitExit(), run.describe());
        }
        List<String> expectedOut = new ArrayList<>();
        List<String> expectedErr = new ArrayList<>();
        if (append) {
            expectedOut.add("old output line that is longer than the new output");
            expectedErr.add("old error");
        }
        expectedOut.addAll(REPORT_OUTPUT);
        expectedErr.add(REPORT_ERROR);
        assertEquals(expectedOut, Files.readAllLines(out));
        assertEquals(expectedErr, Files.readAllLines(err));
    }

    @Test
    void oneFileForBothStreamsKeepsEveryLine(@TempDir Path dir) throws Exception {
        Path log = dir.resolve("app.log");
        // The second name denotes the same file through another spelling.
        String sameLog = dir.resolve("sub/../app.log").toString();
        try (LauncherProcess run = runReport(dir, List.of(), log.toString(), sameLog, false)) {
            assertEquals(0, run.awaitExit(), run.describe());
        }
        List<String> expected = new ArrayList<>(REPORT_OUTPUT);
        expected.add(REPORT_ERROR);
        assertEquals(expected, Files.readAllLines(log));
    }

    @Test
    void unresolvedDollarNamesAreNotRedirectedAndWarned(@TempDir Path dir) throws Exception {
        try (LauncherProcess run = runReport(dir, List.of(), "${APP_ERR}", "$OUT", false)) {
            assertEquals(0, run.awaitExit(), run.describe());
            assertEquals(REPORT_OUTPUT, run.stdoutLines());
            assertEquals(List.of(
                    "runko: the error file name \"${APP_ERR}\" holds an unresolved variable;"
                            + " standard error is not redirected",
                    "runko: the output file name \"$OUT\" holds an unresolved variable;"
                            + " standard output is not redirected",
                    REPORT_ERROR), Files.readAllLines(dir.resolve("process-stderr.txt")));
            assertEquals(List.of("process-stderr.txt", "process-stdout.txt"), filesBelow(dir));
        }
    }

    @Test
    void warningForADollarNameGoesToTheRedirectedErrorFile(@TempDir Path dir) throws Exception {
        Path err = dir.resolve("err.log");
        try (LauncherProcess run = runReport(dir, List.of(), err.toString(), "${OUT_LOG}", false)) {
            assertEquals(0, run.awaitExit(), run.describe());
            assertEquals(REPORT_OUTPUT, run.stdoutLines());
            List<String> errLines = Files.readAllLines(err);
            assertEquals(2, errLines.size(), errLines.toString());
            assertTrue(errLines.get(0).contains("\"${OUT_LOG}\""), errLines.get(0));
        }
    }

    @Test
    void aFileThatCannotBeCreatedStopsTheStart(@TempDir Path dir) throws Exception {
        Path blocker = dir.resolve("blocker");
        Files.writeString(blocker, "a file where a folder is needed\n");
        Path out = blocker.resolve("out.log");
        try (LauncherProcess run = runReport(dir, List.of(), "", out.toString(), false)) {
            assertEquals(1, run.awaitExit(), run.describe());
            assertEquals("", run.stdout());
            assertTrue(run.stderr().contains(
                    "java.io.IOException: cannot redirect standard output to " + out), run.describe());
        }
    }
}
