package testapp;

/**
 * Writes numbered lines from two threads to standard output and from a third to standard
 * error: "out-A <n> ....", "out-B <n> ....", "err <n> ....", args[0] lines each (padded
 * to about 60 bytes), so that a test can tell a lost or split line.
 */
public class Chatter {
    public static void main(String[] args) throws InterruptedException {
        final int count = Integer.parseInt(args[0]);
        Thread a = writer("out-A", count, false);
        Thread b = writer("out-B", count, false);
        Thread e = writer("err", count, true);
        a.start();
        b.start();
        e.start();
        a.join();
        b.join();
        e.join();
    }

    private static Thread writer(final String name, final int count, final boolean toError) {
        return new Thread(new Runnable() {
            @Override
            public void run() {
                for (int i = 1; i <= count; i++) {
                    String line = name + " " + i + " .........................................";
                    if (toError) {
                        System.err.println(line);
                    } else {
                        System.out.println(line);
                    }
                }
            }
        });
    }
}
