/*
 * Shows error texts in a message box or on the console and ends the process in order. displayError
 * adds the log file's name and then follows the mode set by setErrorDisplay, while exitLauncher
 * works through the list that addExitAction fills. Mode and list live in function-local statics,
 * so they are ready whenever the first call comes.
 */
#include <windows.h>

#include "diag/errors.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "diag/console.h"
#include "diag/log.h"
#include "platform/codepage.h"
#include "platform/user32.h"
#include "platform/win32.h"

namespace runko::diag {
namespace {

constexpr size_t kTextLimit = 6000;      // message texts are handled in 6000-character buffers
constexpr size_t kLongPathLimit = 6000;  // as are paths

// Never destroyed: the fatal exit may run while static objects are torn down.
std::vector<ExitAction>& exitActions() {
    static auto* actions = new std::vector<ExitAction>;
    return *actions;
}

ErrorDisplay& displayMode() {
    static ErrorDisplay mode = ErrorDisplay::Dialog;
    return mode;
}

std::wstring limited(std::wstring text) {
    if (text.size() > kTextLimit - 1) text.resize(kTextLimit - 1);
    return text;
}

std::wstring longFormOf(const std::wstring& path) {
    // When no long form can be had, the path is used as given.
    return platform::longPathName(path, kLongPathLimit).value_or(path);
}

std::wstring withLogReference(const std::wstring& text) {
    std::optional<std::wstring> log = logFileName();
    if (!log) return text;
    // The cut falls on the end, so a long text costs the log reference first: 5990 characters
    // leave 9, enough for the 7 of the label and line feeds and 2 of the path.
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
    std::fputs(platform::toFileCodePage(text).c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace

void setErrorDisplay(ErrorDisplay mode) { displayMode() = mode; }
ErrorDisplay errorDisplay() { return displayMode(); }

void displayError(const std::wstring& text, const std::wstring& caption) {
    const std::wstring shown = withLogReference(text);
    if (displayMode() == ErrorDisplay::Dialog) {
        platform::user32::messageBox(nullptr, shown.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
    } else {
        showOnConsole(shown);
    }
}

void addExitAction(ExitAction action) {
    std::vector<ExitAction>& actions = exitActions();
    // A repeated action keeps its first place: adding A, B, A runs A, then B.
    if (std::find(actions.begin(), actions.end(), action) == actions.end()) actions.push_back(action);
}

void exitLauncher(int exitCode) {
    for (ExitAction action : exitActions()) action();
    // ExitProcess does not flush the C runtime's buffers, so text still held from printOut would
    // be lost without this.
    flushOut();
    ExitProcess(static_cast<UINT>(exitCode));
}

}  // namespace runko::diag
