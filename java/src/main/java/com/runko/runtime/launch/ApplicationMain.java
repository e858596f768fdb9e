package com.runko.runtime.launch;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.Optional;

/** Finds and calls the application's static main(String[]). */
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
        // A package opened to this module (or any package on the class path) lets a
        // non-public main class run, as with the java command; otherwise invoke()
        // reports the missing access.
        main.trySetAccessible();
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

    private static Class<?> loadFromClassPath(String className) throws ClassNotFoundException {
        return Class.forName(className, false, ClassLoader.getSystemClassLoader());
    }

    private static Class<?> loadFromModule(String moduleName, String className)
            throws ClassNotFoundException {
        Optional<Module> module = ModuleLayer.boot().findModule(moduleName);
        if (module.isEmpty()) {
            throw new ClassNotFoundException(moduleName + "/" + className + ": module "
                    + moduleName + " is not in the boot layer (is it on the module path and"
                    + " in --add-modules?)");
        }
        Class<?> found = Class.forName(module.get(), className);
        if (found == null) {
            throw new ClassNotFoundException(moduleName + "/" + className + ": module "
                    + moduleName + " has no class " + className);
        }
        return found;
    }
}
