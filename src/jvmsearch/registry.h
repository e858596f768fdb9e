// Registry reads for the JVM search: RAII keys, values read with grow-and-retry
// and checked for type and size, subkey names by index. A value that is missing
// and one that could not be read are told apart by the status.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/handles.h"

namespace runko::jvmsearch {

// Opens a key for reading (access combined with `viewFlags`, such as
// KEY_WOW64_64KEY); `status` receives the registry status when given.
platform::UniqueHkey openKeyForReading(HKEY hive, const std::wstring& name, REGSAM viewFlags = 0,
                                       LONG* status = nullptr);

// A REG_SZ or REG_EXPAND_SZ value as text (not expanded), without its
// terminating zero, which may be missing; text behind an embedded zero is
// dropped. None when missing, of another type, or `maxChars` characters or
// longer.
std::optional<std::wstring> readTextValue(HKEY key, const std::wstring& name, size_t maxChars, LONG* status = nullptr);
// A list of texts: a REG_SZ or REG_EXPAND_SZ value as it is ("a;b"), or a
// REG_MULTI_SZ value with its strings joined by ";" (empty ones dropped).
std::optional<std::wstring> readTextListValue(HKEY key, const std::wstring& name, size_t maxChars);

// The raw bytes of a value of the given type, at most `maxBytes`.
std::optional<std::vector<uint8_t>> readRawValue(HKEY key, const std::wstring& name, DWORD expectedType,
                                                 size_t maxBytes);

// A REG_DWORD value of exactly 4 bytes.
std::optional<DWORD> readDwordValue(HKEY key, const std::wstring& name);

// The names of the key's direct subkeys in enumeration order; names of
// `maxChars` characters or more are skipped.
std::vector<std::wstring> subkeyNames(HKEY key, size_t maxChars);

}  // namespace runko::jvmsearch
