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

// The block's text up to (without) the zero that ends it; the block is freed.
template <typename Char, typename Free>
std::basic_string<Char> blockText(Char* block, Free free) {
    if (!block) return {};
    const Char* end = block;
    while (*end) end += std::char_traits<Char>::length(end) + 1;
    std::basic_string<Char> text(block, size_t(end - block));
    free(block);
    return text;
}

template <typename Char>
std::vector<std::basic_string<Char>> blockEntries(const std::basic_string<Char>& text) {
    std::vector<std::basic_string<Char>> entries;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find(Char(0), at);
        entries.push_back(text.substr(at, end - at));
        at = end + 1;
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

namespace {

// GetFullPathName in either width, with the offset of the file name part.
template <typename Char, typename Result>
std::optional<Result> fullPathOf(const std::basic_string<Char>& path, size_t capacity,
                                 DWORD(WINAPI* getFullPathName)(const Char*, DWORD, Char*, Char**)) {
    size_t fileNameAt = std::basic_string<Char>::npos;
    std::optional<std::basic_string<Char>> full = filledText<Char>(capacity, [&](Char* buffer, DWORD size) {
        Char* filePart = nullptr;
        const DWORD length = getFullPathName(path.c_str(), size, buffer, &filePart);
        fileNameAt = filePart ? size_t(filePart - buffer) : std::basic_string<Char>::npos;
        return length;
    });
    if (!full) return std::nullopt;
    return Result{std::move(*full), fileNameAt};
}

}  // namespace

std::optional<FullPath> fullPathName(const std::wstring& path, size_t capacity) {
    return fullPathOf<wchar_t, FullPath>(path, capacity, GetFullPathNameW);
}

std::optional<FullPathNarrow> fullPathName(const std::string& path, size_t capacity) {
    return fullPathOf<char, FullPathNarrow>(path, capacity, GetFullPathNameA);
}

std::optional<std::wstring> environmentVariable(const std::wstring& name, size_t capacity) {
    return variable<wchar_t>(
        capacity, [&](wchar_t* buffer, DWORD size) { return GetEnvironmentVariableW(name.c_str(), buffer, size); });
}

std::optional<std::string> environmentVariable(const std::string& name, size_t capacity) {
    return variable<char>(
        capacity, [&](char* buffer, DWORD size) { return GetEnvironmentVariableA(name.c_str(), buffer, size); });
}

std::wstring environmentBlockText() { return blockText(GetEnvironmentStringsW(), FreeEnvironmentStringsW); }

std::string environmentBlockTextNarrow() { return blockText(GetEnvironmentStrings(), FreeEnvironmentStringsA); }

std::vector<std::wstring> environmentBlock() { return blockEntries(environmentBlockText()); }

std::vector<std::string> environmentBlockNarrow() { return blockEntries(environmentBlockTextNarrow()); }

}  // namespace runko::platform
