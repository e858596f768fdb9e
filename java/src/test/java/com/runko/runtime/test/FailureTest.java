package com.runko.runtime.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Path;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * What the application's main throws leaves the launcher class unchanged; a missing
 * main class, module or main method is reported by an exception that names it.
 */
class FailureTest {
    static Stream<Throwable> applicationExceptions() {
        return Stream.of(new IllegalStateException("unchecked"), new IOException("checked"),
                new AssertionError("an error"));
    }

    @ParameterizedTest
    @MethodSource("applicationExceptions")
    void exceptionFromTheApplicationLeavesTheLauncherUnwrapped(Throwable thrown) {
        Apps.Thrower.toThrow = thrown;
        Throwable caught = assertThrows(Throwable.class, () -> ArgumentsTest.callLauncher(
                LauncherProcess.RUNKO_LAUNCHER, "false", Apps.Thrower.class.getName(), "", "",
                "false", "svc"));
        assertSame(thrown, caught);
    }

    static Stream<Arguments> missingMains() {
        return Stream.of(
                Arguments.of("no.such.Main", ClassNotFoundException.class, "no.such.Main"),
                Arguments.of("", ClassNotFoundException.class, "no application main class"),
                Arguments.of("/no.such.module/x.Main", ClassNotFoundException.class,
                        "module no.such.module is not in the boot layer"),
                Arguments.of("/java.base/java.lang.NoSuchThing", ClassNotFoundException.class,
                        "module java.base has no class java.lang.NoSuchThing"),
                Arguments.of("/java.base/java.lang.Object", NoSuchMethodException.class,
                        "java.lang.Object.main([Ljava.lang.String;)"),
                Arguments.of(Apps.InstanceMain.class.getName(), NoSuchMethodException.class,
                        Apps.InstanceMain.class.getName() + ".main(String[]) is not static"));
    }

    @ParameterizedTest
    @MethodSource("missingMains")
    void missingMainIsReportedByName(String mainClass, Class<? extends Throwable> type,
            String message) {
        Throwable caught = assertThrows(Throwable.class, () -> ArgumentsTest.callLauncher(
                LauncherProcess.RUNKO_LAUNCHER, "false", mainClass, "", "", "false", "svc"));
        assertEquals(type, caught.getClass(), caught.toString());
        assertTrue(caught.getMessage().contains(message), caught.getMessage());
    }

    @Test
    void exceptionFromMainEndsTheJvmWithFailureAndItsStackTrace(@TempDir Path dir)
            throws Exception {
        try (LauncherProcess run = LauncherProcess.run(dir, LauncherProcess.classPathOptions(),
                LauncherProcess.RUNKO_LAUNCHER, LauncherProcess.mainArguments(
                        "testapp.Fail", "", "", false, "svc"))) {
            assertEquals(1, run.awaitExit(), run.describe());
            assertEquals("failing\n", run.stdout());
            String stderr = run.stderr();
            assertTrue(stderr.contains("testapp.AppFailure: boom from the application"), stderr);
            assertTrue(stderr.contains("at testapp.Fail.main(Fail.java"), stderr);
            assertFalse(stderr.contains("InvocationTargetException"), stderr);
        }
    }

    @Test
    void missingMainClassEndsTheJvmWithFailure(@TempDir Path dir) throws Exception {
        try (LauncherProcess run = LauncherProcess.run(dir, LauncherProcess.classPathOptions(),
                LauncherProcess.OSTRAND_LAUNCHER, LauncherProcess.mainArguments(
                        "testapp.Missing", "", "", false, "svc"))) {
            assertEquals(1, run.awaitExit(), run.describe());
            assertTrue(run.stderr().contains("java.lang.ClassNotFoundException: testapp.Missing"),
                    run.describe());
        }
    }
}
