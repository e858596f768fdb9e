package com.runko.runtime.test;

import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.File;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * A launcher class run in a JVM of its own, the way the executable runs it: JVM options,
 * the launcher class, then the main argument array. Standard output and error go to
 * files in the run's folder; standard input stays a pipe the test can write to.
 */
final class LauncherProcess implements AutoCloseable {
    static final String RUNKO_LAUNCHER = "com.runko.runtime.WinLauncher";
    static final String OSTRAND_LAUNCHER = "com.ostrand.runtime.launcher.WinLauncher";
    static final long TIMEOUT_SECONDS = 60;

    static Path runtimeJar() {
        return Paths.get(required("runko.test.runtimeJar"));
    }

    static Path appClasses() {
        return Paths.get(required("runko.test.appClasses"));
    }

    static Path appModules() {
        return Paths.get(required("runko.test.appModules"));
    }

    /**
     * The main argument array: not windowed, the given main class, files and fifth flag,
     * then the launcher's own first argument and the application's arguments.
     */
    static List<String> mainArguments(String mainClass, String errorFile, String outputFile,
            boolean append, String launcherArgument, String... appArguments) {
        List<String> args = new ArrayList<>(Arrays.asList("false", mainClass, errorFile,
                outputFile, Boolean.toString(append), launcherArgument));
        args.addAll(Arrays.asList(appArguments));
        return args;
    }

    /** The class path JVM options of a class-path run (runtime jar and test applications). */
    static List<String> classPathOptions() {
        return List.of("-cp", runtimeJar() + File.pathSeparator + appClasses());
    }

    private final Process process;
    private final Path stdout;
    private final Path stderr;

    private LauncherProcess(Process process, Path stdout, Path stderr) {
        this.process = process;
        this.stdout = stdout;
        this.stderr = stderr;
    }

    static LauncherProcess start(Path folder, List<String> jvmOptions, String launcherClass,
            List<String> mainArguments) throws IOException {
        List<String> command = new ArrayList<>();
        command.add(Paths.get(System.getProperty("java.home"), "bin", "java").toString());
        command.addAll(jvmOptions);
        command.add(launcherClass);
        command.addAll(mainArguments);
        Path out = folder.resolve("process-stdout.txt");
        Path err = folder.resolve("process-stderr.txt");
        Process process = new ProcessBuilder(command).directory(folder.toFile())
                .redirectOutput(out.toFile()).redirectError(err.toFile()).start();
        return new LauncherProcess(process, out, err);
    }

    /** Starts the process, closes its input and waits for its end. */
    static LauncherProcess run(Path folder, List<String> jvmOptions, String launcherClass,
            List<String> mainArguments) throws IOException, InterruptedException {
        LauncherProcess run = start(folder, jvmOptions, launcherClass, mainArguments);
        run.closeInput();
        run.awaitExit();
        return run;
    }

    void send(String text) throws IOException {
        OutputStream in = process.getOutputStream();
        in.write(text.getBytes(StandardCharsets.ISO_8859_1));
        in.flush();
    }

    void closeInput() throws IOException {
        process.getOutputStream().close();
    }

    /** Waits until standard output holds the line; fails when the process ends first. */
    void awaitLine(String line) throws IOException, InterruptedException {
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(TIMEOUT_SECONDS);
        while (!stdoutLines().contains(line)) {
            if (!process.isAlive() && !stdoutLines().contains(line)) {
                fail("process ended with " + process.exitValue() + " before printing '" + line
                        + "'\n" + describe());
            }
            if (System.nanoTime() > deadline) {
                fail("no line '" + line + "' within " + TIMEOUT_SECONDS + " s\n" + describe());
            }
            Thread.sleep(20);
        }
    }

    int awaitExit() throws InterruptedException, IOException {
        if (!process.waitFor(TIMEOUT_SECONDS, TimeUnit.SECONDS)) {
            fail("process did not end within " + TIMEOUT_SECONDS + " s\n" + describe());
        }
        return process.exitValue();
    }

    /** Asserts that the process is still running after the given time. */
    void assertStillRunningAfter(long millis) throws InterruptedException, IOException {
        boolean ended = process.waitFor(millis, TimeUnit.MILLISECONDS);
        assertTrue(!ended, () -> "process ended unexpectedly\n" + describeQuietly());
    }

    String stdout() throws IOException {
        return Files.readString(stdout);
    }

    String stderr() throws IOException {
        return Files.readString(stderr);
    }

    List<String> stdoutLines() throws IOException {
        return Files.readAllLines(stdout);
    }

    String describe() throws IOException {
        return "--- stdout:\n" + stdout() + "--- stderr:\n" + stderr();
    }

    private String describeQuietly() {
        try {
            return describe();
        } catch (IOException e) {
            return e.toString();
        }
    }

    @Override
    public void close() {
        if (process.isAlive()) {
            process.destroyForcibly();
            try {
                process.waitFor(TIMEOUT_SECONDS, TimeUnit.SECONDS);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        }
    }

    private static String required(String property) {
        String value = System.getProperty(property);
        if (value == null || value.isEmpty()) {
            throw new IllegalStateException("system property " + property
                    + " is not set; run the tests through ctest");
        }
        return value;
    }
}
