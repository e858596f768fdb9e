#include "service/supervision_config.h"

#include <cstdlib>

#include "core/launch_state.h"
#include "diag/log.h"
#include "env/paths.h"
#include "overlay_format.h"
#include "service/data_folder.h"
#include "service/service_inputs.h"
#include "service/service_settings.h"
#include "service_forms.h"

namespace runko::service {

DWORD preshutdownTimeoutMs(DWORD stopTimeoutMs, DWORD shutdownTimeoutMs) {
    if (shutdownTimeoutMs != 0) return shutdownTimeoutMs;
    if (stopTimeoutMs != 0) return stopTimeoutMs + kShutdownForcedEndMarginMs;
    // Windows' own default is a few seconds since Windows 10 1703: far too
    // short for a server that writes its state on the way down.
    return kDefaultShutdownWaitMs;
}

DWORD preshutdownTimeoutMs(const SupervisionInputs& supervision) {
    return preshutdownTimeoutMs(supervision.stopTimeoutMs, supervision.shutdownTimeoutMs);
}

WatchdogSettings watchdogSettingsFrom(const std::string& interval, const std::string& timeout) {
    int64_t intervalSeconds = 0, timeoutSeconds = 0;
    const format::WatchdogTimesParse parsed =
        format::parseWatchdogTimes(interval, timeout, intervalSeconds, timeoutSeconds);
    WatchdogSettings settings;
    if (parsed == format::WatchdogTimesParse::On) {
        settings.intervalMs = uint32_t(intervalSeconds) * 1000;
        settings.timeoutMs = uint32_t(timeoutSeconds) * 1000;
    } else if (parsed != format::WatchdogTimesParse::Off) {
        diag::logError(L"[service.watchdog] interval '%S' and timeout '%S' do not fit together; no watchdog", interval,
                       timeout);
    }
    return settings;
}

WatchdogSettings watchdogSettings(const SupervisionInputs& supervision) {
    return watchdogSettingsFrom(supervision.watchdogInterval, supervision.watchdogTimeout);
}

ServiceLogLimits serviceLogLimitsFrom(const std::string& maxSize, const std::string& keep) {
    ServiceLogLimits limits;
    int64_t bytes = 0;
    // A size runko-pack would not write rotates nothing, as no size does.
    if (format::parseStoredByteSize(maxSize, bytes) != format::ByteSizeParse::Ok) return limits;
    constexpr int kDefaultKeep = 5;  // as for the output files
    const int32_t kept = keep.empty() ? kDefaultKeep : format::configIntValue(keep);
    limits.maxBytes = uint64_t(bytes);
    limits.keep = kept > 0 ? kept : kDefaultKeep;
    return limits;
}

ServiceLogLimits serviceLogLimits(const OutputFileSettings& files) {
    return serviceLogLimitsFrom(files.rotationMaxSize, files.rotationKeep);
}

std::wstring defaultServiceLogPath(const std::wstring& exePath, const std::wstring& serviceName) {
    const size_t slash = exePath.find_last_of(L"\\/");
    const size_t nameStart = slash == std::wstring::npos ? 0 : slash + 1;
    const size_t dot = exePath.find_last_of(L'.');
    const size_t stem = dot != std::wstring::npos && dot > nameStart ? dot : exePath.size();
    const std::wstring name = serviceName.empty() ? std::wstring() : L"." + fileNamePart(serviceName);
    return exePath.substr(0, stem) + name + L".service.log";
}

std::wstring restartWaitMarkerName(const std::wstring& serviceName) {
    // Object names are limited to MAX_PATH characters; service names may be
    // longer, and both sides cut them alike.
    const std::wstring prefix = L"Global\\runko.restart-wait.";
    return prefix + serviceName.substr(0, MAX_PATH - 1 - prefix.size());
}

std::wstring serviceLogPath(const ServiceLogInputs& log) {
    const std::wstring& configured = log.configured;
    if (configured.empty()) {
        const std::string& account = log.account;
        const std::wstring& name = core::launchState().serviceName;
        const std::wstring besideExe = defaultServiceLogPath(env::exePathW(), name);
        // An account of its own writes into the service's data folder.
        if (!usesDataFolder(serviceAccount(account, name))) return besideExe;
        return serviceDataFolder(name) + besideExe.substr(besideExe.find_last_of(L'\\'));
    }
    if (!env::isRelativePath(std::wstring_view(configured))) return configured;
    std::wstring resolved = env::exeDirectoryW();
    if (!resolved.empty() && resolved.back() != L'\\') resolved += L'\\';
    return resolved + configured;
}

}  // namespace runko::service
