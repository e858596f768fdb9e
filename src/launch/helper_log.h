// The error-log function handed to the installer's native helper library: a
// C-style UTF-16 printf function ("%s" UTF-16 text, "%S" 8-bit text, as the
// launcher's own log formats). Its arguments are taken from the variable
// argument list by the conversions of the format and written with logError.
#pragma once

#include <cstdarg>
#include <string>

namespace runko::launch {

using HelperLogFunction = void (*)(const wchar_t* format, ...);

void helperLogError(const wchar_t* format, ...);

// The text the format gives with the arguments of the list.
std::wstring formatVarargs(const wchar_t* format, va_list list);

}  // namespace runko::launch
