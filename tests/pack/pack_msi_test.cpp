// runko-pack msi: the description's [installer] section checked before any
// compiler runs, and the packages wixl builds read back with msitools.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "config_keys.h"
#include "installer.h"
#include "msi_build.h"
#include "pack_support.h"
#include "text_parts.h"

namespace runko::packtest {
namespace {

using pack::ExpectedAction;

// The tests edit this text by searching for exact pieces such as start = "auto", so the spelling
// and spacing matter. include_runtime_jar is off because the msi() helper passes no --runtime-jar.
const char kService[] = R"([service]
name = "msi-svc"
start = "auto"

[java]
main_class = "com.example.Main"
include_runtime_jar = false
)";

const char kInstaller[] = R"(
[installer]
product_name = "Msi Test"
manufacturer = "Example Ltd"
version = "2.3.4"
upgrade_code = "{6f1a2b3c-4d5e-4f60-8a7b-9c0d1e2f3a4b}"
)";

// A key of 200000 dotted parts: the TOML parser follows them by recursion.
std::string dottedNameBomb() {
    // The first part is in column 1 and each further ".a" takes two columns, so the nth dot is in
    // column 2n. The expected error at column 66 is therefore the 33rd dot, just after the 33rd
    // part: the depth limit has to stop the parser there, long before the recursion gets deep.
    std::string text = "a";
    for (int i = 0; i < 200000; ++i) text += ".a";
    return text + " = 1\n";
}

// Each test gets its own scratch folder holding a fake launcher and a custom action DLL. msi()
// writes the description there and runs the tool, and table() and cell() then read whatever
// package lies at output. They hold no state of their own, so after several builds they see the
// last one.
class PackMsi : public ::testing::Test {
protected:
    // Declared first because the two paths below are built from it, and members are initialised in
    // the order of their declaration.
    ScratchDir dir;
    fs::path launcher = dir / "runko.exe";
    // A test may point this elsewhere before calling msi(), and table() and cell() follow it. The
    // packaged executable takes its name from this file: app.msi holds app.exe.
    fs::path output = dir / "app.msi";

    // The custom action DLL is looked for beside the launcher; its bytes go
    // into the package's Binary table as they are.
    void SetUp() override {
        // Both files have to exist before the first msi() call. Tests that list the folder
        // afterwards count on these two names being there.
        writeFile(launcher, fakeLauncher());
        writeFile(dir / "runko-msi.dll", "MZ custom action");
    }

    // runko-pack msi on `description`; `path` replaces PATH when given.
    RunResult msi(const std::string& description, const std::string& path = "") {
        // Overwrites the description of an earlier call. The fixed name service.toml is what the
        // expected messages begin with.
        writeFile(dir / "service.toml", description);
        return runPack({"msi", (dir / "service.toml").string(), "--launcher", launcher.string(), "-o", output.string()},
                       path.empty() ? "" : "PATH='" + path + "' ");
    }

    // One table of the package as msiinfo exports it.
    std::string table(const std::string& name) {
        const RunResult result = runProgram("/usr/bin/msiinfo", {"export", output.string(), name});
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so
        // cannot be used in a function that returns a string. A failed export is reported, and the
        // caller goes on with whatever text came back.
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result.out;
    }

    // Column `value` of the row whose first column is `key`.
    std::string cell(const std::string& name, const std::string& key, size_t column) {
        // An export begins with three heading lines: column names, column types, and the table
        // name with its key columns. They are searched like data rows, so a key equal to the first
        // word of one of them would find the heading instead.
        std::istringstream lines(table(name));
        for (std::string line; std::getline(lines, line);) {
            // Lines may end in CR LF. Without this step the last column would keep the CR and
            // never equal the expected text.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::vector<std::string> row = pack::splitAt(line, '\t');
            if (row.size() > column && row[0] == key) return row[column];
        }
        // A missing row gives a text that names the key, so a failed comparison shows which row
        // was absent rather than an empty value.
        return "<no row " + key + ">";
    }
};

TEST(PackMsiValues, VersionsAndGuidsAsWindowsInstallerTakesThem) {
    // Three or four numbers are accepted. The first two go up to 255 and the others up to 65535,
    // so 255.255.65535.65535 passes while 256.0.0, 1.256.0 and 1.0.65536 each exceed one limit by
    // one. Empty parts, signs, letters and leading spaces are refused.
    const std::map<std::string, bool> versions = {{"1.0.0", true},      {"255.255.65535.65535", true},
                                                  {"1.0", false},       {"1.0.0.0.0", false},
                                                  {"256.0.0", false},   {"1.256.0", false},
                                                  {"1.0.65536", false}, {"1.0.x", false},
                                                  {"1..0", false},      {"-1.0.0", false},
                                                  {"", false},          {" 1.0.0", false}};
    for (const auto& [version, good] : versions)
        EXPECT_EQ(pack::installerVersionProblem(version).empty(), good) << version;
    // Either case is accepted, with both braces or none. A lone opening brace, missing hyphens, a
    // digit beyond F and the GUID of zeros are each refused.
    const std::map<std::string, bool> guids = {
        {"6F1A2B3C-4D5E-4F60-8A7B-9C0D1E2F3A4B", true},   {"{6f1a2b3c-4d5e-4f60-8a7b-9c0d1e2f3a4b}", true},
        {"{6F1A2B3C-4D5E-4F60-8A7B-9C0D1E2F3A4B", false}, {"6F1A2B3C4D5E4F608A7B9C0D1E2F3A4B", false},
        {"6F1A2B3C-4D5E-4F60-8A7B-9C0D1E2F3A4G", false},  {"00000000-0000-0000-0000-000000000000", false}};
    for (const auto& [guid, good] : guids) EXPECT_EQ(pack::guidProblem(guid).empty(), good) << guid;
    std::set<std::string> fresh;
    for (int i = 0; i < 20; ++i) {
        const std::string guid = pack::newGuid();
        EXPECT_EQ(pack::guidProblem(guid), "") << guid;
        // Index 14 is the first digit of the third group: eight digits, a hyphen, four digits and
        // a hyphen come before it. This holds because newGuid() returns the form without braces,
        // with which the digit would be at 15.
        EXPECT_EQ(guid[14], '4') << guid;  // a random (version 4) GUID
        fresh.insert(guid);
    }
    // The set drops duplicates, so a size of 20 means that no two of the generated GUIDs were
    // equal.
    EXPECT_EQ(fresh.size(), 20u);
}

// Only an account that needs a password is refused: an installation without
// a console cannot ask for one.
TEST(PackMsiValues, AccountsWithoutPasswordsOnly) {
    // A trailing $ makes a domain account acceptable, as in CORP\svc$, because Windows manages the
    // password of such accounts. The same ending on a local name, .\name$, does not help. The
    // built-in accounts, virtual and NT SERVICE names need no password either.
    const std::map<std::string, bool> accounts = {
        {"", true},           {"LocalSystem", true},       {"LocalService", true}, {"NetworkService", true},
        {"virtual", true},    {"NT SERVICE\\svc", true},   {"CORP\\svc$", true},   {".\\svc-user", false},
        {"CORP\\svc", false}, {"svc@corp.example", false}, {".\\name$", false}};
    for (const auto& [account, good] : accounts) {
        pack::Description description;
        description.config[format::keyNumber(format::Key::ServiceName)] = "svc";
        // The empty case leaves the key out of the description altogether, which tests the default
        // account and not an account set to an empty text.
        if (!account.empty()) description.config[format::keyNumber(format::Key::ServiceAccount)] = account;
        EXPECT_EQ(pack::serviceInstallProblem(description).empty(), good) << account;
    }
}

// Each mistake is named with its line before a compiler is looked for: PATH
// holds no wixl here, and the message about it never comes.
TEST_F(PackMsi, BadInstallerSectionsAreRefusedWithTheirLine) {
    writeFile(dir / "readme.txt", "x");
    // A colon is legal in a Linux file name but not in a Windows one, so the folder can be created
    // here and still has to be refused when the files entry "data" is walked.
    writeFile(dir / "data" / "sub:folder" / "x.txt", "x");
    struct Case {
        std::string description, expected;
    };
    const std::string good = std::string(kService) + kInstaller;
    // Swaps the first occurrence of a piece of the good description. The piece must be present: if
    // it is not, find() gives npos and replace() throws std::out_of_range.
    const auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::vector<Case> cases = {
        {kService, "service.toml: error: the description has no [installer] section"},
        {replaced("2.3.4", "2.3"), "service.toml:12:11: error: installer.version: \"2.3\" is not three or four"},
        {replaced("2.3.4", "2.300.4"), "service.toml:12:11: error: installer.version: \"2.300.4\": the minor number"},
        {replaced("{6f1a2b3c-4d5e-4f60-8a7b-9c0d1e2f3a4b}", "6f1a2b3c-4d5e-4f60-8a7b"),
         "service.toml:13:16: error: installer.upgrade_code: \"6f1a2b3c-4d5e-4f60-8a7b\" is not a GUID"},
        {replaced("manufacturer = \"Example Ltd\"\n", ""), "service.toml:9:1: error: [installer] needs manufacturer"},
        {good + "files = [\"readme.txt\", \"jre\"]\n",
         "service.toml:14:24: error: installer.files: \"jre\" is neither a file nor a folder"},
        {good + "files = [\"../outside\"]\n", "service.toml:14:10: error: installer.files: \"../outside\" leaves"},
        {good + "files = [\"readme.txt\", \"readme.txt\"]\n",
         "service.toml:14:1: error: installer.files: readme.txt is installed already by the entry on line 14"},
        {good + "files = [\"data\"]\n",
         "service.toml:14:1: error: installer.files: data\\sub:folder\\x.txt: \"sub:folder\" holds a character"},
        {dottedNameBomb(), "service.toml:1:66: error: tables, arrays and dotted names nest more than 32 levels"},
        {replaced("Msi Test", "Msi\\tTest"),
         "service.toml:10:16: error: installer.product_name holds a control character"},
        {good + "folder = \"Nul.txt\"\n", "service.toml:14:10: error: installer.folder: \"Nul.txt\" names a device"},
        {good + "folder = \"a/b\"\n", "service.toml:14:10: error: installer.folder: \"a/b\" holds a character"},
        {good + "icon = \"x.ico\"\n", "service.toml:14:1: error: unknown setting installer.icon"},
        {replaced("name = \"msi-svc\"\n", ""), "error: the package registers the service by its name"},
        {replaced("start = \"auto\"\n", "start = \"auto\"\naccount = \".\\\\svc-user\"\n"),
         "service.toml:4:1: error: service.account \".\\svc-user\" needs a password"},
    };
    for (const Case& c : cases) {
        // The folder no-tools is never created, so the search for wixl in PATH cannot succeed.
        const RunResult result = msi(c.description, (dir / "no-tools").string());
        EXPECT_EQ(result.exitCode, 1) << c.description;
        EXPECT_NE(result.err.find(c.expected), std::string::npos) << c.description << "\n" << result.err;
        // The message about missing tools contains the word wixl. Its absence shows that the
        // description was refused before the tools were looked for.
        EXPECT_EQ(result.err.find("wixl"), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(output));
    }
}

TEST_F(PackMsi, MissingCompilerNamesThePackagesToInstall) {
    const RunResult result = msi(std::string(kService) + kInstaller, (dir / "no-tools").string());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("install the Debian packages wixl and msitools"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(output));
    // The exact listing also catches leftovers: a refused build may leave neither a work folder
    // nor a partial package beside the description.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"runko-msi.dll", "runko.exe", "service.toml"}));
    // con is a device name on Windows with or without an extension, so the con.exe derived from
    // this output could not be installed. This run and the next use the normal PATH.
    output = dir / "con.msi";
    const RunResult device = msi(std::string(kService) + kInstaller);
    EXPECT_NE(device.err.find("the executable is named after the package, and \"con.exe\" names a device"),
              std::string::npos)
        << device.err;
    // The output is still con.msi here, so the missing DLL has to be named although the output's
    // name is refused as well.
    fs::remove(dir / "runko-msi.dll");
    const RunResult noAction = msi(std::string(kService) + kInstaller);
    EXPECT_EQ(noAction.exitCode, 1);
    EXPECT_NE(noAction.err.find("runko-msi.dll, the custom action of the package, is neither beside runko-pack nor "
                                "beside the launcher"),
              std::string::npos)
        << noAction.err;
}

// The custom actions, their conditions and their places in the sequence, as
// the built package holds them, for descriptions that start the service and
// ones that do not; and the rest of what the package says about itself.
TEST_F(PackMsi, BuiltPackagesHoldTheServiceActionsInOrder) {
    struct Case {
        std::string start, extra;
        bool startAction;
    };
    // auto and delayed start the service after installation, demand and no start setting do not.
    // The last case has no start setting either, but the executable kind console_auto_start is
    // enough to bring the start action back.
    const std::vector<Case> cases = {{"start = \"auto\"", "", true},
                                     {"start = \"delayed\"", "", true},
                                     {"start = \"demand\"", "", false},
                                     {"", "", false},
                                     {"", "[launcher]\nexecutable_kind = \"console_auto_start\"\n", true}};
    for (const Case& c : cases) {
        std::string description = std::string(kService) + kInstaller + c.extra;
        // 14 is the length of start = "auto" with its spaces and quotes. Putting in an empty text
        // leaves a blank line, which is valid TOML and stands for a description without the
        // setting.
        description.replace(description.find("start = \"auto\""), 14, c.start);
        const RunResult result = msi(description);
        // Must stop the test: after a failed build the tables read below could come from the
        // package of the previous case.
        ASSERT_EQ(result.exitCode, 0) << c.start << result.err;
        std::string problem;
        EXPECT_TRUE(pack::actionsMatch(table("CustomAction"), table("InstallExecuteSequence"),
                                       pack::expectedActions(c.startAction), problem))
            << c.start << ": " << problem;
        // Checked apart from actionsMatch(), whose expected rows come from the same library code
        // as the package. This looks for the action's name in the table itself.
        EXPECT_EQ(table("CustomAction").find("RunkoStart") != std::string::npos, c.startAction) << c.start;
    }
    // The rows as Windows Installer reads them, spelt out once.
    const std::string sequence = table("InstallExecuteSequence");
    // The numbers carry the order. The old service's restore action is at 1505, before the old
    // product is removed at 1510. Uninstalling runs at 1920, once StopServices at 1900 is done and
    // before files are removed. RunkoInstallData at 5849 comes just before RunkoInstall at 5850,
    // since a deferred action receives its data as it stands when the action is written to the
    // script.
    for (const char* row :
         {"RunkoRestoreOldService\tRUNKO_OLDER_PRODUCT AND RUNKO_OLD_EXECUTABLE AND NOT REMOVE=\"ALL\"\t1505",
          "RemoveExistingProducts\t\t1510", "StopServices\tVersionNT\t1900",
          "RunkoUninstall\tREMOVE=\"ALL\" AND NOT UPGRADINGPRODUCTCODE\t1920",
          "RunkoInstallData\tNOT REMOVE=\"ALL\"\t5849", "RunkoInstall\tNOT REMOVE=\"ALL\"\t5850"}) {
        EXPECT_NE(sequence.find(row), std::string::npos) << row << "\n" << sequence;
    }
    // 1 (a DLL of the Binary table) + 0x400 (in script) + 0x800 (no
    // impersonation) + 0x100 (rollback) + 0x40 (result ignored); 51 sets the
    // property that becomes the deferred action's CustomActionData.
    EXPECT_EQ(cell("CustomAction", "RunkoInstall", 1), "3073");
    EXPECT_EQ(cell("CustomAction", "RunkoInstall", 2), "RunkoAction");
    EXPECT_EQ(cell("CustomAction", "RunkoInstall", 3), "RunkoRun");
    EXPECT_EQ(cell("CustomAction", "RunkoInstallData", 1), "51");
    // For type 51 the Source column names the property to set. It has to equal the name of the
    // deferred action, because that is where Windows Installer takes CustomActionData from.
    EXPECT_EQ(cell("CustomAction", "RunkoInstallData", 2), "RunkoInstall");
    // [#RunkoExe] becomes the full path of the installed file with that File key. It is resolved
    // here, in the immediate action, because a deferred one can no longer read the session's
    // properties.
    EXPECT_EQ(cell("CustomAction", "RunkoInstallData", 3), "check|/install|[#RunkoExe]");
    EXPECT_EQ(cell("CustomAction", "RunkoInstallUndo", 1), "3393");
    EXPECT_EQ(cell("CustomAction", "RunkoInstallUndoData", 3), "ignore|/uninstall|[#RunkoExe]");
    EXPECT_EQ(cell("CustomAction", "RunkoRestoreOldServiceData", 3), "ignore|/install|[RUNKO_OLD_EXECUTABLE]");
    // Extracts the stream and compares it with the bytes SetUp() wrote, which shows that the DLL
    // beside the launcher was packed unchanged.
    EXPECT_EQ(runProgram("/usr/bin/msiinfo", {"extract", output.string(), "Binary.RunkoAction"}).out,
              "MZ custom action");
}

TEST_F(PackMsi, PackageIdentityAndFiles) {
    fs::create_directories(dir / "jre" / "bin");
    writeFile(dir / "jre" / "bin" / "java.dll", "dll");
    writeFile(dir / "jre" / "release", "JAVA_VERSION=\"17\"");
    writeFile(dir / "conf" / "app.properties", "a=1");
    // The values hold characters special to XML, such as &, < and quotes. They have to survive the
    // way from TOML through the wixl source into the tables, where the checks below expect them in
    // plain form.
    const std::string description = std::string(kService) + R"(
[installer]
product_name = "Tom & Jerry's <Service>"
manufacturer = "A \"quoted\" maker"
version = "2.3.4.5"
upgrade_code = "{6f1a2b3c-4d5e-4f60-8a7b-9c0d1e2f3a4b}"
folder = "TJ Service"
help_link = "https://example.com/help?a=1&b=2"
files = ["jre", "conf/app.properties"]
)";
    ASSERT_EQ(msi(description).exitCode, 0);
    EXPECT_EQ(cell("Property", "ProductName", 1), "Tom & Jerry's <Service>");
    EXPECT_EQ(cell("Property", "Manufacturer", 1), "A \"quoted\" maker");
    EXPECT_EQ(cell("Property", "ProductVersion", 1), "2.3.4.5");
    // The description gives the code in lower case, and the package must hold it in upper case
    // with braces, the form Windows Installer requires.
    EXPECT_EQ(cell("Property", "UpgradeCode", 1), "{6F1A2B3C-4D5E-4F60-8A7B-9C0D1E2F3A4B}");
    EXPECT_EQ(cell("Property", "ARPHELPLINK", 1), "https://example.com/help?a=1&b=2");
    EXPECT_EQ(cell("Property", "ARPPRODUCTICON", 1), "product.exe");
    EXPECT_EQ(cell("Property", "ALLUSERS", 1), "1");
    // Properties listed here are passed on to the elevated part of an installation. One left out
    // would lose its value there when a user without administrator rights starts the setup.
    EXPECT_EQ(cell("Property", "SecureCustomProperties", 1),
              "RUNKO_OLDER_PRODUCT;RUNKO_NEWER_PRODUCT;INSTALLFOLDER;RUNKO_NO_START;RUNKO_OLD_EXECUTABLE");
    const std::string folder = cell("Directory", "INSTALLFOLDER", 2);
    // The column holds either short|long or a single name. When there is no bar, find() gives npos
    // and adding 1 wraps to 0, so the whole text is compared.
    EXPECT_EQ(folder.substr(folder.find('|') + 1), "TJ Service");
    EXPECT_EQ(cell("ServiceControl", "RunkoServiceStop", 1), "msi-svc");
    // Same-version rebuilds are upgrades (0x100 minimum and 0x200 maximum
    // inclusive); newer versions are only detected (2).
    const std::string upgrade = table("Upgrade");
    EXPECT_NE(upgrade.find("\t0.0.0\t2.3.4.5\t\t768\t\tRUNKO_OLDER_PRODUCT"), std::string::npos) << upgrade;
    EXPECT_NE(upgrade.find("\t2.3.4.5\t\t\t2\t\tRUNKO_NEWER_PRODUCT"), std::string::npos) << upgrade;
    EXPECT_NE(table("LaunchCondition").find("NOT RUNKO_NEWER_PRODUCT OR Installed\tA newer version of [ProductName]"),
              std::string::npos);
    // The executable, the runtime folder's files and the extra file, each
    // in its folder; one cabinet inside the package; an x64 package.
    std::multiset<std::string> files;
    std::istringstream rows(table("File"));
    for (std::string line; std::getline(rows, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> row = pack::splitAt(line, '\t');
        if (row.size() > 2) files.insert(row[2].substr(row[2].find('|') + 1));  // the long name
    }
    for (const char* name : {"app.exe", "java.dll", "release", "app.properties"})
        EXPECT_EQ(files.count(name), 1u) << name << "\n" << table("File");
    // The leading # marks a cabinet stored as a stream inside the package. Without it, Windows
    // Installer would look for a separate file beside the msi.
    EXPECT_NE(table("Media").find("#product.cab"), std::string::npos);
    // The Add/Remove Programs icon is the packaged executable itself.
    EXPECT_EQ(runProgram("/usr/bin/msiinfo", {"extract", output.string(), "Icon.product.exe"}).out.substr(0, 2), "MZ");
    const RunResult summary = runProgram("/usr/bin/msiinfo", {"suminfo", output.string()});
    EXPECT_NE(summary.out.find("Template: x64;1033"), std::string::npos) << summary.out;
    EXPECT_NE(summary.out.find("Source: 2 "), std::string::npos) << summary.out;  // compressed files (Word Count)
    // A new product code for every build of the same description.
    const std::string first = cell("Property", "ProductCode", 1);
    // The second build writes over the existing package, so this also tests replacing an output.
    // The new product code is what lets Windows Installer treat the rebuild as an upgrade instead
    // of the same product.
    ASSERT_EQ(msi(description).exitCode, 0);
    EXPECT_NE(cell("Property", "ProductCode", 1), first);
    // Two successful builds must leave nothing but the package beside the sources.
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"app.msi", "conf", "jre", "runko-msi.dll", "runko.exe", "service.toml"}));
}

// A compiler error comes back with the [installer] entry it concerns: a
// stand-in wixl that fails as wixl does on a file it cannot read.
TEST_F(PackMsi, CompilerErrorsNameTheSettingTheyComeFrom) {
    fs::create_directories(dir / "tools");
    fs::create_directories(dir / "jre" / "bin");
    writeFile(dir / "jre" / "bin" / "java.dll", "dll");
    // PATH holds just the tools folder in this test. The script still runs because /bin/sh is an
    // absolute path and echo and exit are built into the shell.
    writeFile(dir / "tools" / "wixl", "#!/bin/sh\necho \"Couldn't find file ../jre/bin/java.dll\" >&2\nexit 1\n");
    writeFile(dir / "tools" / "msibuild", "#!/bin/sh\nexit 0\n");
    writeFile(dir / "tools" / "msiinfo", "#!/bin/sh\nexit 0\n");
    for (const char* tool : {"wixl", "msibuild", "msiinfo"})
        fs::permissions(dir / "tools" / tool, fs::perms::owner_all);
    RunResult result = msi(std::string(kService) + kInstaller + "files = [\"jre\"]\n", (dir / "tools").string());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("service.toml:14:1: error: installer.files entry \"jre\": Couldn't find file "
                              "../jre/bin/java.dll"),
              std::string::npos)
        << result.err;
    writeFile(dir / "tools" / "wixl", "#!/bin/sh\necho \"unhandled child Product node\" >&2\nexit 133\n");
    result = msi(std::string(kService) + kInstaller, (dir / "tools").string());
    EXPECT_NE(result.err.find("service.toml:9:1: error: [installer]: unhandled child Product node"), std::string::npos)
        << result.err;
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"jre", "runko-msi.dll", "runko.exe", "service.toml", "tools"}));
}

// An msi interrupted while the compiler runs leaves no work folder: the
// signal handler removes the files it named in advance and the folder.
TEST_F(PackMsi, InterruptedBuildLeavesNoWorkFolder) {
    fs::create_directories(dir / "tools");
    const fs::path started = dir / "tools" / "started";
    // $$ is the shell's process id, and exec makes sleep take over that same process. The number
    // in the file therefore stays valid for the kill below, and its arrival also tells the test
    // that the compiler is running.
    writeFile(dir / "tools" / "wixl", "#!/bin/sh\necho $$ > '" + started.string() + "'\nexec sleep 30\n");
    writeFile(dir / "tools" / "msibuild", "#!/bin/sh\nexit 0\n");
    writeFile(dir / "tools" / "msiinfo", "#!/bin/sh\nexit 0\n");
    for (const char* tool : {"wixl", "msibuild", "msiinfo"})
        fs::permissions(dir / "tools" / tool, fs::perms::owner_all);
    writeFile(dir / "service.toml", std::string(kService) + kInstaller);
    const std::string path = (dir / "tools").string() + ":/usr/bin:/bin";  // the stand-in wixl runs sleep
    const std::vector<std::string> args = {
        RUNKO_PACK_EXE,  "msi", (dir / "service.toml").string(), "--launcher", launcher.string(), "-o",
        output.string(), "-q"};
    // Started without waiting, unlike runPack(), because the test needs the process id while the
    // build is still under way.
    const pid_t child = startProgram(args, path);
    // Must stop the test on failure: kill() with -1 would signal every process this user may
    // signal.
    ASSERT_GE(child, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits for content and not just for the file, since the shell creates it before writing the
    // number. The 20 seconds end before the 30 of the sleep, so a build seen here is still in its
    // compiler.
    while (readFile(started).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string compiler = readFile(started);
    ASSERT_FALSE(compiler.empty()) << "the compiler never ran";
    bool workFolder = false;
    // rfind() with position 0 tests for a prefix. The work folder is made beside the output and
    // named after it. Seeing it now gives meaning to the final listing, which would otherwise pass
    // if no folder had ever existed.
    for (const std::string& name : dir.entries()) workFolder = workFolder || name.rfind(".app.msi.build-", 0) == 0;
    EXPECT_TRUE(workFolder) << "no work folder while the compiler runs";
    kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Ends the sleep, which may have outlived its parent. stol() stops at the newline that echo
    // wrote after the number.
    kill(pid_t(std::stol(compiler)), SIGKILL);
    // The tool has to die from SIGINT itself and not exit with a code after cleaning up, so that
    // whoever started it can see the interruption.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"runko-msi.dll", "runko.exe", "service.toml", "tools"}));
}

// init's [installer]: a fresh upgrade code each time, with the warning, the
// manifest's version where Windows Installer takes it, and a description
// that runko-pack msi builds as it is.
TEST_F(PackMsi, InitWritesAnInstallerSectionThatBuilds) {
    struct Case {
        std::string manifestVersion, version;
    };
    std::set<std::string> codes;
    // 2.5.1 is taken over. 1.2-SNAPSHOT is not made of three numbers and the empty case writes no
    // version attribute, so both fall back to 1.0.0.
    for (const Case& c : std::vector<Case>{{"2.5.1", "2.5.1"}, {"1.2-SNAPSHOT", "1.0.0"}, {"", "1.0.0"}}) {
        // A separate folder for each case keeps the descriptions apart. The launcher and the DLL
        // beside it still come from the fixture's folder.
        ScratchDir app;
        std::string manifest =
            "Manifest-Version: 1.0\r\nMain-Class: com.example.App\r\nImplementation-Vendor: A \"B\" \\ C\r\n";
        if (!c.manifestVersion.empty()) manifest += "Implementation-Version: " + c.manifestVersion + "\r\n";
        writeFile(app / "app.jar",
                  makeJar({{"META-INF/MANIFEST.MF", manifest}, {"com/example/App.class", classFile(55)}}));
        const RunResult init = runPack({"init", (app / "app.jar").string(), "-o", (app / "service.toml").string()});
        ASSERT_EQ(init.exitCode, 0) << init.err;
        const std::string text = readFile(app / "service.toml");
        EXPECT_NE(text.find("version = \"" + c.version + "\""), std::string::npos) << text;
        // The warning runs over two comment lines, so the search includes the line break and the #
        // that begins the second.
        EXPECT_NE(text.find("NEVER change\n# it"), std::string::npos) << text;
        pack::InstallerSection section;
        std::vector<pack::Diagnostic> diagnostics;
        // Reads the section back with the tool's own parser. The upgrade code and vendor are then
        // compared as values and not as escaped text.
        ASSERT_TRUE(pack::parseInstallerText(text, (app / "service.toml").string(), section, diagnostics));
        codes.insert(section.upgradeCode);
        EXPECT_EQ(section.manufacturer, "A \"B\" \\ C");  // the manifest's vendor, escaped on the way in
        // The description is built as init wrote it, without the include_runtime_jar = false of
        // kService, so the runtime jar is passed here.
        const RunResult built = runPack({"msi", (app / "service.toml").string(), "--launcher", launcher.string(),
                                         "--runtime-jar", RUNKO_RUNTIME_JAR, "-o", (app / "app.msi").string()});
        EXPECT_EQ(built.exitCode, 0) << built.err << text;
    }
    // Three cases, three different codes. A fixed code in the template would make unrelated
    // products upgrade one another.
    EXPECT_EQ(codes.size(), 3u);
}

// Values go into the template once: a value that looks like a placeholder
// or like markup stays text.
TEST(PackMsiSource, ValuesAreTextNotTemplateOrMarkup) {
    pack::MsiInputs inputs;
    // If the values were substituted one after another over the whole text, {{FILES}} in the
    // product name and {{PRODUCT_CODE}} in the manufacturer would be filled in by a later step.
    inputs.installer.productName = "{{FILES}} <Component Id=\"x\"/>";
    inputs.installer.manufacturer = "{{PRODUCT_CODE}}";
    inputs.installer.version = "1.0.0";
    inputs.installer.upgradeCode = "6F1A2B3C-4D5E-4F60-8A7B-9C0D1E2F3A4B";
    inputs.installer.folder = "A & B";
    inputs.productCode = "0E5C2D7B-8A41-4F3C-9D26-7B1E4A9C3F58";
    inputs.serviceName = "svc[ProductName]";
    inputs.exeName = "app.exe";
    const std::string source = pack::wixSource(inputs);
    // The ServiceControl name is a Formatted column: brackets stay literal.
    EXPECT_NE(source.find("Name=\"svc[\\[]ProductName[\\]]\""), std::string::npos) << source;
    EXPECT_NE(source.find("Name=\"{{FILES}} &lt;Component Id=&quot;x&quot;/&gt;\""), std::string::npos) << source;
    EXPECT_NE(source.find("Manufacturer=\"{{PRODUCT_CODE}}\""), std::string::npos) << source;
    EXPECT_NE(source.find("<Directory Id=\"INSTALLFOLDER\" Name=\"A &amp; B\">"), std::string::npos) << source;
    size_t components = 0;
    for (size_t at = source.find("<Component "); at != std::string::npos; at = source.find("<Component ", at + 1))
        ++components;
    // No extra files are given, so one component remains. The one in the product name does not
    // count, since its < was written as &lt;.
    EXPECT_EQ(components, 1u) << source;
    // Past the template's opening comment, the only "{{" are the values'
    // own: the product name twice (Product, Package), the manufacturer twice.
    size_t braces = 0;
    for (size_t at = source.find("{{", source.find("-->")); at != std::string::npos; at = source.find("{{", at + 2))
        ++braces;
    EXPECT_EQ(braces, 4u) << source;
}

// The rows a package must hold, compared with what a wrong build would give.
TEST(PackMsiActions, ActionsMatchNamesEachDifference) {
    // Imitates an msiinfo export with its three heading lines, so that actionsMatch() can be
    // tested without building a package.
    const std::string header =
        "Action\tType\tSource\tTarget\tExtendedType\ns72\ti2\tS72\tS255\tI4\nCustomAction\tAction\n";
    const std::string sequenceHeader = "Action\tCondition\tSequence\ns72\tS255\tI2\nInstallExecuteSequence\tAction\n";
    // The standard actions that the custom ones are placed between. Their numbers give the
    // position check something to compare with.
    const std::string standard =
        "InstallInitialize\t\t1500\nRemoveExistingProducts\t\t1510\nStopServices\tVersionNT\t1900\n"
        "RemoveFiles\t\t3500\nInstallFiles\t\t4000\nInstallFinalize\t\t6600\n";
    std::string actions, sequence;
    // Rows are made from the expected actions themselves, so the unchanged tables must match. Each
    // case below then spoils one number, and the message has to name that difference.
    for (const ExpectedAction& a : pack::expectedActions(false)) {
        actions += a.action + "\t" + std::to_string(a.type) + "\t" + a.source + "\t" + a.target + "\t\n";
        sequence += a.action + "\t" + a.condition + "\t" + std::to_string(a.sequence) + "\n";
    }
    std::string problem;
    EXPECT_TRUE(pack::actionsMatch(header + actions, sequenceHeader + standard + sequence, pack::expectedActions(false),
                                   problem))
        << problem;
    // wixl's Execute="rollback" without the rollback bit.
    std::string notRollback = actions;
    // 3393 - 256 = 3137, the type with the rollback bit gone. Just the first such row is changed,
    // which is RunkoRestoreOldService, the name the message must give.
    notRollback.replace(notRollback.find("3393"), 4, "3137");
    EXPECT_FALSE(pack::actionsMatch(header + notRollback, sequenceHeader + standard + sequence,
                                    pack::expectedActions(false), problem));
    EXPECT_NE(problem.find("RunkoRestoreOldService is \"3137"), std::string::npos) << problem;
    // An /install placed before the files are there.
    std::string early = sequence;
    // 5850 is RunkoInstall. At 3000 it would run before InstallFiles at 4000, when the executable
    // it calls is not there yet.
    early.replace(early.find("5850"), 4, "3000");
    EXPECT_FALSE(
        pack::actionsMatch(header + actions, sequenceHeader + standard + early, pack::expectedActions(false), problem));
    EXPECT_NE(problem.find("not between the standard actions"), std::string::npos) << problem;
}

}  // namespace
}  // namespace runko::packtest
