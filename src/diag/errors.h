// Showing errors to the user and the orderly fatal exit.
#pragma once

#include <string>

#include "diag/message_ids.h"

namespace runko::diag {

enum class ErrorDisplay { Dialog, Console };  // Dialog: a message box

// Starts as Dialog; the second overlay pass switches it to Console unless
// the executable kind is 1 or 5.
void setErrorDisplay(ErrorDisplay mode);
ErrorDisplay errorDisplay();

// The text of a message id: the message store's text, else (missing or empty)
// the configuration value under the same number widened, else empty. At most
// 6000 characters.
std::wstring messageText(Msg id);

// Shows a text (with "\n\nLog: <log file>" when the log is on) in a message box
// or on the console, by the error display mode.
void showErrorText(const std::wstring& text);

// Looks up the message, replaces the first "{0}" by the argument, shows it.
void showErrorMessage(Msg id);
void showErrorMessage(Msg id, const std::wstring& argument);
void showErrorMessage(Msg id, const std::string& argument8);  // widened byte by byte

// Empties and removes the private temporary directory, then ends the process.
[[noreturn]] void exitLauncher(int exitCode);
[[noreturn]] void failWithText(const std::wstring& text);
[[noreturn]] void failWithMessage(Msg id);
[[noreturn]] void failWithMessage(Msg id, const std::wstring& argument);
[[noreturn]] void failWithMessage(Msg id, const std::string& argument8);

// Internal error codes, shown as the argument of message 1009.
namespace internal_error {
inline constexpr const char* kPrivateTempDir = "7";
inline constexpr const char* kCreateIncludedFile = "11";
inline constexpr const char* kExtractIncludedFiles = "16";
}  // namespace internal_error

}  // namespace runko::diag
