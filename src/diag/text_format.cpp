#include "diag/text_format.h"

#include <cstdio>
#include <cwchar>

#include "platform/codepage.h"

namespace runko::diag {
namespace {

struct Spec {
    std::string flags;
    int width = -1;      // -1: none
    int precision = -1;  // -1: none
    char conversion = 0;
};

// Reads one conversion spec after the '%'; returns the position behind it.
template <typename Ch>
size_t parseSpec(const Ch* f, size_t pos, Spec& spec) {
    auto digits = [&](int& out) {
        out = 0;
        while (f[pos] >= '0' && f[pos] <= '9') out = out * 10 + (f[pos++] - '0');
    };
    while (f[pos] == '-' || f[pos] == '+' || f[pos] == ' ' || f[pos] == '#' || f[pos] == '0')
        spec.flags += char(f[pos++]);
    if (f[pos] >= '0' && f[pos] <= '9') digits(spec.width);
    if (f[pos] == '.') {
        ++pos;
        digits(spec.precision);
    }
    for (;;) {  // length prefixes carry no meaning here: arguments know their types
        if (f[pos] == 'h' || f[pos] == 'l' || f[pos] == 'z' || f[pos] == 'L' || f[pos] == 'j' || f[pos] == 't') {
            ++pos;
        } else if (f[pos] == 'I' &&
                   ((f[pos + 1] == '6' && f[pos + 2] == '4') || (f[pos + 1] == '3' && f[pos + 2] == '2'))) {
            pos += 3;
        } else {
            break;
        }
    }
    spec.conversion = f[pos] ? char(f[pos++]) : 0;
    return pos;
}

std::string numberText(const Spec& spec, const FormatArg* arg) {
    if (!arg) return std::string();  // a missing argument prints nothing
    std::string f = "%" + spec.flags;
    if (spec.width >= 0) f += std::to_string(spec.width);
    if (spec.precision >= 0) f += "." + std::to_string(spec.precision);
    char buffer[512];
    const char c = spec.conversion;
    if (c == 'f' || c == 'e' || c == 'g' || c == 'E' || c == 'G') {
        double v = !arg                                     ? 0.0
                   : arg->kind == FormatArg::Kind::Real     ? arg->d
                   : arg->kind == FormatArg::Kind::Signed   ? double(arg->i)
                   : arg->kind == FormatArg::Kind::Unsigned ? double(arg->u)
                                                            : 0.0;
        std::snprintf(buffer, sizeof buffer, (f + c).c_str(), v);
        return buffer;
    }
    unsigned long long bits = 0;
    if (arg) {
        switch (arg->kind) {
            case FormatArg::Kind::Signed:
                bits = static_cast<unsigned long long>(arg->i);
                break;
            case FormatArg::Kind::Unsigned:
                bits = arg->u;
                break;
            case FormatArg::Kind::Real:
                bits = static_cast<unsigned long long>(static_cast<long long>(arg->d));
                break;
            default:
                bits = reinterpret_cast<unsigned long long>(arg->p);
                break;
        }
    }
    if (c == 'p') {
        std::snprintf(buffer, sizeof buffer, "%016llX", bits);
        return buffer;
    }
    if (c == 'd' || c == 'i') {
        // A 32-bit argument prints as 32-bit, as printf would with %d.
        std::snprintf(buffer, sizeof buffer, (f + "lld").c_str(), static_cast<long long>(bits));
        return buffer;
    }
    std::snprintf(buffer, sizeof buffer, (f + "ll" + c).c_str(), bits);
    return buffer;
}

template <typename Str>
Str padded(Str text, const Spec& spec) {
    if (spec.precision >= 0 && text.size() > size_t(spec.precision)) text.resize(size_t(spec.precision));
    if (spec.width >= 0 && text.size() < size_t(spec.width)) {
        Str pad(size_t(spec.width) - text.size(), typename Str::value_type(' '));
        text = spec.flags.find('-') != std::string::npos ? text + pad : pad + text;
    }
    return text;
}

std::wstring asWide(const FormatArg* arg) {
    if (!arg) return std::wstring();
    if (arg->kind == FormatArg::Kind::Wide) return arg->ws ? std::wstring(arg->ws) : L"(null)";
    if (arg->kind == FormatArg::Kind::Narrow) return arg->s ? platform::fromFileCodePage(arg->s) : L"(null)";
    return std::wstring();
}

std::string asNarrow(const FormatArg* arg) {
    if (!arg) return std::string();
    if (arg->kind == FormatArg::Kind::Narrow) return arg->s ? std::string(arg->s) : "(null)";
    if (arg->kind == FormatArg::Kind::Wide) return arg->ws ? platform::toFileCodePage(arg->ws) : "(null)";
    return std::string();
}

}  // namespace

std::wstring formatWideArgs(const wchar_t* format, FormatArgs args) {
    std::wstring out;
    if (!format) return out;
    auto next = args.begin();
    auto take = [&]() -> const FormatArg* { return next != args.end() ? &*next++ : nullptr; };
    for (size_t pos = 0; format[pos];) {
        if (format[pos] != L'%') {
            out += format[pos++];
            continue;
        }
        if (format[pos + 1] == L'%') {
            out += L'%';
            pos += 2;
            continue;
        }
        Spec spec;
        pos = parseSpec(format, pos + 1, spec);
        switch (spec.conversion) {
            case 0:
                return out;
            case 's':
            case 'S':
                out += padded(asWide(take()), spec);
                break;
            case 'c': {
                const FormatArg* a = take();
                if (a && (a->kind == FormatArg::Kind::Signed || a->kind == FormatArg::Kind::Unsigned))
                    out += wchar_t(a->u);
                break;
            }
            default:
                out += platform::fromFileCodePage(numberText(spec, take()));
                break;
        }
    }
    return out;
}

std::string formatNarrowArgs(const char* format, FormatArgs args) {
    std::string out;
    if (!format) return out;
    auto next = args.begin();
    auto take = [&]() -> const FormatArg* { return next != args.end() ? &*next++ : nullptr; };
    for (size_t pos = 0; format[pos];) {
        if (format[pos] != '%') {
            out += format[pos++];
            continue;
        }
        if (format[pos + 1] == '%') {
            out += '%';
            pos += 2;
            continue;
        }
        Spec spec;
        pos = parseSpec(format, pos + 1, spec);
        switch (spec.conversion) {
            case 0:
                return out;
            case 's':
            case 'S':
                out += padded(asNarrow(take()), spec);
                break;
            case 'c': {
                const FormatArg* a = take();
                if (a && (a->kind == FormatArg::Kind::Signed || a->kind == FormatArg::Kind::Unsigned))
                    out += char(a->u);
                break;
            }
            default:
                out += numberText(spec, take());
                break;
        }
    }
    return out;
}

}  // namespace runko::diag
