// The user-interface functions of USER32, loaded on first use. Only the error
// dialog and the window activation of a second instance need them; loading
// USER32 at every start (under Wine it brings the display driver with it)
// made every verb, /?, the service process and a console run that shows no
// dialog pay for it, so the executable does not import USER32 at all.
//
// Each function behaves as its USER32 namesake; when USER32 cannot be loaded
// it does nothing and answers as that function does when it fails.
#pragma once

#include <windows.h>

namespace runko::platform::user32 {

// MessageBoxW; 0 without USER32.
int messageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);

// EnumWindows; FALSE without USER32.
BOOL enumWindows(WNDENUMPROC callback, LPARAM parameter);
// GetWindowThreadProcessId; 0 (and *processId untouched) without USER32.
DWORD windowThreadProcessId(HWND window, DWORD* processId);
BOOL isWindowVisible(HWND window);
BOOL isIconic(HWND window);
BOOL showWindow(HWND window, int command);
BOOL setForegroundWindow(HWND window);
// GetLastActivePopup; null without USER32.
HWND lastActivePopup(HWND window);

}  // namespace runko::platform::user32
