package com.runko.runtime.launch;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.List;

/**
 * The application's own stop: on the stop line, the public static method the package
 * names ({@code runko.stopClass}, {@code runko.stopMethod}, the arguments
 * {@code runko.stopArgument.0} ... {@code runko.stopArgument.<count-1>}) is called on a
 * thread of its own. Then the runtime waits for the application's main method and its
 * non-daemon threads to end, and ends the JVM with exit code 0. A method that cannot be
 * found or throws is reported to the service log and the JVM is ended at once with
 * System.exit(0), as without a stop method. How long all
 * that may take is the service process's stop timeout, after which it ends the child.
 */
final class StopMethod {
    static final String CLASS_PROPERTY = "runko.stopClass";
    static final String METHOD_PROPERTY = "runko.stopMethod";
    static final String ARGUMENT_COUNT_PROPERTY = "runko.stopArgument.count";
    static final String ARGUMENT_PROPERTY_PREFIX = "runko.stopArgument.";
    static final String THREAD_NAME = "runko stop method";

    private final String className;
    private final String methodName;
    private final String[] arguments;

    private StopMethod(String className, String methodName, String[] arguments) {
        this.className = className;
        this.methodName = methodName;
        this.arguments = arguments;
    }

    /** The stop method of the system properties; null when none is configured. */
    static StopMethod fromProperties() {
        String className = System.getProperty(CLASS_PROPERTY, "");
        if (className.isEmpty()) {
            return null;
        }
        String methodName = System.getProperty(METHOD_PROPERTY, "");
        int count = 0;
        try {
            count = Integer.parseInt(System.getProperty(ARGUMENT_COUNT_PROPERTY, "0"));
        } catch (NumberFormatException e) {
            count = 0;
        }
        String[] arguments = new String[Math.max(count, 0)];
        for (int i = 0; i < arguments.length; i++) {
            arguments[i] = System.getProperty(ARGUMENT_PROPERTY_PREFIX + i, "");
        }
        return new StopMethod(className, methodName.isEmpty() ? "main" : methodName, arguments);
    }

    private static final Object MAIN_LOCK = new Object();
    private static boolean mainReturned;

    /** The application's main method has returned (or thrown). */
    static void mainReturned() {
        synchronized (MAIN_LOCK) {
            mainReturned = true;
            MAIN_LOCK.notifyAll();
        }
    }

    /**
     * The stop action: starts the stop on a thread of its own. It is not a daemon, so
     * that threads the stop method starts are not daemons either, as the application's
     * threads are not. {@code mainThread} is the thread running the application's main.
     */
    Runnable action(Thread mainThread) {
        return () -> {
            Thread stopper = new Thread(() -> stop(mainThread), THREAD_NAME);
            stopper.setDaemon(false);  // the watcher that starts it is a daemon
            stopper.start();
        };
    }

    private void stop(Thread mainThread) {
        ServiceLogStream.println("runko: stopping the application with " + className + "." + methodName);
        try {
            call();
        } catch (Throwable e) {
            // The application's own stop failed: stop it as without a stop method.
            ServiceLogStream.println("runko: the stop method " + className + "." + methodName + " failed: " + e);
            ServiceLogStream.printStackTrace(e);
            System.exit(0);
        }
        waitForApplicationThreads(mainThread);
        System.exit(0);
    }

    private void call() throws Throwable {
        Method method = find();
        try {
            if (method.getParameterTypes().length == 0) {
                method.invoke(null);
            } else {
                method.invoke(null, (Object) arguments.clone());
            }
        } catch (InvocationTargetException e) {
            throw e.getCause();
        }
    }

    /** public static (String[]) first, else public static (). */
    private Method find() throws ClassNotFoundException, NoSuchMethodException {
        Class<?> stopClass = ApplicationMain.loadStopClass(className);
        Method method;
        try {
            method = stopClass.getMethod(methodName, String[].class);
        } catch (NoSuchMethodException e) {
            method = stopClass.getMethod(methodName);
        }
        if (!Modifier.isStatic(method.getModifiers())) {
            throw new NoSuchMethodException(className + "." + methodName + " is not static");
        }
        try {
            method.setAccessible(true);
        } catch (RuntimeException refused) {
            // A package the module system keeps closed: invoke() reports it.
        }
        return method;
    }

    /**
     * Waits until the application's main method has returned and every live non-daemon
     * thread but the main thread has ended. The main thread is left out: once main has
     * returned, it waits in DestroyJavaVM for the others itself (as does a JVM's own
     * DestroyJavaVM thread).
     */
    static void waitForApplicationThreads(Thread mainThread) {
        synchronized (MAIN_LOCK) {
            while (!mainReturned) {
                try {
                    MAIN_LOCK.wait();
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                    return;
                }
            }
        }
        for (List<Thread> left = nonDaemonThreads(mainThread); !left.isEmpty(); left = nonDaemonThreads(mainThread)) {
            for (Thread thread : left) {
                join(thread);
            }
        }
    }

    private static List<Thread> nonDaemonThreads(Thread mainThread) {
        Thread[] all = new Thread[Thread.activeCount() + 16];
        int count = Thread.enumerate(all);
        List<Thread> found = new ArrayList<>();
        for (int i = 0; i < count; i++) {
            Thread thread = all[i];
            if (thread != Thread.currentThread() && thread != mainThread && !thread.isDaemon() && thread.isAlive()
                    && !"DestroyJavaVM".equals(thread.getName())) {
                found.add(thread);
            }
        }
        return found;
    }

    private static void join(Thread thread) {
        if (thread == null || thread == Thread.currentThread()) {
            return;
        }
        try {
            thread.join();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }
}
