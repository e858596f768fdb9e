package com.runko.maven;

import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.StandardCopyOption;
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
 *
 * <p>The plugin carries runko.exe, runko-runtime.jar, runko-msi.dll and runko-pack (for Linux
 * and Windows on x86-64) of its own version and unpacks them into {@code target/runko-tools}, so
 * that a project names only the plugin; {@code runko.pack}, {@code runko.launcher} and
 * {@code runko.runtimeJar} choose other ones.
 */
abstract class RunkoPackMojo extends AbstractMojo {

    @Parameter(defaultValue = "${project}", readonly = true, required = true)
    private MavenProject project;

    @Component
    private MavenProjectHelper projectHelper;

    /** The service description. */
    @Parameter(property = "runko.description", defaultValue = "${project.basedir}/src/main/runko/service.toml")
    private File description;

    /** The runko-pack program: a path, or a name looked for on PATH; by default the one the plugin carries. */
    @Parameter(property = "runko.pack")
    private String runkoPack;

    /** The runko.exe to package; by default the one the plugin carries. */
    @Parameter(property = "runko.launcher")
    private File launcher;

    /** The runko-runtime.jar to include; by default the one the plugin carries (or the one beside runko.pack). */
    @Parameter(property = "runko.runtimeJar")
    private File runtimeJar;

    /** Where the carried tools are unpacked. */
    @Parameter(defaultValue = "${project.build.directory}/runko-tools", readonly = true)
    private File toolsDirectory;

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

    /** Whether runko-pack needs runko-msi.dll beside the launcher. */
    boolean needsMsiAction() {
        return false;
    }

    @Override
    public void execute() throws MojoExecutionException, MojoFailureException {
        File output = output();
        if (skip) {
            getLog().info("runko: skipped");
            return;
        }
        // Unpacked first, so that the hint below names a runko-pack that is there.
        resolveTools();
        if (!description.isFile()) {
            // The folder is made, so that the command of the hint can write the file.
            File folder = description.getAbsoluteFile().getParentFile();
            if (folder != null && !folder.isDirectory() && !folder.mkdirs()) {
                throw new MojoExecutionException("runko: cannot create " + folder);
            }
            throw new MojoFailureException("runko: the service description " + description + " does not exist"
                    + " (write one with: " + toolHint() + " init target/" + project.getBuild().getFinalName()
                    + ".jar -o " + description + " ; add --main-class CLASS when the jar's manifest names no"
                    + " Main-Class; then build again)");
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

    /** The platform folder of the runko-pack the plugin carries for this machine; null when it has none. */
    static String platformFolder(String osName, String osArch) {
        boolean x64 = "amd64".equals(osArch) || "x86_64".equals(osArch);
        if (!x64) {
            return null;
        }
        if (osName.startsWith("Windows")) {
            return "windows-x86_64";
        }
        return "Linux".equals(osName) ? "linux-x86_64" : null;
    }

    private static String packName(String folder) {
        return folder.startsWith("windows") ? "runko-pack.exe" : "runko-pack";
    }

    /** How the hint names runko-pack: the one given or unpacked. */
    private String toolHint() {
        return runkoPack.contains(" ") ? "\"" + runkoPack + "\"" : runkoPack;
    }

    /**
     * Fills in the tools not given with those the plugin carries, unpacked beside each other
     * (runko-pack finds the runtime jar beside itself).
     */
    private void resolveTools() throws MojoExecutionException {
        if (runkoPack != null && launcher != null) {
            return;
        }
        if (launcher == null) {
            launcher = unpack("runko.exe", "runko.exe", false);
            if (needsMsiAction()) {
                unpack("runko-msi.dll", "runko-msi.dll", false);  // runko-pack msi takes it from beside the launcher
            }
        }
        if (runtimeJar == null && runkoPack == null) {
            runtimeJar = unpack("runko-runtime.jar", "runko-runtime.jar", false);
        }
        if (runkoPack == null) {
            String osName = System.getProperty("os.name");
            String osArch = System.getProperty("os.arch");
            String folder = platformFolder(osName, osArch);
            if (folder == null) {
                throw new MojoExecutionException("runko: the plugin carries runko-pack for Linux and Windows on"
                        + " x86-64, not for " + osName + " on " + osArch + "; set runko.pack to a runko-pack built for"
                        + " this machine");
            }
            if (folder.startsWith("windows")) {
                unpack(folder + "/zlib1.dll", "zlib1.dll", false);  // runko-pack.exe loads it from beside itself
            }
            runkoPack = unpack(folder + "/" + packName(folder), packName(folder), true).getPath();
        }
    }

    private File unpack(String resource, String name, boolean executable) throws MojoExecutionException {
        File target = new File(toolsDirectory, name);
        try (InputStream in = RunkoPackMojo.class.getResourceAsStream("/runko-tools/" + resource)) {
            if (in == null) {
                throw new MojoExecutionException("runko: this runko-maven-plugin was built without its runko tools ("
                        + resource + " is missing); build it with -Drunko.tools=<folder of scripts/maven-tools.sh>, or"
                        + " set runko.pack and runko.launcher");
            }
            Files.createDirectories(toolsDirectory.toPath());
            File partial = new File(toolsDirectory, name + ".partial");
            Files.copy(in, partial.toPath(), StandardCopyOption.REPLACE_EXISTING);
            if (executable && !partial.setExecutable(true)) {
                throw new MojoExecutionException("runko: cannot make " + partial + " executable");
            }
            Files.move(partial.toPath(), target.toPath(), StandardCopyOption.REPLACE_EXISTING);
        } catch (IOException e) {
            throw new MojoExecutionException("runko: cannot unpack " + resource + " into " + toolsDirectory + ": "
                    + e.getMessage(), e);
        }
        return target;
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
