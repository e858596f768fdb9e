#include <windows.h>

#include "platform/win32.h"

#include <algorithm>
#include <cwchar>

namespace runko::platform {
namespace {

// The 8-bit environment block's function carries no "A" suffix; UNICODE maps
// the plain name to the UTF-16 one.
#ifdef GetEnvironmentStrings
#undef GetEnvironmentStrings
#endif

// Calls fill(buffer, size) until the answer fits. The call returns the length
// written (without the terminator) when the buffer was large enough, else the
// size it needs (with the terminator), or 0 on failure. An answer needing more
// than `capacity` is a failure. A few attempts suffice: the answer grows again
// only when what it reports changes between two calls.
template <typename Char, typename Fill>
std::optional<std::basic_string<Char>> filledText(size_t capacity, Fill fill) {
    std::basic_string<Char> text(std::min<size_t>(MAX_PATH, capacity), Char(0));
    for (int attempt = 0; attempt < 8; ++attempt) {
        const DWORD length = fill(text.data(), DWORD(text.size()));
        if (length == 0) return std::nullopt;
        if (length < text.size()) {
            text.resize(length);
            return text;
        }
        if (length > capacity) return std::nullopt;
        text.resize(length);
    }
    return std::nullopt;
}

// GetModuleFileName truncates and returns the size it was given when the name
// does not fit, so the buffer doubles until the answer is shorter than it.
template <typename Char, typename Fill>
std::basic_string<Char> moduleName(size_t capacity, Fill fill) {
    std::basic_string<Char> name;
    for (size_t size = std::min<size_t>(MAX_PATH, capacity);; size = std::min(size * 2, capacity)) {
        name.resize(size);
        const DWORD length = fill(name.data(), DWORD(size));
        if (length == 0) break;
        if (length < size) {
            name.resize(length);
            return name;
        }
        if (size == capacity) break;
    }
    return {};
}

template <typename Char, typename Fill>
std::optional<std::basic_string<Char>> variable(size_t capacity, Fill fill) {
    bool answeredNothing = false;
    std::optional<std::basic_string<Char>> value = filledText<Char>(capacity, [&](Char* buffer, DWORD size) {
        SetLastError(ERROR_SUCCESS);
        const DWORD length = fill(buffer, size);
        answeredNothing = length == 0;
        return length;
    });
    if (value || !answeredNothing) return value;
    // A variable set to nothing answers 0 without an error.
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::basic_string<Char>();
}

template <typename Char>
std::vector<std::basic_string<Char>> blockEntries(Char* block) {
    std::vector<std::basic_string<Char>> entries;
    if (!block) return entries;
    for (const Char* entry = block; *entry; entry += std::char_traits<Char>::length(entry) + 1) {
        entries.emplace_back(entry);
    }
    return entries;
}

}  // namespace

std::wstring moduleFileName(size_t capacity) {
    return moduleName<wchar_t>(capacity,
                               [](wchar_t* buffer, DWORD size) { return GetModuleFileNameW(nullptr, buffer, size); });
}

std::string moduleFileNameNarrow(size_t capacity) {
    return moduleName<char>(capacity,
                            [](char* buffer, DWORD size) { return GetModuleFileNameA(nullptr, buffer, size); });
}

std::optional<std::wstring> longPathName(const std::wstring& path, size_t capacity) {
    return filledText<wchar_t>(
        capacity, [&](wchar_t* buffer, DWORD size) { return GetLongPathNameW(path.c_str(), buffer, size); });
}

std::optional<std::string> longPathName(const std::string& path, size_t capacity) {
    return filledText<char>(capacity,
                            [&](char* buffer, DWORD size) { return GetLongPathNameA(path.c_str(), buffer, size); });
}

std::optional<std::wstring> shortPathName(const std::wstring& path, size_t capacity) {
    return filledText<wchar_t>(
        capacity, [&](wchar_t* buffer, DWORD size) { return GetShortPathNameW(path.c_str(), buffer, size); });
}

std::optional<std::string> shortPathName(const std::string& path, size_t capacity) {
    return filledText<char>(capacity,
                            [&](char* buffer, DWORD size) { return GetShortPathNameA(path.c_str(), buffer, size); });
}

std::optional<FullPath> fullPathName(const std::wstring& path, size_t capacity) {
    size_t fileNameAt = std::wstring::npos;
    std::optional<std::wstring> full = filledText<wchar_t>(capacity, [&](wchar_t* buffer, DWORD size) {
        wchar_t* filePart = nullptr;
        const DWORD length = GetFullPathNameW(path.c_str(), size, buffer, &filePart);
        fileNameAt = filePart ? size_t(filePart - buffer) : std::wstring::npos;
        return length;
    });
    if (!full) return std::nullopt;
    return FullPath{std::move(*full), fileNameAt};
}

std::optional<FullPathNarrow> fullPathName(const std::string& path, size_t capacity) {
    size_t fileNameAt = std::string::npos;
    std::optional<std::string> full = filledText<char>(capacity, [&](char* buffer, DWORD size) {
        char* filePart = nullptr;
        const DWORD length = GetFullPathNameA(path.c_str(), size, buffer, &filePart);
        fileNameAt = filePart ? size_t(filePart - buffer) : std::string::npos;
        return length;
    });
    if (!full) return std::nullopt;
    return FullPathNarrow{std::move(*full), fileNameAt};
}

std::optional<std::wstring> environmentVariable(const std::wstring& name, size_t capacity) {
    return variable<wchar_t>(
        capacity, [&](wchar_t* buffer, DWORD size) { return GetEnvironmentVariableW(name.c_str(), buffer, size); });
}

std::optional<std::string> environmentVariable(const std::string& name, size_t capacity) {
    return variable<char>(
        capacity, [&](char* buffer, DWORD size) { return GetEnvironmentVariableA(name.c_str(), buffer, size); });
}

std::vector<std::wstring> environmentBlock() {
    wchar_t* block = GetEnvironmentStringsW();
    std::vector<std::wstring> entries = blockEntries(block);
    if (block) FreeEnvironmentStringsW(block);
    return entries;
}

std::vector<std::string> environmentBlockNarrow() {
    char* block = GetEnvironmentStrings();
    std::vector<std::string> entries = blockEntries(block);
    if (block) FreeEnvironmentStringsA(block);
    return entries;
}

}  // namespace runko::platform
