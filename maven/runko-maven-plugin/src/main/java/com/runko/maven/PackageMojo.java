package com.runko.maven;

import java.io.File;

import org.apache.maven.plugins.annotations.LifecyclePhase;
import org.apache.maven.plugins.annotations.Mojo;
import org.apache.maven.plugins.annotations.Parameter;
import org.apache.maven.plugins.annotations.ResolutionScope;

/**
 * Packages the project as a Windows service executable: runs {@code runko-pack build} on
 * the project's service description with the project's jar and its runtime dependencies
 * as included files, and attaches the executable to the build as an artifact of type
 * {@code exe}.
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
