package com.runko.maven;

import java.io.File;

import org.apache.maven.plugins.annotations.LifecyclePhase;
import org.apache.maven.plugins.annotations.Mojo;
import org.apache.maven.plugins.annotations.Parameter;
import org.apache.maven.plugins.annotations.ResolutionScope;

/**
 * Packages the project as a Windows Installer package of its service: runs
 * {@code runko-pack msi} on the project's service description (which needs an
 * {@code [installer]} section) with the same included files as the {@code package} goal,
 * and attaches the package to the build as an artifact of type {@code msi}. runko-pack
 * needs wixl (Debian's wixl and msitools) or, on Windows, the WiX v3 tools on PATH.
 */
@Mojo(name = "msi", defaultPhase = LifecyclePhase.PACKAGE, threadSafe = true,
        requiresDependencyResolution = ResolutionScope.RUNTIME)
public final class MsiMojo extends RunkoPackMojo {

    /** The package to write; the executable in it is named after it. */
    @Parameter(property = "runko.msi", defaultValue = "${project.build.directory}/${project.build.finalName}.msi")
    private File msi;

    @Override
    String command() {
        return "msi";
    }

    @Override
    File output() {
        return msi;
    }

    @Override
    String artifactType() {
        return "msi";
    }

    @Override
    boolean needsMsiAction() {
        return true;
    }
}
