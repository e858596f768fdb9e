package com.runko.runtime.launch;

import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.PrintStream;
import java.util.List;

/**
 * The process's own standard error, whatever System.err was redirected to: in a
 * service child it is the pipe the service process copies into the service log, so
 * the runtime's own reports land there and not in the application's error file.
 */
final class ServiceLogStream {
    private static final PrintStream STREAM = new PrintStream(new FileOutputStream(FileDescriptor.err), true);

    private ServiceLogStream() {
    }

    static void println(String line) {
        synchronized (STREAM) {
            STREAM.println(line);
            STREAM.flush();
        }
    }

    /** The lines together, so that no other report lands between them. */
    static void printLines(List<String> lines) {
        synchronized (STREAM) {
            for (String line : lines) {
                STREAM.println(line);
            }
            STREAM.flush();
        }
    }

    static void printStackTrace(Throwable e) {
        synchronized (STREAM) {
            e.printStackTrace(STREAM);
            STREAM.flush();
        }
    }
}
