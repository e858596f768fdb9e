// The search for the base temporary directory, in pieces the unit tests drive
// directly: the candidate table, where each candidate's paths come from, the
// two candidate tests and the search that runs the table.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/handles.h"

namespace runko::env {

// Where a candidate's two paths come from.
enum class TempSource {
    LocalAppData,     // per-user application data + "\ostrand" + "\t"
    SystemTemp,       // the system's temporary path
    UserProfileTemp,  // USERPROFILE + "\AppData\Local\Temp"
    HomeDirectory,    // HOMEDRIVE + HOMEPATH
    CommonAppData,    // all-users application data + "\ostrand" + "\temp"
    WindowsTemp,      // the Windows directory + "\temp"
    CTemp,            // "c:\temp"
    CTmp,             // "c:\tmp"
    WindowsDirectory,
};

struct TempCandidate {
    TempSource source;
    bool create;
    bool strict;
    bool useLong;
    // A second try of a source: skipped when either of its forms set the bang
    // flag in the first pass.
    bool retry;
};

// The candidates in the order they are tried (13, or 14 with the local
// application data candidate).
std::vector<TempCandidate> baseTempCandidates(bool useLongPaths, bool localAppDataFirst);

// Reads a source's 8-bit or UTF-16 path; false skips the candidate.
struct TempPathReader {
    std::function<bool(TempSource, std::string&)> narrow;
    std::function<bool(TempSource, std::wstring&)> wide;
};
// The system's sources (environment, shell folders, system directories).
TempPathReader systemTempPathReader();

struct CandidateResult {
    bool passed = false;
    bool bang = false;  // the path (or its long form) holds "!\" or ends in "!"
};
// The 8-bit test may replace the path by its long form (useLong).
CandidateResult checkTempCandidate(std::string& path, bool create, bool strict, bool useLong);
CandidateResult checkTempCandidate(const std::wstring& path, bool create, bool strict);

// Creates and removes a directory "rkotw<pid><random>" in the path.
bool passesWriteTest(const std::string& path);
bool passesWriteTest(const std::wstring& path);

struct BaseTempDir {
    std::string narrow;
    std::wstring wide;
    size_t candidate = 0;  // index of the accepted row
};
std::optional<BaseTempDir> searchBaseTempDirectory(const std::vector<TempCandidate>& candidates,
                                                   const TempPathReader& reader);

// The private directory's security descriptor, built from kPrivateDirSddl;
// empty (with the system error code) when it cannot be built.
platform::UniqueLocal privateDirSecurityDescriptor(DWORD& error);
// createPrivateTempDir with another source of the descriptor. Without a
// descriptor nothing is created: the process ends with message 1009 and "7",
// since a directory with the inherited access list of a shared temporary
// folder would be open to other users.
using DescriptorSource = platform::UniqueLocal (*)(DWORD& error);
void createPrivateTempDirWith(DescriptorSource descriptor);

// The system's temporary path functions of either character type.
using TempPathFunctionA = DWORD(WINAPI*)(DWORD, LPSTR);
using TempPathFunctionW = DWORD(WINAPI*)(DWORD, LPWSTR);
struct TempPathFunctions {
    // GetTempPath2A/W, where kernel32 has them: for the local system they
    // answer C:\Windows\SystemTemp, which other users cannot write, where
    // GetTempPath answers C:\Windows\Temp, where they can; for other
    // accounts both answer alike.
    TempPathFunctionA preferredA = nullptr;
    TempPathFunctionW preferredW = nullptr;
    TempPathFunctionA fallbackA = nullptr;  // GetTempPathA/W
    TempPathFunctionW fallbackW = nullptr;
};
TempPathFunctions systemTempPathFunctions();
// The path from the preferred function when there is one, else from the
// fallback. False when that call fails or the path does not fit in 6000
// characters: a preferred function that fails does not send the search to
// the shared folder.
bool systemTempPathWith(const TempPathFunctions& functions, std::string& out);
bool systemTempPathWith(const TempPathFunctions& functions, std::wstring& out);

}  // namespace runko::env
