// The printf-like formatter itself, free of system calls: the caller says how
// text of the other width is converted. In a UTF-16 format "%s" takes UTF-16
// text and "%S" 8-bit text; in an 8-bit format it is the other way round.
// Numbers: %d %i %u %x %X %o, %f %F %e %E %g %G %a %A, %c %C and %p with the
// flags "-+ #0", a width and a precision (each at most kFieldLimit; further
// digits are read but change nothing) and the length prefixes h l ll L j t z
// I32 I64, which carry no meaning: arguments are captured with their types, so
// a wrong argument cannot crash the formatter. It is shown as well as its type
// allows, and a missing one as nothing. Anything else after a "%" (an unknown
// conversion, "%n", "%*d") is copied as written and takes no argument: the
// formatter never writes through an argument.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace runko::diag {

struct FormatArg {
    enum class Kind { Signed, Unsigned, Real, Pointer, Wide, Narrow };
    Kind kind;
    // The bits of an integer argument's type: a 32-bit value is shown by an
    // integer conversion as printf shows an int (%d of 0x80000000 is
    // -2147483648, %u of -1 is 4294967295); 64 for every other kind.
    int bits = 64;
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
    FormatArg(T v) : kind(Kind::Signed), bits(sizeof(T) <= 4 ? 32 : 64), i(v) {}
    template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T>, int> = 0>
    FormatArg(T v) : kind(Kind::Unsigned), bits(sizeof(T) <= 4 ? 32 : 64), u(v) {}
    template <typename T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
    FormatArg(T v) : kind(Kind::Signed), i(static_cast<long long>(v)) {}
    template <typename T,
              std::enable_if_t<
                  !std::is_same_v<std::remove_cv_t<T>, char> && !std::is_same_v<std::remove_cv_t<T>, wchar_t>, int> = 0>
    FormatArg(T* v) : kind(Kind::Pointer), p(v) {}
};

using FormatArgs = std::initializer_list<FormatArg>;

// The largest width or precision: enough for any message, small enough that no
// format can ask for a huge allocation.
inline constexpr int kFieldLimit = 1024;

// How text of the other width becomes text of the format's width.
struct TextConversions {
    std::wstring (*widen)(std::string_view text);
    std::string (*narrow)(std::wstring_view text);
};

std::wstring formatWideWith(const TextConversions& conversions, const wchar_t* format, FormatArgs args);
std::string formatNarrowWith(const TextConversions& conversions, const char* format, FormatArgs args);

}  // namespace runko::diag
