// Whether a candidate java.exe is usable: it exists, its version is known (from
// the version cache or by running it with -version), it is an x86-64 build
// within the version bounds and not an early-access build, javaw.exe exists
// when the launcher needs it, and its JVM library has not already failed to
// load. Also the small functions that turn a Java home, an environment variable
// or the system search path into a candidate.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jvmsearch/version.h"

namespace runko::jvmsearch {

// How long a "java -version" run may take before it is ended.
inline constexpr DWORD kVersionRunTimeoutMs = 60000;
// markJavaNonWorking reports the list as full from this many entries on.
inline constexpr size_t kNonWorkingListLimit = 50;

// What the walk's checks take from the package, read by start-up (in
// SearchSettings) and handed down; the version bounds are parsed by the walk.
struct SearchRules {
    VersionComponents minimum;
    VersionComponents maximum;
    bool allowEarlyAccess = false;  // key 130: early-access builds everywhere
    bool requireJdk = false;        // key 131: the home must hold lib\tools.jar
    bool windowed = false;          // executable kind 1: javaw.exe, which must exist
    std::string applicationId;      // key 160: the previous installations' value name
    bool noRegistrySearch = false;  // key 165: type Y answers nothing
};

// Early-access filter (unless the caller or key 130 allows such builds), then
// both bounds in exact mode.
bool versionAllowed(const std::string& version, const SearchRules& rules, bool allowEarlyAccess);

// Makes the path canonical (lower case, absolute against the launcher's
// directory) and, for a windowed executable, switches it to javaw.exe.
bool checkJavaExe(std::string& executablePath, std::string& version, const SearchRules& rules, bool allowEarlyAccess);

// Runs the executable with -version (hidden, standard error through a pipe,
// without the Java options variables) and reads the version from its output.
// A run that outlasts `timeoutMs` is ended and fails; a non-zero exit code is
// recorded in the version cache as the failed-version marker. An executable
// whose run failed is not run again in this process.
bool queryJavaVersion(const std::string& executablePath, const FILETIME& lastWrite, std::string& version,
                      DWORD timeoutMs = kVersionRunTimeoutMs);
// One run, as above, without the memory of failed runs.
bool runVersionOf(const std::string& executablePath, const FILETIME& lastWrite, std::string& version, DWORD timeoutMs);

// The version texts of the lines of a -version output that contain
// ` version "`, in order (the last one counts).
std::vector<std::string> versionsInOutput(const std::string& output);

// The machine field of the file's PE header; 0 when it cannot be read.
uint16_t readExeMachine(const std::string& path);

// Removes the variable from the process environment and answers its value;
// none when it was not set or could not be read.
std::optional<std::wstring> takeEnvironmentVariable(const wchar_t* name);

// A candidate the search turned down, and why ("version 11.0.2 below the
// minimum 17", "early-access build", "not a 64-bit runtime", ...). Every
// rejection is logged when it happens; when no runtime passes, the search
// logs the whole list once more, so the reasons stand together.
struct RejectedCandidate {
    std::string path;
    std::string reason;
};
void logRejectedCandidates();
const std::vector<RejectedCandidate>& rejectedCandidates();

// Appends to the process-wide non-working list; false once it holds 50 entries.
bool markJavaNonWorking(const std::string& executablePath);
bool isJavaNonWorking(const std::string& executablePath);

// "<home>\jre\bin\java.exe", else "<home>\bin\java.exe". With a JDK required
// the home must hold "lib\tools.jar" and the first form stays.
bool javaExeForHome(const std::string& home, bool requireJdk, std::string& executablePath);

bool checkJavaHome(std::string home, std::string& executablePath, std::string& version, const SearchRules& rules,
                   bool allowEarlyAccess, bool acceptAnyway);
bool checkJavaHomeVariable(const std::string& variableName, std::string& executablePath, std::string& version,
                           const SearchRules& rules);
bool findJavaOnPath(std::string& executablePath, std::string& version, const SearchRules& rules);

// Length of the directory before "\java.exe" or "\javaw.exe".
size_t javaBinDirLength(const std::string& executablePath);

}  // namespace runko::jvmsearch
