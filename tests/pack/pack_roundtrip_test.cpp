// The round trip of every setting: description -> package -> runko-pack show
// -> description -> package gives the same overlay bytes, and show writes the
// setting by its name (not as a bare key).
#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "pack_support.h"
#include "settings.h"

namespace runko::packtest {
namespace {

// Turns a description into a package, has show write it back as a description, builds that again
// and requires identical overlay bytes. Each row of the table becomes a test of its own; the
// setting it names is looked up in the shown text, so a value that survives merely as a bare key
// still fails. A last test compares the names in the table with the settings the program knows, so
// that a new setting without a row is noticed. One setting may have several rows, for values that
// are stored or written in different forms.
struct RoundTrip {
    const char* setting;      // the named setting the case shows by name
    std::string description;  // a valid description that sets it
};

// Values with characters that need quoting or lie beyond ASCII, where a
// setting can hold them.
const RoundTrip kCases[] = {
    {"service.name", "[service]\nname = \"Dienst \\u00e4 \\\"eins\\\"\"\n"},
    {"service.description", "[service]\ndescription = \"Says hello \\u20ac\\nline two\"\n"},
    {"service.dependencies", "[service]\ndependencies = [\"Tcpip\", \"Dnscache\", \"+NetworkProvider\"]\n"},
    {"service.stop_timeout", "[service]\nstop_timeout = 30\n"},
    {"service.shutdown_timeout", "[service]\nshutdown_timeout = 600\n"},
    {"service.restart.delay", "[service.restart]\ndelay = 5\nmax = 3\nwindow = 600\n"},
    {"service.restart.max", "[service.restart]\nmax = 0\n"},
    {"service.restart.window", "[service.restart]\nmax = 1\nwindow = 30\n"},
    {"service.crash.keep", "[service.crash]\nkeep = 2\n"},
    {"service.max_memory", "[service]\nmax_memory = \"2 GB\"\n"},
    {"service.watchdog.interval", "[service.watchdog]\ninterval = 10\ntimeout = 60\n"},
    {"service.watchdog.timeout", "[service.watchdog]\ninterval = 1\ntimeout = 86400\n"},
    {"service.watchdog.url",
     "[service.watchdog]\ninterval = 2\ntimeout = 6\nurl = \"http://127.0.0.1:8080/health?deep=1&x=%20\"\n"},
    {"service.restart.on", "[service.restart]\nmax = 2\non = \"always\"\n"},
    {"service.log_timestamps", "[service]\nlog_timestamps = true\n"},
    {"service.log", "[service]\nlog = \"logs\\\\orders service.log\"\n"},
    {"service.ready", "[service]\nready = \"notify\"\nstart_timeout = 90\n"},
    {"service.ready_port", "[service]\nready = \"port\"\nready_port = 8080\n"},
    {"service.start_timeout", "[service]\nstart_timeout = 0\n"},
    {"service.accept_pause", "[service]\naccept_pause = true\n"},
    {"java.stop_class", "[java]\nstop_class = \"org.apache.catalina.startup.Bootstrap\"\n"},
    {"java.stop_method", "[java]\nstop_class = \"com.example.Server\"\nstop_method = \"shutdown\"\n"},
    {"java.stop_arguments",
     "[java]\nstop_class = \"com.example.Server\"\nstop_arguments = \"stop \\\"now \u00e4 \u65e5\U0001D11E\\\"\"\n"},
    {"java.health_class", "[java]\nhealth_class = \"com.example.Server\"\n"},
    {"java.health_method", "[java]\nhealth_class = \"com.example.Server\"\nhealth_method = \"alive\"\n"},
    {"service.display_name", "[service]\ndisplay_name = \"Orders backend \\u00e4\"\n"},
    {"service.start", "[service]\nstart = \"delayed\"\n"},
    {"service.account", "[service]\naccount = \".\\\\svc-orders\"\n"},
    {"service.account", "[service]\nname = \"Orders\"\naccount = \"NT SERVICE\\\\Orders\"\n"},
    {"service.account", "[service]\naccount = \"virtual\"\n"},
    {"service.account", "[service]\naccount = \"CORP\\\\orders$\"\n"},
    {"service.recovery.actions",
     "[service.recovery]\nactions = [{ action = \"restart\", delay = 60 }, { action = \"restart\" }, "
     "{ action = \"none\" }]\n"},
    {"service.recovery.actions", "[service.recovery]\nactions = []\n"},
    {"service.recovery.reset_after", "[service.recovery]\nactions = [{ action = \"none\" }]\nreset_after = 0\n"},
    {"service.recovery.reboot_message",
     "[service.recovery]\nactions = [{ action = \"restart\", delay = 5 }, { action = \"reboot\", delay = 600 }]\n"
     "reboot_message = \"Orders failed twice; restarting in 10 minutes\"\n"},
    {"environment",
     "[environment]\nAPP_MODE = \"production\"\n\"odd name\" = \"x\"\nAPP_HOME = \"%RUNKO_EXEDIR%\\\\app\"\n"},

    {"java.runtime_classes", "[java]\nruntime_classes = \"ostrand\"\n"},
    {"launcher.executable_kind", "[launcher]\nexecutable_kind = -2147483648\n"},
    {"launcher.execution_level", "[launcher]\nexecution_level = \"as_invoker\"\n"},
    {"launcher.working_directory", "[launcher]\nworking_directory = \"${ProgramData}\\\\hello\"\n"},
    {"launcher.installation_directory", "[launcher]\ninstallation_directory = \"..\\\\app\"\n"},
    {"launcher.native_library_directories",
     "[launcher]\nnative_library_directories = [\"%RUNKO_TEMPDIR%\\\\native\", \"C:\\\\Program Files\\\\x\"]\n"},
    {"launcher.add_dll_directories", "[launcher]\nadd_dll_directories = true\n"},
    {"launcher.reduce_path", "[launcher]\nreduce_path = true\n"},
    {"launcher.clear_java_options", "[launcher]\nclear_java_options = false\n"},
    {"launcher.single_instance", "[launcher]\nsingle_instance = true\n"},
    {"launcher.instance_machine_wide", "[launcher]\ninstance_machine_wide = true\n"},
    {"launcher.instance_per_session", "[launcher]\ninstance_per_session = true\n"},
    {"launcher.activate_running_instance", "[launcher]\nactivate_running_instance = true\n"},
    {"launcher.long_temp_path", "[launcher]\nlong_temp_path = true\n"},
    {"launcher.local_app_data_temp", "[launcher]\nlocal_app_data_temp = true\n"},

    {"java.main_class", "[java]\nmain_class = \"com.example.\\u00e9t\\u00e9.Main$Inner\"\n"},
    {"java.main_class_in_module", "[java]\nmain_class_in_module = true\nmain_class = \"app.mod/com.example.Main\"\n"},
    {"java.class_path",
     "[java]\nmain_class = \"a.B\"\nclass_path = [{ archive = \"app.jar\", required = true }, { directory = "
     "\"classes\" },\n  { scan = \"lib\" }, { env = \"EXTRA_CP\", required = true }, { raw = \"D9odd\" }]\n"},
    {"java.module_path",
     "[java]\nmain_class_in_module = true\nmain_class = \"app/app.Main\"\nmodule_path = [{ scan = \"mods\" }, "
     "{ archive = \"%RUNKO_TEMPDIR%\\\\runko-runtime.jar\" }]\n"},
    {"java.vm_parameters", "[java]\nvm_parameters = \"-Xmx512m \\\"-Dtitle=Gr\\u00fc\\u00dfe aus ${USERNAME}\\\"\"\n"},
    {"java.arguments",
     "[java]\narguments = \"--dir \\\"%RUNKO_EXEDIR%\\\\data dir\\\" --pattern %d{HH:mm}%msg%n -v\"\n"},
    {"java.j_arguments_are_vm_options", "[java]\nj_arguments_are_vm_options = true\n"},
    {"java.read_vmoptions_file", "[java]\nread_vmoptions_file = false\n"},
    {"java.min_version", "[java]\nmin_version = \"1.8.0_200\"\n"},
    {"java.max_version", "[java]\nmax_version = \"21\"\n"},
    {"java.on_out_of_memory", "[java]\non_out_of_memory = \"exit\"\n"},
    {"java.search",
     "[java]\nsearch = [{ bundled = \"jre\" }, { home = \"C:\\\\Java\\\\jdk-17\" }, { env = \"JAVA_HOME\" }, "
     "\"installations\",\n  \"registry\", \"system_path\", { raw = \"R.\\\\rt\" }]\n"},
    {"java.accept_failed_directories", "[java]\naccept_failed_directories = true\n"},
    {"java.allow_early_access", "[java]\nallow_early_access = true\n"},
    {"java.require_jdk", "[java]\nrequire_jdk = true\n"},
    {"java.no_registry_search", "[java]\nno_registry_search = true\n"},
    {"java.application_id", "[java]\napplication_id = \"hello-1\"\n"},
    {"java.jvm_subdirectory", "[java]\njvm_subdirectory = \"server\"\n"},
    // The longest value the launcher reads whole (199 bytes) is taken.
    {"java.jvm_subdirectory", "[java]\njvm_subdirectory = \"" + std::string(199, 'x') + "\"\n"},
    // The older name of redirect.append is read, and shown by the new one.
    {"redirect.append", "[java]\nfifth_launcher_argument = true\n"},
    {"java.version_options",
     "[[java.version_options]]\nversions = \"8-8\"\noptions = \"-XX:MaxPermSize=64m\"\n"
     "[[java.version_options]]\nversions = \"*17.0.*\"\n"},
    {"java.include_runtime_jar", "[java]\ninclude_runtime_jar = false\n"},

    {"redirect.pass_error_file", "[redirect]\npass_error_file = true\nerror_file = \"logs\\\\err.log\"\n"},
    {"redirect.error_file", "[redirect]\npass_error_file = true\nerror_file = \"${APP_LOG}\"\n"},
    {"redirect.pass_output_file", "[redirect]\npass_output_file = true\noutput_file = \"out.log\"\n"},
    {"redirect.output_file", "[redirect]\npass_output_file = true\noutput_file = \"%RUNKO_EXEDIR%\\\\out.log\"\n"},
    {"redirect.append", "[redirect]\nappend = false\n"},
    {"redirect.max_size", "[redirect]\nmax_size = \"1536 KB\"\n"},
    {"redirect.max_size", "[redirect]\nmax_size = 1000000\n"},
    {"redirect.keep", "[redirect]\nmax_size = \"2 GB\"\nkeep = 100\n"},

    {"splash.enabled", "[splash]\nenabled = true\n"},
    {"splash.second_flag", "[splash]\nsecond_flag = true\n"},
    {"splash.text1", "[splash]\ntext1 = \"Gr\\u00fc\\u00dfe \\u263a\"\n"},
    {"splash.text1_value1", "[splash]\ntext1_value1 = 12\n"},
    {"splash.text1_value2", "[splash]\ntext1_value2 = -3\n"},
    {"splash.text2", "[splash]\ntext2 = \"two\"\n"},
    {"splash.text2_value1", "[splash]\ntext2_value1 = 2147483647\n"},
    {"splash.text2_value2", "[splash]\ntext2_value2 = 0\n"},
    {"splash.text3", "[splash]\ntext3 = \"\"\n"},
    {"splash.text3_value1", "[splash]\ntext3_value1 = 1\n"},
    {"splash.text3_value2", "[splash]\ntext3_value2 = 2\n"},
    {"splash.text4", "[splash]\ntext4 = \"four\"\n"},
    {"splash.text4_value1", "[splash]\ntext4_value1 = 4\n"},
    {"splash.text4_value2", "[splash]\ntext4_value2 = 5\n"},

    // The other parts of a description, and stored forms without a structured one.
    {"messages", "[messages]\n\"1010\" = \"Die Klasse fehlt: {0} \\u2013 ok\"\n\"1000\" = \"\"\n"},
    {"messages.de_CH", "[messages.de]\n\"1000\" = \"Fehler\"\n[messages.de_CH]\n\"1000\" = \"F\\u00e4hler\"\n"},
    {"files",
     "[java]\nmain_class = \"a.B\"\n[[files]]\nname = \"app.jar\"\nsource = \"app.jar\"\n"
     "[[files]]\nname = \"native/x.dll\"\nsource = \"native/x.dll\"\n"},
    {"keys", "[keys]\n\"141\" = \"unused\"\n\"10013\" = 1\n\"-7\" = true\n"},
    {"java.search", "[java]\nsearch = []\n"},
    {"java.class_path", "[java]\nmain_class = \"a.B\"\nclass_path = \"A0.\\\\app.jar;;S1lib;\"\n"},
    {"service.dependencies", "[service]\ndependencies = \"Tcpip,,Dhcp\"\n"},
};

// The line "name = ..." in section [section] shows the setting by its name;
// the other parts are recognised by their table headers.
bool shownByName(const std::string& shown, const std::string& setting) {
    // Split at the last dot, because section names contain dots themselves:
    // "service.restart.delay" gives the section "service.restart" and the name "delay". The
    // special forms below must be tested before the general search for a "name = " line, since
    // they appear in the output as headers.
    const size_t dot = setting.rfind('.');
    // This has to come before the test for a missing dot: the files are written as an array of
    // tables with double brackets, which a search for "[files]" at the start of a line would not
    // find.
    if (setting == "files") return shown.find("\n[[files]]") != std::string::npos;
    // Whole tables such as "environment" or "keys" have no dot, and their header alone counts as
    // shown. Their content is checked by the comparison of the rebuilt overlay.
    if (dot == std::string::npos) return shown.find("\n[" + setting + "]") != std::string::npos;
    // This name has a dot but is also written as an array of tables. Without this line the code
    // would look for "version_options = " inside [java] and report the setting as missing.
    if (setting == pack::kVersionOptions) return shown.find("\n[[java.version_options]]") != std::string::npos;
    // A language is a table of its own, so "messages.de_CH" is found as the header
    // [messages.de_CH]. The 9 is the length of "messages." with its dot; the plain "messages" was
    // already handled above.
    if (setting.compare(0, 9, "messages.") == 0) return shown.find("\n[" + setting + "]") != std::string::npos;
    // The line feeds and the closing bracket make the match exact: looking for [service] does not
    // stop at [service.restart].
    const std::string section = "\n[" + setting.substr(0, dot) + "]\n";
    const size_t start = shown.find(section);
    if (start == std::string::npos) return false;
    // The section ends at the next line that starts with a bracket, or at the end of the text. A
    // subtable therefore does not belong to its parent: a "max" below [service.restart] cannot
    // satisfy a search in [service].
    const size_t end = shown.find("\n[", start + section.size());
    // The body begins with the header and keeps the line feed after it, so the first setting below
    // the header is also preceded by a line feed, as the next search requires.
    const std::string body = shown.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // The line feed before the name and the " = " after it demand the full name at the start of a
    // line. For service.log, a line "log_timestamps = true" does not match, nor does a line that
    // is commented out.
    return body.find("\n" + setting.substr(dot + 1) + " = ") != std::string::npos;
}

// Empty, because the parameter carries everything a case needs. As separate tests, the rows fail
// independently, and a single one can be run with a filter.
class PackRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(PackRoundTrip, ShowRebuildsTheSameOverlay) {
    const RoundTrip& c = GetParam();
    ScratchDir dir;
    // Every case gets the same set of files, although few descriptions refer to app.jar or
    // native/x.dll. A new row that lists other sources needs them written here as well.
    writeFile(dir / "runko.exe", fakeLauncher());
    writeFile(dir / "app.jar", "PK jar");
    writeFile(dir / "native/x.dll", "MZ");
    writeFile(dir / "service.toml", c.description);
    const RunResult built = runPack({"build", (dir / "service.toml").string(), "-l", (dir / "runko.exe").string(), "-o",
                                     (dir / "first.exe").string(), "-q"});
    // Later steps need first.exe, so a failed build ends the case here, with the compiler's
    // message and the description in the report.
    ASSERT_EQ(built.exitCode, 0) << built.err << "in:\n" << c.description;

    const RunResult shown = runPack({"show", (dir / "first.exe").string()});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    // Not fatal: the rebuild below still runs and tells whether just the name was lost or the
    // value too.
    EXPECT_TRUE(shownByName(shown.out, c.setting)) << c.setting << " not shown by name in:\n" << shown.out;
    // The shown text must not contain this phrase, even if the rebuild would succeed. If show
    // changes its wording, change it here too, or the check passes without testing anything.
    EXPECT_EQ(shown.out.find("would refuse"), std::string::npos) << shown.out;

    // The second build gets its own folder. The files packed in the first package are extracted
    // there beside shown.toml, so the names that show prints as sources can be found, and the
    // rebuild takes their content from the package rather than from the original files.
    ScratchDir again;
    extractIncludedFiles(dir / "first.exe", again.path);
    writeFile(again / "shown.toml", shown.out);
    // The launcher is again the one from the first folder, so the description and the extracted
    // files are the inputs that could make a difference.
    const RunResult rebuilt = runPack({"build", (again / "shown.toml").string(), "-l", (dir / "runko.exe").string(),
                                       "-o", (again / "second.exe").string(), "-q"});
    ASSERT_EQ(rebuilt.exitCode, 0) << rebuilt.err << "in:\n" << shown.out;
    // Just the overlays are compared. This catches what the checks above cannot see, such as a
    // changed order, a lost empty value or a number stored in another form.
    EXPECT_EQ(overlayBytes(again / "second.exe"), overlayBytes(dir / "first.exe")) << shown.out;
}

INSTANTIATE_TEST_SUITE_P(Settings, PackRoundTrip, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RoundTrip>& info) {
                             // Test names must be unique within the suite, and settings repeat
                             // (service.account has four rows), so the row's index goes in front.
                             // Inserting a row shifts the numbers of the later ones, which matters
                             // to a filter that contains them.
                             std::string name = std::to_string(info.index) + "_" + info.param.setting;
                             // GoogleTest accepts just letters, digits and underscores here:
                             // "3_service.stop_timeout" becomes "3_service_stop_timeout". The cast
                             // is needed because isalnum is undefined for negative char values.
                             for (char& ch : name) ch = std::isalnum(uint8_t(ch)) ? ch : '_';
                             return name;
                         });

// Every named setting has a case above, so a new setting cannot miss the
// round trip.
TEST(PackRoundTripCoverage, EveryNamedSettingHasACase) {
    std::set<std::string> covered;
    // The set folds repeated settings into one name. Only the name is looked at here; that the
    // description really sets it is proved by the round trip, which searches for it in the shown
    // text.
    for (const RoundTrip& c : kCases) covered.insert(c.setting);
    // These three are added by hand to the names that come from the settings table. The check goes
    // one way: rows for other parts, such as "files" or "keys", need no entry here.
    std::vector<std::string> names = {pack::kDescriptionSetting, pack::kVersionOptions, pack::kIncludeRuntimeJar};
    for (const pack::Setting& setting : pack::settings()) {
        // A row under a former name could not pass, because show prints the new name and the
        // search by name would fail.
        if (!setting.renamedTo) names.push_back(setting.fullName());  // former names: PackNames
    }
    // Not fatal, so one run reports all the missing names together.
    for (const std::string& name : names) EXPECT_TRUE(covered.count(name)) << name << " has no round-trip case";
}

}  // namespace
}  // namespace runko::packtest
