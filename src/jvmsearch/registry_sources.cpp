#include "jvmsearch/registry_sources.h"

#include <algorithm>
#include <vector>

#include "diag/log.h"
#include "env/paths.h"
#include "jvmsearch/java_exe.h"
#include "jvmsearch/registry.h"
#include "platform/codepage.h"

namespace runko::jvmsearch {
namespace {

struct Candidate {
    std::string executablePath;
    std::string version;
};

void answer(const Candidate& candidate, std::string& executablePath, std::string& version) {
    executablePath = candidate.executablePath;
    version = candidate.version;
}

// Stable: equal versions keep their order.
template <typename T, typename VersionOf>
void sortNewestFirst(std::vector<T>& items, VersionOf versionOf) {
    // stable_sort needs a strict order, so isNewerComponents has to answer false for equal
    // versions; otherwise the sort is undefined.
    std::stable_sort(items.begin(), items.end(),
                     [&versionOf](const T& a, const T& b) { return isNewerComponents(versionOf(a), versionOf(b)); });
}

// The first candidate unless the second is not older: equal versions go to the
// second.
const Candidate& newerOrSecond(const Candidate& first, const Candidate& second) {
    // The result refers to one of the arguments and must not outlive them; the callers copy it at
    // once through answer.
    return isNewerVersion(first.version, second.version) ? first : second;
}

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    // The "<=" lets the last piece through and ends the loop once start has passed the end. "a;;b"
    // gives "a" and "b"; an empty text runs one pass and gives nothing.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

const wchar_t* homeValueName(SubkeyLayout layout) {
    switch (layout) {
        case SubkeyLayout::JavaSoft:
            return L"JavaHome";
        case SubkeyLayout::Msi:
            return L"Path";
        case SubkeyLayout::Zulu:
            return L"InstallationPath";
    }
    // Covers a layout value the switch does not name.
    return L"JavaHome";
}

std::wstring homeSubkey(const std::wstring& keyName, const std::wstring& name, SubkeyLayout layout) {
    const std::wstring subkey = keyName + L"\\" + name;
    // The Msi layout keeps its home value two levels further down: name "17" is read from
    // "17\hotspot\MSI" below the vendor key, the other layouts from "17" itself.
    return layout == SubkeyLayout::Msi ? subkey + L"\\hotspot\\MSI" : subkey;
}

// The Java home a vendor subkey names; none when the subkey or value is missing,
// of another type, or too long for a path.
std::optional<std::string> vendorHome(const std::wstring& keyName, const std::wstring& name, SubkeyLayout layout) {
    const platform::UniqueHkey subkey = openKeyForReading(HKEY_LOCAL_MACHINE, homeSubkey(keyName, name, layout));
    if (!subkey) return std::nullopt;
    const auto home = readTextValue(subkey.get(), homeValueName(layout), env::kMaxPath);
    if (!home) return std::nullopt;
    return platform::toFileCodePage(*home);
}

}  // namespace

std::string subkeyVersionText(const std::string& name, SubkeyLayout layout) {
    static const std::string zuluPrefix = "zulu-";
    // "zulu-17" gives "17". A name shorter than the prefix compares as different and is returned
    // whole, as is one without the prefix.
    if (layout == SubkeyLayout::Zulu && name.compare(0, zuluPrefix.size(), zuluPrefix) == 0) {
        return name.substr(zuluPrefix.size());
    }
    return name;
}

bool findPreviousInstallation(std::string& executablePath, std::string& version, const SearchRules& rules) {
    if (findInstallationInHive(HKEY_CURRENT_USER, 0, executablePath, version, rules) ||
        findInstallationInHive(HKEY_CURRENT_USER, KEY_WOW64_64KEY, executablePath, version, rules)) {
        diag::logMessage(L"found JRE from previous installation (user) %S", executablePath);
        return true;
    }
    if (findInstallationInHive(HKEY_LOCAL_MACHINE, 0, executablePath, version, rules) ||
        findInstallationInHive(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, executablePath, version, rules)) {
        diag::logMessage(L"found JRE from previous installation (machine) %S", executablePath);
        return true;
    }
    return false;
}

bool findInstallationInHive(HKEY hive, REGSAM viewFlag, std::string& executablePath, std::string& version,
                            const SearchRules& rules) {
    const std::string& applicationId = rules.applicationId;
    diag::logMessage(L"checking app id %S (%d, %p)", applicationId, static_cast<unsigned>(viewFlag),
                     static_cast<void*>(hive));
    if (applicationId.empty()) return false;
    LONG status = ERROR_SUCCESS;
    const platform::UniqueHkey key = openKeyForReading(hive, kInstallationsKey, viewFlag, &status);
    if (!key) {
        diag::logMessage(L"could not open installation node %d", status);
        return false;
    }
    // Installers write the list as one string or as a multi-string.
    const auto value = readTextListValue(key.get(), platform::fromFileCodePage(applicationId), env::kMaxPath);
    if (!value || value->empty()) {
        diag::logMessage(L"could not query value node %d", 0);
        return false;
    }
    const std::string installations = platform::toFileCodePage(*value);
    diag::logMessage(L"found installations: %S", installations);
    for (const std::string& directory : splitList(installations)) {
        const std::string home = directory + "\\jre";
        if (!javaExeForHome(home, rules.requireJdk, executablePath)) {
            diag::logMessage(L"did not find java in %S", home);
            continue;
        }
        if (checkJavaExe(executablePath, version, rules, false)) return true;
        diag::logMessage(L"java version did not match in %S", home);
    }
    return false;
}

bool findRegistryJvm(std::string& executablePath, std::string& version, const SearchRules& rules) {
    if (rules.noRegistrySearch) return false;
    Candidate publicOne, located;
    const bool hasPublic = findPublicRegistryJvm(publicOne.executablePath, publicOne.version, rules);
    if (hasPublic) diag::logMessage(L"found sun %S %S", publicOne.executablePath, publicOne.version);
    const bool hasLocated = findLocatedJvm(kLocatedJvmsKey, located.executablePath, located.version, rules);
    if (hasLocated) diag::logMessage(L"found located %S %S", located.executablePath, located.version);
    if (!hasPublic && !hasLocated) return false;
    if (!hasLocated) {
        answer(publicOne, executablePath, version);
    } else if (!hasPublic) {
        answer(located, executablePath, version);
    } else {
        answer(newerOrSecond(publicOne, located), executablePath, version);
    }
    return true;
}

bool findPublicRegistryJvm(std::string& executablePath, std::string& version, const SearchRules& rules) {
    const bool jdkRequired = rules.requireJdk;
    std::vector<Candidate> candidates;
    for (const PublicRegistryKey& key : kPublicRegistryKeys) {
        if (jdkRequired && key.jreOnly) continue;
        Candidate found;
        if (searchRegistryKey(key.name, key.layout, found.executablePath, found.version, rules)) {
            candidates.push_back(found);
        }
    }
    if (candidates.empty()) return false;
    sortNewestFirst(candidates, [](const Candidate& c) { return parseVersion(c.version); });
    for (const Candidate& c : candidates) diag::logMessage(L"found registry jre %S %S", c.executablePath, c.version);
    answer(candidates.front(), executablePath, version);
    return true;
}

bool searchRegistryKey(const std::wstring& keyName, SubkeyLayout layout, std::string& executablePath,
                       std::string& version, const SearchRules& rules) {
    const platform::UniqueHkey key = openKeyForReading(HKEY_LOCAL_MACHINE, keyName);
    if (!key) return false;
    struct Kept {
        std::wstring name;
        VersionComponents order;  // the whole name's components
    };
    std::vector<Kept> kept;
    for (const std::wstring& name : subkeyNames(key.get(), env::kMaxPath)) {
        const std::string name8 = platform::toFileCodePage(name);
        const std::string versionText = subkeyVersionText(name8, layout);
        diag::logMessage(L"test key name %S %S", versionText, name8);
        if (versionFamilyAllowed(versionText, rules.minimum, rules.maximum))
            kept.push_back({name, parseVersion(name8)});
    }
    sortNewestFirst(kept, [](const Kept& k) { return k.order; });
    const std::string keyName8 = platform::toFileCodePage(keyName);
    for (const Kept& k : kept) diag::logMessage(L"found in %S: %s", keyName8, k.name);
    for (const Kept& k : kept) {
        const auto home = vendorHome(keyName, k.name, layout);
        if (!home) continue;
        if (javaExeForHome(*home, rules.requireJdk, executablePath) &&
            checkJavaExe(executablePath, version, rules, false)) {
            return true;
        }
    }
    return false;
}

bool findLocatedJvm(const std::wstring& keyName, std::string& executablePath, std::string& version,
                    const SearchRules& rules) {
    Candidate user, machine;
    const bool hasUser = findLocatedJvmInHive(HKEY_CURRENT_USER, keyName, user.executablePath, user.version, rules);
    const bool hasMachine =
        findLocatedJvmInHive(HKEY_LOCAL_MACHINE, keyName, machine.executablePath, machine.version, rules);
    if (!hasUser && !hasMachine) return false;
    if (!hasMachine) {
        answer(user, executablePath, version);
    } else if (!hasUser) {
        answer(machine, executablePath, version);
    } else {
        answer(newerOrSecond(user, machine), executablePath, version);
    }
    return true;
}

bool findLocatedJvmInHive(HKEY hive, const std::wstring& keyName, std::string& executablePath, std::string& version,
                          const SearchRules& rules) {
    const platform::UniqueHkey key = openKeyForReading(hive, keyName);
    if (!key) return false;
    std::optional<Candidate> best;
    for (const std::wstring& name : subkeyNames(key.get(), env::kMaxPath)) {
        Candidate candidate{platform::toFileCodePage(name), std::string()};
        std::replace(candidate.executablePath.begin(), candidate.executablePath.end(), '/', '\\');
        if (candidate.executablePath.find("osd_jres") != std::string::npos) continue;
        if (!checkJavaExe(candidate.executablePath, candidate.version, rules, true)) continue;
        if (isNewerVersion(candidate.version, best ? best->version : std::string())) best = candidate;
    }
    if (!best) return false;
    answer(*best, executablePath, version);
    return true;
}

}  // namespace runko::jvmsearch
