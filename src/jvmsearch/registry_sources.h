// The two registry location types of the search sequence. Type I: the runtime
// of an earlier installation of this application, recorded under its
// application id. Type Y: the keys Java vendors register their runtimes under,
// and the located JVMs key. Each source answers the best candidate that passes
// checkJavaExe at the moment of asking, so asking again after a failed load
// (the failed one is then on the non-working list) yields the next best.
#pragma once

#include <windows.h>

#include <string>

#include "jvmsearch/java_exe.h"
#include "jvmsearch/version.h"

namespace runko::jvmsearch {

inline constexpr const wchar_t* kInstallationsKey = L"SOFTWARE\\kelvara\\ostrand\\installations";
inline constexpr const wchar_t* kLocatedJvmsKey = L"SOFTWARE\\kelvara\\runko\\locatedjvms\\";

// Where a vendor key's subkey keeps the Java home.
enum class SubkeyLayout {
    JavaSoft,  // value "JavaHome" of the subkey
    Msi,       // value "Path" of the subkey's "hotspot\MSI"
    Zulu,      // value "InstallationPath"; the version is the name without "zulu-"
};

struct PublicRegistryKey {
    const wchar_t* name;
    SubkeyLayout layout;
    bool jreOnly;  // skipped when a JDK is required (key 131)
};

// The vendor keys under HKEY_LOCAL_MACHINE, in the order they are searched.
inline constexpr PublicRegistryKey kPublicRegistryKeys[] = {
    {L"SOFTWARE\\JavaSoft\\JRE", SubkeyLayout::JavaSoft, true},
    {L"SOFTWARE\\JavaSoft\\JDK", SubkeyLayout::JavaSoft, false},
    {L"SOFTWARE\\JavaSoft\\Java Runtime Environment", SubkeyLayout::JavaSoft, true},
    {L"SOFTWARE\\JavaSoft\\Java Development Kit", SubkeyLayout::JavaSoft, false},
    {L"SOFTWARE\\Microsoft\\JDK", SubkeyLayout::Msi, false},
    {L"SOFTWARE\\Eclipse Adoptium\\JDK", SubkeyLayout::Msi, false},
    {L"SOFTWARE\\Eclipse Adoptium\\JRE", SubkeyLayout::Msi, true},
    {L"SOFTWARE\\Azul Systems\\Zulu", SubkeyLayout::Zulu, false},
};

// Type I: HKEY_CURRENT_USER, then HKEY_LOCAL_MACHINE, each in the default and
// then the explicit 64-bit view.
bool findPreviousInstallation(std::string& executablePath, std::string& version, const SearchRules& rules);
// viewFlag: 0 or KEY_WOW64_64KEY.
bool findInstallationInHive(HKEY hive, REGSAM viewFlag, std::string& executablePath, std::string& version,
                            const SearchRules& rules);

// Type Y: the newest of the public and the located candidate (equal versions:
// the located one). Nothing when key 165 is set.
bool findRegistryJvm(std::string& executablePath, std::string& version, const SearchRules& rules);
bool findPublicRegistryJvm(std::string& executablePath, std::string& version, const SearchRules& rules);
// The newest passing runtime under one vendor key of HKEY_LOCAL_MACHINE.
bool searchRegistryKey(const std::wstring& keyName, SubkeyLayout layout, std::string& executablePath,
                       std::string& version, const SearchRules& rules);
// The newest passing runtime under the key in both hives (equal versions:
// HKEY_LOCAL_MACHINE).
bool findLocatedJvm(const std::wstring& keyName, std::string& executablePath, std::string& version,
                    const SearchRules& rules);
bool findLocatedJvmInHive(HKEY hive, const std::wstring& keyName, std::string& executablePath, std::string& version,
                          const SearchRules& rules);

// A vendor subkey's version text by its layout.
std::string subkeyVersionText(const std::string& name, SubkeyLayout layout);

}  // namespace runko::jvmsearch
