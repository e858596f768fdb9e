package com.example.hello;

import java.io.IOException;
import java.io.PrintWriter;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.time.Instant;
import java.util.concurrent.CountDownLatch;

/**
 * A small service application: it writes a heartbeat line to a file at a fixed
 * interval until it is stopped, and writes a last line from a shutdown hook, so
 * an orderly stop can be seen in the file.
 *
 * <p>Arguments: {@code --interval SECONDS} (default 1) and {@code --file PATH}
 * (default: the system property {@code hello.heartbeat}, else
 * {@code hello-heartbeat.log} in the working directory).
 */
public final class Main {
    private Main() {}

    public static void main(String[] args) throws Exception {
        long intervalMs = 1000;
        String file = System.getProperty("hello.heartbeat", "hello-heartbeat.log");
        for (int i = 0; i < args.length; i++) {
            if ("--interval".equals(args[i]) && i + 1 < args.length) {
                intervalMs = Math.max(100, (long) (Double.parseDouble(args[++i]) * 1000));
            } else if ("--file".equals(args[i]) && i + 1 < args.length) {
                file = args[++i];
            }
        }
        Path heartbeat = Paths.get(file).toAbsolutePath();
        String greeting = System.getProperty("hello.greeting", "Hello");
        CountDownLatch stopped = new CountDownLatch(1);
        Runtime.getRuntime().addShutdownHook(new Thread(() -> {
            append(heartbeat, "stopping: shutdown hook ran");
            stopped.countDown();
        }, "hello-shutdown"));

        System.out.println(greeting + " from " + System.getProperty("runko.launcherArgument", "?")
                + ", heartbeat in " + heartbeat);
        append(heartbeat, "started on Java " + System.getProperty("java.version"));
        for (long beat = 1; stopped.getCount() > 0; beat++) {
            append(heartbeat, "heartbeat " + beat);
            Thread.sleep(intervalMs);
        }
    }

    private static synchronized void append(Path file, String line) {
        try {
            if (file.getParent() != null) Files.createDirectories(file.getParent());
            try (PrintWriter out = new PrintWriter(Files.newBufferedWriter(file, StandardCharsets.UTF_8,
                    StandardOpenOption.CREATE, StandardOpenOption.APPEND))) {
                out.println(Instant.now() + " " + line);
            }
        } catch (IOException e) {
            System.err.println("hello: cannot write " + file + ": " + e.getMessage());
        }
    }
}
