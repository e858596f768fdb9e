#include <windows.h>

#include "launch/vmoptions.h"

#include <io.h>
#include <share.h>

#include <algorithm>

#include "core/cmdline.h"
#include "core/config.h"
#include "core/launch_state.h"
#include "core/locale.h"
#include "diag/log.h"
#include "env/expand.h"
#include "env/paths.h"
#include "platform/codepage.h"
#include "platform/win32.h"

namespace runko::launch {
namespace {

constexpr const wchar_t* kLocaleOption = L"-Dsun.locale.formatasdefault=";
constexpr const wchar_t* kLocaleOptionTrue = L"-Dsun.locale.formatasdefault=true";

bool startsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

// A null result of the widening becomes an empty string, since constructing std::wstring from null
// is undefined.
std::wstring widen(const std::string& text) {
    const wchar_t* widened = core::widenConfig(text.c_str());
    return widened ? std::wstring(widened) : std::wstring();
}

// Expansion comes before splitting, so the splitter works on the variables' values and not on
// their names.
std::vector<std::wstring> expandedTokens(std::wstring text) {
    env::expandVariablesW(text, true);
    std::vector<std::wstring> tokens;
    core::splitCommandLine(text, tokens);
    return tokens;
}

// _SH_DENYNO lets other processes keep reading and writing the file meanwhile. A failed open gives
// an empty pointer, which readVmOptionsFile accepts.
UniqueStdioFile openForReading(const std::wstring& path) {
    return UniqueStdioFile(_wfsopen(path.c_str(), L"rt", _SH_DENYNO));
}

std::optional<FileIdentity> identityOf(FILE* file) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return std::nullopt;
    FileIdentity identity;
    identity.volume = info.dwVolumeSerialNumber;
    // The cast has to come before the shift, as nFileIndexHigh has 32 bits: high 1 and low 2 give
    // 0x100000002.
    identity.index = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return identity;
}

// The resolved path is handed on as the new base, so a relative include inside that file is taken
// from its own directory and not from the including file's. A file that cannot be opened adds
// nothing and does not stop the collection.
void includeOptionsFile(const std::wstring* baseFile, const std::wstring& name, VmOptionCollector& collector) {
    std::wstring expanded = name;
    env::expandVariablesW(expanded, false);
    diag::logMessage(L"after exp from %s %s", expanded, name);
    std::wstring resolved;
    env::appendResolvedPath(resolved, expanded, baseFile, false);
    UniqueStdioFile file = openForReading(resolved);
    diag::logMessage(L"adding vmoptions from (%p) <%s> (%s)", file.get(), resolved, expanded);
    readVmOptionsFile(&resolved, std::move(file), collector);
    diag::logMessage(L"adding vmoptions 2");
    diag::logMessage(L"adding vmoptions 3");
}

void addVersionSpecificOptions(const VmOptionSources& sources, VmOptionCollector& collector) {
    const VersionSpecificEntries& entries = sources.versionEntries;
    if (entries.count <= 0) return;
    diag::logMessage(L"check %d version specific vm option lines for %S", entries.count, sources.selectedVersion);
    // The search yields one index at most, so options of several matching entries are not
    // combined.
    const std::optional<int> matched = findVersionSpecificEntry(entries, sources.selectedVersion);
    if (!matched) return;
    const std::wstring options = entries.options(*matched);
    diag::logMessage(L"adding specific %s", options);
    addVmOptionTokens(expandedTokens(options), collector);
}

void addLocaleOptions(const VmOptionSources& sources, const std::vector<std::wstring>& arguments,
                      VmOptionCollector& collector) {
    // Searching from the back makes the last occurrence win: with "=false" followed by "=true",
    // just "=true" is added and the language and country are left out.
    const auto last = std::find_if(arguments.rbegin(), arguments.rend(),
                                   [](const std::wstring& argument) { return startsWith(argument, kLocaleOption); });
    if (last == arguments.rend()) return;
    addVmOptionLine(nullptr, *last, collector);
    // The whole element is compared, case included, so any value other than exactly "true" goes on
    // to add the launcher's language and country.
    if (*last == kLocaleOptionTrue) return;
    if (sources.language && !sources.language->empty()) {
        addVmOptionLine(nullptr, L"-Duser.language=" + widen(*sources.language), collector);
    }
    if (sources.country && !sources.country->empty()) {
        addVmOptionLine(nullptr, L"-Duser.country=" + widen(*sources.country), collector);
    }
}

}  // namespace

void addProcessVmOptionSources(VmOptionSources& sources, const core::JvmSelection& jvm) {
    sources.selectedVersion = jvm.version;
    sources.language = core::localeLanguage();
    sources.country = core::localeCountry();
}

void collectVmOptions(const VmOptionSources& sources, const std::vector<std::wstring>& arguments,
                      VmOptionCollector& collector) {
    // The order of the calls is the order in collector.options, and it also decides which class
    // path directive stands at the end, so moving a source changes the result.
    addConfiguredVmOptions(sources, arguments, collector);
    if (sources.readLauncherVmOptions) {
        UniqueStdioFile file = openLauncherVmOptionsFile();
        diag::logMessage(L"default vmoptions file: %p", file.get());
        readVmOptionsFile(nullptr, std::move(file), collector);
    }
    if (sources.jArgumentsAreVmOptions) {
        for (const std::wstring& argument : arguments) {
            // The two characters of the prefix are cut off: "-J-Xmx1g" is collected as "-Xmx1g".
            // Without a base file, a relative include given this way is resolved against the
            // executable directory.
            if (startsWith(argument, L"-J")) addVmOptionLine(nullptr, argument.substr(2), collector);
        }
    }
}

void addConfiguredVmOptions(const VmOptionSources& sources, const std::vector<std::wstring>& arguments,
                            VmOptionCollector& collector) {
    const std::vector<std::wstring> tokens = expandedTokens(sources.vmParameters);
    diag::logMessage(L"adding options");
    addVmOptionTokens(tokens, collector);
    addVersionSpecificOptions(sources, collector);
    addLocaleOptions(sources, arguments, collector);
}

void addVmOptionTokens(const std::vector<std::wstring>& tokens, VmOptionCollector& collector) {
    for (size_t i = 0; i < tokens.size(); ++i) {
        // Splitting has separated the directive from its file name, but classifyOptionLine expects
        // both in one line with a space between, so they are joined again and the second token is
        // skipped. As the last token, "-include-options" has no file and ends up as a plain
        // option.
        if (tokens[i] == L"-include-options" && i + 1 < tokens.size()) {
            addVmOptionLine(nullptr, tokens[i] + L' ' + tokens[i + 1], collector);
            ++i;
        } else {
            addVmOptionLine(nullptr, tokens[i], collector);
        }
    }
}

// Options accumulate, but the three class path fields hold one value each: a line "-classpath a"
// followed by "-classpath b" leaves "b". The fields are independent, so a prefix does not disturb
// an override.
void addVmOptionLine(const std::wstring* baseFile, const std::wstring& line, VmOptionCollector& collector) {
    OptionLine option = classifyOptionLine(line);
    switch (option.kind) {
        case OptionLineKind::Include:
            includeOptionsFile(baseFile, option.value, collector);
            break;
        case OptionLineKind::ClassPathOverride:
            collector.classPathOverride = platform::toFileCodePage(option.value);
            break;
        case OptionLineKind::ClassPathPrefix:
            collector.classPathPrefix = platform::toFileCodePage(option.value);
            break;
        case OptionLineKind::ClassPathSuffix:
            collector.classPathSuffix = platform::toFileCodePage(option.value);
            break;
        case OptionLineKind::Option:
            collector.options.push_back(platform::toFileCodePage(option.value));
            break;
    }
}

void readVmOptionsFile(const std::wstring* baseFile, UniqueStdioFile file, VmOptionCollector& collector) {
    if (!file) return;
    const std::optional<FileIdentity> identity = identityOf(file.get());
    const std::wstring name = baseFile ? *baseFile : std::wstring();
    // Without an identity the check for circular includes could not work, so the file is refused
    // rather than read unguarded.
    if (!identity) {
        diag::logError(L"vmoptions file %s cannot be identified, not read", name);
        return;
    }
    auto& reading = collector.filesBeingRead;
    // Both limits are tested before this file is counted or pushed: with 32 files open a 33rd is
    // refused, and after 256 counted files the next one is. limitLogged keeps a long run of
    // refused includes down to a single error message.
    if (reading.size() >= kMaxVmOptionsDepth || collector.filesRead >= kMaxVmOptionsFiles) {
        if (!collector.limitLogged) {
            diag::logError(L"vmoptions file %s not read: includes go deeper than %d files or past %d files in all",
                           name, int(kMaxVmOptionsDepth), kMaxVmOptionsFiles);
        }
        collector.limitLogged = true;
        return;
    }
    // Counting comes before the check for circular includes, so a skipped include also uses up one
    // of the 256.
    ++collector.filesRead;
    if (std::find(reading.begin(), reading.end(), *identity) != reading.end()) {
        // An include of a file that is already being read would repeat for ever.
        diag::logError(L"vmoptions file %s includes itself, include skipped", name);
        return;
    }
    // The identity stays on the stack just while the file's lines are handled. A file included
    // twice in succession is therefore read twice, and its options appear twice. A return added
    // between push and pop would leave the entry behind and make later includes of this file look
    // circular.
    reading.push_back(*identity);
    std::vector<char> buffer(kVmOptionsLineBuffer);
    while (std::fgets(buffer.data(), int(buffer.size()), file.get())) {
        const std::string line = trimmedOptionLine(buffer.data());
        // The line is already trimmed, so an indented "#" starts a comment too. Variables are
        // expanded afterwards, so a value beginning with "#" does not turn its line into a
        // comment.
        if (line.empty() || line[0] == '#') continue;
        std::wstring optionLine = widen(line);
        env::expandVariablesW(optionLine, true);
        addVmOptionLine(baseFile, optionLine, collector);
    }
    reading.pop_back();
}

UniqueStdioFile openVmOptionsFileFor(const std::wstring& executablePath) {
    // The last four characters are dropped without a look at what they are: "C:\app\run.exe" gives
    // "C:\app\run.vmoptions", and the second attempt is "C:\app\run.exe.vmoptions". A path of four
    // characters or fewer is kept whole, which makes both attempts the same.
    std::wstring name =
        executablePath.size() > 4 ? executablePath.substr(0, executablePath.size() - 4) : executablePath;
    name += L".vmoptions";
    UniqueStdioFile file = openForReading(name);
    diag::logMessage(L"vmoptions2: exe %s file: %s, file: %p", executablePath, name, file.get());
    if (file) return file;
    name = executablePath + L".vmoptions";
    file = openForReading(name);
    diag::logMessage(L"vmoptions: opts2: %s, file: %p", name, file.get());
    return file;
}

UniqueStdioFile openLauncherVmOptionsFile() {
    // Both names built from the first path are tried before the second path is asked for, so a
    // file found there hides one beside the module file name.
    UniqueStdioFile file = openVmOptionsFileFor(env::exePathW());
    if (file) return file;
    return openVmOptionsFileFor(platform::moduleFileName(env::kMaxPath));
}

// The decision is made in evaluateVersionCondition; this wrapper adds the log lines, choosing them
// by the form the condition turned out to have.
bool versionConditionMatches(const std::string& condition, const std::string& version) {
    const VersionConditionResult result = evaluateVersionCondition(condition, version);
    if (result.form == VersionConditionResult::Form::Range) {
        diag::logMessage(L"checking min %d max %d with %d", result.minimum, result.maximum, result.major);
    } else if (result.form == VersionConditionResult::Form::Malformed) {
        diag::logMessage(L"ERROR: expected dash");
    }
    diag::logMessage(L"checking version %S %d", result.shown, result.matched ? 1 : 0);
    return result.matched;
}

std::optional<int> findVersionSpecificEntry(const VersionSpecificEntries& entries, const std::string& version) {
    // Returning here keeps a condition that accepts any text, such as "**", from matching when no
    // runtime is selected.
    if (version.empty()) return std::nullopt;
    // Entries are tried in index order and those behind the first match are not evaluated, so a
    // narrow condition has to stand before a broad one that covers it.
    for (int i = 0; i < entries.count; ++i) {
        if (versionConditionMatches(entries.condition(i), version)) return i;
    }
    return std::nullopt;
}

}  // namespace runko::launch
