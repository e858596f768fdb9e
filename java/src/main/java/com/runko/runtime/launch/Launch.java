package com.runko.runtime.launch;

import java.lang.reflect.Method;

/**
 * What both launcher classes do when the executable calls their {@code main}.
 *
 * <p>The argument array, as the executable builds it:
 * <pre>
 *   [0] "true" for a windowed executable, else "false" (accepted, not used here)
 *   [1] the application's main class: "pkg.Main" on the class path, or
 *       "/module/pkg.Main" for a class of a named module in the boot layer
 *   [2] error file name, "" for none
 *   [3] output file name, "" for none
 *   [4] "true": append to the error and output files; "false": truncate them
 *   [5] the executable's own first argument (the service name in a service child);
 *       published as system property runko.launcherArgument, never passed on
 *   [6..] the application's arguments
 * </pre>
 */
public final class Launch {
    /** System property that receives {@code args[5]}. */
    public static final String LAUNCHER_ARGUMENT_PROPERTY = "runko.launcherArgument";
    /** Set to "true" by the executable in a service child. */
    public static final String SERVICE_PROPERTY = "runko.isService";

    private Launch() {
    }

    /**
     * Redirects the standard streams, starts the stop-line watcher in a service child,
     * and calls the application's {@code main}. Whatever the application's main throws
     * leaves this method unchanged.
     *
     * @throws IllegalArgumentException fewer than five launcher arguments
     * @throws java.io.IOException an output or error file cannot be opened
     * @throws ClassNotFoundException the main class or its module is missing
     * @throws NoSuchMethodException the main class has no static main(String[])
     */
    public static void run(String[] args) throws Throwable {
        LaunchArguments launch = LaunchArguments.parse(args);
        if (launch.launcherArgument() != null) {
            System.setProperty(LAUNCHER_ARGUMENT_PROPERTY, launch.launcherArgument());
        }
        // Before the redirection, so that a service's line reaches the service log.
        OutOfMemoryPolicy.reportIfUnsupported(System.out);
        OutputRedirection.apply(launch.errorFile(), launch.outputFile(), launch.appendToFiles());
        if ("true".equals(System.getProperty(SERVICE_PROPERTY))) {
            StopMethod stopMethod = StopMethod.fromProperties();
            Runnable stop = stopMethod != null ? stopMethod.action() : () -> System.exit(0);
            StopLineWatcher.start(System.in, stop, ControlChannel::onRequestLine);
        }
        Method main = ApplicationMain.find(launch.mainClass());
        ApplicationMain.invoke(main, launch.applicationArguments());
    }
}
