/*
 * Builds a message from a printf-like format and typed arguments. formatWith walks the format
 * once: plain characters are copied, a '%' goes to parseSpec, and the conversion found there
 * decides whether an argument is taken and which helper renders it. Numbers are printed by
 * snprintf from a spec rebuilt out of checked parts and then brought to the format's width. Text
 * is converted first, then cut and padded here without snprintf. One template serves both widths,
 * and its parsing state is local to the call.
 */
#include "diag/text_format_rules.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <type_traits>

namespace runko::diag {
namespace {

// Unknown is a spec to be copied as written; End is a format that stops inside a spec. Neither
// takes an argument.
enum class Conversion { Text, Character, Integer, Real, Pointer, Unknown, End };

struct Spec {
    std::string flags;   // each flag at most once, in the order first seen
    int width = -1;      // -1: none
    int precision = -1;  // -1: none
    char letter = 0;     // the conversion letter when it is one the formatter knows
    Conversion conversion = Conversion::End;
};

template <typename Ch>
bool isDigit(Ch c) {
    // A range test keeps wide digits of other scripts out, so subtracting '0' gives 0 to 9.
    return c >= Ch('0') && c <= Ch('9');
}

template <typename Ch>
bool isFlag(Ch c) {
    return c == Ch('-') || c == Ch('+') || c == Ch(' ') || c == Ch('#') || c == Ch('0');
}

// Compared as the format's own characters: a wide character whose low byte
// happens to be a conversion letter is not one.
template <typename Ch>
Conversion classify(Ch c) {
    if (c == Ch(0)) return Conversion::End;
    // The unsigned cast matters where char is signed: a byte such as 0xE9 would be negative and
    // pass as ASCII.
    if (static_cast<std::make_unsigned_t<Ch>>(c) > 0x7F) return Conversion::Unknown;
    switch (char(c)) {
        case 's':
        case 'S':
            return Conversion::Text;
        case 'c':
        case 'C':
            return Conversion::Character;
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            return Conversion::Integer;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            return Conversion::Real;
        case 'p':
            return Conversion::Pointer;
        default:
            return Conversion::Unknown;
    }
}

// The limit is applied after every digit, so the product stays at or below 1024 * 10 + 9 and
// cannot overflow: 99999 goes 9, 99, 999, 1024, 1024. Without digits the result is 0, so "%.s" has
// precision 0, as in printf.
template <typename Ch>
int readField(const Ch* f, size_t& pos) {
    int value = 0;
    while (isDigit(f[pos])) value = std::min(value * 10 + int(f[pos++] - Ch('0')), kFieldLimit);
    return value;
}

template <typename Ch>
bool isLengthLetter(Ch c) {
    return c == Ch('h') || c == Ch('l') || c == Ch('z') || c == Ch('L') || c == Ch('j') || c == Ch('t');
}

// Reads one conversion spec after the '%'; returns the position behind it.
template <typename Ch>
size_t parseSpec(const Ch* f, size_t pos, Spec& spec) {
    // A leading zero is a flag, so "%08d" gives flag '0' and width 8. Dropping repeats keeps the
    // rebuilt spec at five flags or fewer.
    for (; isFlag(f[pos]); ++pos) {
        if (spec.flags.find(char(f[pos])) == std::string::npos) spec.flags += char(f[pos]);
    }
    if (isDigit(f[pos])) spec.width = readField(f, pos);
    if (f[pos] == Ch('.')) {
        ++pos;
        spec.precision = readField(f, pos);
    }
    for (;;) {  // length prefixes carry no meaning here: arguments know their types
        // The I64 and I32 tests read a character only after the one before it matched, so the
        // look-ahead cannot pass the terminating zero.
        if (isLengthLetter(f[pos])) {
            ++pos;
        } else if (f[pos] == Ch('I') && ((f[pos + 1] == Ch('6') && f[pos + 2] == Ch('4')) ||
                                         (f[pos + 1] == Ch('3') && f[pos + 2] == Ch('2')))) {
            pos += 3;
        } else {
            break;
        }
    }
    spec.conversion = classify(f[pos]);
    // The position stays on the terminating zero, not behind it.
    if (spec.conversion == Conversion::End) return pos;
    spec.letter = spec.conversion == Conversion::Unknown ? 0 : char(f[pos]);
    return pos + 1;
}

// snprintf into a buffer of the size it asks for: every spec that reaches
// here has a known conversion and bounded fields.
template <typename Value>
std::string printed(const std::string& format, Value value) {
    // The first call only measures. The value's type must fit the length prefix in the format,
    // since snprintf cannot check it. A length of 0 is a valid result ("%.0d" of 0) and, like an
    // error, gives empty text.
    const int length = std::snprintf(nullptr, 0, format.c_str(), value);
    if (length <= 0) return std::string();
    std::string text(size_t(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format.c_str(), value);
    text.resize(size_t(length));
    return text;
}

// Only known flags, bounded numbers and a known letter get into the spec. The format's own length
// prefix is gone, and the caller passes the one that fits its value: "%-8hd" with "ll" becomes
// "%-8lld".
std::string printfSpec(const Spec& spec, const char* length) {
    std::string f = "%" + spec.flags;
    if (spec.width >= 0) f += std::to_string(spec.width);
    if (spec.precision >= 0) f += "." + std::to_string(spec.precision);
    return f + length + spec.letter;
}

// Lets "%f" take an integer: 3 prints as 3.000000. Pointers and text count as 0.
double realValue(const FormatArg& arg) {
    switch (arg.kind) {
        case FormatArg::Kind::Real:
            return arg.d;
        case FormatArg::Kind::Signed:
            return double(arg.i);
        case FormatArg::Kind::Unsigned:
            return double(arg.u);
        default:
            return 0.0;
    }
}

// A real shown by an integer conversion: its whole part, held to the range of
// long long (converting a value beyond it is undefined), NaN as 0.
long long wholePart(double d) {
    if (std::isnan(d)) return 0;
    // 2^63 is exact as a double while LLONG_MAX is not, hence ">=" here; -2^63 itself fits, hence
    // "<" below.
    if (d >= 9223372036854775808.0) return LLONG_MAX;
    if (d < -9223372036854775808.0) return LLONG_MIN;
    return static_cast<long long>(d);
}

unsigned long long integerBits(const FormatArg& arg) {
    switch (arg.kind) {
        case FormatArg::Kind::Signed:
            return static_cast<unsigned long long>(arg.i);
        case FormatArg::Kind::Unsigned:
            return arg.u;
        case FormatArg::Kind::Real:
            return static_cast<unsigned long long>(wholePart(arg.d));
        default:
            return reinterpret_cast<unsigned long long>(arg.p);
    }
}

std::string numberText(const Spec& spec, const FormatArg* arg) {
    if (!arg) return std::string();  // a missing argument prints nothing
    switch (spec.conversion) {
        case Conversion::Real:
            return printed(printfSpec(spec, ""), realValue(*arg));
        case Conversion::Pointer:
            // Flags, width and precision are ignored for %p: 0x1F prints as 000000000000001F.
            return printed("%016llX", integerBits(*arg));
        default:
            break;
    }
    // Signed values are stored widened to 64 bits, so an int of -1 is all ones. Without the cut to
    // 32 bits "%x" would print sixteen f's instead of ffffffff.
    const bool int32 =
        arg->bits == 32 && (arg->kind == FormatArg::Kind::Signed || arg->kind == FormatArg::Kind::Unsigned);
    const unsigned long long bits = integerBits(*arg);
    if (spec.letter == 'd' || spec.letter == 'i') {
        // The step through int32_t restores the sign of a 32-bit value: an unsigned 4294967295
        // shows as -1.
        const long long value =
            int32 ? static_cast<int32_t>(static_cast<uint32_t>(bits)) : static_cast<long long>(bits);
        return printed(printfSpec(spec, "ll"), value);
    }
    return printed(printfSpec(spec, "ll"), int32 ? static_cast<unsigned long long>(static_cast<uint32_t>(bits)) : bits);
}

// Precision cuts before width fills, as in printf: "%5.2s" of "abc" gives three spaces and "ab".
// Both count characters after conversion to the format's width. Of the flags only '-' matters
// here.
template <typename Str>
Str padded(Str text, const Spec& spec) {
    if (spec.precision >= 0 && text.size() > size_t(spec.precision)) text.resize(size_t(spec.precision));
    if (spec.width >= 0 && text.size() < size_t(spec.width)) {
        Str pad(size_t(spec.width) - text.size(), typename Str::value_type(' '));
        text = spec.flags.find('-') != std::string::npos ? text + pad : pad + text;
    }
    return text;
}

// Text arguments in the format's width; a non-text argument prints nothing.
std::wstring textOf(const TextConversions& conversions, const FormatArg& arg, wchar_t) {
    if (arg.kind == FormatArg::Kind::Wide) return arg.ws ? std::wstring(arg.ws) : L"(null)";
    if (arg.kind == FormatArg::Kind::Narrow) return arg.s ? conversions.widen(arg.s) : L"(null)";
    return std::wstring();
}

std::string textOf(const TextConversions& conversions, const FormatArg& arg, char) {
    if (arg.kind == FormatArg::Kind::Narrow) return arg.s ? std::string(arg.s) : "(null)";
    if (arg.kind == FormatArg::Kind::Wide) return arg.ws ? conversions.narrow(arg.ws) : "(null)";
    return std::string();
}

// The unnamed last parameter, here and in textOf, carries no value: its type picks the overload
// for the format's width.
std::wstring inFormatWidth(const TextConversions& conversions, const std::string& ascii, wchar_t) {
    return conversions.widen(ascii);
}
std::string inFormatWidth(const TextConversions&, std::string ascii, char) { return ascii; }

template <typename Ch>
std::basic_string<Ch> formatWith(const TextConversions& conversions, const Ch* format, FormatArgs args) {
    std::basic_string<Ch> out;
    if (!format) return out;
    auto next = args.begin();
    // Hands out the arguments in order, then null for every further request.
    auto take = [&]() -> const FormatArg* { return next != args.end() ? &*next++ : nullptr; };
    for (size_t pos = 0; format[pos];) {
        if (format[pos] != Ch('%')) {
            out += format[pos++];
            continue;
        }
        // Only an adjacent pair is an escaped percent sign; "%5%" is parsed as an unknown
        // conversion and copied whole.
        if (format[pos + 1] == Ch('%')) {
            out += Ch('%');
            pos += 2;
            continue;
        }
        const size_t begin = pos;
        Spec spec;
        pos = parseSpec(format, pos + 1, spec);
        switch (spec.conversion) {
            case Conversion::End:
                // A format that ends inside a spec loses that spec: "50%" gives "50".
                return out;
            case Conversion::Unknown:
                // For "%*d" this copies "%*", and the 'd' follows as plain text. No argument is
                // used up, so later conversions keep theirs.
                out.append(format + begin, pos - begin);
                break;
            case Conversion::Text: {
                const FormatArg* a = take();
                out += padded(a ? textOf(conversions, *a, Ch()) : std::basic_string<Ch>(), spec);
                break;
            }
            case Conversion::Character: {
                const FormatArg* a = take();
                // Width and precision do not apply. An argument that is no integer is used up but
                // prints nothing.
                if (a && (a->kind == FormatArg::Kind::Signed || a->kind == FormatArg::Kind::Unsigned)) out += Ch(a->u);
                break;
            }
            default:
                out += inFormatWidth(conversions, numberText(spec, take()), Ch());
                break;
        }
    }
    return out;
}

}  // namespace

std::wstring formatWideWith(const TextConversions& conversions, const wchar_t* format, FormatArgs args) {
    return formatWith(conversions, format, args);
}

std::string formatNarrowWith(const TextConversions& conversions, const char* format, FormatArgs args) {
    return formatWith(conversions, format, args);
}

}  // namespace runko::diag
