package com.runko.runtime.launch;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.sun.net.httpserver.HttpServer;
import java.io.IOException;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.locks.ReentrantLock;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * Each outcome of the health check, in this JVM: the deadlock lookup, the
 * application's health method, the HTTP GET, and the budget that a hung step cannot
 * stretch.
 */
class HealthCheckTest {
    private static final String APP = Apps.class.getName();
    private static final long BUDGET_MS = 5000;

    /** Health methods of an application. */
    public static final class Apps {
        static volatile CountDownLatch hang = new CountDownLatch(0);
        static volatile int calls;

        private Apps() {
        }

        public static boolean isHealthy() {
            calls++;
            return true;
        }

        public static boolean unwell() {
            return false;
        }

        public static boolean failing() {
            throw new IllegalStateException("db gone");
        }

        public static boolean hanging() throws InterruptedException {
            calls++;
            hang.await();
            return true;
        }

        public static Boolean boxed() {
            return Boolean.TRUE;
        }

        public boolean notStatic() {
            return true;
        }

        public static boolean withArgument(String what) {
            return !what.isEmpty();
        }
    }

    private final List<AutoCloseable> cleanUp = java.util.Collections.synchronizedList(new ArrayList<>());

    @AfterEach
    void release() throws Exception {
        Apps.hang.countDown();
        for (AutoCloseable each : cleanUp) {
            each.close();
        }
    }

    private static HealthCheck.Result check(String healthClass, String method, String url) {
        return new HealthCheck(healthClass, method, url).check(BUDGET_MS);
    }

    @Test
    void withNothingConfiguredTheJvmWithoutDeadlocksIsHealthy() {
        HealthCheck.Result result = check("", "", "");
        assertTrue(result.healthy, result.text);
        assertEquals("healthy", result.text);
    }

    @Test
    void theHealthMethodIsIsHealthyUnlessNamed() {
        Apps.calls = 0;
        HealthCheck.Result result = check(APP, "", "");
        assertTrue(result.healthy, result.text);
        assertEquals("healthy", result.text);
        assertEquals(1, Apps.calls);
    }

    @ParameterizedTest(name = "[{index}] {0}.{1}")
    @CsvSource(delimiter = '|', value = {
        "APP|unwell|health method APP.unwell returned false",
        "APP|failing|health method APP.failing threw java.lang.IllegalStateException: db gone",
        "APP|noSuchMethod|health method APP.noSuchMethod was not found: it must be public static boolean noSuchMethod()",
        "APP|boxed|health method APP.boxed was not found: it must be public static boolean boxed()",
        "APP|notStatic|health method APP.notStatic was not found: it must be public static boolean notStatic()",
        "APP|withArgument|health method APP.withArgument was not found: it must be public static boolean withArgument()",
        "com.example.Missing|isHealthy|health class com.example.Missing was not found"})
    void aHealthMethodThatSaysNoThrowsOrIsMissingIsAFailure(String healthClass, String method, String reason) {
        HealthCheck.Result result = check(healthClass.replace("APP", APP), method, "");
        assertFalse(result.healthy, result.text);
        assertEquals(reason.replace("APP", APP), result.text);
    }

    @Test
    void twoThreadsLockingInOppositeOrderAreNamed() throws Exception {
        ReentrantLock first = new ReentrantLock();
        ReentrantLock second = new ReentrantLock();
        CountDownLatch bothHoldOne = new CountDownLatch(2);
        Thread a = lockInOrder("worker-a", first, second, bothHoldOne);
        Thread b = lockInOrder("worker-b", second, first, bothHoldOne);
        try {
            bothHoldOne.await();
            awaitBlocked(a);
            awaitBlocked(b);
            // The deadlock comes first: the health method is not asked.
            Apps.calls = 0;
            HealthCheck.Result result = check(APP, "isHealthy", "");
            assertFalse(result.healthy, result.text);
            assertEquals("deadlocked threads: \"worker-a\", \"worker-b\"", result.text);
            assertEquals(0, Apps.calls);
        } finally {
            a.interrupt();
            b.interrupt();
            a.join(10_000);
            b.join(10_000);
        }
        assertTrue(check("", "", "").healthy, "healthy again once the threads have gone");
    }

    /** A thread that holds one lock and then waits, interruptibly, for the other. */
    private static Thread lockInOrder(String name, ReentrantLock held, ReentrantLock wanted, CountDownLatch bothHoldOne) {
        Thread thread = new Thread(() -> {
            held.lock();
            try {
                bothHoldOne.countDown();
                bothHoldOne.await();
                wanted.lockInterruptibly();
                wanted.unlock();
            } catch (InterruptedException e) {
                // The test is over.
            } finally {
                held.unlock();
            }
        }, name);
        thread.setDaemon(true);
        thread.start();
        return thread;
    }

    private static void awaitBlocked(Thread thread) throws InterruptedException {
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(10);
        while (thread.getState() != Thread.State.WAITING && System.nanoTime() < deadline) {
            Thread.sleep(10);
        }
    }

    @Test
    void aHungHealthMethodIsAFailureWithinTheBudgetAndALaterRequestJoinsIt() throws Exception {
        Apps.hang = new CountDownLatch(1);
        Apps.calls = 0;
        HealthCheck health = new HealthCheck(APP, "hanging", "");
        long start = System.nanoTime();
        HealthCheck.Result result = health.check(1000);
        long tookMs = TimeUnit.NANOSECONDS.toMillis(System.nanoTime() - start);
        assertFalse(result.healthy, result.text);
        assertEquals("the health check did not finish within 1000 ms (health method " + APP
                + ".hanging has not returned)", result.text);
        // A tenth of the budget is kept back for the answer's way to the service process.
        assertTrue(tookMs >= 850 && tookMs < 1000, "answered after " + tookMs + " ms");

        // The hung check is joined, not started again.
        assertFalse(health.check(300).healthy);
        assertEquals(1, Apps.calls);
        // Once it returns, its result is the answer, and the next request checks afresh.
        Thread release = new Thread(() -> {
            sleepQuietly(200);
            Apps.hang.countDown();
        });
        release.start();
        HealthCheck.Result joined = health.check(BUDGET_MS);
        assertTrue(joined.healthy, joined.text);
        assertEquals(1, Apps.calls);
        assertTrue(health.check(BUDGET_MS).healthy);
        assertEquals(2, Apps.calls);
    }

    private static void sleepQuietly(long millis) {
        try {
            Thread.sleep(millis);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    private String serve(int status) throws IOException {
        HttpServer server = HttpServer.create(new InetSocketAddress(InetAddress.getLoopbackAddress(), 0), 0);
        server.createContext("/health", exchange -> {
            if (status / 100 == 3) {
                exchange.getResponseHeaders().add("Location", "/elsewhere");
            }
            exchange.sendResponseHeaders(status, -1);
            exchange.close();
        });
        server.start();
        cleanUp.add(() -> server.stop(0));
        return "http://127.0.0.1:" + server.getAddress().getPort() + "/health";
    }

    @ParameterizedTest(name = "[{index}] {0}")
    @CsvSource({"200, true", "204, true", "302, false", "404, false", "500, false", "503, false"})
    void onlyATwoHundredAnswerOfTheUrlIsHealthy(int status, boolean healthy) throws Exception {
        String url = serve(status);
        HealthCheck.Result result = check("", "", url);
        assertEquals(healthy, result.healthy, result.text);
        assertEquals(healthy ? "healthy" : url + " answered " + status, result.text);
    }

    @Test
    void aUrlIsAskedOnlyWhenTheHealthMethodSaysYes() throws Exception {
        String url = serve(200);
        assertEquals("health method " + APP + ".unwell returned false", check(APP, "unwell", url).text);
        assertTrue(check(APP, "isHealthy", url).healthy);
    }

    @Test
    void aUrlThatNeverAnswersIsAFailureWithinTheBudget() throws Exception {
        // Takes the connection and never answers.
        ServerSocket silent = new ServerSocket(0, 5, InetAddress.getLoopbackAddress());
        cleanUp.add(silent);
        Thread acceptor = new Thread(() -> {
            try {
                while (true) {
                    Socket connection = silent.accept();
                    cleanUp.add(connection);
                }
            } catch (IOException e) {
                // closed by the test
            }
        });
        acceptor.setDaemon(true);
        acceptor.start();
        String url = "http://127.0.0.1:" + silent.getLocalPort() + "/health";
        long start = System.nanoTime();
        HealthCheck.Result result = new HealthCheck("", "", url).check(1000);
        long tookMs = TimeUnit.NANOSECONDS.toMillis(System.nanoTime() - start);
        assertFalse(result.healthy, result.text);
        assertTrue(result.text.matches("\\Q" + url + "\\E did not answer within [0-9]+ ms"), result.text);
        assertTrue(tookMs < 1000, "answered after " + tookMs + " ms");
    }

    @Test
    void aUrlWhereNothingListensIsAFailure() throws Exception {
        int port;
        try (ServerSocket closed = new ServerSocket(0, 1, InetAddress.getLoopbackAddress())) {
            port = closed.getLocalPort();
        }
        String url = "http://127.0.0.1:" + port + "/health";
        HealthCheck.Result result = check("", "", url);
        assertFalse(result.healthy, result.text);
        assertTrue(result.text.startsWith(url + " could not be reached: java.net.ConnectException"), result.text);
    }
}
