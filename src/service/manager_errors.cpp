#include "service/manager_errors.h"

#include "diag/console.h"
#include "diag/decimal.h"
#include "platform/handles.h"
#include "service/service_log.h"

namespace runko::service {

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
    text += L" Error code: " + diag::wideDecimal(error);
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
