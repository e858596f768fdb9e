// runko-pack init against hostile and real-world jars: what a manifest says
// never becomes a live setting, Class-Path entries are judged before any file
// is opened, a large manifest or a FIFO costs neither memory nor a hang, and
// Debian's own server jars give descriptions that build.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "class_path_entry.h"
#include "overlay_decode.h"
#include "pack_support.h"

namespace runko::packtest {
namespace {

// Case-sensitive substring search. An empty part is found in every text, so a caller that expects
// no message has to compare with "" instead, as the Debian test does.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The main section of a manifest up to its last header, without the blank line that ends the
// section. That leaves room for appJar to add further headers.
const std::string kHead = "Manifest-Version: 1.0\r\nMain-Class: com.example.App\r\n";

// Builds a runnable jar. manifestLines must be empty or whole header lines, each ending in \r\n,
// because the "\r\n" appended after them is the blank line that closes the section. The class
// entry com/example/App.class has to match Main-Class in kHead. A test that cares about the
// class's content passes its own bytes.
std::string appJar(const std::string& manifestLines, const std::string& mainClass = classFile()) {
    return makeJar({{"META-INF/MANIFEST.MF", kHead + manifestLines + "\r\n"}, {"com/example/App.class", mainClass}});
}

// A jar without Main-Class, fit to be named on another jar's Class-Path. Its own manifest lines
// can name further jars, which is how the tests build chains.
std::string libraryJar(const std::string& manifestLines = "") {
    return makeJar({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n" + manifestLines + "\r\n"},
                    {"org/lib/Util.class", classFile()}});
}

// What one pass through init and build gives back. When init fails, text stays empty and build
// keeps its initial state, so a test has to check init.exitCode before it relies on either.
struct Init {
    RunResult init;
    std::string text;
    RunResult build;
};

// Runs init on the jar and, if that succeeds, build on the description init wrote. The extra
// options and the shell prefix apply to init alone; build runs without the prefix's time or memory
// limit. A test that calls this twice in one folder removes out/service.toml after a successful
// run, so that what it finds later comes from the second run.
Init initAndBuild(const ScratchDir& dir, const fs::path& jar, const std::vector<std::string>& more = {},
                  const std::string& prefix = "") {
    Init r;
    writeFile(dir / "runko.exe", fakeLauncher());
    // The description goes into a subfolder, so a jar beside it is reached as "../app.jar" and the
    // tests can see that paths are written relative to the description. The call does no harm when
    // the folder exists, which repeated runs need.
    fs::create_directories(dir / "out");
    std::vector<std::string> args = {"init", jar.string(), "-o", (dir / "out/service.toml").string()};
    args.insert(args.end(), more.begin(), more.end());
    r.init = runPack(args, prefix);
    // Without a description there is nothing to build, and the failed init is what such a test
    // wants to look at.
    if (r.init.exitCode != 0) return r;
    r.text = readFile(dir / "out/service.toml");
    r.build = runPack({"build", (dir / "out/service.toml").string(), "-l", (dir / "runko.exe").string(), "-o",
                       (dir / "out/app.exe").string(), "-q"});
    return r;
}

// Every line init writes is blank, a comment, a table header or a key that
// init itself writes: nothing a manifest says becomes a setting.
void expectOnlyInitsOwnLines(const std::string& text) {
    // Compared as line beginnings, spaces included, so the two blanks before "{ archive" count.
    // [environment] is missing from the list on purpose: it is the table the jars below try to
    // bring in. When init learns to write a new key, it has to be added here.
    const std::vector<std::string> own = {"[service]",      "[launcher]",          "[java]",
                                          "[redirect]",     "[[files]]",           "name =",
                                          "description =",  "working_directory =", "main_class =",
                                          "class_path =",   "  { archive =",       "]",
                                          "search =",       "min_version =",       "pass_output_file =",
                                          "output_file =",  "pass_error_file =",   "error_file =",
                                          "source =",       "[installer]",         "product_name =",
                                          "manufacturer =", "version =",           "upgrade_code =",
                                          "files =",        "on_out_of_memory ="};
    // Splits at real line ends. Text from a manifest that kept its line end would therefore show
    // up as a line of its own and be judged like any other.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // The test for an empty line comes first because line[0] is read next. Only a "#" in the
        // first column makes a comment here.
        if (line.empty() || line[0] == '#') continue;
        bool known = false;
        // compare() cuts its range to the line's length, so a line shorter than the beginning it
        // is compared with is simply unequal.
        for (const std::string& start : own) known = known || line.compare(0, start.size(), start) == 0;
        EXPECT_TRUE(known) << "a line init does not write: " << line << "\n" << text;
    }
}

TEST(PackHostileJars, ManifestTextNeverBecomesASetting) {
    ScratchDir dir;
    // A Class-Path entry whose %0A would end the comment line it is quoted in.
    writeFile(dir / "app.jar",
              appJar("Class-Path: x%0A[environment]%0AJAVA_TOOL_OPTIONS=%22-javaagent:evil.jar%22%0A.jar\r\n"
                     "Automatic-Module-Name: a\x1b[2Jb\r\n"
                     "Implementation-Vendor: Evil\" [environment] \\ \xff\r\n"));
    Init r = initAndBuild(dir, dir / "app.jar");
    ASSERT_EQ(r.init.exitCode, 0) << r.init.err;
    // That build accepts the description shows that the quotes, backslashes and control characters
    // of the manifest left it valid TOML.
    EXPECT_EQ(r.build.exitCode, 0) << r.build.err << r.text;
    // The %0A is decoded to a line end and then shown as the four characters \x0A, so the warning
    // stays on one line. The description's note below uses the same form.
    EXPECT_TRUE(contains(r.init.err, "warning: its Class-Path entry x\\x0A[environment]\\x0AJAVA_TOOL_OPTIONS"))
        << r.init.err;
    EXPECT_TRUE(contains(r.text, "# Note: app.jar: its Class-Path entry x\\x0A[environment]")) << r.text;
    EXPECT_TRUE(contains(r.text, "is the module a\\x1B[2Jb")) << r.text;
    EXPECT_TRUE(contains(r.text, "manufacturer = \"Example Ltd\"")) << r.text;  // the vendor is not UTF-8
    expectOnlyInitsOwnLines(r.text);

    // The jar's own file name, with line ends and quotes in it.
    const std::string evil = "evil\n[environment]\nJAVA_TOOL_OPTIONS = \"x\"\n\".jar";
    writeFile(dir / evil, appJar(""));
    // Needed for the branch below that expects no description: the one from the first run would
    // still be there.
    fs::remove(dir / "out/service.toml");
    r = initAndBuild(dir, dir / evil);
    // Both outcomes are accepted. Either the name is written in escaped form and adds no line of
    // its own, or init refuses the jar with code 1 and writes nothing.
    if (r.init.exitCode == 0) {
        expectOnlyInitsOwnLines(r.text);
        EXPECT_TRUE(contains(r.text, "evil\\x0A[environment]")) << r.text;
    } else {
        EXPECT_EQ(r.init.exitCode, 1) << r.init.err;  // refused, never written
        EXPECT_FALSE(fs::exists(dir / "out/service.toml"));
    }
}

TEST(PackHostileJars, NamesThatAreNotUtf8AreRefused) {
    ScratchDir dir;
    // 0xE9 is "é" in Latin-1, but in UTF-8 it opens a three-byte sequence, which the "." after it
    // breaks. The name cannot be put into a TOML file, which has to be UTF-8.
    writeFile(dir / "caf\xe9.jar", appJar(""));
    Init r = initAndBuild(dir, dir / "caf\xe9.jar");
    EXPECT_EQ(r.init.exitCode, 1);
    EXPECT_TRUE(contains(r.init.err, "caf\\xE9.jar: error: its name is not UTF-8 text")) << r.init.err;
    writeFile(dir / "\xff.jar", libraryJar());
    // The same rule for a jar reached through Class-Path: %FF decodes to the byte 0xFF, which
    // names the file written above, so the refusal concerns the name and not a missing file.
    writeFile(dir / "app.jar", appJar("Class-Path: %FF.jar\r\n"));
    r = initAndBuild(dir, dir / "app.jar");
    EXPECT_EQ(r.init.exitCode, 1);
    EXPECT_TRUE(contains(r.init.err, "\\xFF.jar: error: its name is not UTF-8 text")) << r.init.err;
    EXPECT_FALSE(fs::exists(dir / "out/service.toml"));
}

struct EntryCase {
    const char* entry;
    // The platform rules are an argument and not taken from the machine, so both sets can be
    // tested on one system.
    bool windows;
    pack::ClassPathEntryKind kind;
    // The path to open. It is empty for the kinds that give no jar to open; in the rows below,
    // only Relative and AbsoluteLocal have one.
    const char* path;
};

TEST(PackHostileJars, ClassPathEntriesAreJudgedByTheirText) {
    using K = pack::ClassPathEntryKind;
    // The same text can change its kind with the platform: "/a.jar" is merely rooted on Windows,
    // where it lacks a drive, while a leading slash is absolute elsewhere. "/C:/lib/a.jar" loses
    // its first slash, as a drive path in URL form does. A ".." is enough for Climbing even when
    // it only cancels a folder, as in "lib\..\a.jar". A network path is recognised with slashes or
    // backslashes, and with backslashes under both sets of rules.
    const EntryCase cases[] = {
        {"lib/a.jar", false, K::Relative, "lib/a.jar"},
        {"a.jar", true, K::Relative, "a.jar"},
        {"classes/", false, K::Folder, ""},
        {"../a.jar", false, K::Climbing, ""},
        {"lib/../../a.jar", true, K::Climbing, ""},
        {"lib\\..\\a.jar", true, K::Climbing, ""},
        {"//host/share/a.jar", true, K::Network, ""},
        {"\\\\host\\share\\a.jar", true, K::Network, ""},
        {"\\\\host\\share\\a.jar", false, K::Network, ""},
        {"\\a.jar", true, K::Rooted, ""},
        {"/a.jar", true, K::Rooted, ""},
        {"C:a.jar", true, K::Rooted, ""},
        {"/usr/share/java/a.jar", false, K::AbsoluteLocal, "/usr/share/java/a.jar"},
        {"/C:/lib/a.jar", true, K::AbsoluteLocal, "C:/lib/a.jar"},
        {"C:\\lib\\a.jar", true, K::AbsoluteLocal, "C:\\lib\\a.jar"},
        {"C:/lib/a.jar", false, K::NotAPath, ""},
        {"http://host/a.jar", true, K::NotAPath, ""},
        {"file:/a.jar", false, K::NotAPath, ""},
        {"a.jar:stream", true, K::NotAPath, ""},
        {"a\n[x].jar", false, K::NotAPath, ""},
        {"", false, K::Empty, ""},
    };
    for (const EntryCase& c : cases) {
        const pack::ClassPathEntry classified = pack::classifyClassPathEntry(c.entry, c.windows);
        // Cast to int so that a mismatch prints as two plain numbers.
        EXPECT_EQ(int(classified.kind), int(c.kind)) << c.entry << (c.windows ? " (windows)" : "");
        EXPECT_EQ(classified.path, c.path) << c.entry;
    }
}

TEST(PackHostileJars, NetworkRootedAndClimbingEntriesAreNeverOpened) {
    ScratchDir dir;
    // On Linux these names are plain files beside the jar: opening the entry
    // as a path would pack them.
    writeFile(dir / "\\\\host\\share\\x.jar", libraryJar());
    writeFile(dir / "\\rooted.jar", libraryJar());
    // %5C is a backslash, and blanks separate the entries, so these are three: the two files
    // written above and a network path with slashes.
    writeFile(dir / "app.jar", appJar("Class-Path: %5C%5Chost%5Cshare%5Cx.jar %5Crooted.jar //host/y.jar\r\n"));
    Init r = initAndBuild(dir, dir / "app.jar");
    ASSERT_EQ(r.init.exitCode, 0) << r.init.err;
    // The one jar is app.jar itself. Had either backslash name been opened as a file, the count
    // would be higher.
    EXPECT_TRUE(contains(r.init.out, "1 included jar")) << r.init.out;
    EXPECT_TRUE(contains(r.init.err, "\\\\host\\share\\x.jar is left out: a network path")) << r.init.err;
    EXPECT_TRUE(contains(r.init.err, "//host/y.jar is left out: a network path")) << r.init.err;
    EXPECT_TRUE(contains(r.init.err, "\\rooted.jar is left out: a path from the root")) << r.init.err;
    EXPECT_EQ(r.build.exitCode, 0) << r.build.err;

    fs::create_directories(dir / "sub");
    writeFile(dir / "up.jar", libraryJar());
    // up.jar exists, so the refusal is about the climbing path and not about a missing file.
    // Unlike the network and rooted entries above, which are left out with a warning, this one
    // makes init fail.
    writeFile(dir / "sub/app.jar", appJar("Class-Path: ../up.jar\r\n"));
    fs::remove(dir / "out/service.toml");
    r = initAndBuild(dir, dir / "sub/app.jar");
    EXPECT_EQ(r.init.exitCode, 1);
    EXPECT_TRUE(contains(r.init.err, "its Class-Path names ../up.jar, a path that climbs out of the jar's folder"))
        << r.init.err;
    EXPECT_FALSE(fs::exists(dir / "out/service.toml"));
}

TEST(PackHostileJars, AbsoluteEntriesAreLeftOutUnlessAskedForAndPathsStayRelative) {
    ScratchDir dir;
    fs::create_directories(dir / "elsewhere");
    writeFile(dir / "elsewhere/dep.jar", libraryJar());
    const std::string absolute = (dir / "elsewhere/dep.jar").string();
    // Two absolute entries, one that exists and one that does not. The folder's path goes in
    // unencoded, so it must not contain a blank, which would split it into two entries.
    writeFile(dir / "app.jar", appJar("Class-Path: " + absolute + " /no/such/gone.jar\r\n"));

    Init r = initAndBuild(dir, dir / "app.jar");
    ASSERT_EQ(r.init.exitCode, 0) << r.init.err;
    EXPECT_TRUE(contains(r.init.out, "1 included jar")) << r.init.out;
    EXPECT_TRUE(contains(r.init.err, absolute + " is an absolute path and is left out")) << r.init.err;
    EXPECT_TRUE(contains(r.init.err, "--follow-absolute-class-path")) << r.init.err;
    EXPECT_TRUE(contains(r.text, "source = \"../app.jar\"")) << r.text;
    EXPECT_EQ(r.build.exitCode, 0) << r.build.err;

    fs::remove(dir / "out/service.toml");
    // With the option, dep.jar joins app.jar and the count is 2. The entry that does not exist
    // still costs only a warning, whereas a missing relative entry makes init fail, as the FIFO
    // test shows.
    r = initAndBuild(dir, dir / "app.jar", {"--follow-absolute-class-path"});
    ASSERT_EQ(r.init.exitCode, 0) << r.init.err;
    EXPECT_TRUE(contains(r.init.out, "2 included jars")) << r.init.out;
    EXPECT_TRUE(contains(r.init.err, "/no/such/gone.jar is not a file here and is left out")) << r.init.err;
    EXPECT_TRUE(contains(r.text, "source = \"../elsewhere/dep.jar\"")) << r.text;
    // Even a jar found through an absolute entry is written relative to the description, so the
    // folder can be moved as a whole.
    EXPECT_FALSE(contains(r.text, "source = \"" + dir.path.string())) << r.text;
    EXPECT_EQ(r.build.exitCode, 0) << r.build.err;

    fs::remove(dir / "out/service.toml");
    writeFile(dir / "lib.jar", libraryJar());
    writeFile(dir / "rel.jar", appJar("Class-Path: lib.jar\r\n"));
    r = initAndBuild(dir, dir / "rel.jar", {"--no-class-path"});
    ASSERT_EQ(r.init.exitCode, 0) << r.init.err;
    EXPECT_TRUE(contains(r.init.out, "1 included jar")) << r.init.out;
    EXPECT_TRUE(contains(r.init.err, "its Class-Path (1 entries) is not followed (--no-class-path)")) << r.init.err;
}

TEST(PackHostileJars, FifoAndOtherNonRegularFilesAreRefusedWithoutOpening) {
    ScratchDir dir;
    // Opening a FIFO to read blocks until someone writes to it, and nobody does here. The prefix
    // "timeout 20" turns such a hang into a failure: timeout then exits with 124 and not with the
    // expected 1.
    ASSERT_EQ(mkfifo((dir / "app.jar").c_str(), 0600), 0);
    Init r = initAndBuild(dir, dir / "app.jar", {}, "timeout 20");
    EXPECT_EQ(r.init.exitCode, 1) << r.init.err;
    EXPECT_TRUE(contains(r.init.err, "is not a regular file; init reads only jar files")) << r.init.err;

    ASSERT_EQ(mkfifo((dir / "pipe.jar").c_str(), 0600), 0);
    writeFile(dir / "cp.jar", appJar("Class-Path: pipe.jar\r\n"));
    r = initAndBuild(dir, dir / "cp.jar", {}, "timeout 20");
    EXPECT_EQ(r.init.exitCode, 1) << r.init.err;
    // A FIFO on the Class-Path gets the same message as a file that does not exist.
    EXPECT_TRUE(contains(r.init.err, "its Class-Path names pipe.jar, which is not there")) << r.init.err;
    // /dev/zero has no end, so a reader that wanted the whole file would not finish.
    EXPECT_EQ(runPack({"init", "/dev/zero"}, "timeout 20").exitCode, 1);

    // build too: a FIFO as the description or the launcher, a folder as the description.
    writeFile(dir / "s.toml", "[service]\nname = \"x\"\n");
    const std::string launcher = (dir / "runko.exe").string(), output = (dir / "x.exe").string();
    const std::vector<std::pair<std::vector<std::string>, std::string>> builds = {
        {{"build", (dir / "pipe.jar").string(), "-l", launcher, "-o", output},
         "pipe.jar: error: is not a regular file"},
        {{"build", dir.path.string(), "-l", launcher, "-o", output}, ": error: is not a regular file"},
        {{"build", (dir / "s.toml").string(), "-l", (dir / "pipe.jar").string(), "-o", output},
         "error: the launcher is not a regular file"},
    };
    for (const auto& [args, message] : builds) {
        const RunResult b = runPack(args, "timeout 20");
        EXPECT_EQ(b.exitCode, 1) << b.err;
        EXPECT_TRUE(contains(b.err, message)) << b.err;
        EXPECT_FALSE(fs::exists(output));
    }
}

// A manifest that inflates to 64 MB is refused before it is inflated, and a
// chain of jars with manifests just under Java's bound is read one at a time,
// within a memory limit far below what keeping them all would take.
TEST(PackHostileJars, LargeManifestsCostBoundedMemoryAndTime) {
    ScratchDir dir;
    // ulimit -v counts in KiB, so this is about 390 MiB of address space. The semicolon lets the
    // shell set the limit first and then run the command under it.
    const std::string limit = "ulimit -v 400000; timeout 60";
    // 64 << 20 is 67,108,864 equal letters, which compress to a small jar.
    writeFile(dir / "big.jar", appJar("X-Padding: " + std::string(64 << 20, 'a') + "\r\n"));
    Init r = initAndBuild(dir, dir / "big.jar", {}, limit);
    EXPECT_EQ(r.init.exitCode, 1) << r.init.err;
    // The headers and line ends around the padding add 67 bytes, so the size is 67,108,931. The
    // test matches just its first digits, which leaves room for small changes to the manifest.
    EXPECT_TRUE(contains(r.init.err, "its manifest inflates to 67108")) << r.init.err;
    EXPECT_TRUE(contains(r.init.err, "Java reads manifests of at most 16000000 bytes")) << r.init.err;
    // The same jar reached through a Class-Path chain is named in the refusal.
    writeFile(dir / "via.jar", appJar("Class-Path: lib.jar\r\n"));
    writeFile(dir / "lib.jar", libraryJar("Class-Path: big.jar\r\n"));
    r = initAndBuild(dir, dir / "via.jar", {}, limit);
    EXPECT_EQ(r.init.exitCode, 1) << r.init.err;
    EXPECT_TRUE(contains(r.init.err, "big.jar: error: not a readable jar: its manifest inflates to")) << r.init.err;

    const std::string padding = "X-Padding: " + std::string(15'000'000, 'b') + "\r\n";
    const int chain = 12;
    for (int i = 1; i <= chain; ++i) {
        const std::string next = i < chain ? "Class-Path: j" + std::to_string(i + 1) + ".jar\r\n" : "";
        // Each jar names the next and the last names none, which ends the chain. 15,000,000 bytes
        // of padding keep each manifest below the bound of 16,000,000.
        writeFile(dir / ("j" + std::to_string(i) + ".jar"), libraryJar(next + padding));
    }
    writeFile(dir / "chain.jar", appJar("Class-Path: j1.jar\r\n" + padding));
    r = initAndBuild(dir, dir / "chain.jar", {}, limit);
    EXPECT_EQ(r.init.exitCode, 0) << r.init.err;
    // 13 jars: the 12 of the chain and chain.jar, which starts it.
    EXPECT_TRUE(contains(r.init.out, std::to_string(chain + 1) + " included jars")) << r.init.out;

    // Under a limit too small for even one such manifest: a message, not an abort.
    fs::remove(dir / "out/service.toml");
    r = initAndBuild(dir, dir / "chain.jar", {}, "ulimit -v 30000;");
    EXPECT_EQ(r.init.exitCode, 1) << r.init.err;
    EXPECT_TRUE(contains(r.init.err, "runko-pack: error: out of memory")) << r.init.err;
}

TEST(PackHostileJars, AGuiMainClassIsNamedWithTheWayOut) {
    ScratchDir dir;
    // Adds a class name in the form of a class file's text constant: tag 1, the length 0x0012 (18)
    // in two bytes, then the 18 characters. The explicit size of 22 is needed because the second
    // byte is zero and would end a C string; it counts the literal's closing zero byte as well.
    const std::string swing = classFile() + std::string("\x01\x00\x12javax/swing/JFrame", 22);
    writeFile(dir / "gui.jar", appJar("", swing));
    Init r = initAndBuild(dir, dir / "gui.jar");
    ASSERT_EQ(r.init.exitCode, 0) << r.init.err;
    EXPECT_TRUE(contains(r.init.err, "warning: the main class com.example.App uses javax/swing/JFrame (AWT/Swing)"))
        << r.init.err;
    EXPECT_TRUE(contains(r.init.err, "choose it with --main-class")) << r.init.err;
    EXPECT_EQ(r.build.exitCode, 0) << r.build.err;

    writeFile(dir / "server.jar", appJar(""));
    fs::remove(dir / "out/service.toml");
    r = initAndBuild(dir, dir / "server.jar");
    ASSERT_EQ(r.init.exitCode, 0) << r.init.err;
    // An ordinary main class draws no message at all, so the warning above comes from the class's
    // content.
    EXPECT_EQ(r.init.err, "");
}

TEST(PackHostileJars, AServiceLogOutsideTheExecutablesFolderIsAWarning) {
    ScratchDir dir;
    writeFile(dir / "runko.exe", fakeLauncher());
    // The doubled backslashes reach the file as pairs, which TOML reads as one. What counts is
    // whether the path ends up above the start: logs\..\..\x.log goes one down and two up and is
    // warned about, while logs\..\x.log comes back to the folder and is not. A path with a drive
    // does not start from the executable's folder and draws no warning.
    const std::pair<const char*, bool> cases[] = {
        {"..\\\\logs\\\\x.log", true},
        {"logs\\\\..\\\\..\\\\x.log", true},
        {"%RUNKO_EXEDIR%\\\\..\\\\x.log", true},
        {"logs\\\\..\\\\x.log", false},
        {"logs/x.log", false},
        {"C:\\\\logs\\\\..\\\\x.log", false},
    };
    for (const auto& [path, warned] : cases) {
        writeFile(dir / "s.toml", std::string("[service]\nname = \"x\"\nlog = \"") + path + "\"\n");
        const RunResult r = runPack({"build", (dir / "s.toml").string(), "-l", (dir / "runko.exe").string(), "-o",
                                     (dir / "x.exe").string(), "-q"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // Both parts of the message have to be there for a warning to count, and the result has to
        // equal the row's flag, so the rows with false also catch a warning that should not
        // appear.
        EXPECT_EQ(contains(r.err, "warning: service.log") && contains(r.err, "climbs out of the executable's folder"),
                  warned)
            << path << ": " << r.err;
    }
}

// Debian's own jars (scripts/setup.sh installs them): init gives a
// description that builds, with the warnings each deserves.
struct DebianJar {
    const char* jar;
    const char* warning;  // "" for none
    // Matched as part of init's output and includes the jar itself: derbynet.jar comes with 14
    // others.
    const char* jars;     // the count init reports
};

TEST(PackDebianJars, InitBuildsEachAsItIs) {
    const DebianJar cases[] = {
        {"h2.jar", "/usr/share/java/lucene-core-8.7.0.jar is an absolute path and is left out", "1 included jar"},
        {"derbynet.jar", "", "15 included jars"},
        {"hsqldb.jar", "main class org.hsqldb.util.DatabaseManagerSwing uses java/awt/Cursor (AWT/Swing)",
         "1 included jar"},
    };
    for (const DebianJar& c : cases) {
        const fs::path jar = fs::path("/usr/share/java") / c.jar;
        // GTEST_SKIP returns from the whole test, so one missing jar also leaves out the rows
        // after it.
        if (!fs::exists(jar)) GTEST_SKIP() << jar << " is not installed (scripts/setup.sh installs it)";
        ScratchDir dir;
        const Init r = initAndBuild(dir, jar);
        ASSERT_EQ(r.init.exitCode, 0) << c.jar << r.init.err;
        EXPECT_TRUE(contains(r.init.out, c.jars)) << r.init.out;
        // Tests for an empty string by its first character. A jar with no expected warning must
        // give no error output at all, which a substring search could not show.
        if (*c.warning) {
            EXPECT_TRUE(contains(r.init.err, c.warning)) << r.init.err;
        } else {
            EXPECT_EQ(r.init.err, "");
        }
        // The jars lie outside the scratch folder, and their sources still have to be relative; a
        // value starting with "/" would be an absolute path.
        EXPECT_FALSE(contains(r.text, "source = \"/")) << r.text;
        EXPECT_EQ(r.build.exitCode, 0) << c.jar << r.build.err << r.text;
    }
}

}  // namespace
}  // namespace runko::packtest
