// Formatter cases that a printf-style implementation gets wrong or crashes on,
// shared by the Windows unit tests and the host tests (run with sanitizers).
// `format` is called as format(L"...", args...) and returns the UTF-16 text.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "diag/text_format_rules.h"

namespace runko::testing {

// One finished comparison. `got` is formatted while the table is being built, so a formatter that
// crashes does so before the caller compares anything. `what` points to a string literal and stays
// valid after the vector is returned.
struct FormatCase {
    const char* what;
    std::wstring got;
    std::wstring expected;
};

template <typename Format>
std::vector<FormatCase> unsafeFormatCases(Format format) {
    using diag::kFieldLimit;
    // The limit covers the whole field, digit included: kFieldLimit - 1 blanks followed by "5"
    // make exactly kFieldLimit characters.
    const std::wstring limitPadding(size_t(kFieldLimit) - 1, L' ');
    // Copied conversions leave the arguments alone, so in "[%n|%d]" the 7 reaches %d. U+0164 has
    // the low byte 0x64, which is 'd', so narrowing the letter before looking it up would print 5.
    // The format with 5000 flags is a temporary string that lives only until this statement ends,
    // so the formatter must not keep the pointer.
    return {
        {"%n with an int is copied and takes no argument", format(L"[%n|%d]", 7), L"[%n|7]"},
        {"%n with width and length", format(L"%5hn%lln%I64n", 1, 2, 3), L"%5hn%lln%I64n"},
        {"%n with a pointer argument", format(L"%n", static_cast<void*>(nullptr)), L"%n"},
        {"unknown conversions", format(L"%y|%k|%d", 4), L"%y|%k|4"},
        {"width from an argument is not read", format(L"%*d|%.*s", 3, 4), L"%*d|%.*s"},
        {"I without 32 or 64 is no length", format(L"%Id", 4), L"%Id"},
        {"a wide letter whose low byte is d", format(L"%\u0164", 5), L"%\u0164"},
        {"hexadecimal real", format(L"%a|%A", 1.0, 0.5), L"0x1p+0|0X1P-1"},
        {"F is a real", format(L"%F", 1.5), L"1.500000"},
        {"a real beyond 64 bits by an integer conversion", format(L"%d|%d|%x", 1e300, -1e300, std::nan("")),
         L"9223372036854775807|-9223372036854775808|0"},
        {"C is a character", format(L"%C", L'x'), L"x"},
        {"width beyond the limit", format(L"%99999999999999999999999d", 5), limitPadding + L"5"},
        {"precision beyond the limit", format(L"%.99999999999999999999s", std::wstring(L"abc")), L"abc"},
        {"width wider than any fixed buffer", format(L"%600d", 1), std::wstring(599, L' ') + L"1"},
        {"precision longer than any fixed buffer", format(L"%.600f", 1.0), L"1." + std::wstring(600, L'0')},
        {"a repeated flag counts once", format(L"%-----5d|%00003d", 3, 4), L"3    |004"},
        {"a long run of flags", format((L"%" + std::wstring(5000, L'-') + L"2d|").c_str(), 1), L"1 |"},
    };
}

}  // namespace runko::testing
