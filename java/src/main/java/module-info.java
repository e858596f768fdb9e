/**
 * The Java side of the runko launcher: the launcher classes that the executable calls
 * after it has created the JVM, and the installer hook of the ostrand flavour.
 * The shared implementation in {@code com.runko.runtime.launch} is not exported.
 */
module com.runko.runtime {
    // The thread dump's locks and deadlocks; without the module the dump has the stacks only.
    requires static java.management;
    exports com.runko.runtime;
    exports com.runko.service;
    exports com.ostrand.runtime.launcher;
    exports com.ostrand.runtime.installer.platform.win32;
}
