package com.runko.runtime.launch;

import java.lang.reflect.Method;
import java.util.ArrayList;
import java.util.List;

/**
 * Every thread's stack and state, as jstack shows them. Where the class library has the
 * management beans (every Java SE runtime), {@link ManagedThreadDump} adds the locks
 * each thread holds and waits for and the deadlocks; elsewhere (Avian) the stacks and
 * states come from the threads themselves.
 */
final class ThreadDump {
    private ThreadDump() {
    }

    static List<String> lines() {
        List<String> lines = new ArrayList<>();
        lines.add("Full thread dump " + System.getProperty("java.vm.name", "Java") + " ("
                + System.getProperty("java.vm.version", System.getProperty("java.version", "?")) + "):");
        List<String> managed = managedLines();
        if (managed != null) {
            lines.addAll(managed);
        } else {
            lines.addAll(plainLines());
        }
        return lines;
    }

    /**
     * Ctrl+Break in a console run: the launcher calls this through JNI on a thread it
     * attached for the purpose (where the JVM prints no dump of its own). The dump goes
     * to the process's standard error, whatever System.err was redirected to, as a
     * JVM's own dump goes to its native stream.
     */
    static void printToStandardError() {
        ServiceLogStream.printLines(lines());
    }

    /** A frame as jstack writes it: class.method(File.java:line), without loader or module. */
    static String frame(StackTraceElement frame) {
        String where = frame.isNativeMethod() ? "Native Method"
                : frame.getFileName() == null ? "Unknown Source"
                : frame.getLineNumber() >= 0 ? frame.getFileName() + ":" + frame.getLineNumber()
                : frame.getFileName();
        return frame.getClassName() + "." + frame.getMethodName() + "(" + where + ")";
    }

    /** ManagedThreadDump.lines() when the management beans exist, else null. */
    @SuppressWarnings("unchecked")
    private static List<String> managedLines() {
        try {
            Class.forName("java.lang.management.ManagementFactory");
            Class<?> managed = Class.forName("com.runko.runtime.launch.ManagedThreadDump");
            Method lines = managed.getDeclaredMethod("lines");
            return (List<String>) lines.invoke(null);
        } catch (Exception | LinkageError e) {
            return null;
        }
    }

    private static List<String> plainLines() {
        List<String> lines = new ArrayList<>();
        Thread[] threads = new Thread[Thread.activeCount() + 16];
        int count = Thread.enumerate(threads);
        for (int i = 0; i < count; i++) {
            Thread thread = threads[i];
            lines.add("");
            lines.add("\"" + thread.getName() + "\" #" + thread.getId() + (thread.isDaemon() ? " daemon" : "")
                    + " prio=" + thread.getPriority());
            lines.add("   java.lang.Thread.State: " + thread.getState());
            for (StackTraceElement frame : thread.getStackTrace()) {
                lines.add("\tat " + frame(frame));
            }
        }
        return lines;
    }
}
