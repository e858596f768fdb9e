#include <windows.h>

#include "diag/text_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "diag/decimal.h"
#include "unit/text_format_cases.h"

using runko::diag::formatNarrow;
using runko::diag::formatWide;
using runko::diag::wideDecimal;

namespace {

TEST(TextFormat, WideFormatTakesBothStringForms) {
    const std::string narrow = "eight";
    const std::wstring wide = L"sixteen";
    EXPECT_EQ(formatWide(L"%s and %S", wide, narrow), L"sixteen and eight");
    // The argument's own type decides, so a mixed-up letter cannot misread memory.
    EXPECT_EQ(formatWide(L"%S and %s", wide, narrow), L"sixteen and eight");
    EXPECT_EQ(formatNarrow("%s and %S", narrow, wide), "eight and sixteen");
}

TEST(TextFormat, NumbersAndLengthPrefixes) {
    struct Case {
        std::wstring got;
        const wchar_t* expected;
    };
    // 1LL << 40 has only zeros in its low 32 bits, so a formatter that ignored the I64 or ll
    // prefix and cut the value to an int would print 0 here.
    const Case cases[] = {
        {formatWide(L"[%d:%d] ", 3, 7), L"[3:7] "},
        {formatWide(L"%d", -5), L"-5"},
        {formatWide(L"%I64d|%lld", 1LL << 40, -(1LL << 40)), L"1099511627776|-1099511627776"},
        {formatWide(L"%u %x %X", 42u, 255, 255), L"42 ff FF"},
        // 32-bit values as printf shows an int and an unsigned int; 64-bit ones whole.
        {formatWide(L"%d|%d", uint32_t(0x80000000u), uint32_t(0xFFFFFFFFu)), L"-2147483648|-1"},
        {formatWide(L"%u|%x", -1, int32_t(-2)), L"4294967295|fffffffe"},
        {formatWide(L"%d|%u", uint64_t(0x80000000u), int64_t(-1)), L"2147483648|18446744073709551615"},
        {formatWide(L"%5d|%-3d|%03d", 12, 7, 9), L"   12|7  |009"},
        {formatWide(L"%.2f", 2.5), L"2.50"},
        {formatWide(L"100%%"), L"100%"},
        {formatWide(L"%c", L'x'), L"x"},
        {formatWide(L"%.3s|%5s", std::wstring(L"abcdef"), std::wstring(L"ab")), L"abc|   ab"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(TextFormat, PointersPrintAsHex) {
    void* p = reinterpret_cast<void*>(static_cast<uintptr_t>(0x1234abcd));
    // The value has eight hex digits and is padded to sixteen, in capitals and without a 0x
    // prefix.
    EXPECT_EQ(formatWide(L"%p", p), L"000000001234ABCD");
}

TEST(TextFormat, MissingArgumentsPrintNothingAndNullStringsAreMarked) {
    // With no arguments passed, both conversions vanish and the text around them stays.
    EXPECT_EQ(formatWide(L"a%sb%dc"), L"abc");
    const wchar_t* none = nullptr;
    EXPECT_EQ(formatWide(L"<%s>", none), L"<(null)>");
    EXPECT_EQ(formatWide(L"tail%"), L"tail");
}

TEST(TextFormat, UnsafeSpecsAreBoundedOrCopied) {
    // The table calls its formatter with many different argument lists, which one function pointer
    // could not serve. The generic lambda is instantiated for each list.
    const auto format = [](const wchar_t* f, const auto&... args) { return formatWide(f, args...); };
    for (const runko::testing::FormatCase& c : runko::testing::unsafeFormatCases(format))
        EXPECT_EQ(c.got, c.expected) << c.what;
    // The 8-bit formatter shares the rules.
    EXPECT_EQ(formatNarrow("%n|%5n|%d", 7), "%n|%5n|7");
    // 0xE4 is no known conversion, so it is copied and the 1 is left for %d. The expected text is
    // two literals because a hex escape swallows every hex digit that follows, which would turn
    // \xE4 and 1 into a single escape.
    EXPECT_EQ(formatNarrow("%\xE4%d", 1),
              "%\xE4"
              "1");
}

TEST(TextFormat, EightBitTextIsConvertedByTheFileCodePage) {
    // 0xFC is "ü" in the ANSI code page 1252 that Wine's default locale uses.
    EXPECT_EQ(formatWide(L"%S", std::string("\xFC")), L"\u00FC");
}

// The launcher writes error codes, exit codes, process ids, ports and indexes
// into its messages and file names with wideDecimal: the text must be what
// std::to_wstring writes, also at the ends of each type's range.
TEST(WideDecimal, WritesWhatToWstringWritesForEachIntegerType) {
    EXPECT_EQ(wideDecimal(0), std::to_wstring(0));
    EXPECT_EQ(wideDecimal(-1), std::to_wstring(-1));
    EXPECT_EQ(wideDecimal(INT_MIN), std::to_wstring(INT_MIN));
    EXPECT_EQ(wideDecimal(INT_MAX), std::to_wstring(INT_MAX));
    EXPECT_EQ(wideDecimal(DWORD{0xC0000005}), std::to_wstring(DWORD{0xC0000005}));
    EXPECT_EQ(wideDecimal(DWORD{0xFFFFFFFF}), L"4294967295");
    EXPECT_EQ(wideDecimal(uint16_t{65535}), std::to_wstring(uint16_t{65535}));
    EXPECT_EQ(wideDecimal(LLONG_MIN), std::to_wstring(LLONG_MIN));
    EXPECT_EQ(wideDecimal(ULLONG_MAX), std::to_wstring(ULLONG_MAX));
}

}  // namespace
