/*
 * Ties a private temporary directory to the process that made it, and removes those whose process
 * has ended. The owner writes its id and creation time as text into the reserved file; a later
 * process's sweep lists such files, parses each text, asks whether that process still runs and, if
 * not, deletes the directories named after the file and then the file. A file that cannot be read
 * or parsed is skipped. The reserved file must exist before its marker is written, because it is
 * opened and not created.
 */
#include "env/private_dir_owner.h"

#include <vector>

#include "diag/log.h"
#include "diag/text_format.h"
#include "env/paths.h"
#include "env/tempdir.h"
#include "platform/handles.h"

namespace runko::env {
namespace {

constexpr const char* kMarkerWord = "runko-owner";

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
// High 1 and low 5 give 4294967301.
uint64_t fileTimeValue(const FILETIME& time) { return uint64_t(time.dwHighDateTime) << 32 | time.dwLowDateTime; }

std::optional<uint64_t> creationTimeOf(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
    return fileTimeValue(created);
}

std::optional<std::string> readSmallFile(const std::string& path) {
    platform::UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::nullopt;
    // The longest marker has 11 + 1 + 10 + 1 + 20 = 43 characters, so 128 bytes hold it whole. A
    // longer file is cut here and then fails to parse.
    std::string text(128, '\0');
    DWORD got = 0;
    if (!ReadFile(file.get(), text.data(), DWORD(text.size()), &got, nullptr)) return std::nullopt;
    text.resize(got);
    return text;
}

std::string withSeparator(std::string directory) {
    // An empty directory stays empty; a lone backslash would mean the root of the current drive.
    if (!directory.empty() && directory.back() != '\\' && directory.back() != '/') directory += '\\';
    return directory;
}

// The names in `directory` that match a wildcard pattern.
std::vector<std::string> namesMatching(const std::string& directory, const std::string& pattern, bool directories) {
    // The names are gathered in full before the caller deletes anything, so no deletion happens
    // under a running search.
    std::vector<std::string> names;
    WIN32_FIND_DATAA found{};
    platform::UniqueFind find(FindFirstFileA((directory + pattern).c_str(), &found));
    if (!find) return names;
    do {
        const bool isDirectory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (isDirectory == directories) names.emplace_back(found.cFileName);
    } while (FindNextFileA(find.get(), &found));
    return names;
}

void removeOrphan(const std::string& directory, const std::string& reservedName) {
    for (const std::string& privateDir : namesMatching(directory, reservedName + "_dir*", true)) {
        const std::string path = directory + privateDir;
        emptyDirectory(path, 1);
        RemoveDirectoryA(path.c_str());
        diag::logMessage(L"removed the private directory %S of a process that is gone", path);
    }
    // Goes last because it holds the marker: if the sweep is cut short before this, a later one
    // can still find the directory.
    DeleteFileA((directory + reservedName).c_str());
}

}  // namespace

std::string ownerMarkerText(const PrivateDirOwner& owner) {
    return diag::formatNarrow("%s %u %llu", kMarkerWord, unsigned(owner.processId),
                              static_cast<unsigned long long>(owner.creationTime));
}

std::optional<PrivateDirOwner> parseOwnerMarker(const std::string& text) {
    const std::string word = std::string(kMarkerWord) + " ";
    if (text.compare(0, word.size(), word) != 0) return std::nullopt;
    size_t pos = word.size();
    auto number = [&](uint64_t& value) {
        const size_t start = pos;
        value = 0;
        // Twenty digits are the length of the largest 64-bit value. A 21st stays unread and makes
        // the caller's check of the next character fail.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 20) {
            value = value * 10 + uint64_t(text[pos] - '0');
            ++pos;
        }
        return pos > start;
    };
    uint64_t processId = 0, creationTime = 0;
    if (!number(processId) || processId > 0xFFFFFFFFu || pos >= text.size() || text[pos++] != ' ') return std::nullopt;
    if (!number(creationTime) || pos != text.size()) return std::nullopt;
    return PrivateDirOwner{DWORD(processId), creationTime};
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

void removeOrphanedPrivateDirs() {
    // Asked first because tempDirectory() fails with a message when there is no base directory,
    // while the sweep should just do nothing.
    if (tempDirectoryW(false).empty()) return;
    removeOrphanedPrivateDirsIn(tempDirectory());
}

void removeOrphanedPrivateDirsIn(const std::string& baseDirectory) {
    const std::string directory = withSeparator(baseDirectory);
    for (const std::string& reserved : namesMatching(directory, "rko*.tmp", false)) {
        const std::optional<std::string> text = readSmallFile(directory + reserved);
        if (!text) continue;
        const std::optional<PrivateDirOwner> owner = parseOwnerMarker(*text);
        if (owner && !ownerIsAlive(*owner)) removeOrphan(directory, reserved);
    }
}

}  // namespace runko::env
