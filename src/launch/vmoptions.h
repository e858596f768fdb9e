// VM options from outside the launcher's fixed set: the configured VM
// parameters, the first matching version-specific entry, locale options from the
// command line, the launcher's own .vmoptions file and "-J" arguments. Every
// source goes through one classifier, the option line: an include of a further
// file, one of three class path directives, or a plain VM option.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/launch_state.h"
#include "launch/vmoptions_rules.h"

namespace runko::launch {

struct StdioFileCloser {
    void operator()(FILE* file) const noexcept { std::fclose(file); }
};
// A file opened with the C runtime's stdio (text mode reading); empty is null.
using UniqueStdioFile = std::unique_ptr<FILE, StdioFileCloser>;

// Identity of an open file (volume and file index), so the same file reached
// through different names (relative, short, other letter case) is recognised.
struct FileIdentity {
    unsigned long volume = 0;
    unsigned long long index = 0;
    bool operator==(const FileIdentity& other) const { return volume == other.volume && index == other.index; }
};

struct VmOptionCollector {
    std::vector<std::string> options;              // 8-bit (file code page), in the order found
    std::optional<std::string> classPathOverride;  // "-classpath "
    std::optional<std::string> classPathPrefix;    // "-classpath/p "
    std::optional<std::string> classPathSuffix;    // "-classpath/a "
    // The files being read at the moment, outermost first: an include of one of
    // them would never end, so it is skipped.
    std::vector<FileIdentity> filesBeingRead;
    // Every file read so far, includes counted each time: a file that
    // includes another twice, repeated, would otherwise read files without end.
    int filesRead = 0;
    bool limitLogged = false;
};

// Includes deeper than this are not read (each open file holds one of the C
// runtime's few hundred streams), and no more than this many files in all.
inline constexpr size_t kMaxVmOptionsDepth = 32;
inline constexpr int kMaxVmOptionsFiles = 256;

// Line buffer of a VM options file: longer lines arrive as several lines of at
// most 29999 bytes.
inline constexpr size_t kVmOptionsLineBuffer = 30000;

// The version-specific entries, read one at a time as the collection walks
// them: entry i has a condition (8-bit) and options (UTF-16, split like the VM
// parameters).
struct VersionSpecificEntries {
    int count = 0;
    std::function<std::string(int)> condition;
    std::function<std::wstring(int)> options;
};

// Everything the collection reads from the configuration and the process, so
// the collection itself can be driven directly.
struct VmOptionSources {
    std::wstring vmParameters;              // key 123
    VersionSpecificEntries versionEntries;  // keys 10200 and following
    std::string selectedVersion;            // of the selected Java runtime; empty when none
    std::optional<std::string> language;    // the launcher's locale
    std::optional<std::string> country;
    bool readLauncherVmOptions = false;   // key 166
    bool jArgumentsAreVmOptions = false;  // key 125
};
// Adds this process's locale and the version of the runtime `jvm` names to
// the configured sources.
void addProcessVmOptionSources(VmOptionSources& sources, const core::JvmSelection& jvm);

// All sources in order: configured parameters, the version-specific entry,
// locale options, the launcher's file, "-J" arguments.
void collectVmOptions(const VmOptionSources& sources, const std::vector<std::wstring>& arguments,
                      VmOptionCollector& collector);
void addConfiguredVmOptions(const VmOptionSources& sources, const std::vector<std::wstring>& arguments,
                            VmOptionCollector& collector);

// Classifies each token; "-include-options" takes the token after it as its file.
void addVmOptionTokens(const std::vector<std::wstring>& tokens, VmOptionCollector& collector);
// Classifies one option line. A relative include is taken against the directory
// of `baseFile` when given, else against the executable directory.
void addVmOptionLine(const std::wstring* baseFile, const std::wstring& line, VmOptionCollector& collector);
// Reads every line of the file into the collector and closes the file; nothing
// for an empty file pointer.
void readVmOptionsFile(const std::wstring* baseFile, UniqueStdioFile file, VmOptionCollector& collector);

// "<exe without .exe>.vmoptions", else "<exe>.vmoptions".
UniqueStdioFile openVmOptionsFileFor(const std::wstring& executablePath);
// The launcher's own file, by the long executable path, then by the module
// file name as the system reports it.
UniqueStdioFile openLauncherVmOptionsFile();

// A condition "*<pattern>" or "min-max" against the selected version; logs
// like the collection does. Anything else matches nothing.
bool versionConditionMatches(const std::string& condition, const std::string& version);
// Index of the first matching entry; none when no entry matches or there is
// no selected version.
std::optional<int> findVersionSpecificEntry(const VersionSpecificEntries& entries, const std::string& version);

}  // namespace runko::launch
