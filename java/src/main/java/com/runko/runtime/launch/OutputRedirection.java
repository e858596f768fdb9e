package com.runko.runtime.launch;

import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.io.PrintStream;
import java.util.ArrayList;
import java.util.List;

/**
 * Sends System.out and System.err to the configured output and error files.
 *
 * <p>Nothing is redirected when the system property ostrand.noRedir is "true" (a
 * console run with /run). An empty name leaves its stream alone. A name beginning with
 * "$" is a variable reference the executable could not resolve: that stream is left
 * alone and a warning goes to standard error. Missing parent folders are created. When
 * both names denote the same file, both streams share one file stream. A class library
 * that cannot replace the standard streams (see {@link StandardStreams}) leaves both
 * alone, with a warning on standard error, and no file is created. With the rotation
 * properties of {@link RotationSettings}, each file is rotated when it passes the size.
 */
final class OutputRedirection {
    static final String NO_REDIRECTION_PROPERTY = "ostrand.noRedir";

    private OutputRedirection() {
    }

    /**
     * @throws IOException a file or its parent folder cannot be created; neither stream
     *     has been redirected then
     */
    static void apply(String errorFile, String outputFile, boolean append) throws IOException {
        if ("true".equals(System.getProperty(NO_REDIRECTION_PROPERTY))) {
            return;
        }
        List<String> warnings = new ArrayList<>();
        File errorPath = target(errorFile, "error", warnings);
        File outputPath = target(outputFile, "output", warnings);
        if ((errorPath != null || outputPath != null) && !StandardStreams.canReplace()) {
            System.err.println("runko: this Java runtime cannot replace System.out and System.err;"
                    + " standard output and standard error are not redirected to "
                    + describe(outputPath, errorPath));
            return;
        }

        RotationSettings rotation = RotationSettings.fromProperties(warnings);
        PrintStream output = outputPath == null ? null : open(outputPath, append, rotation, "output");
        PrintStream error;
        try {
            error = errorPath == null ? null
                    : output != null && errorPath.equals(outputPath) ? output
                    : open(errorPath, append, rotation, "error");
        } catch (IOException e) {
            if (output != null) {
                output.close();
            }
            throw e;
        }
        StandardStreams.replace(output, error);
        for (String warning : warnings) {
            System.err.println(warning);
        }
    }

    private static File target(String name, String stream, List<String> warnings)
            throws IOException {
        if (name.isEmpty()) {
            return null;
        }
        if (name.startsWith("$")) {
            warnings.add("runko: the " + stream + " file name \"" + name
                    + "\" holds an unresolved variable; standard " + stream
                    + " is not redirected");
            return null;
        }
        // Canonical: "sub/.." works before sub exists, and two names of one file compare equal.
        return new File(name).getCanonicalFile();
    }

    private static String describe(File outputPath, File errorPath) {
        if (outputPath == null) {
            return "the error file " + errorPath;
        }
        if (errorPath == null) {
            return "the output file " + outputPath;
        }
        return "the output file " + outputPath + " and the error file " + errorPath;
    }

    private static PrintStream open(File file, boolean append, RotationSettings rotation,
            String stream) throws IOException {
        try {
            File parent = file.getParentFile();
            if (parent != null && !parent.isDirectory() && !parent.mkdirs() && !parent.isDirectory()) {
                throw new IOException("cannot create the folder " + parent);
            }
            // Unbuffered below the PrintStream: every print reaches the file at once,
            // so nothing is lost when the application ends the process abruptly.
            OutputStream target = rotation.rotates()
                    ? new RotatingFileOutputStream(file, append, rotation.maxSize(), rotation.keep())
                    : new FileOutputStream(file.getPath(), append);
            return new PrintStream(target, true);
        } catch (IOException | SecurityException e) {
            throw new IOException("cannot redirect standard " + stream + " to " + file + ": " + e, e);
        }
    }
}
