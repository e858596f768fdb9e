// Where runko-pack takes runko-runtime.jar from: --runtime-jar, else beside
// the runko-pack program, else beside the launcher; the description may list
// the file itself or switch it off.
#include <gtest/gtest.h>

#include "overlay_decode.h"
#include "overlay_file.h"
#include "pack_support.h"

namespace runko::packtest {
namespace {

// A copy of runko-pack in its own folder, a launcher in another, each with
// or without a runko-runtime.jar beside it.
class PackRuntimeJar : public ::testing::Test {
protected:
    // The order of these members matters: they are initialised from top to bottom, and each path
    // is built from ones above it.
    ScratchDir dir;
    fs::path tools = dir / "tools";
    fs::path program = tools / "runko-pack";
    fs::path launcherDir = dir / "launcher";
    fs::path launcher = launcherDir / "runko.exe";
    fs::path output = dir / "out.exe";

    void SetUp() override {
        fs::create_directories(tools);
        // The program is copied so that the folder beside it belongs to the test. Run from its
        // usual place, it could pick up a jar that happens to lie there.
        fs::copy_file(RUNKO_PACK_EXE, program);
        // The launcher's folder is not created here; writeFile has to make it.
        writeFile(launcher, fakeLauncher());
        writeFile(dir / "service.toml", "[service]\nname = \"S\"\n");
    }

    RunResult build(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"build",        (dir / "service.toml").string(), "-l", launcher.string(), "-o",
                                         output.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        // Starts the copy in the tools folder, not the program that the other tests run through
        // runPack.
        return runProgram(program, args);
    }

    // The included files of the output as (name, content).
    std::vector<std::pair<std::string, std::string>> included() {
        format::DecodedOverlay overlay;
        std::string error;
        // An ASSERT cannot be used here, since it returns without a value and this function has a
        // result.
        EXPECT_TRUE(pack::decodeOverlayFile(output.string(), overlay, error)) << error;
        ScratchDir out;
        extractIncludedFiles(output, out.path);
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& file : overlay.files) {
            std::string source = file.name;
            // Stored names may use backslashes, while the extracted files are opened with forward
            // slashes. The result keeps the stored spelling, so tests compare exactly what the
            // package holds.
            std::replace(source.begin(), source.end(), '\\', '/');
            files.push_back({file.name, readFile(out / source)});
        }
        return files;
    }
};

using Files = std::vector<std::pair<std::string, std::string>>;

TEST_F(PackRuntimeJar, BesideRunkoPackComesBeforeBesideTheLauncher) {
    writeFile(tools / "runko-runtime.jar", "beside runko-pack");
    writeFile(launcherDir / "runko-runtime.jar", "beside the launcher");
    ASSERT_EQ(build().exitCode, 0);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(included(), (Files{{"runko-runtime.jar", "beside runko-pack"}}));
    // With the preferred jar gone, the same command must fall back to the launcher's folder and
    // replace the earlier output.
    fs::remove(tools / "runko-runtime.jar");
    ASSERT_EQ(build().exitCode, 0);
    EXPECT_EQ(included(), (Files{{"runko-runtime.jar", "beside the launcher"}}));
}

TEST_F(PackRuntimeJar, GivenOneIsTheOnlyOneTried) {
    writeFile(tools / "runko-runtime.jar", "beside runko-pack");
    writeFile(dir / "other.jar", "given");
    ASSERT_EQ(build({"--runtime-jar", (dir / "other.jar").string()}).exitCode, 0);
    EXPECT_EQ(included(), (Files{{"runko-runtime.jar", "given"}}));

    // The jar beside the program still exists, so the failure proves that a given path has no
    // fallback. This call also covers the spelling with an equals sign.
    const RunResult missing = build({"--runtime-jar=" + (dir / "missing.jar").string()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("runko-runtime.jar, the Java side of the launcher, was not found (looked for " +
                               (dir / "missing.jar").string() + ")"),
              std::string::npos)
        << missing.err;
}

TEST_F(PackRuntimeJar, NoneFoundNamesThePlacesAndWritesNothing) {
    const RunResult result = build();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find((dir / "service.toml").string() + ": error: runko-runtime.jar"), std::string::npos)
        << result.err;
    // The two places must be listed in the order in which they are tried.
    EXPECT_NE(
        result.err.find((tools / "runko-runtime.jar").string() + ", " + (launcherDir / "runko-runtime.jar").string()),
        std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("set java.include_runtime_jar = false"), std::string::npos) << result.err;
    // Meaningful because no earlier build in this test has written the output.
    EXPECT_FALSE(fs::exists(output));
}

TEST_F(PackRuntimeJar, TheDescriptionsOwnFileOrSwitchWins) {
    writeFile(tools / "runko-runtime.jar", "beside runko-pack");
    writeFile(dir / "mine.jar", "listed");
    writeFile(dir / "service.toml",
              "[service]\nname = \"S\"\n[[files]]\nname = \"Runko-Runtime.jar\"\nsource = \"mine.jar\"\n");
    // The listed name differs in case from runko-runtime.jar and still counts as that file: the
    // package holds one jar, with the listed content, even though the option names another.
    ASSERT_EQ(build({"--runtime-jar", (tools / "runko-runtime.jar").string()}).exitCode, 0);
    EXPECT_EQ(included(), (Files{{"Runko-Runtime.jar", "listed"}}));

    // The jar beside the program remains, so an empty result comes from the switch alone.
    writeFile(dir / "service.toml", "[service]\nname = \"S\"\n[java]\ninclude_runtime_jar = false\n");
    ASSERT_EQ(build().exitCode, 0);
    EXPECT_EQ(included(), Files{});
}

}  // namespace
}  // namespace runko::packtest
