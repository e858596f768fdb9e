package com.runko.runtime.launch;

import java.util.List;

/**
 * When the output and error files are rotated, from the system properties the executable
 * sets: {@code runko.redirect.maxSize} (bytes; absent: never) and
 * {@code runko.redirect.keep} (rotated files kept; default 5).
 */
final class RotationSettings {
    static final String MAX_SIZE_PROPERTY = "runko.redirect.maxSize";
    static final String KEEP_PROPERTY = "runko.redirect.keep";
    static final int DEFAULT_KEEP = 5;
    static final RotationSettings NONE = new RotationSettings(0, DEFAULT_KEEP);

    private final long maxSize;
    private final int keep;

    RotationSettings(long maxSize, int keep) {
        this.maxSize = maxSize;
        this.keep = keep;
    }

    /** The settings of the properties; a value that is no number is warned about and ignored. */
    static RotationSettings fromProperties(List<String> warnings) {
        long maxSize = number(MAX_SIZE_PROPERTY, 0, warnings);
        long keep = number(KEEP_PROPERTY, DEFAULT_KEEP, warnings);
        if (keep < 1 || keep > Integer.MAX_VALUE) {
            warnings.add("runko: " + KEEP_PROPERTY + "=" + keep + " is not a number of files;"
                    + " keeping " + DEFAULT_KEEP);
            keep = DEFAULT_KEEP;
        }
        return new RotationSettings(Math.max(0, maxSize), (int) keep);
    }

    private static long number(String property, long absent, List<String> warnings) {
        String text = System.getProperty(property);
        if (text == null || text.isEmpty()) {
            return absent;
        }
        try {
            return Long.parseLong(text.trim());
        } catch (NumberFormatException e) {
            warnings.add("runko: " + property + "=\"" + text + "\" is not a number; ignored");
            return absent;
        }
    }

    boolean rotates() {
        return maxSize > 0;
    }

    long maxSize() {
        return maxSize;
    }

    int keep() {
        return keep;
    }
}
