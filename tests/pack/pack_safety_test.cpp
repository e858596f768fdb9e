// runko-pack with inputs a careless or hostile user gives it: an output that
// names one of the inputs, an interrupted build, a full disk, and file names
// that would change what `show` prints.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "description.h"
#include "pack_support.h"

namespace runko::packtest {
namespace {

const char kDescription[] =
    "[service]\nname = \"Safe\"\n[java]\nmain_class = \"a.B\"\n"
    "[[files]]\nname = \"app.jar\"\nsource = \"app.jar\"\n";

class PackErrorsOutput : public ::testing::Test {
protected:
    ScratchDir dir;
    void SetUp() override {
        writeFile(dir / "runko.exe", fakeLauncher());
        writeFile(dir / "service.toml", kDescription);
        writeFile(dir / "app.jar", "application");
        writeFile(dir / "runtime.jar", "runtime");
    }
    RunResult build(const fs::path& output) {
        return runPack({"build", (dir / "service.toml").string(), "-l", (dir / "runko.exe").string(), "-o",
                        output.string(), "--runtime-jar", (dir / "runtime.jar").string()});
    }
};

// Each input named as the output, also through another path or a hard link,
// is refused and keeps its bytes.
TEST_F(PackErrorsOutput, AnOutputThatIsAnInputIsRefused) {
    fs::create_hard_link(dir / "app.jar", dir / "linked.jar");
    const struct {
        fs::path output;
        fs::path input;
        const char* message;
    } cases[] = {
        {dir / "service.toml", dir / "service.toml", "the output is the service description"},
        {dir.path / "." / "service.toml", dir / "service.toml", "the output is the service description"},
        {dir / "app.jar", dir / "app.jar", "the output is the source of the included file app.jar"},
        {dir / "linked.jar", dir / "app.jar", "the output is the source of the included file app.jar"},
        {dir / "runtime.jar", dir / "runtime.jar", "the output is the source of the included file runko-runtime.jar"},
    };
    for (const auto& c : cases) {
        const std::string before = readFile(c.input);
        const RunResult result = build(c.output);
        EXPECT_EQ(result.exitCode, 1) << c.output;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.output << ":\n" << result.err;
        EXPECT_EQ(readFile(c.input), before) << c.output;
    }
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"app.jar", "linked.jar", "runko.exe", "runtime.jar", "service.toml"}));
}

// Repackaging a launcher in place stays possible: it is read completely
// before the output replaces it.
TEST_F(PackErrorsOutput, TheLauncherMayBeItsOwnOutput) {
    const RunResult result = build(dir / "runko.exe");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_GT(fs::file_size(dir / "runko.exe"), fakeLauncher().size());
}

// A write that fails (here: the file size limit) names the output, not the
// launcher, and leaves no temporary file.
TEST_F(PackErrorsOutput, AFailedWriteNamesTheOutput) {
    writeFile(dir / "app.jar", std::string(200000, 'x'));
    const RunResult result =
        runPack({"build", (dir / "service.toml").string(), "-l", (dir / "runko.exe").string(), "-o",
                 (dir / "out.exe").string(), "--runtime-jar", (dir / "runtime.jar").string()},
                "trap '' XFSZ; ulimit -f 100;");
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find((dir / "out.exe").string() + ": error: writing the output failed"), std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("runko.exe: error"), std::string::npos) << result.err;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"app.jar", "runko.exe", "runtime.jar", "service.toml"}));
}

bool hasTemporaryFile(const ScratchDir& dir) {
    for (const std::string& name : dir.entries()) {
        if (name.rfind(".out.exe.tmp", 0) == 0) return true;
    }
    return false;
}

class PackErrorsInterrupt : public ::testing::TestWithParam<int> {};

// A build ended by a signal while it writes a large package removes its
// temporary file and dies of that signal.
TEST_P(PackErrorsInterrupt, RemovesTheTemporaryFile) {
    ScratchDir dir;
    writeFile(dir / "runko.exe", fakeLauncher());
    writeFile(dir / "runtime.jar", "runtime");
    writeFile(dir / "service.toml", kDescription);
    {
        // A sparse source of 1.5 GB: copying it takes long enough to be interrupted.
        std::ofstream big(dir / "app.jar", std::ios::binary);
        big.seekp(1500LL * 1024 * 1024);
        big.put('x');
    }
    const std::vector<std::string> args = {RUNKO_PACK_EXE,
                                           "build",
                                           (dir / "service.toml").string(),
                                           "-l",
                                           (dir / "runko.exe").string(),
                                           "-o",
                                           (dir / "out.exe").string(),
                                           "--runtime-jar",
                                           (dir / "runtime.jar").string()};
    const pid_t child = startProgram(args);
    ASSERT_GE(child, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!hasTemporaryFile(dir) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(hasTemporaryFile(dir)) << "the build wrote no temporary file";
    kill(child, GetParam());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << "status " << status;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"app.jar", "runko.exe", "runtime.jar", "service.toml"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, PackErrorsInterrupt, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) {
                             return info.param == SIGINT ? "SIGINT" : info.param == SIGTERM ? "SIGTERM" : "SIGHUP";
                         });

// The packaged file's name appears in a comment of `show`: line feeds and
// other control characters in it are escaped, so the output stays one
// comment line and adds no settings.
TEST(PackShowEscapes, AFileNameCannotAddSettings) {
    ScratchDir dir;
    writeFile(dir / "runko.exe", fakeLauncher());
    writeFile(dir / "service.toml",
              "[service]\nname = \"Safe\"\n[java]\nmain_class = \"a.B\"\ninclude_runtime_jar = false\n");
    const fs::path hostile = dir / "x\n[keys]\n\"101\" = \"Evil\"\n\x01\r.exe";
    const RunResult built =
        runPack({"build", (dir / "service.toml").string(), "-l", (dir / "runko.exe").string(), "-o", hostile.string()});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    const RunResult shown = runPack({"show", hostile.string()});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.out.find("x\\n[keys]\\n\\\"101\\\" = \\\"Evil\\\"\\n\\u0001\\r.exe"), std::string::npos)
        << shown.out;
    pack::Description description;
    std::vector<pack::Diagnostic> diagnostics;
    EXPECT_TRUE(pack::parseDescriptionText(shown.out, "shown.toml", description, diagnostics)) << shown.out;
    EXPECT_EQ(description.config[101], "Safe");
}

}  // namespace
}  // namespace runko::packtest
