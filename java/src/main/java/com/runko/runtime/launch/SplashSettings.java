package com.runko.runtime.launch;

/**
 * Records the splash screen settings that the executable hands to
 * {@code WinLauncher.initAwtSplashConfig} as system properties, so that an application
 * (or a later splash implementation) can read them. Nothing is displayed.
 *
 * <pre>
 *   runko.splash            "true" once the settings were received
 *   runko.splash.flag0/1    the two boolean arguments, "true" or "false"
 *   runko.splash.textN      the N-th text (N = 0..3), "" for a null text
 *   runko.splash.textN.a/b  the two integers that follow the N-th text
 * </pre>
 */
public final class SplashSettings {
    public static final String PREFIX = "runko.splash";

    private SplashSettings() {
    }

    public static void record(boolean[] flags, String[] texts, int[][] values) {
        for (int i = 0; i < flags.length; i++) {
            System.setProperty(PREFIX + ".flag" + i, Boolean.toString(flags[i]));
        }
        for (int i = 0; i < texts.length; i++) {
            String key = PREFIX + ".text" + i;
            System.setProperty(key, texts[i] == null ? "" : texts[i]);
            System.setProperty(key + ".a", Integer.toString(values[i][0]));
            System.setProperty(key + ".b", Integer.toString(values[i][1]));
        }
        System.setProperty(PREFIX, "true");
    }
}
