package com.runko.runtime.launch;

import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.io.PrintStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;

/**
 * Sends System.out and System.err to the configured output and error files.
 *
 * <p>Nothing is redirected when the system property ostrand.noRedir is "true" (a
 * console run with /run). An empty name leaves its stream alone. A name beginning with
 * "$" is a variable reference the executable could not resolve: that stream is left
 * alone and a warning goes to standard error. Missing parent folders are created. When
 * both names denote the same file, both streams share one file stream. With the rotation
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
        Path errorPath = target(errorFile, "error", warnings);
        Path outputPath = target(outputFile, "output", warnings);
        RotationSettings rotation = RotationSettings.fromProperties(warnings);

        PrintStream output = outputPath == null ? null : open(outputPath, append, rotation, "output");
        PrintStream error;
        try {
            error = errorPath == null ? null
                    : output != null && sameFile(errorPath, outputPath) ? output
                    : open(errorPath, append, rotation, "error");
        } catch (IOException e) {
            if (output != null) {
                output.close();
            }
            throw e;
        }
        if (output != null) {
            System.setOut(output);
        }
        if (error != null) {
            System.setErr(error);
        }
        for (String warning : warnings) {
            System.err.println(warning);
        }
    }

    private static Path target(String name, String stream, List<String> warnings) {
        if (name.isEmpty()) {
            return null;
        }
        if (name.startsWith("$")) {
            warnings.add("runko: the " + stream + " file name \"" + name
                    + "\" holds an unresolved variable; standard " + stream
                    + " is not redirected");
            return null;
        }
        return Paths.get(name).toAbsolutePath().normalize();
    }

    private static boolean sameFile(Path a, Path b) throws IOException {
        return a.equals(b) || (Files.exists(a) && Files.exists(b) && Files.isSameFile(a, b));
    }

    private static PrintStream open(Path file, boolean append, RotationSettings rotation,
            String stream) throws IOException {
        try {
            Path parent = file.getParent();
            if (parent != null) {
                Files.createDirectories(parent);
            }
            // Unbuffered below the PrintStream: every print reaches the file at once,
            // so nothing is lost when the application ends the process abruptly.
            OutputStream target = rotation.rotates()
                    ? new RotatingFileOutputStream(file.toFile(), append, rotation.maxSize(),
                            rotation.keep())
                    : new FileOutputStream(file.toFile(), append);
            return new PrintStream(target, true);
        } catch (IOException | SecurityException e) {
            throw new IOException("cannot redirect standard " + stream + " to " + file + ": " + e, e);
        }
    }
}
