// The formatter's text conversions for native runs: each byte is the character
// of the same value (ISO 8859-1), and a character above 0xFF becomes "?". The
// launcher converts by the file code page instead (diag/text_format.cpp).
#pragma once

#include <string>
#include <string_view>

#include "diag/text_format_rules.h"

namespace runko::testing {

inline std::wstring widenLatin1(std::string_view text) {
    std::wstring wide;
    for (char c : text) wide += wchar_t(static_cast<unsigned char>(c));
    return wide;
}

inline std::string narrowLatin1(std::wstring_view text) {
    std::string narrow;
    for (wchar_t c : text) narrow += static_cast<unsigned long>(c) <= 0xFF ? char(c) : '?';
    return narrow;
}

inline constexpr diag::TextConversions kLatin1{widenLatin1, narrowLatin1};

}  // namespace runko::testing
