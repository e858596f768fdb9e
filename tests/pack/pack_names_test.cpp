// Readable names for values that show the overlay's internals: every old
// spelling still builds the same overlay, and show prints the readable one.
#include <gtest/gtest.h>

#include "overlay_decode.h"
#include "overlay_file.h"
#include "pack_support.h"

namespace runko::packtest {
namespace {

// Builds packages from small descriptions in a scratch folder and checks both the stored
// configuration value and the text that show prints for it. Each table row goes through build,
// then a decode of the overlay, then show; when the row has a second spelling, the two overlays
// are compared byte for byte. Further tests feed in descriptions that must be refused with an
// exact position and message, and search the output of the settings command. The tests work on the
// program's exit codes and output, so a change in wording or column layout there fails here.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Spelling {
    std::string readable;  // description with the readable name
    std::string former;    // the same with the old spelling ("" when there is none)
    int32_t key;
    std::string stored;
    // Matched as a substring. The first row begins with a line feed and the [java] header, so it
    // also proves that the setting is printed directly below that header.
    std::string shownLine;  // the line show prints
};

// The two spellings may sit in different sections: java.runtime_classes = "ostrand" and
// launcher.flavour = "o" both end up as "o" under key 2001.
const Spelling kSpellings[] = {
    {"[java]\nruntime_classes = \"ostrand\"\n", "[launcher]\nflavour = \"o\"\n", 2001, "o",
     "\n[java]\nruntime_classes = \"ostrand\"  # key 2001\n"},
    {"[java]\nruntime_classes = \"runko\"\n", "[launcher]\nflavour = \"r\"\n", 2001, "r",
     "runtime_classes = \"runko\"  # key 2001\n"},
    {"[launcher]\nexecutable_kind = \"console_auto_start\"\n", "[launcher]\nexecutable_kind = 4\n", 107, "4",
     "executable_kind = \"console_auto_start\"  # key 107\n"},
    {"[launcher]\nexecutable_kind = \"windowed\"\n", "[launcher]\nexecutable_kind = 1\n", 107, "1",
     "executable_kind = \"windowed\"  # key 107\n"},
    {"[launcher]\nexecutable_kind = \"message_boxes\"\n", "[launcher]\nexecutable_kind = 5\n", 107, "5",
     "executable_kind = \"message_boxes\"  # key 107\n"},
    {"[launcher]\nexecutable_kind = \"console\"\n", "[launcher]\nexecutable_kind = 0\n", 107, "0",
     "executable_kind = \"console\"  # key 107\n"},
    // A value without a name stays a number.
    {"[launcher]\nexecutable_kind = 7\n", "", 107, "7", "executable_kind = 7  # key 107\n"},
};

// Failures come back as text in angle brackets, so the caller's comparison with the expected value
// fails and prints the reason. The first entry with the key decides.
std::string storedValue(const fs::path& exe, int32_t key) {
    format::DecodedOverlay overlay;
    std::string error;
    if (!pack::decodeOverlayFile(exe.string(), overlay, error)) return "<" + error + ">";
    for (const format::ConfigEntry& entry : overlay.tables.config) {
        if (entry.key == key) return entry.value;
    }
    return "<absent>";
}

TEST(PackNames, OldSpellingsBuildTheSameAndShowPrintsTheReadableName) {
    ScratchDir dir;
    writeFile(dir / "runko.exe", fakeLauncher());
    for (const Spelling& s : kSpellings) {
        std::vector<fs::path> built;
        for (const std::string& description : {s.readable, s.former}) {
            if (description.empty()) continue;
            // The number of packages built so far names the files: s0 for the readable spelling,
            // s1 for the old one. The next row starts again at s0 and overwrites them.
            const fs::path toml = dir / ("s" + std::to_string(built.size()) + ".toml");
            const fs::path exe = dir / ("s" + std::to_string(built.size()) + ".exe");
            writeFile(toml, description);
            const RunResult result =
                runPack({"build", toml.string(), "-l", (dir / "runko.exe").string(), "-o", exe.string(), "-q"});
            ASSERT_EQ(result.exitCode, 0) << result.err << description;
            EXPECT_EQ(storedValue(exe, s.key), s.stored) << description;
            built.push_back(exe);
        }
        // The package made from the old spelling must also be shown with the readable name, so
        // both are searched for the leftover word.
        for (const fs::path& exe : built) {
            const RunResult shown = runPack({"show", exe.string()});
            EXPECT_TRUE(contains(shown.out, s.shownLine)) << shown.out;
            EXPECT_FALSE(contains(shown.out, "flavour")) << shown.out;
        }
        // A row without an old spelling has just one package and nothing to compare.
        if (built.size() == 2) {
            EXPECT_EQ(overlayBytes(built[0]), overlayBytes(built[1])) << s.readable;
        }
    }
}

TEST(PackNames, WrongNamesAndBothSpellingsAtOnceAreRefused) {
    ScratchDir dir;
    writeFile(dir / "runko.exe", fakeLauncher());
    // The fragments start at the colon before the line number, which leaves the scratch path out.
    // In ":2:19:" the column is that of the value: 15 characters of name and 3 of " = " come
    // before it. The clash of two spellings is reported at column 1, where the later name starts.
    const std::pair<std::string, std::string> cases[] = {
        {"[launcher]\nexecutable_kind = \"windowd\"\n",
         ":2:19: error: launcher.executable_kind must be \"console\", \"windowed\", \"console_auto_start\", "
         "\"message_boxes\" or an integer, not \"windowd\" (did you mean windowed?)"},
        {"[java]\nruntime_classes = \"r\"\n", ":2:19: error: java.runtime_classes must be \"runko\", \"ostrand\""},
        {"[launcher]\nflavour = \"o\"\n[java]\nruntime_classes = \"ostrand\"\n",
         ":4:1: error: java.runtime_classes sets key 2001, which launcher.flavour (line 2) already sets"},
    };
    for (auto&& [description, message] : cases) {
        writeFile(dir / "bad.toml", description);
        const RunResult result = runPack(
            {"build", (dir / "bad.toml").string(), "-l", (dir / "runko.exe").string(), "-o", (dir / "x.exe").string()});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(contains(result.err, message)) << result.err;
    }
}

// runko-pack settings lists the readable values and every message with what it is for.
TEST(PackNames, SettingsListsReadableValuesAndMessages) {
    const RunResult result = runPack({"settings"});
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_TRUE(contains(result.out, "\"console_auto_start\" (4)")) << result.out;
    EXPECT_TRUE(contains(result.out, "\"ostrand\" (o)")) << result.out;
    EXPECT_TRUE(contains(result.out, "launcher.flavour")) << result.out;
    EXPECT_TRUE(contains(result.out, "former name of java.runtime_classes")) << result.out;
    // The line feed and the spaces on both sides tie the match to the start of a list line, so an
    // id mentioned inside some other text does not count.
    for (int id = 1000; id <= 1021; ++id) {
        EXPECT_TRUE(contains(result.out, "\n  " + std::to_string(id) + "  ")) << id;
    }
    // Ids are right-aligned to six columns: two spaces before 1000, one before 20017.
    EXPECT_TRUE(contains(result.out, "\n 20017  the service description")) << result.out;
}

}  // namespace
}  // namespace runko::packtest
