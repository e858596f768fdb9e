// The user-facing messages of the overlay's message table: looking up a text
// by id, showing it, and failing the launch with it.
#pragma once

#include <string>

#include "message_ids.h"

namespace runko::core {

using format::Msg;
using format::msgNumber;

// The text of a message id: the message store's text, else (missing or empty)
// the configuration value under the same number widened, else empty. At most
// 6000 characters.
std::wstring messageText(Msg id);

// Shows a text in a message box captioned with message 1000, or on the
// console, by the error display mode.
void showErrorText(const std::wstring& text);

// Looks up the message, replaces the first "{0}" by the argument, shows it.
void showErrorMessage(Msg id);
void showErrorMessage(Msg id, const std::wstring& argument);
void showErrorMessage(Msg id, const std::string& argument8);  // widened byte by byte

// Shows the text or message, then ends the process with exit code 1 through
// the fatal exit.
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

}  // namespace runko::core
