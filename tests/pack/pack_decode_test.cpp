// The overlay decoder on damaged and short files: an error text, never a
// crash or an allocation from a bad length.
#include <gtest/gtest.h>

#include <sstream>

#include "overlay_decode.h"
#include "overlay_file.h"
#include "overlay_format.h"
#include "pack_support.h"

namespace runko::packtest {
namespace {

// Builds one small package in memory, damages or shortens its bytes and hands them to the decoder,
// which must refuse them with a text that names the problem. The package is made afresh for each
// test, so damage never carries over. Changes are written in place and keep the length, so offsets
// taken from the undamaged layout stay valid. The start of the overlay is kept beside the bytes
// because the damage table counts from there, not from the start of the file.
struct Packaged {
    std::string bytes;
    size_t overlayStart = 0;
};

// Launcher image, one config entry, two messages, one localized table, one file.
Packaged smallPackage() {
    format::OverlayTables tables;
    // Entry 2002 is the number of included files and 2003 their names; the file record itself
    // holds only a size and the data. Both must agree with the appendIncludedFile call below. The
    // lengths of these values also fix the offsets in kDamages, so changing one means recomputing
    // those.
    tables.config = {{101, "svc"}, {2002, "1"}, {2003, "a.txt"}};
    tables.messages = {{1000, u"Error"}, {1010, u"main"}};
    tables.localized = {{"de", {{1000, u"Fehler"}}}};
    const std::string launcher = fakeLauncher();
    std::vector<uint8_t> image(launcher.begin(), launcher.end());
    format::appendTables(image, tables);
    format::appendIncludedFile(image, {'d', 'a', 't', 'a'});
    format::appendTrailer(image);
    return {std::string(image.begin(), image.end()), launcher.size()};
}

bool decodeBytes(const std::string& bytes, format::DecodedOverlay& overlay, std::string& error) {
    format::MemorySource source(bytes);
    return format::decodeOverlay(source, overlay, error);
}

// Overwrites four bytes with the low byte first, as the overlay and the PE header store numbers.
// The caller must keep at + 4 within the string, since the index is not checked.
void put32(std::string& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char(v >> (8 * i));
}

TEST(PackDecode, ReadsTheSmallPackage) {
    const Packaged p = smallPackage();
    format::DecodedOverlay overlay;
    std::string error;
    ASSERT_TRUE(decodeBytes(p.bytes, overlay, error)) << error;
    EXPECT_EQ(overlay.overlayStart, p.overlayStart);
    ASSERT_EQ(overlay.files.size(), 1u);
    EXPECT_EQ(overlay.files[0].name, "a.txt");
    EXPECT_EQ(overlay.files[0].size, 4);
    EXPECT_EQ(overlay.filesEnd, p.bytes.size() - 16);
    EXPECT_TRUE(overlay.trailerFound);
    // Decoding yields names and positions only; the data is read separately, from a stream over
    // the same whole file, because the recorded offsets count from its start.
    std::istringstream in(p.bytes);
    std::ostringstream data;
    ASSERT_TRUE(pack::copyIncludedFileData(in, overlay.files[0], data, error)) << error;
    EXPECT_EQ(data.str(), "data");
}

// Every cut inside the overlay's tables or files fails with a text; cuts in
// the trailer still decode, without the trailer.
TEST(PackDecode, EveryCutShortFileFailsCleanly) {
    const Packaged p = smallPackage();
    format::DecodedOverlay full;
    std::string error;
    ASSERT_TRUE(decodeBytes(p.bytes, full, error));
    for (size_t length = 0; length < p.bytes.size(); ++length) {
        format::DecodedOverlay overlay;
        error.clear();
        const bool ok = decodeBytes(p.bytes.substr(0, length), overlay, error);
        // The files end 16 bytes before the end of the package. Cuts 0 to 3 bytes past that point
        // decode without a trailer; from 4 bytes on the magic is complete and counts as found,
        // even though the zeros behind it are cut.
        if (length < full.filesEnd) {
            EXPECT_FALSE(ok) << "cut at " << length;
            EXPECT_FALSE(error.empty()) << "cut at " << length;
        } else {
            EXPECT_TRUE(ok) << "cut at " << length << ": " << error;
            EXPECT_EQ(overlay.trailerFound, length >= full.filesEnd + 4) << "cut at " << length;
        }
    }
}

// One overwritten number and the error it must cause. For odd_message_length, the config entries
// take 11, 9 and 13 bytes from offset 24, so table 2 starts at 57 with its count, the first id is
// at 61 and its length at 65. For huge_count, the three real entries still decode; the fourth is
// read from table 2, where the count 2 passes for a key and the id 1000 for a length beyond the
// end.
struct Damage {
    const char* what;
    size_t offset;   // from the overlay start
    uint32_t value;  // written there
    const char* message;
};

// Overlay offsets of the small package: header 20 bytes, C1 at 20, then
// key 101 at 24 and its length at 28.
const Damage kDamages[] = {
    {"magic", 0, 0x12345678, "no overlay: the magic is 0x12345678"},
    {"huge_value_length", 28, 0x7FFFFFFF, "has the length 2147483647 but only"},
    {"negative_value_length", 28, 0xFFFFFFF0, "has the negative length -16"},
    {"huge_count", 20, 0x7FFFFFFF, "configuration entry 4 of 2147483647"},
    {"odd_message_length", 24 + 11 + 9 + 13 + 4 + 4, 9, "odd UTF-16 length 9"},
};

class PackDecodeDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(PackDecodeDamage, GivesAClearError) {
    Packaged p = smallPackage();
    put32(p.bytes, p.overlayStart + GetParam().offset, GetParam().value);
    format::DecodedOverlay overlay;
    std::string error;
    EXPECT_FALSE(decodeBytes(p.bytes, overlay, error));
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
    EXPECT_NE(error.find("at offset 0x"), std::string::npos) << error;
}

// The text in what becomes part of the test name, so it must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fields, PackDecodeDamage, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(PackDecode, IncludedFileLongerThanTheRest) {
    Packaged p = smallPackage();
    format::DecodedOverlay overlay;
    std::string error;
    ASSERT_TRUE(decodeBytes(p.bytes, overlay, error));
    // Replaces the low half of the eight-byte size field; the high half is already zero, so the
    // size reads as 0x40000000, or 1073741824. The first decode supplies the record's offset.
    put32(p.bytes, size_t(overlay.files[0].recordOffset), 0x40000000);
    EXPECT_FALSE(decodeBytes(p.bytes, overlay, error));
    EXPECT_NE(error.find("included file a.txt has 1073741824 bytes but only"), std::string::npos) << error;
}

TEST(PackDecode, BrokenHeadersAreNoExecutable) {
    format::DecodedOverlay overlay;
    std::string error;
    std::string bytes = fakeLauncher();
    // Offset 60 of the DOS header holds the position of the PE header.
    put32(bytes, 60, 0xFFFFFF00);  // PE header far outside the file
    EXPECT_FALSE(decodeBytes(bytes, overlay, error));
    EXPECT_NE(error.find("not a Windows executable"), std::string::npos) << error;
    EXPECT_FALSE(decodeBytes(fakeLauncher(), overlay, error));
    EXPECT_NE(error.find("carries no overlay"), std::string::npos) << error;
    // Two bytes end long before that field, so even the position cannot be read.
    EXPECT_FALSE(decodeBytes("MZ", overlay, error));
}

}  // namespace
}  // namespace runko::packtest
