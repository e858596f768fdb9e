// The JVM options a packaged executable hands to the stand-in JVM: their
// sources in order, the class and module path, the service and console
// differences, argument files through the runtime's jli.dll.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "launch_support.h"

namespace runko::test {
namespace {

using namespace launch_e2e;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Changes ASCII letters only: 'A' (65) becomes 'a' (97), and the bytes of multi-byte UTF-8
// characters stay as they are.
std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

// The options without the instance semaphore's name (its own test below
// checks it).
std::vector<std::string> optionsOf(const LaunchRun& run) {
    std::vector<std::string> options = standin::transcriptOptions(run.transcript);
    // rfind with position 0 tests for a prefix. The semaphore option is removed only where it
    // comes first, so that callers can use front() for the first of the remaining options.
    if (!options.empty() && options.front().rfind("-Drunko.semaphoreName=", 0) == 0) options.erase(options.begin());
    return options;
}

// Gives each source of options its own recognisable property and compares the complete list, so
// both the order and the absence of extras are checked. A new option in the launcher has to be
// added at its place in the list below.
TEST(LaunchOptions, EverySourceInItsOrder) {
    StandInLaunch launch;
    const std::string dir = utf8(launch.where.folder.path());
    // The launcher logs and passes the runtime's path in its lower-case canonical form, and the
    // home is expressed as the bin folder followed by "\\..".
    const std::string jvmHome = lowerCase(dir) + "\\jre\\bin\\..";
    // Read through -include-options, at the place where that option stands among the VM
    // parameters. The comment line vanishes, the variable is replaced, and -classpath/p puts
    // pre.jar in front of the class path instead of becoming an option.
    ASSERT_TRUE(writeTextFile(launch.file(L"params.vmoptions"),
                              "# included by the VM parameters\n-Dfrom.include=${launcher:sys.jvmHome}\n"
                              "-classpath/p pre.jar\n"));
    // Named after the executable and read because ReadLauncherVmOptions is 1. It has CRLF line
    // ends where the included file has LF, and -classpath/a appends to the class path.
    ASSERT_TRUE(writeTextFile(launch.file(L"runkotest.vmoptions"), "-Dlauncher.file=1\r\n-classpath/a post.jar\r\n"));
    CreateDirectoryW(launch.file(L"mods").c_str(), nullptr);
    // Three tokens are special here: the quoted "-Dparam 2" stays one option, --add-opens and its
    // value are joined with "=", and the empty pair of quotes is dropped.
    launch.setVmParameters(
        "-Dparam1 -include-options params.vmoptions \"-Dparam 2\" --add-opens java.base/java.lang=ALL-UNNAMED \"\" "
        "-Xss512k");
    launch.set(Key::VersionOptionCount, "2");
    launch.set(format::versionConditionKey(0), "*21*");
    launch.set(format::versionOptionsKey(0), "-Dversion.wrong");
    launch.set(format::versionConditionKey(1), "17-17");
    launch.set(format::versionOptionsKey(1), "-Dversion.specific=17");
    launch.set(Key::ReadLauncherVmOptions, "1");
    launch.set(Key::JArgumentsAreVmOptions, "1");
    launch.set(Key::ClassPath, "A0.\\configured.jar;");  // replaced by the override
    launch.set(Key::ModulePath, "D0.\\mods;");
    launch.set(Key::MainClassInModule, "1");
    // The part before the slash is the module. It yields --add-modules for app.mod and --add-opens
    // for the package com.example.app, and main receives the name with a slash in front.
    launch.set(Key::MainClass, "app.mod/com.example.app.Main");

    const LaunchRun run = launch.run(
        {L"/run", L"-J-Dfrom.j=1", L"-J-classpath over.jar", L"-Dsun.locale.formatasdefault=false", L"app-arg"});
    ASSERT_EQ(run.result.exitCode, 0u) << run.result;
    // The semaphore's name: the user's scope and the lower-cased path, "\\" and
    // blanks as "_", numbered from 0.
    std::string mangled = lowerCase(dir) + "\\runkotest.exe0";
    // For example, c:\t x\runkotest.exe0 becomes c:_t_x_runkotest.exe0. A backslash has a meaning
    // of its own in the name of a Windows kernel object, where it separates the Global prefix.
    std::replace(mangled.begin(), mangled.end(), '\\', '_');
    std::replace(mangled.begin(), mangled.end(), ' ', '_');
    // The class path shows how its sources combine: -J-classpath replaces configured.jar with
    // over.jar, and the two option files add pre.jar before and post.jar after it, whatever order
    // the options were read in.
    EXPECT_THAT(
        standin::transcriptOptions(run.transcript),
        ElementsAre(::testing::AllOf(StartsWith("-Drunko.semaphoreName=Global\\S-1-5-"), ::testing::EndsWith(mangled)),
                    "-Drunko.moduleName=" + dir + "\\runkotest.exe", "-Dsun.java.command=" + dir + "\\runkotest.exe",
                    "-Drunko.tempDir=", "-Drunko.unextractedPosition=0",
                    StartsWith("-Djava.library.path=" + lowerCase(dir) + "\\jre\\bin;"),
                    StartsWith("-Drunko.consoleCodepage=cp"), "-Drunko.test.transcript=" + utf8(launch.transcript),
                    "-Dparam1", "-Dfrom.include=" + jvmHome, "-Dparam 2", "--add-opens=java.base/java.lang=ALL-UNNAMED",
                    "-Xss512k", "-Dversion.specific=17", "-Dsun.locale.formatasdefault=false", "-Duser.language=en",
                    "-Duser.country=US", "-Dlauncher.file=1", "-Dfrom.j=1",
                    "-Djava.class.path=pre.jar;over.jar;post.jar", "--module-path=" + dir + "\\.\\mods",
                    "--add-opens=app.mod/com.example.app=com.runko.runtime", "--add-modules=app.mod,com.runko.runtime",
                    "-Dostrand.noRedir=true"));
    EXPECT_THAT(
        standin::transcriptMainArguments(run.transcript),
        ElementsAre("false", "/app.mod/com.example.app.Main", "", "", "false", dir + "\\runkotest.exe", "app-arg"));
    // This is JNI_VERSION_1_2. Together with the ignoreUnrecognized flag below it lets the JVM
    // skip unknown options that begin with -X or an underscore instead of refusing to start.
    EXPECT_TRUE(hasLine(run.transcript, "version=0x00010002"));
    EXPECT_TRUE(hasLine(run.transcript, "ignoreUnrecognized=1"));
    // The only option with extra information is the abort hook, the last one.
    EXPECT_THAT(linesStartingWith(run.transcript, "extraInfo"),
                ElementsAre("extraInfo[" + std::to_string(standin::transcriptOptions(run.transcript).size()) +
                            "] is not null"));
    EXPECT_THAT(linesStartingWith(run.transcript, "warning:"), IsEmpty());
    const size_t handedOver = standin::transcriptOptions(run.transcript).size();
    EXPECT_TRUE(hasLine(run.log, L"vmoption count " + std::to_wstring(handedOver))) << "the empty token was dropped";
}

TEST(LaunchOptions, AServiceChildGetsXrsAndTheServiceProperty) {
    StandInLaunch launch;
    launch.set(Key::ClassPath, "A0.\\app.jar");
    const LaunchRun child = launch.run({L"MyService", L"__osd_restart"});
    ASSERT_EQ(child.result.exitCode, 0u) << child.result;
    const std::vector<std::string> options = optionsOf(child);
    ASSERT_GE(options.size(), 2u) << child.result;
    EXPECT_EQ(options.front(), "-Drunko.isService=true");
    EXPECT_EQ(options.back(), "-Xrs");
    EXPECT_EQ(options[options.size() - 2], "-Djava.class.path=" + utf8(launch.where.folder.path()) + "\\.\\app.jar");
    EXPECT_TRUE(hasLine(child.log, L"service: adding -Xrs"));
    EXPECT_TRUE(hasLine(child.log, L"registering ConsoleCtrlHandler"));

    launch.setVmParameters("-Xrs");
    const LaunchRun withXrs = launch.run({L"MyService", L"__osd_restart"});
    const std::vector<std::string> again = optionsOf(withXrs);
    EXPECT_EQ(std::count(again.begin(), again.end(), "-Xrs"), 1);

    const LaunchRun console = launch.run({L"/run-redirect"});
    const std::vector<std::string> consoleOptions = optionsOf(console);
    ASSERT_FALSE(consoleOptions.empty()) << console.result;
    EXPECT_EQ(std::count(consoleOptions.begin(), consoleOptions.end(), "-Drunko.isService=true"), 0);
    EXPECT_EQ(std::count(consoleOptions.begin(), consoleOptions.end(), "-Xrs"), 1) << "only the configured one";
    EXPECT_NE(consoleOptions.back(), "-Xrs");
    EXPECT_EQ(std::count(consoleOptions.begin(), consoleOptions.end(), "-Dostrand.noRedir=true"), 0) << "/run-redirect";
    EXPECT_FALSE(hasLine(console.log, L"registering ConsoleCtrlHandler")) << "Ctrl+C must still end a console run";
    EXPECT_TRUE(hasLine(console.log, L"launch done")) << "the console run's log is incomplete";
}

TEST(LaunchOptions, IncludedArchivesComeFirstOnTheClassPath) {
    StandInLaunch launch;
    launch.set(Key::ClassPath, "A0.\\app.jar");
    launch.set(Key::IncludedFileCount, "3");
    launch.set(Key::IncludedFileNames, "lib\\a.jar;b.zip;c.txt");
    const LaunchRun run = launch.run({L"/run"}, {}, {{'j', 'a', 'r'}, {'z', 'i', 'p'}, {'t', 'x', 't'}});
    ASSERT_EQ(run.result.exitCode, 0u) << run.result;
    const std::vector<std::string> options = optionsOf(run);
    const auto tempDir = std::find_if(options.begin(), options.end(),
                                      [](const std::string& o) { return o.rfind("-Drunko.tempDir=", 0) == 0; });
    // Stops the test when the option is absent, since the iterator is dereferenced next.
    ASSERT_NE(tempDir, options.end());
    // The prefix "-Drunko.tempDir=" has 16 characters; the rest is the folder that the files were
    // extracted to.
    const std::string privateDir = tempDir->substr(16);
    EXPECT_THAT(privateDir, StartsWith(utf8(launch.where.temp)));
    EXPECT_THAT(options, ::testing::Contains(StartsWith("-Drunko.unextractedPosition=")));
    // 0 is the value for an executable without included files, as in the first test.
    EXPECT_THAT(options, ::testing::Not(::testing::Contains("-Drunko.unextractedPosition=0")));
    // Only the top level of the private directory is scanned, jar files first.
    EXPECT_THAT(options, ::testing::Contains("-Djava.class.path=" + privateDir + "\\b.zip;" +
                                             utf8(launch.where.folder.path()) + "\\.\\app.jar"));
}

// The position handed to the Java side is the first byte behind the data of
// the last file extracted: with key 2002 below the number of names, the
// surplus files stay in the executable, unextracted.
TEST(LaunchOptions, TheUnextractedPositionFollowsTheLastExtractedFile) {
    // Built only to learn its size, so the expected position follows the format when the trailer
    // changes.
    std::vector<uint8_t> trailer;
    format::appendTrailer(trailer);
    const std::vector<std::vector<uint8_t>> files = {{'j', 'a', 'r'}, {'z', 'i', 'p', '!'}, {'t', 'x', 't', '.', '.'}};
    // A packed file takes an 8-byte size field and its data. With count 2 the 5 bytes of c.txt
    // remain, 8 + 5 = 13; with count 1 the 4 bytes of b.zip remain as well, 8 + 4 + 13 = 25.
    const struct {
        const char* count;
        size_t unextractedBlocks;  // size field and data of the files behind the position
    } cases[] = {{"3", 0}, {"2", 8 + 5}, {"1", 8 + 4 + 8 + 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("count ") + c.count);
        // A fresh folder for each count, so that neither the log nor extracted files of the round
        // before can influence the checks.
        StandInLaunch launch;
        launch.set(Key::IncludedFileCount, c.count);
        launch.set(Key::IncludedFileNames, "a.jar;lib/b.zip;c.txt");  // "/" separates folders as "\\" does
        const LaunchRun run = launch.run({L"/run"}, {}, files);
        ASSERT_EQ(run.result.exitCode, 0u) << run.result;
        WIN32_FILE_ATTRIBUTE_DATA exe{};
        ASSERT_TRUE(GetFileAttributesExW(launch.exePath().c_str(), GetFileExInfoStandard, &exe));
        // Counted back from the end of the file, where the trailer follows the last packed file.
        // The low half of the size is enough for an executable below 4 GB.
        const size_t position = exe.nFileSizeLow - trailer.size() - c.unextractedBlocks;
        EXPECT_THAT(optionsOf(run), ::testing::Contains("-Drunko.unextractedPosition=" + std::to_string(position)));
        const int extracted = std::stoi(c.count);
        const char* const names[] = {"a.jar", "b.zip", "c.txt"};
        for (int i = 0; i < 3; ++i) {
            const bool logged = std::any_of(run.log.begin(), run.log.end(), [&](const std::wstring& line) {
                return line.rfind(L"extracting ", 0) == 0 && line.find(fromUtf8(names[i])) != std::wstring::npos;
            });
            // With count 2, a.jar and b.zip must be logged and c.txt must not.
            EXPECT_EQ(logged, i < extracted) << names[i];
        }
    }
}

TEST(LaunchOptions, InstallerFlavourAddsItsRuntimeJarAndProperty) {
    StandInLaunch launch;
    launch.set(Key::Flavour, "o");
    launch.set(Key::InstallationDirectory, ".");
    launch.set(Key::ModulePath, "D0.\\mods");
    CreateDirectoryW(launch.file(L"mods").c_str(), nullptr);
    const LaunchRun run = launch.run({L"/run"});
    ASSERT_EQ(run.result.exitCode, 0u) << run.result;
    const std::string dir = utf8(launch.where.folder.path());
    const std::vector<std::string> options = optionsOf(run);
    EXPECT_EQ(options.front(), "-Drunko.isOstrand=true");
    // No class path is configured, and the option is still passed with an empty value.
    EXPECT_THAT(options, ::testing::Contains("-Djava.class.path="));
    // The launcher's own module jar is appended behind the configured module path, which is why
    // the class path above does not contain it.
    EXPECT_THAT(options,
                ::testing::Contains("--module-path=" + dir + "\\.\\mods;" + dir + "\\.ostrand\\osdruntime.jar"));
    EXPECT_THAT(options, ::testing::Contains("--add-modules=com.ostrand.runtime"));
}

// The options from the file take the place of the @ token, between -Dbefore and -Dafter. Quotes
// and comments in the file are resolved, and --add-opens is joined with the value on the next
// line.
TEST(LaunchOptions, ArgumentFilesAreExpandedByTheRuntimesJliLibrary) {
    StandInLaunch launch;
    ASSERT_TRUE(
        writeTextFile(launch.file(L"jvm.args"),
                      "-Dfrom.argfile=1 -Dquoted=\"a b\"\n# a comment\n--add-opens\njava.base/java.io=ALL-UNNAMED\n"));
    launch.setVmParameters("-Dbefore \"@" + launch.file8(L"jvm.args") + "\" -Dafter");
    const LaunchRun run = launch.run({L"/run"});
    ASSERT_EQ(run.result.exitCode, 0u) << run.result;
    const std::vector<std::string> options = optionsOf(run);
    const auto before = std::find(options.begin(), options.end(), "-Dbefore");
    ASSERT_NE(before, options.end());
    EXPECT_THAT(std::vector<std::string>(before, before + 5),
                ElementsAre("-Dbefore", "-Dfrom.argfile=1", "-Dquoted=a b", "--add-opens=java.base/java.io=ALL-UNNAMED",
                            "-Dafter"));

    // Without jli.dll nothing can expand the file. The launch goes on, the token is passed to the
    // JVM as written, and the log says what was not found.
    DeleteFileW(launch.file(L"jre\\bin\\jli.dll").c_str());
    const LaunchRun without = launch.run({L"/run"});
    ASSERT_EQ(without.result.exitCode, 0u) << without.result;
    EXPECT_THAT(optionsOf(without), ::testing::Contains("@" + launch.file8(L"jvm.args")));
    EXPECT_TRUE(std::any_of(without.log.begin(), without.log.end(),
                            [](const std::wstring& line) { return line.rfind(L"did not find ", 0) == 0; }));
}

// An argument file that cannot be read ends the start with the invalid-option
// message instead of the runtime helper's silent exit; "@@x" is no file and
// after "--disable-@files" nothing is read.
TEST(LaunchOptions, AnArgumentFileThatCannotBeReadFailsWithTheInvalidOptionMessage) {
    StandInLaunch launch;
    const std::string missing = launch.file8(L"missing.args");
    // The Java launcher's own rules apply: a doubled @ stands for a literal one, and
    // --disable-@files turns off expansion for what follows. A folder in place of a file counts as
    // unreadable.
    const struct {
        std::string parameters;
        bool fails;
    } cases[] = {
        {"-Dbefore \"@" + missing + "\"", true},
        {"\"@" + launch.file8(L"jre") + "\"", true},  // a folder
        {"\"@@" + missing + "\"", false},
        {"--disable-@files \"@" + missing + "\"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameters);
        // The cases share one launcher, so this has to replace the parameters of the round before;
        // the failing ones come first.
        launch.setVmParameters(c.parameters);
        const LaunchRun run = launch.run({L"/run"});
        if (!c.fails) {
            EXPECT_EQ(run.result.exitCode, 0u) << run.result;
            continue;
        }
        EXPECT_EQ(run.result.exitCode, 1u) << run.result;
        const std::u16string message = englishMessage(Msg::WrongParameterUsage);
        EXPECT_THAT(run.result.stderrBytes, StartsWith(utf8(std::wstring(message.begin(), message.end()))))
            << run.result;
        // The error has to be found before the JVM is created.
        EXPECT_THAT(linesStartingWith(run.transcript, "JNI_CreateJavaVM"), IsEmpty());
        EXPECT_TRUE(std::any_of(run.log.begin(), run.log.end(), [](const std::wstring& line) {
            return line.rfind(L"ERROR: the argument file ", 0) == 0;
        }));
    }
}

// One class path entry that stops the launch. An entry starts with a letter for its kind (A
// archive, S scanned directory, E environment variable) and a digit, 1 for required and 0 for
// optional; argument is the text expected in place of {0}.
struct RequiredEntryCase {
    const char* name;
    const char* classPath;
    std::map<std::wstring, std::wstring> environment;
    Msg message;
    const char* argument;
};
void PrintTo(const RequiredEntryCase& c, std::ostream* out) { *out << c.name; }

class LaunchRequiredEntry : public ::testing::TestWithParam<RequiredEntryCase> {};

TEST_P(LaunchRequiredEntry, MissingEndsTheLaunchWithItsMessage) {
    StandInLaunch launch;
    launch.set(Key::ClassPath, GetParam().classPath);
    std::map<std::wstring, std::wstring> environment = GetParam().environment;
    const LaunchRun run = launch.run({L"/run"}, environment);
    EXPECT_EQ(run.result.exitCode, 1u) << run.result;
    std::u16string text = englishMessage(GetParam().message);
    std::wstring expected(text.begin(), text.end());
    // If the message has no {0}, find returns npos and replace throws, so a changed message text
    // fails the test.
    expected.replace(expected.find(L"{0}"), 3, fromUtf8(GetParam().argument));
    EXPECT_THAT(run.result.stderrBytes, ::testing::HasSubstr(utf8(expected))) << run.result;
    EXPECT_THAT(linesStartingWith(run.transcript, "JNI_CreateJavaVM"), IsEmpty());
}

// The message names the entry as configured, .\missing.jar and not the full path. A variable that
// is not set and one that is set but empty lead to different messages, both with the variable's
// name.
INSTANTIATE_TEST_SUITE_P(
    Entries, LaunchRequiredEntry,
    ::testing::Values(
        RequiredEntryCase{
            "archive", "A0.\\present.jar;A1.\\missing.jar", {}, Msg::FileNotFoundOrEmpty, ".\\missing.jar"},
        RequiredEntryCase{"scan_directory", "S1nolib", {}, Msg::FileNotFoundOrEmpty, "nolib"},
        RequiredEntryCase{"unset_variable", "E1RKO_E2E_CP", {}, Msg::VariableMustBeDefined, "RKO_E2E_CP"},
        RequiredEntryCase{
            "empty_variable", "E1RKO_E2E_CP", {{L"RKO_E2E_CP", L""}}, Msg::FileNotFoundOrEmpty, "RKO_E2E_CP"}),
    [](const auto& info) { return std::string(info.param.name); });

// A message's {0} is replaced once: a second one stays as written. A message
// whose text is empty falls back to the configuration value of its number.
TEST(LaunchOptions, MessagesFillTheFirstPlaceholderOnlyAndFallBackToTheConfiguration) {
    const struct {
        const char* name;
        std::u16string text;
        const char* configured;  // key 1006; nullptr: absent
        const char* shown;
    } cases[] = {
        {"two placeholders", u"missing {0}, not {0}", nullptr, "missing .\\missing.jar, not {0}"},
        {"empty text", u"", "configured: {0} is missing", "configured: .\\missing.jar is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandInLaunch launch;
        launch.set(Key::ClassPath, "A1.\\missing.jar");
        if (c.configured) launch.set(1006, c.configured);
        // Changes the text stored in the executable's message table. Message 1006 and
        // configuration key 1006 share their number, which is how the fallback finds its text.
        for (format::MessageEntry& entry : launch.tables.messages) {
            if (entry.id == 1006) entry.text = c.text;
        }
        const LaunchRun run = launch.run({L"/run"});
        EXPECT_EQ(run.result.exitCode, 1u) << run.result;
        // The line end is part of the comparison, so nothing may follow the expected text on its
        // line.
        EXPECT_THAT(withUnixLineEnds(run.result.stderrBytes), StartsWith(std::string(c.shown) + "\n")) << run.result;
    }
}

// A missing archive keeps its place on the class path, while an unset optional variable and a
// missing scan directory add nothing. The quotes around the variable's value are removed, and the
// required variable is satisfied by its value although the test creates no x.jar.
TEST(LaunchOptions, OptionalMissingEntriesStayOnTheClassPath) {
    StandInLaunch launch;
    launch.set(Key::ClassPath, "A0.\\missing.jar;E0RKO_E2E_UNSET;E1RKO_E2E_QUOTED;S0nolib");
    const LaunchRun run = launch.run({L"/run"}, {{L"RKO_E2E_QUOTED", L"\"x.jar\""}});
    ASSERT_EQ(run.result.exitCode, 0u) << run.result;
    EXPECT_THAT(optionsOf(run), ::testing::Contains("-Djava.class.path=" + utf8(launch.where.folder.path()) +
                                                    "\\.\\missing.jar;x.jar"));
}

}  // namespace
}  // namespace runko::test
