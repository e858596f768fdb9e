package com.runko.runtime.launch;

import java.io.PrintStream;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;

/**
 * System.setOut and System.setErr, found at run time: every Java SE class library has
 * them, Avian's does not (its System.out and System.err are fixed). Redirection asks
 * {@link #canReplace()} first and degrades with a message where the answer is no.
 */
final class StandardStreams {
    private static final Method SET_OUT = systemMethod("setOut");
    private static final Method SET_ERR = systemMethod("setErr");

    private StandardStreams() {
    }

    static boolean canReplace() {
        return SET_OUT != null && SET_ERR != null;
    }

    /** Replaces System.out and System.err by the streams that are not null. */
    static void replace(PrintStream out, PrintStream err) {
        if (out != null) {
            call(SET_OUT, out);
        }
        if (err != null) {
            call(SET_ERR, err);
        }
    }

    private static Method systemMethod(String name) {
        try {
            return System.class.getMethod(name, PrintStream.class);
        } catch (NoSuchMethodException e) {
            return null;
        }
    }

    private static void call(Method setter, PrintStream stream) {
        try {
            setter.invoke(null, stream);
        } catch (IllegalAccessException e) {
            throw new IllegalStateException("System." + setter.getName() + " refused: " + e, e);
        } catch (InvocationTargetException e) {
            Throwable cause = e.getCause();
            if (cause instanceof RuntimeException) {
                throw (RuntimeException) cause;  // a security manager's refusal, unchanged
            }
            throw new IllegalStateException("System." + setter.getName() + " failed: " + cause, cause);
        }
    }
}
