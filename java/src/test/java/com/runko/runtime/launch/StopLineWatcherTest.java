package com.runko.runtime.launch;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.util.concurrent.atomic.AtomicInteger;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** Which input makes the watcher run its stop action; the watcher thread itself. */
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
        "'0\\n'|1",
        "'0\\r\\n'|1",
        "'0'|1",                      // last line without a line feed
        "'x\\n\\n0\\n0\\n'|1",        // stops once, at the first stop line
        "'00\\n 0\\n0 \\n1\\n'|0",
        "''|0",
        "'stop\\n'|0"})
    void stopActionRunsOnlyForTheLineZero(String escaped, int expectedStops) throws Exception {
        String input = escaped.replace("\\n", "\n").replace("\\r", "\r");
        assertEquals(expectedStops, stopsFor(text(input)));
    }

    @Test
    void readErrorEndsTheWatcherLikeEndOfInput() throws Exception {
        InputStream broken = new InputStream() {
            @Override
            public int read() throws IOException {
                throw new IOException("pipe broken");
            }
        };
        assertEquals(0, stopsFor(broken));
    }
}
