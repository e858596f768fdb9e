package com.runko.runtime.launch;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.PipedInputStream;
import java.io.PipedOutputStream;
import java.nio.charset.StandardCharsets;
import java.util.concurrent.atomic.AtomicInteger;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * Which input makes the watcher run its stop action, and when; the watcher thread itself.
 * The action runs once: at the first line "0", or else at the end of input.
 */
class StopLineWatcherTest {
    private static int stopsFor(InputStream input) throws InterruptedException {
        AtomicInteger stops = new AtomicInteger();
        Thread watcher = StopLineWatcher.start(input, stops::incrementAndGet);
        assertTrue(watcher.isDaemon());
        assertEquals("runko stop-line watcher", watcher.getName());
        watcher.join(10_000);
        assertFalse(watcher.isAlive(), "watcher still running");
        return stops.get();
    }

    private static InputStream text(String text) {
        return new ByteArrayInputStream(text.getBytes(StandardCharsets.ISO_8859_1));
    }

    @ParameterizedTest(name = "[{index}] {0}")
    @CsvSource(delimiter = '|', value = {
        "'0\\n'",
        "'0\\r\\n'",
        "'0'",                        // last line without a line feed
        "'x\\n\\n0\\n0\\n'",          // stops once, at the first stop line
        "'00\\n 0\\n0 \\n1\\n'",      // no stop line: the end of input stops
        "''",
        "'stop\\n'"})
    void stopActionRunsOnceForTheLineZeroOrTheEndOfInput(String escaped) throws Exception {
        String input = escaped.replace("\\n", "\n").replace("\\r", "\r");
        assertEquals(1, stopsFor(text(input)));
    }

    @Test
    void otherLinesDoNotStopWhileTheInputStaysOpen() throws Exception {
        PipedOutputStream writer = new PipedOutputStream();
        PipedInputStream input = new PipedInputStream(writer);
        AtomicInteger stops = new AtomicInteger();
        Thread watcher = StopLineWatcher.start(input, stops::incrementAndGet);
        writer.write("00\n 0\n0 \n1\nstop\n".getBytes(StandardCharsets.ISO_8859_1));
        writer.flush();
        watcher.join(500);
        assertTrue(watcher.isAlive(), "the watcher waits for more input");
        assertEquals(0, stops.get());
        writer.write("0\n".getBytes(StandardCharsets.ISO_8859_1));
        writer.flush();
        watcher.join(10_000);
        assertFalse(watcher.isAlive(), "watcher still running");
        assertEquals(1, stops.get());
    }

    @Test
    void readErrorStopsLikeTheEndOfInput() throws Exception {
        InputStream broken = new InputStream() {
            @Override
            public int read() throws IOException {
                throw new IOException("pipe broken");
            }
        };
        assertEquals(1, stopsFor(broken));
    }
}
