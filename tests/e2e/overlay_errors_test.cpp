// A damaged configuration overlay ends the launcher with the failing reader's
// own text in a message box and exit code 1, whatever the executable kind:
// the error display switches to the console only once the whole
// configuration has been read. Then the executable kind decides.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "e2e_support.h"

namespace runko::test {
namespace {

using ::testing::IsEmpty;

// The tables every damaged overlay starts from; kind 0 would select the
// console, so a message box proves the overlay passes always use one.
format::OverlayTables baseTables() { return defaultTables(0); }

std::vector<uint8_t> cutAt(size_t length) {
    std::vector<uint8_t> bytes = overlayBytes(baseTables());
    bytes.resize(length);
    return bytes;
}

std::vector<uint8_t> patched(size_t at, uint32_t value) {
    std::vector<uint8_t> bytes = overlayBytes(baseTables());
    patchU32(bytes, at, value);
    return bytes;
}

// Offsets in the overlay of baseTables().
OverlayLayout layout() { return overlayLayout(baseTables()); }
size_t message(size_t index) { return layout().messageEntries.at(index); }

// A localized table behind table 2, for damage in the localized part.
format::OverlayTables withGermanTable() {
    format::OverlayTables tables = baseTables();
    tables.localized = {{"de", {{1000, u"Fehler"}}}};
    return tables;
}

std::vector<uint8_t> germanCutAt(size_t lengthBehindTable2) {
    std::vector<uint8_t> bytes = overlayBytes(withGermanTable());
    bytes.resize(overlayLayout(withGermanTable()).localizedCount + lengthBehindTable2);
    return bytes;
}

// Table 1 with a value for key 1000: the caption's fall-back while table 2 has
// not delivered message 1000.
std::vector<uint8_t> captionInConfigCutInFirstMessage() {
    format::OverlayTables tables = baseTables();
    tables.config.push_back({1000, "Packaged caption"});
    std::vector<uint8_t> bytes = overlayBytes(tables);
    bytes.resize(overlayLayout(tables).messageEntries.at(0) + 6);
    return bytes;
}

// Key 1000 read before table 1 breaks off: a half-read configuration is never
// used, not even for the caption.
std::vector<uint8_t> captionInConfigThenConfigCut() {
    format::OverlayTables tables = baseTables();
    tables.config.insert(tables.config.begin(), {1000, "Half-read caption"});
    std::vector<uint8_t> bytes = overlayBytes(tables);
    bytes.resize(overlayLayout(tables).configEntries.at(1) + 8 + 1);
    return bytes;
}

struct DamagedOverlay {
    const char* name;
    std::function<std::vector<uint8_t>()> overlay;
    const wchar_t* text;
    // Message 1000 as the store holds it when the error strikes: empty before
    // table 2 delivered it (table 1 has no key 1000 either), "Error" after.
    const wchar_t* caption;
};
void PrintTo(const DamagedOverlay& c, std::ostream* out) { *out << c.name; }

const DamagedOverlay kDamagedOverlays[] = {
    // First pass: the configuration table.
    {"no_overlay", [] { return std::vector<uint8_t>(); }, L"Internal Error: readInt", L""},
    {"wrong_magic", [] { return patched(0, 0x12345678); }, L"Internal Error: magic", L""},
    {"magic_bytes_reversed", [] { return patched(0, 0xD513E4E8); }, L"Internal Error: magic", L""},
    {"cut_inside_magic", [] { return cutAt(2); }, L"Internal Error: readInt", L""},
    {"cut_inside_first_header_value", [] { return cutAt(6); }, L"Internal Error: readInt", L""},
    {"cut_inside_64_bit_header_value", [] { return cutAt(15); }, L"Internal Error: readLong", L""},
    {"cut_before_config_count", [] { return cutAt(20); }, L"Internal Error: readInt", L""},
    {"config_count_beyond_entries", [] { return cutAt(layout().configEntries.at(1)); }, L"Internal Error: readInt",
     L""},
    {"cut_inside_config_value", [] { return cutAt(layout().configEntries.at(0) + 8 + 3); },
     L"Internal Error: readString", L""},
    {"config_length_beyond_end_of_file", [] { return patched(layout().configEntries.at(0) + 4, 0x7FFFFFF0); },
     L"Internal Error: readString", L""},
    {"config_length_negative", [] { return patched(layout().configEntries.at(0) + 4, 0xFFFFFFFF); },
     L"Internal Error: readString", L""},
    {"half_read_config_gives_no_caption", captionInConfigThenConfigCut, L"Internal Error: readString", L""},
    // Second pass: the message table.
    {"cut_inside_message_count", [] { return cutAt(layout().messageCount + 2); }, L"Internal Error: readInt", L""},
    {"cut_inside_first_message_id", [] { return cutAt(message(0) + 2); }, L"Internal Error: readInt", L""},
    {"cut_inside_first_message_length", [] { return cutAt(message(0) + 5); }, L"Internal Error: readInt", L""},
    {"cut_inside_first_message_text", [] { return cutAt(message(0) + 8 + 3); }, L"Internal Error: readWString", L""},
    {"message_length_beyond_end_of_file", [] { return patched(message(0) + 4, 0x7FFFFFF0); },
     L"Internal Error: readWString", L""},
    {"message_length_odd", [] { return patched(message(0) + 4, 3); }, L"Internal Error: readWString", L""},
    {"message_length_negative", [] { return patched(message(0) + 4, 0xFFFFFFFE); }, L"Internal Error: readWString",
     L""},
    {"caption_from_config_while_table_2_is_cut", captionInConfigCutInFirstMessage, L"Internal Error: readInt",
     L"Packaged caption"},
    {"cut_between_messages_after_1000", [] { return cutAt(message(3)); }, L"Internal Error: readInt", L"Error"},
    {"cut_inside_later_message_text", [] { return cutAt(message(3) + 8 + 1); }, L"Internal Error: readWString",
     L"Error"},
    // Second pass: the localized tables.
    {"cut_before_localized_count", [] { return cutAt(layout().localizedCount); }, L"Internal Error: readInt", L"Error"},
    {"cut_inside_language_code", [] { return germanCutAt(4 + 4 + 1); }, L"Internal Error: readString", L"Error"},
    {"cut_inside_localized_entry_count", [] { return germanCutAt(4 + 4 + 2 + 2); }, L"Internal Error: readInt",
     L"Error"},
};

class DamagedOverlayTest : public ::testing::TestWithParam<DamagedOverlay> {};

TEST_P(DamagedOverlayTest, ShowsTheReadersTextInAMessageBoxAndExitsWithOne) {
    ASSERT_TRUE(hasDisplay()) << "message boxes need the test display";
    LauncherFolder where;
    const std::wstring exe = writeLauncherWith(where.folder.path(), L"damaged.exe", GetParam().overlay());
    ProcessResult r = runLauncher(where, exe, {L"/?"});
    EXPECT_EQ(r.exitCode, 1u) << r;
    ASSERT_EQ(r.messageBoxes.size(), 1u) << r;
    EXPECT_EQ(r.messageBoxes[0].text, GetParam().text) << r;
    EXPECT_EQ(r.messageBoxes[0].caption, GetParam().caption) << r;
    EXPECT_EQ(r.stdoutBytes, "") << "no usage line: the overlay is read first" << r;
    EXPECT_EQ(r.stderrBytes, "") << r;
}

INSTANTIATE_TEST_SUITE_P(Overlay, DamagedOverlayTest, ::testing::ValuesIn(kDamagedOverlays),
                         [](const auto& info) { return std::string(info.param.name); });

// After the whole configuration has been read, key 107 chooses how errors are
// shown. The included-file record behind the tables is missing, so /run fails
// on its size field.
struct DisplayModeCase {
    const char* name;
    const char* executableKind;  // nullptr: key 107 absent
    bool messageBox;
};
void PrintTo(const DisplayModeCase& c, std::ostream* out) { *out << c.name; }

class ErrorDisplayMode : public ::testing::TestWithParam<DisplayModeCase> {};

TEST_P(ErrorDisplayMode, FollowsTheExecutableKind) {
    ASSERT_TRUE(hasDisplay()) << "message boxes need the test display";
    LauncherFolder where;
    format::OverlayTables tables = tablesAnnouncingOneIncludedFile();
    tables = GetParam().executableKind ? withConfig(tables, Key::ExecutableKind, GetParam().executableKind)
                                       : withoutConfig(tables, Key::ExecutableKind);
    const std::wstring exe = writeLauncherWith(where.folder.path(), L"runkotest.exe", overlayBytes(tables));
    ProcessResult r = runLauncher(where, exe, {L"/run"});
    EXPECT_EQ(r.exitCode, 1u) << r;
    EXPECT_EQ(r.stdoutBytes, "") << r;
    if (GetParam().messageBox) {
        ASSERT_EQ(r.messageBoxes.size(), 1u) << r;
        EXPECT_EQ(r.messageBoxes[0].text, L"Internal Error: readLong");
        EXPECT_EQ(r.messageBoxes[0].caption, L"Error") << "message 1000 of table 2";
        EXPECT_EQ(r.stderrBytes, "");
    } else {
        EXPECT_THAT(r.messageBoxes, IsEmpty()) << r;
        // Standard output is a pipe, not a console: the text goes to standard
        // error with a line end.
        EXPECT_EQ(withUnixLineEnds(r.stderrBytes), "Internal Error: readLong\n") << r;
    }
    EXPECT_THAT(directoriesIn(where.temp), IsEmpty()) << "the fatal exit removes the private temporary directory";
}

INSTANTIATE_TEST_SUITE_P(Kinds, ErrorDisplayMode,
                         ::testing::Values(DisplayModeCase{"kind_1", "1", true}, DisplayModeCase{"kind_5", "5", true},
                                           DisplayModeCase{"kind_0", "0", false}, DisplayModeCase{"kind_4", "4", false},
                                           DisplayModeCase{"kind_not_a_number", "gui", false},
                                           DisplayModeCase{"kind_absent", nullptr, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IncludedFileCutShort, ShowsInternalError16OnTheConsole) {
    LauncherFolder where;
    const format::OverlayTables tables = tablesAnnouncingOneIncludedFile();
    const std::wstring exe =
        writeLauncherWith(where.folder.path(), L"runkotest.exe", overlayWithShortIncludedFile(tables, 100, 10));
    ProcessResult r = runLauncher(where, exe, {L"/run"});
    EXPECT_EQ(r.exitCode, 1u) << r;
    EXPECT_THAT(r.messageBoxes, IsEmpty()) << r;
    EXPECT_EQ(withUnixLineEnds(r.stderrBytes), "An internal error occurred (error code: 16)\n") << r;
    EXPECT_THAT(directoriesIn(where.temp), IsEmpty()) << "the private directory and the partial file are removed";
}

}  // namespace
}  // namespace runko::test
