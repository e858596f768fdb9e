package com.runko.runtime.launch;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.List;

/**
 * The health check the service process asks for with the request {@code health
 * <budgetMs>}, so that its watchdog sees a hung application and not only a hung JVM.
 * The steps, in order, stop at the first failure:
 *
 * <ol>
 *   <li>no deadlocked threads, through the management beans; a class library without
 *       them (Avian) skips the step, and the answer itself shows that the JVM runs;
 *   <li>the application's health method, when {@code runko.healthClass} names one
 *       ({@code runko.healthMethod}, default {@code isHealthy}): public, static, no
 *       arguments, returning boolean; false or an exception is a failure;
 *   <li>a GET of {@code runko.healthUrl}, when set: redirects are not followed, only a
 *       2xx answer is good, and it must come within the budget.
 * </ol>
 *
 * <p>The steps run on a daemon thread of their own, so that a health method that never
 * returns cannot hold up the channel: the answer is given within the budget whatever
 * the steps do. Only one check runs at a time. A request that comes while one still
 * runs (a hung health method) waits for that check's result within its own budget
 * instead of starting another, so hung checks never pile up threads.
 */
final class HealthCheck {
    static final String CLASS_PROPERTY = "runko.healthClass";
    static final String METHOD_PROPERTY = "runko.healthMethod";
    static final String URL_PROPERTY = "runko.healthUrl";
    static final String DEFAULT_METHOD = "isHealthy";
    static final String THREAD_NAME = "runko health check";
    /** Kept back from the budget so that the answer reaches the service process within it. */
    private static final long LONGEST_MARGIN_MS = 200;
    /** Kept back from the steps' time so that a step's own reason beats the general one. */
    private static final long STEP_MARGIN_MS = 50;

    /** What every passed check answers: monitoring compares the service's last health with it. */
    static final String HEALTHY = "healthy";

    /** What a check found: {@link #HEALTHY}, or why not. One line of text. */
    static final class Result {
        final boolean healthy;
        final String text;

        private Result(boolean healthy, String text) {
            this.healthy = healthy;
            this.text = text.replace('\n', ' ').replace('\r', ' ');
        }

        static Result healthy() {
            return new Result(true, HEALTHY);
        }

        static Result failure(String reason) {
            return new Result(false, reason);
        }
    }

    private static HealthCheck configured;  // made from the system properties at the first request

    private final String healthClass;  // empty: the application has no health method
    private final String healthMethod;
    private final String url;  // empty: no HTTP check
    private Run running;  // the latest check; guarded by this

    HealthCheck(String healthClass, String healthMethod, String url) {
        this.healthClass = healthClass;
        this.healthMethod = healthMethod.isEmpty() ? DEFAULT_METHOD : healthMethod;
        this.url = url;
    }

    /** The check the system properties describe, made once. */
    static synchronized HealthCheck configured() {
        if (configured == null) {
            configured = new HealthCheck(System.getProperty(CLASS_PROPERTY, ""), System.getProperty(METHOD_PROPERTY, ""),
                    System.getProperty(URL_PROPERTY, ""));
        }
        return configured;
    }

    /**
     * Runs the check, or joins the one still running, and returns its result; after at
     * most {@code budgetMs} (less a small margin for the answer's way back) a check that
     * has not finished is a failure.
     */
    Result check(long budgetMs) {
        long answerBy = System.nanoTime() + millisToNanos(budgetMs - margin(budgetMs));
        Run run;
        try {
            run = startOrJoin(answerBy);
        } catch (OutOfMemoryError | RuntimeException e) {
            // No thread for the check (unable to create a native thread, for example).
            return Result.failure("the health check could not be started: " + e);
        }
        Result result = run.await(answerBy);
        if (result != null) {
            return result;
        }
        return Result.failure("the health check did not finish within " + budgetMs + " ms" + run.stillIn());
    }

    private static long margin(long budgetMs) {
        return Math.min(LONGEST_MARGIN_MS, budgetMs / 10);
    }

    private static long millisToNanos(long millis) {
        return millis * 1_000_000L;
    }

    private synchronized Run startOrJoin(long answerBy) {
        if (running != null && !running.finished()) {
            return running;
        }
        Run run = new Run(answerBy - millisToNanos(STEP_MARGIN_MS));
        Thread worker = new Thread(() -> run.finish(runSteps(run)), THREAD_NAME);
        worker.setDaemon(true);  // a hung health method must not keep the JVM alive
        worker.start();
        running = run;  // only once it runs: a later request must never wait for a check that never started
        return run;
    }

    /** One check: its steps' deadline, the step it is in, and, once done, its result. */
    private static final class Run {
        final long deadline;  // System.nanoTime() by which the steps should be done
        private volatile String step = "";
        private Result result;

        Run(long deadline) {
            this.deadline = deadline;
        }

        void enter(String what) {
            step = what;
        }

        /** " (health method X.m has not returned)" while a step that can hang runs. */
        String stillIn() {
            String now = step;
            return now.isEmpty() ? "" : " (" + now + ")";
        }

        /** Milliseconds left for the steps, at least 1 (0 would mean no timeout to a connection). */
        int millisLeft() {
            long left = (deadline - System.nanoTime()) / 1_000_000L;
            return (int) Math.max(1, Math.min(Integer.MAX_VALUE, left));
        }

        synchronized boolean finished() {
            return result != null;
        }

        synchronized void finish(Result found) {
            result = found;
            step = "";
            notifyAll();
        }

        synchronized Result await(long until) {
            while (result == null) {
                long left = until - System.nanoTime();
                if (left <= 0) {
                    return null;
                }
                try {
                    wait(Math.max(1, left / 1_000_000L));
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                    return null;
                }
            }
            return result;
        }
    }

    private Result runSteps(Run run) {
        try {
            String failure = checkDeadlocks();
            if (failure == null && !healthClass.isEmpty()) {
                failure = checkHealthMethod(run);
            }
            if (failure == null && !url.isEmpty()) {
                failure = checkUrl(run);
            }
            return failure != null ? Result.failure(failure) : Result.healthy();
        } catch (Throwable e) {
            // Out of memory and the like: the check itself failed, which is no proof of health.
            return Result.failure("the health check failed: " + e);
        }
    }

    private static boolean toldNoDeadlockLookup;

    /** Null when no threads are deadlocked (or the class library cannot tell), else why. */
    private static String checkDeadlocks() {
        List<String> deadlocked = deadlockedThreadNames();
        if (deadlocked == null) {
            tellNoDeadlockLookupOnce();
            return null;
        }
        if (deadlocked.isEmpty()) {
            return null;
        }
        StringBuilder reason = new StringBuilder("deadlocked threads: ");
        for (int i = 0; i < deadlocked.size(); i++) {
            reason.append(i == 0 ? "" : ", ").append('"').append(deadlocked.get(i)).append('"');
        }
        return reason.toString();
    }

    /** The answer says "healthy" all the same: the service log tells once what it stands for here. */
    private static synchronized void tellNoDeadlockLookupOnce() {
        if (!toldNoDeadlockLookup) {
            toldNoDeadlockLookup = true;
            ServiceLogStream.println("runko: this Java runtime has no management beans: the health check cannot look "
                    + "for deadlocked threads, and its answer shows only that the JVM runs");
        }
    }

    /** ManagedThreadDump.deadlockedThreadNames() where the management beans exist, else null. */
    @SuppressWarnings("unchecked")
    private static List<String> deadlockedThreadNames() {
        Method names;
        try {
            Class.forName("java.lang.management.ManagementFactory");
            names = Class.forName("com.runko.runtime.launch.ManagedThreadDump").getDeclaredMethod("deadlockedThreadNames");
        } catch (Exception | LinkageError e) {
            return null;
        }
        try {
            return (List<String>) names.invoke(null);
        } catch (InvocationTargetException e) {
            throw new IllegalStateException("the deadlock lookup failed: " + e.getCause(), e.getCause());
        } catch (IllegalAccessException e) {
            throw new IllegalStateException(e);
        }
    }

    private String checkHealthMethod(Run run) {
        String name = healthClass + "." + healthMethod;
        Method method;
        try {
            method = findHealthMethod();
        } catch (ClassNotFoundException e) {
            return "health class " + healthClass + " was not found";
        } catch (NoSuchMethodException e) {
            return "health method " + name + " was not found: it must be public static boolean " + healthMethod + "()";
        }
        run.enter("health method " + name + " has not returned");
        Object answer;
        try {
            answer = method.invoke(null);
        } catch (InvocationTargetException e) {
            return "health method " + name + " threw " + e.getCause();
        } catch (IllegalAccessException | RuntimeException e) {
            return "health method " + name + " cannot be called: " + e;
        } finally {
            run.enter("");
        }
        if (!Boolean.TRUE.equals(answer)) {
            return "health method " + name + " returned false";
        }
        return null;
    }

    /** public static boolean name(), in the class as the stop class is found. */
    private Method findHealthMethod() throws ClassNotFoundException, NoSuchMethodException {
        Method method = ApplicationMain.loadStopClass(healthClass).getMethod(healthMethod);
        if (!Modifier.isStatic(method.getModifiers()) || method.getReturnType() != boolean.class) {
            throw new NoSuchMethodException(healthClass + "." + healthMethod);
        }
        try {
            method.setAccessible(true);
        } catch (RuntimeException refused) {
            // A package the module system keeps closed: invoke() reports it.
        }
        return method;
    }

    private String checkUrl(Run run) {
        Method get;
        try {
            Class.forName("java.net.HttpURLConnection");
            get = Class.forName("com.runko.runtime.launch.HttpHealthProbe").getDeclaredMethod("statusOf", String.class,
                    int.class);
        } catch (Exception | LinkageError e) {
            // A configured check that cannot be made is no proof of health.
            return url + " cannot be checked: this Java runtime has no HTTP client";
        }
        int allowedMs = run.millisLeft();
        run.enter(url + " has not answered");
        int status;
        try {
            status = (Integer) get.invoke(null, url, allowedMs);
        } catch (InvocationTargetException e) {
            return url + " could not be reached: " + e.getCause();
        } catch (IllegalAccessException e) {
            return url + " could not be reached: " + e;
        } finally {
            run.enter("");
        }
        // The probe's own values for no answer (-2) and one that is not HTTP (-1).
        if (status == -2) {
            return url + " did not answer within " + allowedMs + " ms";
        }
        if (status < 200 || status > 299) {
            return url + (status < 0 ? " did not answer with HTTP" : " answered " + status);
        }
        return null;
    }
}
