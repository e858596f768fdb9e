// printf-like formatting for the log, the error texts and the console writers.
// In a UTF-16 format "%s" takes UTF-16 text and "%S" 8-bit text; in an 8-bit
// format it is the other way round. 8-bit text is converted by the file code
// page. Numbers: %d %i %u %x %X %o %c %p %f %e %g with the usual flags, width,
// precision and the length prefixes h l ll I32 I64 z. Arguments are captured
// with their types, so a wrong argument cannot crash the formatter: it is shown
// as well as its type allows, and a missing one as nothing.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>

namespace runko::diag {

struct FormatArg {
    enum class Kind { Signed, Unsigned, Real, Pointer, Wide, Narrow };
    Kind kind;
    union {
        long long i;
        unsigned long long u;
        double d;
        const void* p;
        const wchar_t* ws;
        const char* s;
    };

    FormatArg(const wchar_t* v) : kind(Kind::Wide), ws(v) {}
    FormatArg(wchar_t* v) : kind(Kind::Wide), ws(v) {}
    FormatArg(const std::wstring& v) : kind(Kind::Wide), ws(v.c_str()) {}
    FormatArg(const char* v) : kind(Kind::Narrow), s(v) {}
    FormatArg(char* v) : kind(Kind::Narrow), s(v) {}
    FormatArg(const std::string& v) : kind(Kind::Narrow), s(v.c_str()) {}
    FormatArg(double v) : kind(Kind::Real), d(v) {}
    FormatArg(float v) : kind(Kind::Real), d(v) {}
    FormatArg(bool v) : kind(Kind::Signed), i(v ? 1 : 0) {}
    FormatArg(std::nullptr_t) : kind(Kind::Pointer), p(nullptr) {}
    template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
    FormatArg(T v) : kind(Kind::Signed), i(v) {}
    template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T>, int> = 0>
    FormatArg(T v) : kind(Kind::Unsigned), u(v) {}
    template <typename T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
    FormatArg(T v) : kind(Kind::Signed), i(static_cast<long long>(v)) {}
    template <typename T,
              std::enable_if_t<
                  !std::is_same_v<std::remove_cv_t<T>, char> && !std::is_same_v<std::remove_cv_t<T>, wchar_t>, int> = 0>
    FormatArg(T* v) : kind(Kind::Pointer), p(v) {}
};

using FormatArgs = std::initializer_list<FormatArg>;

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
