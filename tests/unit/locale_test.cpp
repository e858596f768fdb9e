/*
 * Checks how a Windows language id becomes a locale code such as de_CH, and how that code is split
 * and chosen. An id holds the language in its low ten bits and the sublanguage in the six above,
 * and the table has rows for both forms. The first two tests guard the table's shape, on which the
 * lookup's fallback rests; the others call the lookup, the splitter and the selection. The
 * language and country parts live in state shared by the process, so they are read back right
 * after each setLocaleParts call.
 */
#include <windows.h>

#include "core/locale.h"

#include <gtest/gtest.h>

#include <set>

#include "core_test_log.h"

using namespace runko;

namespace {

// The counts are exact, so adding or removing a row means changing them here as well: 71 + 144 =
// 215.
TEST(LocaleTable, HasUniqueKeysInTwoGroups) {
    const core::LocaleTableView table = core::localeTable();
    EXPECT_EQ(table.size, 215u);
    std::set<uint16_t> keys;
    size_t primary = 0;
    size_t full = 0;
    bool primaryRowsFirst = true;
    for (const core::LocaleRow& row : table) {
        EXPECT_TRUE(keys.insert(row.languageId).second) << "duplicate key " << row.languageId;
        const std::string code = row.code;
        EXPECT_TRUE(code.size() == 2 || code.size() == 5 || code == "no_NO_NY") << code;
        if (row.languageId <= 0x3FF) {
            ++primary;
            // Turns false at the first primary row met after a full one and stays false.
            primaryRowsFirst = primaryRowsFirst && full == 0;
            EXPECT_GE(row.languageId, 0x0001);
            EXPECT_LE(row.languageId, 0x0056);
            EXPECT_EQ(code.size(), 2u) << "a primary row names a language only: " << code;
        } else {
            ++full;
        }
    }
    EXPECT_EQ(primary, 71u);
    EXPECT_EQ(full, 144u);
    EXPECT_TRUE(primaryRowsFirst);
}

TEST(LocaleTable, EveryFullRowHasItsPrimaryLanguage) {
    // The fallback of an unknown sublanguage needs a primary row for each
    // language the full rows name, with that language's code.
    std::set<uint16_t> primaryIds;
    for (const core::LocaleRow& row : core::localeTable()) {
        if (row.languageId <= 0x3FF) primaryIds.insert(row.languageId);
    }
    for (const core::LocaleRow& row : core::localeTable()) {
        if (row.languageId <= 0x3FF) continue;
        const uint16_t primaryId = row.languageId & 0x3FF;
        EXPECT_EQ(primaryIds.count(primaryId), 1u) << "no primary row for " << std::hex << row.languageId;
        // Setting all six sublanguage bits makes an id that misses the full rows, so the lookup
        // has to fall back: 0x0407 gives 0x0007 and then 0xFC07. This works as long as no row uses
        // sublanguage 0x3F.
        const std::string primaryCode = core::localeCodeForLanguageId(uint16_t(primaryId | 0xFC00));
        const std::string language = std::string(row.code).substr(0, 2);
        // Two rows are known to name another language than their primary row.
        if (row.languageId != 0x041A && row.languageId != 0x083C) {
            EXPECT_EQ(primaryCode, language) << std::hex << row.languageId;
        }
    }
}

TEST(LocaleCodeForLanguageId, TakesTheFullIdThenThePrimaryLanguageThenEnglish) {
    struct Case {
        uint16_t id;
        const char* code;
    };
    // 0x1807 has no row, so its low ten bits, 0x0007, give de. 0x0476 leaves 0x0076, which is
    // above the highest primary key, and ends at en.
    const Case cases[] = {
        {0x0807, "de_CH"},    {0x0407, "de_DE"}, {0x0C07, "de_AT"}, {0x1407, "de_LI"}, {0x1807, "de"},
        {0x4407, "de"},  // German sublanguages without a row of their own
        {0x0814, "no_NO_NY"}, {0x0414, "no_NO"}, {0x2409, "en"},    {0x0409, "en_US"}, {0x0809, "en_GB"},
        {0x040D, "iw_IL"},    {0x0421, "in_ID"}, {0x0412, "ko_KR"}, {0x0812, "ko_KR"}, {0x041A, "hr_HR"},
        {0x001A, "sr"},       {0x101A, "sr"},    {0x081A, "sr_CS"}, {0x0C1A, "sr_CS"}, {0x083C, "ga_IE"},
        {0x043C, "gd_GB"},    {0x003C, "gd"},    {0x0431, "ts"},    {0x0444, "tt"},    {0x0476, "en"},
        {0x0028, "en"},       {0x0000, "en"},    {0xFFFF, "en"},    {0x500A, "es_PR"}, {0x0056, "gl"},
        {0x0456, "gl_ES"},    {0x0001, "ar"},    {0x4001, "ar_QA"}, {0x0004, "zh"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::localeCodeForLanguageId(c.id), c.code) << std::hex << c.id;
    }
}

TEST(LocaleParts, LanguageFromTwoCharactersCountryOnlyFromFive) {
    struct Case {
        const char* code;
        std::optional<std::string> language;
        std::optional<std::string> country;
    };
    const Case cases[] = {
        {"de_CH", "de", "CH"},
        {"no_NO_NY", "no", std::nullopt},
        {"en", "en", std::nullopt},
        {"ts", "ts", std::nullopt},
        {"pt_BR", "pt", "BR"},
        {"x", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Each call must set both parts anew: after de_CH, the eight characters of no_NO_NY may
        // not leave CH behind as the country.
        core::setLocaleParts(c.code);
        EXPECT_EQ(core::localeLanguage(), c.language);
        EXPECT_EQ(core::localeCountry(), c.country);
    }
}

TEST(SelectLocale, UsesTheUserInterfaceLanguageAndLogsTheResult) {
    test::LogCapture log;
    // A text that is no locale code, so a call that writes nothing shows up.
    std::string code = "unchanged";
    core::selectLocale(code);
    // Windows' own names of the user interface language and its country.
    const LCID ui = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
    char language[16] = {}, country[16] = {};
    ASSERT_GT(GetLocaleInfoA(ui, LOCALE_SISO639LANGNAME, language, sizeof language), 0);
    ASSERT_GT(GetLocaleInfoA(ui, LOCALE_SISO3166CTRYNAME, country, sizeof country), 0);
    EXPECT_EQ(code, std::string(language) + "_" + country);
    EXPECT_TRUE(log.contains("language/country is " + code + "\r\n")) << log.text();
}

}  // namespace
