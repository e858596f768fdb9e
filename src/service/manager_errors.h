// The lines a service verb prints when the service manager refuses it: the
// verb's own message, the system's error code and text, and, for an access
// refused to a process that is not elevated, what to do about it.
#pragma once

#include <windows.h>

#include <string>

namespace runko::service {

// True when the process runs with an elevated (administrator) token.
bool processIsElevated();

// "<message> Error code: <error> (<text>)\n", and for ERROR_ACCESS_DENIED
// when not `elevated` a second line asking for an elevated prompt.
// `message` is the verb's own sentence ("Could not open SCManager.").
std::wstring managerFailureText(const wchar_t* message, DWORD error, const std::wstring& errorText, bool elevated);

// The second line of managerFailureText: empty unless `error` is
// ERROR_ACCESS_DENIED and the process is not `elevated`.
std::wstring elevationHint(DWORD error, bool elevated);
// Prints elevationHint for the error and this process.
void printElevationHint(DWORD error);

// Prints managerFailureText for the error and this process.
void printManagerFailure(const wchar_t* message, DWORD error);

}  // namespace runko::service
