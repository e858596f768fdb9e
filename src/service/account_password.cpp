/*
 * Gets the password from the environment if the variable exists, else from a prompt, and leaves it
 * in the caller's string. That string is the caller's to clear with wipe once the password has
 * been used.
 */
#include <windows.h>

#include "service/account_password.h"

#include "diag/console.h"
#include "diag/log.h"
#include "platform/win32.h"

namespace runko::service {
namespace {

// Takes the variable out of the environment once read, so that nothing this
// process starts inherits it.
bool passwordFromEnvironment(std::wstring& password) {
    std::optional<std::wstring> value = platform::environmentVariable(kPasswordVariable);
    if (!value) return false;
    password = std::move(*value);
    SetEnvironmentVariableW(kPasswordVariable, nullptr);
    diag::logMessage(L"service account password taken from %s", kPasswordVariable);
    return true;
}

// Reads one line from the console with echo switched off; false when the
// standard input is no console.
bool passwordFromConsole(const std::wstring& account, std::wstring& password) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails for a file or a pipe, so redirected input is never read as a password.
    if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) return false;
    diag::printOut("Password for account '%S': ", account);
    diag::flushOut();
    SetConsoleMode(input, (mode | ENABLE_LINE_INPUT) & ~ENABLE_ECHO_INPUT);
    password.clear();
    wchar_t buffer[256];
    DWORD read = 0;
    bool ended = false;
    // A line longer than the buffer arrives in pieces: 300 characters and the line end take a read
    // of 256 and then one of 46. An empty line gives an empty password and still counts as an
    // answer.
    while (!ended && ReadConsoleW(input, buffer, DWORD(std::size(buffer)), &read, nullptr) && read > 0) {
        for (DWORD i = 0; i < read && !ended; ++i) {
            if (buffer[i] == L'\r' || buffer[i] == L'\n') {
                ended = true;
            } else {
                password += buffer[i];
            }
        }
    }
    SecureZeroMemory(buffer, sizeof buffer);
    SetConsoleMode(input, mode);
    // The Enter key was not echoed, so the cursor is still on the prompt's line.
    diag::printOut("\n");
    return true;
}

}  // namespace

bool readAccountPassword(const std::wstring& account, std::wstring& password) {
    // A variable set to nothing counts as found, so an empty password is taken and no prompt
    // appears.
    if (passwordFromEnvironment(password) || passwordFromConsole(account, password)) return true;
    diag::printOut(
        "Could not install service: the account '%S' needs its password. Run /install at a console to type it, or "
        "set it in the environment variable %S.\n",
        account, std::wstring(kPasswordVariable));
    return false;
}

void wipe(std::wstring& secret) {
    // Zeroing comes before clear, which only sets the length and would leave the characters in
    // memory.
    if (!secret.empty()) SecureZeroMemory(secret.data(), secret.size() * sizeof(wchar_t));
    secret.clear();
}

}  // namespace runko::service
