// A plain jar packaged by runko-pack.exe with its defaults runs: the default
// search finds the runtime shipped as "jre" beside the executable, the
// application jar and runko-runtime.jar (which runko-pack adds) are on the
// class path through the private temporary directory, and the .vmoptions file
// beside the executable is read.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imagehlp.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "launch_support.h"

namespace runko::test {
namespace {

using namespace launch_e2e;
using ::testing::Contains;

// Splits a class path at its semicolons. The set makes the comparison independent of order and
// hides duplicates. A semicolon at the end adds no entry, while an empty piece between two
// semicolons counts as one.
std::set<std::string> pathEntries(const std::string& list) {
    std::set<std::string> entries;
    std::stringstream parts(list);
    for (std::string part; std::getline(parts, part, ';');) entries.insert(part);
    return entries;
}

// The first option that starts with the prefix wins, and the rest of it is returned. Without a
// match the returned text names the prefix, so a failed comparison shows which option was absent.
std::string valueOf(const std::vector<std::string>& options, const std::string& prefix) {
    for (const std::string& option : options) {
        if (option.compare(0, prefix.size(), prefix) == 0) return option.substr(prefix.size());
    }
    return "(no option " + prefix + ")";
}

TEST(PackDefaults, PlainJarRunsWithTheBundledRuntimeAndBothJarsOnTheClassPath) {
    LauncherFolder where;
    const std::wstring dir = where.folder.path();
    layOutRuntime(where.folder.file(L"jre"));
    ASSERT_TRUE(CopyFileW(runkoExe().c_str(), where.folder.file(L"runko.exe").c_str(), FALSE));
    ASSERT_TRUE(writeTextFile(where.folder.file(L"app.jar"), "PK application"));
    const std::string transcript = utf8(where.folder.file(L"transcript.txt"));
    // The inner double quotes keep the option in one piece when the folder's path holds a space.
    ASSERT_TRUE(writeTextFile(where.folder.file(L"service.toml"),
                              "[service]\nname = \"PackDefaults\"\n"
                              "[java]\nmain_class = \"com.example.hello.Main\"\n"
                              // A literal string: the path's backslashes stay as they are.
                              "vm_parameters = '\"-Drunko.test.transcript=" +
                                  transcript +
                                  "\"'\n"
                                  "[[files]]\nname = \"app.jar\"\nsource = \"app.jar\"\n"));
    // The base name has to match hello.exe, the output name given to runko-pack below.
    ASSERT_TRUE(writeTextFile(where.folder.file(L"hello.vmoptions"), "# the operator's options\n-Dfrom.vmoptions=1\n"));

    // The command line names service.toml, runko.exe and hello.exe without a folder, so they
    // resolve only from this working directory.
    ProcessOptions inFolder;
    inFolder.workingDirectory = dir;
    const ProcessResult packed =
        runProgram(binDirectory() + L"runko-pack.exe",
                   {L"build", L"service.toml", L"--launcher", L"runko.exe", L"-o", L"hello.exe"}, inFolder);
    ASSERT_EQ(packed.exitCode, 0u) << packed;

    const ProcessResult run = runLauncher(where, where.folder.file(L"hello.exe"), {L"/run"}, {{L"RUNKO_LOG", L"yes"}});
    ASSERT_EQ(run.exitCode, 0u) << run;
    const std::vector<std::wstring> log = logMessages(where.temp);
    EXPECT_THAT(log, Contains(L"Testing location jre (type B)"));

    const auto bytes = readFileBytes(fromUtf8(transcript));
    ASSERT_TRUE(bytes) << "the stand-in JVM was not created";
    const std::vector<std::string> lines = standin::transcriptLines(std::string(bytes->begin(), bytes->end()));
    const std::vector<std::string> options = standin::transcriptOptions(lines);
    // The directory's name is known only from the run itself, so the expected class path is built
    // from the option the JVM received.
    const std::string privateDir = valueOf(options, "-Drunko.tempDir=");
    ASSERT_FALSE(privateDir.empty()) << "no private temporary directory";
    // Comparing whole sets also fails on an additional entry, not just on a missing jar.
    EXPECT_EQ(pathEntries(valueOf(options, "-Djava.class.path=")),
              (std::set<std::string>{privateDir + "\\app.jar", privateDir + "\\runko-runtime.jar"}));
    // Only hello.vmoptions contains this option, so its presence shows that the file was read.
    EXPECT_THAT(options, Contains("-Dfrom.vmoptions=1"));
    const std::vector<std::string> arguments = standin::transcriptMainArguments(lines);
    // Stops the test before index 1 is read from a list that is too short.
    ASSERT_GE(arguments.size(), 2u);
    EXPECT_EQ(arguments[1], "com.example.hello.Main");
}

// The manifest the packaged executable carries, as Windows reads it from the
// image's resources.
std::string manifestOf(const std::wstring& exe) {
    HMODULE image = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!image) return "(not loaded)";
    std::string text = "(no manifest)";
    if (HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
        const void* data = LockResource(LoadResource(image, found));
        if (data) text.assign(static_cast<const char*>(data), SizeofResource(image, found));
    }
    FreeLibrary(image);
    return text;
}

// The level runko-pack writes: the launcher's own, as_invoker for a service
// under an account of its own (Windows would refuse to start its child from
// a token that is not elevated), or the one the description names. The
// rewritten image keeps a correct PE checksum.
TEST(PackDefaults, ManifestCarriesTheExecutionLevelOfThePackage) {
    LauncherFolder where;
    ASSERT_TRUE(CopyFileW(runkoExe().c_str(), where.folder.file(L"runko.exe").c_str(), FALSE));
    ASSERT_TRUE(writeTextFile(where.folder.file(L"app.jar"), "PK application"));
    struct Case {
        const char* settings;
        const char* level;
    };
    const Case cases[] = {
        {"", "level=\"requireAdministrator\""},
        {"account = \"LocalService\"\n", "level=\"asInvoker\""},
        {"account = \"LocalSystem\"\n", "level=\"requireAdministrator\""},
        {"[launcher]\nexecution_level = \"as_invoker\"\n", "level=\"asInvoker\""},
    };
    ProcessOptions inFolder;
    inFolder.workingDirectory = where.folder.path();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        ASSERT_TRUE(writeTextFile(where.folder.file(L"service.toml"),
                                  std::string("[service]\nname = \"PackLevel\"\n") + c.settings +
                                      "[java]\nmain_class = \"com.example.hello.Main\"\n"
                                      "[[files]]\nname = \"app.jar\"\nsource = \"app.jar\"\n"));
        const std::wstring exe = where.folder.file(L"level" + std::to_wstring(++n) + L".exe");
        const ProcessResult packed =
            runProgram(binDirectory() + L"runko-pack.exe",
                       {L"build", L"service.toml", L"--launcher", L"runko.exe", L"-o", exe}, inFolder);
        ASSERT_EQ(packed.exitCode, 0u) << packed;
        const std::string manifest = manifestOf(exe);
        EXPECT_NE(manifest.find(std::string("<requestedExecutionLevel ") + c.level + " uiAccess=\"false\""),
                  std::string::npos)
            << manifest;
        DWORD stored = 0, computed = 0;
        ASSERT_EQ(MapFileAndCheckSumW(exe.c_str(), &stored, &computed), DWORD(CHECKSUM_SUCCESS));
        EXPECT_NE(stored, 0u);
        EXPECT_EQ(stored, computed);
    }
}

}  // namespace
}  // namespace runko::test
