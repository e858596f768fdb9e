// Localized message tables chosen by the user's language end to end. Wine
// takes the language from LC_ALL in the Unix environment of the wine process,
// so each suite here runs as its own ctest entry with that locale
// (runko_e2e_tests.locale_*) and is left out of the ordinary run.
//
// The message shown is internal error 16 (an included file cut short, on
// /run) in a message box (executable kind 1): its text is message 1009 and its
// caption message 1000, both replaceable by a localized table.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e_support.h"

namespace runko::test {
namespace {

struct LocaleCase {
    const char* name;
    std::vector<format::LocalizedTable> tables;
    const wchar_t* caption;
    const wchar_t* text;
};
void PrintTo(const LocaleCase& c, std::ostream* out) { *out << c.name; }

const wchar_t* const kEnglishCaption = L"Error";
const wchar_t* const kEnglishText = L"An internal error occurred (error code: 16)";

format::LocalizedTable table(const char* language, std::u16string caption, std::u16string internalError) {
    format::LocalizedTable localized{language, {}};
    if (!caption.empty()) localized.entries.push_back({1000, std::move(caption)});
    if (!internalError.empty()) localized.entries.push_back({1009, std::move(internalError)});
    return localized;
}

void expectShownAsLocalized(const LocaleCase& c) {
    ASSERT_TRUE(hasDisplay()) << "message boxes need the test display";
    LauncherFolder where;
    format::OverlayTables tables = withConfig(tablesAnnouncingOneIncludedFile(), Key::ExecutableKind, "1");
    tables.localized = c.tables;
    const std::wstring exe =
        writeLauncherWith(where.folder.path(), L"runkotest.exe", overlayWithShortIncludedFile(tables, 100, 10));
    ProcessResult r = runLauncher(where, exe, {L"/run"});
    EXPECT_EQ(r.exitCode, 1u) << r;
    ASSERT_EQ(r.messageBoxes.size(), 1u) << r;
    EXPECT_EQ(r.messageBoxes[0].caption, c.caption) << r;
    EXPECT_EQ(r.messageBoxes[0].text, c.text) << r;
}

std::string caseName(const ::testing::TestParamInfo<LocaleCase>& info) { return info.param.name; }

// Under LC_ALL=de_CH.UTF-8 the user-interface language is 0x0807: "de_CH".
class LocaleDeCh : public ::testing::TestWithParam<LocaleCase> {
protected:
    void SetUp() override {
        ASSERT_EQ(GetUserDefaultUILanguage(), 0x0807)
            << "run through ctest (runko_e2e_tests.locale_de_CH), which sets LC_ALL=de_CH.UTF-8 for Wine";
    }
};

TEST_P(LocaleDeCh, AppliesEveryMatchingTableInFileOrder) { expectShownAsLocalized(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Tables, LocaleDeCh,
    ::testing::Values(
        LocaleCase{"no_tables", {}, kEnglishCaption, kEnglishText},
        LocaleCase{"language_table",
                   {table("de", u"Fehler", u"Interner Fehler (Code: {0})")},
                   L"Fehler",
                   L"Interner Fehler (Code: 16)"},
        LocaleCase{"language_then_country",
                   {table("de", u"Fehler", u"Interner Fehler (Code: {0})"), table("de_CH", u"", u"Fehler CH: {0}")},
                   L"Fehler",
                   L"Fehler CH: 16"},
        LocaleCase{"country_then_language",
                   {table("de_CH", u"Fehler CH", u"Fehler CH: {0}"), table("de", u"", u"Interner Fehler (Code: {0})")},
                   L"Fehler CH",
                   L"Interner Fehler (Code: 16)"},
        LocaleCase{"empty_code_matches_every_locale", {table("", u"Alle", u"")}, L"Alle", kEnglishText},
        LocaleCase{"other_countries_and_case_do_not_apply",
                   {table("de_AT", u"AT", u"AT {0}"), table("DE", u"DE", u"DE {0}"), table("de_CHX", u"CHX", u""),
                    table("fr", u"Erreur", u"Erreur {0}")},
                   kEnglishCaption,
                   kEnglishText},
        LocaleCase{"non_ascii_text",
                   {table("de", u"Gr\u00fc\u00dfe", u"\u00c4rger mit Datei ({0}) \u2013 \u0161\u010d")},
                   L"Gr\u00fc\u00dfe",
                   L"\u00c4rger mit Datei (16) \u2013 \u0161\u010d"}),
    caseName);

// Under LC_ALL=en_US.UTF-8 the user-interface language is 0x0409: "en_US".
class LocaleEnUs : public ::testing::TestWithParam<LocaleCase> {
protected:
    void SetUp() override {
        ASSERT_EQ(GetUserDefaultUILanguage(), 0x0409)
            << "run through ctest (runko_e2e_tests.locale_en_US), which sets LC_ALL=en_US.UTF-8 for Wine";
    }
};

TEST_P(LocaleEnUs, AppliesOnlyTheTablesOfItsLanguage) { expectShownAsLocalized(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Tables, LocaleEnUs,
                         ::testing::Values(LocaleCase{"german_table_ignored",
                                                      {table("de", u"Fehler", u"Interner Fehler {0}")},
                                                      kEnglishCaption,
                                                      kEnglishText},
                                           LocaleCase{
                                               "own_country_applies",
                                               {table("en", u"Problem", u""), table("en_US", u"", u"US text {0}"),
                                                table("en_GB", u"", u"GB text {0}")},
                                               L"Problem",
                                               L"US text 16"}),
                         caseName);

}  // namespace
}  // namespace runko::test
