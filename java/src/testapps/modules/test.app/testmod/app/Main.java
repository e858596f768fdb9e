package testmod.app;

/** Main class of a named module; prints where it runs and what it received. */
public class Main {
    public static void main(String[] args) throws ClassNotFoundException {
        System.out.println("module=" + Main.class.getModule().getName());
        System.out.println("runtimeModule="
                + Class.forName("com.runko.runtime.WinLauncher").getModule().getName());
        System.out.println("launcherArgument=" + System.getProperty("runko.launcherArgument"));
        System.out.println("args=" + String.join("|", args));
    }
}
