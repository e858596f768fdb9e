/*
 * Finds the text for a message id, fills in an argument and hands the result to the diag layer.
 * The lookup prefers the message table and falls back to the configuration. The display functions,
 * the fatal ones included, all pass through showErrorText; the fatal ones then leave through
 * exitLauncher.
 */
#include "core/messages.h"

#include "core/config.h"
#include "diag/errors.h"

namespace runko::core {
namespace {

constexpr size_t kTextLimit = 6000;  // message texts are handled in 6000-character buffers

std::wstring limited(std::wstring text) {
    // A text of 6000 characters or more comes out with 5999, which leaves room for a terminating
    // zero in 6000.
    if (text.size() > kTextLimit - 1) text.resize(kTextLimit - 1);
    return text;
}

std::wstring substituteArgument(std::wstring text, const std::wstring& argument) {
    const size_t at = text.find(L"{0}");
    // Without a placeholder the text stays as it is and the argument is dropped.
    if (at != std::wstring::npos) text.replace(at, 3, argument);
    return limited(std::move(text));
}

std::wstring widenArgument(const std::string& argument8) {
    const wchar_t* widened = widenConfig(argument8.c_str());
    return limited(widened ? widened : L"");
}

}  // namespace

std::wstring messageText(Msg id) {
    std::wstring text;
    if (messageTableText(msgNumber(id), text) && !text.empty()) return limited(text);
    text.clear();
    configWString(msgNumber(id), text);
    return limited(text);
}

void showErrorText(const std::wstring& text) {
    // The console does not use a caption, so the lookup is made only for a dialog.
    const bool dialog = diag::errorDisplay() == diag::ErrorDisplay::Dialog;
    diag::displayError(text, dialog ? messageText(Msg::ErrorCaption) : std::wstring());
}

void showErrorMessage(Msg id) { showErrorText(messageText(id)); }
void showErrorMessage(Msg id, const std::wstring& argument) {
    showErrorText(substituteArgument(messageText(id), argument));
}
void showErrorMessage(Msg id, const std::string& argument8) { showErrorMessage(id, widenArgument(argument8)); }

void failWithText(const std::wstring& text) {
    showErrorText(text);
    diag::exitLauncher(1);
}

void failWithMessage(Msg id) {
    showErrorMessage(id);
    diag::exitLauncher(1);
}
void failWithMessage(Msg id, const std::wstring& argument) {
    showErrorMessage(id, argument);
    diag::exitLauncher(1);
}
void failWithMessage(Msg id, const std::string& argument8) {
    showErrorMessage(id, argument8);
    diag::exitLauncher(1);
}

}  // namespace runko::core
