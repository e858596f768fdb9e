package com.runko.maven;

import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;

import org.apache.maven.artifact.Artifact;
import org.apache.maven.plugin.AbstractMojo;
import org.apache.maven.plugin.MojoExecutionException;
import org.apache.maven.plugin.MojoFailureException;
import org.apache.maven.plugins.annotations.Component;
import org.apache.maven.plugins.annotations.Parameter;
import org.apache.maven.project.MavenProject;
import org.apache.maven.project.MavenProjectHelper;

/**
 * What the goals that run runko-pack share: the description, runko-pack, the launcher and
 * the runtime jar, the project's jar and its runtime dependencies as included files (each
 * at the top of the launcher's private directory, so each is on the class path), and the
 * attached artifact.
 */
abstract class RunkoPackMojo extends AbstractMojo {

    @Parameter(defaultValue = "${project}", readonly = true, required = true)
    private MavenProject project;

    @Component
    private MavenProjectHelper projectHelper;

    /** The service description. */
    @Parameter(property = "runko.description", defaultValue = "${project.basedir}/src/main/runko/service.toml")
    private File description;

    /** The runko-pack program: a path, or a name looked for on PATH. */
    @Parameter(property = "runko.pack", defaultValue = "runko-pack")
    private String runkoPack;

    /** The runko.exe to package. */
    @Parameter(property = "runko.launcher", required = true)
    private File launcher;

    /** The runko-runtime.jar to include; by default the one beside runko-pack. */
    @Parameter(property = "runko.runtimeJar")
    private File runtimeJar;

    /** Classifier of the attached executable; none by default. */
    @Parameter(property = "runko.classifier")
    private String classifier;

    /** Count runko-pack's warnings as errors. */
    @Parameter(property = "runko.strict", defaultValue = "false")
    private boolean strict;

    /** Leave the goal out. */
    @Parameter(property = "runko.skip", defaultValue = "false")
    private boolean skip;

    /** The runko-pack command: "build" or "msi". */
    abstract String command();

    /** The file the command writes. */
    abstract File output();

    /** The type of the attached artifact. */
    abstract String artifactType();

    @Override
    public void execute() throws MojoExecutionException, MojoFailureException {
        File output = output();
        if (skip) {
            getLog().info("runko: skipped");
            return;
        }
        if (!description.isFile()) {
            throw new MojoFailureException("runko: the service description " + description + " does not exist"
                    + " (write one with: runko-pack init target/" + project.getBuild().getFinalName() + ".jar -o "
                    + description + ")");
        }
        List<String> command = new ArrayList<>();
        command.add(runkoPack);
        command.add(command());
        command.add(description.getPath());
        command.add("--launcher");
        command.add(launcher.getPath());
        command.add("-o");
        command.add(output.getPath());
        if (runtimeJar != null) {
            command.add("--runtime-jar");
            command.add(runtimeJar.getPath());
        }
        if (strict) {
            command.add("--strict");
        }
        for (Map.Entry<String, File> file : includedFiles().entrySet()) {
            command.add("--include");
            command.add(file.getKey() + "=" + file.getValue().getPath());
        }
        File parent = output.getAbsoluteFile().getParentFile();
        if (parent != null && !parent.isDirectory() && !parent.mkdirs()) {
            throw new MojoExecutionException("runko: cannot create " + parent);
        }
        run(command);
        projectHelper.attachArtifact(project, artifactType(), classifier, output);
    }

    /**
     * The project's jar, then its runtime dependencies in the order Maven resolved them,
     * each by its file name. Two files of the same name (the same artifact id from two
     * groups) get the group id in front.
     */
    Map<String, File> includedFiles() throws MojoExecutionException {
        Map<String, File> files = new LinkedHashMap<>();
        File jar = project.getArtifact().getFile();
        if (jar == null || !jar.isFile()) {
            throw new MojoExecutionException("runko: the project's jar is not built yet; bind the goal to the"
                    + " package phase of a project with packaging jar");
        }
        files.put(jar.getName(), jar);
        for (Artifact dependency : project.getArtifacts()) {
            String scope = dependency.getScope();
            if (!"jar".equals(dependency.getType()) || dependency.getFile() == null
                    || !(Artifact.SCOPE_COMPILE.equals(scope) || Artifact.SCOPE_RUNTIME.equals(scope))) {
                continue;
            }
            String name = dependency.getFile().getName();
            if (containsIgnoringCase(files, name)) {
                name = dependency.getGroupId() + "." + name;
            }
            if (containsIgnoringCase(files, name)) {
                throw new MojoExecutionException("runko: two dependencies would both be " + name + " in the package");
            }
            files.put(name, dependency.getFile());
        }
        return files;
    }

    private static boolean containsIgnoringCase(Map<String, File> files, String name) {
        for (String taken : files.keySet()) {
            if (taken.toLowerCase(Locale.ROOT).equals(name.toLowerCase(Locale.ROOT))) {
                return true;
            }
        }
        return false;
    }

    private void run(List<String> command) throws MojoExecutionException, MojoFailureException {
        getLog().debug("runko: " + String.join(" ", command));
        Process process;
        try {
            process = new ProcessBuilder(command).redirectErrorStream(true).start();
        } catch (IOException e) {
            throw new MojoExecutionException("runko: cannot start " + runkoPack
                    + " (set runko.pack to the runko-pack program): " + e.getMessage(), e);
        }
        try (BufferedReader lines = new BufferedReader(
                new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8))) {
            for (String line = lines.readLine(); line != null; line = lines.readLine()) {
                if (line.contains(": error: ")) {
                    getLog().error(line);
                } else if (line.contains(": warning: ")) {
                    getLog().warn(line);
                } else {
                    getLog().info(line);
                }
            }
            int exitCode = process.waitFor();
            if (exitCode != 0) {
                throw new MojoFailureException("runko: runko-pack failed with exit code " + exitCode
                        + "; the lines above say why");
            }
        } catch (IOException e) {
            throw new MojoExecutionException("runko: reading runko-pack's output: " + e.getMessage(), e);
        } catch (InterruptedException e) {
            process.destroy();
            Thread.currentThread().interrupt();
            throw new MojoExecutionException("runko: interrupted", e);
        }
    }
}
