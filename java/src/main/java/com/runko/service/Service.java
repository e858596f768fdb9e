package com.runko.service;

import com.runko.runtime.launch.ServiceControls;

/**
 * What an application run by runko can tell its Windows service, and the service
 * controls it can take. Outside a runko service (a console run, a test, plain
 * {@code java}) every method does nothing, so the application needs no case of its own.
 *
 * <pre>
 *   Service.onPause(() -&gt; server.pauseAccepting());
 *   Service.onContinue(() -&gt; server.resumeAccepting());
 *   Service.onControl(200, () -&gt; cache.clear());   // sc control NAME 200
 *   server.start();
 *   Service.ready();                                 // with service.ready = "notify"
 * </pre>
 */
public final class Service {
    /** The lowest control code an application can register; codes below are Windows' own. */
    public static final int FIRST_CUSTOM_CONTROL = 128;
    /** The highest control code an application can register. */
    public static final int LAST_CUSTOM_CONTROL = 255;
    /** The custom control code of runko itself: a thread dump to the service log. */
    public static final int THREAD_DUMP_CONTROL = ServiceControls.THREAD_DUMP_CONTROL;

    private Service() {
    }

    /**
     * The application is ready: with {@code service.ready = "notify"} the service
     * reports running from now on and {@code /start} returns. Calling it again, or in
     * another ready mode, does nothing.
     */
    public static void ready() {
        ServiceControls.notifyReady();
    }

    /** True in a runko service child (the property {@code runko.isService} is "true"). */
    public static boolean isService() {
        return ServiceControls.isService();
    }

    /**
     * Runs {@code handler} when the service is paused (the package must set
     * {@code service.accept_pause = true}). The service reports paused once the handler
     * has returned. A later call replaces the handler.
     */
    public static void onPause(Runnable handler) {
        ServiceControls.register(ServiceControls.PAUSE, handler);
    }

    /** Runs {@code handler} when a paused service is continued; see {@link #onPause}. */
    public static void onContinue(Runnable handler) {
        ServiceControls.register(ServiceControls.CONTINUE, handler);
    }

    /**
     * Runs {@code handler} on a thread of its own when the service receives the custom
     * control {@code code} ({@code sc control NAME code}). Codes without a handler stay
     * refused by the service.
     *
     * @throws IllegalArgumentException {@code code} is outside 128-255 or is
     *     {@link #THREAD_DUMP_CONTROL}
     */
    public static void onControl(int code, Runnable handler) {
        if (code < FIRST_CUSTOM_CONTROL || code > LAST_CUSTOM_CONTROL || code == THREAD_DUMP_CONTROL) {
            throw new IllegalArgumentException("custom control codes are 128 to 255, except "
                    + THREAD_DUMP_CONTROL + " (runko's thread dump); not " + code);
        }
        ServiceControls.register(code, handler);
    }
}
