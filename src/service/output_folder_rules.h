// Which folders /install may give a service account modify rights on, so that
// it can write the output and error files (and a service log placed by
// service.log) where the package puts them. An account that may write a
// folder may also replace what lies in it: a folder that holds the
// executable, the runtime, jars or libraries, that lies above them, or that
// other programs search for code would let the account change what
// LocalSystem or an administrator runs next. Such a folder is refused with
// the reason, and nothing is granted on it.
//
// Pure: what the file system holds comes in as FolderContents, gathered by
// the caller (service/output_folders.cpp).
#pragma once

#include <array>
#include <string>
#include <vector>

namespace runko::service {

// The places a folder is judged against, as full paths without a trailing
// backslash ("C:\\Program Files\\Orders").
struct GrantPlaces {
    std::wstring exeFolder;
    std::wstring windowsFolder;
    // Folders of the system that are refused themselves, not what lies below
    // them: Program Files, ProgramData, Users.
    std::vector<std::wstring> systemFolders;
};

// What the caller found at and below a folder.
struct FolderContents {
    // The first file below it that isCodeName, relative to it
    // ("lib\\x.dll"); empty when none.
    std::wstring code;
    // A link (reparse point) on the folder's path, at it or below it, or a
    // file below it that has other names elsewhere (a hard link); empty when
    // none. Propagating the grant through either would reach another place.
    std::wstring link;
    // False when not everything below it could be listed.
    bool complete = true;
};

// A path made full against `exeFolder` when relative, with "/" read as "\",
// runs of backslashes, "." and ".." taken out and the trailing dots and
// spaces of each name dropped, as Windows reads it. Letter case is kept.
std::wstring normalizedPath(const std::wstring& path, const std::wstring& exeFolder);

// The folder of a written file, normalized; empty when the path has none.
std::wstring folderOfFile(const std::wstring& file, const std::wstring& exeFolder);

// Whether one normalized path is `folder` itself or lies below it, letters
// compared without case.
bool isSameOrBelow(const std::wstring& path, const std::wstring& folder);

// Whether a file's name marks code a process loads or runs: executables,
// libraries, jars and classes, scripts, the runtime's module image.
bool isCodeName(const std::wstring& name);

// Why the account must not be given rights on a folder.
struct GrantRefusal {
    const char* reason = nullptr;  // none when it may
    std::wstring detail;           // the name that shows it, when there is one
};

// Why the account must not be given rights on `folder` (normalized): the
// place alone, what it holds, and both in that order.
GrantRefusal placeRefusal(const std::wstring& folder, const GrantPlaces& places);
GrantRefusal contentsRefusal(const FolderContents& contents);
GrantRefusal grantRefusal(const std::wstring& folder, const GrantPlaces& places, const FolderContents& contents);

// The files the account writes, as bits of a set.
enum WrittenFile : unsigned { kOutputFile = 1, kErrorFile = 2, kServiceLogFile = 4 };

// The names of the output file, the error file and the service log (in the
// order of their bits); empty for one whose place is not the package's.
using PlacedFiles = std::array<std::wstring, 3>;

// A folder and the files (WrittenFile bits) that go there.
struct WrittenFolder {
    std::wstring folder;  // empty: no folder
    unsigned files = 0;
};
using WrittenFolders = std::array<WrittenFolder, 3>;

// The folders of `files` in the order they were first named, each once.
WrittenFolders writtenFolders(const PlacedFiles& files, const std::wstring& exeFolder);

// "where the output file goes", "where the output and error files go",
// "where the output file and the service log go": the files of one folder.
std::string wherePhrase(unsigned files);

}  // namespace runko::service
