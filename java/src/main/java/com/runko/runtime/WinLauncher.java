package com.runko.runtime;

import com.runko.runtime.launch.Launch;
import com.runko.runtime.launch.SplashSettings;

/**
 * Launcher class of the runko flavour. The executable calls {@link #main} with the
 * launcher arguments followed by the application's arguments; see
 * {@link Launch#run(String[])} for their layout.
 */
public final class WinLauncher {
    private WinLauncher() {
    }

    /**
     * Runs the application named in {@code args[1]}. An exception thrown by the
     * application's main leaves this method unchanged.
     */
    public static void main(String[] args) throws Throwable {
        Launch.run(args);
    }

    /**
     * Receives the splash screen settings of the executable before {@link #main} runs.
     * The settings are recorded as system properties (see {@link SplashSettings}); no
     * window is shown, so the call is safe without a display.
     * JNI signature: (ZZLjava/lang/String;IILjava/lang/String;IILjava/lang/String;IILjava/lang/String;II)V
     */
    public static void initAwtSplashConfig(boolean flag0, boolean flag1,
            String text0, int text0a, int text0b,
            String text1, int text1a, int text1b,
            String text2, int text2a, int text2b,
            String text3, int text3a, int text3b) {
        SplashSettings.record(new boolean[] {flag0, flag1},
                new String[] {text0, text1, text2, text3},
                new int[][] {{text0a, text0b}, {text1a, text1b}, {text2a, text2b}, {text3a, text3b}});
    }
}
