// The search sequence end to end: every location type finds its runtime, the
// first pass, the installer location, the fallback pass and the home variables
// in their order, observed through the diagnostic log of the real runko.exe.
#include <gmock/gmock.h>

#include "jvmsearch_support.h"
#include "support/test_paths.h"

namespace runko::test {
namespace {

constexpr int32_t kMinVersion = 126;
constexpr int32_t kSearchSequence = 128;
constexpr int32_t kInstallationDirectory = 10003;
constexpr int32_t kApplicationId = 160;
constexpr int32_t kAcceptFailedDirectories = 134;
constexpr int32_t kNativeLibraryDirectories = 10004;

class JvmLocations : public JvmSearchTest {
protected:
    // Whether the last run handed the JVM this option.
    bool hasOption(const std::wstring& option) const {
        // The log is read once into a local, so begin and end belong to the same vector.
        const std::vector<std::wstring> lines = log();
        return std::any_of(lines.begin(), lines.end(), [&](const std::wstring& line) {
            // Compares just the end of the line, so whatever the log puts between the prefix and
            // the option does not matter. The size check comes first because the subtraction is
            // unsigned and would wrap on a line shorter than the option.
            return line.rfind(L"vmoption ", 0) == 0 && line.size() >= option.size() &&
                   line.compare(line.size() - option.size(), option.size(), option) == 0;
        });
    }
};

TEST_F(JvmLocations, FirstPassTakesTheJreNextToTheLauncherWithoutAskingTheRegistry) {
    const std::wstring exe = layRuntime(relative(L"jre"));
    configure(kSearchSequence, "B.\\jre;I;Y;EJAVA_HOME;EJDK_HOME;");
    run();
    expectLoaded(exe);
    EXPECT_TRUE(logged(L"Testing location .\\jre (type B)"));
    for (const std::wstring& line : log()) {
        EXPECT_EQ(line.find(L"checking app id"), std::wstring::npos) << utf8(line);
        EXPECT_EQ(line.find(L"(type I)"), std::wstring::npos) << utf8(line);
    }
}

TEST_F(JvmLocations, AbsoluteDirectoryEntry) {
    const std::wstring exe = layRuntime(relative(L"java\\jdk17"));
    configure(kSearchSequence, "A" + utf8(relative(L"java\\jdk17")));
    run();
    expectLoaded(exe);
    // The counterpart is the test of previous installations, where this option must be present.
    EXPECT_FALSE(hasOption(L"-Dosd.previousJdk=true"));
}

TEST_F(JvmLocations, RelativeDirectoryEntryAndVariablesInIt) {
    const std::wstring exe = layRuntime(relative(L"rt"));
    // The unknown type Q stands first, so the test also shows that it does not end the search. The
    // R entry holds a variable that has to be replaced before the path can name the rt folder.
    configure(kSearchSequence, "Qanything;R%RUNKO_EXEDIR%\\rt");
    run();
    expectLoaded(exe);
    EXPECT_TRUE(logged(L"Testing location anything (type Q)"));  // unknown letters: logged, ignored
}

// A directory entry whose runtime fails the version check is passed over,
// and taken with key 134.
TEST_F(JvmLocations, KeyOneThirtyFourTakesADirectoryThatFailsItsCheck) {
    const std::wstring exe = layRuntime(relative(L"old"), {"1.8.0_292"});
    configure(kMinVersion, "17");
    configure(kSearchSequence, "A" + utf8(relative(L"old")));
    run();
    EXPECT_FALSE(logged(L"Loading of JVM-DLL successful")) << "taken without key 134";
    EXPECT_NE(result.exitCode, 0);
    // The settings of the first run stay in force, so key 134 is the single difference between the
    // refusal above and the successful load below.
    configure(kAcceptFailedDirectories, "1");
    run();
    expectLoaded(exe);
}

TEST_F(JvmLocations, EnvironmentVariableEntryWithForwardSlashes) {
    const std::wstring exe = layRuntime(relative(L"jdk"));
    // The variable names the same folder with forward slashes, while expectLoaded is given the
    // path as layRuntime returned it.
    std::wstring slashed = relative(L"jdk");
    std::replace(slashed.begin(), slashed.end(), L'\\', L'/');
    environment[L"MY_JAVA"] = slashed;
    // The first variable is not set; such an entry must be passed over without ending the search.
    configure(kSearchSequence, "EUNSET_JAVA_VARIABLE;EMY_JAVA");
    run();
    expectLoaded(exe);
}

TEST_F(JvmLocations, SystemSearchPathEntry) {
    const std::wstring exe = layRuntime(relative(L"onpath"));
    // An S entry has no argument: the runtime is found through the folder of java.exe on PATH. The
    // Windows directories stay behind it in the list.
    environment[L"PATH"] = relative(L"onpath\\bin") + L";C:\\windows\\system32;C:\\windows";
    configure(kSearchSequence, "S");
    run();
    expectLoaded(exe);
}

TEST_F(JvmLocations, PreviousInstallationOfTheApplicationId) {
    // The installations key is shared by the whole user account. Process id and tick count keep
    // this value apart from those of other test processes and earlier runs.
    const std::wstring id =
        L"runko-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
    const std::wstring exe = layRuntime(relative(L"app2\\jre"));
    // The value is named after the application id and lists installation directories separated by
    // semicolons; the runtime is expected in the jre folder of each. Nothing is laid in app1, so
    // the search must go on to app2.
    setRegistryText(HKEY_CURRENT_USER, L"SOFTWARE\\kelvara\\ostrand\\installations", id,
                    relative(L"app1") + L";" + relative(L"app2"));
    configure(kApplicationId, utf8(id));
    configure(kSearchSequence, "I");
    run();
    expectLoaded(exe);
    // Either wording will do: what matters is that app1 was examined and turned down before app2
    // was taken.
    EXPECT_TRUE(logged(L"did not find java in " + relative(L"app1") + L"\\jre") ||
                logged(L"java version did not match in " + relative(L"app1") + L"\\jre"));
    EXPECT_TRUE(logged(L"found JRE from previous installation (user) " + lowerCase(exe)));
    EXPECT_TRUE(hasOption(L"-Dosd.previousJdk=true")) << "the JVM was not told it came from an installation";
}

TEST_F(JvmLocations, PublicRegistryKey) {
    // The vendor keys have fixed names, so unlike the application id above they cannot be made
    // unique to a process. The lock lives until the end of the test and so covers the run as well
    // as the setup.
    FixedRegistryKeysLock lock;
    const std::wstring exe = layRuntime(relative(L"jdk-17"));
    createRegistryKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\JavaSoft\\JDK\\17.0.2");
    // JavaHome names the runtime's home folder, not its java.exe; the version is the name of the
    // key.
    setRegistryText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\JavaSoft\\JDK\\17.0.2", L"JavaHome", relative(L"jdk-17"));
    configure(kSearchSequence, "Y");
    run();
    expectLoaded(exe);
    EXPECT_TRUE(logged(L"found sun " + lowerCase(exe) + L" 17.0.2"));
}

TEST_F(JvmLocations, LocatedJvmsKey) {
    FixedRegistryKeysLock lock;
    const std::wstring exe = layRuntime(relative(L"located"), {"21-ea"});  // early access allowed here
    // Here the name of the key is itself the path of java.exe. A backslash separates keys in the
    // registry, so the path is written with forward slashes; otherwise each folder would become a
    // nested key.
    std::wstring name = exe;
    std::replace(name.begin(), name.end(), L'\\', L'/');
    createRegistryKey(HKEY_CURRENT_USER, L"SOFTWARE\\kelvara\\runko\\locatedjvms\\" + name);
    configure(kSearchSequence, "Y");
    run();
    expectLoaded(exe);
    EXPECT_TRUE(logged(L"found located " + lowerCase(exe) + L" 21-ea"));
}

TEST_F(JvmLocations, RegistryCandidatesAreTriedNewestFirstAndAFailedOneIsNotAskedAgain) {
    FixedRegistryKeysLock lock;
    // The damaged runtime answers the version run normally, and its fault shows only when its
    // library is loaded. That is what makes it a valid first choice that then fails.
    const std::wstring newest = layRuntime(relative(L"jdk179"), {"17.0.9", JvmLibrary::Damaged});
    const std::wstring older = layRuntime(relative(L"jdk171"), {"17.0.1"});
    // The older version is created first and also sorts first by name, so finding 17.0.9 ahead of
    // it in the log shows an ordering by version, newest first.
    for (const auto& [name, home] :
         {std::pair<std::wstring, std::wstring>{L"17.0.1", L"jdk171"}, {L"17.0.9", L"jdk179"}}) {
        const std::wstring key = L"SOFTWARE\\JavaSoft\\JDK\\" + name;
        createRegistryKey(HKEY_LOCAL_MACHINE, key);
        setRegistryText(HKEY_LOCAL_MACHINE, key, L"JavaHome", relative(home));
    }
    configure(kSearchSequence, "Y");
    run();
    expectLoaded(older);
    const int order = logIndex(L"found in SOFTWARE\\JavaSoft\\JDK: 17.0.9");
    EXPECT_GE(order, 0);
    // The second argument starts the search at the line of 17.0.9, so the line of 17.0.1 has to
    // come after it.
    EXPECT_GT(logIndex(L"found in SOFTWARE\\JavaSoft\\JDK: 17.0.1", order), order);
    const int marked = logIndex(L"add non-working java " + lowerCase(newest));
    // Three steps in order: the newest runtime is tried, it is marked as non-working, and only
    // then is the older one tried. Without the mark, asking the source again would offer the same
    // runtime once more.
    EXPECT_GT(marked, logIndex(L"Trying to load JVM-DLL from " + lowerCase(newest)));
    EXPECT_GT(logIndex(L"Trying to load JVM-DLL from " + lowerCase(older)), marked);
    // Asked again, the source meets the failed runtime in the version cache:
    // its java.exe ran once.
    EXPECT_EQ(javaStarts(relative(L"jdk179")), 1);
}

TEST_F(JvmLocations, EqualVersionsGoToTheEarlierVendorKeyAndThenToTheLocatedJvm) {
    FixedRegistryKeysLock lock;
    const std::wstring javasoft = layRuntime(relative(L"javasoft"));
    const std::wstring adoptium = layRuntime(relative(L"adoptium"));
    // The Adoptium key is created before the JavaSoft one, so the expected win of JavaSoft cannot
    // come from the order of creation. Both runtimes report 17.0.2, which leaves the order of the
    // vendor keys to decide.
    createRegistryKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Eclipse Adoptium\\JDK\\17.0.2");
    // This vendor keeps the home folder in the value Path of a subkey, two levels below the
    // version key, where JavaSoft has JavaHome in the version key itself.
    setRegistryText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Eclipse Adoptium\\JDK\\17.0.2\\hotspot\\MSI", L"Path",
                    relative(L"adoptium"));
    createRegistryKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\JavaSoft\\JDK\\17.0.2");
    setRegistryText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\JavaSoft\\JDK\\17.0.2", L"JavaHome", relative(L"javasoft"));
    configure(kSearchSequence, "Y");
    run();
    expectLoaded(javasoft);
    const int first = logIndex(L"found registry jre " + lowerCase(javasoft) + L" 17.0.2");
    EXPECT_GE(first, 0);
    EXPECT_GT(logIndex(L"found registry jre " + lowerCase(adoptium) + L" 17.0.2", first), first);

    // The two vendor keys are still in place, so the located runtime of the same version has to
    // win against both of them.
    const std::wstring located = layRuntime(relative(L"located"));
    std::wstring name = located;
    std::replace(name.begin(), name.end(), L'\\', L'/');
    createRegistryKey(HKEY_CURRENT_USER, L"SOFTWARE\\kelvara\\runko\\locatedjvms\\" + name);
    run();
    expectLoaded(located);
}

TEST_F(JvmLocations, RequiredJdkSkipsTheJreOnlyVendorKeys) {
    FixedRegistryKeysLock lock;
    // 17.0.5 is newer than 1.8.0_400 and would be tried first if its key were read. Loading the
    // old JDK therefore shows that the requirement, not the version, decided.
    layRuntime(relative(L"jre17"), {"17.0.5"});
    createRegistryKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\JavaSoft\\JRE\\17.0.5");
    setRegistryText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\JavaSoft\\JRE\\17.0.5", L"JavaHome", relative(L"jre17"));
    // An old JDK layout: tools.jar, and the runtime in its jre folder.
    const std::wstring jdk = layRuntime(relative(L"jdk8\\jre"), {"1.8.0_400"});
    where.folder.subfolder(L"jdk8\\lib");
    ASSERT_TRUE(writeTextFile(relative(L"jdk8\\lib\\tools.jar"), "jar"));
    createRegistryKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\JavaSoft\\JDK\\1.8.0_400");
    // JavaHome names jdk8, but java.exe lies in jdk8\jre, and the path expected below is the one
    // inside jre.
    setRegistryText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\JavaSoft\\JDK\\1.8.0_400", L"JavaHome", relative(L"jdk8"));
    configure(Key::RequireJdk, "1");
    configure(kSearchSequence, "Y");
    run();
    expectLoaded(jdk);
    // Shows that this log line is written in this form for a key that is opened, which gives the
    // absence of the 17.0.5 line its meaning.
    EXPECT_TRUE(logged(L"test key name 1.8.0_400 1.8.0_400"));
    EXPECT_FALSE(logged(L"test key name 17.0.5 17.0.5"));  // the JRE key was not opened
}

TEST_F(JvmLocations, PreferredLocationWinsOverTheSequenceAndMayBeEarlyAccess) {
    const std::wstring preferred = layRuntime(relative(L"mine"), {"22-ea"});
    // This runtime would satisfy the sequence configured below, so the preferred one wins by rank
    // and not for want of another.
    layRuntime(relative(L"jre"));
    CreateDirectoryW(relative(L".ostrand").c_str(), nullptr);
    // The path is the first line alone; the carriage return and the second line must not become
    // part of it, as the check of the logged location shows.
    ASSERT_TRUE(writeTextFile(relative(L".ostrand\\pref_jre.cfg"), utf8(relative(L"mine")) + "\r\nsecond line\r\n"));
    configure(kSearchSequence, "B.\\jre");
    run();
    expectLoaded(preferred);
    EXPECT_TRUE(logged(L"Has preferred location " + relative(L"mine")));
    EXPECT_TRUE(logged(L"Using preferred location"));
    EXPECT_FALSE(logged(L"Testing location .\\jre (type B)"));
}

TEST_F(JvmLocations, LocationFilesLieBelowTheInstallationDirectory) {
    const std::wstring installed = layRuntime(relative(L"recorded"));
    const std::wstring install = where.folder.subfolder(L"install\\.ostrand");
    ASSERT_TRUE(writeTextFile(install + L"\\inst_jre.cfg", utf8(relative(L"recorded")) + "\n"));
    // A relative installation directory is taken from the launcher's folder, so the file is looked
    // for in install\.ostrand and not in the .ostrand folder next to the launcher.
    configure(kInstallationDirectory, "install");
    // The sequence has to find nothing: the installer location is consulted after the first pass,
    // and a hit there would end the search before it.
    configure(kSearchSequence, "EUNSET_JAVA_VARIABLE");
    run();
    expectLoaded(installed);
    EXPECT_TRUE(logged(L"Has installer location " + relative(L"recorded")));
    EXPECT_TRUE(logged(L"Using installer location"));
    EXPECT_LT(logIndex(L"Testing location UNSET_JAVA_VARIABLE (type E)"), logIndex(L"Using installer location"));
}

TEST_F(JvmLocations, FallbackPassTakesARelativeRuntimeTheBoundsRejected) {
    const std::wstring exe = layRuntime(relative(L"jre"), {"1.8.0_292"});
    configure(kMinVersion, "17");
    // Version 1.8.0_292 is below the minimum of 17, so the first pass turns the runtime down. The
    // unset variable finds nothing either, which leads on to the fallback pass.
    configure(kSearchSequence, "B.\\jre;EUNSET_JAVA_VARIABLE");
    run();
    expectLoaded(exe);
    const int first = logIndex(L"Testing location .\\jre (type B)");
    const int fallback = logIndex(L"Testing relative location .\\jre");
    EXPECT_GE(first, 0);
    EXPECT_GT(fallback, first);
    // The search starts at the fallback line, so a similar line from the first pass cannot satisfy
    // the check.
    EXPECT_GT(logIndex(lowerCase(exe) + L" exists", fallback), fallback);
    EXPECT_GT(logIndex(L"Trying to load JVM-DLL from " + lowerCase(exe)), fallback);
    // No maximum is configured, so nothing follows the colon.
    EXPECT_TRUE(logged(L"MinVersion: 17, MaxVersion: "));
}

TEST_F(JvmLocations, AbsoluteEntryIsNotRetriedInTheFallbackPass) {
    layRuntime(relative(L"jre"), {"1.8.0_292"});
    configure(kMinVersion, "17");
    // Same runtime and same minimum as in the test before; the type of the entry makes the
    // difference between loading it and finding no JVM.
    configure(kSearchSequence, "A" + utf8(relative(L"jre")));
    run();
    EXPECT_EQ(result.exitCode, 1u);
    for (const std::wstring& line : log()) EXPECT_EQ(line.find(L"Testing relative location"), std::wstring::npos);
    EXPECT_TRUE(logged(L"ERROR: No JVM found"));
}

TEST_F(JvmLocations, HomeVariablesComeLastInTheirOrder) {
    const std::wstring runkoHome = layRuntime(relative(L"runko-home"));
    const std::wstring ostrandHome = layRuntime(relative(L"ostrand-home"));
    // Both runtimes are on disk, but just one variable is set, so this run shows that
    // OSTRAND_JAVA_HOME works by itself.
    environment[L"OSTRAND_JAVA_HOME"] = relative(L"ostrand-home");
    run();  // no search sequence at all
    expectLoaded(ostrandHome);
    EXPECT_GT(logIndex(L"Trying to load JVM-DLL from " + lowerCase(ostrandHome)),
              logIndex(L"Search sequence finished"));

    // Now both variables are set, and the change of result shows that RUNKO_JAVA_HOME goes first.
    environment[L"RUNKO_JAVA_HOME"] = relative(L"runko-home");
    run();
    expectLoaded(runkoHome);
}

TEST_F(JvmLocations, PathIsUnchangedAfterARuntimeThatDoesNotLoad) {
    const std::wstring broken = layRuntime(relative(L"broken"), {"17.0.2", JvmLibrary::Damaged});
    const std::wstring good = layRuntime(relative(L"good"));
    // PATH gets a known value so that the log lines can be compared with it exactly.
    const std::wstring path = L"C:\\windows\\system32;C:\\windows";
    environment[L"PATH"] = path;
    configure(Key::AddDllDirectories, "1");  // DLL directories too
    configure(kSearchSequence, "Bbroken;Bgood");
    run();
    expectLoaded(good);
    const std::wstring brokenBin = lowerCase(relative(L"broken")) + L"\\bin";
    const std::wstring goodBin = lowerCase(relative(L"good")) + L"\\bin";
    // The original value is set again after the library has been looked for in the broken runtime.
    const int restored = logIndex(L"Setting PATH " + path);
    EXPECT_GT(restored, logIndex(L"Trying " + brokenBin + L"\\jrockit\\jvm.dll (exists 0)"));
    // The next runtime's PATH is its bin directory in front of the old PATH,
    // with nothing of the runtime that failed.
    bool seen = false;
    // The loop checks just the lines it finds, so without seen it would also pass on a log that
    // has no such line.
    for (const std::wstring& line : log()) {
        if (line.rfind(L"Setting PATH ", 0) == 0 && line.find(goodBin + L";") != std::wstring::npos) {
            seen = true;
            EXPECT_EQ(line.find(brokenBin), std::wstring::npos) << utf8(line);
            // The good runtime's bin directory is followed directly by the original value, so
            // nothing was inserted between them.
            EXPECT_NE(line.find(goodBin + L";" + path), std::wstring::npos) << utf8(line);
        }
    }
    EXPECT_TRUE(seen);
    const int added = logIndex(L"Adding DLL directory " + brokenBin);
    EXPECT_GE(added, 0);
    // The directory of the broken runtime is removed after it was added. The search for a removal
    // after the good runtime's directory gives -1, the index logIndex returns when it finds
    // nothing.
    EXPECT_GT(logIndex(L"Removing DLL directory", added), added);
    const int addedGood = logIndex(L"Adding DLL directory " + goodBin);
    EXPECT_GT(addedGood, added);
    EXPECT_EQ(logIndex(L"Removing DLL directory", addedGood), -1);  // kept for the JVM that loaded
}

// Without key 154 neither the runtime's folders nor the native library
// directories become DLL directories; with it, both do.
TEST_F(JvmLocations, KeyOneFiftyFourAloneAddsDllDirectories) {
    const std::wstring exe = layRuntime(relative(L"jre"));
    CreateDirectoryW(relative(L"native").c_str(), nullptr);
    configure(kNativeLibraryDirectories, utf8(relative(L"native")));
    configure(kSearchSequence, "B.\\jre");
    // Reads the log anew at each call, so the result belongs to the latest run. 21 is the length
    // of the prefix "Adding DLL directory " with its final space; what remains is the path.
    const auto added = [this] {
        std::vector<std::wstring> directories;
        for (const std::wstring& line : log()) {
            if (line.rfind(L"Adding DLL directory ", 0) == 0) directories.push_back(line.substr(21));
        }
        return directories;
    };
    run();
    expectLoaded(exe);
    EXPECT_THAT(added(), ::testing::IsEmpty());
    configure(Key::AddDllDirectories, "1");
    run();
    expectLoaded(exe);
    EXPECT_THAT(added(), ::testing::Contains(relative(L"native")));
    // The runtime's folder is logged in lower case, the native library directory as it was
    // configured, so just this expectation is converted.
    EXPECT_THAT(added(), ::testing::Contains(lowerCase(relative(L"jre")) + L"\\bin"));
}

// Where the loader looks for the libraries jvm.dll needs: in the JVM
// library's own folder and (through PATH, or the DLL directories with key
// 154) the runtime's bin folder, never in the launcher's current directory.
TEST_F(JvmLocations, TheJvmLibrarysDependenciesAreNeverTakenFromTheCurrentDirectory) {
    const std::wstring dependency = binDirectory() + L"standins\\dependency\\runko-absent.dll";
    const struct {
        const char* name;
        const wchar_t* folder;  // below the test's folder
        bool loads;
    } cases[] = {
        {"current directory", L"cwd", false},
        {"the JVM library's folder", L"jre\\bin\\server", true},
        {"the runtime's bin folder", L"jre\\bin", true},
    };
    // Six runs: three places for the library, each with and without key 154. The expected outcome
    // of a place is the same in both modes.
    for (bool dllDirectories : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (dllDirectories ? ", key 154" : ""));
            // Both folders are removed first, because a copy left over from the case before would
            // let the library load from the wrong place.
            removeTree(relative(L"jre"));
            removeTree(relative(L"cwd"));
            layRuntime(relative(L"jre"), {"17.0.2", JvmLibrary::MissingDependency});
            CreateDirectoryW(relative(L"cwd").c_str(), nullptr);
            ASSERT_TRUE(CopyFileW(dependency.c_str(), (relative(c.folder) + L"\\runko-absent.dll").c_str(), FALSE));
            // The launcher runs in cwd, which has no jre folder, and ".\jre" still finds the
            // runtime: the entry counts from the launcher's folder, not from the current
            // directory.
            workingDirectory = relative(L"cwd");
            configure(kSearchSequence, "B.\\jre");
            configure(Key::AddDllDirectories, dllDirectories ? "1" : "0");
            run();
            EXPECT_EQ(logged(L"Loading of JVM-DLL successful"), c.loads) << result;
        }
    }
}

// Before Windows 10 a runtime's own ucrtbase.dll is loaded first. Wine reports
// the version a per-program setting asks for, so only this test's executable
// sees Windows 8.1.
TEST_F(JvmLocations, UcrtbaseIsPreloadedOnlyBeforeWindows10) {
    const std::wstring exe = layRuntime(relative(L"jre"));
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    // The system's own library serves as the runtime's copy, so it is a file that can really be
    // loaded.
    ASSERT_TRUE(CopyFileW((std::wstring(system) + L"\\ucrtbase.dll").c_str(),
                          relative(L"jre\\bin\\ucrtbase.dll").c_str(), FALSE));
    configure(kSearchSequence, "B.\\jre");
    run();
    expectLoaded(exe);
    EXPECT_FALSE(logged(L"Preloading ucrtbase.dll 4"));

    const std::wstring program = L"runkoucrt" + std::to_wstring(GetCurrentProcessId()) + L".exe";
    const std::wstring settings = L"Software\\Wine\\AppDefaults\\" + program;
    createRegistryKey(HKEY_CURRENT_USER, settings);
    setRegistryText(HKEY_CURRENT_USER, settings, L"Version", L"win81");
    // The setting goes by the name of the executable, so the new name is what changes the Windows
    // version the launcher sees. The process id in it keeps the setting from reaching other
    // programs.
    exeName = program;
    run();
    expectLoaded(exe);
    EXPECT_TRUE(logged(L"Preloading ucrtbase.dll 4"));
    EXPECT_FALSE(logged(L"Could not preload ucrtbase.dll"));
}

}  // namespace
}  // namespace runko::test
