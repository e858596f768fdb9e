#include "service/output_folders.h"

#include "core/launch_state.h"
#include "diag/console.h"
#include "env/expand.h"
#include "env/paths.h"
#include "env/tempdir.h"
#include "platform/handles.h"
#include "platform/win32.h"
#include "service/data_folder.h"
#include "service/service_inputs.h"
#include "service/supervision_config.h"

namespace runko::service {
namespace {

// Entries looked at below one folder before it counts as not checked.
constexpr size_t kMaxEntries = 20000;
constexpr int kMaxDepth = 32;

// An output or error file's name as the service child will resolve it; empty
// when it is not passed or holds what only the running service can expand.
std::wstring placedOutputFile(bool passed, std::wstring name) {
    if (!passed) return L"";
    if (name.empty() || name[0] == L'$' || name.find(L"TEMPDIR") != std::wstring::npos) return L"";
    env::expandVariablesW(name, false);
    if (name.find_first_of(L"%$") != std::wstring::npos) return L"";
    return name;
}

// The long form of a path's existing part, so that an 8.3 name compares
// equal to the executable's folder.
std::wstring longForm(const std::wstring& path) {
    std::wstring existing = path, rest;
    while (!env::pathExists(existing)) {
        const size_t slash = existing.find_last_of(L'\\');
        if (slash == std::wstring::npos || slash < 3) return path;
        rest = existing.substr(slash) + rest;
        existing.resize(slash);
    }
    const std::optional<std::wstring> full = platform::longPathName(existing);
    return full ? *full + rest : path;
}

// The first link among the folder and the folders above it.
std::wstring linkOnPath(const std::wstring& folder) {
    for (size_t slash = folder.find(L'\\', 3);; slash = folder.find(L'\\', slash + 1)) {
        const std::wstring prefix = folder.substr(0, slash);
        if (isLink(GetFileAttributesW(prefix.c_str()))) return prefix;
        if (slash == std::wstring::npos) return L"";
    }
}

// How many names a file has (0 when it cannot be read): one more than one
// means a grant propagated to it would reach another folder's file too.
DWORD nameCount(const std::wstring& file) {
    platform::UniqueFile handle(CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    return handle && GetFileInformationByHandle(handle.get(), &info) ? info.nNumberOfLinks : 0;
}

// Lists the folder `path` (which it changes and gives back as it was);
// names below the folder checked begin after `top`.
void listBelow(std::wstring& path, size_t top, int depth, size_t& entries, FolderContents& contents) {
    if (depth > kMaxDepth) {
        contents.complete = false;
        return;
    }
    const size_t length = path.size();
    WIN32_FIND_DATAW found;
    platform::UniqueFind find(FindFirstFileW((path + L"\\*").c_str(), &found));
    if (!find) {
        // A folder still to be made holds nothing.
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) contents.complete = false;
        return;
    }
    do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if (++entries > kMaxEntries) {
            contents.complete = false;
            return;
        }
        path += L'\\';
        path += name;
        if (isLink(found.dwFileAttributes)) {
            if (contents.link.empty()) contents.link = path;
        } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            listBelow(path, top, depth + 1, entries, contents);
        } else {
            if (contents.code.empty() && isCodeName(path.substr(top + 1))) contents.code = path.substr(top + 1);
            const DWORD names = nameCount(path);
            if (names == 0) contents.complete = false;
            if (names > 1 && contents.link.empty()) contents.link = path;
        }
        path.resize(length);
    } while (FindNextFileW(find.get(), &found));
}

GrantPlaces grantPlaces() {
    GrantPlaces places;
    // Both end in a backslash.
    places.exeFolder = env::exeDirectoryW();
    places.exeFolder.pop_back();
    wchar_t windows[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    if (length > 0 && length < MAX_PATH) places.windowsFolder = windows;
    places.systemFolders = env::programFilesFolders();
    places.systemFolders.push_back(serviceDataFolder(L""));
    places.systemFolders.back().pop_back();
    if (const auto drive = platform::environmentVariable(L"SystemDrive")) {
        places.systemFolders.push_back(*drive + L"\\Users");
    }
    return places;
}

bool createFolders(const std::wstring& folder) {
    for (size_t slash = folder.find(L'\\', 3);; slash = folder.find(L'\\', slash + 1)) {
        const std::wstring prefix = folder.substr(0, slash);
        if (!CreateDirectoryW(prefix.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
        if (slash == std::wstring::npos) return true;
    }
}

// Creates the folder and grants the account modify rights on it; the system
// error, or 0.
DWORD createAndGrant(const std::wstring& folder, PSID sid) {
    if (!sid) return ERROR_NONE_MAPPED;  // the account is not known
    if (!createFolders(folder)) return GetLastError();
    return grantModifyOnFolder(folder, sid);
}

void grantOrWarn(const WrittenFolder& written, const GrantPlaces& places, const ServiceAccount& account, PSID sid,
                 const std::wstring& serviceName) {
    const std::string where = wherePhrase(written.files);
    const std::wstring folder = longForm(written.folder);
    // The file system is looked at only where the places allow a grant: never
    // on a network folder.
    GrantRefusal refusal = placeRefusal(folder, places);
    if (!refusal.reason) refusal = contentsRefusal(folderContents(folder));
    if (refusal.reason) {
        const std::wstring detail = refusal.detail.empty() ? L"" : L" (" + refusal.detail + L")";
        diag::printOut(
            "Warning: account '%S' gets no rights on %S, %s: %s%S. Use a folder of the service's own instead, for "
            "example below %S.\n",
            account.name, folder, where, refusal.reason, detail, serviceDataFolder(serviceName));
    } else if (const DWORD error = createAndGrant(folder, sid)) {
        diag::printOut("Warning: could not grant account '%S' modify rights on %S, %s (error %d).\n", account.name,
                       folder, where, error);
    } else {
        diag::printOut("Granted account '%S' modify rights on %S, %s.\n", account.name, folder, where);
    }
}

}  // namespace

PlacedFiles placedFiles(const ServiceInputs& inputs) {
    PlacedFiles files;
    const OutputFileSettings& settings = inputs.files;
    files[0] = placedOutputFile(settings.passOutputFile, settings.outputFile);
    files[1] = placedOutputFile(settings.passErrorFile, settings.errorFile);
    // The default service log of an account of its own lies in the data
    // folder, which /install grants already.
    std::wstring log = serviceLogPath(inputs.log);
    if (!isSameOrBelow(log, serviceDataFolder(core::launchState().serviceName))) files[2] = std::move(log);
    return files;
}

FolderContents folderContents(const std::wstring& folder) {
    FolderContents contents;
    contents.link = linkOnPath(folder);
    size_t entries = 0;
    std::wstring path = folder;
    if (contents.link.empty()) listBelow(path, folder.size(), 0, entries, contents);
    return contents;
}

void prepareOutputFolders(const ServiceAccount& account, const std::wstring& serviceName, const ServiceInputs& inputs) {
    if (!usesDataFolder(account)) return;
    const GrantPlaces places = grantPlaces();
    const WrittenFolders folders = writtenFolders(placedFiles(inputs), places.exeFolder);
    if (folders[0].folder.empty()) return;
    std::vector<BYTE> sid = accountSid(account);
    for (const WrittenFolder& written : folders) {
        if (!written.folder.empty())
            grantOrWarn(written, places, account, sid.empty() ? nullptr : sid.data(), serviceName);
    }
}

}  // namespace runko::service
