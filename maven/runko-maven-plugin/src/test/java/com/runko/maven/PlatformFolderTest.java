package com.runko.maven;

import static org.junit.Assert.assertEquals;

import org.junit.Test;

/** Which carried runko-pack a build machine gets, by the JVM's os.name and os.arch. */
public class PlatformFolderTest {

    @Test
    public void buildMachinesGetTheirOwnRunkoPackAndOthersNone() {
        String[][] cases = {
            {"Linux", "amd64", "linux-x86_64"},
            {"Windows 10", "amd64", "windows-x86_64"},
            {"Windows Server 2022", "amd64", "windows-x86_64"},
            {"Linux", "aarch64", null},
            {"Windows 11", "aarch64", null},
            {"Mac OS X", "x86_64", null},
            {"FreeBSD", "amd64", null},
        };
        for (String[] c : cases) {
            assertEquals(c[0] + " " + c[1], c[2], PackageMojo.platformFolder(c[0], c[1]));
        }
    }
}
