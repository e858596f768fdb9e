// The jars runko-pack reads: what it finds in them, the build's checks
// against them and the runtime packaged beside the description, and
// runko-pack init, whose descriptions must build as they are written.
#include <gtest/gtest.h>

#include "jar_file.h"
#include "overlay_decode.h"
#include "overlay_file.h"
#include "pack_support.h"
#include "settings.h"

namespace runko::packtest {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The head ends with its own line break and no blank line, so a test can append more attributes of
// the main section directly after it.
const std::string kManifestHead = "Manifest-Version: 1.0\r\n";

// An application jar with a main class and, optionally, more manifest lines.
std::string appJar(const std::string& manifestLines = "", int major = 55) {
    // Each line passed in manifestLines must bring its own "\r\n", because the blank line that
    // closes the main section follows directly. The default class version 55 is Java 11.
    return makeJar(
        {{"META-INF/MANIFEST.MF", kManifestHead + "Main-Class: com.example.App\r\n" + manifestLines + "\r\n"},
         {"com/example/App.class", classFile(major)}});
}

// This jar has neither a manifest nor com.example.App, so it cannot answer a search for the main
// class and leads to no further jars.
std::string libraryJar() { return makeJar({{"org/lib/Util.class", classFile()}}); }

TEST(PackJarFile, ReadsManifestEntriesAndModule) {
    ScratchDir dir;
    // A long Class-Path continues on lines that begin with a blank.
    writeFile(dir / "a.jar", makeJar({{"META-INF/MANIFEST.MF",
                                       kManifestHead + "Main-Class: com.example.App\r\nClass-Path: lib/one.jar my%20lib"
                                                       "/t\r\n wo.jar\r\n\r\nName: other\r\nMain-Class: no.Such\r\n"},
                                      {"module-info.class", moduleInfo("com.example.app")},
                                      {"com/example/App.class", classFile(61)},
                                      {"META-INF/versions/17/com/example/New.class", classFile(61)}}));
    pack::JarFile jar;
    std::string error;
    ASSERT_TRUE(pack::readJarFile(dir / "a.jar", jar, error)) << error;
    EXPECT_EQ(jar.attribute("main-class"), "com.example.App");  // names are case-insensitive; later sections ignored
    EXPECT_EQ(jar.classPath(), (std::vector<std::string>{"lib/one.jar", "my lib/two.jar"}));
    EXPECT_EQ(jar.declaredModule(), "com.example.app");
    EXPECT_EQ(jar.mainClassMajorVersion, 61);
    EXPECT_TRUE(jar.hasClass("com.example.App"));
    // The entry is META-INF/versions/17/com/example/New.class, so the class is only found if the
    // versions/17 prefix is left out of its name.
    EXPECT_TRUE(jar.hasClass("com.example.New"));  // a versioned entry of a multi-release jar
    EXPECT_FALSE(jar.hasClass("com.example.Missing"));

    // The jar object is reused and still holds the first archive's results. This archive has no
    // module-info.class, so x.y can only come from the manifest, and it must replace
    // com.example.app from the read before.
    writeFile(dir / "auto.jar", makeJar({{"META-INF/MANIFEST.MF", kManifestHead + "Automatic-Module-Name: x.y\r\n"}}));
    ASSERT_TRUE(pack::readJarFile(dir / "auto.jar", jar, error)) << error;
    EXPECT_EQ(jar.declaredModule(), "x.y");

    // The text starts with the letters PK as a zip archive does, so looking at the first two bytes
    // alone would not reject it.
    writeFile(dir / "not.jar", "PK but not really a zip archive");
    EXPECT_FALSE(pack::readJarFile(dir / "not.jar", jar, error));
    EXPECT_TRUE(contains(error, "not a zip archive")) << error;
    // Version 52 gives the old spelling "1.8", while 61 gives plain "17" (61 - 44). A version
    // below those supported, here 50, gives an empty string instead of a number.
    EXPECT_EQ(pack::javaReleaseOfClassVersion(52), "1.8");
    EXPECT_EQ(pack::javaReleaseOfClassVersion(61), "17");
    EXPECT_EQ(pack::javaReleaseOfClassVersion(50), "");
}

// One mistake in a description, kept as a pair of forms that differ in a single setting. The wrong
// form must give the diagnostic and the right form must build under --strict without a word, which
// shows that the check fires for this setting and not for something else in the description.
struct JarMistake {
    const char* what;
    std::string description;  // "%S" for the settings that differ between the two forms
    // Either form may be empty when the point is that a setting is missing. The "%S" line then
    // stays as a blank line, so the lines after it keep their numbers in both forms.
    std::string wrong;
    std::string right;
    int line;  // of the diagnostic, in the wrong form
    // Compared as a part of the error output, so a row may give only the telling piece of a longer
    // message.
    const char* message;
    // True if the plain build still succeeds and writes its output; --strict then has to turn the
    // same message into an error.
    bool warning;
};

// Files every case may use: app.jar (main class com.example.App), lib/util.jar,
// lib/app.jar (the application in a folder), a runtime folder jre of Java 17.
void writeCaseFiles(const ScratchDir& dir) {
    writeFile(dir / "runko.exe", fakeLauncher());
    writeFile(dir / "app.jar", appJar());
    writeFile(dir / "cp-app.jar", appJar("Class-Path: lib/util.jar\r\n"));
    writeFile(dir / "util.jar", libraryJar());
    // Flags 0x0009 mean public static and 0x0001 public only. A stop method may take String[] or
    // nothing, so main and stop qualify. helper fails by its int parameter, and inst by not being
    // static alone, as its descriptor equals that of main.
    writeFile(dir / "stop-app.jar",
              makeJar({{"com/example/App.class",
                        classWithMethods("com/example/App", {{"main", "([Ljava/lang/String;)V", 0x0009},
                                                             {"stop", "()V", 0x0009},
                                                             {"helper", "(I)V", 0x0009},
                                                             {"inst", "([Ljava/lang/String;)V", 0x0001}})}}));
    // Only isHealthy and alive are public, static and of type ()Z. Each other method misses by its
    // signature or flags: boxed returns a Boolean object, deep takes an int, inst is not static,
    // and main returns nothing.
    writeFile(dir / "health-app.jar",
              makeJar({{"com/example/App.class",
                        classWithMethods("com/example/App", {{"main", "([Ljava/lang/String;)V", 0x0009},
                                                             {"isHealthy", "()Z", 0x0009},
                                                             {"alive", "()Z", 0x0009},
                                                             {"boxed", "()Ljava/lang/Boolean;", 0x0009},
                                                             {"deep", "(I)Z", 0x0009},
                                                             {"inst", "()Z", 0x0001}})}}));
    // The folder jre holds nothing but this file, so the version the checks report, 17.0.15, has
    // to be read from its text and not by starting a Java program.
    writeFile(dir / "jre/release",
              "IMPLEMENTOR=\"Debian\"\nJAVA_VERSION=\"17.0.15\"\nJAVA_RUNTIME_VERSION=\"17.0.15+6\"\n");
}

// These fragments are three lines each, which the line numbers in kMistakes count on. They must
// also stay above kMistakes, which copies them while it is initialized: objects of one source file
// are initialized in the order of their definitions.
const std::string kApp = "[[files]]\nname = \"app.jar\"\nsource = \"app.jar\"\n";
// The jar is packed under the name app.jar although its source is stop-app.jar, so the diagnostics
// are expected to say "in app.jar".
const std::string kStopApp = "[[files]]\nname = \"app.jar\"\nsource = \"stop-app.jar\"\n";
const std::string kUtilInLib = "[[files]]\nname = \"lib/util.jar\"\nsource = \"util.jar\"\n";

const JarMistake kMistakes[] = {
    {"main class misspelt", "[java]\n%S\n" + kApp, "main_class = \"com.example.Ap\"",
     "main_class = \"com.example.App\"", 2,
     "java.main_class com.example.Ap is in none of the jars the package includes or names (looked in app.jar): "
     "check its spelling",
     false},
    {"main class only from a scanned folder", "[java]\n%S\nclass_path = [{ scan = \"lib\" }]\n" + kApp,
     "main_class = \"com.example.Main\"", "main_class = \"com.example.App\"", 2,
     "is in none of the jars the package includes or names; it can only come from lib at run time", true},
    {"main class in a jar no entry reaches",
     "[java]\nmain_class = \"com.example.App\"\n%S\n[[files]]\nname = \"lib/app.jar\"\nsource = \"app.jar\"\n", "",
     "class_path = [{ archive = \"%RUNKO_TEMPDIR%\\\\lib\\\\app.jar\" }]", 2,
     "is in lib/app.jar, which no class path entry reaches: add { archive = \"%RUNKO_TEMPDIR%\\\\lib\\\\app.jar\" }",
     false},
    {"included jar in a folder, reached by nothing",
     "[java]\nmain_class = \"com.example.App\"\n%S\n" + kApp + kUtilInLib, "",
     "class_path = [{ scan = \"%RUNKO_TEMPDIR%\\\\lib\" }]", 7,
     "included archive lib/util.jar is on no class path or module path", true},
    {"included jar reached through the manifest's Class-Path",
     "[java]\nmain_class = \"com.example.App\"\n[[files]]\nname = \"app.jar\"\nsource = \"%S\"\n" + kUtilInLib,
     "app.jar", "cp-app.jar", 6, "included archive lib/util.jar is on no class path", true},
    {"application jar moved to the module path", "[java]\nmain_class = \"com.example.App\"\n%S\n" + kApp,
     "module_path = [{ scan = \"mods\" }]", "class_path = [{ scan = \"mods\" }]", 3,
     "java.main_class com.example.App is a class path main class, but app.jar, which holds it, goes onto the "
     "module path",
     false},
    {"stop class misspelt", "[java]\nmain_class = \"com.example.App\"\n%S\n" + kStopApp,
     "stop_class = \"com.example.Ap\"", "stop_class = \"com.example.App\"", 3,
     "java.stop_class com.example.Ap is in none of the jars the package includes or names: check its spelling", false},
    {"stop method missing",
     "[java]\nmain_class = \"com.example.App\"\nstop_class = \"com.example.App\"\n%S\n" + kStopApp,
     "stop_method = \"halt\"", "stop_method = \"stop\"", 4,
     "java.stop_method halt is not a public static method of com.example.App (in app.jar) taking String[] or "
     "nothing; its public static methods: main, stop, helper",
     false},
    {"stop method not static",
     "[java]\nmain_class = \"com.example.App\"\nstop_class = \"com.example.App\"\n%S\n" + kStopApp,
     "stop_method = \"inst\"", "stop_method = \"main\"", 4, "java.stop_method inst is not a public static method",
     false},
    {"stop method with other parameters",
     "[java]\nmain_class = \"com.example.App\"\nstop_class = \"com.example.App\"\n%S\n" + kStopApp,
     "stop_method = \"helper\"", "", 4, "java.stop_method helper is not a public static method", false},
    {"minimum above the packaged runtime", "[java]\nmain_class = \"com.example.App\"\n%S\n" + kApp,
     "min_version = \"21\"", "min_version = \"17\"", 3,
     "java.min_version \"21\" excludes the runtime packaged as jre beside the description (Java 17.0.15, from "
     "jre/release)",
     false},
    {"maximum below the packaged runtime", "[java]\nmain_class = \"com.example.App\"\n%S\n" + kApp,
     "max_version = \"11\"", "max_version = \"17.0\"", 3,
     "java.max_version \"11\" excludes the runtime packaged as jre", false},
};

// Replaces the first "%S" only, in a copy, so the table row stays usable for the other form. A
// description without "%S" makes replace throw std::out_of_range, so each row needs one.
std::string withSetting(std::string description, const std::string& setting) {
    return description.replace(description.find("%S"), 2, setting);
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// JarMistake. Without it a failure would print the parameter as raw bytes.
void PrintTo(const JarMistake& mistake, std::ostream* out) { *out << mistake.what; }

class PackJarChecks : public ::testing::TestWithParam<JarMistake> {};

TEST_P(PackJarChecks, FiresWithLineAndHintAndPassesOnTheCorrectForm) {
    const JarMistake& c = GetParam();
    ScratchDir dir;
    writeCaseFiles(dir);
    const auto build = [&](const std::string& description, bool strict) {
        writeFile(dir / "service.toml", description);
        std::vector<std::string> args = {"build", (dir / "service.toml").string(), "-l", (dir / "runko.exe").string(),
                                         "-o",    (dir / "out.exe").string(),      "-q"};
        if (strict) args.push_back("--strict");
        // The output of an earlier build in the same folder would make the later fs::exists checks
        // meaningless. Before the first build there is nothing to remove, and fs::remove then just
        // returns false.
        fs::remove(dir / "out.exe");
        return runPack(args);
    };
    const std::string wrong = withSetting(c.description, c.wrong);
    const RunResult result = build(wrong, false);
    const std::string where = (dir / "service.toml").string() + ":" + std::to_string(c.line) + ":";
    const std::string kind = c.warning ? ": warning: " : ": error: ";
    EXPECT_TRUE(contains(result.err, where)) << result.err << "in:\n" << wrong;
    EXPECT_TRUE(contains(result.err, kind + "")) << result.err;
    EXPECT_TRUE(contains(result.err, c.message)) << result.err;
    EXPECT_EQ(result.exitCode, c.warning ? 0 : 1) << result.err;
    EXPECT_EQ(fs::exists(dir / "out.exe"), c.warning);
    // The same description is built again with --strict: same place and same message, but now as
    // an error, with exit code 1 and no output file.
    if (c.warning) {
        const RunResult strict = build(wrong, true);
        EXPECT_EQ(strict.exitCode, 1) << strict.err;
        EXPECT_TRUE(contains(strict.err, where) && contains(strict.err, ": error: ") && contains(strict.err, c.message))
            << strict.err;
        EXPECT_FALSE(fs::exists(dir / "out.exe"));
    }
    const std::string right = withSetting(c.description, c.right);
    // --strict makes a leftover warning fail the build, and the empty error output below shows
    // that the right form draws no diagnostic of another kind either.
    const RunResult good = build(right, true);
    EXPECT_EQ(good.exitCode, 0) << good.err << "in:\n" << right;
    EXPECT_EQ(good.err, "");
}

INSTANTIATE_TEST_SUITE_P(Mistakes, PackJarChecks, ::testing::ValuesIn(kMistakes),
                         [](const ::testing::TestParamInfo<JarMistake>& info) {
                             // GoogleTest does not accept blanks or punctuation in test names, so
                             // "main class misspelt" becomes main_class_misspelt. Two rows must
                             // not become equal this way, since the names have to be unique. The
                             // cast keeps a negative char away from std::isalnum, where it would
                             // be undefined behaviour.
                             std::string name = info.param.what;
                             for (char& ch : name) ch = std::isalnum(uint8_t(ch)) ? ch : '_';
                             return name;
                         });

// java.health_class and health_method against the packaged jar: the Java
// side calls a public static boolean method without arguments, nothing else.
// Without [service.watchdog] nothing calls it, which is a warning.
TEST(PackJarChecks, HealthMethodIsAPublicStaticBooleanMethodWithoutArguments) {
    struct Case {
        const char* settings;
        int line;             // of the diagnostic; 0: none but the watchdog's warning
        const char* message;  // an error
    };
    const Case cases[] = {
        {"health_class = \"com.example.App\"", 0, ""},
        {"health_class = \"com.example.App\"\nhealth_method = \"alive\"", 0, ""},
        {"health_class = \"com.example.Ap\"", 3,
         "java.health_class com.example.Ap is in none of the jars the package includes or names: check its spelling"},
        {"health_class = \"com.example.App\"\nhealth_method = \"boxed\"", 4,
         "java.health_method boxed is not a public static boolean method of com.example.App (in app.jar) without "
         "arguments; its public static methods: main, isHealthy, alive, boxed, deep"},
        {"health_class = \"com.example.App\"\nhealth_method = \"deep\"", 4,
         "java.health_method deep is not a public static boolean method"},
        {"health_class = \"com.example.App\"\nhealth_method = \"inst\"", 4,
         "java.health_method inst is not a public static boolean method"},
        {"health_class = \"com.example.App\"\nhealth_method = \"main\"", 4,
         "java.health_method main is not a public static boolean method"},
    };
    ScratchDir dir;
    writeCaseFiles(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        writeFile(dir / "service.toml", std::string("[java]\nmain_class = \"com.example.App\"\n") + c.settings +
                                            "\n[[files]]\nname = \"app.jar\"\nsource = \"health-app.jar\"\n");
        fs::remove(dir / "out.exe");
        const RunResult result = runPack({"build", (dir / "service.toml").string(), "-l", (dir / "runko.exe").string(),
                                          "-o", (dir / "out.exe").string(), "-q"});
        const std::string where = (dir / "service.toml").string() + ":";
        if (c.line == 0) {
            EXPECT_EQ(result.exitCode, 0) << result.err;
            // The whole error output is compared, not a part of it, so a second diagnostic would
            // fail the test. The exit code stays 0 because this build runs without --strict.
            EXPECT_EQ(result.err, where +
                                      "3:1: warning: java.health_class is not used without [service.watchdog]: only "
                                      "the watchdog's health check calls the health method; set "
                                      "service.watchdog.interval and timeout\n");
        } else {
            EXPECT_EQ(result.exitCode, 1) << result.err;
            EXPECT_TRUE(contains(result.err, where + std::to_string(c.line) + ":")) << result.err;
            EXPECT_TRUE(contains(result.err, std::string(": error: ") + c.message)) << result.err;
            EXPECT_FALSE(fs::exists(dir / "out.exe"));
        }
    }
}

// With the watchdog the health method is called: no warning then.
TEST(PackJarChecks, HealthMethodWithTheWatchdogBuildsStrictly) {
    // GTEST_SKIP returns from the test at once, so nothing is built when the settings table does
    // not know the interval.
    if (!pack::findSetting("service.watchdog", "interval")) GTEST_SKIP() << "runko-pack has no [service.watchdog] yet";
    ScratchDir dir;
    writeCaseFiles(dir);
    // The health settings are the ones that draw the warning when the watchdog section is absent.
    // With --strict that warning would fail the build, so exit code 0 and an empty error output
    // show that it is gone.
    writeFile(dir / "service.toml",
              "[service.watchdog]\ninterval = 5\ntimeout = 30\n[java]\nmain_class = \"com.example.App\"\n"
              "health_class = \"com.example.App\"\n[[files]]\nname = \"app.jar\"\nsource = \"health-app.jar\"\n");
    const RunResult result = runPack({"build", (dir / "service.toml").string(), "-l", (dir / "runko.exe").string(),
                                      "-o", (dir / "out.exe").string(), "-q", "--strict"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
}

// A main class of the Java runtime itself is in no application jar.
TEST(PackJarChecks, MainClassOfTheRuntimeItselfIsNotLookedFor) {
    ScratchDir dir;
    writeCaseFiles(dir);
    // app.jar does not hold this class, so a search of the packaged jars would end in the "none of
    // the jars" error.
    writeFile(dir / "service.toml", "[java]\nmain_class = \"jdk.jfr.internal.tool.Main\"\n" + kApp);
    const RunResult result = runPack({"build", (dir / "service.toml").string(), "-l", (dir / "runko.exe").string(),
                                      "-o", (dir / "out.exe").string(), "-q", "--strict"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

// Files given on the command line (as the Maven plugin gives the project's
// jars) are included and checked like [[files]] entries.
TEST(PackJarChecks, CommandLineFilesAreIncludedAndChecked) {
    ScratchDir dir;
    writeCaseFiles(dir);
    // The description has no [[files]] entry, so com.example.App can only be found in the jar that
    // comes from the command line.
    writeFile(dir / "service.toml", "[java]\nmain_class = \"com.example.App\"\n");
    const std::vector<std::string> base = {"build", (dir / "service.toml").string(), "-l", (dir / "runko.exe").string(),
                                           "-o",    (dir / "out.exe").string(),      "-q"};
    std::vector<std::string> args = base;
    // Covers both spellings of the option, with the value as the next argument and joined by "=".
    // In the joined one the first "=" ends the option and the next one separates the name in the
    // package from the path.
    args.insert(args.end(), {"--include", "app.jar=" + (dir / "app.jar").string(),
                             "--include=lib/u.jar=" + (dir / "util.jar").string()});
    RunResult result = runPack(args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(contains(result.err, "warning: included archive lib/u.jar is on no class path")) << result.err;
    format::DecodedOverlay overlay;
    std::string error;
    ASSERT_TRUE(pack::decodeOverlayFile((dir / "out.exe").string(), overlay, error)) << error;
    ASSERT_EQ(overlay.files.size(), 3u);
    EXPECT_EQ(overlay.files[0].name, "app.jar");
    EXPECT_EQ(overlay.files[1].name, "lib\\u.jar");

    // Three malformed values: no "=" at all, a name that leads out of the folder through "..", and
    // an empty name. Each run starts from a fresh copy of base, so one bad value cannot hide
    // behind another.
    for (const std::string& bad : std::vector<std::string>{"app.jar", "../x.jar=" + (dir / "app.jar").string(), "=x"}) {
        args = base;
        args.insert(args.end(), {"--include", bad});
        result = runPack(args);
        EXPECT_EQ(result.exitCode, 1) << bad;
        EXPECT_TRUE(contains(result.err, "--include: error:")) << result.err;
    }
    args = base;
    // Here the value is well formed and only the file is absent, so the message has to name the
    // file and not the form of the option.
    args.insert(args.end(), {"--include", "app.jar=" + (dir / "missing.jar").string()});
    result = runPack(args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(contains(result.err, "missing.jar does not exist")) << result.err;
}

// A description that already lists the file the build includes (one that
// runko-pack init wrote for the project's jar) builds; one that lists another
// file under that name is refused, naming its [[files]] entry and the way out.
TEST(PackJarChecks, CommandLineFileUnderANameTheDescriptionUses) {
    ScratchDir dir;
    writeCaseFiles(dir);
    writeFile(dir / "service.toml",
              "[java]\nmain_class = \"com.example.App\"\n\n[[files]]\nname = \"app.jar\"\nsource = \"app.jar\"\n");
    const std::vector<std::string> base = {"build", (dir / "service.toml").string(), "-l", (dir / "runko.exe").string(),
                                           "-o",    (dir / "out.exe").string(),      "-q"};
    std::vector<std::string> args = base;
    // Name and path are both spelled differently from the entry: APP.jar differs in case, and the
    // path goes through ".". The build must still see the same name and the same file, and pack it
    // once.
    args.insert(args.end(), {"--include", "APP.jar=" + (dir / "." / "app.jar").string()});
    RunResult result = runPack(args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    format::DecodedOverlay overlay;
    std::string error;
    ASSERT_TRUE(pack::decodeOverlayFile((dir / "out.exe").string(), overlay, error)) << error;
    EXPECT_EQ(overlay.files.size(), 2u);  // app.jar once, and the runtime jar

    args = base;
    args.insert(args.end(), {"--include", "app.jar=" + (dir / "util.jar").string()});
    result = runPack(args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(contains(result.err,
                         "--include: error: the name \"app.jar\" is already used by the [[files]] entry "
                         "on line 4 (source \"app.jar\"), a different file; remove that entry"))
        << result.err;
}

// runko-pack init, then runko-pack build of what it wrote, unedited.
struct Initialized {
    RunResult init;
    std::string text;
    RunResult build;
    // Filled only when the build succeeded. Otherwise it stays empty, and configValue gives
    // "<absent>" for every key.
    format::DecodedOverlay overlay;
};

// The description goes into the subfolder out, apart from the jar, so init has to write sources
// that lead back with "..". Nothing in out is cleared, so a second call with the same folder meets
// the description of the first. The build runs even if init failed, so callers have to look at
// init.exitCode first.
Initialized initAndBuild(const ScratchDir& dir, const fs::path& jar, const std::vector<std::string>& more = {}) {
    Initialized r;
    writeFile(dir / "runko.exe", fakeLauncher());
    std::vector<std::string> args = {"init", jar.string(), "-o", (dir / "out/service.toml").string()};
    args.insert(args.end(), more.begin(), more.end());
    fs::create_directories(dir / "out");
    r.init = runPack(args);
    r.text = readFile(dir / "out/service.toml");
    // With --strict, a description from init that draws even a warning counts as one that does not
    // build.
    r.build = runPack({"build", (dir / "out/service.toml").string(), "-l", (dir / "runko.exe").string(), "-o",
                       (dir / "out/app.exe").string(), "--strict"});
    std::string error;
    if (r.build.exitCode == 0) pack::decodeOverlayFile((dir / "out/app.exe").string(), r.overlay, error);
    return r;
}

// Returns the first entry with the key. The marker "<absent>" keeps a missing entry apart from one
// whose value is empty.
std::string configValue(const format::DecodedOverlay& overlay, int32_t key) {
    for (const format::ConfigEntry& entry : overlay.tables.config) {
        if (entry.key == key) return entry.value;
    }
    return "<absent>";
}

TEST(PackInit, WritesADescriptionThatBuildsAsItIs) {
    ScratchDir dir;
    writeFile(dir / "my-app-1.2.0-SNAPSHOT.jar", appJar("", 52));
    const Initialized r = initAndBuild(dir, dir / "my-app-1.2.0-SNAPSHOT.jar");
    ASSERT_EQ(r.init.exitCode, 0) << r.init.err;
    // The count leaves out the runtime jar: init reports 1 included jar, while the finished
    // package below holds 2 files.
    EXPECT_EQ(r.init.out,
              "wrote " + (dir / "out/service.toml").string() + ": main class com.example.App, 1 included jar\n");
    ASSERT_EQ(r.build.exitCode, 0) << r.build.err << r.text;
    EXPECT_EQ(r.build.err, "");
    // The name comes from the jar's file name without its version, so my-app-1.2.0-SNAPSHOT gives
    // my-app. The log file below is named after the same short form, while the packed jar keeps
    // its full name.
    EXPECT_EQ(configValue(r.overlay, 101), "my-app");
    EXPECT_EQ(configValue(r.overlay, 122), "com.example.App");
    EXPECT_EQ(configValue(r.overlay, 128), "Bjre;EJAVA_HOME;Y;S");
    EXPECT_EQ(configValue(r.overlay, 105), "logs\\my-app-output.log");
    EXPECT_EQ(configValue(r.overlay, 146), "%RUNKO_EXEDIR%");
    ASSERT_EQ(r.overlay.files.size(), 2u);
    EXPECT_EQ(r.overlay.files[0].name, "my-app-1.2.0-SNAPSHOT.jar");
    EXPECT_TRUE(contains(r.text, "source = \"../my-app-1.2.0-SNAPSHOT.jar\"")) << r.text;
    EXPECT_TRUE(contains(r.text, "# vm_parameters = ")) << r.text;  // the most used settings, commented out
    EXPECT_FALSE(contains(r.text, "\nmin_version = ")) << r.text;   // Java 11 bytecode: the default bound
}

TEST(PackInit, PacksTheJarsOfTheClassPathAndReadsTheModule) {
    ScratchDir dir;
    // The Class-Path mixes the cases init has to tell apart: a jar beside the application, one in
    // a folder, one two folders deep, and a folder of classes, which is no jar to pack.
    writeFile(dir / "app.jar",
              makeJar({{"META-INF/MANIFEST.MF", kManifestHead + "Main-Class: com.example.App\r\nClass-Path: "
                                                                "util.jar lib/dep.jar deep/er/x.jar classes/\r\n"},
                       {"module-info.class", moduleInfo("com.example.app")},
                       {"com/example/App.class", classFile(61)}}));
    writeFile(dir / "util.jar", libraryJar());
    // A jar of the Class-Path brings its own Class-Path, relative to its folder.
    writeFile(dir / "lib/dep.jar", makeJar({{"META-INF/MANIFEST.MF", kManifestHead + "Class-Path: more.jar\r\n"}}));
    // A Class-Path that leads back to a jar already planned packs it once.
    writeFile(dir / "lib/more.jar", makeJar({{"META-INF/MANIFEST.MF", kManifestHead + "Class-Path: dep.jar\r\n"}}));
    writeFile(dir / "deep/er/x.jar", libraryJar());
    const Initialized r = initAndBuild(dir, dir / "app.jar");
    ASSERT_EQ(r.init.exitCode, 0) << r.init.err;
    ASSERT_EQ(r.build.exitCode, 0) << r.build.err << r.text;
    EXPECT_EQ(r.build.err, "");
    std::vector<std::string> names;
    for (const auto& file : r.overlay.files) names.push_back(file.name);
    // The jars named by app.jar come first, in their order, and only then those they name
    // themselves, so lib\more.jar follows x.jar. lib/dep.jar and lib/more.jar name each other, yet
    // each appears once. The jar from deep/er is packed as plain x.jar, without its folders.
    EXPECT_EQ(names, (std::vector<std::string>{"app.jar", "util.jar", "lib\\dep.jar", "x.jar", "lib\\more.jar",
                                               "runko-runtime.jar"}));
    // Only the two jars in lib need entries of their own; app.jar, util.jar and x.jar lie at the
    // top of the package and are not listed here.
    EXPECT_EQ(configValue(r.overlay, 121), "A0%RUNKO_TEMPDIR%\\lib\\dep.jar;A0%RUNKO_TEMPDIR%\\lib\\more.jar");
    EXPECT_EQ(configValue(r.overlay, 126), "17");  // the main class is Java 17 bytecode
    // The module form is offered only as a comment, because the jar declares a module but the
    // description written starts the class from the class path.
    EXPECT_TRUE(contains(r.text, "# main_class = \"com.example.app/com.example.App\"")) << r.text;
    EXPECT_TRUE(contains(r.text, "Class-Path entry classes/ is left out: a folder")) << r.text;
}

TEST(PackInit, RefusesWhatWouldNotBuildAndNeverReplacesAFile) {
    ScratchDir dir;
    writeFile(dir / "plain.jar", makeJar({{"com/example/App.class", classFile()}}));
    Initialized r = initAndBuild(dir, dir / "plain.jar");
    EXPECT_EQ(r.init.exitCode, 1);
    EXPECT_TRUE(contains(r.init.err, "its manifest names no Main-Class; give the class to start with --main-class"))
        << r.init.err;
    // A refused init leaves no description behind. The next call, in the same folder, relies on
    // that, or it would be refused for the file that is there.
    EXPECT_FALSE(fs::exists(dir / "out/service.toml"));

    r = initAndBuild(dir, dir / "plain.jar", {"--main-class", "com.example.App"});
    ASSERT_EQ(r.init.exitCode, 0) << r.init.err;
    EXPECT_EQ(r.build.exitCode, 0) << r.build.err;
    const std::string written = readFile(dir / "out/service.toml");
    // The description of the call before is still there. The other main class would change its
    // text, so comparing the text afterwards shows whether the file was touched.
    r = initAndBuild(dir, dir / "plain.jar", {"--main-class", "com.example.Other"});
    EXPECT_EQ(r.init.exitCode, 1);
    EXPECT_TRUE(contains(r.init.err, "already exists; runko-pack init does not replace it")) << r.init.err;
    EXPECT_EQ(readFile(dir / "out/service.toml"), written);
    // Without this, the next init would be refused because the file exists, and its Class-Path
    // error would not be reached.
    fs::remove(dir / "out/service.toml");

    writeFile(dir / "broken.jar", appJar("Class-Path: gone.jar\r\n"));
    r = initAndBuild(dir, dir / "broken.jar");
    EXPECT_EQ(r.init.exitCode, 1);
    EXPECT_TRUE(contains(r.init.err, "its Class-Path names gone.jar, which is not there")) << r.init.err;
    EXPECT_FALSE(fs::exists(dir / "out/service.toml"));
    // Exit code 2 stands for a command line that is incomplete, here without a jar, and 1 for a
    // request that was understood but refused.
    EXPECT_EQ(runPack({"init"}).exitCode, 2);
}

}  // namespace
}  // namespace runko::packtest
