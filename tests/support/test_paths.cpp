/*
 * Finds the running test executable's own folder, cut just behind the last backslash, and appends
 * runko.exe to it.
 */
#include <windows.h>

#include "support/test_paths.h"

namespace runko::test {

std::wstring binDirectory() {
    std::wstring path(32768, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    path.resize(length);
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

std::wstring runkoExe() { return binDirectory() + L"runko.exe"; }

}  // namespace runko::test
