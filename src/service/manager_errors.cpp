#include "service/manager_errors.h"

#include "diag/console.h"
#include "platform/handles.h"

namespace runko::service {

std::wstring systemErrorText(DWORD error) {
    LPWSTR buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    if (length == 0 || !buffer) return std::wstring();
    std::wstring text(buffer, length);
    LocalFree(buffer);
    // The system's texts end with a line break; some hold one inside.
    for (wchar_t& c : text) {
        if (c == L'\r' || c == L'\n') c = L' ';
    }
    while (!text.empty() && text.back() == L' ') text.pop_back();
    return text;
}

bool processIsElevated() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
    platform::UniqueHandle token(raw);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size)) return false;
    return elevation.TokenIsElevated != 0;
}

std::wstring managerFailureText(const wchar_t* message, DWORD error, const std::wstring& errorText, bool elevated) {
    std::wstring text = message;
    text += L" Error code: " + std::to_wstring(error);
    if (!errorText.empty()) text += L" (" + errorText + L")";
    text += L"\n";
    return text + elevationHint(error, elevated);
}

std::wstring elevationHint(DWORD error, bool elevated) {
    if (error != ERROR_ACCESS_DENIED || elevated) return std::wstring();
    return L"This needs an administrator: run this from an elevated prompt.\n";
}

void printElevationHint(DWORD error) {
    const std::wstring hint = elevationHint(error, processIsElevated());
    if (!hint.empty()) diag::printOut("%S", hint);
}

void printManagerFailure(const wchar_t* message, DWORD error) {
    diag::printOut("%S", managerFailureText(message, error, systemErrorText(error), processIsElevated()));
}

}  // namespace runko::service
