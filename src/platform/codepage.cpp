#include <windows.h>

#include "platform/codepage.h"

namespace runko::platform {

unsigned fileCodePage() { return AreFileApisANSI() ? CP_ACP : CP_OEMCP; }

std::string toFileCodePage(std::wstring_view text, bool& lossy) {
    lossy = false;
    // The system call treats a length of zero as an error, so without this return empty text would
    // be reported as lossy.
    if (text.empty()) return std::string();
    const UINT cp = fileCodePage();
    const int inLength = static_cast<int>(text.size());
    DWORD flags = WC_NO_BEST_FIT_CHARS;
    const char* replacement = "?";
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultOut = &usedDefault;
    // With an explicit input length no terminator is counted, and embedded null characters are
    // converted like others.
    int length = WideCharToMultiByte(cp, flags, text.data(), inLength, nullptr, 0, replacement, usedDefaultOut);
    if (length <= 0 && GetLastError() == ERROR_INVALID_FLAGS) {
        // Some code pages (UTF-8, UTF-7, a few others) take no flags and no
        // replacement character; then loss cannot be reported.
        flags = 0;
        replacement = nullptr;
        usedDefaultOut = nullptr;
        length = WideCharToMultiByte(cp, flags, text.data(), inLength, nullptr, 0, nullptr, nullptr);
    }
    if (length <= 0) {
        lossy = true;
        return std::string();
    }
    std::string result(static_cast<size_t>(length), '\0');
    // The measuring call may have set the flag already; clearing it makes `lossy` reflect the real
    // conversion.
    usedDefault = FALSE;
    if (WideCharToMultiByte(cp, flags, text.data(), inLength, result.data(), length, replacement, usedDefaultOut) <=
        0) {
        lossy = true;
        return std::string();
    }
    lossy = usedDefault != FALSE;
    return result;
}

std::wstring fromFileCodePage(std::string_view text) {
    if (text.empty()) return std::wstring();
    const UINT cp = fileCodePage();
    const int inLength = static_cast<int>(text.size());
    int length = MultiByteToWideChar(cp, 0, text.data(), inLength, nullptr, 0);
    // A failed measurement gives an empty string, with no separate sign of the error for the
    // caller.
    if (length <= 0) return std::wstring();
    std::wstring result(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(cp, 0, text.data(), inLength, result.data(), length);
    return result;
}

std::string toUtf8(std::wstring_view text) {
    if (text.empty()) return std::string();
    const int inLength = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), inLength, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::string();
    std::string bytes(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), inLength, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

}  // namespace runko::platform
