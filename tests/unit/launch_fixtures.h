// Small file fixtures shared by the launch tests: a fresh folder below the
// temporary directory, removed with everything in it at the end of the test.
#pragma once

#include <windows.h>

#include <fstream>
#include <string>

#include "env/codepage.h"

namespace runko::test {

class TempFolder {
public:
    TempFolder() {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        static int counter = 0;
        path_ = std::wstring(base) + L"rko-launch-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(++counter) + L"\\";
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() { removeTree(path_); }

    // With a trailing backslash.
    const std::wstring& path() const { return path_; }
    std::string path8() const { return env::toFileCodePage(path_); }

    // Writes the bytes as they are (binary); creates the subfolder when needed.
    std::wstring write(const std::wstring& relative, const std::string& bytes) const {
        const std::wstring full = path_ + relative;
        const size_t slash = relative.find_last_of(L'\\');
        if (slash != std::wstring::npos) CreateDirectoryW((path_ + relative.substr(0, slash)).c_str(), nullptr);
        std::ofstream(full.c_str(), std::ios::binary) << bytes;
        return full;
    }
    std::wstring makeFolder(const std::wstring& relative) const {
        CreateDirectoryW((path_ + relative).c_str(), nullptr);
        return path_ + relative;
    }

private:
    static void removeTree(const std::wstring& folder) {
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = data.cFileName;
                if (name == L"." || name == L"..") continue;
                if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    removeTree(folder + name + L"\\");
                } else {
                    DeleteFileW((folder + name).c_str());
                }
            } while (FindNextFileW(find, &data));
            FindClose(find);
        }
        RemoveDirectoryW(folder.c_str());
    }

    std::wstring path_;
};

}  // namespace runko::test
