package testapp;

/**
 * Prints what it received: one line per argument on standard output, the launcher
 * argument property and one line on standard error.
 */
public class Report {
    public static void main(String[] args) {
        System.out.println("count=" + args.length);
        for (int i = 0; i < args.length; i++) {
            System.out.println("arg" + i + "=" + args[i]);
        }
        System.out.println("launcherArgument=" + System.getProperty("runko.launcherArgument"));
        System.err.println("report on stderr");
    }
}
