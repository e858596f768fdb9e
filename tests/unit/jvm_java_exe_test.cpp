#include <gtest/gtest.h>

#include <cstdlib>

#include "jvm_test_support.h"
#include "jvmsearch/java_exe.h"

using namespace runko::jvmsearch;
using runko::test::RuntimeFolder;

using runko::test::bounds;

namespace {

// A match starts behind the adjacent text of word, blank and quote and runs to the next quote on
// its line. Without one, the last two characters of the line go: 11.0.2 and its carriage return
// are seven characters, so five remain and the final digit is lost. When nothing is left the line
// still counts, with an empty version.
TEST(VersionsInOutput, TakesTheQuotedTextOfEveryVersionLine) {
    struct Case {
        const char* output;
        std::vector<std::string> versions;
    };
    const Case cases[] = {
        {"openjdk version \"17.0.2\" 2022-01-18\r\nOpenJDK Runtime Environment (build 17.0.2+8-86)\r\n", {"17.0.2"}},
        {"java version \"1.8.0_292\"\nJava(TM) SE Runtime Environment\n", {"1.8.0_292"}},
        // A warning line before the real one: both match, the last counts.
        {"Picked up x version \"0\"\nopenjdk version \"21-ea\" 2023-09-19\n", {"0", "21-ea"}},
        // No closing quote: the rest of the line without its last two characters
        // (the carriage return stays with its line).
        {"java version \"11.0.2\r\n", {"11.0."}},
        {"java version \"11.0.2xy", {"11.0.2"}},
        {"java version \"1\r", {""}},
        {"java version \"", {""}},
        {"java version 17\nversion \"17\"\njava versions \"17\"\n", {}},  // blank, word, blank, quote: adjacent
        {"", {}},
        {"openjdk version \"17.0.2\"", {"17.0.2"}},  // a last line without a line feed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(versionsInOutput(c.output), c.versions);
    }
}

TEST(JavaBinDirLength, CutsBeforeTheExecutableName) {
    // Both names give 10 although they differ in length, so the cut cannot be a fixed number of
    // characters; the backslash before the name is not counted.
    EXPECT_EQ(javaBinDirLength("c:\\jdk\\bin\\java.exe"), std::string("c:\\jdk\\bin").size());
    EXPECT_EQ(javaBinDirLength("c:\\jdk\\bin\\javaw.exe"), std::string("c:\\jdk\\bin").size());
    EXPECT_EQ(javaBinDirLength("java.exe"), 0u);
    EXPECT_EQ(javaBinDirLength("x"), 0u);  // too short: nothing, never an overrun
}

// The list is process-wide and never emptied: this test needs a process of its
// own, as ctest gives every test.
TEST(MarkJavaNonWorking, ReportsFullFromTheFiftiethEntryOn) {
    // The answer reports whether the list is full, not whether the path was stored: entries 50 and
    // 51 get false, and yet c:\jre51 is found below. A caller must not read false as a refused
    // path.
    for (int i = 1; i <= 49; ++i) EXPECT_TRUE(markJavaNonWorking("c:\\jre" + std::to_string(i))) << i;
    EXPECT_FALSE(markJavaNonWorking("c:\\jre50"));
    EXPECT_FALSE(markJavaNonWorking("c:\\jre51"));
    EXPECT_TRUE(isJavaNonWorking("c:\\jre1"));
    EXPECT_TRUE(isJavaNonWorking("c:\\jre51"));
    // Only a whole entry matches: this text is the beginning of the stored paths and is still not
    // listed.
    EXPECT_FALSE(isJavaNonWorking("c:\\jre"));
    EXPECT_FALSE(isJavaNonWorking("C:\\jre1"));  // exact bytes: paths are canonical already
}

TEST(TakeEnvironmentVariable, RemovesTheVariableAndAnswersItsValue) {
    const wchar_t* name = L"RUNKO_TEST_TAKEN";
    const std::wstring value = L"-Xmx1g \u00e9\u4e2d";  // not representable in 8 bits: kept exactly
    SetEnvironmentVariableW(name, value.c_str());
    EXPECT_EQ(takeEnvironmentVariable(name), value);
    // Without a buffer the call answers the size needed including the terminator, so 0 means that
    // the variable is gone.
    EXPECT_EQ(GetEnvironmentVariableW(name, nullptr, 0), 0u);
    EXPECT_EQ(takeEnvironmentVariable(name), std::nullopt);  // unset: none, nothing changes
    SetEnvironmentVariableW(name, L"");
    EXPECT_EQ(takeEnvironmentVariable(name), L"");  // set but empty: taken, and put back empty
    EXPECT_EQ(GetEnvironmentVariableW(name, nullptr, 0), 0u);
}

TEST(JavaExeForHome, PrefersTheJreOfAnOlderJdkLayout) {
    RuntimeFolder folder;
    std::string exe;
    const std::string modern = folder.sub("jdk17");
    folder.fakeJava(modern);
    EXPECT_TRUE(javaExeForHome(modern, false, exe));
    EXPECT_EQ(exe, modern + "\\bin\\java.exe");

    const std::string old = folder.sub("jdk8");
    folder.fakeJava(old + "\\jre");
    folder.fakeJava(old);
    EXPECT_TRUE(javaExeForHome(old, false, exe));
    EXPECT_EQ(exe, old + "\\jre\\bin\\java.exe");

    // Existence of the second form is left to checkJavaExe.
    EXPECT_TRUE(javaExeForHome(folder.sub("nothing"), false, exe));
    EXPECT_EQ(exe, folder.sub("nothing\\bin\\java.exe"));
}

// A PE header of our own making, cut or damaged in one place per case.
std::string peImage(uint16_t machine) {
    // The four bytes at offset 60 give the position of the PE header, low byte first, so 0x80 and
    // three zeros point to 0x80. The signature fills four bytes there and the machine follows at
    // 0x84: 0x8664 is stored as 0x64, 0x86.
    std::string image(0x100, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    image[60] = char(0x80);
    image.replace(0x80, 4, std::string("PE\0\0", 4));
    image[0x84] = char(machine & 0xFF);
    image[0x85] = char(machine >> 8);
    return image;
}

TEST(ReadExeMachine, ReadsTheMachineFieldOrZero) {
    RuntimeFolder folder;
    // Four bytes of 0xFF make the header offset 0xFFFFFFFF, far beyond the 256 bytes of the image;
    // adding 4 to it in 32 bits would wrap round to 3.
    std::string farOffset = peImage(0x8664);
    farOffset[60] = char(0xFF);
    farOffset[61] = char(0xFF);
    farOffset[62] = char(0xFF);
    farOffset[63] = char(0xFF);
    std::string notPe = peImage(0x8664);
    notPe[0x81] = 'X';
    struct Case {
        const char* what;
        std::string bytes;
        uint16_t machine;
    };
    // Both cuts fall inside a field: 62 bytes leave half of the header offset, and 0x85 bytes
    // leave one of the two machine bytes. A partly present field must count as unreadable, not as
    // a smaller number.
    const Case cases[] = {
        {"x86-64", peImage(0x8664), 0x8664},
        {"x86", peImage(0x14c), 0x14c},
        {"arm64", peImage(0xAA64), 0xAA64},
        {"empty file", "", 0},
        {"no MZ", "ZM" + peImage(0x8664).substr(2), 0},
        {"cut before the header offset", peImage(0x8664).substr(0, 62), 0},
        {"header offset beyond the file", farOffset, 0},
        {"no PE signature", notPe, 0},
        {"cut in the machine field", peImage(0x8664).substr(0, 0x85), 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.sub("file" + std::to_string(n++) + ".exe");
        ASSERT_TRUE(runko::test::writeFile(path, c.bytes));
        EXPECT_EQ(readExeMachine(path), c.machine);
    }
    EXPECT_EQ(readExeMachine(folder.sub("missing.exe")), 0);
}

class CheckJavaExe : public testing::Test {
protected:
    RuntimeFolder folder;
    std::string version;
    // Passed as minimum and maximum where a test wants no bound.
    VersionComponents none;
};

TEST_F(CheckJavaExe, AcceptsACachedX64RuntimeAndMakesThePathCanonical) {
    const std::string exe = folder.cachedJava(folder.sub("jdk17"), "17.0.2");
    std::string path = exe;
    for (char& c : path) c = char(toupper(static_cast<unsigned char>(c)));
    path.insert(path.find("\\JDK17"), "\\.");  // "\.\" collapses
    EXPECT_TRUE(checkJavaExe(path, version, bounds(none, none), false));
    EXPECT_EQ(path, exe);
    EXPECT_EQ(version, "17.0.2");
}

TEST_F(CheckJavaExe, AppliesTheBoundsAndTheEarlyAccessFilter) {
    struct Case {
        const char* version;
        const char* minimum;
        const char* maximum;
        bool allowEarlyAccess;
        bool passes;
    };
    const Case cases[] = {
        {"1.8.0_292", "17", "", false, false}, {"17.0.2", "17", "21", false, true}, {"21.0.5", "", "21", false, true},
        {"22", "", "21", false, false},        {"21-ea", "", "", false, false},     {"21-ea", "", "", true, true},
        {"1.9.0-Beta", "", "", false, true},  // capital B is not caught
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " [" << c.minimum << ", " << c.maximum << "]");
        std::string exe = folder.cachedJava(folder.sub("rt" + std::to_string(n++)), c.version);
        EXPECT_EQ(
            checkJavaExe(exe, version, bounds(parseVersion(c.minimum), parseVersion(c.maximum)), c.allowEarlyAccess),
            c.passes);
        EXPECT_EQ(version, c.version);
    }
}

TEST_F(CheckJavaExe, RejectsOtherMachinesMissingFilesAndNonWorkingPaths) {
    std::string x86 = folder.cachedJava(folder.sub("x86"), "17.0.2", 0x14c);
    EXPECT_FALSE(checkJavaExe(x86, version, bounds(none, none), false));
    std::string unknown = folder.cachedJava(folder.sub("unknown"), "17.0.2", 0);
    EXPECT_FALSE(checkJavaExe(unknown, version, bounds(none, none), false));  // a cached 0 is not trusted
    std::string missing = folder.sub("missing\\bin\\java.exe");
    EXPECT_FALSE(checkJavaExe(missing, version, bounds(none, none), false));

    std::string good = folder.cachedJava(folder.sub("good"), "17.0.2");
    std::string same = good;
    EXPECT_TRUE(checkJavaExe(same, version, bounds(none, none), false));
    markJavaNonWorking(good);
    EXPECT_FALSE(checkJavaExe(same, version, bounds(none, none), false));
}

TEST_F(CheckJavaExe, DoesNotBelieveTheFailedVersionMarkerOrAStaleTime) {
    // The cached "1.0.0" and the entry of another time both send the check to a
    // version run, which fails here: the fake java.exe is no program.
    std::string marked = folder.cachedJava(folder.sub("marked"), kFailedVersionMarker);
    EXPECT_FALSE(checkJavaExe(marked, version, bounds(none, none), false));

    std::string stale = folder.cachedJava(folder.sub("stale"), "17.0.2");
    FILETIME time{};
    ASSERT_TRUE(runko::env::findFile(stale, &time));
    time.dwLowDateTime ^= 1;
    writeVersionCache(stale, time, "17.0.2", kMachineX64);
    EXPECT_FALSE(checkJavaExe(stale, version, bounds(none, none), false));
}

TEST_F(CheckJavaExe, HomeVariableWithForwardSlashesIsAccepted) {
    const std::string home = folder.sub("jdk21");
    const std::string exe = folder.cachedJava(home, "21.0.1");
    std::string slashed = home;
    for (char& c : slashed) {
        if (c == '\\') c = '/';
    }
    SetEnvironmentVariableA("RUNKO_TEST_JAVA_HOME", slashed.c_str());
    std::string path;
    EXPECT_TRUE(checkJavaHomeVariable("RUNKO_TEST_JAVA_HOME", path, version, bounds(none, none)));
    EXPECT_EQ(path, exe);
    SetEnvironmentVariableA("RUNKO_TEST_JAVA_HOME", "");
    EXPECT_FALSE(checkJavaHomeVariable("RUNKO_TEST_JAVA_HOME", path, version, bounds(none, none)));
    EXPECT_FALSE(checkJavaHomeVariable("RUNKO_TEST_UNSET_VARIABLE", path, version, bounds(none, none)));
}

TEST_F(CheckJavaExe, HomeWithAcceptAnywayIsTakenWhateverTheCheckFound) {
    std::string path;
    const std::string home = folder.sub("old");
    folder.cachedJava(home, "1.8.0_292");
    EXPECT_FALSE(checkJavaHome(home, path, version, bounds(parseVersion("17"), none), false, false));
    EXPECT_TRUE(checkJavaHome(home, path, version, bounds(parseVersion("17"), none), false, true));
    EXPECT_EQ(path, home + "\\bin\\java.exe");
    EXPECT_TRUE(checkJavaHome(folder.sub("empty"), path, version, bounds(none, none), false, true));
    EXPECT_FALSE(checkJavaHome(folder.sub("empty"), path, version, bounds(none, none), false, false));
}

}  // namespace
