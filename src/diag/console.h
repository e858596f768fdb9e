// Plain writers to standard output.
#pragma once

#include <string>

#include "diag/text_format.h"

namespace runko::diag {

void printOutArgs(const char* format, FormatArgs args);
void printConsoleArgs(const wchar_t* format, FormatArgs args);
void printErrorArgs(const wchar_t* format, FormatArgs args);

// 8-bit printf-like output on standard output, buffered, not flushed (the
// service verbs' result lines).
template <typename... Args>
void printOut(const char* format, const Args&... args) {
    printOutArgs(format, {FormatArg(args)...});
}

// The text unchanged on standard output, then a flush.
void writeOut(const std::string& text);

// UTF-16 formatted output on standard output (the usage line).
template <typename... Args>
void printConsole(const wchar_t* format, const Args&... args) {
    printConsoleArgs(format, {FormatArg(args)...});
}

// The same on standard error (the usage after a mistyped verb).
template <typename... Args>
void printError(const wchar_t* format, const Args&... args) {
    printErrorArgs(format, {FormatArg(args)...});
}

// Flushes what printOut buffered; called before the process ends.
void flushOut();

// Logs "registering ConsoleCtrlHandler" and installs a handler that logs every
// console event and reports it handled.
void registerConsoleControlHandler();

}  // namespace runko::diag
