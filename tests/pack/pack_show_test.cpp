// runko-pack show: its output is a description that reads back to the same
// settings, also for values no description would write.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "description.h"
#include "overlay_decode.h"
#include "overlay_file.h"
#include "overlay_format.h"
#include "pack_support.h"

namespace runko::packtest {
namespace {

std::string showOf(const fs::path& packaged) {
    const RunResult shown = runPack({"show", packaged.string()});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(shown.err, "");
    return shown.out;
}

pack::Description parsed(const std::string& text, const std::string& name) {
    pack::Description description;
    std::vector<pack::Diagnostic> diagnostics;
    const bool ok = pack::parseDescriptionText(text, name, description, diagnostics);
    std::string errors;
    for (const auto& d : diagnostics) errors += pack::formatDiagnostic(d) + "\n";
    EXPECT_TRUE(ok) << errors << "in:\n" << text;
    return description;
}

// Build, show, rebuild from the shown description (with the included files
// extracted where its sources point): the two overlays are identical.
TEST(PackShow, ShownDescriptionRebuildsTheSameOverlay) {
    ScratchDir dir;
    writeFile(dir / "runko.exe", fakeLauncher());
    writeFullDescriptionFiles(dir.path);
    writeFile(dir / "service.toml", kFullDescription);
    const RunResult built = runPack({"build", (dir / "service.toml").string(), "-l", (dir / "runko.exe").string(), "-o",
                                     (dir / "first.exe").string()});
    ASSERT_EQ(built.exitCode, 0) << built.err;

    const std::string shown = showOf(dir / "first.exe");
    EXPECT_NE(shown.find("name = \"Dienst \xC3\xA4\"  # key 101"), std::string::npos) << shown;
    EXPECT_NE(shown.find("[[files]]  # 17 bytes"), std::string::npos) << shown;
    EXPECT_NE(shown.find("[[files]]  # 0 bytes"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("[keys]  #\n\"141\""), std::string::npos);

    // The shown description lists the runtime jar that the build added.
    EXPECT_NE(shown.find("name = \"runko-runtime.jar\""), std::string::npos) << shown;
    const pack::Description original = parsed(kFullDescription, "service.toml");
    const pack::Description reread = parsed(shown, "shown.toml");
    format::DecodedOverlay overlay;
    std::string error;
    ASSERT_TRUE(pack::decodeOverlayFile((dir / "first.exe").string(), overlay, error)) << error;
    std::map<int32_t, std::string> builtConfig;
    for (const auto& entry : overlay.tables.config) builtConfig[entry.key] = entry.value;
    EXPECT_EQ(reread.config, builtConfig);
    EXPECT_EQ(reread.messages, original.messages);
    EXPECT_EQ(reread.localized, original.localized);
    ASSERT_EQ(reread.files.size(), overlay.files.size());
    for (size_t i = 0; i < overlay.files.size(); ++i) EXPECT_EQ(reread.files[i].name, overlay.files[i].name);

    ScratchDir again;
    extractIncludedFiles(dir / "first.exe", again.path);
    writeFile(again / "shown.toml", shown);
    const RunResult rebuilt = runPack({"build", (again / "shown.toml").string(), "-l", (dir / "runko.exe").string(),
                                       "-o", (again / "second.exe").string()});
    ASSERT_EQ(rebuilt.exitCode, 0) << rebuilt.err;
    EXPECT_EQ(readFile(again / "second.exe"), readFile(dir / "first.exe"));
}

// An overlay written by other means, with values in forms runko-pack never
// writes: show falls back to raw strings and [keys], and reading its output
// gives the values the launcher would see.
TEST(PackShow, UnusualValuesSurviveAsRawForms) {
    format::OverlayTables tables;
    tables.config = {
        {101, "old"},
        {2001, "r"},
        {10005, "yes"},     // not a canonical boolean
        {107, " 12x"},      // not a canonical integer
        {121, "A0a;;S0b"},  // an empty entry: no array form
        {132, "A1x;D"},     // an entry too short for a table
        {128, "X;Y;B"},     // unknown letter, bare B
        {149, "a,,b"},
        {152, std::string(250, 'j')},   // longer than the launcher reads
        {10111, "\xFF\xFE"},            // splash text that is not UTF-8
        {122, std::string("a\0b", 3)},  // a zero byte
        {10200, "1"},                   // entry 0 incomplete
        {10201, "8-8"},
        {5000, "\x01\x7F\xE9\""},
        {101, "new"},  // the later value counts
    };
    tables.messages = {{1000, u"Fehler"}, {1030, u"extra"}};
    tables.localized = {{"pt_BR", {{1000, u"Erro BR"}}}, {"pt", {{1000, u"Erro"}}}};
    std::vector<uint8_t> image;
    const std::string launcher = fakeLauncher();
    image.assign(launcher.begin(), launcher.end());
    format::appendTables(image, tables);
    format::appendTrailer(image);
    ScratchDir dir;
    writeFile(dir / "odd.exe", std::string(image.begin(), image.end()));

    const std::string shown = showOf(dir / "odd.exe");
    EXPECT_NE(shown.find("# key 101 is stored more than once"), std::string::npos) << shown;
    EXPECT_NE(shown.find("another order"), std::string::npos) << shown;
    EXPECT_NE(shown.find("# message 1030 (not one runko-pack writes)"), std::string::npos) << shown;
    EXPECT_NE(shown.find("# message 1001 is absent"), std::string::npos) << shown;

    std::map<int32_t, std::string> effective;
    for (const auto& entry : tables.config) effective[entry.key] = entry.value;
    effective[166] = "0";  // absent with a default: shown as the launcher reads it
    effective[126] = "";
    EXPECT_NE(shown.find("read_vmoptions_file = false  # key 166"), std::string::npos) << shown;
    EXPECT_NE(shown.find("min_version = \"\"  # key 126"), std::string::npos) << shown;
    const pack::Description reread = parsed(shown, "odd.toml");
    EXPECT_EQ(reread.config, effective) << shown;
    EXPECT_EQ(reread.messages, (std::map<int32_t, std::u16string>{{1000, u"Fehler"}}));
    EXPECT_EQ(reread.localized.at("pt_BR").at(1000), u"Erro BR");
}

// The older executable kind 4 is shown with the start type it gives; a
// package that names its start type shows only that.
TEST(PackShow, ExecutableKindFourShowsTheStartTypeItGives) {
    ScratchDir dir;
    writeFile(dir / "runko.exe", fakeLauncher());
    const std::pair<std::string, bool> cases[] = {
        {"[launcher]\nexecutable_kind = 4\n", true},
        {"[service]\nstart = \"auto\"\n[launcher]\nexecutable_kind = 4\n", false},
        {"[launcher]\nexecutable_kind = 1\n", false},
    };
    for (const auto& [description, commented] : cases) {
        writeFile(dir / "service.toml", description);
        const RunResult built =
            runPack({"build", (dir / "service.toml").string(), "-l", (dir / "runko.exe").string(), "-o",
                     (dir / "out.exe").string(), "-q", "--runtime-jar", (dir / "runko.exe").string()});
        ASSERT_EQ(built.exitCode, 0) << built.err;
        const std::string shown = showOf(dir / "out.exe");
        EXPECT_EQ(shown.find("# start = \"auto\" follows from launcher.executable_kind") != std::string::npos,
                  commented)
            << shown;
    }
}

}  // namespace
}  // namespace runko::packtest
