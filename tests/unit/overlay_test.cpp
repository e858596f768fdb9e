#include "core/overlay.h"

#include <gtest/gtest.h>

#include "core/locale.h"
#include "core/overlay_internal.h"
#include "diag/errors.h"
#include "overlay_fixture.h"
#include "overlay_reader.h"

using namespace runko;
using runko::format::LocalizedTable;
using runko::format::MessageEntry;
using runko::format::OverlayTables;
using runko::test::appendBytes;
using runko::test::appendHeader;
using runko::test::appendI32;
using runko::test::appendUtf16;
using runko::test::CraftedFile;
using runko::test::packagedImage;
using runko::test::PeLayout;

namespace {

// Moving by zero from the current position returns that position without changing it. Only the low
// 32 bits come back, which is enough for these small files.
uint32_t filePosition(HANDLE file) { return SetFilePointer(file, 0, nullptr, FILE_CURRENT); }

std::map<int32_t, std::wstring> messages(std::initializer_list<std::pair<const int32_t, std::wstring>> entries) {
    return std::map<int32_t, std::wstring>(entries);
}

// ---- Finding the overlay -------------------------------------------------

TEST(SeekToOverlay, LastSectionFieldsFollowTheHeaderSizes) {
    struct Case {
        int32_t peOffset;
        int16_t sections;
        int16_t optionalSize;
        int32_t rawSizeAt;
    };
    const Case cases[] = {
        {272, 6, 240, 752},  // E + S + 40 N
        {128, 3, 240, 488},
        {64, 1, 224, 328},
        {272, 1, int16_t(0xFFF0), 296},  // the 16-bit fields are sign-extended
        {272, int16_t(0xFFFF), 240, 472},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.peOffset << " " << c.sections << " " << c.optionalSize);
        const format::LastSectionFields fields = format::lastSectionFields(c.peOffset, c.sections, c.optionalSize);
        EXPECT_EQ(fields.rawSizeAt, c.rawSizeAt);
        EXPECT_EQ(fields.rawOffsetAt, c.rawSizeAt + 4);
    }
}

TEST(SeekToOverlay, StopsBehindTheLastEntryOfTheSectionTable) {
    PeLayout sixSections;  // the header sizes of the worked example
    sixSections.peOffset = 272;
    sixSections.optionalHeaderSize = 240;
    sixSections.sections = {{0x400, 0x200}, {0x600, 0x200}, {0x800, 0x200},
                            {0xA00, 0x200}, {0xC00, 0x200}, {0xE00, 0x80}};
    PeLayout lastIsNotHighest;  // table order counts, not the highest file offset
    // The overlay begins at 0x400 + 0x200 = 0x600, although the first entry's data would reach up
    // to 0x1400.
    lastIsNotHighest.sections = {{0x1000, 0x400}, {0x400, 0x200}};
    PeLayout oneSection;
    oneSection.peOffset = 64;
    oneSection.optionalHeaderSize = 0;
    // Ends at 0x237, an odd offset, so a reader that rounds to some alignment fails here.
    oneSection.sections = {{0x200, 0x37}};

    const PeLayout layouts[] = {PeLayout(), sixSections, lastIsNotHighest, oneSection};
    for (const PeLayout& layout : layouts) {
        SCOPED_TRACE(testing::Message() << "overlay at " << layout.overlayStart());
        std::vector<uint8_t> overlay;
        appendHeader(overlay);
        const std::vector<uint8_t> image = packagedImage(layout, overlay);
        uint64_t formatOffset = 0;
        ASSERT_TRUE(format::overlayOffset(image, formatOffset));
        EXPECT_EQ(formatOffset, layout.overlayStart());  // the packager's writer agrees

        CraftedFile crafted(image);
        platform::UniqueFile file = crafted.open();
        core::seekToOverlay(file.get());
        // Checked before the magic is read, because readInt moves the position on by four bytes.
        EXPECT_EQ(filePosition(file.get()), layout.overlayStart());
        EXPECT_EQ(uint32_t(core::readInt(file.get())), format::kOverlayMagic);
    }
}

// ---- Primitives ----------------------------------------------------------

TEST(OverlayPrimitives, DecodeLittleEndianAndSignExtend) {
    // The values lie back to back without padding, so each read has to advance by exactly its own
    // size for the next one to come out right.
    std::vector<uint8_t> bytes = {0x78, 0x56, 0x34, 0x12,                           // int 0x12345678
                                  0xFE, 0xFF, 0xFF, 0xFF,                           // int -2
                                  0xFF, 0xFF,                                       // short -1
                                  0x00, 0x80,                                       // short -32768
                                  0x34, 0x12,                                       // short 0x1234
                                  0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x81};  // long
    CraftedFile crafted(bytes);
    platform::UniqueFile file = crafted.open();
    EXPECT_EQ(core::readInt(file.get()), 0x12345678);
    EXPECT_EQ(core::readInt(file.get()), -2);
    EXPECT_EQ(core::readShort(file.get()), -1);
    EXPECT_EQ(core::readShort(file.get()), -32768);
    EXPECT_EQ(core::readShort(file.get()), 0x1234);
    // The last byte, 0x81, is the highest and sets the sign bit. The comparison is unsigned
    // because the expected literal does not fit a signed 64-bit value.
    EXPECT_EQ(uint64_t(core::readLong(file.get())), 0x8102030405060708ull);
}

TEST(OverlayPrimitives, StringsEndAtTheirFirstZeroAndConsumeTheirWholeLength) {
    std::vector<uint8_t> bytes;
    // The size is given explicitly, since a plain literal would stop at the zero. The reader
    // returns two characters but must move on by all five, or the next length would be read from
    // the rest of this string.
    appendBytes(bytes, std::string("ab\0cd", 5));
    appendBytes(bytes, "");
    // Wide texts store their length in bytes, not units: these three units are written with a
    // length of 6.
    appendUtf16(bytes, std::u16string(u"h\0i", 3));
    appendUtf16(bytes, u"\u00e9\u20ac\U0001F600");  // units pass unchanged, surrogates too
    appendBytes(bytes, "skipped");
    appendUtf16(bytes, u"");
    // A marker behind the strings: 77 comes back only if the reads and the skip before it consumed
    // their full lengths.
    appendI32(bytes, 77);

    CraftedFile crafted(bytes);
    platform::UniqueFile file = crafted.open();
    HANDLE h = file.get();
    EXPECT_EQ(core::readString(h), "ab");
    EXPECT_EQ(core::readString(h), "");
    EXPECT_EQ(core::readWString(h), L"h");
    EXPECT_EQ(core::readWString(h), L"\u00e9\u20ac\xD83D\xDE00");
    core::skipString(h);
    EXPECT_EQ(core::readWString(h), L"");
    EXPECT_EQ(core::readInt(h), 77);
}

// ---- First pass ------------------------------------------------------------

TEST(FirstPass, FillsTheStoreFromTableOne) {
    OverlayTables tables;
    tables.config = {{101, "MyService"}, {121, "lib\\a.jar;lib\\b.jar"},
                     {0, "zero"},        {-5, "negative key"},
                     {107, "first"},     {152, ""},
                     {107, "second"},    {2003, std::string("a\0b", 3)}};
    // Present so that a first pass running on into table two would add a key the comparison below
    // does not expect.
    tables.messages = {{1000, u"never read by the first pass"}};
    test::loadConfig(tables);

    // Eight entries give seven keys. The whole map is compared, so an additional entry fails as
    // well as a lost one.
    const std::map<int32_t, std::string> expected = {
        {101, "MyService"}, {121, "lib\\a.jar;lib\\b.jar"},
        {0, "zero"},        {-5, "negative key"},
        {107, "second"},                  // a key present twice keeps the later value
        {152, ""},          {2003, "a"},  // an embedded zero ends the value
    };
    EXPECT_EQ(core::launchConfigStore(), expected);
}

TEST(FirstPass, ZeroOrNegativeCountLoadsNothing) {
    for (int32_t count : {0, -1, -2147483647 - 1}) {
        SCOPED_TRACE(count);
        // Leaves an entry in the store first, so that finding it empty afterwards proves that a
        // load clears old content even when it reads no entry itself.
        test::loadConfig(OverlayTables{0, 0, 0, {{1, "earlier"}}, {}, {}});
        std::vector<uint8_t> overlay;
        appendHeader(overlay);
        appendI32(overlay, count);
        appendI32(overlay, 1);  // an entry that must not be read
        appendBytes(overlay, "x");
        test::loadConfigFromOverlay(overlay);
        EXPECT_TRUE(core::launchConfigStore().empty());
    }
}

TEST(FirstPass, IgnoresTheHeaderValues) {
    // The three values behind the magic still have to be consumed, 4 + 4 + 8 bytes, before the
    // count of table one is reached; only their content has no effect.
    OverlayTables tables;
    tables.header1 = 0xFFFFFFFF;
    tables.header2 = 17;
    tables.header3 = 0x0123456789ABCDEFull;
    tables.config = {{101, "svc"}};
    test::loadConfig(tables);
    EXPECT_EQ(core::launchConfigStore(), (std::map<int32_t, std::string>{{101, "svc"}}));
}

// ---- Second pass -----------------------------------------------------------

TEST(SecondPass, LocalizedTablesApplyByPrefixInFileOrder) {
    struct Case {
        const char* locale;
        std::vector<LocalizedTable> tables;
        std::map<int32_t, std::wstring> expected;
    };
    // Table two for every row below. An expected text equal to one of these means that no
    // localized table replaced it.
    const std::vector<MessageEntry> base = {{1001, u"No JVM"}, {1009, u"Internal error {0}"}};
    const Case cases[] = {
        {"de_CH",
         {{"de", {{1001, u"de"}, {1009, u"de 1009"}}}, {"de_CH", {{1001, u"de_CH"}}}},
         messages({{1001, L"de_CH"}, {1009, L"de 1009"}})},
        {"de_AT",
         {{"de", {{1001, u"de"}}}, {"de_CH", {{1001, u"de_CH"}}}},
         messages({{1001, L"de"}, {1009, L"Internal error {0}"}})},
        {"de_CH",  // the later table wins, whichever is more specific
         {{"de_CH", {{1001, u"de_CH"}}}, {"de", {{1001, u"de"}}}},
         messages({{1001, L"de"}, {1009, L"Internal error {0}"}})},
        {"pt_PT",  // a table that does not match is read past, the next one applies
         {{"pt_BR", {{1001, u"pt_BR"}, {1009, u"pt_BR 1009"}}}, {"pt", {{1009, u"pt"}}}},
         messages({{1001, L"No JVM"}, {1009, L"pt"}})},
        {"de_DE",  // case-sensitive
         {{"DE", {{1001, u"DE"}}}},
         messages({{1001, L"No JVM"}, {1009, L"Internal error {0}"}})},
        {"de",  // a code longer than the locale is no prefix of it
         {{"de_CH", {{1001, u"de_CH"}}}},
         messages({{1001, L"No JVM"}, {1009, L"Internal error {0}"}})},
        {"ja_JP",  // the empty code applies to every locale
         {{"", {{1001, u"all"}}}},
         messages({{1001, L"all"}, {1009, L"Internal error {0}"}})},
        {"de_CH",  // an id absent from table 2 is added; an embedded zero ends a text
         {{"de", {{20017, u"Dienst"}, {1009, std::u16string(u"in\0tern", 7)}}}},
         messages({{1001, L"No JVM"}, {1009, L"in"}, {20017, L"Dienst"}})},
        {"de_CH",  // a localized table may carry an id twice: the later text stays
         {{"de", {{1001, u"eins"}, {1001, u"zwei"}}}},
         messages({{1001, L"zwei"}, {1009, L"Internal error {0}"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "locale " << c.locale << ", first table " << c.tables[0].language);
        OverlayTables tables;
        // Table one is filled on purpose: the second pass has to get across its entries before it
        // reaches table two.
        tables.config = {{101, "svc"}, {107, "1"}};
        tables.messages = base;
        tables.localized = c.tables;
        test::loadBothPasses(test::tablesBytes(tables), c.locale);
        // Needs a store rebuilt on each load: the row that adds 20017 is followed by one whose
        // expected map lacks it, so a leftover text would fail there.
        EXPECT_EQ(core::messageStore(), c.expected);
    }
}

TEST(SecondPass, KeepsTheLanguageAndCountryOfTheLocale) {
    test::loadBothPasses(test::tablesBytes(OverlayTables{}), "de_CH");
    EXPECT_EQ(core::localeLanguage(), std::optional<std::string>("de"));
    EXPECT_EQ(core::localeCountry(), std::optional<std::string>("CH"));
}

TEST(SecondPass, TableTwoKeepsTheLaterTextOfAnIdAndLeavesTableOneAlone) {
    OverlayTables tables;
    // A length of 300 needs more than one byte of the length field, so the second pass goes wrong
    // in table two if it reads or skips this value incorrectly.
    tables.config = {{101, "svc"}, {121, std::string(300, 'c')}};
    tables.messages = {{1000, u"Error"}, {1013, u"first"}, {20017, u""}, {1013, u"second"}};
    test::loadBothPasses(test::tablesBytes(tables), "en_US");
    EXPECT_EQ(core::messageStore(), messages({{1000, L"Error"}, {1013, L"second"}, {20017, L""}}));
    // Running the second pass reads over table one again but must neither empty the store nor
    // change its number of entries.
    EXPECT_EQ(core::launchConfigStore().size(), 2u);
}

TEST(SecondPass, RecordsWhereTheTablesEnd) {
    OverlayTables tables;
    tables.config = {{2002, "1"}, {2003, "a.jar"}};
    tables.messages = {{1000, u"Error"}};
    tables.localized = {{"de", {{1000, u"Fehler"}}}, {"fr", {{1000, u"Erreur"}}}};
    std::vector<uint8_t> overlay = test::tablesBytes(tables);
    // Measured before the included file and the trailer are added, because the recorded position
    // is where the tables stop and not where the overlay ends. The fr table does not match de_DE
    // but still counts towards it.
    const size_t tablesSize = overlay.size();
    format::appendIncludedFile(overlay, {1, 2, 3, 4});
    format::appendTrailer(overlay);

    const PeLayout layout;
    test::loadBothPasses(overlay, "de_DE", layout);
    EXPECT_EQ(core::tablesEndPosition(), layout.overlayStart() + tablesSize);
    EXPECT_EQ(core::unextractedPosition(), 0u);
}

TEST(SecondPass, NegativeCountsReadNoEntries) {
    std::vector<uint8_t> overlay;
    appendHeader(overlay);
    appendI32(overlay, -1);               // C1
    appendI32(overlay, -7);               // C2
    appendI32(overlay, -2147483647 - 1);  // C3
    const size_t tablesSize = overlay.size();
    // Shaped like a message entry, an id followed by a text, so a loop that ran even once would
    // put it in the store and move the recorded end.
    appendI32(overlay, 1000);  // bytes behind the tables that must stay unread
    appendUtf16(overlay, u"unread");

    const PeLayout layout;
    test::loadBothPasses(overlay, "de_CH", layout);
    EXPECT_TRUE(core::launchConfigStore().empty());
    EXPECT_TRUE(core::messageStore().empty());
    EXPECT_EQ(core::tablesEndPosition(), layout.overlayStart() + tablesSize);
}

TEST(SecondPass, ErrorsGoToMessageBoxesOnlyForExecutableKindsOneAndFive) {
    struct Case {
        const char* kind;  // nullptr: key absent
        diag::ErrorDisplay expected;
    };
    // The text is read as a number and not by its first character: a leading space before 5 is
    // accepted, while 15 is neither 1 nor 5. An empty or absent value falls to the console.
    const Case cases[] = {
        {"1", diag::ErrorDisplay::Dialog},   {"5", diag::ErrorDisplay::Dialog},  {" 5", diag::ErrorDisplay::Dialog},
        {"0", diag::ErrorDisplay::Console},  {"2", diag::ErrorDisplay::Console}, {"4", diag::ErrorDisplay::Console},
        {"15", diag::ErrorDisplay::Console}, {"", diag::ErrorDisplay::Console},  {nullptr, diag::ErrorDisplay::Console},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind ? c.kind : "(absent)");
        OverlayTables tables;
        if (c.kind) tables.config = {{107, c.kind}};
        // Starts from the dialog setting so that a console result must come from the call below
        // and not from an earlier row.
        diag::setErrorDisplay(diag::ErrorDisplay::Dialog);
        test::loadBothPasses(test::tablesBytes(tables), "en");
        core::applyErrorDisplayForExecutableKind();
        EXPECT_EQ(diag::errorDisplay(), c.expected);
    }
}

TEST(LocalizedTableMatches, IsAByteWisePrefixTest) {
    struct Case {
        const char* table;
        const char* locale;
        bool matches;
    };
    const Case cases[] = {
        {"de", "de_CH", true},
        {"de_CH", "de_CH", true},
        {"de_CH", "de_AT", false},
        {"pt_BR", "pt_PT", false},
        {"DE", "de_DE", false},
        {"", "en", true},
        {"", "", true},
        {"de_CH", "de", false},
        {"d", "de", true},
        {"de", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format::localizedTableMatches(c.table, c.locale), c.matches) << c.table << " / " << c.locale;
    }
}

// ---- Fatal reads -------------------------------------------------------------
// Each ends the process through the error display (the console here, so the
// text reaches standard error) with exit code 1.

enum class Pass { First, Second, Both };

// Runs inside the child process of a death test. The console display is set before the file is
// opened, so that the text goes to standard error, where EXPECT_EXIT looks for it. If no read
// fails, the function returns and the expectation fails, since the process did not exit.
void runPass(const CraftedFile& crafted, Pass pass) {
    diag::setErrorDisplay(diag::ErrorDisplay::Console);
    platform::UniqueFile file = crafted.open();
    if (pass != Pass::Second) core::loadLaunchConfigFrom(file.get());
    if (pass != Pass::First) core::loadMessageTablesFrom(file.get(), [](std::string& code) { code = "de_CH"; });
}

// Puts a valid header and a table one with a single entry in front of the given bytes, so the
// first pass succeeds and the damage is met only by the second. The bytes must begin with the
// count of table two.
std::vector<uint8_t> overlayWithTableTwo(std::vector<uint8_t> tableTwo) {
    std::vector<uint8_t> overlay;
    appendHeader(overlay);
    appendI32(overlay, 1);
    appendI32(overlay, 101);
    appendBytes(overlay, "svc");
    overlay.insert(overlay.end(), tableTwo.begin(), tableTwo.end());
    return overlay;
}

TEST(OverlayFatalReads, EndTheProcessWithThePrimitivesText) {
    struct Case {
        const char* what;
        std::vector<uint8_t> overlay;
        Pass pass;
        const char* text;
    };
    // Eight bytes are fewer than the 20 of a full header. The expected magic error therefore also
    // shows that the magic is compared before the other header values are read.
    std::vector<uint8_t> wrongMagic = {0xE8, 0xE4, 0x13, 0xD5, 0, 0, 0, 0};
    std::vector<uint8_t> headerCut;  // ends inside the 64-bit header value
    appendHeader(headerCut);
    // Twelve bytes hold the magic and the two 32-bit values, which leaves four of the eight bytes
    // that readLong needs.
    headerCut.resize(16);
    std::vector<uint8_t> negativeLength;
    appendHeader(negativeLength);
    appendI32(negativeLength, 1);
    appendI32(negativeLength, 101);
    appendI32(negativeLength, -1);
    std::vector<uint8_t> lengthBeyondEnd;
    appendHeader(lengthBeyondEnd);
    appendI32(lengthBeyondEnd, 1);
    appendI32(lengthBeyondEnd, 101);
    appendI32(lengthBeyondEnd, 0x7FFFFFFF);  // refused before anything is allocated for it
    lengthBeyondEnd.insert(lengthBeyondEnd.end(), 64, 'x');

    // The count promises two entries but only the first is whole, so the failure comes from
    // reading the second id and not from its text.
    std::vector<uint8_t> cutInsideId;
    appendI32(cutInsideId, 2);
    appendI32(cutInsideId, 1000);
    appendUtf16(cutInsideId, u"Error");
    cutInsideId.push_back(0xE9);  // one byte of the next id
    std::vector<uint8_t> cutInsideText;
    appendI32(cutInsideText, 1);
    appendI32(cutInsideText, 1000);
    appendUtf16(cutInsideText, u"Error");
    // The text takes 10 bytes and 7 remain, so the length itself is valid and only the data runs
    // out.
    cutInsideText.resize(cutInsideText.size() - 3);
    std::vector<uint8_t> oddLength;
    appendI32(oddLength, 1);
    appendI32(oddLength, 1000);
    // Three bytes cannot hold whole 16-bit units. Four bytes follow, so the odd length is the
    // reason for the refusal and not the end of the file.
    appendI32(oddLength, 3);
    oddLength.insert(oddLength.end(), {'a', 0, 'b', 0});
    std::vector<uint8_t> negativeWideLength;
    appendI32(negativeWideLength, 1);
    appendI32(negativeWideLength, 1000);
    // An even number, so the sign alone has to cause the refusal.
    appendI32(negativeWideLength, -2);
    std::vector<uint8_t> badLocalizedCode;
    appendI32(badLocalizedCode, 0);
    appendI32(badLocalizedCode, 1);
    // Table two is empty and one localized table is announced. Its language code is a byte string,
    // which is why the expected text names readString and not readWString.
    appendI32(badLocalizedCode, -4);

    const Case cases[] = {
        {"no overlay", {}, Pass::First, "Internal Error: readInt"},
        {"wrong magic", wrongMagic, Pass::First, "Internal Error: magic"},
        {"wrong magic, second pass", wrongMagic, Pass::Second, "Internal Error: magic"},
        {"header cut", headerCut, Pass::First, "Internal Error: readLong"},
        {"negative value length", negativeLength, Pass::First, "Internal Error: readString"},
        {"value beyond the end", lengthBeyondEnd, Pass::First, "Internal Error: readString"},
        {"table 2 cut inside an id", overlayWithTableTwo(cutInsideId), Pass::Both, "Internal Error: readInt"},
        {"table 2 cut inside a text", overlayWithTableTwo(cutInsideText), Pass::Both, "Internal Error: readWString"},
        {"odd text length", overlayWithTableTwo(oddLength), Pass::Both, "Internal Error: readWString"},
        {"negative text length", overlayWithTableTwo(negativeWideLength), Pass::Both, "Internal Error: readWString"},
        {"negative language code length", overlayWithTableTwo(badLocalizedCode), Pass::Both,
         "Internal Error: readString"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CraftedFile crafted(packagedImage(PeLayout(), c.overlay));
        EXPECT_EXIT(runPass(crafted, c.pass), testing::ExitedWithCode(1), c.text);
    }
}

TEST(OverlayFatalReads, AShortPeHeaderFailsInReadShort) {
    std::vector<uint8_t> image(64, 0);
    image[0] = 'M';
    image[1] = 'Z';
    // The offset field fills the last four bytes of the file and reads correctly. Moving behind
    // the end of a file is no error in Windows, so the failure shows only at the first read there,
    // the 16-bit one.
    test::putU32(image, 60, 0x1000);  // the PE header would lie behind the end
    CraftedFile crafted(image);
    EXPECT_EXIT(runPass(crafted, Pass::First), testing::ExitedWithCode(1), "Internal Error: readShort");
}

TEST(OverlayFatalReads, SkipStringRefusesANegativeLength) {
    std::vector<uint8_t> bytes;
    // Taken as a distance, a negative length would move the position backwards instead of
    // forwards. The 16 bytes behind it rule out the end of the file as the cause, and the error
    // carries the name of readString, not of skipString.
    appendI32(bytes, -8);
    bytes.insert(bytes.end(), 16, 0);
    CraftedFile crafted(bytes);
    // Calls the primitive directly rather than through runPass, because these bytes have no
    // executable header in front of them for a pass to follow.
    auto skip = [&] {
        diag::setErrorDisplay(diag::ErrorDisplay::Console);
        platform::UniqueFile file = crafted.open();
        core::skipString(file.get());
    };
    EXPECT_EXIT(skip(), testing::ExitedWithCode(1), "Internal Error: readString");
}

}  // namespace
