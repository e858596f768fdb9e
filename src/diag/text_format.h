// printf-like formatting for the log, the error texts and the console writers,
// with 8-bit text converted by the file code page (see text_format_rules.h for
// the conversions and what each one prints).
#pragma once

#include <string>

#include "diag/text_format_rules.h"

namespace runko::diag {

std::wstring formatWideArgs(const wchar_t* format, FormatArgs args);
std::string formatNarrowArgs(const char* format, FormatArgs args);

template <typename... Args>
std::wstring formatWide(const wchar_t* format, const Args&... args) {
    return formatWideArgs(format, {FormatArg(args)...});
}

template <typename... Args>
std::string formatNarrow(const char* format, const Args&... args) {
    return formatNarrowArgs(format, {FormatArg(args)...});
}

}  // namespace runko::diag
