/*
 * Builds the path of a file that sits in the service log's folder and is named after both the
 * executable and the service.
 */
#include "service/service_files.h"

#include "service/service_log_rules.h"

namespace runko::service {

std::wstring fileBesideServiceLog(const std::wstring& serviceLogPath, const std::wstring& exePath,
                                  const std::wstring& serviceName, const wchar_t* suffix) {
    // Both separators count; a log path without one gives the folder ".".
    const size_t slash = serviceLogPath.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? std::wstring(L".") : serviceLogPath.substr(0, slash);
    const size_t exeSlash = exePath.find_last_of(L"\\/");
    std::wstring stem = exeSlash == std::wstring::npos ? exePath : exePath.substr(exeSlash + 1);
    const size_t dot = stem.find_last_of(L'.');
    // Only the last extension goes: "app.v2.exe" becomes "app.v2", while ".exe" stays whole.
    if (dot != std::wstring::npos && dot > 0) stem.resize(dot);
    return folder + L"\\" + stem + L"." + fileNamePart(serviceName) + suffix;
}

}  // namespace runko::service
