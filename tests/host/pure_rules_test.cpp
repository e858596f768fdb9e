// The launcher's pure rules natively, under AddressSanitizer and
// UndefinedBehaviorSanitizer: the boundary inputs where an overflow, an
// out-of-range read or a write through an argument would show, and the parts
// that take their system-dependent pieces as arguments. The main paths are
// covered by the Windows unit tests (tests/unit).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "env/expand_rules.h"
#include "env/path_rules.h"
#include "host/latin1_conversions.h"
#include "jvmsearch/version.h"
#include "launch/jvm_options_rules.h"
#include "launch/main_arguments_rules.h"
#include "launch/vmoptions_rules.h"
#include "unit/text_format_cases.h"

namespace {

using testing::ElementsAre;

// The cases live in a header that knows no formatter, so the test hands them this lambda as the
// way to format. It wraps each argument in a FormatArg and fixes the Latin-1 conversion, which
// keeps the expected texts independent of the system's code page.
TEST(HostTextFormat, UnsafeSpecsAreBoundedOrCopied) {
    const auto format = [](const wchar_t* f, const auto&... args) {
        return runko::diag::formatWideWith(runko::testing::kLatin1, f, {runko::diag::FormatArg(args)...});
    };
    for (const runko::testing::FormatCase& c : runko::testing::unsafeFormatCases(format))
        EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(HostTextFormat, OtherWidthTextGoesThroughTheGivenConversion) {
    using runko::diag::formatNarrowWith;
    using runko::diag::formatWideWith;
    const std::wstring wide = L"\u00FCber \u20AC";
    // %s in an 8-bit format takes the UTF-16 argument through narrowLatin1: U+00FC becomes the
    // byte FC, while U+20AC is above FF and becomes "?". The expected literal is split after \xFC
    // because "be" would otherwise be read as further hex digits.
    EXPECT_EQ(formatNarrowWith(runko::testing::kLatin1, "%s|%S", {wide, std::string("x")}),
              "\xFC"
              "ber ?|x");
    // The opposite direction: byte FC must widen to U+00FC and not to a sign-extended value.
    EXPECT_EQ(formatWideWith(runko::testing::kLatin1, L"%S", {std::string("\xFC")}), L"\u00FC");
    // A null format gives an empty text even when arguments are passed.
    EXPECT_EQ(formatNarrowWith(runko::testing::kLatin1, nullptr, {1}), "");
}

TEST(HostPathRules, ShortAndQuotedPathsAreReadInsideTheirBounds) {
    using runko::env::isDriveRoot;
    using runko::env::isRelativePath;
    // Only the last form of a drive path, quote, letter, colon and backslash, counts as absolute.
    // "C:" alone stays relative, and so do two backslashes until a character follows them, as in
    // the check after the loop.
    for (const char* path : {"", "\"", "C", "\"C", "C:", "\"C:", "\"C:\\", "\\", "\\\\"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(isRelativePath(std::string_view(path)), std::string_view(path) != "\"C:\\");
    }
    EXPECT_FALSE(isRelativePath(std::wstring_view(L"\\\\h")));
    // After the drive and its backslash only "." components may follow. A backslash after the last
    // dot already makes it no root.
    for (const char* path : {"", "C", "C:", "C:\\x", "C:\\.\\"}) EXPECT_FALSE(isDriveRoot(std::string_view(path)));
    for (const wchar_t* path : {L"C:\\", L"C:\\.", L"C:\\.\\."}) EXPECT_TRUE(isDriveRoot(std::wstring_view(path)));
}

TEST(HostPathRules, CollapsingStartsAnywhere) {
    // The text has four characters, so 50 lies beyond its end and must change nothing. From 0 the
    // run of three backslashes shrinks to two; from 1 only two remain to look at, and both are
    // kept.
    for (size_t start : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(50)}) {
        std::wstring text = L"\\\\\\a";
        runko::env::collapseBackslashes(text, start);
        EXPECT_EQ(text, start == 0 ? L"\\\\a" : L"\\\\\\a") << start;  // two kept at the start
    }
}

TEST(HostStackSize, LimitsOf64Bits) {
    using runko::launch::parseStackSize;
    EXPECT_EQ(parseStackSize("9223372036854775807"), LLONG_MAX);
    EXPECT_EQ(parseStackSize("9223372036854775808"), -1);
    // 9007199254740991 is 2^53 - 1, so times 1024 it is 2^63 - 1024 and still fits. One more gives
    // exactly 2^63, which is refused with -1.
    EXPECT_EQ(parseStackSize("9007199254740991k"), 9007199254740991LL * 1024);
    EXPECT_EQ(parseStackSize("9007199254740992k"), -1);
    EXPECT_EQ(parseStackSize("9223372036854775807t"), -1);
    // A size beyond 32 bits is capped at the largest DWORD, and the bare -Xss behind it does not
    // displace that result.
    EXPECT_EQ(runko::launch::stackReservationFromOptions({"-Xss9223372036854775807", "-Xss"}), 0xFFFFFFFFu);
}

TEST(HostNumbers, DigitRunsBeyond32BitsStopAtTheLargest) {
    const std::string digits(400, '9');
    EXPECT_THAT(runko::jvmsearch::parseVersion(digits + "." + digits), ElementsAre(INT32_MAX, INT32_MAX));
    // The major version is taken from behind the leading "1.". Range ends and major all stop at
    // the same largest value, so the version still lies inside the range.
    const auto range = runko::launch::evaluateVersionCondition(digits + "-" + digits, "1." + digits);
    EXPECT_EQ(range.minimum, INT_MAX);
    EXPECT_EQ(range.maximum, INT_MAX);
    EXPECT_EQ(range.major, INT32_MAX);
    EXPECT_TRUE(range.matched);
}

TEST(HostWildcard, ManyStarsTakeLinearTime) {
    using runko::launch::matchWildcard;
    const std::string text(2000, '1');
    std::string pattern;
    for (int i = 0; i < 40; ++i) pattern += "*1";
    // The text holds no x, so a matcher that retried every star would go through the ways of
    // spreading 40 ones over 2000 places before failing.
    EXPECT_FALSE(matchWildcard((pattern + "*x").c_str(), text.c_str()));
    EXPECT_TRUE(matchWildcard((pattern + "*").c_str(), text.c_str()));
    // The "?" must consume a character of its own, so a lone "1" is too short.
    EXPECT_TRUE(matchWildcard("*1?*", "11"));
    EXPECT_FALSE(matchWildcard("*1?*", "1"));
}

TEST(HostMainArguments, FileArgumentsComeFromTheGivenFunctionOnlyWhenPassed) {
    runko::launch::MainArgumentInputs inputs;
    inputs.mainClass = L"a.Main";
    inputs.passOutputFile = true;
    inputs.outputFile = L"out.txt";
    // Set without asking for it to be passed, so the function below must not see this name.
    inputs.errorFile = L"never asked";
    inputs.jArgumentsAreVmOptions = true;
    std::vector<std::wstring> asked;
    const auto fileArgument = [&asked](const std::wstring& name) {
        asked.push_back(name);
        return L"C:\\" + name;
    };
    // Both the -J argument and the locale property are left out. The fixed arguments are split
    // with their quotes honoured and land between the first remaining argument and the rest: svc,
    // then p and "q r", then z.
    EXPECT_THAT(runko::launch::assembleMainArguments(inputs, {L"svc", L"-Jx", L"-Dsun.locale.formatasdefault=1", L"z"},
                                                     L"p \"q r\"", fileArgument),
                ElementsAre(L"false", L"a.Main", L"", L"C:\\out.txt", L"false", L"svc", L"p", L"q r", L"z"));
    EXPECT_THAT(asked, ElementsAre(L"out.txt"));
}

TEST(HostExpansion, EnvironmentEntriesWithoutNamesOrValuesAndSelfReferences) {
    using runko::env::ExpansionValues;
    const ExpansionValues<std::string> values{"D\\", "T\\", ";", "J", "S\\"};
    struct Case {
        const char* text;
        std::vector<std::string> environment;
        const char* expected;
    };
    const Case cases[] = {
        {"${=C:}|${A}", {"=C:=C:\\w", "A", "=", ""}, "C:\\w|${A}"},
        {"${P}", {"P=${P}x"}, "${P}x"},  // an upper-case name is replaced once
        {"${PATH}", {"Path=${PATH};c"}, "${PATH};c"},
        {"%RUNKO_EXEDIR%${launcher:sys.tempDir}", {"RUNKO_EXEDIR=no"}, "D\\S\\"},
    };
    for (const Case& c : cases) {
        std::string block;
        // Each entry ends with a zero character, so the empty entry of the first case adds a
        // second zero in a row.
        for (const std::string& entry : c.environment) block += entry + '\0';
        const runko::env::EnvironmentTable<std::string> environment(block);
        std::string text = c.text;
        // The lambda names its reference return type because a deduced one would copy the table.
        // The null last argument means that no replacement is reported.
        runko::env::expandWith<std::string>(
            text, values, [&environment]() -> const runko::env::EnvironmentTable<std::string>& { return environment; },
            nullptr);
        EXPECT_EQ(text, c.expected) << c.text;
    }
}

}  // namespace
