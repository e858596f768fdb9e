package com.ostrand.runtime.installer.platform.win32;

/**
 * Installer hook of the ostrand flavour. The executable calls
 * {@link #initFromLauncher(boolean)} with {@code true} before it registers the native
 * methods of its helper library, and again with {@code false} when that registration
 * failed.
 */
public final class Common {
    /** System property that mirrors the last value passed to {@link #initFromLauncher}. */
    public static final String NATIVES_PROPERTY = "ostrand.launcherNatives";

    private static volatile boolean nativesAvailable;

    private Common() {
    }

    /** Records whether the helper library's native methods are available. */
    public static void initFromLauncher(boolean natives) {
        nativesAvailable = natives;
        System.setProperty(NATIVES_PROPERTY, Boolean.toString(natives));
    }

    /** The last value passed to {@link #initFromLauncher}; false before any call. */
    public static boolean nativesAvailable() {
        return nativesAvailable;
    }
}
