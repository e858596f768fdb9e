// Conversions between UTF-16 and 8-bit text in the file code page: the code page
// the system's 8-bit file functions use (ANSI, or OEM once a process switched its
// file functions to OEM), and UTF-16 to UTF-8. Every 8-bit/UTF-16 conversion in
// the launcher goes through these functions or through the byte-wise widening
// of config values.
#pragma once

#include <string>
#include <string_view>

namespace runko::platform {

unsigned fileCodePage();

// UTF-16 to the file code page without best-fit characters; `lossy` is set when
// a character had no representation (it became "?") or the conversion failed,
// in which case the result is empty.
std::string toFileCodePage(std::wstring_view text, bool& lossy);
inline std::string toFileCodePage(std::wstring_view text) {
    bool lossy = false;
    return toFileCodePage(text, lossy);
}

// The file code page to UTF-16 (no flags; never lossy).
std::wstring fromFileCodePage(std::string_view text);

// UTF-16 to UTF-8 (the log file's encoding); an unpaired surrogate becomes
// U+FFFD.
std::string toUtf8(std::wstring_view text);

}  // namespace runko::platform
