package com.runko.runtime.test;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.IOException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * In a service child (runko.isService=true) the line "0" on standard input, or the end
 * of that input, ends the application with exit code 0 and its shutdown hooks run;
 * elsewhere standard input is left to the application.
 */
class StopLineTest {
    private static LauncherProcess startService(Path dir, boolean service, String mode)
            throws IOException {
        List<String> options = new ArrayList<>();
        if (service) {
            // As the executable starts a service child.
            options.add("-Drunko.isService=true");
            options.add("-Xrs");
        }
        options.addAll(LauncherProcess.classPathOptions());
        return LauncherProcess.start(dir, options, LauncherProcess.RUNKO_LAUNCHER,
                LauncherProcess.mainArguments("testapp.Service", "", "", false, "MyService", mode));
    }

    @ParameterizedTest
    @ValueSource(strings = {"0\n", "0\r\n"})
    void stopLineEndsTheApplicationAfterOtherLinesWereIgnored(String stopLine, @TempDir Path dir)
            throws Exception {
        try (LauncherProcess run = startService(dir, true, "wait")) {
            run.awaitLine("ready");
            run.send("hello\n00\n 0\n0 \n1\n\n");
            run.assertStillRunningAfter(500);
            run.send(stopLine);
            assertEquals(0, run.awaitExit(), run.describe());
            assertEquals(List.of("ready", "hook ran"), run.stdoutLines());
        }
    }

    @Test
    void endOfInputStopsTheApplicationLikeTheStopLine(@TempDir Path dir) throws Exception {
        try (LauncherProcess run = startService(dir, true, "wait")) {
            run.awaitLine("ready");
            run.send("1\n");
            run.assertStillRunningAfter(500);
            run.closeInput();
            assertEquals(0, run.awaitExit(), run.describe());
            assertEquals(List.of("ready", "hook ran"), run.stdoutLines());
        }
    }

    @Test
    void watcherDoesNotKeepTheJvmAliveAfterMainReturns(@TempDir Path dir) throws Exception {
        try (LauncherProcess run = startService(dir, true, "return")) {
            // Standard input stays open and silent.
            assertEquals(0, run.awaitExit(), run.describe());
            assertEquals(List.of("ready", "hook ran"), run.stdoutLines());
        }
    }

    @Test
    void outsideAServiceStandardInputBelongsToTheApplication(@TempDir Path dir) throws Exception {
        try (LauncherProcess run = startService(dir, false, "read")) {
            run.awaitLine("ready");
            run.send("0\n");
            assertEquals(0, run.awaitExit(), run.describe());
            assertEquals(List.of("ready", "read:0", "hook ran"), run.stdoutLines());
        }
    }
}
