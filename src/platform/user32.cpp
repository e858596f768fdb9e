#include <windows.h>

#include "platform/user32.h"

#include <string>

#include "platform/handles.h"

namespace runko::platform::user32 {
namespace {

// USER32 from the system directory by its full path, so that no user32.dll
// beside the executable or in the working directory is taken instead. Held for
// the rest of the process, like every process-wide item.
HMODULE module() {
    static const UniqueModule user32 = [] {
        std::wstring path(MAX_PATH, L'\0');
        const UINT length = GetSystemDirectoryW(path.data(), UINT(path.size()));
        if (length == 0 || length >= path.size()) return UniqueModule();
        path.resize(length);
        path += L"\\user32.dll";
        return UniqueModule(LoadLibraryW(path.c_str()));
    }();
    return user32.get();
}

// The entry point by name, with the type of the declaration in windows.h;
// null when USER32 or the entry is missing.
template <typename Fn>
Fn entry(const char* name) {
    const HMODULE user32 = module();
    if (!user32) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(user32, name)));
}

}  // namespace

int messageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
    static const auto function = entry<decltype(&::MessageBoxW)>("MessageBoxW");
    return function ? function(owner, text, caption, type) : 0;
}

BOOL enumWindows(WNDENUMPROC callback, LPARAM parameter) {
    static const auto function = entry<decltype(&::EnumWindows)>("EnumWindows");
    return function ? function(callback, parameter) : FALSE;
}

DWORD windowThreadProcessId(HWND window, DWORD* processId) {
    static const auto function = entry<decltype(&::GetWindowThreadProcessId)>("GetWindowThreadProcessId");
    return function ? function(window, processId) : 0;
}

BOOL isWindowVisible(HWND window) {
    static const auto function = entry<decltype(&::IsWindowVisible)>("IsWindowVisible");
    return function ? function(window) : FALSE;
}

BOOL isIconic(HWND window) {
    static const auto function = entry<decltype(&::IsIconic)>("IsIconic");
    return function ? function(window) : FALSE;
}

BOOL showWindow(HWND window, int command) {
    static const auto function = entry<decltype(&::ShowWindow)>("ShowWindow");
    return function ? function(window, command) : FALSE;
}

BOOL setForegroundWindow(HWND window) {
    static const auto function = entry<decltype(&::SetForegroundWindow)>("SetForegroundWindow");
    return function ? function(window) : FALSE;
}

HWND lastActivePopup(HWND window) {
    static const auto function = entry<decltype(&::GetLastActivePopup)>("GetLastActivePopup");
    return function ? function(window) : nullptr;
}

}  // namespace runko::platform::user32
