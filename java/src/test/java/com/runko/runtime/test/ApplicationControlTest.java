package com.runko.runtime.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The Java side of a service child working with its service process: the stop method
 * on the stop line, and the control channel, with this test in the service process's
 * place (it listens, announces the channel and sends requests on the child's standard
 * input, and reads the answers from the connection).
 */
class ApplicationControlTest {
    private static LauncherProcess startChild(Path dir, List<String> extraOptions, String... appArguments)
            throws IOException {
        List<String> options = new ArrayList<>();
        options.add("-Drunko.isService=true");
        options.add("-Xrs");
        options.addAll(extraOptions);
        options.addAll(LauncherProcess.classPathOptions());
        return LauncherProcess.start(dir, options, LauncherProcess.RUNKO_LAUNCHER,
                LauncherProcess.mainArguments("testapp.Controlled", "", "", false, "MyService", appArguments));
    }

    private static List<String> stopMethod(String method, String... arguments) {
        List<String> options = new ArrayList<>();
        options.add("-Drunko.stopClass=testapp.Controlled");
        options.add("-Drunko.stopMethod=" + method);
        options.add("-Drunko.stopArgument.count=" + arguments.length);
        for (int i = 0; i < arguments.length; i++) {
            options.add("-Drunko.stopArgument." + i + "=" + arguments[i]);
        }
        return options;
    }

    @Test
    void stopMethodRunsThenTheApplicationsThreadsFinishBeforeTheJvmEnds(@TempDir Path dir) throws Exception {
        try (LauncherProcess run = startChild(dir, stopMethod("stop", "a", "b c"), "stoppable")) {
            run.awaitLine("started");
            long stopAt = System.nanoTime();
            run.send("0\n");
            assertEquals(0, run.awaitExit(), run.describe());
            long tookMillis = (System.nanoTime() - stopAt) / 1_000_000;
            // The non-daemon thread's line comes 2 s after the method returned, before the hooks.
            assertEquals(List.of("started", "stop method called with a,b c", "main returns", "last line", "hook ran"),
                    run.stdoutLines(), run.describe());
            assertTrue(tookMillis >= 1900, "ended after " + tookMillis + " ms");
        }
    }

    /** The launcher writes each argument in ASCII, its UTF-8 bytes beyond printable ASCII and "%" as %XX. */
    @Test
    void escapedStopArgumentsArriveAsTheirCharacters(@TempDir Path dir) throws Exception {
        String[][] cases = {
            {"plain", "70 6c 61 69 6e"},
            {"Gr%C3%BC%C3%9Fe", "47 72 fc df 65"},
            {"%E6%97%A5%E6%9C%AC", "65e5 672c"},
            {"%F0%9D%84%9E", "d834 dd1e"},
            {"", ""},
            {"100%25 \"q\" C:\\d\\", "31 30 30 25 20 22 71 22 20 43 3a 5c 64 5c"},
            {"%0A%7F%c3%a9", "a 7f e9"},
            // Not written by the launcher: malformed UTF-8 and a % without hex digits.
            {"%FF%C3x%E6%97", "fffd fffd 78 fffd"},
            {"5%%zz%4", "35 25 25 7a 7a 25 34"},
        };
        String[] arguments = new String[cases.length];
        StringBuilder expected = new StringBuilder("stop units:");
        for (int i = 0; i < cases.length; i++) {
            arguments[i] = cases[i][0];
            expected.append(" |").append(cases[i][1].isEmpty() ? "" : " " + cases[i][1]);
        }
        try (LauncherProcess run = startChild(dir, stopMethod("unitsStop", arguments), "stoppable")) {
            run.awaitLine("started");
            run.send("0\n");
            assertEquals(0, run.awaitExit(), run.describe());
            assertEquals(List.of("started", expected.toString(), "main returns", "hook ran"), run.stdoutLines(),
                    run.describe());
        }
    }

    @Test
    void stopMethodThatThrowsIsReportedAndTheStopGoesOnAsWithoutOne(@TempDir Path dir) throws Exception {
        try (LauncherProcess run = startChild(dir, stopMethod("throwingStop"), "stoppable")) {
            run.awaitLine("started");
            run.send("0\n");
            assertEquals(0, run.awaitExit(), run.describe());
            assertEquals(List.of("started", "stop method throws", "hook ran"), run.stdoutLines(), run.describe());
            assertTrue(run.stderr().contains("runko: the stop method testapp.Controlled.throwingStop failed: "
                    + "java.lang.IllegalStateException: cannot stop"), run.describe());
        }
    }

    @Test
    void missingStopMethodIsReportedAndTheStopGoesOn(@TempDir Path dir) throws Exception {
        try (LauncherProcess run = startChild(dir, stopMethod("noSuchStop"), "stoppable")) {
            run.awaitLine("started");
            run.send("0\n");
            assertEquals(0, run.awaitExit(), run.describe());
            assertTrue(run.stderr().contains("failed: java.lang.NoSuchMethodException"), run.describe());
        }
    }

    /** The service process's end of the channel, played by the test. */
    private static final class FakeServiceProcess implements AutoCloseable {
        final ServerSocket server = new ServerSocket(0, 1, InetAddress.getByName("127.0.0.1"));
        Socket connection;
        BufferedReader in;
        LauncherProcess child;

        FakeServiceProcess() throws IOException {
            server.setSoTimeout(30_000);
        }

        void announceTo(LauncherProcess run, String token) throws IOException {
            child = run;
            run.send("runko-channel " + server.getLocalPort() + " " + token + "\n");
            connection = server.accept();
            connection.setSoTimeout(30_000);
            in = new BufferedReader(new InputStreamReader(connection.getInputStream(), StandardCharsets.UTF_8));
        }

        String line() throws IOException {
            return in.readLine();
        }

        /** A request goes on the child's standard input. */
        void send(String request) throws IOException {
            child.send("runko-request " + request + "\n");
        }

        @Override
        public void close() throws IOException {
            if (connection != null) {
                connection.close();
            }
            server.close();
        }
    }

    @Test
    void threadDumpNamesTheDeadlockedThreadsAndTheirLocks(@TempDir Path dir) throws Exception {
        try (LauncherProcess run = startChild(dir, List.of(), "deadlock");
                FakeServiceProcess service = new FakeServiceProcess()) {
            run.awaitLine("deadlocked");
            service.announceTo(run, "secret-token");
            assertEquals("hello secret-token 1", service.line());
            service.send("1 thread-dump");
            String header = service.line();
            assertTrue(header.startsWith("1 ok "), header);
            int count = Integer.parseInt(header.substring(5));
            StringBuilder dump = new StringBuilder();
            for (int i = 0; i < count; i++) {
                dump.append(service.line()).append('\n');
            }
            String text = dump.toString();
            assertTrue(text.startsWith("Full thread dump "), text);
            for (String expected : new String[] {"\"deadlock-a\"", "\"deadlock-b\"", "State: BLOCKED",
                "- waiting to lock <0x", "owned by \"deadlock-", "- locked <0x", "Found one Java-level deadlock",
                "at testapp.Controlled.lockBoth"}) {
                assertTrue(text.contains(expected), expected + " missing in\n" + text);
            }
            // A verb of a later service process is refused, and the channel goes on.
            service.send("2 frobnicate now");
            assertEquals("2 refused unknown verb frobnicate", service.line());
        }
    }

    private static List<String> healthMethod(String method) {
        return List.of("-Drunko.healthClass=testapp.Controlled", "-Drunko.healthMethod=" + method);
    }

    @Test
    void healthNamesTheDeadlockedThreadsBeforeAskingTheApplication(@TempDir Path dir) throws Exception {
        try (LauncherProcess run = startChild(dir, healthMethod("isHealthy"), "deadlock");
                FakeServiceProcess service = new FakeServiceProcess()) {
            run.awaitLine("deadlocked");
            service.announceTo(run, "t");
            assertEquals("hello t 1", service.line());
            service.send("3 health 5000");
            assertEquals("3 refused deadlocked threads: \"deadlock-a\", \"deadlock-b\"", service.line());
            assertTrue(!run.stdoutLines().contains("health asked"), run.describe());
        }
    }

    @Test
    void healthAsksTheApplicationAndAHungMethodIsAnsweredWithinTheBudget(@TempDir Path dir) throws Exception {
        try (LauncherProcess run = startChild(dir, healthMethod("isHealthy"), "stoppable");
                FakeServiceProcess service = new FakeServiceProcess()) {
            run.awaitLine("started");
            service.announceTo(run, "t");
            assertEquals("hello t 1", service.line());
            service.send("4 health 5000");
            assertEquals(List.of("4 ok 1", "healthy"),
                    List.of(service.line(), service.line()));
            assertTrue(run.stdoutLines().contains("health asked"), run.describe());
            service.send("5 health soon");
            assertEquals("5 refused health needs a time budget in milliseconds, not \"soon\"", service.line());
        }
        try (LauncherProcess run = startChild(dir, healthMethod("hangingHealth"), "stoppable");
                FakeServiceProcess service = new FakeServiceProcess()) {
            run.awaitLine("started");
            service.announceTo(run, "t");
            assertEquals("hello t 1", service.line());
            long sentAt = System.nanoTime();
            service.send("6 health 1500");
            assertEquals("6 refused the health check did not finish within 1500 ms "
                    + "(health method testapp.Controlled.hangingHealth has not returned)", service.line());
            long tookMs = (System.nanoTime() - sentAt) / 1_000_000;
            // The budget itself is held to in HealthCheckTest; here the way through the
            // child's input and the connection adds to it.
            assertTrue(tookMs < 2500, "answered after " + tookMs + " ms");
            // The channel goes on working while the health method hangs.
            service.send("7 frobnicate");
            assertEquals("7 refused unknown verb frobnicate", service.line());
        }
    }

    @Test
    void controlsReachTheRegisteredHandlersAndOthersAreRefused(@TempDir Path dir) throws Exception {
        try (LauncherProcess run = startChild(dir, List.of(), "controls");
                FakeServiceProcess service = new FakeServiceProcess()) {
            run.awaitLine("handlers registered");
            service.announceTo(run, "t");
            assertEquals("hello t 1", service.line());
            // Handlers registered before the channel existed are told when it connects.
            assertEquals(List.of("event accept 2", "event accept 3", "event accept 200"),
                    List.of(service.line(), service.line(), service.line()));
            service.send("7 pause");
            assertEquals("7 ok", service.line());
            run.awaitLine("paused");
            service.send("8 continue");
            assertEquals("8 ok", service.line());
            service.send("9 control 200");
            assertEquals("9 ok", service.line());
            run.awaitLine("control 200");
            service.send("10 control 201");
            assertEquals("10 refused no handler for 201", service.line());
            assertTrue(run.stdoutLines().contains("continued"), run.describe());
        }
    }

    @Test
    void readyIsToldOnceTheApplicationCallsIt(@TempDir Path dir) throws Exception {
        try (LauncherProcess run = startChild(dir, List.of(), "notify", "300");
                FakeServiceProcess service = new FakeServiceProcess()) {
            run.awaitLine("started");
            service.announceTo(run, "t");
            assertEquals("hello t 1", service.line());
            assertEquals("event ready", service.line());
            assertTrue(run.stdoutLines().contains("ready now"), run.describe());
        }
    }
}
