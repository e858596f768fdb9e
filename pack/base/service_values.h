// The stored forms of the service settings that have a shape of their own:
// the start type, the account, the recovery actions, byte sizes and the
// environment block. Pure text logic, shared by build, the checks and show.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "environment_block.h"
#include "service_forms.h"

namespace runko::pack {

// service.start: "auto", "delayed", "demand" or "disabled".
std::string startTypeProblem(const std::string& value);

// service.display_name: what the service control manager accepts.
std::string displayNameProblem(const std::string& value);

// service.account: "LocalSystem", "LocalService", "NetworkService",
// "virtual" or "NT SERVICE\<name>" (the service's own account), a managed
// service account ("DOMAIN\svc$") or a named account ("DOMAIN\user",
// ".\user", "user@domain").
std::string accountProblem(const std::string& value);
// The service name a virtual account ("NT SERVICE\<name>") names, or "".
std::string virtualAccountService(const std::string& account);

// One recovery action as stored: "<action>/<delay in seconds>".
struct RecoveryAction {
    std::string action;  // "restart", "reboot", "none"
    int64_t delaySeconds = 0;
};
constexpr size_t kMaxRecoveryActions = format::kMaxRecoverySteps;
constexpr int64_t kMaxRecoveryDelaySeconds = format::kMaxRecoveryDelaySeconds;
// A restart or reboot without a delay of its own waits this long.
constexpr int64_t kDefaultRecoveryDelaySeconds = 60;
std::string recoveryActionText(const RecoveryAction& action);
// The actions of a stored value; false when it is not in the stored form.
bool parseRecoveryActions(const std::string& stored, std::vector<RecoveryAction>& actions);
std::string recoveryActionsProblem(const std::string& stored);

// redirect.max_size: "10 MB", "512 KB", "1 GB" (multiples of 1024) or a
// number of bytes.
constexpr int64_t kMinRotationSize = format::kMinRotationBytes;
constexpr int64_t kMaxRotationSize = format::kMaxRotationBytes;
bool parseByteSize(const std::string& text, int64_t& bytes, std::string& problem);
// The stored number of bytes in the most readable form that gives the same
// number back ("10 MB", "1536 KB", 1000); "" when it is not a plain number.
std::string byteSizeToml(const std::string& stored);
std::string byteSizeProblem(const std::string& stored);

// [service.watchdog] url (key 30057): the health check's HTTP GET stays on
// the machine, so only "http://" with the host localhost, 127.0.0.1 or
// [::1] (an optional port 1-65535, no user name), in printable ASCII without
// blanks, at most kMaxHealthUrlBytes. Only the build checks it: the launcher
// hands the stored text on as it is.
constexpr size_t kMaxHealthUrlBytes = 2000;
enum class HealthUrlParse { Ok, TooLong, NotPrintable, NotHttp, HasUserInfo, NotLocalHost, BadPort };
HealthUrlParse parseHealthUrl(const std::string& stored);

// redirect.keep: the number of rotated files kept.
constexpr int64_t kMaxKeptFiles = 100;

// [environment]: NAME=value lines, split by format/'s splitter.
using format::kEnvironmentSeparator;
std::string environmentNameProblem(const std::string& name);
std::string environmentValueProblem(const std::string& value);
std::string environmentBlock(const std::vector<std::pair<std::string, std::string>>& variables);
// The variables of a stored block; false when it is not in the stored form
// or a name or value would be refused.
bool parseEnvironmentBlock(const std::string& stored, std::vector<std::pair<std::string, std::string>>& variables);

}  // namespace runko::pack
