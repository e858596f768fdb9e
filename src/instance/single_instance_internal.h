// The pieces enforceSingleInstance is built from, for the unit tests.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/handles.h"

namespace runko::instance {

enum class Scope { Machine, Session, User };

struct ScopeChoice {
    Scope scope;
    std::string prefix;  // "Global\", "Local\" or "Global\" and the user's SID
};

// Key 158 (machine-wide) wins over key 200 (session); otherwise the user scope,
// which falls back to the session scope when the user's SID is not known.
ScopeChoice chooseScope(bool machineWide, bool sessionWide, const std::optional<std::string>& userSid);

// The string form of the process user's SID; none (after the log lines) when
// the token, its user or the conversion fails.
std::optional<std::string> processUserSid();

// The lower-cased canonical executable path as it appears in the name: every
// backslash and blank replaced by "_".
std::string namePartOf(const std::string& canonicalPath);

// Names longer than this (in UTF-16 units) are refused by the system's 8-bit
// kernel-object functions, and the documented limit for object names is
// MAX_PATH.
inline constexpr size_t kMaxObjectNameLength = MAX_PATH - 1;
// Room kept behind a numbered-mode name for its number (up to 100000).
inline constexpr size_t kInstanceNumberDigits = 6;
inline constexpr int kLastInstanceNumber = 100000;

// A stable 64-bit FNV-1a hash of the bytes, as 16 lower-case hex digits.
std::string stableHash(const std::string& bytes);

// prefix + namePart, unchanged when it fits kMaxObjectNameLength with
// `reservedDigits` to spare. Otherwise the path part is cut and ends in "~" and
// the stable hash of the whole path part, so the name stays the same for every
// start of the same executable and differs between executables.
std::string semaphoreBaseName(const std::string& prefix, const std::string& namePart, size_t reservedDigits);

// The security descriptor of the semaphore: none (default security) for the
// session scope. In the machine-wide and user scopes an access list that gives
// SYSTEM, the administrators and the owner full access and everyone else only
// the right to synchronize with and query the semaphore: enough for another
// instance in the scope (another user, an unelevated start, a service account)
// to open it and see that it exists, not to change or delete it.
inline constexpr const wchar_t* kSharedSemaphoreSddl = L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;OW)(A;;0x00100001;;;WD)";
// What an instance asks for when it creates or opens the semaphore: the
// right everyone holds, so opening an existing one succeeds in every scope.
inline constexpr DWORD kSemaphoreAccess = SYNCHRONIZE;
platform::UniqueLocal semaphoreSecurity(Scope scope);

struct CreatedSemaphore {
    platform::UniqueHandle handle;
    DWORD error = 0;  // the last error after the create call (ERROR_ALREADY_EXISTS: taken)
    bool alreadyExisted() const { return error == ERROR_ALREADY_EXISTS; }
};
// Creates (or opens) the semaphore with initial count 1, maximum 1.
CreatedSemaphore createInstanceSemaphore(const std::string& name, PSECURITY_DESCRIPTOR security);

struct NumberedSemaphore {
    std::string name;  // base name and number
    CreatedSemaphore semaphore;
};
// The first number from 0 to lastNumber whose name is free; at lastNumber the
// handle is kept even when that name is taken too.
NumberedSemaphore takeFirstFreeNumber(const std::string& baseName, PSECURITY_DESCRIPTOR security,
                                      int lastNumber = kLastInstanceNumber);

// The process id record under HKCU "SOFTWARE\kelvara\runko\pids\": 0 when the
// key or value is missing or its data is not 4 bytes long.
DWORD readRecordedProcessId(const std::string& canonicalPath);
void recordProcessId(const std::string& canonicalPath, DWORD processId);

}  // namespace runko::instance
