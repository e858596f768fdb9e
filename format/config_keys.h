// Names of the configuration keys the launcher reads from table 1 of the overlay.
// Logic code uses these names, never the bare numbers.
#pragma once

#include <cstdint>

namespace runko::format {

enum class Key : int32_t {
    ServiceName = 101,                 // UTF-16: default service name
    PassErrorFile = 102,               // bool: error file is the third launcher argument
    ErrorFile = 103,                   // UTF-16, expanded: error file name
    PassOutputFile = 104,              // bool: output file is the fourth launcher argument
    OutputFile = 105,                  // UTF-16, expanded: output file name
    FifthLauncherArgument = 106,       // bool: fifth launcher argument "true"/"false"
    ExecutableKind = 107,              // int: 1 and 5 message boxes, 4 automatic start
    SplashConfiguration = 108,         // bool: call the splash configuration method
    ClassPath = 121,                   // 8-bit path entries
    MainClass = 122,                   // main class (module "/" class with key 133)
    VmParameters = 123,                // UTF-16, expanded, split into options
    ProgramArguments = 124,            // UTF-16, expanded, split into arguments
    JArgumentsAreVmOptions = 125,      // bool: "-J" arguments are VM options
    MinJavaVersion = 126,              // 8-bit
    MaxJavaVersion = 127,              // 8-bit
    SearchSequence = 128,              // 8-bit: Java runtime locations
    AllowEarlyAccess = 130,            // bool
    RequireJdk = 131,                  // bool
    ModulePath = 132,                  // 8-bit path entries
    MainClassInModule = 133,           // bool
    AcceptFailedDirectories = 134,     // bool: directory entries taken even when their check fails
    WorkingDirectory = 146,            // UTF-16
    ServiceDependencies = 149,         // UTF-16, comma-separated
    JvmSubdirectory = 152,             // 8-bit, at most 199 bytes
    AddDllDirectories = 154,           // bool
    InstanceScopeMachine = 158,        // bool
    ApplicationId = 160,               // 8-bit
    SplashSecondArgument = 163,        // bool
    NoRegistrySearch = 165,            // bool
    ReadLauncherVmOptions = 166,       // bool
    InstanceScopeSession = 200,        // bool
    Flavour = 2001,                    // 8-bit, first character "r" or "o"
    IncludedFileCount = 2002,          // int
    IncludedFileNames = 2003,          // 8-bit, ";"-separated
    InstallationDirectory = 10003,     // 8-bit and UTF-16
    NativeLibraryDirectories = 10004,  // 8-bit, ";"-separated, expanded
    SingleInstance = 10005,            // bool
    ActivateRunningInstance = 10008,   // bool
    LongTempPath = 10009,              // bool
    ReducePath = 10010,                // bool
    ClearJavaOptions = 10012,          // bool
    LocalAppDataTemp = 10015,          // bool
    SplashValue1 = 10109,              // int
    SplashValue2 = 10110,              // int
    SplashText1 = 10111,               // 8-bit, at most 1999 bytes
    SplashValue3 = 10113,              // int
    SplashText2 = 10114,               // 8-bit, at most 1999 bytes
    SplashValue4 = 10115,              // int
    SplashValue5 = 10116,              // int
    SplashValue6 = 10117,              // int
    SplashText3 = 10118,               // 8-bit, at most 1999 bytes
    SplashValue7 = 10120,              // int
    SplashText4 = 10121,               // 8-bit, at most 1999 bytes
    SplashValue8 = 10122,              // int
    VersionOptionCount = 10200,        // int: number of version-specific VM option entries
    VersionOptionFirst = 10201,        // entry i: condition at 10201 + 2i, options at 10202 + 2i

    // Keys 30000 and up are runko's own, beyond the keys of the original
    // format; a package without them behaves as before. 30000-30019:
    // supervision; 30020-30079: service settings; 30080-30099: packager
    // readability; 30100-30119: anything else. A number once given a meaning
    // is never reused for another.
    //
    // Supervision, 30000-30019:
    StopTimeout = 30000,    // int: seconds a stop waits after the stop line before the child is ended by force; 0 waits
    ServiceLog = 30001,     // UTF-16: the service log's path, relative to the executable's folder; empty: the default
    RestartDelay = 30002,   // int: seconds before a failed application is started again
    RestartMax = 30003,     // int: restarts within the window; 0 or absent: no restarts
    RestartWindow = 30004,  // int: seconds the restarts are counted over; absent: 600
    RestartOn = 30005,      // 8-bit: "failure" (an end with a code other than 0) or "always"; absent: failure
    ServiceLogTimestamps = 30006,  // bool: the application's lines in the service log get a timestamp too
    // Working with the Java application, 30010-30019:
    JavaStopClass = 30010,        // 8-bit: class whose static method a stop calls inside the JVM; absent: System.exit
    JavaStopMethod = 30011,       // 8-bit: that method's name; absent: main
    JavaStopArguments = 30012,    // UTF-8 (Latin-1 when not well-formed UTF-8): the method's arguments,
                                  // split like a command line
    ServiceReady = 30013,         // 8-bit: "started" (absent), "notify" or "port": when a start is done
    ServiceReadyPort = 30014,     // int: the 127.0.0.1 port that answers when the application is ready
    ServiceStartTimeout = 30015,  // int: seconds a start waits for readiness (and /start for running); absent: 30
    ServiceAcceptPause = 30016,   // bool: the service accepts pause and continue
    //
    // Service settings, 30020-30079:
    ServiceStartType = 30020,        // 8-bit: "auto", "delayed", "demand", "disabled"; absent: kind 4 or the verb
    ServiceDisplayName = 30021,      // UTF-16 (widened): display name; absent: the service name
    ServiceAccount = 30022,          // 8-bit: LocalSystem, LocalService, NetworkService, virtual or
                                     // NT SERVICE\<name>, DOMAIN\name$ (managed), DOMAIN\user; absent:
                                     // LocalSystem. Never a password
    RecoveryActions = 30023,         // 8-bit: up to three "restart/<s>", "reboot/<s>", "none/<s>", ";"-separated
    RecoveryResetSeconds = 30024,    // int: seconds after which the failure count resets; absent: 86400
    RecoveryRebootMessage = 30025,   // UTF-16 (widened): broadcast before a reboot action
    ApplicationEnvironment = 30030,  // 8-bit: "NAME=value" lines (line feed between), values expanded
    RotationMaxSize = 30040,         // decimal bytes: output and error files rotate past this size
    RotationKeep = 30041,            // int: rotated files kept (name.1 ... name.N); absent: 5
    ShutdownTimeout = 30045,         // int: seconds system shutdown waits for the service; absent or 0: the stop
                                     // timeout and 5 s when there is one, else 180
    ExecutionLevel = 30046,          // 8-bit: "as_invoker", "require_administrator": the level runko-pack wrote
                                     // into the manifest; absent: chosen by the account (see runko-pack)
    //
    // Health of the application, 30050-30069:
    OnOutOfMemory = 30050,  // 8-bit: "exit" (the JVM ends on OutOfMemoryError) or "keep"; absent: keep
    CrashKeep = 30051,      // int: JVM error files and heap dumps kept in a service's crash folder; absent: 5
    MaxMemory = 30052,      // decimal bytes: a service's application is ended when its job commits more

    // The watchdog's health check inside the JVM:
    JavaHealthClass = 30053,   // 8-bit: class of the application's health method; absent: none
    JavaHealthMethod = 30054,  // 8-bit: that public static boolean method's name; absent: isHealthy

    // The watchdog of the service process ([service.watchdog]):
    WatchdogInterval = 30055,  // int: seconds between two health checks of a service's application; absent: none
    WatchdogTimeout = 30056,   // int: seconds without a good health check after which the application is ended
    WatchdogUrl = 30057,       // UTF-16 (widened): an http://localhost URL the health check GETs; must answer 2xx
};

constexpr int32_t keyNumber(Key key) { return static_cast<int32_t>(key); }

// The values of Key::ExecutableKind the launcher tells apart; any other value
// behaves as Console.
enum class ExecutableKind : int32_t {
    Console = 0,           // errors on the console
    Windowed = 1,          // errors in message boxes, javaw.exe, "true" as first launcher argument
    ConsoleAutoStart = 4,  // errors on the console; /install installs with automatic start
    MessageBoxes = 5,      // errors in message boxes
};

constexpr bool isExecutableKind(int32_t value, ExecutableKind kind) { return value == static_cast<int32_t>(kind); }

// Kinds Windowed and MessageBoxes show errors in message boxes.
constexpr bool showsErrorsInMessageBoxes(int32_t kind) {
    return isExecutableKind(kind, ExecutableKind::Windowed) || isExecutableKind(kind, ExecutableKind::MessageBoxes);
}

// Version-specific VM option entry i (from 0): its condition and its options.
constexpr int32_t versionConditionKey(int i) { return keyNumber(Key::VersionOptionFirst) + 2 * i; }
constexpr int32_t versionOptionsKey(int i) { return keyNumber(Key::VersionOptionFirst) + 2 * i + 1; }

}  // namespace runko::format
