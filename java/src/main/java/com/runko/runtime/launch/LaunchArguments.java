package com.runko.runtime.launch;

/** The argument array of the launcher classes, split into its parts. */
final class LaunchArguments {
    static final int LAUNCHER_ARGUMENT_COUNT = 5;
    private static final int LAUNCHER_ARGUMENT_INDEX = 5;
    private static final int FIRST_APPLICATION_ARGUMENT = 6;

    private final String mainClass;
    private final String errorFile;
    private final String outputFile;
    private final boolean appendToFiles;
    private final String launcherArgument;
    private final String[] applicationArguments;

    private LaunchArguments(String[] args) {
        mainClass = args[1];
        errorFile = args[2];
        outputFile = args[3];
        appendToFiles = "true".equals(args[4]);
        launcherArgument = args.length > LAUNCHER_ARGUMENT_INDEX ? args[LAUNCHER_ARGUMENT_INDEX] : null;
        int count = Math.max(0, args.length - FIRST_APPLICATION_ARGUMENT);
        applicationArguments = new String[count];
        System.arraycopy(args, args.length - count, applicationArguments, 0, count);
    }

    static LaunchArguments parse(String[] args) {
        if (args == null || args.length < LAUNCHER_ARGUMENT_COUNT) {
            throw new IllegalArgumentException("the launcher class needs at least "
                    + LAUNCHER_ARGUMENT_COUNT + " launcher arguments, got "
                    + (args == null ? 0 : args.length));
        }
        for (int i = 0; i < LAUNCHER_ARGUMENT_COUNT; i++) {
            if (args[i] == null) {
                throw new IllegalArgumentException("launcher argument " + i + " is null");
            }
        }
        return new LaunchArguments(args);
    }

    String mainClass() {
        return mainClass;
    }

    String errorFile() {
        return errorFile;
    }

    String outputFile() {
        return outputFile;
    }

    boolean appendToFiles() {
        return appendToFiles;
    }

    /** args[5], or null when the executable passed only the five launcher arguments. */
    String launcherArgument() {
        return launcherArgument;
    }

    String[] applicationArguments() {
        return applicationArguments.clone();
    }
}
