package com.ostrand.runtime.launcher;

import com.runko.runtime.launch.Launch;

/**
 * Launcher class of the ostrand flavour; it behaves exactly like
 * {@code com.runko.runtime.WinLauncher}.
 */
public final class WinLauncher {
    private WinLauncher() {
    }

    /** Runs the application named in {@code args[1]}; see {@link Launch#run(String[])}. */
    public static void main(String[] args) throws Throwable {
        Launch.run(args);
    }
}
