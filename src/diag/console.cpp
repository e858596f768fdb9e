#include <windows.h>

#include "diag/console.h"

#include <cstdio>

#include "diag/log.h"
#include "platform/codepage.h"

namespace runko::diag {

void printOutArgs(const char* format, FormatArgs args) {
    const std::string text = formatNarrowArgs(format, args);
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void writeOut(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void printConsoleArgs(const wchar_t* format, FormatArgs args) {
    const std::wstring text = formatWideArgs(format, args);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) == FILE_TYPE_CHAR) {
        std::fflush(stdout);
        DWORD written = 0;
        if (WriteConsoleW(out, text.data(), DWORD(text.size()), &written, nullptr)) return;
    }
    const std::string bytes = platform::toFileCodePage(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void flushOut() { std::fflush(stdout); }

namespace {
BOOL WINAPI consoleControlHandler(DWORD) {
    logMessage(L"ConsoleCtrlHandler event");
    return TRUE;
}
}  // namespace

void registerConsoleControlHandler() {
    logMessage(L"registering ConsoleCtrlHandler");
    SetConsoleCtrlHandler(consoleControlHandler, TRUE);
}

}  // namespace runko::diag
