#include <windows.h>

#include "env/tempdir.h"

#include <sddl.h>

#include <cstdlib>
#include <ctime>
#include <optional>

#include "core/config.h"
#include "core/messages.h"
#include "diag/errors.h"
#include "diag/log.h"
#include "env/paths.h"
#include "env/private_dir_owner.h"
#include "env/tempdir_search.h"
#include "platform/handles.h"
#include "platform/win32.h"

namespace runko::env {
namespace {

// Sizes an array that searchBaseTempDirectory indexes by source, so WindowsDirectory has to stay
// the highest enumerator.
constexpr size_t kSourceCount = size_t(TempSource::WindowsDirectory) + 1;

// True when a "!" ends a component of the path: "C:\a!\b" and "C:\a!" match, "C:\a!b" does not.
template <typename Char>
bool hasBang(const std::basic_string<Char>& path) {
    static const Char bangSeparator[] = {'!', '\\', 0};
    return path.find(bangSeparator) != std::basic_string<Char>::npos || (!path.empty() && path.back() == Char('!'));
}

// The process id lets processes that start in the same second get different seeds. Calls within
// one second in the same process restart the same sequence, so the next rand() repeats its number
// and a probe name can come up again.
void seedFromProcessAndTime() {
    const unsigned long long seed =
        static_cast<unsigned long long>(GetCurrentProcessId()) * static_cast<unsigned long long>(std::time(nullptr));
    std::srand(static_cast<unsigned>(seed));
}

bool isDirectory(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so the directory bit alone would report a missing
    // path as a directory.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
bool isDirectory(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The long form within 6000 characters; none when the system gives none.
template <typename Char>
std::optional<std::basic_string<Char>> longFormOf(const std::basic_string<Char>& path) {
    return platform::longPathName(path, kMaxPath);
}

// The path mapped to precomposed characters (destination of 5999 characters);
// empty when the mapping fails.
std::wstring precomposed(const std::wstring& path) {
    std::wstring mapped(kMaxPath - 1, L'\0');
    // The source length is passed, so the result counts no terminator and can be compared with
    // path.size() directly.
    const int length = FoldStringW(MAP_PRECOMPOSED, path.c_str(), int(path.size()), mapped.data(), int(mapped.size()));
    mapped.resize(length > 0 ? size_t(length) : 0);
    return mapped;
}

// False (after logging) when the precomposed form has another length: such a
// path would not survive the round trip through normalising code.
bool keepsLengthWhenPrecomposed(const std::wstring& path, const wchar_t* logFormat) {
    const std::wstring mapped = precomposed(path);
    // "cafe" followed by a combining acute accent has 5 characters and maps to 4, so it is
    // refused. A failed mapping gives length 0 and is refused too, as is an empty path.
    if (!path.empty() && mapped.size() == path.size()) return true;
    diag::logMessage(logFormat, mapped, mapped.size(), path, path.size());
    return false;
}

// Shell folder functions, looked up once by name; either may be missing.
using FolderPathA = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR);
using FolderPathW = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
struct ShellFolderFunctions {
    FolderPathA narrow = nullptr;
    FolderPathW wide = nullptr;
};

template <typename Fn>
Fn procAddress(HMODULE module, const char* name) {
    // A library that did not load and a missing export both end as null, so shellFolder has a
    // single test to make.
    if (!module) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

const ShellFolderFunctions& shellFolderFunctions() {
    static const ShellFolderFunctions functions = [] {
        // Held for the rest of the process, like every process-wide item.
        static const platform::UniqueModule shell32(LoadLibraryW(L"shell32.dll"));
        ShellFolderFunctions f;
        f.narrow = procAddress<FolderPathA>(shell32.get(), "SHGetFolderPathA");
        f.wide = procAddress<FolderPathW>(shell32.get(), "SHGetFolderPathW");
        return f;
    }();
    return functions;
}

constexpr int kLocalAppDataFolder = 28;   // per-user local application data
constexpr int kCommonAppDataFolder = 35;  // all-users application data
constexpr int kProgramFilesFolder = 38;
constexpr int kProgramFilesX86Folder = 42;
constexpr DWORD kFolderCurrentValue = 0;

// Asks the shell for a folder; false when the function is missing, the call gives anything but
// S_OK, or the path is empty. Success codes other than S_OK count as failure too, because the
// shell uses one for a folder that does not exist.
bool shellFolder(int folder, std::string& out) {
    const FolderPathA fn = shellFolderFunctions().narrow;
    if (!fn) return false;
    std::string path(kMaxPath, '\0');
    if (fn(nullptr, folder, nullptr, kFolderCurrentValue, path.data()) != S_OK) return false;
    // The call reports no length, so the text is cut at its first zero.
    path.resize(path.find('\0'));
    out = path;
    return !out.empty();
}
bool shellFolder(int folder, std::wstring& out) {
    const FolderPathW fn = shellFolderFunctions().wide;
    if (!fn) return false;
    std::wstring path(kMaxPath, L'\0');
    if (fn(nullptr, folder, nullptr, kFolderCurrentValue, path.data()) != S_OK) return false;
    path.resize(path.find(L'\0'));
    out = path;
    return !out.empty();
}

// A variable's value read into `capacity` characters; false when missing,
// empty or longer.
template <typename Char>
bool environmentValue(const Char* name, std::basic_string<Char>& out, size_t capacity = kMaxPath) {
    const std::optional<std::basic_string<Char>> value =
        platform::environmentVariable(std::basic_string<Char>(name), capacity);
    // An empty value counts as missing: with a suffix appended it would become
    // "\AppData\Local\Temp", a path on whatever drive is current.
    if (!value || value->empty()) return false;
    out = *value;
    return true;
}

template <typename Char, typename Function>
bool tempPathFrom(Function preferred, Function fallback, std::basic_string<Char>& out) {
    const Function function = preferred ? preferred : fallback;
    if (!function) return false;
    std::basic_string<Char> path(kMaxPath, Char(0));
    const DWORD length = function(DWORD(path.size()), path.data());
    if (length == 0 || length >= path.size()) return false;
    out = path.substr(0, length);
    return true;
}

bool systemTempPath(std::string& out) { return systemTempPathWith(systemTempPathFunctions(), out); }
bool systemTempPath(std::wstring& out) { return systemTempPathWith(systemTempPathFunctions(), out); }

bool windowsDirectory(std::string& out) {
    std::string path(kMaxPath, '\0');
    const UINT length = GetWindowsDirectoryA(path.data(), UINT(path.size()));
    if (length == 0 || length >= path.size()) return false;
    out = path.substr(0, length);
    return true;
}
bool windowsDirectory(std::wstring& out) {
    std::wstring path(kMaxPath, L'\0');
    const UINT length = GetWindowsDirectoryW(path.data(), UINT(path.size()));
    if (length == 0 || length >= path.size()) return false;
    out = path.substr(0, length);
    return true;
}

// The result is dropped on purpose of the flow: a directory that already exists makes the call
// fail as well, and the write test later decides whether the path is usable.
void createDirectory(const std::string& path) { CreateDirectoryA(path.c_str(), nullptr); }
void createDirectory(const std::wstring& path) { CreateDirectoryW(path.c_str(), nullptr); }

// The texts of the sources in either character type.
template <typename Char>
struct SourceTexts;
// The two specialisations must hold the same texts, because the search reads one source through
// both and expects the same directory from each.
template <>
struct SourceTexts<char> {
    static constexpr const char* userProfile = "USERPROFILE";
    static constexpr const char* homeDrive = "HOMEDRIVE";
    static constexpr const char* homePath = "HOMEPATH";
    static constexpr const char* profileTemp = "\\AppData\\Local\\Temp";
    static constexpr const char* ostrand = "\\ostrand";
    static constexpr const char* localSuffix = "\\t";
    static constexpr const char* temp = "\\temp";
    static constexpr const char* cTemp = "c:\\temp";
    static constexpr const char* cTmp = "c:\\tmp";
};
template <>
struct SourceTexts<wchar_t> {
    static constexpr const wchar_t* userProfile = L"USERPROFILE";
    static constexpr const wchar_t* homeDrive = L"HOMEDRIVE";
    static constexpr const wchar_t* homePath = L"HOMEPATH";
    static constexpr const wchar_t* profileTemp = L"\\AppData\\Local\\Temp";
    static constexpr const wchar_t* ostrand = L"\\ostrand";
    static constexpr const wchar_t* localSuffix = L"\\t";
    static constexpr const wchar_t* temp = L"\\temp";
    static constexpr const wchar_t* cTemp = L"c:\\temp";
    static constexpr const wchar_t* cTmp = L"c:\\tmp";
};

// An application data folder with "\ostrand" (created at once) and a suffix.
template <typename Char>
bool ostrandFolder(int folder, const Char* suffix, std::basic_string<Char>& out) {
    using T = SourceTexts<Char>;
    if (!shellFolder(folder, out)) return false;
    out += T::ostrand;
    // CreateDirectory makes one level at a time, so the parent has to exist before the suffixed
    // directory can be made. With local application data this call makes "...\ostrand", and
    // "...\ostrand\t" is left to checkTempCandidate.
    createDirectory(out);
    out += suffix;
    return true;
}

// Builds the path of a source without testing that it exists. On false, out may already hold a
// part, such as HOMEDRIVE when HOMEPATH is missing, so the caller must drop it.
template <typename Char>
bool readSource(TempSource source, std::basic_string<Char>& out) {
    using T = SourceTexts<Char>;
    switch (source) {
        case TempSource::LocalAppData:
            return ostrandFolder(kLocalAppDataFolder, T::localSuffix, out);
        case TempSource::SystemTemp:
            return systemTempPath(out);
        case TempSource::UserProfileTemp:
            if (!environmentValue(T::userProfile, out)) return false;
            out += T::profileTemp;
            return true;
        case TempSource::HomeDirectory: {
            std::basic_string<Char> homePath;
            // HOMEPATH goes into the rest of the buffer behind HOMEDRIVE.
            if (!environmentValue(T::homeDrive, out)) return false;
            // With "C:" in out, 6000 - 2 = 5998 characters remain for HOMEPATH; a value of
            // "\Users\x" then gives "C:\Users\x".
            if (!environmentValue(T::homePath, homePath, kMaxPath - out.size())) return false;
            out += homePath;
            return true;
        }
        case TempSource::CommonAppData:
            return ostrandFolder(kCommonAppDataFolder, T::temp, out);
        case TempSource::WindowsTemp:
            if (!windowsDirectory(out)) return false;
            out += T::temp;
            return true;
        case TempSource::CTemp:
            out = T::cTemp;
            return true;
        case TempSource::CTmp:
            out = T::cTmp;
            return true;
        case TempSource::WindowsDirectory:
            return windowsDirectory(out);
    }
    return false;
}

// Tests write access by doing it: a directory is created under the path, looked up and removed.
// For "C:\temp", process 1234 and random number 567 the probe is "C:\temp\rkotw1234567". A path
// that already ends in a backslash gives a doubled one, which Windows accepts.
template <typename Char>
bool passesWriteTestOf(const std::basic_string<Char>& path) {
    seedFromProcessAndTime();
    std::basic_string<Char> probe;
    if constexpr (sizeof(Char) == 1) {
        probe = diag::formatNarrow("%s\\rkotw%d%d", path, GetCurrentProcessId(), std::rand());
    } else {
        probe = diag::formatWide(L"%s\\rkotw%d%d", path, GetCurrentProcessId(), std::rand());
    }
    auto removeDirectory = [](const std::basic_string<Char>& p) {
        if constexpr (sizeof(Char) == 1) {
            RemoveDirectoryA(p.c_str());
        } else {
            RemoveDirectoryW(p.c_str());
        }
    };
    // Clears a leftover probe of the same name, which would make the creation below fail and the
    // directory look unwritable.
    removeDirectory(probe);
    bool created;
    if constexpr (sizeof(Char) == 1) {
        created = CreateDirectoryA(probe.c_str(), nullptr) != FALSE;
    } else {
        created = CreateDirectoryW(probe.c_str(), nullptr) != FALSE;
    }
    if (!created) return false;
    // The new directory is looked up again by the same text, so a path passes only if what was
    // created under it can also be found under it.
    const bool exists = isDirectory(probe);
    removeDirectory(probe);
    return exists;
}

std::optional<BaseTempDir>& baseTempDir() {
    static std::optional<BaseTempDir> directory;
    return directory;
}

// The base directory, searched for on the first request and again after a
// failed search.
const BaseTempDir* findBaseTempDir() {
    std::optional<BaseTempDir>& directory = baseTempDir();
    // The configuration is read only when a search runs, so changing either key after a successful
    // search has no effect.
    if (!directory) {
        const bool useLong = core::configInt(core::Key::LongTempPath) != 0;
        const bool localAppDataFirst = core::configInt(core::Key::LocalAppDataTemp) != 0;
        directory = searchBaseTempDirectory(baseTempCandidates(useLong, localAppDataFirst), systemTempPathReader());
    }
    // Points into the static optional, so the caller may keep using it after this function
    // returns.
    return directory ? &*directory : nullptr;
}

// The empty file whose name the private directory's name was made from; it
// goes together with the directory. Never destroyed, like the path below.
std::string& reservedFileName() {
    static auto* name = new std::string;
    return *name;
}

// Never destroyed: the JVM's exit hook may remove the directory after static
// destructors have run.
std::string& privateTempDirPath() {
    static auto* path = new std::string;
    return *path;
}

// Deletes the files of a directory and, `depth` levels down, its
// subdirectories; logs nothing.
void removeTreeQuietly(const std::string& directory, int depth) {
    WIN32_FIND_DATAA entry;
    platform::UniqueFind search(FindFirstFileA((directory + "\\*.*").c_str(), &entry));
    if (!search) return;
    do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = directory + "\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // Never into a link or junction: only the link itself goes.
            const bool link = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            // With depth 1 on D, the files in D and in D\s are deleted, but D\s\t is not entered
            // because depth has reached 0 there.
            if (depth > 0 && !link) removeTreeQuietly(path, depth - 1);
            // Works only on an empty directory, so one with contents left below the depth limit
            // stays, and so do its parents.
            RemoveDirectoryA(path.c_str());
        } else {
            DeleteFileA(path.c_str());
        }
    } while (FindNextFileA(search.get(), &entry));
}

}  // namespace

// The order is the order of preference, since the search takes the first candidate that passes.
// The entries at the end name earlier sources again as retries with looser checks. The list has 12
// entries, or 14 with localAppDataFirst, so the index stored in BaseTempDir::candidate stands for
// different sources depending on that flag.
std::vector<TempCandidate> baseTempCandidates(bool useLongPaths, bool localAppDataFirst) {
    const bool L = useLongPaths;
    std::vector<TempCandidate> candidates;
    if (localAppDataFirst) candidates.push_back({TempSource::LocalAppData, true, true, L, false});
    candidates.insert(candidates.end(), {
                                            {TempSource::SystemTemp, true, true, L, false},
                                            {TempSource::UserProfileTemp, false, true, L, false},
                                            {TempSource::HomeDirectory, false, true, L, false},
                                            {TempSource::CommonAppData, true, true, L, false},
                                            {TempSource::WindowsTemp, false, false, false, false},
                                            {TempSource::CTemp, false, false, false, false},
                                            {TempSource::CTmp, false, false, false, false},
                                            {TempSource::WindowsDirectory, false, false, false, false},
                                            {TempSource::CTmp, true, false, false, false},
                                        });
    if (localAppDataFirst) candidates.push_back({TempSource::LocalAppData, true, false, L, true});
    candidates.insert(candidates.end(), {
                                            {TempSource::SystemTemp, true, false, L, true},
                                            {TempSource::UserProfileTemp, false, false, L, true},
                                            {TempSource::HomeDirectory, false, false, L, true},
                                        });
    return candidates;
}

// Pairs the two readers of the real system sources. The search receives them as a parameter and
// calls both with the same source, so it never touches the environment or the shell itself.
TempPathReader systemTempPathReader() {
    return TempPathReader{
        [](TempSource source, std::string& out) { return readSource<char>(source, out); },
        [](TempSource source, std::wstring& out) { return readSource<wchar_t>(source, out); },
    };
}

// Checks the 8-bit form and may replace path with its long form, so the caller must use path as it
// stands afterwards. A "!" is reported separately from a plain failure because the search
// remembers it for the retries.
CandidateResult checkTempCandidate(std::string& path, bool create, bool strict, bool useLong) {
    CandidateResult result;
    if (path.empty()) return result;
    // Comes before the long form is asked for, because the system can expand only a path that
    // exists.
    if (create) createDirectory(path);
    if (hasBang(path)) {
        result.bang = true;
        return result;
    }
    if (strict || useLong) {
        // Having no long form is no failure: the path stays as it is and the write test decides.
        if (std::optional<std::string> longPath = longFormOf(path)) {
            if (hasBang(*longPath)) {
                result.bang = true;
                return result;
            }
            if (longPath->find('?') != std::string::npos) {
                // A character of the long form has no 8-bit representation.
                if (strict) return result;
            } else if (useLong && *longPath != path) {
                // For example, "C:\PROGRA~1\T" becomes "C:\Program Files\T". If the long form
                // holds a "?" and the check is not strict, the short form is kept, as it can still
                // be written in 8 bits.
                diag::logMessage(L"using long path %S", *longPath);
                path = *longPath;
            }
        }
    }
    result.passed = passesWriteTest(path);
    return result;
}

// The UTF-16 counterpart leaves path as it was read. The length test on the path applies even when
// strict is false; strict adds the same tests on the long form.
CandidateResult checkTempCandidate(const std::wstring& path, bool create, bool strict) {
    CandidateResult result;
    if (path.empty()) return result;
    if (create) createDirectory(path);
    if (hasBang(path)) {
        result.bang = true;
        return result;
    }
    if (!keepsLengthWhenPrecomposed(path, L"folding error %s %d %s %d")) return result;
    if (strict) {
        if (std::optional<std::wstring> longPath = longFormOf(path)) {
            if (hasBang(*longPath)) {
                result.bang = true;
                return result;
            }
            if (longPath->find(L'?') != std::wstring::npos) return result;
            if (!keepsLengthWhenPrecomposed(*longPath, L"folding error2 %s %d %s %d")) return result;
        }
    }
    result.passed = passesWriteTest(path);
    return result;
}

bool passesWriteTest(const std::string& path) { return passesWriteTestOf(path); }
bool passesWriteTest(const std::wstring& path) { return passesWriteTestOf(path); }

// Returns the first candidate whose 8-bit and UTF-16 forms both pass, or none. The two forms are
// checked in turn, so when the 8-bit form fails the UTF-16 form is neither created nor probed.
std::optional<BaseTempDir> searchBaseTempDirectory(const std::vector<TempCandidate>& candidates,
                                                   const TempPathReader& reader) {
    bool bang[kSourceCount] = {};
    for (size_t i = 0; i < candidates.size(); ++i) {
        const TempCandidate& c = candidates[i];
        const size_t source = size_t(c.source);
        // The "!" test does not depend on strictness, so a retry of such a source would be refused
        // again.
        if (c.retry && bang[source]) continue;
        // A fresh object for each candidate keeps a half-read path from reaching the next one.
        BaseTempDir found;
        if (!reader.narrow(c.source, found.narrow) || found.narrow.empty()) continue;
        if (!reader.wide(c.source, found.wide) || found.wide.empty()) continue;

        const CandidateResult narrow = checkTempCandidate(found.narrow, c.create, c.strict, c.useLong);
        // Joined with the old value because a source can come twice outside the retries, as CTmp
        // does, and a later check without a "!" must not erase an earlier finding.
        if (!c.retry) bang[source] = bang[source] || narrow.bang;
        if (!narrow.passed) continue;
        const CandidateResult wide = checkTempCandidate(found.wide, c.create, c.strict);
        if (!c.retry) bang[source] = bang[source] || wide.bang;
        if (!wide.passed) continue;
        found.candidate = i;
        return found;
    }
    return std::nullopt;
}

// Builds the descriptor from its text form. The system allocates it with LocalAlloc, and the
// returned UniqueLocal takes it over; on failure the result is empty and error holds the reason,
// otherwise error is 0.
platform::UniqueLocal privateDirSecurityDescriptor(DWORD& error) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    error = 0;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kPrivateDirSddl, SDDL_REVISION_1, &descriptor, nullptr)) {
        error = GetLastError();
        return platform::UniqueLocal();
    }
    return platform::UniqueLocal(descriptor);
}

std::string tempDirectory() {
    const BaseTempDir* directory = findBaseTempDir();
    // The next line dereferences the pointer, so this relies on failWithMessage not returning.
    if (!directory) core::failWithMessage(core::Msg::NeedPowerUser);
    return directory->narrow;
}

// With failIfNone false, an empty string means that no base directory was found, and callers have
// to test for it.
std::wstring tempDirectoryW(bool failIfNone) {
    const BaseTempDir* directory = findBaseTempDir();
    if (directory) return directory->wide;
    if (failIfNone) core::failWithMessage(core::Msg::NeedPowerUser);
    return std::wstring();
}

std::string reserveTempFileName() {
    std::string directory = tempDirectory();
    diag::logMessage(L"tempPath is %S", directory);
    std::string name(kMaxPath, '\0');
    // The 0 makes the system choose a number and create the empty file, so the name is taken from
    // then on. The fallback below only composes a name, such as "C:\Temp\rko4711", and creates no
    // file.
    if (GetTempFileNameA(directory.c_str(), "rko", 0, name.data()) != 0) {
        name.resize(name.find('\0'));
    } else {
        const DWORD error = GetLastError();
        diag::logMessage(L"GetTempFileName failed (last error %d)", error);
        if (directory.empty() || (directory.back() != '\\' && directory.back() != '/')) directory += '\\';
        seedFromProcessAndTime();
        name = diag::formatNarrow("%srko%d", directory, std::rand());
    }
    diag::logMessage(L"tempFile is %S", name);
    return name;
}

TempPathFunctions systemTempPathFunctions() {
    static const TempPathFunctions functions = [] {
        const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
        TempPathFunctions f;
        f.preferredA = procAddress<TempPathFunctionA>(kernel32, "GetTempPath2A");
        f.preferredW = procAddress<TempPathFunctionW>(kernel32, "GetTempPath2W");
        f.fallbackA = GetTempPathA;
        f.fallbackW = GetTempPathW;
        return f;
    }();
    return functions;
}

bool systemTempPathWith(const TempPathFunctions& functions, std::string& out) {
    return tempPathFrom<char>(functions.preferredA, functions.fallbackA, out);
}
bool systemTempPathWith(const TempPathFunctions& functions, std::wstring& out) {
    return tempPathFrom<wchar_t>(functions.preferredW, functions.fallbackW, out);
}

void createPrivateTempDir() { createPrivateTempDirWith(privateDirSecurityDescriptor); }

void createPrivateTempDirWith(DescriptorSource descriptorSource) {
    std::string& privatePath = privateTempDirPath();
    DWORD descriptorError = 0;
    const platform::UniqueLocal descriptor = descriptorSource(descriptorError);
    if (!descriptor) {
        diag::logMessage(L"Failed to create security descriptor %d", descriptorError);
        privatePath.clear();
        core::failWithMessage(core::Msg::InternalError, std::string(core::internal_error::kPrivateTempDir));
    }
    for (int attempt = 0; attempt < 10; ++attempt) {
        const std::string reserved = reserveTempFileName();
        const std::string path = diag::formatNarrow("%s_dir%lld", reserved, static_cast<long long>(std::time(nullptr)));
        diag::logMessage(L"Temp dir3: %S", path);

        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
        const BOOL created = CreateDirectoryA(path.c_str(), &attributes);
        const DWORD error = created ? 0 : GetLastError();
        if (created) {
            privatePath = path;
            reservedFileName() = reserved;
            writeOwnerMarker(reserved);
            diag::addExitAction(removePrivateTempDir);
            return;
        }
        diag::logMessage(L"Could not create dir (%d)", error);
    }
    privatePath.clear();
    core::failWithMessage(core::Msg::InternalError, std::string(core::internal_error::kPrivateTempDir));
}

const std::string& privateTempDir() { return privateTempDirPath(); }

// Forgets the directory without touching the disk; after this both removal functions return at
// once.
void clearPrivateTempDir() {
    privateTempDirPath().clear();
    reservedFileName().clear();
}

void removePrivateTempDir() {
    const std::string& directory = privateTempDirPath();
    if (directory.empty()) return;
    emptyDirectory(directory, 1);
    // The reserved file holds the owner marker: while the directory stays (a
    // file in it still open), so does the marker that lets another process
    // remove it once this one is gone.
    if (RemoveDirectoryA(directory.c_str()) && !reservedFileName().empty()) DeleteFileA(reservedFileName().c_str());
}

void removePrivateTempDirQuietly() {
    const std::string& directory = privateTempDirPath();
    if (directory.empty() || directory[0] == '.') return;
    removeTreeQuietly(directory, 1);
    if (RemoveDirectoryA(directory.c_str()) && !reservedFileName().empty()) DeleteFileA(reservedFileName().c_str());
}

namespace {
// Passes false so that a missing base directory gives the log an empty string instead of the
// failure message.
std::wstring logDirectoryFromTempDirectory() { return tempDirectoryW(false); }
}  // namespace

void useTempDirectoryForLog() { diag::setLogDirectorySource(logDirectoryFromTempDirectory); }

std::wstring commonAppDataFolder() {
    std::wstring folder;
    return shellFolder(kCommonAppDataFolder, folder) ? folder : std::wstring();
}

std::vector<std::wstring> programFilesFolders() {
    std::vector<std::wstring> folders;
    for (int id : {kProgramFilesFolder, kProgramFilesX86Folder}) {
        std::wstring folder;
        if (shellFolder(id, folder)) folders.push_back(folder);
    }
    return folders;
}

}  // namespace runko::env
