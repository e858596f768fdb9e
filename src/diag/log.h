// The diagnostic log: an optional per-process UTF-8 file, on only when RUNKO_LOG
// or OSTRAND_LOG is exactly "yes". Each line is written by opening, appending and
// closing the file, so every line is on disk even if the process is killed.
// Safe from any thread and before the configuration is read; never fails
// towards the caller. When the log is off a call costs the lock and two tests.
#pragma once

#include <optional>
#include <string>

#include "diag/text_format.h"

namespace runko::diag {

void writeLogLine(bool isError, const wchar_t* format, FormatArgs args);

// One line: "[s:ms] " and the formatted message (UTF-16 format: %s UTF-16 text,
// %S 8-bit text).
template <typename... Args>
void logMessage(const wchar_t* format, const Args&... args) {
    writeLogLine(false, format, {FormatArg(args)...});
}

// As logMessage, with "ERROR: " between the prefix and the message.
template <typename... Args>
void logError(const wchar_t* format, const Args&... args) {
    writeLogLine(true, format, {FormatArg(args)...});
}

// The log file's name once the log was set up and is on; none otherwise.
std::optional<std::wstring> logFileName();

// Where the log goes: the source returns a directory (empty when it has none,
// which gives "c:\"). Start-up sets it before the first log line; the log asks
// it once, when it is set up.
using LogDirectorySource = std::wstring (*)();
void setLogDirectorySource(LogDirectorySource source);

}  // namespace runko::diag
