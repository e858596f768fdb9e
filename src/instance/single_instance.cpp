#include <windows.h>

#include "instance/single_instance.h"

#include <sddl.h>

#include <algorithm>
#include <cstdio>

#include "diag/errors.h"
#include "diag/log.h"
#include "env/paths.h"
#include "instance/single_instance_internal.h"
#include "platform/codepage.h"
#include "platform/user32.h"

namespace runko::instance {
namespace {

constexpr const wchar_t* kProcessIdKey = L"SOFTWARE\\kelvara\\runko\\pids\\";
constexpr DWORD kTokenUserBufferSize = 1016;
// 50 sleeps of 100 ms: a second start waits about 5 seconds at most for the process id.
constexpr int kProcessIdRetries = 50;
constexpr DWORD kProcessIdRetryMs = 100;

std::string& semaphoreName() {
    static std::string name;
    return name;
}

// Held until the process ends, so the name stays taken while the instance runs.
platform::UniqueHandle& heldSemaphore() {
    static platform::UniqueHandle handle;
    return handle;
}

// Both the semaphore name and the registry value name come from this string, so two starts meet
// only when they arrive at the same spelling.
std::string canonicalExePath() {
    std::string path;
    env::canonicalPath(path, env::exePath(), false);
    return path;
}

// The first instance takes its semaphore before it writes its process id, so a second start can
// get here in between. 0 stands for "not recorded" and is what the caller gets when the time runs
// out.
DWORD waitForRecordedProcessId(const std::string& canonicalPath) {
    DWORD processId = readRecordedProcessId(canonicalPath);
    for (int retry = 0; processId == 0 && retry < kProcessIdRetries; ++retry) {
        Sleep(kProcessIdRetryMs);
        processId = readRecordedProcessId(canonicalPath);
    }
    return processId;
}

void logSemaphore(const std::string& name, const CreatedSemaphore& semaphore) {
    diag::logMessage(L"semaphore name %S, code %d, value %p", name, semaphore.error,
                     static_cast<const void*>(semaphore.handle.get()));
}

[[noreturn]] void leaveAsSecondInstance(const std::string& canonicalPath, bool activateRunningInstance) {
    const DWORD otherProcessId = waitForRecordedProcessId(canonicalPath);
    diag::logMessage(L"other pid %d", otherProcessId);
    if (otherProcessId != 0 && activateRunningInstance) {
        activateProcessWindows(otherProcessId, true);
    }
    diag::logMessage(L"exiting");
    diag::exitLauncher(0);
}

void runSingleInstanceMode(const std::string& name, PSECURITY_DESCRIPTOR security, const std::string& canonicalPath,
                           bool activateRunningInstance) {
    diag::logMessage(L"single instance mode");
    CreatedSemaphore semaphore = createInstanceSemaphore(name, security);
    logSemaphore(name, semaphore);
    if (semaphore.alreadyExisted()) {
        semaphore.handle.reset();
        leaveAsSecondInstance(canonicalPath, activateRunningInstance);
    }
    // Also when the semaphore could not be created at all: this counts as the
    // first instance.
    heldSemaphore() = std::move(semaphore.handle);
    recordProcessId(canonicalPath, GetCurrentProcessId());
}

void runNumberedMode(const std::string& baseName, PSECURITY_DESCRIPTOR security) {
    NumberedSemaphore numbered = takeFirstFreeNumber(baseName, security);
    logSemaphore(numbered.name, numbered.semaphore);
    heldSemaphore() = std::move(numbered.semaphore.handle);
    semaphoreName() = numbered.name;
}

struct WindowSearch {
    DWORD processId;
    bool restore;
};

void activateWindow(HWND window, bool restore) {
    diag::logMessage(L"found window %p", static_cast<const void*>(window));
    // Tested first because SW_RESTORE would also shrink a maximised window to its normal size.
    if (restore && platform::user32::isIconic(window)) {
        diag::logMessage(L"restore");
        platform::user32::showWindow(window, SW_RESTORE);
    }
    diag::logMessage(L"foreground");
    platform::user32::setForegroundWindow(window);
    diag::logMessage(L"popup");
    platform::user32::setForegroundWindow(platform::user32::lastActivePopup(window));
    diag::logMessage(L"done");
}

BOOL CALLBACK activateIfOwned(HWND window, LPARAM parameter) {
    const WindowSearch& search = *reinterpret_cast<const WindowSearch*>(parameter);
    DWORD owner = 0;
    platform::user32::windowThreadProcessId(window, &owner);
    if (owner == search.processId && platform::user32::isWindowVisible(window)) activateWindow(window, search.restore);
    // TRUE keeps the enumeration going, so each visible window of the process gets its turn, not
    // just the first one found.
    return TRUE;
}

}  // namespace

ScopeChoice chooseScope(bool machineWide, bool sessionWide, const std::optional<std::string>& userSid) {
    if (machineWide) return {Scope::Machine, "Global\\"};
    if (sessionWide) return {Scope::Session, "Local\\"};
    // The user scope lies in the global namespace, so one user's sessions share it and the SID
    // keeps users apart: "Global\S-1-5-21-1-2-3-1001", directly followed by the path part.
    if (userSid) return {Scope::User, "Global\\" + *userSid};
    return {Scope::Session, "Local\\"};
}

std::optional<std::string> processUserSid() {
    platform::UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) {
        const DWORD error = GetLastError();
        diag::logMessage(L"could not open process token %d", error);
        return std::nullopt;
    }
    // Aligned for the TOKEN_USER the system writes at its start.
    alignas(TOKEN_USER) unsigned char buffer[kTokenUserBufferSize];
    DWORD length = 0;
    if (!GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &length)) {
        const DWORD error = GetLastError();
        diag::logMessage(L"could not get token information %d", error);
        return std::nullopt;
    }
    char* text = nullptr;
    if (!ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
        const DWORD error = GetLastError();
        diag::logMessage(L"could not get convert sid %d %d", error, length);
        return std::nullopt;
    }
    // The system allocated the text with LocalAlloc; this owner frees it after the returned copy
    // is made.
    const platform::UniqueLocal owned(text);
    return std::string(text);
}

// A kernel object name may hold a backslash only after its namespace prefix. "c:\my app\run.exe"
// becomes "c:_my_app_run.exe", with the length unchanged.
std::string namePartOf(const std::string& canonicalPath) {
    std::string part = canonicalPath;
    std::replace(part.begin(), part.end(), '\\', '_');
    std::replace(part.begin(), part.end(), ' ', '_');
    return part;
}

std::string stableHash(const std::string& bytes) {
    uint64_t hash = 14695981039346656037ull;
    // The bytes are taken unsigned, as a sign-extended byte from 0x80 up would flip the upper bits
    // of the hash as well. The product wraps modulo 2^64 by design of FNV. Launchers that hash
    // differently would not find each other's semaphore for a long path.
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return digits;
}

std::string semaphoreBaseName(const std::string& prefix, const std::string& namePart, size_t reservedDigits) {
    // Lengths count UTF-16 units: the system measures the name after converting it.
    const size_t prefixLength = platform::fromFileCodePage(prefix).size();
    std::wstring part = platform::fromFileCodePage(namePart);
    if (prefixLength + part.size() + reservedDigits <= kMaxObjectNameLength) return prefix + namePart;

    // Hashes the whole path part, not the piece that is kept, so long paths that differ only
    // behind the cut still get different names.
    const std::string tail = "~" + stableHash(namePart);
    const size_t fixed = prefixLength + tail.size() + reservedDigits;
    // With the prefix "Local\" (6), the 17 units of the tail and 6 reserved digits, fixed is 29
    // and 259 - 29 = 230 units of the path are kept. A prefix that leaves no room gives 0 instead
    // of wrapping below zero.
    const size_t kept = fixed < kMaxObjectNameLength ? kMaxObjectNameLength - fixed : 0;
    part.resize(std::min(kept, part.size()));
    // The cut can fall inside a surrogate pair; half a pair has no 8-bit form, so the name gets
    // one unit shorter.
    if (!part.empty() && IS_HIGH_SURROGATE(part.back())) part.pop_back();
    return prefix + platform::toFileCodePage(part) + tail;
}

platform::UniqueLocal semaphoreSecurity(Scope scope) {
    if (scope == Scope::Session) return platform::UniqueLocal();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kSharedSemaphoreSddl, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        const DWORD error = GetLastError();
        diag::logError(L"could not build the semaphore security %d", error);
        // An empty result makes createInstanceSemaphore pass no attributes, so the start goes on
        // with the default security, as in the session scope.
        return platform::UniqueLocal();
    }
    return platform::UniqueLocal(descriptor);
}

CreatedSemaphore createInstanceSemaphore(const std::string& name, PSECURITY_DESCRIPTOR security) {
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, security, FALSE};
    const std::wstring wideName = platform::fromFileCodePage(name);
    // The last error is read after a successful call too; a leftover ERROR_ALREADY_EXISTS would
    // turn a first instance into a second one.
    SetLastError(ERROR_SUCCESS);
    HANDLE handle = CreateSemaphoreExW(security ? &attributes : nullptr, 1, 1, wideName.c_str(), 0, kSemaphoreAccess);
    // Read at once, before another call can replace it.
    const DWORD error = GetLastError();
    CreatedSemaphore created;
    created.handle.reset(handle);
    created.error = error;
    return created;
}

// With numbers 0 and 1 held by running instances the result ends in "2". A number is free again
// once the last handle to its semaphore is closed. A create call that fails for another reason
// also ends the search, with an empty handle.
NumberedSemaphore takeFirstFreeNumber(const std::string& baseName, PSECURITY_DESCRIPTOR security, int lastNumber) {
    NumberedSemaphore numbered;
    for (int number = 0;; ++number) {
        numbered.name = baseName + std::to_string(number);
        numbered.semaphore = createInstanceSemaphore(numbered.name, security);
        if (!numbered.semaphore.alreadyExisted() || number >= lastNumber) return numbered;
    }
}

DWORD readRecordedProcessId(const std::string& canonicalPath) {
    platform::UniqueHkey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kProcessIdKey, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) {
        key.release();
        return 0;
    }
    DWORD processId = 0;
    DWORD size = sizeof processId;
    const std::wstring valueName = platform::fromFileCodePage(canonicalPath);
    const LONG status =
        RegQueryValueExW(key.get(), valueName.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&processId), &size);
    // The size is checked as well as the status: a shorter value is read successfully but fills
    // only part of the number, while a longer one already fails with ERROR_MORE_DATA.
    return status == ERROR_SUCCESS && size == sizeof processId ? processId : 0;
}

// A failure is passed over: the instance runs on, and a second start finds no new id to activate.
void recordProcessId(const std::string& canonicalPath, DWORD processId) {
    platform::UniqueHkey key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kProcessIdKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        key.put(), nullptr) != ERROR_SUCCESS) {
        key.release();
        return;
    }
    const std::wstring valueName = platform::fromFileCodePage(canonicalPath);
    RegSetValueExW(key.get(), valueName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&processId),
                   sizeof processId);
}

void enforceSingleInstance(const InstanceInputs& inputs) {
    semaphoreName().clear();
    std::optional<std::string> userSid;
    if (!inputs.machineWide && !inputs.sessionWide) {
        diag::logMessage(L"user single instance");
        userSid = processUserSid();
        if (!userSid) diag::logMessage(L"user single instance failed, fall back to session single instance");
    }
    const ScopeChoice scope = chooseScope(inputs.machineWide, inputs.sessionWide, userSid);
    const platform::UniqueLocal security = semaphoreSecurity(scope.scope);

    const std::string canonicalPath = canonicalExePath();
    const std::string baseName =
        semaphoreBaseName(scope.prefix, namePartOf(canonicalPath), inputs.singleInstance ? 0 : kInstanceNumberDigits);
    if (inputs.singleInstance) {
        semaphoreName() = baseName;
        runSingleInstanceMode(baseName, security.get(), canonicalPath, inputs.activateRunningInstance);
    } else {
        runNumberedMode(baseName, security.get());
    }
}

std::optional<std::string> instanceSemaphoreName() {
    if (semaphoreName().empty()) return std::nullopt;
    return semaphoreName();
}

void activateProcessWindows(DWORD processId, bool restore) {
    WindowSearch search = {processId, restore};
    platform::user32::enumWindows(activateIfOwned, reinterpret_cast<LPARAM>(&search));
}

}  // namespace runko::instance
