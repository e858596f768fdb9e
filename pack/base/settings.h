// The named settings of a service description: each one is one configuration
// key of the overlay, with the type the description gives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config_keys.h"
#include "message_ids.h"

namespace runko::pack {

// Keys and message ids are named by the overlay contract the launcher reads
// them by.
using format::Key;
using format::keyNumber;
using format::Msg;
using format::msgNumber;
using format::versionConditionKey;
using format::versionOptionsKey;

enum class SettingType {
    Text,             // string, stored as 8-bit text (characters up to U+00FF)
    Utf8Text,         // string, stored as its UTF-8 bytes (read as UTF-8 by the Java side or the launcher)
    Bool,             // true / false, stored as "1" / "0"
    Integer,          // signed 32-bit, stored as decimal text
    Flavour,          // "r" or "o"
    Named,            // one of `names`, stored as its value (executable_kind also takes the integer)
    List,             // array of strings (or the raw string), joined by `separator`
    PathEntries,      // class or module path: array of entry tables (or the raw string)
    SearchSequence,   // Java runtime locations: array of entries (or the raw string)
    RecoveryActions,  // array of { action, delay } tables, stored "restart/60;none/0"
    ByteSize,         // "10 MB" or a number of bytes, stored as the number of bytes
};

// What else a value must satisfy to work when the launcher reads it.
enum class ValueCheck {
    None,
    ServiceName,      // a name the service control manager accepts
    ServiceNames,     // each of the comma-separated names is one
    JavaVersion,      // a version bound: numbers separated by ".", "_", "-" or "+"
    ClassName,        // a Java class name, or module/class
    MethodName,       // a Java method name
    Port,             // a TCP port, 1 to 65535
    StartType,        // "auto", "delayed", "demand", "disabled"
    DisplayName,      // a display name the service control manager accepts
    Account,          // an account a service can run as
    Seconds,          // a non-negative number of seconds
    Count,            // a non-negative count
    KeptFiles,        // 1 to 100 rotated files
    WatchdogSeconds,  // 1 to kMaxWatchdogSeconds
    HealthUrl,        // an http:// URL of the local machine, printable ASCII
};

// A readable value of a setting and what the overlay stores for it.
struct NamedValue {
    const char* name;
    const char* stored;
    const char* meaning;
};

struct Setting {
    const char* section;  // "service", "launcher", "java", "redirect", "splash"
    const char* name;     // name inside the section
    int32_t key;          // keyNumber of the key the setting fills
    SettingType type;
    char separator = 0;                  // List: between the elements
    size_t maxBytes = 0;                 // longest value the launcher reads whole; 0: no limit
    const char* defaultValue = nullptr;  // written when the description does not set it
    const char* meaning = "";
    ValueCheck check = ValueCheck::None;
    bool expanded = false;                           // the launcher expands variables in the value
    const std::vector<NamedValue>* names = nullptr;  // Named: the readable values
    bool integerToo = false;                         // Named: an integer is taken as stored
    // The name a setting had before it got a readable one: still read, never
    // shown (show prints the new name); the two set the same key.
    const char* renamedTo = nullptr;

    std::string fullName() const { return std::string(section) + "." + name; }
};

const std::vector<Setting>& settings();
const Setting* findSetting(const std::string& section, const std::string& name);
// The setting of a key: the current name, not a former one.
const Setting* settingForKey(int32_t key);

// The readable value's name for a stored value, or nullptr.
const NamedValue* namedValueFor(const Setting& setting, const std::string& stored);

// What each message of the table is for: when the launcher shows it (ids
// 1000 to 1021) or where it is used (20017).
struct MessageMeaning {
    int32_t id;
    const char* meaning;
};
const std::vector<MessageMeaning>& messageMeanings();

// The sections holding settings, in the order show prints them.
const std::vector<std::string>& settingSections();

// Names of the other parts of a description (for suggestions and errors).
constexpr const char* kDescriptionSetting = "service.description";
constexpr const char* kVersionOptions = "java.version_options";
// Packaging options: they shape the package but fill no key of their own.
constexpr const char* kIncludeRuntimeJar = "java.include_runtime_jar";
// The table of variables set in the application's environment.
constexpr const char* kEnvironmentSection = "environment";
// Never a setting: a password given in a description would be stored in the
// executable for anyone who can read it.
constexpr const char* kPasswordSetting = "service.password";

// The Java side of the launcher, packed as an included file unless the
// description says otherwise. The launcher puts every archive of its private
// temporary directory on the class path (or the module path).
constexpr const char* kRuntimeJarName = "runko-runtime.jar";

// The search sequence written when the description gives none: a runtime
// shipped in the folder jre beside the executable, JAVA_HOME, the registry,
// the system search path.
constexpr const char* kDefaultSearch = "Bjre;EJAVA_HOME;Y;S";

// The lowest Java version written when the description gives none:
// runko-runtime.jar is Java 8 bytecode, so an older runtime could not run
// the launcher's Java side.
constexpr const char* kDefaultMinVersion = "1.8";
// The same when the package uses named modules (main_class_in_module or a
// module_path), which need Java 9.
constexpr const char* kModuleModeMinVersion = "9";
constexpr int32_t kMinVersionKey = keyNumber(Key::MinJavaVersion);
constexpr int32_t kMainClassInModuleKey = keyNumber(Key::MainClassInModule);
constexpr int32_t kModulePathKey = keyNumber(Key::ModulePath);

// Keys written from other parts of the description, never set by name (with
// versionConditionKey and versionOptionsKey for the version-specific entries).
constexpr int32_t kIncludedFileCountKey = keyNumber(Key::IncludedFileCount);
constexpr int32_t kIncludedFileNamesKey = keyNumber(Key::IncludedFileNames);
constexpr int32_t kVersionOptionCountKey = keyNumber(Key::VersionOptionCount);
constexpr int32_t kEnvironmentKey = keyNumber(Key::ApplicationEnvironment);

// Keys of settings that other checks refer to.
constexpr int32_t kExecutableKindKey = keyNumber(Key::ExecutableKind);
constexpr int32_t kServiceNameKey = keyNumber(Key::ServiceName);
constexpr int32_t kStartTypeKey = keyNumber(Key::ServiceStartType);
constexpr int32_t kAccountKey = keyNumber(Key::ServiceAccount);
constexpr int32_t kRecoveryActionsKey = keyNumber(Key::RecoveryActions);
constexpr int32_t kRecoveryResetKey = keyNumber(Key::RecoveryResetSeconds);
constexpr int32_t kRebootMessageKey = keyNumber(Key::RecoveryRebootMessage);
constexpr int32_t kRotationSizeKey = keyNumber(Key::RotationMaxSize);
constexpr int32_t kRotationKeepKey = keyNumber(Key::RotationKeep);

}  // namespace runko::pack
