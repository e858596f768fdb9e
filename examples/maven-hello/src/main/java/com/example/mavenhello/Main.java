package com.example.mavenhello;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;

import org.apache.commons.lang3.StringUtils;

/**
 * The Maven example: greets through its dependency (commons-lang3, packed beside it),
 * then writes a heartbeat line to {@code maven-hello-heartbeat.log} every second until
 * the service is stopped. {@code --once} greets and ends.
 */
public final class Main {
    private Main() {}

    public static void main(String[] args) throws Exception {
        System.out.println(StringUtils.capitalize("hello from maven-hello, packaged by runko-maven-plugin")
                + " (Java " + System.getProperty("java.version") + ")");
        if (args.length > 0 && "--once".equals(args[0])) {
            return;
        }
        Path heartbeat = Paths.get("maven-hello-heartbeat.log").toAbsolutePath();
        Runtime.getRuntime().addShutdownHook(new Thread(() -> append(heartbeat, "stopping"), "shutdown"));
        for (long beat = 1; ; beat++) {
            append(heartbeat, "heartbeat " + beat);
            Thread.sleep(1000);
        }
    }

    private static void append(Path file, String line) {
        try {
            Files.write(file, (line + System.lineSeparator()).getBytes(StandardCharsets.UTF_8),
                    StandardOpenOption.CREATE, StandardOpenOption.APPEND);
        } catch (IOException e) {
            System.err.println("cannot write " + file + ": " + e);
        }
    }
}
