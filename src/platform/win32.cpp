#include <windows.h>

#include "platform/win32.h"

namespace runko::platform {
namespace {

// Calls fill(buffer, capacity) until the answer fits. The call returns the
// length written (without the terminator) when the buffer was large enough,
// else the capacity it needs (with the terminator), or 0 on failure.
template <typename Fill>
std::optional<std::wstring> filledText(Fill fill) {
    std::wstring text(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 8; ++attempt) {
        const DWORD length = fill(text.data(), DWORD(text.size()));
        if (length == 0) return std::nullopt;
        if (length < text.size()) {
            text.resize(length);
            return text;
        }
        text.resize(length);
    }
    return std::nullopt;
}

}  // namespace

std::wstring moduleFileName() {
    // GetModuleFileNameW truncates and returns the capacity when the name does
    // not fit, so the buffer doubles until the answer is shorter than it.
    std::wstring name(MAX_PATH, L'\0');
    for (DWORD capacity = MAX_PATH; capacity <= 32768 * 2; capacity *= 2) {
        name.resize(capacity);
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), capacity);
        if (length == 0) return std::wstring();
        if (length < capacity) {
            name.resize(length);
            return name;
        }
    }
    return std::wstring();
}

std::optional<std::wstring> longPathName(const std::wstring& path) {
    return filledText([&](wchar_t* buffer, DWORD size) { return GetLongPathNameW(path.c_str(), buffer, size); });
}

std::optional<std::wstring> shortPathName(const std::wstring& path) {
    return filledText([&](wchar_t* buffer, DWORD size) { return GetShortPathNameW(path.c_str(), buffer, size); });
}

std::optional<std::wstring> environmentVariable(const std::wstring& name) {
    SetLastError(ERROR_SUCCESS);
    std::optional<std::wstring> value =
        filledText([&](wchar_t* buffer, DWORD size) { return GetEnvironmentVariableW(name.c_str(), buffer, size); });
    if (value) return value;
    // A variable set to nothing answers 0 without an error.
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::wstring();
}

}  // namespace runko::platform
