#include <windows.h>

#include "diag/console.h"

#include <io.h>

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

namespace {

// UTF-16 to a console as it is, else in the file code page to the stream's
// descriptor in one write (with the stream's own line-end translation). The
// C runtime leaves a stream on a character device that is no console (NUL)
// unbuffered and would write it byte by byte, a system call each.
void writeWide(const std::wstring& text, DWORD handleId, FILE* stream) {
    HANDLE out = GetStdHandle(handleId);
    std::fflush(stream);
    if (out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) == FILE_TYPE_CHAR) {
        DWORD written = 0;
        if (WriteConsoleW(out, text.data(), DWORD(text.size()), &written, nullptr)) return;
    }
    const std::string bytes = platform::toFileCodePage(text);
    if (!bytes.empty()) _write(_fileno(stream), bytes.data(), unsigned(bytes.size()));
}

}  // namespace

void printConsoleArgs(const wchar_t* format, FormatArgs args) {
    writeWide(formatWideArgs(format, args), STD_OUTPUT_HANDLE, stdout);
}

void printErrorArgs(const wchar_t* format, FormatArgs args) {
    writeWide(formatWideArgs(format, args), STD_ERROR_HANDLE, stderr);
}

void flushOut() { std::fflush(stdout); }

namespace {
BOOL WINAPI consoleControlHandler(DWORD) {
    logMessage(L"ConsoleCtrlHandler event");
    // TRUE keeps the default handler, which would end the process on Ctrl+C, from running.
    return TRUE;
}
}  // namespace

void registerConsoleControlHandler() {
    logMessage(L"registering ConsoleCtrlHandler");
    SetConsoleCtrlHandler(consoleControlHandler, TRUE);
}

}  // namespace runko::diag
