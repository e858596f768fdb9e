package com.runko.maven;

import java.io.File;

import org.apache.maven.plugins.annotations.LifecyclePhase;
import org.apache.maven.plugins.annotations.Mojo;
import org.apache.maven.plugins.annotations.Parameter;
import org.apache.maven.plugins.annotations.ResolutionScope;

/**
 * Packages the project as a Windows service executable: runs {@code runko-pack build} on
 * the project's service description with the project's jar and its runtime dependencies
 * as included files (each at the top of the launcher's private directory, so each is on
 * the class path), and attaches the executable to the build as an artifact of type
 * {@code exe}.
 *
 * <p>The plugin carries runko.exe, runko-runtime.jar and runko-pack (for Linux and Windows on
 * x86-64) of its own version and unpacks them into {@code target/runko-tools}, so that a project
 * names only the plugin; {@code runko.pack}, {@code runko.launcher} and {@code runko.runtimeJar}
 * choose other ones.
 */
@Mojo(name = "package", defaultPhase = LifecyclePhase.PACKAGE, threadSafe = true,
        requiresDependencyResolution = ResolutionScope.RUNTIME)
public final class PackageMojo extends RunkoPackMojo {

    /** The executable to write. */
    @Parameter(property = "runko.output", defaultValue = "${project.build.directory}/${project.build.finalName}.exe")
    private File output;

    @Override
    String command() {
        return "build";
    }

    @Override
    File output() {
        return output;
    }

    @Override
    String artifactType() {
        return "exe";
    }
}
