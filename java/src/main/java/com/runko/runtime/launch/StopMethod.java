package com.runko.runtime.launch;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;

/**
 * The application's own stop: on the stop line, the public static method the package
 * names ({@code runko.stopClass}, {@code runko.stopMethod}, the arguments
 * {@code runko.stopArgument.0} ... {@code runko.stopArgument.<count-1>}) is called on a
 * thread of its own. Then the JVM ends when the application's main method has returned
 * and its non-daemon threads have ended, with exit code 0. A method that cannot be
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
            arguments[i] = decodeArgument(System.getProperty(ARGUMENT_PROPERTY_PREFIX + i, ""));
        }
        return new StopMethod(className, methodName.isEmpty() ? "main" : methodName, arguments);
    }

    /**
     * A stop argument as the launcher writes it, in ASCII alone whatever the system's
     * code page: the bytes of its UTF-8 form that are not printable ASCII, and "%",
     * as "%XX". A "%" without two hex digits stays as it is; a malformed UTF-8
     * sequence becomes U+FFFD. Decoded here rather than by a charset, which not every
     * class library has.
     */
    static String decodeArgument(String property) {
        if (property.indexOf('%') < 0 || !isAscii(property)) {
            return property;  // nothing escaped, or not written by this launcher
        }
        byte[] bytes = new byte[property.length()];
        int count = 0;
        for (int i = 0; i < property.length(); i++) {
            char c = property.charAt(i);
            int high = i + 2 < property.length() && c == '%' ? Character.digit(property.charAt(i + 1), 16) : -1;
            int low = high >= 0 ? Character.digit(property.charAt(i + 2), 16) : -1;
            if (low >= 0) {
                bytes[count++] = (byte) (high * 16 + low);
                i += 2;
            } else {
                bytes[count++] = (byte) c;  // the launcher writes ASCII only
            }
        }
        return Utf8.decode(bytes, count);
    }

    private static boolean isAscii(String text) {
        for (int i = 0; i < text.length(); i++) {
            if (text.charAt(i) > 0x7F) {
                return false;
            }
        }
        return true;
    }

    /**
     * The stop action: calls the stop method on a thread of its own. It is not a daemon,
     * so that threads the stop method starts are not daemons either, as the
     * application's threads are not. When the method has returned, the thread ends and
     * the JVM ends as any does: once the application's main has returned and its last
     * non-daemon thread has ended, with exit code 0 and the shutdown hooks run.
     */
    Runnable action() {
        return () -> {
            Thread stopper = new Thread(this::stop, THREAD_NAME);
            stopper.setDaemon(false);  // the watcher that starts it is a daemon
            stopper.start();
        };
    }

    private void stop() {
        ServiceLogStream.println("runko: stopping the application with " + className + "." + methodName);
        try {
            call();
        } catch (Throwable e) {
            // The application's own stop failed: stop it as without a stop method.
            ServiceLogStream.println("runko: the stop method " + className + "." + methodName + " failed: " + e);
            ServiceLogStream.printStackTrace(e);
            System.exit(0);
        }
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
}
