// A scratch directory for the env tests: unique per test and process (tests run
// in parallel on one Wine prefix), removed with everything in it at the end.
#pragma once

#include <windows.h>

#include <string>

#include "support/files.h"

namespace runko::test {

// GetTempPathW ends its result in a backslash, so ScratchDir can append a name directly.
// GetLongPathNameW returns 0 on failure and the needed size when the buffer is too small; in both
// cases the first form of the path stays.
inline std::wstring longTempPath() {
    wchar_t base[MAX_PATH];
    const DWORD length = GetTempPathW(MAX_PATH, base);
    std::wstring path(base, length);
    wchar_t longPath[MAX_PATH];
    const DWORD longLength = GetLongPathNameW(path.c_str(), longPath, MAX_PATH);
    if (longLength > 0 && longLength < MAX_PATH) path.assign(longPath, longLength);
    return path;
}

class ScratchDir {
public:
    ScratchDir() : path_(longTempPath() + eightDotThreeName()) {
        removeTree(path_);
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~ScratchDir() { removeTree(path_); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // Without trailing backslash.
    const std::wstring& path() const { return path_; }
    std::wstring operator/(const std::wstring& relative) const { return path_ + L"\\" + relative; }

    // Creates one level only, so parents must be made first. The full path comes back even when
    // nothing was created.
    std::wstring makeDirectory(const std::wstring& relative) const {
        const std::wstring full = *this / relative;
        CreateDirectoryW(full.c_str(), nullptr);
        return full;
    }
    // Replaces an existing file. The content ends at its first null byte, since strlen measures
    // it.
    std::wstring makeFile(const std::wstring& relative, const char* content = "x") const {
        const std::wstring full = *this / relative;
        HANDLE file =
            CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(file, content, DWORD(strlen(content)), &written, nullptr);
            CloseHandle(file);
        }
        return full;
    }

private:
    // A name that is its own short form: "r" and the process id and a counter
    // of this process, in hex. A long name gets a hashed short name from
    // Wine, and with hundreds of similar names in the temporary directory two
    // of them can hash alike; a short path through such a name then leads
    // into the other directory. The tests of short and long path forms must
    // not depend on that.
    static std::wstring eightDotThreeName() {
        static unsigned counter = 0;
        wchar_t name[16];
        swprintf(name, 16, L"r%04X%03X", unsigned(GetCurrentProcessId() & 0xFFFF), (counter++) & 0xFFF);
        return name;
    }

    std::wstring path_;
};

inline bool directoryExists(const std::wstring& path) {
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the comparison a missing path would
    // pass for a directory.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
inline bool fileExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

inline std::wstring shortFormOf(const std::wstring& path) {
    wchar_t buffer[6000];
    const DWORD length = GetShortPathNameW(path.c_str(), buffer, 6000);
    // A length of 6000 or more is the size needed, not text written; that and a failure both give
    // an empty string.
    return length > 0 && length < 6000 ? std::wstring(buffer, length) : std::wstring();
}

// Readable text of a UTF-16 string for failure messages.
inline std::string printable(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char hex[12];
            snprintf(hex, sizeof hex, "\\u%04X", unsigned(c));
            out += hex;
        }
    }
    return out;
}

}  // namespace runko::test
