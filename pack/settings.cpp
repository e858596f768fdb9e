#include "settings.h"

namespace runko::pack {

namespace {

using T = SettingType;

Setting text(const char* section, const char* name, int32_t key, const char* meaning, size_t maxBytes = 0) {
    return Setting{section, name, key, T::Text, 0, maxBytes, nullptr, meaning};
}

Setting flag(const char* section, const char* name, int32_t key, const char* meaning) {
    return Setting{section, name, key, T::Bool, 0, 0, nullptr, meaning};
}

Setting integer(const char* section, const char* name, int32_t key, const char* meaning) {
    return Setting{section, name, key, T::Integer, 0, 0, nullptr, meaning};
}

Setting typed(const char* section, const char* name, int32_t key, SettingType type, const char* meaning,
              char separator = 0) {
    return Setting{section, name, key, type, separator, 0, nullptr, meaning};
}

// Like the other wrappers it works on its own copy and returns it, so the order of nesting makes
// no difference. An entry holds one check: a second call would replace the first.
Setting checked(Setting setting, ValueCheck check) {
    setting.check = check;
    return setting;
}

// The launcher expands launcher variables and ${NAME} references in the value.
Setting expands(Setting setting) {
    // Only a mark on the entry; no text is expanded in this table.
    setting.expanded = true;
    return setting;
}

// The value is given in stored form, not as the user writes it: java.runtime_classes has the
// default "r", which is the stored value of the name "runko".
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
const std::vector<NamedValue> kRuntimeClasses = {
    {"runko", "r", "the runko runtime's launcher classes (runko-runtime.jar)"},
    {"ostrand", "o", "the ostrand installer runtime's classes (adds .ostrand\\osdruntime.jar and the helper library)"},
};

Setting named(const char* section, const char* name, int32_t key, const std::vector<NamedValue>& names,
              const char* meaning) {
    Setting setting{section, name, key, T::Named, 0, 0, nullptr, meaning};
    setting.names = &names;
    return setting;
}

// Marks an entry as another name for a setting that has moved. The new name is given in full,
// section included, as in "java.runtime_classes". findSetting still returns such an entry, so its
// caller can see renamedTo, while settingForKey passes over it.
Setting renamed(Setting setting, const char* newName) {
    setting.renamedTo = newName;
    return setting;
}

Setting splashText(const char* name, int32_t key, const char* meaning) {
    return Setting{"splash", name, key, T::Utf8Text, 0, 1999, nullptr, meaning};
}

std::vector<Setting> makeSettings() {
    return {
        checked(text("service", "name", 101, "name of the Windows service for the service verbs"),
                ValueCheck::ServiceName),
        checked(typed("service", "dependencies", 149, T::List, "services the installed service depends on", ','),
                ValueCheck::ServiceNames),
        checked(integer("service", "stop_timeout", 30000,
                        "seconds a stop waits for the application before it is ended by force; 0 waits as long "
                        "as it needs"),
                ValueCheck::NonNegative),
        text("service", "log", 30001,
             "the service log, which keeps the application's console output (relative to the executable's "
             "folder; default <executable name>.service.log beside it)"),

        renamed(typed("launcher", "flavour", 2001, T::Flavour,
                      "family of Java-side names: \"r\" (runko) or \"o\" (ostrand installer runtime)"),
                "java.runtime_classes"),
        [] {
            Setting kind = named("launcher", "executable_kind", 107, kExecutableKinds,
                                 "where errors are shown and which Java executable is used (an integer is "
                                 "stored as given; other values than these show errors on the console)");
            kind.integerToo = true;
            return kind;
        }(),
        expands(text("launcher", "working_directory", 146, "directory the process changes to at start-up")),
        text("launcher", "installation_directory", 10003,
             "installation directory, relative to the executable's directory; its .ostrand folder holds the "
             "location files"),
        expands(typed("launcher", "native_library_directories", 10004, T::List,
                      "directories put in front of PATH (variables expanded)", ';')),
        flag("launcher", "add_dll_directories", 154,
             "register the native library directories and the JVM's directory as DLL search directories"),
        flag("launcher", "reduce_path", 10010, "reduce PATH to its entries inside the Windows directory"),
        flag("launcher", "clear_java_options", 10012,
             "remove _JAVA_OPTIONS, JDK_JAVA_OPTIONS and JAVA_TOOL_OPTIONS from the environment"),
        flag("launcher", "single_instance", 10005, "allow one running instance only"),
        flag("launcher", "instance_machine_wide", 158, "the single-instance scope is the whole machine"),
        flag("launcher", "instance_per_session", 200, "the single-instance scope is the session"),
        flag("launcher", "activate_running_instance", 10008,
             "a second start brings the running instance's windows to the front"),
        flag("launcher", "long_temp_path", 10009, "use the long form of the temporary directory path"),
        flag("launcher", "local_app_data_temp", 10015,
             "try the per-user local application data folder first for the temporary directory"),

        defaults(
            named("java", "runtime_classes", 2001, kRuntimeClasses, "the family of Java-side names the launcher calls"),
            "r"),
        checked(
            text("java", "main_class", 122, "the application's main class (module/class with main_class_in_module)"),
            ValueCheck::ClassName),
        flag("java", "main_class_in_module", 133, "the main class lives in a named module"),
        expands(typed("java", "class_path", 121, T::PathEntries, "class path entries")),
        expands(typed("java", "module_path", 132, T::PathEntries, "module path entries")),
        expands(text("java", "vm_parameters", 123, "VM options, split like a command line (variables expanded)")),
        expands(text("java", "arguments", 124, "program arguments, split like a command line (variables expanded)")),
        flag("java", "j_arguments_are_vm_options", 125, "command-line arguments beginning with -J are VM options"),
        defaults(flag("java", "read_vmoptions_file", 166, "read the .vmoptions file next to the executable"), "1"),
        defaults(checked(text("java", "min_version", 126, "lowest accepted Java version, e.g. \"17\"", 1999),
                         ValueCheck::JavaVersion),
                 kDefaultMinVersion),
        checked(text("java", "max_version", 127, "highest accepted Java version, e.g. \"21\"", 1999),
                ValueCheck::JavaVersion),
        defaults(expands(typed("java", "search", 128, T::SearchSequence, "where to look for a Java runtime, in order")),
                 kDefaultSearch),
        flag("java", "accept_failed_directories", 134,
             "directory entries of the search are taken even when their check fails"),
        flag("java", "allow_early_access", 130, "accept early-access Java runtimes"),
        flag("java", "require_jdk", 131, "accept only a JDK"),
        flag("java", "no_registry_search", 165, "switch off the registry search"),
        text("java", "application_id", 160, "value name under the installations registry key"),
        text("java", "jvm_subdirectory", 152, "extra subdirectory of the runtime's bin directory holding jvm.dll", 199),
        flag("java", "fifth_launcher_argument", 106, "the fifth argument handed to the Java side (true/false)"),

        flag("redirect", "pass_error_file", 102, "hand error_file to the Java side"),
        expands(text("redirect", "error_file", 103, "file receiving standard error (variables expanded)")),
        flag("redirect", "pass_output_file", 104, "hand output_file to the Java side"),
        expands(text("redirect", "output_file", 105, "file receiving standard output (variables expanded)")),

        flag("splash", "enabled", 108, "call the Java side's splash configuration"),
        flag("splash", "second_flag", 163, "second argument of the splash configuration"),
        splashText("text1", 10111, "first splash text"),
        integer("splash", "text1_value1", 10109, "first value after text1"),
        integer("splash", "text1_value2", 10110, "second value after text1"),
        splashText("text2", 10114, "second splash text"),
        integer("splash", "text2_value1", 10113, "first value after text2"),
        integer("splash", "text2_value2", 10115, "second value after text2"),
        splashText("text3", 10118, "third splash text"),
        integer("splash", "text3_value1", 10116, "first value after text3"),
        integer("splash", "text3_value2", 10117, "second value after text3"),
        splashText("text4", 10121, "fourth splash text"),
        integer("splash", "text4_value1", 10120, "first value after text4"),
        integer("splash", "text4_value2", 10122, "second value after text4"),
    };
}

}  // namespace

// The single access point to the table. It is built on the first call, which the language makes
// safe when several threads arrive together, and is constant afterwards. Pointers to its entries,
// as the lookups below return them, therefore stay valid until the program's static objects are
// destroyed.
const std::vector<Setting>& settings() {
    static const std::vector<Setting> all = makeSettings();
    return all;
}

// Both parts must match exactly, case included. The section is the full dotted name: the restart
// limit is found with "service.restart" and "max", not with "service" and "restart.max". Returns
// nullptr for an unknown pair. A found entry may be an old name, so look at renamedTo before using
// it.
const Setting* findSetting(const std::string& section, const std::string& name) {
    for (const Setting& setting : settings()) {
        if (section == setting.section && name == setting.name) return &setting;
    }
    return nullptr;
}

// The way back from a stored key to the name a user should see. Returns nullptr when no entry has
// the key.
const Setting* settingForKey(int32_t key) {
    for (const Setting& setting : settings()) {
        // Without the test of renamedTo the key of Key::Flavour would give launcher.flavour, which
        // stands earlier in the table, instead of java.runtime_classes.
        if (setting.key == key && !setting.renamedTo) return &setting;
    }
    return nullptr;
}

// Compares with the stored code and not with the name: for launcher.executable_kind "4" finds
// console_auto_start, while the text "console_auto_start" finds nothing. The result points into
// the setting's own list and must not be freed.
const NamedValue* namedValueFor(const Setting& setting, const std::string& stored) {
    // A setting without a list of names also gives nullptr, so the result alone does not tell this
    // case from a code that is not in the list.
    if (!setting.names) return nullptr;
    for (const NamedValue& value : *setting.names) {
        if (stored == value.stored) return &value;
    }
    return nullptr;
}

const std::vector<MessageMeaning>& messageMeanings() {
    static const std::vector<MessageMeaning> meanings = {
        {1000, "caption of the error message boxes"},
        {1001, "no Java runtime found (kept for tables that replace it; the launcher shows 1016)"},
        {1002, "the java.exe found on PATH is damaged (kept; not shown by this launcher)"},
        {1003, "an environment variable names no working runtime (kept; the launcher shows 1018)"},
        {1004, "the runtime found at a folder is damaged (kept; the launcher shows 1020)"},
        {1005, "a runtime from the registry or an earlier installation passed its checks but its JVM did not start"},
        {1006, "a class or module path entry marked required = true is missing or empty; {0} is the entry"},
        {1007, "wrong use of the command line (kept; not shown by this launcher)"},
        {1008, "a required { env = ... } path entry names an unset variable; {0} is its name"},
        {1009, "an internal error: the private directory or an included file could not be made; {0} is a code"},
        {1010, "the launcher class (runko-runtime.jar) could not be loaded"},
        {1011, "the launcher class has no main method"},
        {1012, "caption (kept; not shown by this launcher)"},
        {1013, "button text (kept; not shown by this launcher)"},
        {1014, "the heading of a start-up error (kept; not shown by this launcher)"},
        {1015, "the temporary directory could not be made with the rights the process has"},
        {1016, "no Java runtime passed the search; {0} is the bitness (64). The log names each rejected candidate"},
        {1017, "as 1018, for a 32-bit runtime (kept; never shown: the launcher takes 64-bit runtimes only)"},
        {1018,
         "an environment variable of the search (JAVA_HOME, RUNKO_JAVA_HOME) names a runtime whose JVM did "
         "not start; {0} is the variable"},
        {1019, "as 1020, for a 32-bit runtime (kept; never shown)"},
        {1020,
         "the runtime found at a folder (jre, a home entry, a location file) passed its checks but its JVM "
         "did not start; {0} is the folder"},
        {1021, "a packed runtime (.pack files) could not be unpacked"},
        {20017, "the service description shown by the service manager (service.description)"},
    };
    return meanings;
}

const std::vector<std::string>& settingSections() {
    static const std::vector<std::string> sections = {"service", "launcher", "java", "redirect", "splash"};
    return sections;
}

}  // namespace runko::pack
