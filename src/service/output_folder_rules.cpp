#include "service/output_folder_rules.h"

#include <algorithm>

#include "env/path_rules.h"

namespace runko::service {
namespace {

wchar_t lowerAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c; }

// Whether `text` begins with `prefix`, ASCII letters compared without case.
bool startsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (lowerAscii(text[i]) != lowerAscii(prefix[i])) return false;
    }
    return true;
}

bool namesEqualNoCase(const wchar_t* a, const wchar_t* b) {
    for (; *a && lowerAscii(*a) == lowerAscii(*b); ++a, ++b) {
    }
    return lowerAscii(*a) == lowerAscii(*b);
}

bool equalsNoCase(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && startsWithNoCase(a, b);
}

// The part of a name after its last dot, when the dot lies in the last name.
const wchar_t* extensionOf(const std::wstring& name) {
    const size_t dot = name.find_last_of(L".\\");
    return dot == std::wstring::npos || name[dot] != L'.' ? L"" : name.c_str() + dot + 1;
}

const wchar_t* baseNameOf(const std::wstring& name) {
    const size_t slash = name.find_last_of(L'\\');
    return name.c_str() + (slash == std::wstring::npos ? 0 : slash + 1);
}

bool isNetworkPath(const std::wstring& path) { return path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\'; }

bool hasDrive(const std::wstring& path) { return path.size() >= 2 && path[1] == L':'; }

// "C:" for "C:\x", "\\server\share" for a network path: what ".." never
// climbs above.
size_t rootLength(const std::wstring& path) {
    if (isNetworkPath(path)) {
        size_t end = path.find(L'\\', 2);
        if (end != std::wstring::npos) end = path.find(L'\\', end + 1);
        return end == std::wstring::npos ? path.size() : end;
    }
    return hasDrive(path) ? 2 : 0;
}

// Appends the names of `rest` to `result`, which ends at its root, taking
// "." and ".." out and the dots and spaces that end a name, which Windows
// drops ("logs." is "logs"); ".." never climbs above `root`.
void appendNames(std::wstring& result, size_t root, const std::wstring& rest) {
    for (size_t start = 0; start <= rest.size();) {
        size_t end = rest.find(L'\\', start);
        if (end == std::wstring::npos) end = rest.size();
        const wchar_t* name = rest.c_str() + start;
        size_t length = end - start;
        start = end + 1;
        if (length == 2 && name[0] == L'.' && name[1] == L'.') {
            const size_t slash = result.find_last_of(L'\\');
            if (slash != std::wstring::npos && slash >= root) result.resize(slash);
            continue;
        }
        while (length > 0 && (name[length - 1] == L'.' || name[length - 1] == L' ')) --length;
        if (length == 0) continue;
        result += L'\\';
        result.append(name, length);
    }
}

bool isDriveRootPath(const std::wstring& path) { return hasDrive(path) && path.size() <= 3; }

// The refusal tied to the executable's folder, the system's folders and the
// search path; none when none applies.
GrantRefusal knownPlaceRefusal(const std::wstring& folder, const GrantPlaces& places) {
    if (isSameOrBelow(places.exeFolder, folder)) {
        return {equalsNoCase(folder, places.exeFolder)
                    ? "it is the executable's folder, and the account could replace the executable that "
                      "LocalSystem or an administrator runs"
                    : "it holds the executable's folder, and the account could replace the executable that "
                      "LocalSystem or an administrator runs",
                L""};
    }
    if (isSameOrBelow(folder, places.windowsFolder)) return {"it is a folder of Windows", L""};
    for (const std::wstring& system : places.systemFolders) {
        if (isSameOrBelow(system, folder)) return {"it is a folder of the system", L""};
    }
    return {};
}

}  // namespace

std::wstring normalizedPath(const std::wstring& path, const std::wstring& exeFolder) {
    std::wstring full = path;
    std::replace(full.begin(), full.end(), L'/', L'\\');
    if (full.compare(0, 4, L"\\\\?\\") == 0) {
        full = full.compare(4, 4, L"UNC\\") == 0 ? L"\\\\" + full.substr(8) : full.substr(4);
    }
    // Relative unless "X:\" or "\\" begins it, as the service child reads it:
    // "\x" and "D:x" too lie below the executable's folder.
    if (env::isRelativePath(std::wstring_view(full))) full = exeFolder + L"\\" + full;
    const size_t root = rootLength(full);
    std::wstring result = full.substr(0, root);
    appendNames(result, root, full.substr(root));
    if (hasDrive(result) && result.size() == 2) result += L"\\";
    return result;
}

std::wstring folderOfFile(const std::wstring& file, const std::wstring& exeFolder) {
    const std::wstring full = normalizedPath(file, exeFolder);
    const size_t slash = full.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash + 1 == full.size()) return L"";
    const std::wstring folder = full.substr(0, slash);
    return hasDrive(folder) && folder.size() == 2 ? folder + L"\\" : folder;
}

bool isSameOrBelow(const std::wstring& path, const std::wstring& folder) {
    if (folder.empty() || !startsWithNoCase(path, folder)) return false;
    return path.size() == folder.size() || folder.back() == L'\\' || path[folder.size()] == L'\\';
}

bool isCodeName(const std::wstring& name) {
    // Each name between spaces, and the runtime's class library and its
    // description, which have none.
    static const char kCode[] =
        " exe dll sys com ocx cpl scr drv msi msp jar class jmod war ear bat cmd ps1 psm1 vbs vbe js jse wsf wsh hta "
        "lnk py pl vmoptions ";
    const wchar_t* extension = extensionOf(name);
    const wchar_t* base = baseNameOf(name);
    if (*extension == L'\0') return namesEqualNoCase(base, L"modules") || namesEqualNoCase(base, L"release");
    for (const char* code = kCode; *code && *++code;) {
        const wchar_t* e = extension;
        while (*code != ' ' && lowerAscii(*e) == wchar_t(*code)) ++e, ++code;
        if (*code == ' ' && *e == L'\0') return true;
        while (*code != ' ') ++code;
    }
    return false;
}

GrantRefusal placeRefusal(const std::wstring& folder, const GrantPlaces& places) {
    if (isNetworkPath(folder)) return {"it is a network folder, whose rights its server gives", L""};
    if (!hasDrive(folder)) return {"it is not a full path", L""};
    if (isDriveRootPath(folder)) return {"it is the root of a drive", L""};
    return knownPlaceRefusal(folder, places);
}

GrantRefusal contentsRefusal(const FolderContents& contents) {
    if (!contents.link.empty()) return {"the grant would pass through a link and reach another place", contents.link};
    if (!contents.code.empty()) return {"it holds code the service or an administrator runs", contents.code};
    if (!contents.complete) return {"not all that it holds could be checked", L""};
    return {};
}

GrantRefusal grantRefusal(const std::wstring& folder, const GrantPlaces& places, const FolderContents& contents) {
    GrantRefusal refusal = placeRefusal(folder, places);
    return refusal.reason ? refusal : contentsRefusal(contents);
}

WrittenFolders writtenFolders(const PlacedFiles& files, const std::wstring& exeFolder) {
    WrittenFolders folders;
    for (unsigned bit = 0; bit < files.size(); ++bit) {
        const std::wstring folder = files[bit].empty() ? L"" : folderOfFile(files[bit], exeFolder);
        if (folder.empty()) continue;
        for (WrittenFolder& written : folders) {
            if (written.folder.empty()) written.folder = folder;
            if (!equalsNoCase(written.folder, folder)) continue;
            written.files |= 1u << bit;
            break;
        }
    }
    return folders;
}

std::string wherePhrase(unsigned files) {
    if (files == (kOutputFile | kErrorFile)) return "where the output and error files go";
    static const char* const kNames[] = {"the output file", "the error file", "the service log"};
    std::string phrase = "where";
    int count = 0;
    for (unsigned bit = 0; bit < 3; ++bit) {
        if (!(files & (1u << bit))) continue;
        const bool last = (files >> (bit + 1)) == 0;
        phrase += count == 0 ? " " : last ? " and " : ", ";
        phrase += kNames[bit];
        ++count;
    }
    return phrase + (count > 1 ? " go" : " goes");
}

}  // namespace runko::service
