package com.runko.runtime.launch;

import java.io.IOException;
import java.io.InputStream;

/**
 * In a service child, standard input is the service process's stop pipe: it writes the
 * line "0" when the service is stopped or the system shuts down. The watcher reads the
 * input line by line on a daemon thread; the line "0" ends the application in an
 * orderly way (the stop action is System.exit(0), so shutdown hooks run). Other lines
 * are ignored. The end of input (or a read error) is a stop request too: the pipe ends
 * only when the service process has gone, and an application without its supervisor
 * stops in the same orderly way instead of running on unwatched.
 *
 * <p>Lines are split on the bytes themselves ("\n", "\r\n" and "\r" end a line), one
 * character per byte: no character set is needed, which not every class library has.
 */
final class StopLineWatcher {
    static final String STOP_LINE = "0";
    private static final byte STOP_CHARACTER = '0';
    static final String THREAD_NAME = "runko stop-line watcher";
    private static final int BUFFER_SIZE = 512;
    /** Lines longer than this are never handed to the listener (no request is that long). */
    static final int LONGEST_REQUEST = 256;

    /** Receives the lines other than the stop line that begin with {@link #REQUEST_PREFIX}. */
    interface RequestListener {
        void request(String line);
    }

    /** The service process's own lines on standard input begin so; an older runtime ignores them. */
    static final String REQUEST_PREFIX = "runko-";

    private StopLineWatcher() {
    }

    static Thread start(InputStream input, Runnable stopAction) {
        return start(input, stopAction, line -> { });
    }

    static Thread start(InputStream input, Runnable stopAction, RequestListener requests) {
        Thread watcher = new Thread(() -> watch(input, stopAction, requests), THREAD_NAME);
        // A daemon, so that it never keeps the JVM alive after the application ends.
        watcher.setDaemon(true);
        watcher.start();
        return watcher;
    }

    private static void watch(InputStream input, Runnable stopAction, RequestListener requests) {
        try {
            readsStopLine(input, requests);
        } catch (IOException e) {
            // A broken pipe is treated like the end of input.
        }
        stopAction.run();
    }

    /**
     * Reads until the stop line (true) or the end of input (false). Of the current line
     * only whether it is still exactly "0" is kept, and its text while it may be a
     * request, so a long line costs no memory.
     */
    private static boolean readsStopLine(InputStream input, RequestListener requests)
            throws IOException {
        boolean lineIsEmpty = true;
        boolean lineIsStopLine = false;
        boolean afterCarriageReturn = false;
        StringBuilder request = new StringBuilder();
        boolean mayBeRequest = true;
        byte[] buffer = new byte[BUFFER_SIZE];
        for (int count = input.read(buffer); count >= 0; count = input.read(buffer)) {
            for (int i = 0; i < count; i++) {
                byte b = buffer[i];
                boolean secondHalfOfCrLf = afterCarriageReturn && b == '\n';
                afterCarriageReturn = b == '\r';
                if (secondHalfOfCrLf) {
                    continue;
                }
                if (b == '\n' || b == '\r') {
                    if (lineIsStopLine) {
                        return true;
                    }
                    if (mayBeRequest && request.length() > REQUEST_PREFIX.length()
                            && request.indexOf(REQUEST_PREFIX) == 0) {
                        requests.request(request.toString());
                    }
                    request.setLength(0);
                    mayBeRequest = true;
                    lineIsEmpty = true;
                } else {
                    lineIsStopLine = lineIsEmpty && b == STOP_CHARACTER;
                    lineIsEmpty = false;
                    mayBeRequest = mayBeRequest && request.length() < LONGEST_REQUEST;
                    if (mayBeRequest) {
                        request.append((char) (b & 0xff));
                    }
                }
            }
        }
        return lineIsStopLine;  // a last line without a line end
    }
}
