// Typed access to the launch configuration store. An absent key reads as empty
// text or 0; a lookup never changes the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "config_keys.h"

namespace runko::core {

using format::ExecutableKind;
using format::isExecutableKind;
using format::Key;
using format::keyNumber;
using format::versionConditionKey;
using format::versionOptionsKey;

// Append the value (8-bit, or widened byte by byte) to the string.
void configString(Key key, std::string& target);
void configWString(Key key, std::wstring& target);
void configString(int32_t key, std::string& target);
void configWString(int32_t key, std::wstring& target);

// Decimal value (leading blanks, optional sign, digits); 0 when absent or
// without leading digits. Values longer than 5999 bytes are truncated and logged.
int32_t configInt(Key key);
int32_t configInt(int32_t key);

// Whether the overlay holds the key at all (also with an empty value).
bool configHas(Key key);

// A copy of the value; empty when absent.
std::string configCopy(Key key);
std::string configCopy(int32_t key);

// Copies at most size - 1 bytes into `target` (logging "ERROR: config string
// %d truncated (%d %d)" when the value is longer); returns the bytes copied.
size_t configIntoBuffer(Key key, std::string& target, size_t size);
size_t configIntoBuffer(int32_t key, std::string& target, size_t size);
// The widened value, at most capacity - 1 characters; returns its length.
size_t configIntoWBuffer(Key key, std::wstring& target, size_t capacity);

// Widens 8-bit text byte by byte (0xE9 becomes U+00E9). The text lives in this
// thread's widening buffer until the thread's next call; null for null.
const wchar_t* widenConfig(const char* text);

// The message store's text for an id (no fallback); false when it has none.
bool messageTableText(int32_t id, std::wstring& target);

}  // namespace runko::core
