package com.runko.runtime.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Output and error files rotated by the runtime when they pass runko.redirect.maxSize:
 * name.1 ... name.keep are kept, every line lies whole in one file, and the kept files,
 * oldest first, hold the last lines of each writer without a gap.
 */
class RotationTest {
    private static final int MAX_SIZE = 2048;
    private static final Pattern LINE = Pattern.compile("(out-A|out-B|err) (\\d+) \\.{41}");

    private static LauncherProcess runChatter(Path dir, String errorFile, String outputFile,
            boolean append, int keep, int lines) throws IOException, InterruptedException {
        List<String> options = new ArrayList<>();
        options.add("-Drunko.redirect.maxSize=" + MAX_SIZE);
        options.add("-Drunko.redirect.keep=" + keep);
        options.addAll(LauncherProcess.classPathOptions());
        return LauncherProcess.run(dir, options, LauncherProcess.RUNKO_LAUNCHER,
                LauncherProcess.mainArguments("testapp.Chatter", errorFile, outputFile, append,
                        "svc", Integer.toString(lines)));
    }

    /** The files of a rotated set, oldest first: name.keep, ..., name.1, name. */
    private static List<Path> rotatedSet(Path file, int keep) {
        List<Path> set = new ArrayList<>();
        for (int i = keep; i >= 1; i--) {
            set.add(file.resolveSibling(file.getFileName() + "." + i));
        }
        set.add(file);
        return set;
    }

    /**
     * Checks every line and every rotated file's size, and returns, per writer, the
     * numbers in the order they appear in the set.
     */
    private static Map<String, List<Integer>> readSet(List<Path> set) throws IOException {
        Map<String, List<Integer>> numbers = new HashMap<>();
        for (Path file : set) {
            assertTrue(Files.exists(file), file + " is missing");
            byte[] bytes = Files.readAllBytes(file);
            assertTrue(bytes.length == 0 || bytes[bytes.length - 1] == '\n', file + " ends inside a line");
            if (!file.equals(set.get(set.size() - 1))) {
                assertTrue(bytes.length >= MAX_SIZE && bytes.length < MAX_SIZE + 100,
                        file + " has " + bytes.length + " bytes; rotated at " + MAX_SIZE);
            }
            for (String line : Files.readAllLines(file)) {
                Matcher m = LINE.matcher(line);
                assertTrue(m.matches(), "a split or damaged line in " + file + ": " + line);
                numbers.computeIfAbsent(m.group(1), k -> new ArrayList<>())
                        .add(Integer.parseInt(m.group(2)));
            }
        }
        return numbers;
    }

    private static void assertLastLinesWithoutGap(List<Integer> numbers, int last, String writer) {
        assertFalse(numbers.isEmpty(), writer + " has no lines");
        int first = numbers.get(0);
        for (int i = 0; i < numbers.size(); i++) {
            assertEquals(first + i, (int) numbers.get(i), writer + " lost or reordered a line");
        }
        assertEquals(last, (int) numbers.get(numbers.size() - 1), writer + " lost its last lines");
    }

    @Test
    void oneFileForBothStreamsKeepsTheLastFilesWithWholeLines(@TempDir Path dir) throws Exception {
        Path log = dir.resolve("logs/app.log");
        int lines = 400; // about 70 KB: far more rotations than kept files
        try (LauncherProcess run = runChatter(dir, log.toString(), log.toString(), false, 3, lines)) {
            assertEquals(0, run.awaitExit(), run.describe());
        }
        Map<String, List<Integer>> numbers = readSet(rotatedSet(log, 3));
        assertFalse(Files.exists(log.resolveSibling("app.log.4")), "more files than kept");
        // The kept lines are the last ones written: of each writer whose lines are among
        // them, its last lines (a writer that finished early may be rotated away whole).
        assertFalse(numbers.isEmpty());
        for (Map.Entry<String, List<Integer>> writer : numbers.entrySet()) {
            assertLastLinesWithoutGap(writer.getValue(), lines, writer.getKey());
        }
    }

    @Test
    void separateFilesRotateEachOnTheirOwnAndKeepEveryLineWhileFewerThanKept(@TempDir Path dir)
            throws Exception {
        Path out = dir.resolve("out.log");
        Path err = dir.resolve("err.log");
        int lines = 80; // out: 160 lines of 51 bytes, 3 rotations; err: 80 lines, 1 rotation
        try (LauncherProcess run = runChatter(dir, err.toString(), out.toString(), false, 5, lines)) {
            assertEquals(0, run.awaitExit(), run.describe());
        }
        Map<String, List<Integer>> outNumbers = readSet(rotatedSet(out, 3));
        assertFalse(Files.exists(dir.resolve("out.log.4")));
        assertEquals(1, (int) outNumbers.get("out-A").get(0), "a line of the first file was lost");
        assertLastLinesWithoutGap(outNumbers.get("out-A"), lines, "out-A");
        assertLastLinesWithoutGap(outNumbers.get("out-B"), lines, "out-B");
        Map<String, List<Integer>> errNumbers = readSet(rotatedSet(err, 1));
        assertFalse(Files.exists(dir.resolve("err.log.2")));
        assertEquals(1, (int) errNumbers.get("err").get(0));
        assertLastLinesWithoutGap(errNumbers.get("err"), lines, "err");
    }

    @Test
    void appendingToAFileAlreadyPastTheSizeRotatesItFirst(@TempDir Path dir) throws Exception {
        Path out = dir.resolve("out.log");
        StringBuilder earlier = new StringBuilder();
        while (earlier.length() < MAX_SIZE) {
            earlier.append("out-A 0 .........................................\n");
        }
        Files.write(out, earlier.toString().getBytes("UTF-8"));
        try (LauncherProcess run = runChatter(dir, "", out.toString(), true, 2, 5)) {
            assertEquals(0, run.awaitExit(), run.describe());
        }
        assertEquals(earlier.toString(), new String(Files.readAllBytes(dir.resolve("out.log.1")), "UTF-8"));
        assertEquals(10, Files.readAllLines(out).size());
    }

    @Test
    void aSizeThatIsNoNumberIsWarnedAboutAndNothingRotates(@TempDir Path dir) throws Exception {
        Path out = dir.resolve("out.log");
        List<String> options = new ArrayList<>();
        options.add("-Drunko.redirect.maxSize=10MB");
        options.addAll(LauncherProcess.classPathOptions());
        try (LauncherProcess run = LauncherProcess.run(dir, options, LauncherProcess.RUNKO_LAUNCHER,
                LauncherProcess.mainArguments("testapp.Chatter", "", out.toString(), false, "svc", "100"))) {
            assertEquals(0, run.awaitExit(), run.describe());
            assertTrue(run.stderr().startsWith(
                    "runko: runko.redirect.maxSize=\"10MB\" is not a number; ignored\n"), run.describe());
        }
        assertEquals(200, Files.readAllLines(out).size());
        assertFalse(Files.exists(dir.resolve("out.log.1")));
    }
}
