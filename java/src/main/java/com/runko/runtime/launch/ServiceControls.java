package com.runko.runtime.launch;

import java.util.LinkedHashMap;
import java.util.Map;

/**
 * The state behind {@link com.runko.service.Service}: the ready notice and the control
 * handlers, kept until the control channel exists and told to it from then on.
 */
public final class ServiceControls {
    /** Windows' control codes for pause and continue. */
    public static final int PAUSE = 2;
    public static final int CONTINUE = 3;
    /** runko's own custom control code: a thread dump. */
    public static final int THREAD_DUMP_CONTROL = 255;

    private static final Object LOCK = new Object();
    private static final Map<Integer, Runnable> HANDLERS = new LinkedHashMap<>();
    private static boolean ready;
    private static ControlChannel channel;

    private ServiceControls() {
    }

    public static boolean isService() {
        return "true".equals(System.getProperty(Launch.SERVICE_PROPERTY));
    }

    public static void notifyReady() {
        ControlChannel told;
        synchronized (LOCK) {
            if (ready) {
                return;
            }
            ready = true;
            told = channel;
        }
        if (told != null) {
            told.sendEvent("ready");
        }
    }

    public static void register(int code, Runnable handler) {
        if (handler == null) {
            throw new NullPointerException("handler");
        }
        ControlChannel told;
        synchronized (LOCK) {
            boolean isNew = HANDLERS.put(code, handler) == null;
            told = isNew ? channel : null;
        }
        if (told != null) {
            told.sendEvent("accept " + code);
        }
    }

    static Runnable handler(int code) {
        synchronized (LOCK) {
            return HANDLERS.get(code);
        }
    }

    /** The channel is up: what happened before is told now, what follows as it happens. */
    static void attach(ControlChannel connected) {
        StringBuilder events = new StringBuilder();
        synchronized (LOCK) {
            channel = connected;
            if (ready) {
                events.append("ready\n");
            }
            for (Integer code : HANDLERS.keySet()) {
                events.append("accept ").append(code).append('\n');
            }
        }
        for (String event : events.toString().split("\n")) {
            if (!event.isEmpty()) {
                connected.sendEvent(event);
            }
        }
    }
}
