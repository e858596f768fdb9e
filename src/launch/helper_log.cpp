#include "launch/helper_log.h"

#include <cwchar>

#include "diag/decimal.h"
#include "diag/log.h"
#include "diag/text_format.h"

namespace runko::launch {
namespace {

// Short matters only for text; for integers, just LongLong and Size change what is fetched.
enum class Length { Default, Short, Long, LongLong, Size };

bool isFlag(wchar_t c) { return c == L'-' || c == L'+' || c == L' ' || c == L'#' || c == L'0'; }
bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Copies digits or a "*" (replaced by the next int argument) from the format.
void copyNumber(const wchar_t*& f, std::wstring& out, va_list& list) {
    if (*f == L'*') {
        out += diag::wideDecimal(va_arg(list, int));
        ++f;
        return;
    }
    while (isDigit(*f)) out += *f++;
}

Length readLength(const wchar_t*& f, std::wstring& out) {
    Length length = Length::Default;
    for (;;) {
        if (*f == L'h') {
            length = Length::Short;
        } else if (*f == L'l') {
            // A second "l" raises Long to LongLong, so "%lld" fetches 64 bits and "%ld" 32.
            length = length == Length::Long ? Length::LongLong : Length::Long;
        } else if (*f == L'L' || *f == L'q') {
            length = Length::LongLong;
        } else if (*f == L'z' || *f == L'j' || *f == L't') {
            length = Length::Size;
        } else if (*f == L'I' && f[1] == L'6' && f[2] == L'4') {
            // All three characters are taken at once, and the continue skips the single-character
            // copy at the end of the loop.
            out.append(f, 3);
            f += 3;
            length = Length::LongLong;
            continue;
        } else if (*f == L'I' && f[1] == L'3' && f[2] == L'2') {
            out.append(f, 3);
            f += 3;
            length = Length::Default;
            continue;
        } else {
            return length;
        }
        out += *f++;
    }
}

diag::FormatArg signedArgument(Length length, va_list& list) {
    // long is 32 bits on Windows.
    if (length == Length::LongLong || length == Length::Size) return diag::FormatArg(va_arg(list, long long));
    // Variable arguments narrower than int are promoted to int, so "%hd" also fetches an int.
    return diag::FormatArg(va_arg(list, int));
}

diag::FormatArg unsignedArgument(Length length, va_list& list) {
    if (length == Length::LongLong || length == Length::Size) return diag::FormatArg(va_arg(list, unsigned long long));
    return diag::FormatArg(va_arg(list, unsigned int));
}

// In a UTF-16 format "%s" is UTF-16 and "%S" 8-bit; "h" and "l" force 8-bit and
// UTF-16.
diag::FormatArg textArgument(wchar_t conversion, Length length, va_list& list) {
    // "%hs" and "%S" read 8-bit text, "%s", "%ls" and "%lS" UTF-16.
    const bool narrow = length == Length::Short || (conversion == L'S' && length != Length::Long);
    if (narrow) return diag::FormatArg(va_arg(list, const char*));
    return diag::FormatArg(va_arg(list, const wchar_t*));
}

}  // namespace

std::wstring formatVarargs(const wchar_t* format, va_list list) {
    std::wstring text;
    if (!format) return text;
    va_list args;
    // The helpers take this copy by reference, so each fetch moves the same list on for the next
    // one.
    va_copy(args, list);
    for (const wchar_t* f = format; *f;) {
        if (*f != L'%') {
            text += *f++;
            continue;
        }
        if (f[1] == L'%') {
            text += L'%';
            f += 2;
            continue;
        }
        // One conversion at a time, through the launcher's formatter.
        std::wstring piece(1, *f++);
        while (isFlag(*f)) piece += *f++;
        copyNumber(f, piece, args);
        if (*f == L'.') {
            piece += *f++;
            copyNumber(f, piece, args);
        }
        const Length length = readLength(f, piece);
        const wchar_t conversion = *f;
        // The format ended inside a conversion. The unfinished piece is dropped, so "50%" gives
        // "50", and the loop stops before stepping past the terminator.
        if (!conversion) break;
        piece += *f++;
        switch (conversion) {
            case L'd':
            case L'i':
                text += diag::formatWideArgs(piece.c_str(), {signedArgument(length, args)});
                break;
            case L'u':
            case L'x':
            case L'X':
            case L'o':
                text += diag::formatWideArgs(piece.c_str(), {unsignedArgument(length, args)});
                break;
            case L'c':
            case L'C':
                text += diag::formatWideArgs(piece.c_str(), {diag::FormatArg(va_arg(args, unsigned int))});
                break;
            case L'p':
                text += diag::formatWideArgs(piece.c_str(), {diag::FormatArg(va_arg(args, const void*))});
                break;
            // The pointer is still taken from the list, so that the conversions after it get their
            // own arguments.
            case L'n':
                (void)va_arg(args, void*);
                break;  // never written to
            case L'f':
            case L'F':
            case L'e':
            case L'E':
            case L'g':
            case L'G':
            case L'a':
            case L'A':
                // A float passed through variable arguments arrives as a double.
                text += diag::formatWideArgs(piece.c_str(), {diag::FormatArg(va_arg(args, double))});
                break;
            case L's':
            case L'S':
                text += diag::formatWideArgs(piece.c_str(), {textArgument(conversion, length, args)});
                break;
            default:
                text += piece;
                break;  // an unknown conversion takes no argument and stays as written
        }
    }
    va_end(args);
    return text;
}

void helperLogError(const wchar_t* format, ...) {
    va_list list;
    va_start(list, format);
    const std::wstring text = formatVarargs(format, list);
    va_end(list);
    // The text is passed as an argument, not as the format, so a percent sign in it is not
    // interpreted a second time.
    diag::logError(L"%s", text);
}

}  // namespace runko::launch
