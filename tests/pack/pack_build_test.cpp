// Building packaged executables through the runko-pack program and reading
// their bytes back.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "config_keys.h"
#include "default_messages.h"
#include "description.h"
#include "overlay_decode.h"
#include "overlay_file.h"
#include "overlay_format.h"
#include "pack_support.h"
#include "package_writer.h"

namespace runko::packtest {
namespace {

format::DecodedOverlay decode(const fs::path& path) {
    format::DecodedOverlay overlay;
    std::string error;
    EXPECT_TRUE(pack::decodeOverlayFile(path.string(), overlay, error)) << error;
    return overlay;
}

// Turns the entry list into a map so that a test can look values up by key or compare the complete
// set. A repeated key is reported before the later value overwrites the earlier one; the order of
// the entries is lost here, so only the byte-for-byte test pins it.
std::map<int32_t, std::string> configOf(const format::DecodedOverlay& overlay) {
    std::map<int32_t, std::string> config;
    for (const auto& entry : overlay.tables.config) {
        EXPECT_EQ(config.count(entry.key), 0u) << "key " << entry.key << " written twice";
        config[entry.key] = entry.value;
    }
    return config;
}

// Unlike configOf, this lets a later entry with the same id replace an earlier one silently. A
// test that cares about repeats has to compare the length of the original list as well.
std::map<int32_t, std::u16string> messagesOf(const std::vector<format::MessageEntry>& entries) {
    std::map<int32_t, std::u16string> messages;
    for (const auto& entry : entries) messages[entry.id] = entry.text;
    return messages;
}

// Lowest byte first, four bytes whatever the value: le32(101) gives 65 00 00 00 in hex. The
// conversion to char keeps just the low eight bits of each shifted value.
std::string le32(uint32_t v) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += char(v >> (8 * i));
    return bytes;
}

// Each test gets a fresh fixture and so its own scratch folder. dir has to stay the first member,
// because members are initialized in declaration order and the two paths below are built from it.
class PackBuild : public ::testing::Test {
protected:
    ScratchDir dir;
    fs::path launcher = dir / "runko.exe";
    fs::path output = dir / "out.exe";

    void SetUp() override { writeFile(launcher, fakeLauncher()); }

    // Every call rewrites service.toml and targets the same output, so a second build in one test
    // replaces the result of the first. Tests that need both packages must use another name for
    // one of them.
    RunResult build(const std::string& description) {
        writeFile(dir / "service.toml", description);
        return runPack(
            {"build", (dir / "service.toml").string(), "--launcher", launcher.string(), "-o", output.string()});
    }
};

// The smallest description, checked byte by byte against the layout: header,
// table 1 with the defaults, the start of table 2.
TEST_F(PackBuild, WritesTheOverlayLayoutByteForByte) {
    // Switching off the runtime jar leaves a package without included files, which puts the end of
    // the tables directly before the trailer.
    ASSERT_EQ(build("[service]\nname = \"S\"\n[java]\ninclude_runtime_jar = false\n").exitCode, 0);
    const std::string file = readFile(output);
    ASSERT_EQ(file.substr(0, 0x400), fakeLauncher()) << "the launcher image is copied unchanged";
    const std::string overlay = file.substr(0x400);
    // The header takes 4 + 4 + 4 + 8 = 20 bytes, so the count of table 1 sits at overlay offset
    // 20. Each entry is key, byte length and value, with no terminator after the value.
    std::string expected;
    expected += std::string("\xD5\x13\xE4\xE8", 4);            // magic
    expected += le32(1) + le32(0) + std::string(8, '\0');      // header values
    expected += le32(5);                                       // table 1: five entries
    expected += le32(101) + le32(1) + "S";                     // service name
    expected += le32(126) + le32(3) + "1.8";                   // default minimum version
    // The length is 19: "Bjre;" has 5 bytes, "EJAVA_HOME;" 11, "Y;" 2 and "S" 1.
    expected += le32(128) + le32(19) + "Bjre;EJAVA_HOME;Y;S";  // default search sequence
    expected += le32(166) + le32(1) + "1";                     // read the .vmoptions file
    expected += le32(2001) + le32(1) + "r";                    // flavour
    expected += le32(23);                                      // table 2: 1000..1021 and 20017
    // Message lengths count bytes, not characters: "Error" has 5 UTF-16 units and so 10 bytes. The
    // explicit 10 is needed, since a string built from the bare literal would end at the first
    // zero byte.
    expected += le32(1000) + le32(10) + std::string("E\0r\0r\0o\0r\0", 10);
    // Just the beginning is compared; the remaining default messages are left to the test that
    // decodes the tables.
    EXPECT_EQ(overlay.substr(0, expected.size()), expected);

    // The trailer is 16 bytes: the magic's four bytes in reverse order, then twelve zeros.
    const std::string trailer = std::string("\xE8\xE4\x13\xD5", 4) + std::string(12, '\0');
    EXPECT_EQ(overlay.substr(overlay.size() - trailer.size()), trailer);
    const std::string noFiles = le32(0);  // no localized tables, then straight to the trailer
    EXPECT_EQ(overlay.substr(overlay.size() - trailer.size() - 4, 4), noFiles);
}

// The runtime jar runs on Java 8; named modules need Java 9, so a package
// that uses them gets that minimum unless the description names one.
TEST_F(PackBuild, DefaultMinimumVersionIsJava8AndJava9ForModules) {
    // java is appended below the [java] header, and expected is the value of key 126 in the
    // result.
    struct Case {
        const char* java;
        const char* expected;
    };
    // Using a module path is enough to raise the default to 9, even without the switch, while a
    // switch set to false leaves it at 1.8. A version that is given wins, and an empty one is
    // written as an empty value instead of being replaced by the default.
    const Case cases[] = {
        {"", "1.8"},
        {"main_class = \"app/a.Main\"\nmain_class_in_module = true\n", "9"},
        {"main_class = \"a.Main\"\nmodule_path = [{ archive = \"mods\" }]\n", "9"},
        {"main_class = \"a.Main\"\nmain_class_in_module = false\n", "1.8"},
        {"main_class = \"app/a.Main\"\nmain_class_in_module = true\nmin_version = \"17\"\n", "17"},
        {"main_class = \"app/a.Main\"\nmain_class_in_module = true\nmin_version = \"\"\n", ""},
    };
    for (const Case& c : cases) {
        const RunResult result = build(std::string("[service]\nname = \"S\"\n[java]\n") + c.java);
        // The output file is shared by all cases, so a failed build must stop the test here;
        // otherwise the next lines would read the package of the previous case.
        ASSERT_EQ(result.exitCode, 0) << c.java << result.err;
        const std::map<int32_t, std::string> config = configOf(decode(output));
        const auto found = config.find(126);
        // The placeholder keeps a key that is not there apart from one with an empty value, which
        // is what the last case expects.
        EXPECT_EQ(found == config.end() ? std::string("(absent)") : found->second, c.expected) << c.java;
    }
}

// The stop method's arguments may hold any character: stored as UTF-8,
// which the launcher hands to the Java side in ASCII.
TEST_F(PackBuild, StopArgumentsAreStoredAsUtf8) {
    const RunResult result = build(
        "[service]\nname = \"S\"\n[java]\ninclude_runtime_jar = false\nstop_class = \"java.lang.Object\"\n"
        "stop_arguments = \"Gr\\u00fc\\u00dfe \\u65e5\\u672c \\U0001D11E\"\n");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(configOf(decode(output)).at(30012), "Grüße 日本 𝄞");
}

TEST_F(PackBuild, EncodesEverySettingTypeMessagesTablesAndFiles) {
    // The files have to exist before the build, since the description includes them.
    writeFullDescriptionFiles(dir.path);
    const RunResult result = build(kFullDescription);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const format::DecodedOverlay overlay = decode(output);
    // The maps are compared whole, so an extra key fails as well as a missing one. The service
    // name holds its umlaut as the single byte E4, whereas the splash text uses two UTF-8 bytes.
    // That literal is split before its last letter because a hex escape would take the "e" as
    // another digit. Key 10200 holds 2, and two pairs follow it; the second pair's empty options
    // are still written. Key 2002 counts the four names in key 2003.
    const std::map<int32_t, std::string> expected = {
        {101, "Dienst \xE4"},
        {149, "Tcpip,Dnscache"},
        {2001, "o"},
        {107, "-4"},
        {10005, "1"},
        {10010, "0"},
        {10004, "%RUNKO_TEMPDIR%\\native;lib"},
        {122, "com.example.hello.Main"},
        {121, "A1app.jar;S0lib;D0classes;E0EXTRA_CP;D9odd"},
        {128, "Bjre;I;Y;EJAVA_HOME;S;AC:\\Java;R.\\rt"},
        {126, "11"},
        {152, "server"},
        {10200, "2"},
        {10201, "8-8"},
        {10202, "-XX:MaxPermSize=64m"},
        {10203, "*17.0.*"},
        {10204, ""},
        {10111,
         "Gr\xC3\xBC\xC3\x9F"
         "e"},  // splash texts reach Java as UTF-8
        {10110, "2147483647"},
        {166, "1"},
        {2002, "4"},
        {2003, "app.jar;native\\b.dll;empty.txt;runko-runtime.jar"},
        {141, "unused by the launcher"},
        {-7, "12"},
    };
    EXPECT_EQ(configOf(overlay), expected);

    // Table 2: every default id, replacements in place, the description as 20017.
    std::map<int32_t, std::u16string> messages = messagesOf(overlay.tables.messages);
    // The size is taken from the list, not the map, so a replacement added as a second entry with
    // the same id would show up as one entry too many.
    ASSERT_EQ(overlay.tables.messages.size(), format::defaultMessages().size());
    EXPECT_EQ(messages[1005], u"JVM \u00e4 failed");
    EXPECT_EQ(messages[20017], u"Beschreibung \u20ac");
    EXPECT_EQ(messages[1009], u"An internal error occurred (error code: {0})");
    EXPECT_EQ(messages[1002],
              u"The JVM found in your path is damaged.\nPlease reinstall or define RUNKO_JAVA_HOME\nto point to an "
              u"installed JDK or JRE.");

    // Localized tables ordered so the more specific code comes later and wins.
    ASSERT_EQ(overlay.tables.localized.size(), 2u);
    EXPECT_EQ(overlay.tables.localized[0].language, "pt");
    EXPECT_EQ(overlay.tables.localized[1].language, "pt_BR");
    // A localized table holds just the ids the description gives; it is not filled up with
    // defaults.
    EXPECT_EQ(messagesOf(overlay.tables.localized[0].entries),
              (std::map<int32_t, std::u16string>{{1000, u"Erro"}, {1010, u"Classe"}}));
    EXPECT_EQ(messagesOf(overlay.tables.localized[1].entries), (std::map<int32_t, std::u16string>{{1000, u"Erro BR"}}));

    // Included files: size field, then every byte combined with the shared
    // value; the runtime jar found beside runko-pack comes last.
    ASSERT_EQ(overlay.files.size(), 4u);
    const std::string file = readFile(output);
    // A file record carries no name of its own. Names come from key 2003, so the records must
    // follow in exactly that order.
    const std::vector<std::pair<std::string, std::string>> contents = {
        {"app.jar", readFile(dir / "app.jar")},
        {"native\\b.dll", "MZ dll"},
        {"empty.txt", ""},
        {"runko-runtime.jar", readFile(RUNKO_RUNTIME_JAR)}};
    // Walks the records from the end of the tables. Each takes 8 bytes for the size plus the data:
    // the 6 bytes of "MZ dll" move the position by 14, and the empty file moves it by 8.
    uint64_t at = overlay.tablesEnd;
    for (size_t i = 0; i < contents.size(); ++i) {
        const auto& [name, data] = contents[i];
        EXPECT_EQ(overlay.files[i].name, name);
        EXPECT_EQ(overlay.files[i].recordOffset, at);
        std::string sizeField;
        for (int b = 0; b < 8; ++b) sizeField += char(uint64_t(data.size()) >> (8 * b));
        EXPECT_EQ(file.substr(size_t(at), 8), sizeField) << name;
        std::string stored = file.substr(size_t(at) + 8, data.size());
        // XOR with the same value undoes itself, so applying it to the stored bytes gives the
        // source bytes back.
        for (char& c : stored) c = char(uint8_t(c) ^ format::kIncludedFileXor);
        EXPECT_EQ(stored, data) << name;
        at += 8 + data.size();
    }
    EXPECT_EQ(overlay.filesEnd, at);
    EXPECT_TRUE(overlay.trailerFound);
    EXPECT_EQ(overlay.trailerNonZeroBytes, 0u);
    // The 16 bytes of the trailer end the file; nothing may follow them.
    EXPECT_EQ(file.size(), at + 16);
}

// Packaging a packaged executable replaces its overlay instead of stacking a
// second one behind it; the copy keeps the launcher's permissions.
TEST_F(PackBuild, ReplacesTheOverlayOfAnAlreadyPackagedLauncher) {
    // This is mode 0744, which differs from the 0644 a new file commonly gets, so permissions that
    // were not copied would be noticed.
    fs::permissions(launcher, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    ASSERT_EQ(build("[service]\nname = \"first\"\n").exitCode, 0);
    // The first package serves as the launcher here, so the second one needs its own description
    // and output instead of build().
    const fs::path again = dir / "again.exe";
    writeFile(dir / "second.toml", "[service]\nname = \"second\"\n");
    const RunResult result =
        runPack({"build", (dir / "second.toml").string(), "-l", output.string(), "-o", again.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("replaced the overlay"), std::string::npos) << result.err;
    const format::DecodedOverlay overlay = decode(again);
    // 0x400 is where the plain launcher image ends. A stacked overlay would start further back,
    // behind the first one.
    EXPECT_EQ(overlay.overlayStart, 0x400u);
    EXPECT_EQ(configOf(overlay)[101], "second");
    // "second" is one byte longer than "first", and nothing else in the two packages differs in
    // length.
    EXPECT_EQ(readFile(again).size(), readFile(output).size() + 1);
    EXPECT_EQ(fs::status(again).permissions(), fs::status(launcher).permissions());
}

// An unstripped launcher keeps its COFF symbols behind the last section: they
// are left out, and the header no longer points at them.
TEST_F(PackBuild, LeavesOutSymbolsBehindTheImage) {
    std::string image = fakeLauncher();
    const uint32_t symbols = 0x400;
    // The PE signature is at 0x80 and the COFF header follows it. Counted from the signature, the
    // symbol table pointer is at 12 and the number of symbols at 16.
    for (int i = 0; i < 4; ++i) image[0x80 + 12 + size_t(i)] = char(symbols >> (8 * i));
    image[0x80 + 16] = 3;  // three symbols
    // A COFF symbol record has 18 bytes, so three symbols make 54.
    writeFile(launcher, image + std::string(54, 's'));
    const RunResult result = build("[service]\nname = \"S\"\n");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("left out the 54 bytes behind the launcher's last section"), std::string::npos)
        << result.err;
    const std::string file = readFile(output);
    // Eight bytes cover both fields, the pointer and the count. The same bytes are then cleared in
    // the expected image, so that everything else in it can be compared unchanged.
    EXPECT_EQ(file.substr(0x80 + 12, 8), std::string(8, '\0'));
    image.replace(0x80 + 12, 8, std::string(8, '\0'));
    EXPECT_EQ(file.substr(0, 0x400), image);
    EXPECT_EQ(configOf(decode(output))[101], "S");
}

// Covers the successful half: the old content is replaced and the folder listing shows no
// temporary file left over. That a failed build keeps the old output is checked by PackErrors.
TEST_F(PackBuild, ReplacesAnExistingOutputOnlyWhenComplete) {
    writeFile(output, "old output");
    ASSERT_EQ(build("[service]\nname = \"S\"\n").exitCode, 0);
    EXPECT_EQ(configOf(decode(output))[101], "S");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"out.exe", "runko.exe", "service.toml"}));
}

// A source that grows between being measured and being copied would be cut
// at its measured size without a word; the build fails instead and leaves no
// output.
TEST_F(PackBuild, RefusesASourceThatGrewWhileItWasPacked) {
    writeFile(dir / "data.bin", "measured");
    pack::Description description;
    std::vector<pack::Diagnostic> diagnostics;
    ASSERT_TRUE(
        pack::parseDescriptionText("[java]\ninclude_runtime_jar = false\n[[files]]\nname = \"data.bin\"\n"
                                   "source = \"data.bin\"\n",
                                   (dir / "service.toml").string(), description, diagnostics));
    ASSERT_TRUE(pack::checkIncludedSources(description, diagnostics));
    writeFile(dir / "data.bin", "measured, then written to");
    pack::BuildReport report;
    EXPECT_FALSE(pack::writePackage(description, launcher.string(), output.string(), report, diagnostics));
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_NE(diagnostics[0].text.find("data.bin"), std::string::npos) << diagnostics[0].text;
    EXPECT_NE(diagnostics[0].text.find("the source grew while it was packed"), std::string::npos)
        << diagnostics[0].text;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"data.bin", "runko.exe"}));
}

// A 256 MiB included file goes through in bounded chunks: runko-pack runs
// with far less address space than the file's size.
TEST(PackStreaming, LargeIncludedFileIsStreamed) {
    ScratchDir dir;
    writeFile(dir / "runko.exe", fakeLauncher());
    const uint64_t size = 256ull << 20;
    {
        // The inner block closes the stream, so that "head" is on disk before the file is resized.
        std::ofstream big(dir / "big.bin", std::ios::binary);
        big << "head";
    }
    fs::resize_file(dir / "big.bin", size);  // sparse: the rest reads as zeros
    writeFile(dir / "service.toml",
              "[java]\ninclude_runtime_jar = false\n[[files]]\nname = \"big.bin\"\nsource = \"big.bin\"\n");
    // ulimit -v counts KiB, so 65536 allows 64 MiB of address space, a quarter of the included
    // file. Holding the file in memory as a whole would fail.
    const RunResult result = runPack({"build", (dir / "service.toml").string(), "-l", (dir / "runko.exe").string(),
                                      "-o", (dir / "out.exe").string()},
                                     "ulimit -v 65536;");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const fs::path out = dir / "out.exe";
    format::DecodedOverlay overlay = decode(out);
    ASSERT_EQ(overlay.files.size(), 1u);
    EXPECT_EQ(uint64_t(overlay.files[0].size), size);
    EXPECT_EQ(fs::file_size(out), overlay.files[0].dataOffset + size + 16);
    std::ifstream in(out, std::ios::binary);
    // Reads single bytes from the output at offsets relative to the file's data, so the test needs
    // no 256 MiB buffer either.
    const auto byteAt = [&](uint64_t offset) {
        in.seekg(std::streamoff(overlay.files[0].dataOffset + offset));
        return uint8_t(in.get());
    };
    EXPECT_EQ(byteAt(0), uint8_t('h' ^ format::kIncludedFileXor));
    // Offset 4 is the first zero behind "head". Zero XOR the shared value is that value, which is
    // also what the middle and the last byte must show if every chunk was converted.
    EXPECT_EQ(byteAt(4), format::kIncludedFileXor);
    EXPECT_EQ(byteAt(size / 2 + 12345), format::kIncludedFileXor);
    EXPECT_EQ(byteAt(size - 1), format::kIncludedFileXor);
}

// The launcher keeps overlay positions in 32 bits: a package that would reach
// 2 GiB is refused before anything is written.
TEST(PackStreaming, RefusesAPackageBeyondTwoGibibytes) {
    ScratchDir dir;
    writeFile(dir / "runko.exe", fakeLauncher());
    writeFile(dir / "huge.bin", "");
    // Exactly 2 GiB, so the launcher and the tables in front of it already push the package over
    // the limit. The file is sparse and takes hardly any disk space.
    fs::resize_file(dir / "huge.bin", 0x80000000ull);
    writeFile(dir / "service.toml", "[[files]]\nname = \"huge.bin\"\nsource = \"huge.bin\"\n");
    const RunResult result = runPack({"build", (dir / "service.toml").string(), "-l", (dir / "runko.exe").string(),
                                      "-o", (dir / "out.exe").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("below 2 GiB"), std::string::npos) << result.err;
    // Neither the output nor a temporary file may have appeared.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"huge.bin", "runko.exe", "service.toml"}));
}

// The manifest's level is rewritten in place, in the same bytes, either way.
TEST(PackBuildManifestLevel, RewritesTheLevelInTheSameBytes) {
    const std::string element = "<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>";
    const std::string before = "MZ...<trustInfo>", after = "</trustInfo>...";
    std::vector<char> image;
    const auto load = [&](const std::string& text) { image.assign(text.begin(), text.end()); };
    std::string error;

    load(before + element + after);
    ASSERT_TRUE(pack::setManifestExecutionLevel(image, "as_invoker", error)) << error;
    const std::string invoker(image.begin(), image.end());
    EXPECT_EQ(invoker.size(), (before + element + after).size());
    EXPECT_EQ(invoker, before + "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"" +
                           std::string(11, ' ') + "/>" + after);
    // An already packaged launcher gets the other level back.
    ASSERT_TRUE(pack::setManifestExecutionLevel(image, "require_administrator", error)) << error;
    EXPECT_EQ(std::string(image.begin(), image.end()), before + element + after);

    // Without the element there is nothing to rewrite.
    load("MZ no manifest");
    EXPECT_TRUE(pack::setManifestExecutionLevel(image, "as_invoker", error));
    EXPECT_EQ(std::string(image.begin(), image.end()), "MZ no manifest");
    load("<requestedExecutionLevel level=\"x\"/>");
    EXPECT_FALSE(pack::setManifestExecutionLevel(image, "as_invoker", error)) << "no room: nothing is cut";
    EXPECT_EQ(std::string(image.begin(), image.end()), "<requestedExecutionLevel level=\"x\"/>");
}

// Asking for an administrator with an account of its own is allowed (the
// account may be an administrator's) and warned about.
TEST(PackBuildManifestLevel, RequireAdministratorWithAnAccountIsWarnedAbout) {
    ScratchDir dir;
    writeFile(dir / "runko.exe", fakeLauncher());
    writeFile(dir / "service.toml",
              "[service]\naccount = \"LocalService\"\n[launcher]\nexecution_level = \"require_administrator\"\n");
    const RunResult result = runPack({"build", (dir / "service.toml").string(), "-l", (dir / "runko.exe").string(),
                                      "-o", (dir / "out.exe").string(), "-q"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("service.toml:4:"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("warning: launcher.execution_level = \"require_administrator\" with service.account "
                              "\"LocalService\""),
              std::string::npos)
        << result.err;
}

TEST(PackBuildManifestLevel, AccountOfItsOwnMeansAsInvokerUnlessTheDescriptionSays) {
    struct Case {
        const char* account;  // null: no service.account
        const char* level;    // null: no launcher.execution_level
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, "require_administrator"},
        {"LocalSystem", nullptr, "require_administrator"},
        {"localsystem", nullptr, "require_administrator"},
        {"NetworkService", nullptr, "as_invoker"},
        {"NT SERVICE\\Orders", nullptr, "as_invoker"},
        {".\\svc", "require_administrator", "require_administrator"},
        {nullptr, "as_invoker", "as_invoker"},
    };
    for (const Case& c : cases) {
        pack::Description description;
        if (c.account) description.config[format::keyNumber(format::Key::ServiceAccount)] = c.account;
        if (c.level) description.config[format::keyNumber(format::Key::ExecutionLevel)] = c.level;
        EXPECT_EQ(pack::executionLevel(description), c.expected)
            << (c.account ? c.account : "-") << " " << (c.level ? c.level : "-");
    }
}

}  // namespace
}  // namespace runko::packtest
