// The text rules of the JVM option list, free of system calls: path entry
// lists, the module options, "-Xss" stack sizes and the launcher's system
// properties. Every option is 8-bit text in the file code page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runko::launch {

// The parts of a path entry list ("A1x.jar;D0dir;..."): split at ";", empty
// and one-character parts dropped. Each part is a type letter, a required flag
// and the value.
std::vector<std::string> pathEntryParts(const std::string& entries);

// "com.runko.runtime" or, for flavour o, the installer's runtime module.
const char* runtimeModuleName(char flavour);

// "--add-modules=" with the main class's module (and "--add-opens" for its
// package) ahead of the runtime module; mainClass is "module/class" when
// mainClassInModule.
void appendModuleOptions(bool mainClassInModule, const std::string& mainClass, char flavour,
                         std::vector<std::string>& options);

// In module mode, a service child's stop class is opened to the runtime
// module as the main class is ("--add-opens=<module>/<package>=<runtime>"),
// so the Java side may call its method though the module exports nothing:
// stopClass is "module/class", or "class" of the main class's module.
// Nothing when its module is unknown or its package is the main class's.
void appendStopClassOpens(const std::string& stopClass, bool mainClassInModule, const std::string& mainClass,
                          char flavour, std::vector<std::string>& options);

// Joins a module option name with the element after it ("--add-opens" "x=y"
// becomes "--add-opens=x=y").
void mergeModuleOptions(std::vector<std::string>& options);

// The size in bytes of an "-Xss" value ("512k", "2m", "1g", ...); -1 when it
// is not a number with at most one unit letter.
long long parseStackSize(const std::string& text);
// The stack reservation from the options: the last valid "-Xss" wins, 1 to
// 65535 become 65536, 0 means the executable's default.
uint32_t stackReservationFromOptions(const std::vector<std::string>& options);

// The stop arguments travel as -D properties, which a JVM reads in the
// system's code page: each is written in ASCII alone. The bytes of its UTF-8
// form below 0x20, from 0x7F and "%" become "%XX" (upper-case hex), the rest
// stays as it is; the Java side decodes "%XX" and then UTF-8.
std::string asciiPropertyValue(const std::string& utf8);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool isWellFormedUtf8(const std::string& bytes);
// Each byte as the character of its value (Latin-1), in UTF-8.
std::string latin1ToUtf8(const std::string& bytes);

// What the system properties are built from.
struct SystemPropertyInputs {
    std::optional<std::string> semaphoreName;
    bool previousInstallation = false;
    char flavour = 0;
    bool isService = false;
    std::string exePath;
    std::string privateTempDir;
    uint32_t unextractedPosition = 0;
    std::optional<std::string> path;          // PATH; none when not set
    std::optional<unsigned> consoleCodePage;  // none when MANPATH is set
    std::string rotationMaxSize;              // key 30040 (bytes); empty: files are not rotated
    std::string rotationKeep;                 // key 30041; empty: the Java side's default
    // A service child's stop method; no stop class: the Java side ends the JVM itself.
    std::string stopClass;
    std::string stopMethod;                  // empty: main
    std::vector<std::string> stopArguments;  // UTF-8
    // A service child's health check: the application's method and the URL it GETs.
    std::string healthClass;
    std::string healthMethod;  // empty: isHealthy
    std::string healthUrl;     // printable ASCII (runko-pack refuses anything else)
};
// "-D<name>=<value>" in the launcher's fixed order.
std::vector<std::string> buildSystemProperties(const SystemPropertyInputs& inputs);

// The options that keep an unwell JVM from going unnoticed, each added only
// when the options do not already decide it: "-XX:+ExitOnOutOfMemoryError"
// when the package asks the JVM to end on OutOfMemoryError, and, in a service
// child, the error report ("-XX:ErrorFile=<folder>\\hs_err_pid%p.log") and
// heap dumps ("-XX:HeapDumpPath=<folder>") in the service's crash folder.
struct HealthOptionInputs {
    bool exitOnOutOfMemory = false;  // key 30050 is "exit"
    std::string crashFolder;         // empty: the JVM's own places
};
void appendHealthOptions(const HealthOptionInputs& inputs, std::vector<std::string>& options);

}  // namespace runko::launch
