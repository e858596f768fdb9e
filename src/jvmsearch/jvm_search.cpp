/*
 * Looks for a Java runtime by trying the sources in a fixed order until a candidate passes its
 * check and its JVM library loads. One Search object carries the state through the walk: a check
 * fills in the executable path and version, then Search::load notes the source and tries the
 * library. A null handle from a source means "go on to the next", whether nothing was found or
 * nothing loaded. LoadDLL turns the outcome into a filled selection or an error message, while
 * searchJvm hands back the raw outcome. The version bounds must be parsed before the first check,
 * since the checks compare against them.
 */
#include "jvmsearch/jvm_search.h"

#include <share.h>

#include <cstdio>
#include <memory>

#include "core/launch_state.h"
#include "core/messages.h"
#include "diag/errors.h"
#include "diag/log.h"
#include "env/expand.h"
#include "env/paths.h"
#include "jvmsearch/java_exe.h"
#include "jvmsearch/jvm_loading.h"
#include "jvmsearch/registry_sources.h"
#include "jvmsearch/search_report_rules.h"
#include "platform/codepage.h"

namespace runko::jvmsearch {
namespace {

// fgets keeps one byte for the terminator, so at most 5999 bytes of the line are used and the rest
// is ignored.
constexpr size_t kLocationLineBuffer = 6000;
// Tried in this order; the name itself becomes the location text of the error message.
constexpr const char* kHomeVariables[] = {"RUNKO_JAVA_HOME", "OSTRAND_JAVA_HOME"};

// unique_ptr calls its deleter only for a non-null pointer, so a failed open never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The state of one walk.
struct Search {
    Search(SearchSettings& given, core::JvmSelection& target)
        : settings(given), selection(target), rules(given.rules) {}
    const SearchSettings& settings;
    core::JvmSelection& selection;
    // Refers into the caller's settings, which therefore cannot be const and hold the parsed
    // bounds after the walk.
    SearchRules& rules;  // the settings' rules, into which the walk parses the version bounds
    std::string executablePath;
    std::string version;
    // Stays Nothing until a candidate passes its check and keeps its value when the load then
    // fails, which is how LoadDLL tells "none found" from "found but not loadable".
    FoundBy foundBy = FoundBy::Nothing;
    std::string locationText;
    SearchReport report;  // for the message when nothing loads

    // A candidate passed its check: remember where it came from and load its
    // library.
    HMODULE load(FoundBy source, const std::string& location) {
        // Set before loading, so that a failed load still leaves the source and location for the
        // message. A later candidate that passes overwrites both.
        foundBy = source;
        locationText = location;
        return loadJvmForJavaExe(executablePath, settings.load, selection);
    }
};

HMODULE tryPreferredLocation(Search& search) {
    std::string line;
    if (!readLocationFile(search.settings.installationDirectory, kPreferredLocationFile, line)) return nullptr;
    diag::logMessage(L"Has preferred location %S", line);
    addSearchedPlace(search.report, line);
    // The first flag lets early-access builds through here even when key 130 does not; the second
    // keeps a failed check a rejection.
    if (!checkJavaHome(line, search.executablePath, search.version, search.rules, true, false)) {
        return nullptr;
    }
    diag::logMessage(L"Using preferred location");
    return search.load(FoundBy::Directory, line);
}

// Type I or Y: ask the source for its best candidate until one loads, the
// source has none left, or the non-working list is full.
HMODULE tryRegistrySource(Search& search, char type) {
    for (;;) {
        const bool found = type == 'I' ? findPreviousInstallation(search.executablePath, search.version, search.rules)
                                       : findRegistryJvm(search.executablePath, search.version, search.rules);
        if (!found) return nullptr;
        // The location stays empty because the message for registry finds has no place for one.
        if (HMODULE library = search.load(FoundBy::Registry, std::string())) {
            if (type == 'I') search.selection.previousInstallation = true;
            return library;
        }
        // Marking comes before the source is asked again: a listed executable no longer counts as
        // usable, so the next round moves on to another candidate instead of meeting the same one.
        if (!markJavaNonWorking(search.executablePath)) return nullptr;
    }
}

// How the message names a place of the search sequence; "" for a type that
// looks nowhere.
std::string searchedPlace(char type, const std::string& text) {
    switch (type) {
        case 'A':
        case 'B':
        case 'R':
            return text;
        case 'E':
            return "the variable " + text;
        case 'S':
            return "the PATH";
        case 'I':
            return "earlier installations";
        case 'Y':
            return "the registry";
        default:
            return "";
    }
}

HMODULE tryEntry(Search& search, const SearchEntry& entry) {
    // Expansion works on a copy; the entry keeps its raw text, which the fallback pass judges and
    // uses later.
    std::string text = entry.text;
    env::expandVariables(text);
    diag::logMessage(L"Testing location %S (type %c)", text, entry.type);
    // Noted before the check, so the message also lists places where nothing was found.
    addSearchedPlace(search.report, searchedPlace(entry.type, text));
    switch (entry.type) {
        case 'A':
        case 'B':
        case 'R': {
            // Key 134 reaches only the directory types; variables, the search path and the
            // registry sources keep their normal checks.
            const bool acceptAnyway = search.settings.acceptFailedDirectories;
            if (!checkJavaHome(text, search.executablePath, search.version, search.rules, false, acceptAnyway)) {
                return nullptr;
            }
            return search.load(FoundBy::Directory, text);
        }
        case 'E':
            if (!checkJavaHomeVariable(text, search.executablePath, search.version, search.rules)) {
                return nullptr;
            }
            return search.load(FoundBy::Variable, text);
        case 'S':
            if (!findJavaOnPath(search.executablePath, search.version, search.rules)) return nullptr;
            return search.load(FoundBy::SearchPath, text);
        case 'I':
        case 'Y':
            return tryRegistrySource(search, entry.type);
        default:
            return nullptr;
    }
}

// Works like the preferred location but runs after the sequence, so the configured entries win
// over it, and early-access builds need key 130 here.
HMODULE tryInstallerLocation(Search& search) {
    std::string line;
    if (!readLocationFile(search.settings.installationDirectory, kInstallerLocationFile, line)) return nullptr;
    diag::logMessage(L"Has installer location %S", line);
    addSearchedPlace(search.report, line);
    if (!checkJavaHome(line, search.executablePath, search.version, search.rules, false, false)) {
        return nullptr;
    }
    diag::logMessage(L"Using installer location");
    return search.load(FoundBy::Directory, line);
}

// Directory entries again, unexpanded, taken whatever their check found as
// long as the executable exists.
HMODULE tryFallbackPass(Search& search, const std::vector<SearchEntry>& entries) {
    for (const SearchEntry& entry : entries) {
        if (!qualifiesForFallback(entry)) continue;
        diag::logMessage(L"Testing relative location %S", entry.text);
        // The answer is deliberately ignored: both flags are at their most lenient, and the
        // existence test on the resulting path decides whether a load is tried.
        checkJavaHome(entry.text, search.executablePath, search.version, search.rules, true, true);
        if (!env::pathExists(search.executablePath)) continue;
        diag::logMessage(L"%S exists", search.executablePath);
        // A failed load does not end the pass; the next qualifying entry gets its turn.
        if (HMODULE library = search.load(FoundBy::Directory, entry.text)) return library;
    }
    return nullptr;
}

HMODULE tryHomeVariables(Search& search) {
    for (const char* name : kHomeVariables) {
        addSearchedPlace(search.report, std::string("the variable ") + name);
        if (!checkJavaHomeVariable(name, search.executablePath, search.version, search.rules)) {
            continue;
        }
        if (HMODULE library = search.load(FoundBy::Variable, name)) return library;
    }
    return nullptr;
}

HMODULE walk(Search& search) {
    diag::logMessage(L"Searching for a JVM");
    // Has to stay first: every later step hands these rules to its check.
    readVersionBounds(search.settings, search.rules.minimum, search.rules.maximum, &search.report);
    search.selection.oldRuntimeMinimum = isOldRuntimeMinimum(search.rules.minimum);
    if (HMODULE library = tryPreferredLocation(search)) return library;
    // Split once, because the fallback pass goes over the same entries again.
    const std::vector<SearchEntry> entries = splitSearchSequence(search.settings.sequence);
    for (const SearchEntry& entry : entries) {
        if (HMODULE library = tryEntry(search, entry)) return library;
    }
    if (HMODULE library = tryInstallerLocation(search)) return library;
    if (HMODULE library = tryFallbackPass(search, entries)) return library;
    diag::logMessage(L"Search sequence finished");
    return tryHomeVariables(search);
}

// Message 1016 followed by what the package needs and where the search
// looked, so that the message alone says what to install or set.
void showNoJvmFound(SearchReport report) {
    for (const RejectedCandidate& candidate : rejectedCandidates()) {
        report.turnedDown.push_back({candidate.path, candidate.reason});
    }
    std::wstring text = core::messageText(core::Msg::NoJvmFoundBits);
    const size_t at = text.find(L"{0}");
    // Replaces the three characters of "{0}"; a message text without the placeholder is shown
    // unchanged.
    if (at != std::wstring::npos) text.replace(at, 3, L"64");
    core::showErrorText(text + L"\n\n" + platform::fromFileCodePage(noJvmDetails(report)));
}

// The switch has no default, so a new FoundBy value needs its own case here or the failure would
// show no message.
void showLoadFailure(FoundBy foundBy, const std::string& locationText, const SearchReport& report) {
    switch (foundBy) {
        case FoundBy::Nothing:
        case FoundBy::SearchPath:
            showNoJvmFound(report);
            return;
        case FoundBy::Directory:
            core::showErrorMessage(core::Msg::JvmAtDamaged64, locationText);
            return;
        case FoundBy::Variable:
            core::showErrorMessage(core::Msg::Variable64BitNotWorking, locationText);
            return;
        case FoundBy::Registry:
            core::showErrorMessage(core::Msg::JvmCouldNotStart);
            return;
    }
}

}  // namespace

void recordJvmSelection(core::JvmSelection& selection, const std::string& executablePath,
                        const std::string& versionText) {
    // For "C:\jdk\bin\java.exe" the home is "C:\jdk\bin\..". It follows the executable, not
    // selection.binDirectory, which can name the "..\jre\bin" folder the library came from.
    selection.home = executablePath.substr(0, javaBinDirLength(executablePath)) + "\\..";
    selection.version = versionText;
}

// "Rjre;;EJAVA_HOME;S" gives R with "jre", E with "JAVA_HOME" and S with an empty text. Blanks are
// not trimmed, so one after a ";" would be taken as the type letter.
std::vector<SearchEntry> splitSearchSequence(const std::string& sequence) {
    std::vector<SearchEntry> entries;
    size_t start = 0;
    while (start < sequence.size()) {
        size_t end = sequence.find(';', start);
        if (end == std::string::npos) end = sequence.size();
        // The test also protects the length: for an empty entry, end - start - 1 would wrap around
        // to a huge value.
        if (end > start) entries.push_back({sequence[start], sequence.substr(start + 1, end - start - 1)});
        start = end + 1;
    }
    return entries;
}

bool qualifiesForFallback(const SearchEntry& entry) {
    if (entry.type == 'B') return true;
    if (entry.type != 'A' && entry.type != 'R') return false;
    const std::string& text = entry.text;
    // "C:\jre" and "\\server\jre" are absolute, "jre" and "\jre" are not. The size test comes
    // first because text[1] is read.
    const bool absolute = text.size() > 1 && (text[1] == ':' || (text[0] == '\\' && text[1] == '\\'));
    return !absolute;
}

bool LoadDLL(int report, const char* presetJvm, int presetIsExecutable, SearchSettings& settings,
             core::JvmSelection& selection) {
    diag::logMessage(L"LoadDLL (%d, %S, %d)", report, presetJvm, presetIsExecutable);
    Search search(settings, selection);
    HMODULE library = walk(search);
    const std::string& executablePath = search.executablePath;
    const FoundBy foundBy = search.foundBy;
    // Without a candidate there is no executable to derive a home from, so this case leaves before
    // the selection is recorded.
    if (foundBy == FoundBy::Nothing) {
        diag::logError(L"No JVM found");
        logRejectedCandidates();
        showLoadFailure(foundBy, search.locationText, search.report);
        return false;
    }
    // The walk stops at the candidate that loads, so on success path and version belong to the
    // loaded library. After a failed load they are recorded too.
    recordJvmSelection(selection, executablePath, search.version);
    if (!library) diag::logError(L"Could not get DLL-Handle.");
    // Answers false for a null handle, so a failed load and a missing entry share the error path
    // below.
    const bool entryFound = findCreateJavaVM(library, selection);
    if (!entryFound) diag::logError(L"Could not load functions");
    if (library && entryFound) {
        diag::logMessage(L"Loading of JVM-DLL successful");
        return true;
    }
    logRejectedCandidates();
    showLoadFailure(foundBy, search.locationText, search.report);
    return false;
}

// Shows no message and records neither home, version nor entry point in the selection. A null
// result with foundBy set means that a candidate passed but did not load.
HMODULE searchJvm(SearchSettings& settings, core::JvmSelection& selection, std::string& executablePath,
                  std::string& version, FoundBy& foundBy, std::string& locationText) {
    Search search(settings, selection);
    HMODULE library = walk(search);
    executablePath = search.executablePath;
    version = search.version;
    foundBy = search.foundBy;
    locationText = search.locationText;
    return library;
}

// The walk passes bounds that live inside these same settings; this works because only the text
// members are read while the bounds are written.
void readVersionBounds(const SearchSettings& settings, VersionComponents& minimum, VersionComponents& maximum,
                       SearchReport* report) {
    const std::string& minimumText = settings.minimumVersion;
    const std::string& maximumText = settings.maximumVersion;
    if (report) {
        report->minimum = minimumText;
        report->maximum = maximumText;
    }
    diag::logMessage(L"MinVersion: %S, MaxVersion: %S", minimumText, maximumText);
    minimum = parseVersion(minimumText);
    maximum = parseVersion(maximumText);
}

bool readLocationFile(const std::string& installationDirectory, const char* fileName, std::string& line) {
    // The directory is 8-bit text in the file code page; opened by its true
    // UTF-16 form.
    std::wstring path;
    env::canonicalPath(path, platform::fromFileCodePage(installationDirectory), true);
    // The file name constants begin with a backslash, so plain appending gives a full path.
    path += platform::fromFileCodePage(fileName);
    // Opened without denying sharing, so other processes can go on reading or writing the file
    // meanwhile.
    std::unique_ptr<std::FILE, FileCloser> file(_wfsopen(path.c_str(), L"rt", _SH_DENYNO));
    if (!file) return false;
    std::string buffer(kLocationLineBuffer, '\0');
    // An empty file fails here and leaves `line` untouched, whereas a file starting with a blank
    // line succeeds with an empty `line`.
    if (!std::fgets(buffer.data(), int(buffer.size()), file.get())) return false;
    // Cuts the zero-filled buffer at the terminator; otherwise the trailing zeros would hide the
    // line end from the loop below.
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    while (!buffer.empty() && (buffer.back() == '\r' || buffer.back() == '\n')) buffer.pop_back();
    line = buffer;
    return true;
}

}  // namespace runko::jvmsearch
