#include "jvmsearch/java_exe.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "diag/log.h"
#include "env/paths.h"
#include "jvmsearch/packed_runtime.h"
#include "jvmsearch/version_cache.h"
#include "platform/codepage.h"
#include "platform/handles.h"
#include "platform/spawn.h"
#include "platform/win32.h"

namespace runko::jvmsearch {
namespace {

// Taken away for the version run and put back afterwards, in this order.
constexpr const wchar_t* kVersionRunHiddenVariables[] = {L"_JAVA_OPTIONS", L"JAVA_TOOL_OPTIONS", L"JDK_JAVA_OPTIONS"};
constexpr size_t kShortPathCapacity = 5980;
constexpr DWORD kPipeChunk = 512;
constexpr DWORD kPollIntervalMs = 10;
// What GetExitCodeProcess reports for a process that has not ended (STILL_ACTIVE).
constexpr DWORD kStillActive = 259;

std::vector<std::string>& nonWorkingList() {
    static std::vector<std::string> list;
    return list;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string canonicalExecutable(const std::string& path) {
    std::string canonical;
    env::canonicalPath(canonical, path, false);
    return canonical;
}

// The 8.3 form for the command line, which then needs no quoting rules beyond
// the double quotes; the path itself when there is none.
std::string shortPathOrSelf(const std::string& path) {
    const std::optional<std::wstring> shortForm =
        platform::shortPathName(platform::fromFileCodePage(path), kShortPathCapacity);
    if (!shortForm) {
        diag::logMessage(L"Could not get short path name for %S", path);
        return path;
    }
    bool lossy = false;
    std::string shortPath = platform::toFileCodePage(*shortForm, lossy);
    // A short form that the 8-bit code page cannot hold would name another file, so the path
    // itself is used then.
    return lossy ? path : shortPath;
}

// Reads the child's output until the child has ended and the pipe is empty, or
// the time is up, then waits for the child for what is left of the time. The
// pipe is never read with a blocking call while it is empty, so a child that
// hangs with the pipe open cannot hold the launcher past the limit, and a child
// that writes much cannot block on a full pipe.
std::string drainUntilExit(HANDLE readEnd, HANDLE process, DWORD timeoutMs) {
    std::string output;
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    bool ended = false;
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr)) break;  // writers gone, all read
        if (available > 0) {
            char chunk[kPipeChunk];
            DWORD got = 0;
            if (!ReadFile(readEnd, chunk, available < kPipeChunk ? available : kPipeChunk, &got, nullptr) || got == 0) {
                break;
            }
            output.append(chunk, got);
            continue;
        }
        if (ended) break;  // a process of the child's may still hold the pipe: not waited for
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) break;
        const ULONGLONG left = deadline - now;
        // Waits in short slices, as new output does not wake this wait: with 4 ms left it waits 4,
        // otherwise 10. An ended child does not leave the loop at once; the next peek still
        // collects what it wrote just before its end.
        ended = WaitForSingleObject(process, DWORD(left < kPollIntervalMs ? left : kPollIntervalMs)) == WAIT_OBJECT_0;
    }
    const ULONGLONG now = GetTickCount64();
    // The pipe can close before the process is gone, and the caller needs a final exit code. With
    // no time left this is a mere look, and the caller sees a child that still runs by its exit
    // code.
    WaitForSingleObject(process, now < deadline ? DWORD(deadline - now) : 0);
    return output;
}

// startError counts only for NotStarted. The process handle is kept because the caller still has
// to read the exit code and may have to terminate the child.
struct VersionRun {
    enum class Outcome { PipeFailed, NotStarted, Ran } outcome = Outcome::PipeFailed;
    DWORD startError = 0;
    std::string output;
    platform::UniqueHandle process;
    platform::UniqueHandle thread;
};

VersionRun startAndDrain(const std::string& commandLine, DWORD timeoutMs) {
    VersionRun run;
    platform::SpawnRequest request;
    request.commandLine = platform::fromFileCodePage(commandLine);
    request.creationFlags = NORMAL_PRIORITY_CLASS;
    request.outputToPipe = false;  // the version banner comes on standard error
    request.hideWindow = true;
    platform::SpawnedProcess spawned;
    platform::SpawnFailure failure;
    if (!platform::spawnWithPipes(request, spawned, failure)) {
        if (const wchar_t* call = platform::failedOutputPipeCall(failure.step)) {
            diag::logMessage(L"%s error (%d)", call, failure.error);
        } else {
            run.outcome = VersionRun::Outcome::NotStarted;
            run.startError = failure.error;
        }
        return run;
    }
    run.outcome = VersionRun::Outcome::Ran;
    run.process = std::move(spawned.process);
    run.thread = std::move(spawned.thread);
    run.output = drainUntilExit(spawned.output.get(), run.process.get(), timeoutMs);
    return run;
}

// The child must see none of the Java options variables; they are back in the
// environment on every path out of here.
VersionRun runWithoutJavaOptions(const std::string& commandLine, DWORD timeoutMs) {
    std::vector<std::pair<const wchar_t*, std::optional<std::wstring>>> taken;
    // The child copies the environment when it starts, and a JVM that finds these variables
    // applies their options, which can add lines to its output or keep it from starting.
    for (const wchar_t* name : kVersionRunHiddenVariables) taken.emplace_back(name, takeEnvironmentVariable(name));
    // Declared after the list it refers to, so it runs before the list is destroyed. A variable
    // that was not set has no value in the list and stays unset.
    platform::ScopeGuard putBack([&taken] {
        for (const auto& [name, value] : taken) {
            if (value) SetEnvironmentVariableW(name, value->c_str());
        }
    });
    return startAndDrain(commandLine, timeoutMs);
}

std::vector<RejectedCandidate>& rejections() {
    static std::vector<RejectedCandidate> list;
    return list;
}

// Logs each time, but lists a pair of path and reason once; the same path with another reason gets
// an entry of its own.
void rejectCandidate(const std::string& path, const std::string& reason) {
    diag::logMessage(L"candidate %S rejected: %S", path, reason);
    for (const RejectedCandidate& earlier : rejections()) {
        if (earlier.path == path && earlier.reason == reason) return;
    }
    rejections().push_back({path, reason});
}

// {1, 8, 0} gives "1.8.0"; no components give an empty text.
std::string versionText(const VersionComponents& components) {
    std::string text;
    for (int32_t component : components) text += (text.empty() ? "" : ".") + std::to_string(component);
    return text;
}

// Why a version that versionAllowed refused was refused.
std::string versionRejection(const std::string& version, const SearchRules& rules, bool allowEarlyAccess) {
    if (!allowEarlyAccess && !rules.allowEarlyAccess && isEarlyAccessVersion(version)) {
        return "early-access build " + version + " (java.allow_early_access is off)";
    }
    const VersionComponents components = parseVersion(version);
    if (!checkVersionBound(rules.minimum, components, false, false)) {
        return "version " + version + " below the minimum " + versionText(rules.minimum) + " (java.min_version)";
    }
    return "version " + version + " above the maximum " + versionText(rules.maximum) + " (java.max_version)";
}

// Steps of the check before the non-working list is consulted; `rejection`
// tells why a candidate fails.
bool examineJavaExe(std::string& path, std::string& version, const SearchRules& rules, bool allowEarlyAccess,
                    std::string& rejection) {
    FILETIME lastWrite{};
    if (!env::findFile(path, &lastWrite)) {
        diag::logMessage(L"file doesn't exist");
        rejection = "no such file";
        return false;
    }
    diag::logMessage(L"file exists");
    version.clear();
    uint16_t machine = 0;
    if (readVersionCache(path, lastWrite, version, machine) && version != kFailedVersionMarker) {
        diag::logMessage(L"got version from registry %S %d", version, machine);
        if (machine != kMachineX64) {
            rejection = "not a 64-bit x86 runtime (machine type " + std::to_string(machine) + ")";
            return false;
        }
    } else {
        if (!queryJavaVersion(path, lastWrite, version)) {
            diag::logMessage(L"couldn't get version");
            rejection = "failed to start: \"java -version\" ended with an error or named no version";
            return false;
        }
        machine = readExeMachine(path);
        diag::logMessage(L"got version from execution %S %d", version, machine);
        if (machine != 0) writeVersionCache(path, lastWrite, version, machine);
        // 0: the header could not be read although the file ran; accepted.
        if (machine != 0 && machine != kMachineX64) {
            rejection = "not a 64-bit x86 runtime (machine type " + std::to_string(machine) + ")";
            return false;
        }
    }
    if (!versionAllowed(version, rules, allowEarlyAccess)) {
        rejection = versionRejection(version, rules, allowEarlyAccess);
        return false;
    }
    if (rules.windowed && path.size() > 4) {
        path.resize(path.size() - 4);
        path += "w.exe";
        if (!env::pathExists(path)) {
            rejection = "javaw.exe is missing (the windowed executable kind needs it)";
            return false;
        }
    }
    return true;
}

// unique_ptr does not call its deleter for a null pointer, so a failed open needs no extra test
// here.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueCFile = std::unique_ptr<std::FILE, FileCloser>;

// Takes at most 4 bytes, the size of the buffer. The bytes 4D 5A give 0x5A4D. A short read returns
// false and leaves the value as it was.
bool readLittleEndian(std::FILE* file, uint32_t& value, size_t bytes) {
    unsigned char data[4] = {};
    if (std::fread(data, 1, bytes, file) != bytes) return false;
    value = 0;
    for (size_t i = 0; i < bytes; ++i) value |= uint32_t(data[i]) << (8 * i);
    return true;
}

}  // namespace

bool versionAllowed(const std::string& version, const SearchRules& rules, bool allowEarlyAccess) {
    if (!allowEarlyAccess && !rules.allowEarlyAccess && isEarlyAccessVersion(version)) {
        diag::logMessage(L"beta vm not allowed");
        return false;
    }
    return versionWithinBounds(parseVersion(version), rules.minimum, rules.maximum);
}

bool checkJavaExe(std::string& executablePath, std::string& version, const SearchRules& rules, bool allowEarlyAccess) {
    diag::logMessage(L"checkJavaExe (%S, [out], %d, %d, %d)", executablePath, rules.minimum.size(),
                     rules.maximum.size(), allowEarlyAccess ? 1 : 0);
    executablePath = canonicalExecutable(executablePath);
    std::string rejection;
    const bool result = examineJavaExe(executablePath, version, rules, allowEarlyAccess, rejection);
    if (isJavaNonWorking(executablePath)) {
        rejectCandidate(executablePath, "failed to start: its JVM library did not load");
        return false;
    }
    diag::logMessage(L"checkJavaExe returning %d", result ? 1 : 0);
    if (!result) rejectCandidate(executablePath, rejection);
    return result;
}

// Refers to the live list: a later rejection can move its elements, so references to single
// entries must not be kept.
const std::vector<RejectedCandidate>& rejectedCandidates() { return rejections(); }

void logRejectedCandidates() {
    diag::logMessage(L"Java runtimes rejected: %d", rejections().size());
    for (const RejectedCandidate& candidate : rejections()) {
        diag::logMessage(L"rejected %S: %S", candidate.path, candidate.reason);
    }
}

// A line such as: openjdk version "17.0.2" 2022-01-18 yields 17.0.2. Lines without the marker are
// passed over, so other messages around the banner do no harm.
std::vector<std::string> versionsInOutput(const std::string& output) {
    static const std::string marker = " version \"";
    std::vector<std::string> versions;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        // A last line without a line break runs to the end of the text; start then ends up past
        // the size and the loop stops.
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        const size_t match = line.find(marker);
        if (match != std::string::npos) {
            const size_t from = match + marker.size();
            const size_t quote = line.find('"', from);
            if (quote != std::string::npos) {
                versions.push_back(line.substr(from, quote - from));
            } else {
                const std::string rest = line.substr(from);
                // Without a closing quote the last two characters are dropped: a rest of 17.0.2xy
                // gives 17.0.2, and one shorter than two characters gives an empty entry.
                versions.push_back(rest.size() >= 2 ? rest.substr(0, rest.size() - 2) : std::string());
            }
        }
        start = end + 1;
    }
    return versions;
}

namespace {

// Executables whose version run failed or hung in this process: a registry
// source asked again would start them again, a hanging one for the whole
// time limit each time.
std::set<std::string>& failedVersionRuns() {
    // Allocated once and not deleted, so the set is not destroyed with the other statics when the
    // process ends.
    static auto* failed = new std::set<std::string>;
    return *failed;
}

}  // namespace

// Remembers failures by path alone, so a file replaced under the same path is not run again in
// this process. Successes are not kept here; the caller writes them to the registry cache.
bool queryJavaVersion(const std::string& executablePath, const FILETIME& lastWrite, std::string& version,
                      DWORD timeoutMs) {
    if (failedVersionRuns().count(executablePath)) {
        diag::logMessage(L"not running %S again: its version run failed", executablePath);
        return false;
    }
    if (runVersionOf(executablePath, lastWrite, version, timeoutMs)) return true;
    failedVersionRuns().insert(executablePath);
    return false;
}

bool runVersionOf(const std::string& executablePath, const FILETIME& lastWrite, std::string& version, DWORD timeoutMs) {
    const std::string commandLine = "\"" + shortPathOrSelf(executablePath) + "\" -version";
    VersionRun run = runWithoutJavaOptions(commandLine, timeoutMs);
    if (run.outcome == VersionRun::Outcome::PipeFailed) return false;
    if (run.outcome == VersionRun::Outcome::NotStarted) {
        diag::logMessage(L"Could not create process %S (error %d)", commandLine, run.startError);
        return false;
    }
    DWORD exitCode = 0;
    // An exit code that cannot be read is treated as a child that still runs, so it takes the
    // terminating branch.
    if (!GetExitCodeProcess(run.process.get(), &exitCode)) exitCode = kStillActive;
    diag::logMessage(L"Exit Code %d", exitCode);
    if (exitCode == kStillActive) {
        diag::logMessage(L"Terminating process");
        TerminateProcess(run.process.get(), 1);
        // No marker is written for a timeout: it may be due to a busy machine, so just this
        // process remembers it.
        return false;
    }
    if (exitCode != 0) {
        // The machine type is a mere filler here: examineJavaExe sees the marker and does not look
        // at it.
        writeVersionCache(executablePath, lastWrite, kFailedVersionMarker, kMachineX64);
        return false;
    }
    const std::vector<std::string> versions = versionsInOutput(run.output);
    for (const std::string& found : versions) {
        // Each match overwrites the one before, so the last version in the output counts. With no
        // match the caller's string stays unchanged and the run counts as failed.
        version = found;
        diag::logMessage(L"Java version2: %S", version);
    }
    return !versions.empty();
}

// Follows the PE layout: the "MZ" mark, the header offset stored at byte 60, the "PE" signature
// there, and the machine type right behind it. 0 stands for every failure, which callers must keep
// apart from a foreign machine type.
uint16_t readExeMachine(const std::string& path) {
    UniqueCFile file(_wfopen(platform::fromFileCodePage(path).c_str(), L"rb"));
    if (!file) {
        // Saved first, as the logging call may change errno.
        const int error = errno;
        diag::logMessage(L"could not open %S %d %p", path, error, nullptr);
        return 0;
    }
    uint32_t value = 0;
    if (!readLittleEndian(file.get(), value, 2) || value != 0x5A4D) {
        diag::logMessage(L"no PE32 file %S", path);
        return 0;
    }
    if (_fseeki64(file.get(), 60, SEEK_SET) != 0) {
        diag::logMessage(L"no PE32 file 2 %S", path);
        return 0;
    }
    uint32_t headerOffset = 0;
    if (!readLittleEndian(file.get(), headerOffset, 4)) {
        diag::logMessage(L"no PE32 file 3 %S", path);
        return 0;
    }
    // The offset is unsigned and widened to 64 bits, so a value from 0x80000000 up does not turn
    // into a negative position. Seeking past the end succeeds; the read after it then fails.
    if (_fseeki64(file.get(), int64_t(headerOffset), SEEK_SET) != 0) {
        diag::logMessage(L"no PE32 file 4 %S", path);
        return 0;
    }
    if (!readLittleEndian(file.get(), value, 4) || value != 0x00004550) {
        diag::logMessage(L"no PE32 file 5 %S", path);
        return 0;
    }
    // The signature read has moved the position to the machine field. For x64 the bytes 64 86 give
    // 0x8664.
    if (!readLittleEndian(file.get(), value, 2)) {
        diag::logMessage(L"no PE32 file 6 %S", path);
        return 0;
    }
    return uint16_t(value);
}

// Removes the variable from this process's environment and hands its value over; whoever calls
// this has to put it back. No value means there was nothing to remove.
std::optional<std::wstring> takeEnvironmentVariable(const wchar_t* name) {
    std::optional<std::wstring> value = platform::environmentVariable(name);
    if (!value) return std::nullopt;
    diag::logMessage(L"%s is %s", name, *value);
    SetEnvironmentVariableW(name, nullptr);
    return value;
}

// Returns false from the call that brings the list to kNonWorkingListLimit. A path marked twice
// takes two places, so the limit counts calls, not different runtimes.
bool markJavaNonWorking(const std::string& executablePath) {
    diag::logMessage(L"add non-working java %S", executablePath);
    rejectCandidate(executablePath, "failed to start: its JVM library did not load");
    nonWorkingList().push_back(executablePath);
    return nonWorkingList().size() < kNonWorkingListLimit;
}

// Compares exact strings, so a path must be spelled as it was when marked; the one checkJavaExe
// hands back is in canonical form.
bool isJavaNonWorking(const std::string& executablePath) {
    for (const std::string& entry : nonWorkingList()) {
        if (entry == executablePath) return true;
    }
    return false;
}

bool javaExeForHome(const std::string& home, bool requireJdk, std::string& executablePath) {
    executablePath = home + "\\jre\\bin\\java.exe";
    if (requireJdk) return env::pathExists(home + "\\lib\\tools.jar");
    if (!env::pathExists(executablePath)) executablePath = home + "\\bin\\java.exe";
    return true;
}

bool checkJavaHome(std::string home, std::string& executablePath, std::string& version, const SearchRules& rules,
                   bool allowEarlyAccess, bool acceptAnyway) {
    std::string canonical;
    env::canonicalPath(canonical, home, false);
    prepareRuntime(canonical);
    if (!javaExeForHome(canonical, rules.requireJdk, executablePath)) {
        if (!acceptAnyway) rejectCandidate(canonical, "not a JDK: no lib\\tools.jar (java.require_jdk is on)");
        return acceptAnyway;
    }
    return checkJavaExe(executablePath, version, rules, allowEarlyAccess) || acceptAnyway;
}

bool checkJavaHomeVariable(const std::string& variableName, std::string& executablePath, std::string& version,
                           const SearchRules& rules) {
    const std::optional<std::wstring> value =
        platform::environmentVariable(platform::fromFileCodePage(variableName), env::kMaxPath);
    if (!value || value->empty()) return false;  // unset, empty, or too long for a path
    std::string home = platform::toFileCodePage(*value);
    for (char& c : home) {
        if (c == '/') c = '\\';
    }
    if (!javaExeForHome(home, rules.requireJdk, executablePath)) {
        rejectCandidate(home, "not a JDK: no lib\\tools.jar (java.require_jdk is on)");
        return false;
    }
    return checkJavaExe(executablePath, version, rules, false);
}

bool findJavaOnPath(std::string& executablePath, std::string& version, const SearchRules& rules) {
    std::wstring buffer(env::kMaxPath, L'\0');
    const DWORD length = SearchPathW(nullptr, L"java.exe", nullptr, DWORD(buffer.size()), buffer.data(), nullptr);
    if (length == 0 || length >= buffer.size()) return false;
    buffer.resize(length);
    executablePath = platform::toFileCodePage(buffer);
    return checkJavaExe(executablePath, version, rules, false);
}

size_t javaBinDirLength(const std::string& executablePath) {
    // Counts the backslash too: "\javaw.exe" has 10 characters and "\java.exe" 9.
    // "c:\jre\bin\java.exe" has 19, which leaves 10 for "c:\jre\bin". A path too short for this
    // gives 0.
    const size_t suffix = endsWith(executablePath, "javaw.exe") ? 10 : 9;
    return executablePath.size() > suffix ? executablePath.size() - suffix : 0;
}

}  // namespace runko::jvmsearch
