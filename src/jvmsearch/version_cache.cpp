/*
 * Remembers in the registry which version and machine type an executable was found to have, so
 * that a later search can look them up. The writer stamps each entry with the executable's last
 * write time, and the reader compares that stamp before it looks at anything else. Both build the
 * key name with the same function, so they meet at the same entry.
 */
#include "jvmsearch/version_cache.h"

#include <cstring>

#include "env/paths.h"
#include "jvmsearch/registry.h"
#include "platform/codepage.h"
#include "platform/handles.h"

namespace runko::jvmsearch {
namespace {

constexpr const wchar_t* kLastWriteTimeValue = L"LastWriteTime";
constexpr const wchar_t* kVersionValue = L"Version";
constexpr const wchar_t* kMachineValue = L"Machine";

// The size is compared first, so a value of another length is a mismatch and memcmp stays within
// the stored bytes.
bool sameFileTime(const std::vector<uint8_t>& stored, const FILETIME& time) {
    return stored.size() == sizeof(FILETIME) && std::memcmp(stored.data(), &time, sizeof(FILETIME)) == 0;
}

// Entries of these exact texts are not believed (as entries written by earlier
// launchers may hold them); no version run produces them.
bool isDistrustedVersion(const std::string& version) {
    return version == "1.7." || version == "1.6." || version == "1.5.";
}

}  // namespace

// A backslash in a registry key name starts a subkey, so C:\jdk\bin\java.exe becomes the single
// name C:/jdk/bin/java.exe below the root.
std::wstring versionCacheKey(const std::string& executablePath) {
    std::wstring name = platform::fromFileCodePage(executablePath);
    for (wchar_t& c : name) {
        if (c == L'\\') c = L'/';
    }
    return kVersionCacheRoot + name;
}

bool readVersionCache(const std::string& executablePath, const FILETIME& lastWrite, std::string& version,
                      uint16_t& machine) {
    const platform::UniqueHkey key = openKeyForReading(HKEY_CURRENT_USER, versionCacheKey(executablePath));
    if (!key) return false;
    machine = 0;
    version.clear();
    const auto stored = readRawValue(key.get(), kLastWriteTimeValue, REG_BINARY, sizeof(FILETIME));
    if (!stored || !sameFileTime(*stored, lastWrite)) return false;
    const auto text = readTextValue(key.get(), kVersionValue, env::kMaxPath);
    if (!text) return false;
    version = platform::toFileCodePage(*text);
    const auto cachedMachine = readDwordValue(key.get(), kMachineValue);
    // A value beyond 16 bits is a miss, because the cast would cut it: 0x18664 would turn into
    // 0x8664.
    if (!cachedMachine || *cachedMachine > 0xFFFF) return false;
    machine = uint16_t(*cachedMachine);
    return !isDistrustedVersion(version);
}

void writeVersionCache(const std::string& executablePath, const FILETIME& lastWrite, const std::string& version,
                       uint16_t machine) {
    platform::UniqueHkey key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, versionCacheKey(executablePath).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, key.put(), nullptr) != ERROR_SUCCESS) {
        key.release();
        return;
    }
    RegSetValueExW(key.get(), kLastWriteTimeValue, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&lastWrite),
                   sizeof(FILETIME));
    // The text without a terminating zero.
    const std::wstring text = platform::fromFileCodePage(version);
    // The registry counts bytes, not characters: "17.0.2" is stored as 12 bytes.
    RegSetValueExW(key.get(), kVersionValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                   DWORD(text.size() * sizeof(wchar_t)));
    const DWORD machineValue = machine;
    RegSetValueExW(key.get(), kMachineValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&machineValue), sizeof(DWORD));
}

}  // namespace runko::jvmsearch
