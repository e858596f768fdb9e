// Path utilities. Paths exist in two forms side by side: 8-bit in the file code
// page (what the JVM, the configuration and 8-bit system calls receive) and
// UTF-16. Backslash is the separator. Nothing here ends the process: on failure
// each operation falls back to a usable string.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "env/path_rules.h"
#include "platform/codepage.h"

namespace runko::env {

inline constexpr size_t kMaxPath = 6000;

// The running executable, computed once. exePathW is the long form; exePath an
// 8-bit form usable by 8-bit file calls (long form, else 8.3 short form, else
// the command interpreter's short form, else the system's 8-bit module name).
const std::string& exePath();
const std::wstring& exePathW();
// The executable's directory with a trailing backslash: 8-bit, the 8-bit form
// widened by the file code page, and the true UTF-16 form.
const std::string& exeDirectory();
const std::wstring& exeDirectoryWidened();
const std::wstring& exeDirectoryW();

// Appends the path, made absolute against the base file's directory (when
// given) or the executable directory, then collapses doubled backslashes.
void appendResolvedPath(std::string& target, const std::string& path, const std::string* baseFile = nullptr);
void appendResolvedPath(std::wstring& target, const std::wstring& path, const std::wstring* baseFile = nullptr,
                        bool widenedForm = false);

// Appends one element to a ';'-separated list that is built element by
// element (the class path): the path made absolute against the executable
// directory, with doubled backslashes collapsed in the appended text only.
// What the list held before stays as it is (a network path's leading pair, a
// value taken as written), and a list of n elements costs n appends instead of
// n collapses of the whole list.
void appendResolvedElement(std::string& list, const std::string& path);

// Every element of a ';'-separated list made absolute; the callback sees each.
std::string resolvePathList(const std::string& list,
                            const std::function<void(const std::string&)>& onElement = nullptr);

// Full, normalised path (lower-cased unless keepCase). The 8-bit form appends
// to the target, the UTF-16 form replaces the target.
void canonicalPath(std::string& target, const std::string& path, bool keepCase);
void canonicalPath(std::wstring& target, const std::wstring& path, bool keepCase, bool widenedForm = false);

// collapseBackslashes for 8-bit text, collapsed in UTF-16 (path_rules.h).
void collapseBackslashes(std::string& text, size_t start);

// True for an existing file or directory, or a drive root ("X:\").
bool pathExists(const std::string& path);
bool pathExists(const std::wstring& path);
// File search for a path or pattern; optionally the match's last-write time.
bool findFile(const std::string& path, FILETIME* lastWrite = nullptr);
bool findFile(const std::wstring& path, FILETIME* lastWrite = nullptr);

// Names of the entries of a directory that end in the extension ("jar" or
// ".jar"), in the order the system returns them.
std::vector<std::string> listFilesByExtension(const std::string& directory, const std::string& extension);

// Deletes the files and subdirectories of a directory, descending `depth`
// levels; what could not be deleted is added to the lists. The directory itself
// stays.
void emptyDirectory(const std::string& directory, int depth, std::vector<std::string>* filesNotDeleted = nullptr,
                    std::vector<std::string>* directoriesNotRemoved = nullptr);

// The 8.3 short form of a path as the command interpreter reports it; none on
// failure.
std::optional<std::string> shortPathViaShell(const std::wstring& path);

}  // namespace runko::env
