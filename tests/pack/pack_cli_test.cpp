// The runko-pack command line: usage errors, help, the settings list, show of
// a damaged file, and the example description.
#include <gtest/gtest.h>

#include "cli_table.h"
#include "overlay_decode.h"
#include "pack_support.h"

namespace runko::packtest {
namespace {

// Runs the real runko-pack program through runPack and judges it by exit code, standard output and
// standard error, matching fragments of text rather than whole outputs. The help test takes its
// expectations from the same command table the parser uses, while the misuse test spells out its
// messages. Tests that package something work in a ScratchDir of their own with the image from
// fakeLauncher, so they share no state and can run in any order. Exit code 2 stands for a wrong
// command line and 1 for a file that cannot be handled.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The help, the help of each command and the usage line all come from the
// command table: each names every command and option the parser accepts.
TEST(PackCli, HelpAndUsageNameEveryCommandAndOption) {
    // The texts compared below come from three places: the general help on standard output, the
    // usage on standard error after an unknown command, and the help of each command.
    const RunResult help = runPack({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    const RunResult misuse = runPack({"pack"});
    for (const pack::CommandSpec& command : pack::commandTable()) {
        const std::string name = std::string("runko-pack ") + command.name;
        EXPECT_TRUE(contains(help.out, name)) << name;
        EXPECT_TRUE(contains(misuse.err, name)) << name << misuse.err;
        const RunResult own = runPack({"help", command.name});
        EXPECT_EQ(own.exitCode, 0) << command.name;
        EXPECT_EQ(runPack({command.name, "--help"}).out, own.out) << command.name;
        for (const pack::OptionSpec& option : command.options) {
            for (const std::string& text : {help.out, own.out, misuse.err}) {
                // The general help and the usage line may show just one spelling, so the short
                // name is looked for where there is one. An empty short name, not a null one,
                // marks an option that has only a long name.
                const std::string shown = *option.shortName ? option.shortName : option.longName;
                EXPECT_TRUE(contains(text, shown)) << command.name << " " << shown << "\n" << text;
            }
            EXPECT_TRUE(contains(own.out, option.longName)) << command.name << " " << option.longName;
            // The parser takes every option the help shows.
            if (!option.value && !option.required) {
                // The command runs without its operand and may well fail for that, so only the
                // absence of "unknown option" is checked, not the exit code. Options that take a
                // value or are required are skipped.
                const RunResult taken = runPack({command.name, option.longName});
                EXPECT_FALSE(contains(taken.err, "unknown option")) << taken.err;
            }
        }
    }
    // Spelled out by hand: the loop above follows the table and would not notice an option that
    // vanished from it.
    EXPECT_TRUE(contains(runPack({"help", "init"}).out, "--follow-absolute-class-path"));
    EXPECT_EQ(runPack({"help", "nothing"}).exitCode, 2);
    const RunResult version = runPack({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(contains(version.out, "runko-pack ")) << version.out;
}

// One wrong command line and a fragment that standard error must contain.
struct Misuse {
    std::vector<std::string> args;
    const char* message;
};

// None of the files named in the cases is created, so each error has to come from the arguments
// alone. The case without a launcher relies on no runko.exe lying beside the tested runko-pack;
// with one there, build would have a default. A repeated option is reported by its long name even
// when given as -l.
TEST(PackCli, UsageErrorsExitWithTwo) {
    const Misuse cases[] = {
        {{}, "no command given"},
        {{"pack"}, "unknown command pack"},
        {{"build"}, "build needs DESCRIPTION.toml"},
        {{"build", "a.toml", "-o", "x.exe"}, "build needs the launcher: no runko.exe lies beside runko-pack"},
        {{"build", "a.toml", "--launcher=r.exe"}, "build needs --output OUTPUT.EXE"},
        {{"build", "a.toml", "-l"}, "-l needs RUNKO.EXE"},
        {{"build", "a.toml", "-l", "a", "-l", "b"}, "--launcher given twice"},
        {{"build", "a.toml", "b.toml"}, "build takes one DESCRIPTION.toml (a.toml, b.toml)"},
        {{"build", "a.toml", "--force"}, "unknown option --force"},
        {{"build", "a.toml", "--strict=yes"}, "unknown option --strict=yes"},
        {{"init", "a.jar", "--strict"}, "unknown option --strict for init"},
        {{"msi"}, "msi needs DESCRIPTION.toml"},
        {{"msi", "a.toml", "--launcher=r.exe"}, "msi needs --output APP.MSI"},
        {{"msi", "a.toml", "-l", "r.exe", "-o", "a.exe"}, "the output of msi is a .msi file, not a.exe"},
        {{"msi", "a.toml", "-o", "a.msi", "--force"}, "unknown option --force for msi"},
        {{"show"}, "show needs PACKAGED.EXE"},
        {{"settings", "x"}, "settings takes no argument (x)"},
    };
    for (const Misuse& misuse : cases) {
        const RunResult result = runPack(misuse.args);
        EXPECT_EQ(result.exitCode, 2) << misuse.message;
        EXPECT_TRUE(contains(result.err, misuse.message)) << result.err;
        EXPECT_TRUE(contains(result.err, "usage: runko-pack build")) << result.err;
    }
}

TEST(PackCli, SettingsListNamesKeysAndTypes) {
    const RunResult result = runPack({"settings"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(contains(result.out, "java.main_class")) << result.out;
    // The spaces are part of the expectation: the number is padded to six columns, so a change of
    // the column layout fails here.
    EXPECT_TRUE(contains(result.out, "   122  string")) << result.out;
    EXPECT_TRUE(contains(result.out, "java.version_options")) << result.out;
}

TEST(PackCli, ShowOfADamagedFileNamesTheFileAndExitsWithOne) {
    ScratchDir dir;
    writeFile(dir / "runko.exe", fakeLauncher());
    writeFile(dir / "s.toml", "[service]\nname = \"x\"\n");
    ASSERT_EQ(runPack({"build", (dir / "s.toml").string(), "-l", (dir / "runko.exe").string(), "-o",
                       (dir / "ok.exe").string(), "-q"})
                  .exitCode,
              0);
    const std::string whole = readFile(dir / "ok.exe");
    // The launcher image takes 0x400 bytes. Of the 30 overlay bytes kept, the header takes 20 and
    // the entry count 4, so the cut falls inside the key and length of the first entry, at offsets
    // 24 to 31.
    writeFile(dir / "short.exe", whole.substr(0, 0x400 + 30));
    const RunResult result = runPack({"show", (dir / "short.exe").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(contains(result.err, (dir / "short.exe").string() + ": the file ends inside")) << result.err;
    // Nothing may be printed before the damage is found, so a script never reads half a listing.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(runPack({"show", (dir / "missing.exe").string()}).exitCode, 1);
}

// The example description packages once its jar exists, with the runtime
// jar from beside runko-pack.
TEST(PackCli, ExampleDescriptionBuilds) {
    ScratchDir dir;
    fs::copy_file(fs::path(RUNKO_SOURCE_DIR) / "examples/hello/service.toml", dir / "service.toml");
    // Three bytes of text are enough, since the build packs the jar without needing a valid
    // archive. It must lie beside the copied description under the name used there.
    writeFile(dir / "hello.jar", "jar");
    writeFile(dir / "runko.exe", fakeLauncher());
    const RunResult result = runPack({"build", (dir / "service.toml").string(), "-l", (dir / "runko.exe").string(),
                                      "-o", (dir / "hello.exe").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(contains(result.out, "wrote " + (dir / "hello.exe").string())) << result.out;
    format::DecodedOverlay overlay;
    std::string error;
    ASSERT_TRUE(format::decodeOverlayFile((dir / "hello.exe").string(), overlay, error)) << error;
    // Stops the test on a wrong count, because the next lines index both entries. The runtime jar
    // follows the files the description names.
    ASSERT_EQ(overlay.files.size(), 2u);
    EXPECT_EQ(overlay.files[0].name, "hello.jar");
    EXPECT_EQ(overlay.files[1].name, "runko-runtime.jar");
}

}  // namespace
}  // namespace runko::packtest
