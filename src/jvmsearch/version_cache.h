// The per-user version cache: one key per examined java.exe under
// HKEY_CURRENT_USER "SOFTWARE\kelvara\runko\jvms2\", named by the canonical
// executable path with "\" written as "/". An entry is valid only for the file
// time it records.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace runko::jvmsearch {

inline constexpr const wchar_t* kVersionCacheRoot = L"SOFTWARE\\kelvara\\runko\\jvms2\\";
// Stored for an executable whose version run failed; never trusted.
inline constexpr const char* kFailedVersionMarker = "1.0.0";
inline constexpr uint16_t kMachineX64 = 0x8664;

// The cache key's name below HKEY_CURRENT_USER.
std::wstring versionCacheKey(const std::string& executablePath);

// A hit needs "LastWriteTime" (REG_BINARY, 8 bytes) equal to the given time,
// "Version" (REG_SZ, terminator optional) and "Machine" (REG_DWORD). Whenever
// the key opens, `version` receives what "Version" held (empty if it was not
// reached), hit or miss; `machine` is set to 0 first. A version of exactly
// "1.7.", "1.6." or "1.5." is a miss.
bool readVersionCache(const std::string& executablePath, const FILETIME& lastWrite, std::string& version,
                      uint16_t& machine);

// Creates or overwrites the entry; failures are silent.
void writeVersionCache(const std::string& executablePath, const FILETIME& lastWrite, const std::string& version,
                       uint16_t machine);

}  // namespace runko::jvmsearch
