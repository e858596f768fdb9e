// The single entry into JVM discovery. LoadDLL walks the per-user preferred
// location, the configured search sequence (key 128), the installer-recorded
// location, a last-resort pass over the sequence's runtime directories and the
// two home variables; it loads the JVM library of the first runtime that
// passes and finds its JNI_CreateJavaVM entry. There is no ranking across
// sources: the first candidate that passes and loads is taken.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "core/launch_state.h"
#include "jvmsearch/java_exe.h"
#include "jvmsearch/jvm_loading.h"
#include "jvmsearch/version.h"

namespace runko::jvmsearch {

inline constexpr const char* kPreferredLocationFile = "\\.ostrand\\pref_jre.cfg";
inline constexpr const char* kInstallerLocationFile = "\\.ostrand\\inst_jre.cfg";

// What the last candidate that passed its check came from; selects the
// message shown when no library could be loaded.
enum class FoundBy {
    Nothing = 0,     // 1016 "64", after the error line "No JVM found"
    SearchPath = 1,  // 1016 "64"
    Directory = 2,   // 1020 with the location text
    Variable = 3,    // 1018 with the location text (the variable's name)
    Registry = 4,    // 1005
};

// One entry of the search sequence: its type letter and its raw text.
struct SearchEntry {
    char type;
    std::string text;
};

// Entries of key 128, separated by ";"; empty entries are skipped.
std::vector<SearchEntry> splitSearchSequence(const std::string& sequence);
// Taken again by the fallback pass: every B entry, and A and R entries whose
// raw text is not absolute ("X:..." or "\\..." and longer than one character).
bool qualifiesForFallback(const SearchEntry& entry);

// The home becomes the executable's bin directory followed by "\..", the
// version a copy of the version text.
void recordJvmSelection(core::JvmSelection& selection, const std::string& executablePath,
                        const std::string& versionText);

// Finds and loads a JVM and fills `selection` with what it chose (the caller
// owns it and hands it on to the launch); on failure shows the message the
// found-by code selects and answers false. Only the call with report 1, no
// preset JVM and preset-is-executable 0 is supported: the arguments are logged
// and the search always runs.
// What the search is told by the package, read by start-up and handed in.
struct SearchSettings {
    std::string sequence;                  // key 128, at most 5999 bytes
    std::string minimumVersion;            // key 126, at most 1999 bytes
    std::string maximumVersion;            // key 127, at most 1999 bytes
    std::string installationDirectory;     // key 10003: where the location files lie below
    bool acceptFailedDirectories = false;  // key 134
    SearchRules rules;                     // the checks' rules; the walk parses the version bounds into it
    LoadSettings load;
};
inline constexpr size_t kSequenceBuffer = 6000;
inline constexpr size_t kVersionBoundBuffer = 2000;

bool LoadDLL(int report, const char* presetJvm, int presetIsExecutable, SearchSettings& settings,
             core::JvmSelection& selection);

// The walk, loading into `selection`. The outputs are those of the last check
// that ran; the location text belongs to the last candidate that passed.
HMODULE searchJvm(SearchSettings& settings, core::JvmSelection& selection, std::string& executablePath,
                  std::string& version, FoundBy& foundBy, std::string& locationText);

struct SearchReport;
// The version bounds as version components.
// The texts as configured go into `report` when one is given.
void readVersionBounds(const SearchSettings& settings, VersionComponents& minimum, VersionComponents& maximum,
                       SearchReport* report = nullptr);

// The first line of a file below the installation directory, without trailing
// carriage returns and line feeds; false when the file cannot be opened or
// holds no line.
bool readLocationFile(const std::string& installationDirectory, const char* fileName, std::string& line);

}  // namespace runko::jvmsearch
