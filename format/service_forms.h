// The stored forms of the service settings that have a shape of their own
// (start type, account, recovery actions, byte sizes), read by one parser
// each with one set of bounds: runko-pack checks a description with these
// and the launcher reads its configuration with them, so a value the build
// accepts is a value the install takes. Pure text logic; the messages that
// explain a refusal are runko-pack's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace runko::format {

// service.start (key 30020).
enum class StartType { Auto, Delayed, Demand, Disabled };
// False for anything but "auto", "delayed", "demand" and "disabled".
bool parseStartType(const std::string& stored, StartType& type);

// service.account (key 30022), classified as the service manager has to be
// told about it.
enum class AccountKind {
    LocalSystem,     // empty or "LocalSystem": the default
    LocalService,    // "LocalService"
    NetworkService,  // "NetworkService"
    Virtual,         // "virtual" or "NT SERVICE\<name>": the service's own account, no password
    Managed,         // a domain name ending in "$" ("DOMAIN\svc$"): a managed service account, no password
    User,            // any other name: a user account with a password
};
// The spelling of the service's own virtual account.
inline constexpr const char* kVirtualAccountWord = "virtual";
inline constexpr const char* kVirtualAccountPrefix = "NT SERVICE\\";
// The built-in names and "virtual" are recognised in any case; a user
// named "virtual" is written ".\virtual".
AccountKind accountKind(const std::string& stored);
// The account name as the service manager takes it, for a service called
// `serviceName` ("virtual" becomes "NT SERVICE\<serviceName>"; the built-in
// accounts their "NT AUTHORITY\..." names; LocalSystem "").
std::string accountName(const std::string& stored, const std::string& serviceName);
// The service a "NT SERVICE\<name>" account names; "" for other accounts.
std::string virtualAccountService(const std::string& stored);
// Whether the service manager needs a password for the account.
inline bool accountHasPassword(AccountKind kind) { return kind == AccountKind::User; }

// service.recovery.actions (key 30023): "restart/60;reboot/600;none/0".
enum class RecoveryKind { Restart, Reboot, None };
struct RecoveryStep {
    RecoveryKind kind = RecoveryKind::None;
    int64_t delaySeconds = 0;
};
inline constexpr size_t kMaxRecoverySteps = 3;
// The longest delay the service manager takes: milliseconds in a signed 32-bit number.
inline constexpr int64_t kMaxRecoveryDelaySeconds = 2147483;
enum class RecoveryParse { Ok, NotTheForm, TooManySteps, DelayTooLong };
// An empty text is an empty list. On DelayTooLong or TooManySteps the
// step at fault is the last one in `steps` (for the message).
RecoveryParse parseRecoverySteps(const std::string& stored, std::vector<RecoveryStep>& steps);
const char* recoveryKindName(RecoveryKind kind);
std::string recoveryStepText(const RecoveryStep& step);

// redirect.max_size (key 30040): decimal bytes, 1 KB to 1 TB.
inline constexpr int64_t kMinRotationBytes = 1024;
inline constexpr int64_t kMaxRotationBytes = int64_t(1024) * 1024 * 1024 * 1024;
enum class ByteSizeParse { Ok, NotANumber, TooSmall, TooLarge };
// A plain decimal number without a leading zero.
ByteSizeParse parseStoredByteSize(const std::string& stored, int64_t& bytes);
// The bounds alone, for a number already read.
ByteSizeParse byteSizeBounds(int64_t bytes);

// [service.watchdog] interval and timeout (keys 30055, 30056), whole
// seconds as stored: both or neither, each within the bounds, the timeout
// longer than the interval (a timeout no longer than one interval would end
// an application for a single late answer).
inline constexpr int64_t kMinWatchdogSeconds = 1;
inline constexpr int64_t kMaxWatchdogSeconds = 86400;
enum class WatchdogTimesParse { Off, On, OnlyOne, NotANumber, OutOfBounds, TimeoutNotLonger };
// Off when both texts are empty; `interval` and `timeout` are set for On.
WatchdogTimesParse parseWatchdogTimes(const std::string& storedInterval, const std::string& storedTimeout,
                                      int64_t& interval, int64_t& timeout);

}  // namespace runko::format
