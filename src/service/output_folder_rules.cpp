#include "service/output_folder_rules.h"

#include <algorithm>

#include "env/path_rules.h"

namespace runko::service {
namespace {

std::wstring lowered(std::wstring text) {
    env::lowerAsciiLetters(text);
    return text;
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

// Windows drops the dots and spaces a name ends with ("logs." is "logs"),
// except in "." and "..".
std::wstring trimmedName(std::wstring name) {
    if (name == L"." || name == L"..") return name;
    while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.pop_back();
    return name;
}

std::vector<std::wstring> namesOf(const std::wstring& rest) {
    std::vector<std::wstring> names;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find(L'\\', start);
        if (end == std::wstring::npos) end = rest.size();
        std::wstring name = trimmedName(rest.substr(start, end - start));
        if (name == L"..") {
            if (!names.empty()) names.pop_back();
        } else if (!name.empty() && name != L".") {
            names.push_back(name);
        }
        start = end + 1;
    }
    return names;
}

std::wstring extensionOf(const std::wstring& name) {
    const size_t slash = name.find_last_of(L'\\');
    const size_t dot = name.find_last_of(L'.');
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return L"";
    return lowered(name.substr(dot + 1));
}

std::wstring baseNameOf(const std::wstring& name) {
    const size_t slash = name.find_last_of(L'\\');
    return lowered(slash == std::wstring::npos ? name : name.substr(slash + 1));
}

bool isDriveRootPath(const std::wstring& path) { return hasDrive(path) && path.size() <= 3; }

std::wstring firstCodeName(const FolderContents& contents) {
    for (const std::wstring& name : contents.names) {
        if (isCodeName(name)) return name;
    }
    return L"";
}

// The reason tied to the executable's folder, the system's folders and the
// search path; empty when none applies.
std::wstring placeRefusal(const std::wstring& folder, const GrantPlaces& places) {
    if (isSameOrBelow(places.exeFolder, folder)) {
        return folder.size() == places.exeFolder.size() || lowered(folder) == lowered(places.exeFolder)
                   ? L"it is the executable's folder, and the account could replace the executable that "
                     L"LocalSystem or an administrator runs"
                   : L"it holds the executable's folder, and the account could replace the executable that "
                     L"LocalSystem or an administrator runs";
    }
    if (!places.windowsFolder.empty() && isSameOrBelow(folder, places.windowsFolder)) {
        return L"it is a folder of Windows";
    }
    for (const std::wstring& system : places.systemFolders) {
        if (!system.empty() && isSameOrBelow(system, folder)) return L"it is a folder of the system";
    }
    for (const std::wstring& searched : places.searchPath) {
        if (!searched.empty() && isSameOrBelow(searched, folder)) {
            return L"programs look for their libraries in it (" + searched + L" is on PATH)";
        }
    }
    return L"";
}

}  // namespace

std::wstring normalizedPath(const std::wstring& path, const std::wstring& exeFolder) {
    std::wstring full = path;
    std::replace(full.begin(), full.end(), L'/', L'\\');
    if (full.compare(0, 4, L"\\\\?\\") == 0) {
        full = full.compare(4, 4, L"UNC\\") == 0 ? L"\\\\" + full.substr(8) : full.substr(4);
    }
    if (!hasDrive(full) && !isNetworkPath(full)) {
        // "\x" is the root of the executable's drive; anything else is
        // relative to the executable's folder.
        full = !full.empty() && full[0] == L'\\' ? exeFolder.substr(0, 2) + full : exeFolder + L"\\" + full;
    } else if (hasDrive(full) && (full.size() == 2 || full[2] != L'\\')) {
        full.insert(2, L"\\");  // "D:logs" is read as "D:\logs"
    }
    const size_t root = rootLength(full);
    std::wstring result = full.substr(0, root);
    for (const std::wstring& name : namesOf(full.substr(root))) result += L"\\" + name;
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
    const std::wstring p = lowered(path), f = lowered(folder);
    if (p.compare(0, f.size(), f) != 0) return false;
    return p.size() == f.size() || f.back() == L'\\' || p[f.size()] == L'\\';
}

bool isCodeName(const std::wstring& name) {
    static const wchar_t* const kCodeExtensions[] = {
        L"exe", L"dll",   L"sys",  L"com", L"ocx", L"cpl", L"scr", L"drv", L"msi",  L"msp",
        L"jar", L"class", L"jmod", L"war", L"ear", L"bat", L"cmd", L"ps1", L"psm1", L"vbs",
        L"vbe", L"js",    L"jse",  L"wsf", L"wsh", L"hta", L"lnk", L"py",  L"pl",   L"vmoptions"};
    const std::wstring extension = extensionOf(name);
    for (const wchar_t* code : kCodeExtensions) {
        if (extension == code) return true;
    }
    // A Java runtime's class library and its description.
    const std::wstring base = baseNameOf(name);
    return base == L"modules" || base == L"release" || base == L"classes.jsa";
}

std::wstring grantRefusal(const std::wstring& folder, const GrantPlaces& places, const FolderContents& contents) {
    if (isNetworkPath(folder)) {
        return L"it is a network folder, whose rights its server gives; the service reaches it as the computer's "
               L"account, if at all";
    }
    if (!hasDrive(folder)) return L"it is not a full path";
    if (isDriveRootPath(folder)) return L"it is the root of a drive";
    std::wstring reason = placeRefusal(folder, places);
    if (!reason.empty()) return reason;
    if (!contents.link.empty()) {
        return L"the grant would pass through a link (" + contents.link + L") and reach another place";
    }
    const std::wstring code = firstCodeName(contents);
    if (!code.empty()) return L"it holds code the service or an administrator runs (" + code + L")";
    if (!contents.complete) return L"not all that it holds could be checked";
    return L"";
}

std::vector<WrittenFolder> writtenFolders(const std::vector<std::pair<std::string, std::wstring>>& files,
                                          const std::wstring& exeFolder) {
    std::vector<WrittenFolder> folders;
    for (const auto& [what, path] : files) {
        const std::wstring folder = folderOfFile(path, exeFolder);
        if (folder.empty()) continue;
        auto same = std::find_if(folders.begin(), folders.end(),
                                 [&](const WrittenFolder& known) { return lowered(known.folder) == lowered(folder); });
        if (same == folders.end()) {
            folders.push_back({folder, {what}});
        } else if (std::find(same->files.begin(), same->files.end(), what) == same->files.end()) {
            same->files.push_back(what);
        }
    }
    return folders;
}

std::string filesPhrase(const std::vector<std::string>& files, bool& plural) {
    plural = files.size() > 1;
    if (files.size() == 2 && files[0] == "output file" && files[1] == "error file") {
        return "the output and error files";
    }
    std::string phrase;
    for (size_t i = 0; i < files.size(); ++i) {
        if (i > 0) phrase += i + 1 == files.size() ? " and " : ", ";
        phrase += "the " + files[i];
    }
    return phrase;
}

}  // namespace runko::service
