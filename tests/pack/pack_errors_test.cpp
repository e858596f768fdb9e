// Bad descriptions and bad inputs: each fails with the file, the line and what
// is wrong, and leaves no output (and no temporary file) behind.
#include <gtest/gtest.h>

#include <cctype>

#include "pack_support.h"

namespace runko::packtest {
namespace {

struct BadDescription {
    const char* what;
    std::string description;
    int line;             // line reported for the description
    const char* message;  // part of the error text
};

const BadDescription kBadDescriptions[] = {
    {"toml syntax", "[service]\nname = \"x\n", 2, "not valid TOML"},
    {"unknown setting", "[java]\nmain_class = \"a.B\"\nmainclass = \"x\"\n", 3,
     "unknown setting java.mainclass (did you mean java.main_class?)"},
    {"unknown section", "[servce]\nname = \"x\"\n", 1, "unknown section [servce] (did you mean service?)"},
    {"setting outside its section", "name = \"x\"\n", 1, "unknown setting name (did you mean service.name?)"},
    {"string expected", "[service]\nname = 5\n", 2, "service.name must be a string, not an integer"},
    {"boolean expected", "[launcher]\nsingle_instance = \"yes\"\n", 2,
     "launcher.single_instance must be true or false, not a string"},
    {"integer expected", "[launcher]\nexecutable_kind = 4.0\n", 2, "must be an integer, not a floating-point number"},
    {"integer range", "[launcher]\nexecutable_kind = 5000000000\n", 2, "outside the signed 32-bit range"},
    {"flavour value", "[launcher]\nflavour = \"x\"\n", 2, "launcher.flavour must be \"r\" or \"o\""},
    {"character beyond 8 bits", "[service]\nname = \"\u20ac\"\n", 2, "holds U+20AC"},
    {"zero character", "[java]\nmain_class = \"a\\u0000b\"\n", 2, "zero character"},
    {"too long for the launcher", "[java]\njvm_subdirectory = \"" + std::string(200, 'x') + "\"\n", 2,
     "200 bytes long; the launcher reads at most 199"},
    {"list element with separator", "[launcher]\nnative_library_directories = [\"a;b\"]\n", 2,
     "contains \";\""},
    {"path entry with two kinds", "[java]\nclass_path = [{ archive = \"a.jar\", scan = \"lib\" }]\n", 2,
     "has both archive and scan"},
    {"path entry field", "[java]\nclass_path = [{ archive = \"a.jar\", optional = true }]\n", 2,
     "unknown field optional"},
    {"path entry as string", "[java]\nclass_path = [\"a.jar\"]\n", 2, "class_path element must be a table"},
    {"search word", "[java]\nsearch = [\"regsitry\"]\n", 2, "unknown location \"regsitry\""},
    {"version without maximum", "[[java.version_options]]\nversions = \"11-\"\noptions = \"-X\"\n", 2,
     "an empty maximum reads as 0"},
    {"version star alone", "[[java.version_options]]\nversions = \"*\"\n", 2, "matches no version"},
    {"version nonsense", "[[java.version_options]]\nversions = \"eleven\"\n", 2, "neither"},
    {"version condition missing", "[[java.version_options]]\noptions = \"-X\"\n", 1, "needs versions"},
    {"unknown message id", "[messages]\n\"1030\" = \"x\"\n", 2, "messages.1030 is not a message id"},
    {"description twice", "[service]\ndescription = \"a\"\n[messages]\n\"20017\" = \"b\"\n", 4,
     "already set by service.description (line 2)"},
    {"language code case", "[messages.DE]\n\"1000\" = \"Fehler\"\n", 1, "never matches"},
    {"localized unknown id", "[messages.de]\n\"42\" = \"x\"\n", 2, "messages.de.42 is not a message id"},
    {"file two folder levels", "[[files]]\nname = \"a/b/c.txt\"\nsource = \"x\"\n", 2, "more than one folder level"},
    {"file device name", "[[files]]\nname = \"lib/nul.txt\"\nsource = \"x\"\n", 2, "names a device (nul.txt)"},
    {"file com port", "[[files]]\nname = \"COM3\"\nsource = \"x\"\n", 2, "names a device (COM3)"},
    {"file name escapes", "[[files]]\nname = \"../x\"\nsource = \"x\"\n", 2, "\"..\""},
    {"file name absolute", "[[files]]\nname = \"C:\\\\x\"\nsource = \"x\"\n", 2, "not a relative name"},
    {"file name separator", "[[files]]\nname = \"a;b\"\nsource = \"x\"\n", 2, "separates the names"},
    {"file names differ in case only",
     "[[files]]\nname = \"A.jar\"\nsource = \"present.txt\"\n[[files]]\nname = \"a.JAR\"\nsource = \"present.txt\"\n",
     4, "already used on line 1"},
    {"file without source", "[[files]]\nname = \"a.jar\"\n", 1, "files[0] needs source"},
    {"file source missing", "[[files]]\nname = \"a.jar\"\nsource = \"missing.jar\"\n", 1, "missing.jar does not exist"},
    {"file source is a folder", "[[files]]\nname = \"a.jar\"\nsource = \".\"\n", 1, "is not a regular file"},
    {"numeric key not a number", "[keys]\nabc = \"x\"\n", 2, "keys.abc: a key is a signed 32-bit decimal number"},
    {"numeric key for included files", "[keys]\n\"2003\" = \"a.jar\"\n", 2, "written from [[files]]"},
    {"numeric key set by name too", "[service]\nname = \"x\"\n[keys]\n\"101\" = \"y\"\n", 4,
     "keys.101 sets key 101, which service.name (line 2) already sets"},
    {"numeric key set by version options",
     "[[java.version_options]]\nversions = \"8-8\"\n[keys]\n\"10200\" = 3\n", 4, "which java.version_options"},
    {"numeric key value type", "[keys]\n\"500\" = [1]\n", 2, "must be a string, an integer or a boolean"},
};

class PackErrors : public ::testing::TestWithParam<BadDescription> {};

TEST_P(PackErrors, FailsWithFileLineAndReasonAndWritesNothing) {
    const BadDescription& bad = GetParam();
    ScratchDir dir;
    writeFile(dir / "runko.exe", fakeLauncher());
    writeFile(dir / "present.txt", "x");
    writeFile(dir / "bad.toml", bad.description);
    writeFile(dir / "out.exe", "previous output");
    const RunResult result = runPack({"build", (dir / "bad.toml").string(), "--launcher", (dir / "runko.exe").string(),
                                      "--output", (dir / "out.exe").string()});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    const std::string where = (dir / "bad.toml").string() + ":" + std::to_string(bad.line) + ":";
    EXPECT_NE(result.err.find(where), std::string::npos) << "expected " << where << " in:\n" << result.err;
    EXPECT_NE(result.err.find(bad.message), std::string::npos) << "expected \"" << bad.message << "\" in:\n"
                                                               << result.err;
    EXPECT_EQ(readFile(dir / "out.exe"), "previous output");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"bad.toml", "out.exe", "present.txt", "runko.exe"}));
}

INSTANTIATE_TEST_SUITE_P(Descriptions, PackErrors, ::testing::ValuesIn(kBadDescriptions),
                         [](const ::testing::TestParamInfo<BadDescription>& info) {
                             std::string name = info.param.what;
                             for (char& c : name) c = std::isalnum(uint8_t(c)) ? c : '_';
                             return name;
                         });

// Several mistakes are reported together, each with its own line.
TEST(PackErrorsAll, ReportsEveryMistakeOfADescription) {
    ScratchDir dir;
    writeFile(dir / "runko.exe", fakeLauncher());
    writeFile(dir / "bad.toml", "[service]\nname = 1\n[java]\nmin_version = 17\nmainclass = \"x\"\n");
    const RunResult result = runPack({"build", (dir / "bad.toml").string(), "-l", (dir / "runko.exe").string(), "-o",
                                      (dir / "out.exe").string()});
    EXPECT_EQ(result.exitCode, 1);
    for (const char* line : {":2:", ":4:", ":5:"}) {
        EXPECT_NE(result.err.find((dir / "bad.toml").string() + line), std::string::npos) << line << result.err;
    }
    EXPECT_FALSE(fs::exists(dir / "out.exe"));
}

struct BadLauncher {
    const char* what;
    std::string bytes;
    const char* message;
};

class PackBadLauncher : public ::testing::TestWithParam<BadLauncher> {};

TEST_P(PackBadLauncher, IsRefusedWithoutOutput) {
    ScratchDir dir;
    if (!GetParam().bytes.empty()) writeFile(dir / "runko.exe", GetParam().bytes);
    writeFile(dir / "ok.toml", "[service]\nname = \"x\"\n");
    const RunResult result = runPack({"build", (dir / "ok.toml").string(), "-l", (dir / "runko.exe").string(), "-o",
                                      (dir / "out.exe").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find((dir / "runko.exe").string() + ": error: " + GetParam().message), std::string::npos)
        << result.err;
    EXPECT_FALSE(fs::exists(dir / "out.exe"));
}

INSTANTIATE_TEST_SUITE_P(Launchers, PackBadLauncher,
                         ::testing::Values(BadLauncher{"missing", "", "cannot open the launcher"},
                                           BadLauncher{"not_pe", std::string(2000, 'x'), "the launcher is not a Windows executable"},
                                           BadLauncher{"cut_short", fakeLauncher().substr(0, 0x300), "the launcher is cut short"}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace runko::packtest
