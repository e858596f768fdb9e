package com.runko.runtime.test;

/** Application main classes for the tests that call the launcher class in this JVM. */
final class Apps {
    private Apps() {
    }

    /** Keeps the arguments of its last call. */
    public static final class Recorder {
        static volatile String[] received;

        public static void main(String[] args) {
            received = args;
        }
    }

    /** Throws whatever the test put into {@link #toThrow}. */
    public static final class Thrower {
        static volatile Throwable toThrow;

        public static void main(String[] args) throws Throwable {
            throw toThrow;
        }
    }

    /** Has a main(String[]) that is not static. */
    public static final class InstanceMain {
        public void main(String[] args) {
        }
    }

    /** Package-private, like a main class the java command would still run. */
    static final class HiddenRecorder {
        static volatile String[] received;

        public static void main(String[] args) {
            received = args;
        }
    }
}
