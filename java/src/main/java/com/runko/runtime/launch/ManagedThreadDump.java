package com.runko.runtime.launch;

import java.lang.management.LockInfo;
import java.lang.management.ManagementFactory;
import java.lang.management.MonitorInfo;
import java.lang.management.ThreadInfo;
import java.lang.management.ThreadMXBean;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/**
 * The thread dump through the management beans: stacks, states, the monitor or lock a
 * thread waits for and who owns it, the monitors and synchronizers it holds, and the
 * deadlocked threads, which the health check looks for too. Needs java.management,
 * which Avian lacks: reached only through reflection from {@link ThreadDump} and
 * {@link HealthCheck}.
 */
final class ManagedThreadDump {
    private ManagedThreadDump() {
    }

    static List<String> lines() {
        ThreadMXBean threads = ManagementFactory.getThreadMXBean();
        List<String> lines = new ArrayList<>();
        ThreadInfo[] infos = threads.dumpAllThreads(threads.isObjectMonitorUsageSupported(),
                threads.isSynchronizerUsageSupported());
        for (ThreadInfo info : infos) {
            addThread(lines, info);
        }
        long[] deadlocked = deadlockedIds(threads);
        if (deadlocked != null) {
            lines.add("");
            lines.add("Found one Java-level deadlock:");
            for (ThreadInfo info : threads.getThreadInfo(deadlocked)) {
                if (info != null) {
                    lines.add("\"" + info.getThreadName() + "\": waiting for " + info.getLockName()
                            + ", which is held by \"" + info.getLockOwnerName() + "\"");
                }
            }
        }
        return lines;
    }

    /** The names of the deadlocked threads, sorted; empty when there are none. */
    static List<String> deadlockedThreadNames() {
        ThreadMXBean threads = ManagementFactory.getThreadMXBean();
        long[] deadlocked = deadlockedIds(threads);
        List<String> names = new ArrayList<>();
        if (deadlocked != null) {
            for (ThreadInfo info : threads.getThreadInfo(deadlocked)) {
                if (info != null) {
                    names.add(info.getThreadName());
                }
            }
        }
        Collections.sort(names);
        return names;
    }

    /** Monitors and ownable synchronizers where the JVM can tell, else monitors alone; null: none. */
    private static long[] deadlockedIds(ThreadMXBean threads) {
        return threads.isSynchronizerUsageSupported() ? threads.findDeadlockedThreads()
                : threads.findMonitorDeadlockedThreads();
    }

    private static void addThread(List<String> lines, ThreadInfo info) {
        lines.add("");
        lines.add("\"" + info.getThreadName() + "\" #" + info.getThreadId());
        lines.add("   java.lang.Thread.State: " + info.getThreadState());
        StackTraceElement[] stack = info.getStackTrace();
        MonitorInfo[] monitors = info.getLockedMonitors();
        for (int depth = 0; depth < stack.length; depth++) {
            lines.add("\tat " + ThreadDump.frame(stack[depth]));
            if (depth == 0 && info.getLockInfo() != null) {
                lines.add("\t- " + waitingWord(info) + " " + describe(info.getLockInfo())
                        + (info.getLockOwnerName() != null ? " owned by \"" + info.getLockOwnerName() + "\"" : ""));
            }
            for (MonitorInfo monitor : monitors) {
                if (monitor.getLockedStackDepth() == depth) {
                    lines.add("\t- locked " + describe(monitor));
                }
            }
        }
        LockInfo[] synchronizers = info.getLockedSynchronizers();
        if (synchronizers.length > 0) {
            lines.add("");
            lines.add("   Locked ownable synchronizers:");
            for (LockInfo lock : synchronizers) {
                lines.add("\t- " + describe(lock));
            }
        }
    }

    private static String waitingWord(ThreadInfo info) {
        switch (info.getThreadState()) {
            case BLOCKED:
                return "waiting to lock";
            case WAITING:
            case TIMED_WAITING:
                return "waiting on";
            default:
                return "parked on";
        }
    }

    private static String describe(LockInfo lock) {
        return "<0x" + Integer.toHexString(lock.getIdentityHashCode()) + "> (a " + lock.getClassName() + ")";
    }
}
