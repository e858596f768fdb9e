package com.runko.runtime.launch;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;

/**
 * In a service child, standard input is the service process's stop pipe: it writes the
 * line "0" when the service is stopped or the system shuts down. The watcher reads the
 * input line by line on a daemon thread; the line "0" ends the application in an
 * orderly way (the stop action is System.exit(0), so shutdown hooks run). Other lines
 * are ignored. The end of input (or a read error) is a stop request too: the pipe ends
 * only when the service process has gone, and an application without its supervisor
 * stops in the same orderly way instead of running on unwatched.
 */
final class StopLineWatcher {
    static final String STOP_LINE = "0";
    static final String THREAD_NAME = "runko stop-line watcher";

    private StopLineWatcher() {
    }

    static Thread start(InputStream input, Runnable stopAction) {
        Thread watcher = new Thread(() -> watch(input, stopAction), THREAD_NAME);
        // A daemon, so that it never keeps the JVM alive after the application ends.
        watcher.setDaemon(true);
        watcher.start();
        return watcher;
    }

    private static void watch(InputStream input, Runnable stopAction) {
        BufferedReader reader = new BufferedReader(new InputStreamReader(input, StandardCharsets.ISO_8859_1));
        try {
            for (String line = reader.readLine(); line != null; line = reader.readLine()) {
                if (line.equals(STOP_LINE)) {
                    break;
                }
            }
        } catch (IOException e) {
            // A broken pipe is treated like the end of input.
        }
        stopAction.run();
    }
}
