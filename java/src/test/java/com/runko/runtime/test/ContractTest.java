package com.runko.runtime.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.DataInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.lang.invoke.MethodType;
import java.lang.module.ModuleDescriptor;
import java.lang.module.ModuleFinder;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import java.util.stream.Collectors;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/** The names and JNI signatures the executable calls, and the shape of the archive. */
class ContractTest {
    private static final String SPLASH_SIGNATURE =
            "(ZZLjava/lang/String;IILjava/lang/String;IILjava/lang/String;IILjava/lang/String;II)V";

    private static Method staticMethod(String className, String name, String descriptor)
            throws ClassNotFoundException {
        Class<?> type = Class.forName(className);
        List<Method> matches = new ArrayList<>();
        for (Method m : type.getDeclaredMethods()) {
            if (m.getName().equals(name)
                    && MethodType.methodType(m.getReturnType(), m.getParameterTypes())
                            .toMethodDescriptorString().equals(descriptor)) {
                matches.add(m);
            }
        }
        assertEquals(1, matches.size(), className + "." + name + descriptor);
        Method method = matches.get(0);
        assertTrue(Modifier.isStatic(method.getModifiers()), "static " + name);
        assertTrue(Modifier.isPublic(method.getModifiers()), "public " + name);
        assertTrue(Modifier.isPublic(type.getModifiers()), "public " + className);
        return method;
    }

    @ParameterizedTest
    @ValueSource(strings = {LauncherProcess.RUNKO_LAUNCHER, LauncherProcess.OSTRAND_LAUNCHER})
    void launcherClassesHaveTheMainTheExecutableCalls(String launcherClass) throws Exception {
        staticMethod(launcherClass, "main", "([Ljava/lang/String;)V");
    }

    @Test
    void splashConfigurationIsRecordedAsSystemProperties() throws Exception {
        Method splash = staticMethod(LauncherProcess.RUNKO_LAUNCHER, "initAwtSplashConfig",
                SPLASH_SIGNATURE);
        splash.invoke(null, false, true, "Loading", 10, 20, null, 30, 40, "Version 2", -1, 0,
                "", 7, 8);

        assertEquals("true", System.getProperty("runko.splash"));
        assertEquals("false", System.getProperty("runko.splash.flag0"));
        assertEquals("true", System.getProperty("runko.splash.flag1"));
        String[][] expected = {
            {"Loading", "10", "20"}, {"", "30", "40"}, {"Version 2", "-1", "0"}, {"", "7", "8"}};
        for (int i = 0; i < expected.length; i++) {
            String key = "runko.splash.text" + i;
            assertEquals(expected[i][0], System.getProperty(key), key);
            assertEquals(expected[i][1], System.getProperty(key + ".a"), key + ".a");
            assertEquals(expected[i][2], System.getProperty(key + ".b"), key + ".b");
        }
    }

    @Test
    void commonInitFromLauncherKeepsTheLastValue() throws Exception {
        String common = "com.ostrand.runtime.installer.platform.win32.Common";
        Method init = staticMethod(common, "initFromLauncher", "(Z)V");
        Method available = Class.forName(common).getMethod("nativesAvailable");

        init.invoke(null, true);
        assertEquals(true, available.invoke(null));
        assertEquals("true", System.getProperty("ostrand.launcherNatives"));
        init.invoke(null, false);
        assertEquals(false, available.invoke(null));
        assertEquals("false", System.getProperty("ostrand.launcherNatives"));
    }

    @Test
    void archiveIsTheModuleComRunkoRuntimeExportingBothFlavours() {
        ModuleDescriptor module = ModuleFinder.of(LauncherProcess.runtimeJar())
                .find("com.runko.runtime").orElseThrow().descriptor();

        Set<String> exports = module.exports().stream()
                .peek(e -> assertFalse(e.isQualified(), e.toString()))
                .map(ModuleDescriptor.Exports::source).collect(Collectors.toSet());
        assertEquals(Set.of("com.runko.runtime", "com.runko.service", "com.ostrand.runtime.launcher",
                "com.ostrand.runtime.installer.platform.win32"), exports);
        assertEquals(Set.of("java.base", "java.management"), module.requires().stream()
                .map(ModuleDescriptor.Requires::name).collect(Collectors.toSet()));
        // The thread dump's locks only: a runtime without java.management still runs it.
        assertTrue(module.requires().stream().anyMatch(r -> r.name().equals("java.management")
                && r.modifiers().contains(ModuleDescriptor.Requires.Modifier.STATIC)));
        assertTrue(module.packages().contains("com.runko.runtime.launch"));
    }

    /** Java 8 class files (major version 52), so the runtime runs on Java 8 and on Avian;
     * module-info.class alone is Java 9 (53), which a Java 8 runtime never reads. */
    @Test
    void everyClassIsJava8BytecodeAndTheModuleDescriptorJava9() throws IOException {
        int classes = 0;
        boolean moduleInfo = false;
        try (JarFile jar = new JarFile(LauncherProcess.runtimeJar().toFile())) {
            for (JarEntry entry : jar.stream().collect(Collectors.toList())) {
                if (!entry.getName().endsWith(".class")) {
                    continue;
                }
                boolean descriptor = entry.getName().equals("module-info.class");
                moduleInfo |= descriptor;
                assertEquals(descriptor ? 53 : 52, majorVersion(jar, entry),
                        entry.getName() + " class file major version");
                classes++;
            }
        }
        assertTrue(moduleInfo, "module-info.class in the archive");
        assertTrue(classes >= 4, "classes in the archive: " + classes);
    }

    private static int majorVersion(JarFile jar, JarEntry entry) throws IOException {
        try (InputStream in = jar.getInputStream(entry)) {
            DataInputStream data = new DataInputStream(in);
            assertEquals(0xCAFEBABE, data.readInt(), entry.getName());
            data.readUnsignedShort();
            return data.readUnsignedShort();
        }
    }
}
