// The string rules of paths, free of system calls: what is relative, runs of
// backslashes, the ".exe" ending, drive roots, ASCII lower case. Backslash is
// the separator.
#pragma once

#include <string>
#include <string_view>

namespace runko::env {

// Relative unless it is "X:\..." or "\\..." (one leading double quote ignored);
// anything shorter than 3 characters (4 with a leading quote) is relative.
bool isRelativePath(std::string_view path);
bool isRelativePath(std::wstring_view path);

// Runs of backslashes become one from `start` on; the first two characters at
// `start` are kept (a network path's leading pair survives).
void collapseBackslashes(std::wstring& text, size_t start);

// At least 5 characters and ending in ".exe", case-insensitive.
bool hasExeExtension(const std::string& path);

// "X:\", "X:\." or "X:\.\." for any first character.
bool isDriveRoot(std::string_view path);
bool isDriveRoot(std::wstring_view path);

// A to Z become a to z; every other character stays.
void lowerAsciiLetters(std::string& text);
void lowerAsciiLetters(std::wstring& text);

}  // namespace runko::env
