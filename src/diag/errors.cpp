#include <windows.h>

#include "diag/errors.h"

#include <cstdio>

#include "core/config.h"
#include "diag/console.h"
#include "diag/log.h"
#include "env/codepage.h"
#include "env/paths.h"
#include "env/tempdir.h"

namespace runko::diag {
namespace {

constexpr size_t kTextLimit = 6000;  // message texts are handled in 6000-character buffers

ErrorDisplay& displayMode() {
    static ErrorDisplay mode = ErrorDisplay::Dialog;
    return mode;
}

std::wstring limited(std::wstring text) {
    if (text.size() > kTextLimit - 1) text.resize(kTextLimit - 1);
    return text;
}

std::wstring longFormOf(const std::wstring& path) {
    std::wstring longPath(env::kMaxPath, L'\0');
    DWORD length = GetLongPathNameW(path.c_str(), longPath.data(), DWORD(longPath.size()));
    if (length == 0 || length >= longPath.size()) return path;
    longPath.resize(length);
    return longPath;
}

std::wstring withLogReference(const std::wstring& text) {
    std::optional<std::wstring> log = logFileName();
    if (!log) return text;
    return limited(formatWide(L"%s\n\nLog: %s", text, longFormOf(*log)));
}

void showOnConsole(const std::wstring& text) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) == FILE_TYPE_CHAR) {
        std::fflush(stdout);
        DWORD written = 0;
        if (WriteConsoleW(out, text.data(), DWORD(text.size()), &written, nullptr)) {
            FlushFileBuffers(out);
            return;
        }
    }
    // Not a console: standard error gets the 8-bit text and a line end.
    std::fputs(env::toFileCodePage(text).c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

std::wstring substituteArgument(std::wstring text, const std::wstring& argument) {
    const size_t at = text.find(L"{0}");
    if (at != std::wstring::npos) text.replace(at, 3, argument);
    return limited(std::move(text));
}

std::wstring widenArgument(const std::string& argument8) {
    const wchar_t* widened = core::widenConfig(argument8.c_str());
    return limited(widened ? widened : L"");
}

}  // namespace

void setErrorDisplay(ErrorDisplay mode) { displayMode() = mode; }
ErrorDisplay errorDisplay() { return displayMode(); }

std::wstring messageText(Msg id) {
    std::wstring text;
    if (core::messageTableText(msgNumber(id), text) && !text.empty()) return limited(text);
    text.clear();
    core::configWString(msgNumber(id), text);
    return limited(text);
}

void showErrorText(const std::wstring& text) {
    const std::wstring shown = withLogReference(text);
    if (displayMode() == ErrorDisplay::Dialog) {
        const std::wstring caption = messageText(Msg::ErrorCaption);
        MessageBoxW(nullptr, shown.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
    } else {
        showOnConsole(shown);
    }
}

void showErrorMessage(Msg id) { showErrorText(messageText(id)); }
void showErrorMessage(Msg id, const std::wstring& argument) {
    showErrorText(substituteArgument(messageText(id), argument));
}
void showErrorMessage(Msg id, const std::string& argument8) { showErrorMessage(id, widenArgument(argument8)); }

void exitLauncher(int exitCode) {
    env::removePrivateTempDir();
    flushOut();
    ExitProcess(static_cast<UINT>(exitCode));
}

void failWithText(const std::wstring& text) {
    showErrorText(text);
    exitLauncher(1);
}

void failWithMessage(Msg id) {
    showErrorMessage(id);
    exitLauncher(1);
}
void failWithMessage(Msg id, const std::wstring& argument) {
    showErrorMessage(id, argument);
    exitLauncher(1);
}
void failWithMessage(Msg id, const std::string& argument8) {
    showErrorMessage(id, argument8);
    exitLauncher(1);
}

}  // namespace runko::diag
