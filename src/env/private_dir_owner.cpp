#include "env/private_dir_owner.h"

#include <aclapi.h>
#include <sddl.h>

#include "diag/decimal.h"
#include "diag/log.h"
#include "env/tempdir.h"
#include "platform/handles.h"

namespace runko::env {
namespace {

using platform::UniqueFile;

// Every open of the sweep: directories too, and never through a link.
constexpr DWORD kOpenFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// What the sweep does with an entry: judge it (attributes, owner, access
// list), list it, clear its read-only attribute, delete it.
constexpr DWORD kEntryAccess =
    READ_CONTROL | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | FILE_LIST_DIRECTORY | DELETE | SYNCHRONIZE;
// Our directories hold the included files and their folders; deeper is not ours.
constexpr int kMaxDepth = 16;

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
// High 1 and low 5 give 4294967301.
uint64_t fileTimeValue(const FILETIME& time) { return uint64_t(time.dwHighDateTime) << 32 | time.dwLowDateTime; }

bool isLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool isDirectory(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// One entry of a directory listing.
struct ListedEntry {
    std::wstring name;
    LARGE_INTEGER id{};
    DWORD attributes = 0;
};

// The entries of an open directory ("." and ".." left out), read through its
// handle. A listing cut short by an error leaves the rest in place.
std::vector<ListedEntry> listEntries(HANDLE directory) {
    std::vector<ListedEntry> entries;
    std::vector<LONGLONG> buffer(8192);  // 64 KB, aligned as the records need
    FILE_INFO_BY_HANDLE_CLASS infoClass = FileIdBothDirectoryRestartInfo;
    while (GetFileInformationByHandleEx(directory, infoClass, buffer.data(), DWORD(buffer.size() * sizeof(LONGLONG)))) {
        infoClass = FileIdBothDirectoryInfo;
        const BYTE* at = reinterpret_cast<const BYTE*>(buffer.data());
        for (;;) {
            const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
            std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") entries.push_back({std::move(name), info->FileId, info->FileAttributes});
            if (info->NextEntryOffset == 0) break;
            at += info->NextEntryOffset;
        }
    }
    return entries;
}

// Opens a listed entry by its file id, so a name swapped meanwhile for a link
// changes nothing: it is the very entry listed, itself, never what it points at.
UniqueFile openListed(HANDLE directory, const ListedEntry& entry, DWORD access) {
    FILE_ID_DESCRIPTOR id{};
    id.dwSize = sizeof id;
    id.Type = FileIdType;
    id.FileId = entry.id;
    return UniqueFile(OpenFileById(directory, &id, access, kShareAll, nullptr, kOpenFlags));
}

// The attributes of the open entry itself; none when they cannot be read.
std::optional<DWORD> attributesOf(HANDLE handle) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) return std::nullopt;
    return info.FileAttributes;
}

// Why an opened entry is not the kind the listing showed or not a plain one;
// empty when it is. A link shows as one both in the listing and through a
// handle opened on it; Wine resolves the link when it opens one, and then the
// handle is the target's, which is never touched.
std::wstring kindProblem(const ListedEntry& entry, HANDLE handle, bool wantDirectory) {
    const std::optional<DWORD> attributes = attributesOf(handle);
    if (!attributes) return L"its attributes cannot be read";
    if (isLink(entry.attributes) || isLink(*attributes)) return L"it is a link";
    if (isDirectory(*attributes) != wantDirectory || isDirectory(entry.attributes) != wantDirectory) {
        return wantDirectory ? L"it is not a folder" : L"it is a folder";
    }
    return std::wstring();
}

std::wstring sidText(PSID sid) {
    LPWSTR text = nullptr;
    if (!sid || !ConvertSidToStringSidW(sid, &text)) return std::wstring();
    platform::UniqueLocal owned(text);
    return text;
}

// The owner SID and the access list in SDDL of an open entry.
struct SecurityFacts {
    std::wstring owner;
    std::wstring dacl;
};
std::optional<SecurityFacts> securityOf(HANDLE handle) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    platform::UniqueLocal ownedDescriptor(descriptor);
    LPWSTR text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                              &text, nullptr)) {
        return std::nullopt;
    }
    platform::UniqueLocal ownedText(text);
    return SecurityFacts{sidText(owner), text};
}

// Deleted when the handle closes; a read-only entry loses that attribute first.
bool markForDeletion(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)) return true;
    const DWORD error = GetLastError();
    const std::optional<DWORD> attributes = attributesOf(handle);
    if (error != ERROR_ACCESS_DENIED || !attributes || !(*attributes & FILE_ATTRIBUTE_READONLY)) return false;
    // Only the attributes a caller may set; 0 would mean "leave them as they are".
    constexpr DWORD kSettable = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE;
    FILE_BASIC_INFO basic{};  // times 0: unchanged
    basic.FileAttributes = *attributes & kSettable;
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic)) return false;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

bool removeContents(HANDLE directory, int depth);

// One entry inside a directory already judged ours: a link goes as a link
// (only when the handle is the link's own), a folder with its contents.
bool removeEntry(HANDLE directory, const ListedEntry& entry, int depth) {
    UniqueFile handle = openListed(directory, entry, kEntryAccess);
    if (!handle) return false;
    const std::optional<DWORD> attributes = attributesOf(handle.get());
    if (!attributes) return false;
    if (isLink(entry.attributes) || isLink(*attributes)) {
        return isLink(*attributes) && markForDeletion(handle.get());
    }
    if (isDirectory(*attributes) && !removeContents(handle.get(), depth - 1)) return false;
    return markForDeletion(handle.get());
}

// Every entry of an open directory, `depth` levels of folders down; true
// when all went.
bool removeContents(HANDLE directory, int depth) {
    if (depth < 0) return false;
    bool all = true;
    for (const ListedEntry& entry : listEntries(directory)) all = removeEntry(directory, entry, depth) && all;
    return all;
}

// A private directory beside a marker whose owner is gone: removed when it
// is ours, else left; either way noted in the report.
void removePrivateDir(HANDLE base, const std::wstring& basePath, const ListedEntry& entry,
                      const std::vector<std::wstring>& ours, SweepReport& report) {
    const std::wstring path = basePath + entry.name;
    auto leave = [&](const std::wstring& why) {
        diag::logMessage(L"left %s in place: %s", path, why);
        report.left.push_back(path + L": " + why);
    };
    if (isLink(entry.attributes)) return leave(L"it is a link");
    UniqueFile handle = openListed(base, entry, kEntryAccess);
    if (!handle) {
        const DWORD error = GetLastError();
        return leave(L"it cannot be opened (" + diag::wideDecimal(error) + L")");
    }
    const std::wstring problem = kindProblem(entry, handle.get(), true);
    if (!problem.empty()) return leave(problem);
    const std::optional<SecurityFacts> security = securityOf(handle.get());
    if (!security) return leave(L"its owner and access list cannot be read");
    const SweepDecision decision = judgePrivateDirectory(security->owner, security->dacl, ours);
    if (!decision.remove) return leave(decision.reason);
    if (!removeContents(handle.get(), kMaxDepth) || !markForDeletion(handle.get())) {
        return leave(L"not everything in it could be removed");
    }
    diag::logMessage(L"removed the private directory %s of a process that is gone", path);
    report.removed.push_back(path);
}

// The marker of a reserved file; none when the file is not a plain file of
// ours holding one.
std::optional<PrivateDirOwner> markerOf(HANDLE base, const ListedEntry& entry) {
    UniqueFile file = openListed(base, entry, GENERIC_READ);
    if (!file || !kindProblem(entry, file.get(), false).empty()) return std::nullopt;
    std::string text(128, '\0');
    DWORD got = 0;
    if (!ReadFile(file.get(), text.data(), DWORD(text.size()), &got, nullptr)) return std::nullopt;
    text.resize(got);
    return parseOwnerMarker(text);
}

// The reserved file goes once nothing made from its name is left, if it is ours.
void removeReservedFile(HANDLE base, const ListedEntry& entry, const std::vector<std::wstring>& ours) {
    UniqueFile file = openListed(base, entry, READ_CONTROL | FILE_READ_ATTRIBUTES | DELETE | SYNCHRONIZE);
    if (!file || !kindProblem(entry, file.get(), false).empty()) return;
    const std::optional<SecurityFacts> security = securityOf(file.get());
    if (!security || !isOneOfOurSids(security->owner, ours)) return;
    markForDeletion(file.get());
}

std::wstring withSeparator(std::wstring directory) {
    if (!directory.empty() && directory.back() != L'\\' && directory.back() != L'/') directory += L'\\';
    return directory;
}

// The sweep: every marker in the base directory whose owner `wanted` picks,
// with the private directories made from its name.
template <typename Wanted>
SweepReport sweep(const std::wstring& baseDirectory, const Wanted& wanted) {
    SweepReport report;
    const std::wstring basePath = withSeparator(baseDirectory);
    UniqueFile base(CreateFileW(basePath.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!base) return report;
    const std::vector<ListedEntry> entries = listEntries(base.get());
    const std::vector<std::wstring> ours = ownSids();
    for (const ListedEntry& reserved : entries) {
        if (!isReservedFileName(reserved.name) || isDirectory(reserved.attributes)) continue;
        const std::optional<PrivateDirOwner> owner = markerOf(base.get(), reserved);
        if (!owner || !wanted(*owner)) continue;
        const size_t leftBefore = report.left.size();
        for (const ListedEntry& entry : entries) {
            if (isPrivateDirNameOf(reserved.name, entry.name))
                removePrivateDir(base.get(), basePath, entry, ours, report);
        }
        if (report.left.size() == leftBefore) removeReservedFile(base.get(), reserved, ours);
    }
    return report;
}

std::optional<uint64_t> creationTimeOf(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
    return fileTimeValue(created);
}

}  // namespace

std::optional<PrivateDirOwner> processOwner(HANDLE process) {
    const std::optional<uint64_t> created = creationTimeOf(process);
    if (!created) return std::nullopt;
    return PrivateDirOwner{GetProcessId(process), *created};
}

PrivateDirOwner currentProcessOwner() {
    return PrivateDirOwner{GetCurrentProcessId(), creationTimeOf(GetCurrentProcess()).value_or(0)};
}

bool ownerIsAlive(const PrivateDirOwner& owner) {
    platform::UniqueHandle process(
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, owner.processId));
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;  // it exists, we may not look at it
    // A process object outlives its process while a handle to it is open, so opening it proves
    // nothing; the zero timeout only polls whether it has ended.
    if (WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) return false;
    const std::optional<uint64_t> created = creationTimeOf(process.get());
    // Another creation time means the id was given to a new process. An unreadable time counts as
    // alive, which keeps the directory.
    return !created || *created == owner.creationTime;
}

void writeOwnerMarker(const std::string& reservedFile) {
    const std::string text = ownerMarkerText(currentProcessOwner());
    platform::UniqueFile file(
        CreateFileA(reservedFile.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!file || !WriteFile(file.get(), text.data(), DWORD(text.size()), &written, nullptr)) {
        const DWORD error = GetLastError();
        diag::logMessage(L"could not mark the private directory's owner (%d)", error);
    }
}

std::vector<std::wstring> ownSids() {
    std::vector<std::wstring> sids;
    platform::UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return sids;
    std::vector<LONGLONG> buffer(64);  // 512 bytes: a token's user or owner fits
    DWORD size = 0;
    if (GetTokenInformation(token.get(), TokenUser, buffer.data(), DWORD(buffer.size() * sizeof(LONGLONG)), &size)) {
        sids.push_back(sidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid));
    }
    if (GetTokenInformation(token.get(), TokenOwner, buffer.data(), DWORD(buffer.size() * sizeof(LONGLONG)), &size)) {
        sids.push_back(sidText(reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner));
    }
    return sids;
}

SweepReport removeOrphanedPrivateDirs() {
    const std::wstring base = tempDirectoryW(false);
    if (base.empty()) return SweepReport{};
    return removeOrphanedPrivateDirsIn(base);
}

SweepReport removeOrphanedPrivateDirsIn(const std::wstring& baseDirectory) {
    return sweep(baseDirectory, [](const PrivateDirOwner& owner) { return !ownerIsAlive(owner); });
}

SweepReport removePrivateDirsOf(const PrivateDirOwner& owner) {
    const std::wstring base = tempDirectoryW(false);
    if (base.empty()) return SweepReport{};
    return removePrivateDirsOfIn(base, owner);
}

SweepReport removePrivateDirsOfIn(const std::wstring& baseDirectory, const PrivateDirOwner& owner) {
    return sweep(baseDirectory, [&](const PrivateDirOwner& marked) { return marked == owner && !ownerIsAlive(owner); });
}

}  // namespace runko::env
