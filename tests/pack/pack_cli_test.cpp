// The runko-pack command line: usage errors, help, the settings list, show of
// a damaged file, and the example description.
#include <gtest/gtest.h>

#include "overlay_decode.h"
#include "overlay_file.h"
#include "pack_support.h"

namespace runko::packtest {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(PackCli, HelpAndVersion) {
    const RunResult help = runPack({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(contains(help.out, "build DESCRIPTION.toml --launcher RUNKO.EXE -o OUTPUT.EXE")) << help.out;
    EXPECT_EQ(runPack({"build", "--help"}).exitCode, 0);
    const RunResult version = runPack({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(contains(version.out, "runko-pack ")) << version.out;
}

struct Misuse {
    std::vector<std::string> args;
    const char* message;
};

TEST(PackCli, UsageErrorsExitWithTwo) {
    const Misuse cases[] = {
        {{}, "no command given"},
        {{"pack"}, "unknown command pack"},
        {{"build"}, "build needs a service description"},
        {{"build", "a.toml", "-o", "x.exe"}, "build needs the launcher"},
        {{"build", "a.toml", "--launcher=r.exe"}, "build needs the output"},
        {{"build", "a.toml", "-l"}, "-l needs a file name"},
        {{"build", "a.toml", "b.toml"}, "more than one description"},
        {{"build", "a.toml", "--force"}, "unknown option --force"},
        {{"show"}, "show needs exactly one packaged executable"},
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
    writeFile(dir / "short.exe", whole.substr(0, 0x400 + 30));
    const RunResult result = runPack({"show", (dir / "short.exe").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(contains(result.err, (dir / "short.exe").string() + ": the file ends inside")) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(runPack({"show", (dir / "missing.exe").string()}).exitCode, 1);
}

// The example description packages once its jar exists, with the runtime
// jar from beside runko-pack.
TEST(PackCli, ExampleDescriptionBuilds) {
    ScratchDir dir;
    fs::copy_file(fs::path(RUNKO_SOURCE_DIR) / "examples/hello/service.toml", dir / "service.toml");
    writeFile(dir / "hello.jar", "jar");
    writeFile(dir / "runko.exe", fakeLauncher());
    const RunResult result = runPack({"build", (dir / "service.toml").string(), "-l", (dir / "runko.exe").string(),
                                      "-o", (dir / "hello.exe").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(contains(result.out, "wrote " + (dir / "hello.exe").string())) << result.out;
    format::DecodedOverlay overlay;
    std::string error;
    ASSERT_TRUE(pack::decodeOverlayFile((dir / "hello.exe").string(), overlay, error)) << error;
    ASSERT_EQ(overlay.files.size(), 2u);
    EXPECT_EQ(overlay.files[0].name, "hello.jar");
    EXPECT_EQ(overlay.files[1].name, "runko-runtime.jar");
}

}  // namespace
}  // namespace runko::packtest
