/*
 * Turns the package's stored configuration into one ServiceInputs value for the service code.
 * readServiceInputs calls a reader for each group of settings, and each reader takes its keys
 * through the core::config functions and returns a filled struct or number. Numbers are brought
 * into range here, and absent ones get their defaults, while several texts pass on as stored for
 * later code to interpret. Nothing is kept between calls and no error is reported: an unusable
 * number becomes a default or 0.
 */
#include "service/service_inputs.h"

#include "core/config.h"
#include "overlay_format.h"
#include "service_forms.h"

namespace runko::service {

namespace {

using core::Key;

// Far beyond any wait a service needs; keeps the product in range.
constexpr int32_t kLongestSeconds = 24 * 3600;

// Seconds of a key in milliseconds: 0 when absent or negative, `fallback`
// seconds when absent and a fallback is given.
DWORD secondsKeyMs(format::Key key, int32_t fallback = 0) {
    // The text is read first because only it tells an absent key from a stored 0: with a fallback
    // of 600, an empty text gives 600000 ms, but "0" gives 0.
    std::string text;
    core::configString(key, text);
    const int32_t seconds = text.empty() ? fallback : core::configInt(key);
    if (seconds <= 0) return 0;
    // The cap comes before the multiplication: 86400 s gives 86400000 ms, which fits a DWORD.
    return DWORD(seconds < kLongestSeconds ? seconds : kLongestSeconds) * 1000;
}

OutputFileSettings readOutputFileSettings() {
    OutputFileSettings settings;
    settings.passOutputFile = core::configInt(Key::PassOutputFile) != 0;
    if (settings.passOutputFile) core::configWString(Key::OutputFile, settings.outputFile);
    settings.passErrorFile = core::configInt(Key::PassErrorFile) != 0;
    if (settings.passErrorFile) core::configWString(Key::ErrorFile, settings.errorFile);
    core::configString(Key::RotationMaxSize, settings.rotationMaxSize);
    core::configString(Key::RotationKeep, settings.rotationKeep);
    return settings;
}

StoredInstallKeys readInstallKeys() {
    StoredInstallKeys stored;
    core::configString(Key::ServiceStartType, stored.start);
    core::configString(Key::ServiceDisplayName, stored.displayName);
    // Presence is recorded apart from the text, so a key stored with an empty value still differs
    // from an absent one.
    stored.recoveryGiven = core::configHas(Key::RecoveryActions);
    core::configString(Key::RecoveryActions, stored.recoveryActions);
    core::configString(Key::RecoveryResetSeconds, stored.resetAfter);
    core::configString(Key::RecoveryRebootMessage, stored.rebootMessage);
    core::configWString(Key::ServiceDependencies, stored.dependencies);
    return stored;
}

RestartPolicy readRestartPolicy() {
    constexpr int32_t kDefaultWindowSeconds = 600;
    RestartPolicy policy;
    const int32_t max = core::configInt(Key::RestartMax);
    policy.max = max > 0 ? max : 0;
    policy.delayMs = secondsKeyMs(Key::RestartDelay);
    // Only an absent window becomes ten minutes; a stored 0 or negative one stays 0.
    policy.windowMs = secondsKeyMs(Key::RestartWindow, kDefaultWindowSeconds);
    // The comparison is exact, so "Always" or an absent key leaves this false.
    policy.always = core::configCopy(Key::RestartOn) == "always";
    return policy;
}

SupervisionInputs readSupervisionInputs() {
    SupervisionInputs supervision;
    supervision.stopTimeoutMs = secondsKeyMs(Key::StopTimeout);
    supervision.shutdownTimeoutMs = secondsKeyMs(Key::ShutdownTimeout);
    supervision.restart = readRestartPolicy();
    core::configString(Key::WatchdogInterval, supervision.watchdogInterval);
    core::configString(Key::WatchdogTimeout, supervision.watchdogTimeout);
    supervision.acceptPause = core::configInt(Key::ServiceAcceptPause) != 0;
    return supervision;
}

ReadySettings readReadySettings() {
    constexpr int32_t kDefaultStartTimeoutSeconds = 30;
    constexpr int32_t kLongestStartTimeoutSeconds = 24 * 3600;
    ReadySettings settings;
    std::string mode;
    core::configString(Key::ServiceReady, mode);
    settings.mode = readyModeFrom(mode);
    const int32_t port = core::configInt(Key::ServiceReadyPort);
    // The range check precedes the narrowing cast, which would turn 70000 into 4464.
    settings.port = port > 0 && port <= 65535 ? static_cast<unsigned short>(port) : 0;
    // A port mode without a port could never be ready: it stays "started".
    if (settings.mode == ReadyMode::Port && settings.port == 0) settings.mode = ReadyMode::Started;
    std::string timeout;
    core::configString(Key::ServiceStartTimeout, timeout);
    int32_t seconds = timeout.empty() ? kDefaultStartTimeoutSeconds : core::configInt(Key::ServiceStartTimeout);
    // Unlike in secondsKeyMs, 0 or less means the default here, so the start timeout always lies
    // between 1000 and 86400000 ms.
    if (seconds <= 0) seconds = kDefaultStartTimeoutSeconds;
    if (seconds > kLongestStartTimeoutSeconds) seconds = kLongestStartTimeoutSeconds;
    settings.startTimeoutMs = DWORD(seconds) * 1000;
    return settings;
}

int readCrashFilesKept() {
    constexpr int kDefaultKept = 5;
    std::string text;
    core::configString(Key::CrashKeep, text);
    const int32_t kept = text.empty() ? kDefaultKept : core::configInt(Key::CrashKeep);
    // A stored 0 or negative count also gives 5, so the result is at least 1.
    return kept > 0 ? kept : kDefaultKept;
}

uint64_t readMaxMemoryBytes() {
    std::string text;
    core::configString(Key::MaxMemory, text);
    int64_t bytes = 0;
    // A text that does not parse, like an absent key, ends as 0, meaning no limit.
    return format::parseStoredByteSize(text, bytes) == format::ByteSizeParse::Ok ? uint64_t(bytes) : 0;
}

}  // namespace

ServiceInputs readServiceInputs() {
    ServiceInputs inputs;
    inputs.account = core::configCopy(Key::ServiceAccount);
    inputs.install = readInstallKeys();
    inputs.supervision = readSupervisionInputs();
    inputs.ready = readReadySettings();
    inputs.crashFilesKept = readCrashFilesKept();
    inputs.maxMemoryBytes = readMaxMemoryBytes();
    core::configWString(Key::ServiceLog, inputs.log.configured);
    inputs.log.timestamps = core::configInt(Key::ServiceLogTimestamps) != 0;
    // Copies the field filled above, so the account must be read before this line.
    inputs.log.account = inputs.account;
    inputs.files = readOutputFileSettings();
    inputs.exitOnOutOfMemory = core::configCopy(Key::OnOutOfMemory) == "exit";
    return inputs;
}

}  // namespace runko::service
