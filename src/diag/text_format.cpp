/*
 * Binds the formatter of the rules header to the file code page, so that the wide and the narrow
 * entry points convert text of the other width through the same pair of functions.
 */
#include "diag/text_format.h"

#include "platform/codepage.h"

namespace runko::diag {
namespace {

std::wstring widenByFileCodePage(std::string_view text) { return platform::fromFileCodePage(text); }
std::string narrowByFileCodePage(std::wstring_view text) { return platform::toFileCodePage(text); }

constexpr TextConversions kFileCodePage{widenByFileCodePage, narrowByFileCodePage};

}  // namespace

std::wstring formatWideArgs(const wchar_t* format, FormatArgs args) {
    return formatWideWith(kFileCodePage, format, args);
}

std::string formatNarrowArgs(const char* format, FormatArgs args) {
    return formatNarrowWith(kFileCodePage, format, args);
}

}  // namespace runko::diag
