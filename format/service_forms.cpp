#include "service_forms.h"

#include <cstring>

namespace runko::format {
namespace {

char lowered(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool equalsFolded(const std::string& text, const char* word) {
    const size_t length = std::strlen(word);
    if (text.size() != length) return false;
    for (size_t i = 0; i < length; ++i) {
        if (lowered(text[i]) != lowered(word[i])) return false;
    }
    return true;
}

bool startsFolded(const std::string& text, const char* prefix) {
    const size_t length = std::strlen(prefix);
    return text.size() >= length && equalsFolded(text.substr(0, length), prefix);
}

// Decimal digits only, at most `maxDigits` of them, into `value`.
bool readDigits(const std::string& text, size_t maxDigits, int64_t& value) {
    if (text.empty() || text.size() > maxDigits) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

bool parseRecoveryKind(const std::string& name, RecoveryKind& kind) {
    for (RecoveryKind candidate : {RecoveryKind::Restart, RecoveryKind::Reboot, RecoveryKind::None}) {
        if (name == recoveryKindName(candidate)) {
            kind = candidate;
            return true;
        }
    }
    return false;
}

// One "<action>/<seconds>"; a delay with more digits than a 64-bit number
// holds is not the form, one that fits but is too long is DelayTooLong.
RecoveryParse parseRecoveryStep(const std::string& item, RecoveryStep& step) {
    const size_t slash = item.find('/');
    if (slash == std::string::npos || !parseRecoveryKind(item.substr(0, slash), step.kind) ||
        !readDigits(item.substr(slash + 1), 18, step.delaySeconds)) {
        return RecoveryParse::NotTheForm;
    }
    return step.delaySeconds > kMaxRecoveryDelaySeconds ? RecoveryParse::DelayTooLong : RecoveryParse::Ok;
}

}  // namespace

bool parseStartType(const std::string& stored, StartType& type) {
    static const std::pair<const char*, StartType> kNames[] = {{"auto", StartType::Auto},
                                                               {"delayed", StartType::Delayed},
                                                               {"demand", StartType::Demand},
                                                               {"disabled", StartType::Disabled}};
    for (const auto& [name, value] : kNames) {
        if (stored == name) {
            type = value;
            return true;
        }
    }
    return false;
}

AccountKind accountKind(const std::string& stored) {
    if (stored.empty() || equalsFolded(stored, "LocalSystem")) return AccountKind::LocalSystem;
    if (equalsFolded(stored, "LocalService")) return AccountKind::LocalService;
    if (equalsFolded(stored, "NetworkService")) return AccountKind::NetworkService;
    if (equalsFolded(stored, kVirtualAccountWord) || startsFolded(stored, kVirtualAccountPrefix)) {
        return AccountKind::Virtual;
    }
    // "DOMAIN\svc$" or "svc$@domain": the system keeps a managed account's
    // password. Managed accounts live in a domain; a local user whose name
    // ends in "$" (".\backup$", a hidden account) has a password of its own.
    if (stored.compare(0, 2, ".\\") == 0) return AccountKind::User;
    const std::string user = stored.substr(0, stored.find('@'));
    if (!user.empty() && user.back() == '$') return AccountKind::Managed;
    return AccountKind::User;
}

std::string accountName(const std::string& stored, const std::string& serviceName) {
    switch (accountKind(stored)) {
        case AccountKind::LocalSystem:
            return "";
        case AccountKind::LocalService:
            return "NT AUTHORITY\\LocalService";
        case AccountKind::NetworkService:
            return "NT AUTHORITY\\NetworkService";
        case AccountKind::Virtual:
            return equalsFolded(stored, kVirtualAccountWord) ? kVirtualAccountPrefix + serviceName : stored;
        case AccountKind::Managed:
        case AccountKind::User:
            break;
    }
    return stored;
}

std::string virtualAccountService(const std::string& stored) {
    if (!startsFolded(stored, kVirtualAccountPrefix)) return "";
    return stored.substr(std::strlen(kVirtualAccountPrefix));
}

const char* recoveryKindName(RecoveryKind kind) {
    switch (kind) {
        case RecoveryKind::Restart:
            return "restart";
        case RecoveryKind::Reboot:
            return "reboot";
        case RecoveryKind::None:
            break;
    }
    return "none";
}

std::string recoveryStepText(const RecoveryStep& step) {
    return std::string(recoveryKindName(step.kind)) + "/" + std::to_string(step.delaySeconds);
}

RecoveryParse parseRecoverySteps(const std::string& stored, std::vector<RecoveryStep>& steps) {
    steps.clear();
    if (stored.empty()) return RecoveryParse::Ok;
    size_t begin = 0;
    while (true) {
        const size_t end = stored.find(';', begin);
        RecoveryStep step;
        const RecoveryParse read = parseRecoveryStep(stored.substr(begin, end - begin), step);
        if (read == RecoveryParse::NotTheForm) return read;
        steps.push_back(step);
        if (read != RecoveryParse::Ok) return read;
        if (steps.size() > kMaxRecoverySteps) return RecoveryParse::TooManySteps;
        if (end == std::string::npos) return RecoveryParse::Ok;
        begin = end + 1;
    }
}

ByteSizeParse byteSizeBounds(int64_t bytes) {
    if (bytes < kMinRotationBytes) return ByteSizeParse::TooSmall;
    if (bytes > kMaxRotationBytes) return ByteSizeParse::TooLarge;
    return ByteSizeParse::Ok;
}

ByteSizeParse parseStoredByteSize(const std::string& stored, int64_t& bytes) {
    if ((stored.size() > 1 && stored[0] == '0') || !readDigits(stored, 18, bytes)) return ByteSizeParse::NotANumber;
    return byteSizeBounds(bytes);
}

WatchdogTimesParse parseWatchdogTimes(const std::string& storedInterval, const std::string& storedTimeout,
                                      int64_t& interval, int64_t& timeout) {
    if (storedInterval.empty() && storedTimeout.empty()) return WatchdogTimesParse::Off;
    if (storedInterval.empty() || storedTimeout.empty()) return WatchdogTimesParse::OnlyOne;
    int64_t i = 0, t = 0;
    if (!readDigits(storedInterval, 9, i) || !readDigits(storedTimeout, 9, t)) return WatchdogTimesParse::NotANumber;
    for (int64_t seconds : {i, t}) {
        if (seconds < kMinWatchdogSeconds || seconds > kMaxWatchdogSeconds) return WatchdogTimesParse::OutOfBounds;
    }
    if (t <= i) return WatchdogTimesParse::TimeoutNotLonger;
    interval = i;
    timeout = t;
    return WatchdogTimesParse::On;
}

}  // namespace runko::format
