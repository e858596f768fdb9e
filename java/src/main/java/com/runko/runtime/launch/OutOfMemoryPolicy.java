package com.runko.runtime.launch;

import java.io.PrintStream;
import java.lang.reflect.Method;

/**
 * Says so when the package asks the JVM to end on {@code OutOfMemoryError}
 * ({@code java.on_out_of_memory = "exit"}) and this runtime has no such option.
 * Nothing is done in Java instead: an error that the application catches would
 * escape any handler here, so only the runtime's own option is honest.
 */
final class OutOfMemoryPolicy {
    /** Set to "exit" by the executable together with the runtime's option. */
    static final String PROPERTY = "runko.onOutOfMemory";

    private OutOfMemoryPolicy() {
    }

    static void reportIfUnsupported(PrintStream out) {
        if (!"exit".equals(System.getProperty(PROPERTY))) {
            return;
        }
        if (!endsOnOutOfMemory()) {
            out.println("runko: this Java runtime cannot end itself on OutOfMemoryError: java.on_out_of_memory = "
                    + "\"exit\" is not supported, the application goes on after one");
        }
    }

    /** The runtime took -XX:+ExitOnOutOfMemoryError (or is one that has it). */
    static boolean endsOnOutOfMemory() {
        Boolean option = exitOnOutOfMemoryOption();
        if (option != null) {
            return option;
        }
        String vm = System.getProperty("java.vm.name", "");
        return vm.contains("HotSpot") || vm.contains("OpenJ9");
    }

    /** The option's value as the runtime's diagnostic bean has it; null when there is no such bean. */
    private static Boolean exitOnOutOfMemoryOption() {
        try {
            Class<?> beanClass = Class.forName("com.sun.management.HotSpotDiagnosticMXBean");
            Class<?> factory = Class.forName("java.lang.management.ManagementFactory");
            Object bean = factory.getMethod("getPlatformMXBean", Class.class).invoke(null, beanClass);
            Object option = beanClass.getMethod("getVMOption", String.class).invoke(bean, "ExitOnOutOfMemoryError");
            Method value = option.getClass().getMethod("getValue");
            return "true".equals(value.invoke(option));
        } catch (Throwable unknown) {
            return null;
        }
    }
}
