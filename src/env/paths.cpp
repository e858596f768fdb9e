/*
 * Works out where the running executable lies, in UTF-16 and in an 8-bit form, and resolves
 * relative paths, lists and canonical names against its directory; it also looks up, lists and
 * deletes files. The executable's paths are computed on first use and its directories are derived
 * from them, both kept in function-local statics, so the returned references stay valid and the
 * values do not change later. Resolving puts a directory in front of a relative path, appends the
 * path and then collapses doubled backslashes.
 */
#include <windows.h>

#include "env/paths.h"

#include "diag/log.h"
#include "env/paths_internal.h"
#include "platform/handles.h"
#include "platform/win32.h"

namespace runko::env {
namespace {

// The directory part of a full path, with its trailing backslash: the system's
// full path with the file part cut off, else the text up to the last backslash.
template <typename Char>
std::basic_string<Char> directoryOf(const std::basic_string<Char>& path) {
    if (auto full = platform::fullPathName(path, kMaxPath)) {
        if (full->fileNameAt != std::basic_string<Char>::npos) full->path.resize(full->fileNameAt);
        return full->path;
    }
    const size_t slash = path.find_last_of(Char('\\'));
    return slash == std::basic_string<Char>::npos ? std::basic_string<Char>() : path.substr(0, slash + 1);
}

std::wstring longFormOf(const std::wstring& path) { return platform::longPathName(path, kMaxPath).value_or(path); }

std::optional<std::wstring> shortFormOf(const std::wstring& path) { return platform::shortPathName(path, kMaxPath); }

// The 8-bit module name as the system's 8-bit call gives it, in its short form
// when the system can make one.
std::string systemNarrowModuleName() {
    std::string name = platform::moduleFileNameNarrow(kMaxPath);
    if (name.empty()) return name;
    return platform::shortPathName(name, kMaxPath).value_or(name);
}

// A lossless 8-bit form of a path that still names an executable.
std::optional<std::string> usableNarrowForm(const std::wstring& path) {
    // A path that lost characters in conversion would name another file or none, so the caller
    // moves on to its next candidate.
    bool lossy = false;
    std::string narrow = platform::toFileCodePage(path, lossy);
    if (lossy || !hasExeExtension(narrow)) return std::nullopt;
    return narrow;
}

const ExecutablePaths& executablePaths() {
    static const ExecutablePaths paths =
        resolveExecutablePaths(platform::moduleFileName(kMaxPath), systemNarrowModuleName);
    return paths;
}

// The first two members hold the same text. They differ from `wide` when the executable's path
// does not fit the code page and its 8-bit form had to come from a short name.
struct ExecutableDirectories {
    std::string narrow;
    std::wstring widened;
    std::wstring wide;
};

const ExecutableDirectories& executableDirectories() {
    static const ExecutableDirectories directories = [] {
        ExecutableDirectories d;
        d.narrow = directoryOf(exePath());
        d.widened = platform::fromFileCodePage(d.narrow);
        d.wide = directoryOf(exePathW());
        return d;
    }();
    return directories;
}

// A directory matches as well as a file, and wildcards in the path match their first hit.
// `lastWrite` is left untouched when nothing is found.
template <typename Char, typename FindFn, typename Data>
bool findFileWith(const std::basic_string<Char>& path, FILETIME* lastWrite, FindFn findFirst, Data& data) {
    platform::UniqueFind find(findFirst(path.c_str(), &data));
    if (!find) return false;
    if (lastWrite) *lastWrite = data.ftLastWriteTime;
    return true;
}

// The path must not be empty, as back() needs a character; emptyDirectory returns early for an
// empty one.
std::string withTrailingBackslash(std::string path) {
    if (path.back() != '\\') path += '\\';
    return path;
}

}  // namespace

// Tries the 8-bit forms from best to worst: the long path itself, its short form, the shell's
// short path, then the system's 8-bit name. The first three must end in ".exe"; the last is taken
// as it comes. It is a callback so that it is asked for only when the others fail.
ExecutablePaths resolveExecutablePaths(const std::wstring& moduleName,
                                       const std::function<std::string()>& systemNarrowName) {
    ExecutablePaths paths;
    paths.wide = longFormOf(moduleName);

    std::optional<std::string> narrow = usableNarrowForm(paths.wide);
    if (!narrow) {
        if (std::optional<std::wstring> shortPath = shortFormOf(paths.wide)) narrow = usableNarrowForm(*shortPath);
    }
    if (!narrow) {
        narrow = shortPathViaShell(paths.wide);
        if (narrow && !hasExeExtension(*narrow)) narrow.reset();
    }
    if (!narrow) narrow = systemNarrowName();

    collapseBackslashes(paths.wide, 0);
    paths.narrow = narrow.value_or(std::string());
    collapseBackslashes(paths.narrow, 0);
    return paths;
}

const std::string& exePath() { return executablePaths().narrow; }
const std::wstring& exePathW() { return executablePaths().wide; }
const std::string& exeDirectory() { return executableDirectories().narrow; }
const std::wstring& exeDirectoryWidened() { return executableDirectories().widened; }
const std::wstring& exeDirectoryW() { return executableDirectories().wide; }

void appendResolvedPath(std::string& target, const std::string& path, const std::string* baseFile) {
    // `baseFile` names a file, not a directory: with "C:\app\conf\run.cfg" as base, "lib\a.jar"
    // becomes "C:\app\conf\lib\a.jar".
    if (isRelativePath(path)) target += baseFile ? directoryOf(*baseFile) : exeDirectory();
    target += path;
    // The whole target is collapsed again; only its first two characters are spared.
    collapseBackslashes(target, 0);
}

// Collapses from the new element on, so a network path appended to "C:\a.jar;" keeps its leading
// pair of backslashes. The caller adds the separator.
void appendResolvedElement(std::string& list, const std::string& path) {
    const size_t start = list.size();
    if (isRelativePath(path)) list += exeDirectory();
    list += path;
    collapseBackslashes(list, start);
}

void appendResolvedPath(std::wstring& target, const std::wstring& path, const std::wstring* baseFile,
                        bool widenedForm) {
    const size_t start = target.size();
    // A base file wins over `widenedForm`, which matters only when the executable's directory is
    // used.
    if (isRelativePath(path)) {
        if (baseFile) {
            target += directoryOf(*baseFile);
        } else {
            target += widenedForm ? exeDirectoryWidened() : exeDirectoryW();
        }
    }
    target += path;
    collapseBackslashes(target, start);
}

std::string resolvePathList(const std::string& list, const std::function<void(const std::string&)>& onElement) {
    std::string resolved;
    size_t begin = 0;
    // Running up to and including the list's size lets the last element end without a semicolon.
    // Empty elements are dropped: ";a;;b;" yields just a and b, joined by one semicolon.
    while (begin <= list.size()) {
        size_t end = list.find(';', begin);
        if (end == std::string::npos) end = list.size();
        if (end > begin) {
            if (!resolved.empty()) resolved += ';';
            // Taken behind the separator, so the callback receives the resolved element alone.
            const size_t elementStart = resolved.size();
            appendResolvedPath(resolved, list.substr(begin, end - begin));
            if (onElement) onElement(resolved.substr(elementStart));
        }
        begin = end + 1;
    }
    return resolved;
}

// Appends to the target. When the system gives no full path, the resolved text is used with its
// case unchanged, whatever `keepCase` says.
void canonicalPath(std::string& target, const std::string& path, bool keepCase) {
    std::string resolved;
    appendResolvedPath(resolved, path);
    std::string full;
    if (auto fullPath = platform::fullPathName(resolved, kMaxPath)) {
        full = std::move(fullPath->path);
        if (!keepCase) {
            // Lower-cased in UTF-16, because a trail byte in a double-byte code page can look like
            // an ASCII capital. If the way back loses characters, the original case stays.
            std::wstring wide = platform::fromFileCodePage(full);
            lowerAsciiLetters(wide);
            bool lossy = false;
            std::string lowered = platform::toFileCodePage(wide, lossy);
            if (!lossy) full = std::move(lowered);
        }
    } else {
        diag::logError(L"could not get canonical path for %S.", resolved);
        full = resolved;
    }
    const size_t start = target.size();
    target += full;
    collapseBackslashes(target, start);
}

// Replaces the target, whereas the 8-bit overload appends to it.
void canonicalPath(std::wstring& target, const std::wstring& path, bool keepCase, bool widenedForm) {
    std::wstring resolved;
    appendResolvedPath(resolved, path, nullptr, widenedForm);
    std::wstring full;
    if (auto fullPath = platform::fullPathName(resolved, kMaxPath)) {
        full = std::move(fullPath->path);
        if (!keepCase) lowerAsciiLetters(full);
    } else {
        diag::logError(L"could not get canonical path for %s.", resolved);
        full = resolved;
    }
    target = std::move(full);
    collapseBackslashes(target, 0);
}

void collapseBackslashes(std::string& text, size_t start) {
    if (start >= text.size()) return;
    // Collapsed in UTF-16: in a double-byte code page a trail byte can have the
    // value of a backslash.
    std::wstring part = platform::fromFileCodePage(std::string_view(text).substr(start));
    // The part already begins at `start`, so its own first two characters are the ones spared.
    collapseBackslashes(part, 0);
    bool lossy = false;
    std::string collapsed = platform::toFileCodePage(part, lossy);
    // Leaves the text uncollapsed rather than damage characters the code page cannot hold.
    if (lossy) return;
    text.replace(start, std::string::npos, collapsed);
}

// FindFirstFile finds no entry for a drive's root, so a root counts as existing by its form alone,
// even when the drive is absent.
bool pathExists(const std::string& path) { return isDriveRoot(std::string_view(path)) || findFile(path); }
bool pathExists(const std::wstring& path) { return isDriveRoot(std::wstring_view(path)) || findFile(path); }

bool findFile(const std::string& path, FILETIME* lastWrite) {
    WIN32_FIND_DATAA data;
    return findFileWith(path, lastWrite, FindFirstFileA, data);
}

bool findFile(const std::wstring& path, FILETIME* lastWrite) {
    WIN32_FIND_DATAW data;
    return findFileWith(path, lastWrite, FindFirstFileW, data);
}

std::vector<std::string> listFilesByExtension(const std::string& directory, const std::string& extension) {
    std::string pattern = directory + "\\*";
    // "jar" and ".jar" both give "\*.jar"; an empty extension gives "\*.", which matches names
    // without one. The names returned carry no directory, and matching subdirectories are among
    // them.
    if (extension.empty() || extension[0] != '.') pattern += '.';
    pattern += extension;

    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    platform::UniqueFind find(FindFirstFileA(pattern.c_str(), &data));
    if (!find) return names;
    do {
        names.emplace_back(data.cFileName);
    } while (FindNextFileA(find.get(), &data));
    return names;
}

// Deletes the contents but keeps the directory itself. `depth` is the number of levels below it
// that are emptied too: at 0 a subdirectory goes only if it is already empty. Failures do not stop
// the loop; they are collected in whichever lists the caller passes.
void emptyDirectory(const std::string& directory, int depth, std::vector<std::string>* filesNotDeleted,
                    std::vector<std::string>* directoriesNotRemoved) {
    // Refuses an empty name and whatever starts with a dot, so "." and ".." can never be emptied.
    if (directory.empty() || directory[0] == '.') return;
    diag::logMessage(L"emptying %S", directory);

    const std::string prefix = withTrailingBackslash(directory);
    WIN32_FIND_DATAA data;
    platform::UniqueFind find(FindFirstFileA((prefix + "*.*").c_str(), &data));
    if (!find) return;
    do {
        const std::string name = data.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = prefix + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            diag::logMessage(L"attempting to remove %S (%d)", path, depth);
            // A link or junction is removed itself: descending into it would
            // delete the files of whatever it points at.
            const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            if (depth > 0 && !link) emptyDirectory(path, depth - 1, filesNotDeleted, directoriesNotRemoved);
            // The nested call has closed its search handle by now; an open one would keep the
            // directory from going away.
            if (!RemoveDirectoryA(path.c_str()) && directoriesNotRemoved) directoriesNotRemoved->push_back(path);
        } else {
            diag::logMessage(L"attempting to delete %S", path);
            if (!DeleteFileA(path.c_str()) && filesNotDeleted) filesNotDeleted->push_back(path);
        }
    } while (FindNextFileA(find.get(), &data));
}

}  // namespace runko::env
