package testapp;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;

/**
 * A long-running application. It registers a shutdown hook that prints "hook ran",
 * prints "ready", and then, by its first argument:
 *   wait    blocks until the process is ended;
 *   return  returns from main at once;
 *   read    reads one line of standard input and prints "read:" and the line.
 */
public class Service {
    public static void main(String[] args) throws InterruptedException, IOException {
        Runtime.getRuntime().addShutdownHook(new Thread(() -> System.out.println("hook ran")));
        System.out.println("ready");
        switch (args[0]) {
            case "wait":
                Object never = new Object();
                synchronized (never) {
                    never.wait();
                }
                break;
            case "read":
                BufferedReader in = new BufferedReader(new InputStreamReader(System.in));
                System.out.println("read:" + in.readLine());
                break;
            default:
                break;
        }
    }
}
