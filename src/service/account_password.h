// The password of a named service account, given only at /install time: from
// the environment variable RUNKO_SERVICE_PASSWORD, else typed at the console
// without echo. It is handed to the service manager and never stored or
// logged by the launcher.
#pragma once

#include <string>

namespace runko::service {

inline constexpr const wchar_t* kPasswordVariable = L"RUNKO_SERVICE_PASSWORD";

// False when there is no password to be had (no variable and no console);
// the message is printed.
bool readAccountPassword(const std::wstring& account, std::wstring& password);

// Overwrites the characters before the text is released.
void wipe(std::wstring& secret);

}  // namespace runko::service
