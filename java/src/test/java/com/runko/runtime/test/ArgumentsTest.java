package com.runko.runtime.test;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.nio.file.Path;
import java.util.List;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/** The application's main class is found and receives args[6..], in order. */
class ArgumentsTest {
    private static final String RECORDER = Apps.Recorder.class.getName();

    @BeforeEach
    void clear() {
        Apps.Recorder.received = null;
        Apps.HiddenRecorder.received = null;
        System.clearProperty("runko.launcherArgument");
    }

    static void callLauncher(String launcherClass, String... args) throws Throwable {
        Method main = Class.forName(launcherClass).getMethod("main", String[].class);
        try {
            main.invoke(null, (Object) args);
        } catch (InvocationTargetException e) {
            throw e.getCause();
        }
    }

    @ParameterizedTest
    @ValueSource(strings = {LauncherProcess.RUNKO_LAUNCHER, LauncherProcess.OSTRAND_LAUNCHER})
    void applicationGetsItsArgumentsInOrderButNotTheLauncherArgument(String launcherClass)
            throws Throwable {
        callLauncher(launcherClass, "false", RECORDER, "", "", "false", "MyService",
                "-x", "y z", "", "\u00e4\u20ac\ud83d\ude00", "-Dsun.locale.formatasdefault=true");

        assertArrayEquals(new String[] {"-x", "y z", "", "\u00e4\u20ac\ud83d\ude00",
            "-Dsun.locale.formatasdefault=true"}, Apps.Recorder.received);
        assertEquals("MyService", System.getProperty("runko.launcherArgument"));
    }

    @Test
    void onlyTheFiveLauncherArgumentsGiveNoArgumentsAndNoProperty() throws Throwable {
        callLauncher(LauncherProcess.RUNKO_LAUNCHER, "true", RECORDER, "", "", "true");

        assertArrayEquals(new String[0], Apps.Recorder.received);
        assertNull(System.getProperty("runko.launcherArgument"));
    }

    @Test
    void fewerThanFiveLauncherArgumentsAreRefused() {
        IllegalArgumentException e = assertThrows(IllegalArgumentException.class,
                () -> callLauncher(LauncherProcess.RUNKO_LAUNCHER, "false", RECORDER, "", ""));
        assertEquals("the launcher class needs at least 5 launcher arguments, got 4", e.getMessage());
        assertNull(Apps.Recorder.received);
    }

    @Test
    void aPackagePrivateMainClassRunsLikeWithTheJavaCommand() throws Throwable {
        callLauncher(LauncherProcess.RUNKO_LAUNCHER, "false", Apps.HiddenRecorder.class.getName(),
                "", "", "false", "prog", "a");
        assertArrayEquals(new String[] {"a"}, Apps.HiddenRecorder.received);
    }

    @Test
    void classPathRunInItsOwnJvm(@TempDir Path dir) throws Exception {
        try (LauncherProcess run = LauncherProcess.run(dir, LauncherProcess.classPathOptions(),
                LauncherProcess.OSTRAND_LAUNCHER, LauncherProcess.mainArguments(
                        "testapp.Report", "", "", false, "C:\\app\\runko.exe", "a", "b c"))) {
            assertEquals(0, run.awaitExit(), run.describe());
            assertEquals(List.of("count=2", "arg0=a", "arg1=b c",
                    "launcherArgument=C:\\app\\runko.exe"), run.stdoutLines());
        }
    }

    /**
     * The options the executable gives a main class in a named module: runtime and
     * application on the module path, the main class's package opened to the runtime
     * module, both modules added; the launcher class is named as on the class path.
     */
    static List<String> moduleOptions() {
        return List.of(
                "--module-path=" + LauncherProcess.runtimeJar() + File.pathSeparator
                        + LauncherProcess.appModules(),
                "--add-opens=test.app/testmod.app=com.runko.runtime",
                "--add-modules=test.app,com.runko.runtime",
                "-Djava.class.path=");
    }

    @Test
    void moduleMainClassIsLoadedFromItsModuleInTheBootLayer(@TempDir Path dir) throws Exception {
        try (LauncherProcess run = LauncherProcess.run(dir, moduleOptions(),
                LauncherProcess.RUNKO_LAUNCHER, LauncherProcess.mainArguments(
                        "/test.app/testmod.app.Main", "", "", false, "svc", "one", "two"))) {
            assertEquals(0, run.awaitExit(), run.describe());
            assertEquals(List.of("module=test.app", "runtimeModule=com.runko.runtime",
                    "launcherArgument=svc", "args=one|two"), run.stdoutLines());
        }
    }

    @Test
    void missingClassOfAPresentModuleIsNamed(@TempDir Path dir) throws Exception {
        try (LauncherProcess run = LauncherProcess.run(dir, moduleOptions(),
                LauncherProcess.RUNKO_LAUNCHER, LauncherProcess.mainArguments(
                        "/test.app/testmod.app.Absent", "", "", false, "svc"))) {
            assertEquals(1, run.awaitExit(), run.describe());
            assertEquals("", run.stdout());
            assertTrue(run.stderr().contains(
                    "java.lang.ClassNotFoundException: test.app/testmod.app.Absent: module test.app"
                            + " has no class testmod.app.Absent"), run.describe());
        }
    }
}
