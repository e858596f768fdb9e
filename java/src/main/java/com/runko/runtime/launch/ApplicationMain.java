package com.runko.runtime.launch;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;

/**
 * Finds and calls the application's static main(String[]).
 *
 * <p>The runtime is Java 8 bytecode and runs on class libraries without modules (Java 8,
 * Avian), so the module system is reached through reflection: a main class in a named
 * module needs Java 9 or later, and only that lookup does.
 */
final class ApplicationMain {
    private ApplicationMain() {
    }

    /**
     * The main method of the class named by {@code name}: "pkg.Main" is loaded by the
     * system class loader, "/module/pkg.Main" from that module of the boot layer.
     * "/pkg.Main" (a leading slash but no module) is loaded like "pkg.Main".
     */
    static Method find(String name) throws ClassNotFoundException, NoSuchMethodException {
        Class<?> mainClass = loadClass(name);
        Method main = mainClass.getMethod("main", String[].class);
        if (!Modifier.isStatic(main.getModifiers())) {
            throw new NoSuchMethodException(mainClass.getName() + ".main(String[]) is not static");
        }
        allowAccess(main);
        return main;
    }

    /** Calls main; an exception thrown by the application is rethrown unwrapped. */
    static void invoke(Method main, String[] args) throws Throwable {
        try {
            main.invoke(null, (Object) args);
        } catch (InvocationTargetException e) {
            throw e.getCause();
        }
    }

    /**
     * A package opened to this module (or any package on the class path) lets a
     * non-public main class run, as with the java command. Where the module system
     * refuses (a package that is not open), invoke() reports the missing access.
     */
    private static void allowAccess(Method main) {
        try {
            main.setAccessible(true);
        } catch (RuntimeException refused) {
            // InaccessibleObjectException (Java 9+) or SecurityException: leave it to invoke().
        }
    }

    /**
     * The class of a stop method: "pkg.Stop" as a main class on the class path (which
     * also finds the classes of the boot layer's named modules), "module/pkg.Stop" from
     * that module.
     */
    static Class<?> loadStopClass(String name) throws ClassNotFoundException {
        return loadClass(name.indexOf('/') > 0 ? "/" + name : name);
    }

    private static Class<?> loadClass(String name) throws ClassNotFoundException {
        if (name.isEmpty() || name.equals("/")) {
            throw new ClassNotFoundException("no application main class was given");
        }
        if (!name.startsWith("/")) {
            return loadFromClassPath(name);
        }
        String rest = name.substring(1);
        int slash = rest.indexOf('/');
        if (slash < 0) {
            return loadFromClassPath(rest);
        }
        return loadFromModule(rest.substring(0, slash), rest.substring(slash + 1));
    }

    /**
     * Through the system class loader; failing that, through the loader of this
     * runtime, which on the class path is the one that has the application too. They
     * are one loader on Java SE; on Avian the system class loader sees only the boot
     * classes.
     */
    private static Class<?> loadFromClassPath(String className) throws ClassNotFoundException {
        ClassLoader system = ClassLoader.getSystemClassLoader();
        try {
            return Class.forName(className, false, system);
        } catch (ClassNotFoundException notInSystemLoader) {
            ClassLoader own = ApplicationMain.class.getClassLoader();
            if (own == null || own == system) {
                throw notInSystemLoader;
            }
            return Class.forName(className, false, own);
        }
    }

    /** ModuleLayer.boot().findModule(module) and Class.forName(module, className). */
    private static Class<?> loadFromModule(String moduleName, String className)
            throws ClassNotFoundException {
        String what = moduleName + "/" + className;
        Object module = bootLayerModule(moduleName, what);
        if (module == null) {
            throw new ClassNotFoundException(what + ": module " + moduleName
                    + " is not in the boot layer (is it on the module path and in --add-modules?)");
        }
        Object found;
        try {
            Class<?> moduleType = Class.forName("java.lang.Module");
            found = Class.class.getMethod("forName", moduleType, String.class)
                    .invoke(null, module, className);
        } catch (InvocationTargetException e) {
            throw moduleSystemFailure(what, e.getCause());
        } catch (NoSuchMethodException | IllegalAccessException e) {
            throw moduleSystemFailure(what, e);
        }
        if (found == null) {
            throw new ClassNotFoundException(what + ": module " + moduleName + " has no class "
                    + className);
        }
        return (Class<?>) found;
    }

    /** The named module of the boot layer, or null when the layer has none of that name. */
    private static Object bootLayerModule(String moduleName, String what)
            throws ClassNotFoundException {
        Class<?> layerType;
        try {
            layerType = Class.forName("java.lang.ModuleLayer");
        } catch (ClassNotFoundException e) {
            throw new ClassNotFoundException(what + ": a main class in a named module needs Java 9"
                    + " or later; this Java runtime has no module system", e);
        }
        try {
            Object bootLayer = layerType.getMethod("boot").invoke(null);
            Object optional = layerType.getMethod("findModule", String.class)
                    .invoke(bootLayer, moduleName);
            return optional.getClass().getMethod("orElse", Object.class).invoke(optional,
                    (Object) null);
        } catch (InvocationTargetException e) {
            throw moduleSystemFailure(what, e.getCause());
        } catch (NoSuchMethodException | IllegalAccessException e) {
            throw moduleSystemFailure(what, e);
        }
    }

    private static ClassNotFoundException moduleSystemFailure(String what, Throwable cause) {
        return new ClassNotFoundException(what + ": the module system could not load it: " + cause,
                cause);
    }
}
