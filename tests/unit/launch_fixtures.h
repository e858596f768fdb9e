// Small file fixtures shared by the launch tests: a fresh folder below the
// temporary directory, removed with everything in it at the end of the test.
#pragma once

#include <windows.h>

#include <fstream>
#include <string>

#include "platform/codepage.h"
#include "support/files.h"

namespace runko::test {

class ScratchFolder {
public:
    ScratchFolder() {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        static int counter = 0;
        path_ = std::wstring(base) + L"rko-launch-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(++counter) + L"\\";
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() { removeTree(path_.substr(0, path_.size() - 1)); }

    // With a trailing backslash.
    const std::wstring& path() const { return path_; }
    std::string path8() const { return platform::toFileCodePage(path_); }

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
    std::wstring path_;
};

}  // namespace runko::test
