// Small Win32 helpers for the calls that fill a caller's buffer and report the
// length they needed: each grows its buffer until the text fits, so callers
// never write grow-and-retry loops of their own. 8-bit forms use the system's
// 8-bit ("A") calls, UTF-16 forms the "W" calls.
//
// A caller whose fixed limit is part of what it does (a truncation it logs, a
// path it refuses) passes that limit as `capacity`, counted as the system
// counts buffer sizes (the terminating zero included): an answer that would
// not fit counts as a failure, exactly as with a buffer of that size.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace runko::platform {

// Large enough for any answer of these calls (paths and variables are at most
// 32767 characters).
inline constexpr size_t kAnyLength = 65536;

// The running executable's module file name as the system reports it; empty on
// failure or when it needs more than `capacity` characters.
std::wstring moduleFileName(size_t capacity = kAnyLength);
std::string moduleFileNameNarrow(size_t capacity = kAnyLength);

// The long form of a path; none when the system cannot make one (the path does
// not exist, for example).
std::optional<std::wstring> longPathName(const std::wstring& path, size_t capacity = kAnyLength);
std::optional<std::string> longPathName(const std::string& path, size_t capacity = kAnyLength);

// The 8.3 short form of a path; none when the system cannot make one.
std::optional<std::wstring> shortPathName(const std::wstring& path, size_t capacity = kAnyLength);
std::optional<std::string> shortPathName(const std::string& path, size_t capacity = kAnyLength);

// The full path name of a path (relative to the current directory), and where
// its file name part begins (npos when it ends in a separator). None when the
// system cannot make one.
struct FullPath {
    std::wstring path;
    size_t fileNameAt = std::wstring::npos;
};
struct FullPathNarrow {
    std::string path;
    size_t fileNameAt = std::string::npos;
};
std::optional<FullPath> fullPathName(const std::wstring& path, size_t capacity = kAnyLength);
std::optional<FullPathNarrow> fullPathName(const std::string& path, size_t capacity = kAnyLength);

// An environment variable: none when it is absent (or needs more than
// `capacity` characters), an empty text when it is set to nothing.
std::optional<std::wstring> environmentVariable(const std::wstring& name, size_t capacity = kAnyLength);
std::optional<std::string> environmentVariable(const std::string& name, size_t capacity = kAnyLength);

// The entries ("NAME=value", including the "=C:=C:\..." ones) of the process
// environment block, in the block's order; empty when the system gives none.
std::vector<std::wstring> environmentBlock();
std::vector<std::string> environmentBlockNarrow();
// The same block as one text: every entry followed by its zero, without the
// zero that ends the block.
std::wstring environmentBlockText();
std::string environmentBlockTextNarrow();

}  // namespace runko::platform
