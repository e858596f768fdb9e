/*
 * Builds the table that ties each named setting of a service description to one configuration key,
 * with its type, limits, check, default and help text. Small builder functions make a plain entry
 * and wrapper functions then set one more field each, so a row of the table reads from the inside
 * out. The table is made once, on the first call of settings(), and the two lookups scan it from
 * the front: by section and name, or by key number. Value lists such as kReadyModes hang off their
 * entries by pointer and are searched by stored text. Two further fixed lists explain the
 * launcher's messages and give the order of the sections. Nothing changes after it is built, so
 * callers may keep the pointers they get.
 */
#include "settings.h"

namespace runko::pack {

namespace {

using T = SettingType;

// Text is stored with one byte per character, so it cannot hold characters above U+00FF; a setting
// that needs them is made with T::Utf8Text instead, as java.stop_arguments is. maxBytes stays 0,
// meaning no limit, unless the row gives one: java.jvm_subdirectory passes 199 and the two version
// bounds pass 1999.
Setting text(const char* section, const char* name, Key key, const char* meaning, size_t maxBytes = 0) {
    // The braces fill Setting by position: section, name, key, type, separator, maxBytes,
    // defaultValue, meaning. The fields after meaning keep the initial values from the struct (no
    // check, not expanded, no names, not renamed) until a wrapper sets them. A field added to
    // Setting before meaning shifts these values, so all the builders that use this form must
    // change with it.
    return Setting{section, name, keyNumber(key), T::Text, 0, maxBytes, nullptr, meaning};
}

// A flag has no default value of its own, so a flag left out of the description is not the same as
// one set to false, which is stored as "0". Where a flag must be written even when it is left out,
// wrap it in defaults(), as java.read_vmoptions_file does.
Setting flag(const char* section, const char* name, Key key, const char* meaning) {
    return Setting{section, name, keyNumber(key), T::Bool, 0, 0, nullptr, meaning};
}

// The type alone admits any signed 32-bit number, negative ones too. A range comes only from
// wrapping the entry in checked(), as the timeouts, counts and the port do; the splash values go
// without one. Defaults mentioned in a help text, such as "default 600", are prose: they do not
// fill defaultValue.
Setting integer(const char* section, const char* name, Key key, const char* meaning) {
    return Setting{section, name, keyNumber(key), T::Integer, 0, 0, nullptr, meaning};
}

// For the types that text(), flag(), integer() and named() do not cover. The separator matters
// only for T::List and must be given there, because 0 would leave the elements joined by a null
// character. With ',' the dependencies "Tcpip" and "Dnscache" become "Tcpip,Dnscache", while
// native_library_directories uses ';' as PATH itself does.
Setting typed(const char* section, const char* name, Key key, SettingType type, const char* meaning,
              char separator = 0) {
    return Setting{section, name, keyNumber(key), type, separator, 0, nullptr, meaning};
}

// Takes the entry by value, sets one field and returns it, as the other wrappers do. Since each
// wrapper writes a different field, their nesting order does not matter. java.min_version, for
// example, starts as a text of at most 1999 bytes, gains the JavaVersion check here and then the
// default "1.8" from defaults(). An entry holds a single check, so wrapping it twice keeps only
// the outer one.
Setting checked(Setting setting, ValueCheck check) {
    setting.check = check;
    return setting;
}

// The launcher expands launcher variables and ${NAME} references in the value.
Setting expands(Setting setting) {
    // This only marks the entry; no value is touched here. Whether a path is expanded therefore
    // depends on its row: redirect.error_file is marked, service.log is not.
    setting.expanded = true;
    return setting;
}

// The value must be in stored form, not in the form a description uses: the flag
// java.read_vmoptions_file defaults to "1" rather than true, and java.runtime_classes to "r"
// rather than "runko". Only the pointer is kept, so pass a string literal or a constant that lives
// as long as the program.
Setting defaults(Setting setting, const char* value) {
    setting.defaultValue = value;
    return setting;
}

// Where errors are shown and which Java executable is used; each name
// stands for one of the values the launcher knows (key 107).
const std::vector<NamedValue> kExecutableKinds = {
    {"console", "0", "errors on the console"},
    {"windowed", "1",
     "errors in message boxes, the windowed Java executable (javaw.exe), \"true\" as first launcher argument"},
    {"console_auto_start", "4", "errors on the console; /install and /install-and-start install with automatic start"},
    {"message_boxes", "5", "errors in message boxes"},
};

// The family of Java-side names (key 2001): the launcher class, the runtime
// module and archive it looks for.
// What the JVM does after an OutOfMemoryError (key 30050).
const std::vector<NamedValue> kOutOfMemoryChoices = {
    {"exit", "exit", "the JVM ends at once, so the service's restart policy can start it again"},
    {"keep", "keep", "the JVM goes on running, as the Java runtime does by default"},
};

// The stored letters are the same two that the older launcher.flavour setting takes directly, so
// both spellings put the same value under the same key. The default of java.runtime_classes is
// written as the letter "r"; changing a letter here means changing that default as well.
const std::vector<NamedValue> kRuntimeClasses = {
    {"runko", "r", "the runko runtime's launcher classes (runko-runtime.jar)"},
    {"ostrand", "o", "the ostrand installer runtime's classes (adds .ostrand\\osdruntime.jar and the helper library)"},
};

// The execution level runko-pack writes into the packaged executable's manifest.
const std::vector<NamedValue> kExecutionLevels = {
    {"require_administrator", "require_administrator",
     "Windows asks for an administrator when the executable starts (the default without service.account)"},
    {"as_invoker", "as_invoker",
     "the executable runs with the caller's rights; the service verbs then need an elevated prompt (the default "
     "with a service.account other than LocalSystem)"},
};

// When runko's own restart applies (key 30005), as systemd's Restart=.
const std::vector<NamedValue> kRestartOn = {
    {"failure", "failure", "an application that ends with a code other than 0 (or dies) without a stop request"},
    {"always", "always", "also an application that ends with exit code 0 without a stop request"},
};

// When a start is done: the service reports running from then on.
const std::vector<NamedValue> kReadyModes = {
    {"started", "started", "as soon as the application's process exists (the default)"},
    {"notify", "notify", "when the application calls com.runko.service.Service.ready()"},
    {"port", "port", "when 127.0.0.1:ready_port accepts a connection"},
};

// Builds a setting whose value is picked from a fixed list. The list gives the readable name, what
// is stored for it and its explanation, so a new choice is added to the list and the row in the
// table stays as it is.
Setting named(const char* section, const char* name, Key key, const std::vector<NamedValue>& names,
              const char* meaning) {
    Setting setting{section, name, keyNumber(key), T::Named, 0, 0, nullptr, meaning};
    // Keeps the address of the list, not a copy. The list must outlive the table, which the
    // constants at namespace scope do; a temporary vector passed here would leave the pointer
    // dangling once the call's expression ends. Only the address is taken while the table is
    // built, so the contents are first read when someone looks a value up.
    setting.names = &names;
    return setting;
}

// Marks an entry as the former name of another one. findSetting() still returns it, so older
// descriptions go on working, while settingForKey() passes over it. The table must therefore also
// hold a current entry with the same key, or that key has no setting to be shown under.
Setting renamed(Setting setting, const char* newName) {
    // This is the full dotted name, such as "java.runtime_classes", unlike the name field, which
    // leaves the section out. It should equal fullName() of the current entry; nothing here
    // compares the two.
    setting.renamedTo = newName;
    return setting;
}

Setting splashText(const char* name, Key key, const char* meaning) {
    // The limit counts UTF-8 bytes, not characters. A text made of two-byte letters such as "ä"
    // reaches it after 999 letters (1998 bytes), since the next one would make 2000.
    return Setting{"splash", name, keyNumber(key), T::Utf8Text, 0, 1999, nullptr, meaning};
}

// Lists every setting that can be given by name. Each pair of section and name should occur once,
// because the lookups stop at the first match. A key may occur twice only when one of the entries
// is wrapped in renamed(), as for Key::Flavour and Key::FifthLauncherArgument. A new section must
// also be added to settingSections(), which is not derived from this table.
std::vector<Setting> makeSettings() {
    return {
        checked(text("service", "name", Key::ServiceName, "name of the Windows service for the service verbs"),
                ValueCheck::ServiceName),
        checked(typed("service", "dependencies", Key::ServiceDependencies, T::List,
                      "services the installed service depends on", ','),
                ValueCheck::ServiceNames),
        checked(integer("service", "stop_timeout", Key::StopTimeout,
                        "seconds a stop waits for the application before it is ended by force; 0 waits as long "
                        "as it needs"),
                ValueCheck::Seconds),
        checked(integer("service", "shutdown_timeout", Key::ShutdownTimeout,
                        "seconds system shutdown waits for the service to stop (default: the stop timeout and 5 s, "
                        "or 180 without a stop timeout)"),
                ValueCheck::Seconds),
        named("service", "ready", Key::ServiceReady, kReadyModes,
              "when a start is done and the service reports running"),
        checked(integer("service", "ready_port", Key::ServiceReadyPort,
                        "with ready = \"port\": the port on 127.0.0.1 that accepts a connection once the application "
                        "is ready"),
                ValueCheck::Port),
        checked(integer("service", "start_timeout", Key::ServiceStartTimeout,
                        "seconds a start waits for the application to be ready before it is ended (default 30); "
                        "/start waits as long"),
                ValueCheck::Seconds),
        flag("service", "accept_pause", Key::ServiceAcceptPause,
             "accept pause and continue and hand them to the application's handlers (com.runko.service.Service)"),
        text("service", "log", Key::ServiceLog,
             "the service log, which keeps the application's console output (relative to the executable's "
             "folder; default <executable name>.<service name>.service.log beside it)"),
        flag("service", "log_timestamps", Key::ServiceLogTimestamps,
             "begin each of the application's lines in the service log with the time it arrived (runko's own "
             "lines always have one)"),
        checked(text("service", "display_name", Key::ServiceDisplayName,
                     "name shown in the Services console (default: the name)"),
                ValueCheck::DisplayName),
        checked(text("service", "start", Key::ServiceStartType,
                     "start type at /install: \"auto\", \"delayed\" (automatic, delayed), \"demand\", \"disabled\""),
                ValueCheck::StartType),
        checked(text("service", "account", Key::ServiceAccount,
                     "account the service runs as: LocalSystem, LocalService, NetworkService, virtual (the service's "
                     "own NT SERVICE\\<name>), DOMAIN\\name$ (managed), or DOMAIN\\user (password asked at /install)"),
                ValueCheck::Account),

        checked(integer("service.restart", "delay", Key::RestartDelay,
                        "seconds before an application that failed is started again"),
                ValueCheck::Seconds),
        checked(integer("service.restart", "max", Key::RestartMax,
                        "restarts within the window; past that the service stops with the application's exit code "
                        "(0 or absent: no restarts)"),
                ValueCheck::Count),
        checked(integer("service.restart", "window", Key::RestartWindow,
                        "seconds over which the restarts are counted (default 600)"),
                ValueCheck::Seconds),
        named("service.restart", "on", Key::RestartOn, kRestartOn,
              "which unexpected ends of the application are restarted: \"failure\" (default) or \"always\""),

        typed("service", "max_memory", Key::MaxMemory, T::ByteSize,
              "committed memory (\"2 GB\") past which the application is ended as a failed run"),
        checked(integer("service.crash", "keep", Key::CrashKeep,
                        "JVM error files and heap dumps kept in the service's crash folder (default 5)"),
                ValueCheck::KeptFiles),

        checked(integer("service.watchdog", "interval", Key::WatchdogInterval,
                        "seconds between two health checks of the application (with timeout; off without both)"),
                ValueCheck::WatchdogSeconds),
        checked(integer("service.watchdog", "timeout", Key::WatchdogTimeout,
                        "seconds without a good health check after which the application is ended, after a "
                        "thread dump, as a failed run (exit code 5011); more than interval"),
                ValueCheck::WatchdogSeconds),
        checked(text("service.watchdog", "url", Key::WatchdogUrl,
                     "an http:// URL on localhost, 127.0.0.1 or [::1] that the health check GETs; it must answer "
                     "2xx within the timeout"),
                ValueCheck::HealthUrl),

        typed("service.recovery", "actions", Key::RecoveryActions, T::RecoveryActions,
              "what the service manager does on the first, second and later failures"),
        checked(integer("service.recovery", "reset_after", Key::RecoveryResetSeconds,
                        "seconds without a failure after which the failure count starts again (default 86400)"),
                ValueCheck::Seconds),
        text("service.recovery", "reboot_message", Key::RecoveryRebootMessage,
             "message broadcast before a reboot action restarts the computer"),

        renamed(typed("launcher", "flavour", Key::Flavour, T::Flavour,
                      "family of Java-side names: \"r\" (runko) or \"o\" (ostrand installer runtime)"),
                "java.runtime_classes"),
        [] {
            // No wrapper sets integerToo, and this is the one entry that needs it, so a lambda
            // called on the spot builds the entry and changes it inside the list.
            Setting kind = named("launcher", "executable_kind", Key::ExecutableKind, kExecutableKinds,
                                 "where errors are shown and which Java executable is used (an integer is "
                                 "stored as given; other values than these show errors on the console)");
            // A number is accepted beside the readable names: 4 is stored as "4", just as
            // "console_auto_start" is. A number outside the list, such as 7, can be stored too,
            // and namedValueFor() then returns nullptr for it, so code that prints this setting
            // needs a fallback.
            kind.integerToo = true;
            return kind;
        }(),
        named("launcher", "execution_level", Key::ExecutionLevel, kExecutionLevels,
              "the execution level the packaged executable's manifest requests"),
        expands(text("launcher", "working_directory", Key::WorkingDirectory,
                     "directory the process changes to at start-up")),
        text("launcher", "installation_directory", Key::InstallationDirectory,
             "installation directory, relative to the executable's directory; its .ostrand folder holds the "
             "location files"),
        expands(typed("launcher", "native_library_directories", Key::NativeLibraryDirectories, T::List,
                      "directories put in front of PATH (variables expanded)", ';')),
        flag("launcher", "add_dll_directories", Key::AddDllDirectories,
             "register the native library directories and the JVM's directory as DLL search directories"),
        flag("launcher", "reduce_path", Key::ReducePath, "reduce PATH to its entries inside the Windows directory"),
        flag("launcher", "clear_java_options", Key::ClearJavaOptions,
             "remove _JAVA_OPTIONS, JDK_JAVA_OPTIONS and JAVA_TOOL_OPTIONS from the environment"),
        flag("launcher", "single_instance", Key::SingleInstance, "allow one running instance only"),
        flag("launcher", "instance_machine_wide", Key::InstanceScopeMachine,
             "the single-instance scope is the whole machine"),
        flag("launcher", "instance_per_session", Key::InstanceScopeSession, "the single-instance scope is the session"),
        flag("launcher", "activate_running_instance", Key::ActivateRunningInstance,
             "a second start brings the running instance's windows to the front"),
        flag("launcher", "long_temp_path", Key::LongTempPath, "use the long form of the temporary directory path"),
        flag("launcher", "local_app_data_temp", Key::LocalAppDataTemp,
             "try the per-user local application data folder first for the temporary directory"),

        defaults(named("java", "runtime_classes", Key::Flavour, kRuntimeClasses,
                       "the family of Java-side names the launcher calls"),
                 "r"),
        checked(text("java", "main_class", Key::MainClass,
                     "the application's main class (module/class with main_class_in_module)"),
                ValueCheck::ClassName),
        flag("java", "main_class_in_module", Key::MainClassInModule, "the main class lives in a named module"),
        checked(text("java", "stop_class", Key::JavaStopClass,
                     "class whose public static stop method a stop or shutdown calls inside the JVM (absent: the "
                     "runtime ends the JVM with System.exit(0))"),
                ValueCheck::ClassName),
        checked(text("java", "stop_method", Key::JavaStopMethod,
                     "the stop method: public static, taking String[] or nothing (default main)"),
                ValueCheck::MethodName),
        typed("java", "stop_arguments", Key::JavaStopArguments, T::Utf8Text,
              "arguments of the stop method, split like a command line (any character)"),
        checked(text("java", "health_class", Key::JavaHealthClass,
                     "class whose public static boolean health method the watchdog's health check calls inside "
                     "the JVM; false or an exception fails the check (absent: the check looks for deadlocked "
                     "threads and, when set, at service.watchdog.url)"),
                ValueCheck::ClassName),
        checked(text("java", "health_method", Key::JavaHealthMethod,
                     "the health method: public static boolean, no arguments (default isHealthy)"),
                ValueCheck::MethodName),
        expands(typed("java", "class_path", Key::ClassPath, T::PathEntries, "class path entries")),
        expands(typed("java", "module_path", Key::ModulePath, T::PathEntries, "module path entries")),
        expands(text("java", "vm_parameters", Key::VmParameters,
                     "VM options, split like a command line (variables expanded)")),
        expands(text("java", "arguments", Key::ProgramArguments,
                     "program arguments, split like a command line (variables expanded)")),
        flag("java", "j_arguments_are_vm_options", Key::JArgumentsAreVmOptions,
             "command-line arguments beginning with -J are VM options"),
        defaults(flag("java", "read_vmoptions_file", Key::ReadLauncherVmOptions,
                      "read the .vmoptions file next to the executable"),
                 "1"),
        defaults(
            checked(text("java", "min_version", Key::MinJavaVersion, "lowest accepted Java version, e.g. \"17\"", 1999),
                    ValueCheck::JavaVersion),
            kDefaultMinVersion),
        checked(text("java", "max_version", Key::MaxJavaVersion, "highest accepted Java version, e.g. \"21\"", 1999),
                ValueCheck::JavaVersion),
        defaults(expands(typed("java", "search", Key::SearchSequence, T::SearchSequence,
                               "where to look for a Java runtime, in order")),
                 kDefaultSearch),
        flag("java", "accept_failed_directories", Key::AcceptFailedDirectories,
             "directory entries of the search are taken even when their check fails"),
        flag("java", "allow_early_access", Key::AllowEarlyAccess, "accept early-access Java runtimes"),
        flag("java", "require_jdk", Key::RequireJdk, "accept only a JDK"),
        flag("java", "no_registry_search", Key::NoRegistrySearch, "switch off the registry search"),
        text("java", "application_id", Key::ApplicationId, "value name under the installations registry key"),
        text("java", "jvm_subdirectory", Key::JvmSubdirectory,
             "extra subdirectory of the runtime's bin directory holding jvm.dll", 199),
        named("java", "on_out_of_memory", Key::OnOutOfMemory, kOutOfMemoryChoices,
              "what the JVM does after an OutOfMemoryError: \"exit\" or \"keep\" (default keep)"),
        renamed(
            flag("java", "fifth_launcher_argument", Key::FifthLauncherArgument, "the older name of redirect.append"),
            "redirect.append"),

        flag("redirect", "pass_error_file", Key::PassErrorFile, "hand error_file to the Java side"),
        expands(text("redirect", "error_file", Key::ErrorFile, "file receiving standard error (variables expanded)")),
        flag("redirect", "pass_output_file", Key::PassOutputFile, "hand output_file to the Java side"),
        expands(
            text("redirect", "output_file", Key::OutputFile, "file receiving standard output (variables expanded)")),
        flag("redirect", "append", Key::FifthLauncherArgument,
             "keep the output and error files and append to them (default: start them anew)"),
        typed("redirect", "max_size", Key::RotationMaxSize, T::ByteSize,
              "size at which the Java side rotates an output or error file (\"10 MB\")"),
        checked(integer("redirect", "keep", Key::RotationKeep, "rotated files kept beside each file (default 5)"),
                ValueCheck::KeptFiles),

        flag("splash", "enabled", Key::SplashConfiguration, "call the Java side's splash configuration"),
        flag("splash", "second_flag", Key::SplashSecondArgument, "second argument of the splash configuration"),
        splashText("text1", Key::SplashText1, "first splash text"),
        integer("splash", "text1_value1", Key::SplashValue1, "first value after text1"),
        integer("splash", "text1_value2", Key::SplashValue2, "second value after text1"),
        splashText("text2", Key::SplashText2, "second splash text"),
        integer("splash", "text2_value1", Key::SplashValue3, "first value after text2"),
        integer("splash", "text2_value2", Key::SplashValue4, "second value after text2"),
        splashText("text3", Key::SplashText3, "third splash text"),
        integer("splash", "text3_value1", Key::SplashValue5, "first value after text3"),
        integer("splash", "text3_value2", Key::SplashValue6, "second value after text3"),
        splashText("text4", Key::SplashText4, "fourth splash text"),
        integer("splash", "text4_value1", Key::SplashValue7, "first value after text4"),
        integer("splash", "text4_value2", Key::SplashValue8, "second value after text4"),
    };
}

}  // namespace

// Returns the same vector on each call. Pointers to its entries stay valid until the program ends,
// because the vector is const and never grows.
const std::vector<Setting>& settings() {
    // A static local is built on the first call, and the language makes that safe when several
    // threads arrive together. It also lets code that runs during static initialisation use the
    // table, whatever order the source files are initialised in.
    static const std::vector<Setting> all = makeSettings();
    return all;
}

// The section may itself contain a dot but the name never does, so a full name has to be split at
// its last dot: "service.restart.delay" is section "service.restart" and name "delay". Former
// names are found too; check renamedTo on the result to tell them apart. Names handled outside the
// table, such as service.description or service.password, give nullptr like an unknown one.
const Setting* findSetting(const std::string& section, const std::string& name) {
    for (const Setting& setting : settings()) {
        // Both comparisons have a std::string on one side, so they compare characters, not
        // addresses. The match is exact, including upper and lower case.
        if (section == setting.section && name == setting.name) return &setting;
    }
    return nullptr;
}

// Gives nullptr for a number no entry uses. That is also the result for keys filled from other
// parts of a description, such as Key::IncludedFileCount or Key::ApplicationEnvironment, so
// callers that walk over stored keys must expect it.
const Setting* settingForKey(int32_t key) {
    for (const Setting& setting : settings()) {
        // The renamedTo test decides between two entries with one key. launcher.flavour stands
        // before java.runtime_classes in the table, so without the test the former name would be
        // returned for Key::Flavour.
        if (setting.key == key && !setting.renamedTo) return &setting;
    }
    return nullptr;
}

// Searches by what is stored, not by the readable name: for launcher.executable_kind, "1" finds
// the entry named "windowed", while "windowed" finds nothing. The result points into the setting's
// own list.
const NamedValue* namedValueFor(const Setting& setting, const std::string& stored) {
    // Only entries made by named() have a list. launcher.flavour has none although it shares its
    // key with java.runtime_classes, so "r" is resolved through the current entry and not through
    // the former one.
    if (!setting.names) return nullptr;
    for (const NamedValue& value : *setting.names) {
        // Compares text, not numbers, so "01" does not match the stored "1".
        if (stored == value.stored) return &value;
    }
    return nullptr;
}

// Pairs message ids with an explanation for readers; the message texts themselves are not here.
// {0} in an explanation stands for the value put into the message. Some explanations name other
// messages by plain number (1016, 1018, 1020), which the compiler cannot check against Msg, so a
// change of ids must be carried into these strings by hand.
const std::vector<MessageMeaning>& messageMeanings() {
    static const std::vector<MessageMeaning> meanings = {
        {msgNumber(Msg::ErrorCaption), "caption of the error message boxes"},
        {msgNumber(Msg::NoJvmFound),
         "no Java runtime found (kept for tables that replace it; the launcher shows 1016)"},
        {msgNumber(Msg::JvmOnPathDamaged), "the java.exe found on PATH is damaged (kept; not shown by this launcher)"},
        {msgNumber(Msg::VariableNotWorkingJvm),
         "an environment variable names no working runtime (kept; the launcher shows 1018)"},
        {msgNumber(Msg::JvmAtDamaged), "the runtime found at a folder is damaged (kept; the launcher shows 1020)"},
        {msgNumber(Msg::JvmCouldNotStart),
         "a runtime from the registry or an earlier installation passed its checks but its JVM did not start"},
        {msgNumber(Msg::FileNotFoundOrEmpty),
         "a class or module path entry marked required = true is missing or empty; {0} is the entry"},
        {msgNumber(Msg::WrongParameterUsage), "wrong use of the command line (kept; not shown by this launcher)"},
        {msgNumber(Msg::VariableMustBeDefined),
         "a required { env = ... } path entry names an unset variable; {0} is its name"},
        {msgNumber(Msg::InternalError),
         "an internal error: the private directory or an included file could not be made; {0} is a code"},
        {msgNumber(Msg::MainClassNotLoaded), "the launcher class (runko-runtime.jar) could not be loaded"},
        {msgNumber(Msg::MainMethodNotFound), "the launcher class has no main method"},
        {msgNumber(Msg::Error), "caption (kept; not shown by this launcher)"},
        {msgNumber(Msg::Ok), "button text (kept; not shown by this launcher)"},
        {msgNumber(Msg::ErrorStartingUp), "the heading of a start-up error (kept; not shown by this launcher)"},
        {msgNumber(Msg::NeedPowerUser), "the temporary directory could not be made with the rights the process has"},
        {msgNumber(Msg::NoJvmFoundBits),
         "no Java runtime passed the search; {0} is the bitness (64). The log names each rejected candidate"},
        {msgNumber(Msg::Variable32BitNotWorking),
         "as 1018, for a 32-bit runtime (kept; never shown: the launcher takes 64-bit runtimes only)"},
        {msgNumber(Msg::Variable64BitNotWorking),
         "an environment variable of the search (JAVA_HOME, RUNKO_JAVA_HOME) names a runtime whose JVM did "
         "not start; {0} is the variable"},
        {msgNumber(Msg::JvmAtDamaged32), "as 1020, for a 32-bit runtime (kept; never shown)"},
        {msgNumber(Msg::JvmAtDamaged64),
         "the runtime found at a folder (jre, a home entry, a location file) passed its checks but its JVM "
         "did not start; {0} is the folder"},
        {msgNumber(Msg::CouldNotUnpackJvm), "a packed runtime (.pack files) could not be unpacked"},
        {msgNumber(Msg::ServiceDescription),
         "the service description shown by the service manager (service.description)"},
    };
    return meanings;
}

// Dotted sections are entries of their own and follow their parent. This order is independent of
// the table's: service.max_memory stands after the service.restart rows there but belongs to
// "service". A section missing here would still be found by findSetting(), yet code that walks
// this list would pass over its settings. "environment" is absent because it holds variables and
// no settings.
const std::vector<std::string>& settingSections() {
    static const std::vector<std::string> sections = {
        "service", "service.restart", "service.crash", "service.watchdog", "service.recovery", "launcher",
        "java",    "redirect",        "splash"};
    return sections;
}

}  // namespace runko::pack
