package testapp;

import com.runko.service.Service;
import java.io.IOException;
import java.net.ServerSocket;
import java.net.Socket;
import java.util.concurrent.CountDownLatch;

/**
 * An application that works with its service through runko-runtime.jar. It prints
 * "started", then by its first argument:
 *   stoppable          waits until {@link #stop} is called;
 *   notify MS          calls Service.ready() after MS milliseconds, then waits;
 *   port N MS          opens 127.0.0.1:N after MS milliseconds, then waits;
 *   deadlock           two threads "deadlock-a" and "deadlock-b" lock each other out;
 *   controls           registers handlers for pause, continue and control 200, which
 *                      print "paused", "continued" and "control 200", then waits.
 * Stop methods: {@link #stop} (a non-daemon thread prints "last line" 2 s after it has
 * returned, and main returns), {@link #unitsStop}, {@link #throwingStop}, {@link #endlessStop}.
 * Health methods: {@link #isHealthy} (true, and prints "health asked"), {@link #hangingHealth}.
 */
public final class Controlled {
    private static final CountDownLatch STOPPED = new CountDownLatch(1);

    private Controlled() {
    }

    public static void main(String[] args) throws Exception {
        Runtime.getRuntime().addShutdownHook(new Thread(() -> System.out.println("hook ran")));
        System.out.println("started");
        switch (args[0]) {
            case "stoppable":
                STOPPED.await();
                System.out.println("main returns");
                return;
            case "notify":
                Thread.sleep(Long.parseLong(args[1]));
                System.out.println("ready now");
                Service.ready();
                break;
            case "port":
                Thread.sleep(Long.parseLong(args[2]));
                listen(Integer.parseInt(args[1]));
                break;
            case "deadlock":
                deadlock();
                break;
            case "controls":
                Service.onPause(() -> System.out.println("paused"));
                Service.onContinue(() -> System.out.println("continued"));
                Service.onControl(200, () -> System.out.println("control 200"));
                System.out.println("handlers registered");
                break;
            default:
                throw new IllegalArgumentException(args[0]);
        }
        waitForEver();
    }

    public static void stop(String[] args) {
        System.out.println("stop method called with " + String.join(",", args));
        Thread last = new Thread(() -> {
            sleep(2000);
            System.out.println("last line");
        }, "last writer");
        last.start();
        STOPPED.countDown();
    }

    /** As {@link #stop}, printing the UTF-16 units of each argument in hex: "stop units: | 61 | 62 63". */
    public static void unitsStop(String[] args) {
        StringBuilder units = new StringBuilder("stop units:");
        for (String argument : args) {
            units.append(" |");
            for (int i = 0; i < argument.length(); i++) {
                units.append(' ').append(Integer.toHexString(argument.charAt(i)));
            }
        }
        System.out.println(units);
        STOPPED.countDown();
    }

    public static void throwingStop() {
        System.out.println("stop method throws");
        throw new IllegalStateException("cannot stop");
    }

    public static void endlessStop() {
        System.out.println("stop method never returns");
        waitForEver();
    }

    public static boolean isHealthy() {
        System.out.println("health asked");
        return true;
    }

    public static boolean hangingHealth() {
        waitForEver();
        return true;
    }

    private static void listen(int port) throws IOException {
        ServerSocket server = new ServerSocket(port, 50, java.net.InetAddress.getByName("127.0.0.1"));
        System.out.println("listening on " + port);
        Thread acceptor = new Thread(() -> {
            while (true) {
                try {
                    Socket connection = server.accept();
                    connection.close();  // each connection is closed at once
                } catch (IOException e) {
                    return;
                }
            }
        }, "acceptor");
        acceptor.setDaemon(true);
        acceptor.start();
    }

    private static void deadlock() throws InterruptedException {
        Object first = new Object();
        Object second = new Object();
        CountDownLatch bothHoldOne = new CountDownLatch(2);
        new Thread(() -> lockBoth(first, second, bothHoldOne), "deadlock-a").start();
        new Thread(() -> lockBoth(second, first, bothHoldOne), "deadlock-b").start();
        bothHoldOne.await();
        System.out.println("deadlocked");
    }

    private static void lockBoth(Object held, Object wanted, CountDownLatch bothHoldOne) {
        synchronized (held) {
            bothHoldOne.countDown();
            awaitQuietly(bothHoldOne);
            synchronized (wanted) {
                System.out.println("never");
            }
        }
    }

    private static void awaitQuietly(CountDownLatch latch) {
        try {
            latch.await();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    private static void sleep(long millis) {
        try {
            Thread.sleep(millis);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    private static void waitForEver() {
        Object never = new Object();
        synchronized (never) {
            while (true) {
                try {
                    never.wait();
                } catch (InterruptedException e) {
                    return;
                }
            }
        }
    }
}
