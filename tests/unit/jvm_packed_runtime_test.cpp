#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "jvm_test_support.h"
#include "jvmsearch/packed_runtime.h"
#include "support/test_paths.h"

using namespace runko::jvmsearch;
using runko::test::RuntimeFolder;

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool exists(const std::string& path) { return runko::env::pathExists(path); }

// A home with the stand-in unpack200.exe, which turns "RUNKO-PACK\n<bytes>"
// into <bytes> and logs its command lines.
class PackedRuntime : public testing::Test {
protected:
    RuntimeFolder folder;
    std::string home = folder.sub("jre");
    void SetUp() override {
        runko::test::createDirectories(home + "\\bin");
        runko::test::createDirectories(home + "\\lib\\ext");
        const std::wstring source = runko::test::binDirectory() + L"standins\\unpack200.exe";
        ASSERT_TRUE(
            CopyFileW(source.c_str(), runko::platform::fromFileCodePage(home + "\\bin\\unpack200.exe").c_str(), FALSE));
        ASSERT_TRUE(runko::test::writeFile(home + "\\bin\\unpack200.exe.cfg", "log=" + toolLog() + "\n"));
    }
    std::string toolLog() const { return folder.sub("unpack200.log"); }
    void pack(const std::string& relative, const std::string& content) {
        ASSERT_TRUE(runko::test::writeFile(home + "\\" + relative + ".pack", "RUNKO-PACK\n" + content));
    }
};

TEST_F(PackedRuntime, UnpacksEveryMissingJarAndRemovesItsPackedFile) {
    pack("lib\\rt.jar", "rt");
    pack("lib\\ext\\extra.jar", "extra");
    prepareRuntime(home);
    EXPECT_EQ(readAll(home + "\\lib\\rt.jar"), "rt");
    EXPECT_EQ(readAll(home + "\\lib\\ext\\extra.jar"), "extra");
    EXPECT_FALSE(exists(home + "\\lib\\rt.jar.pack"));
    EXPECT_FALSE(exists(home + "\\lib\\ext\\extra.jar.pack"));
    // Started with -r and the two quoted paths; the tool's name is the
    // application name, not part of the command line.
    const std::string log = readAll(toolLog());
    EXPECT_NE(log.find("-r \"" + home + "\\lib\\rt.jar.pack\" \"" + home + "\\lib\\rt.jar\"\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("unpack200.exe"), std::string::npos) << log;
}

// A packed file the tool cannot unpack is the only copy of its jar: it stays,
// and no jar appears.
TEST_F(PackedRuntime, APackedFileThatFailsToUnpackStays) {
    ASSERT_TRUE(runko::test::writeFile(home + "\\lib\\rt.jar.pack", "not a packed file"));
    prepareRuntime(home);
    EXPECT_EQ(readAll(home + "\\lib\\rt.jar.pack"), "not a packed file");
    EXPECT_FALSE(exists(home + "\\lib\\rt.jar"));
}

TEST_F(PackedRuntime, PackedFileWhoseJarExistsIsLeftAlone) {
    pack("lib\\rt.jar", "new");
    ASSERT_TRUE(runko::test::writeFile(home + "\\lib\\rt.jar", "old"));
    prepareRuntime(home);
    EXPECT_EQ(readAll(home + "\\lib\\rt.jar"), "old");
    EXPECT_TRUE(exists(home + "\\lib\\rt.jar.pack"));
    EXPECT_FALSE(exists(toolLog()));  // the tool never ran
}

TEST_F(PackedRuntime, HomeWithoutPackedJarsIsUntouched) {
    ASSERT_TRUE(runko::test::writeFile(home + "\\lib\\rt.jar", "rt"));
    ASSERT_TRUE(runko::test::writeFile(home + "\\lib\\rt.pack", "not a packed jar"));
    prepareRuntime(home);
    prepareRuntime(folder.sub("no such home"));
    EXPECT_FALSE(exists(toolLog()));
}

}  // namespace
