// Bad descriptions and bad inputs: each fails with the file, the line and what
// is wrong, and leaves no output (and no temporary file) behind.
#include <gtest/gtest.h>

#include <cctype>

#include "checks.h"
#include "pack_support.h"
#include "service_values.h"

namespace runko::packtest {
namespace {

// Appends text to an empty string the given number of times, so a count of 0 or less gives "".
// dotted() depends on that: dotted(1) asks for 0 repeats and returns plain "a", while dotted(3)
// asks for 2 and returns "a.a.a". The nesting rows also use it to write 40 opening
// "{a.a.a.a.a.a.a.a = " groups, which the same row closes with 40 braces.
std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// "a.a.a": a dotted name of `parts` parts.
std::string dotted(int parts) { return "a" + repeated(".a", parts - 1); }

// One row of the table below: a description text and what the build has to say about it.
// PackErrors receives one row per test through GetParam(). The description is a std::string
// because several rows are put together at run time, such as std::string(257, 's') between two
// literals, while the label and the message are plain literals.
struct BadDescription {
    // Label of the row, from which the instantiation makes the test name by turning everything but
    // letters and digits into "_". Two labels must still differ after that, because GoogleTest
    // refuses duplicate parameter names: "a-b" and "a b" would both become "a_b".
    const char* what;
    // The text written to bad.toml. Backslashes pass through two readers, first C++ and then TOML:
    // ".\\\\orders" in this source is .\\orders in the file, which a TOML string in double quotes
    // reads as .\orders. A row that needs a wrong TOML escape, like the Windows path with \P,
    // therefore doubles the backslash just once.
    std::string description;
    int line;             // line reported for the description
    // Looked for as an exact, case-sensitive substring, so a row gives the words that tell its
    // mistake from others and can leave out the rest. It must not be empty, since an empty string
    // is found in any output. The place is searched for separately, so the wording between the
    // place and this text is not pinned.
    const char* message;  // part of the error text
};

// Each row becomes a test of its own, so a new mistake needs a new row and no new code. Many rows
// sit one step past a limit, to pin the limit itself: 200 bytes against 199, 257 characters
// against 256, 86401 seconds against 86400, 33 name parts against 32, or "lib/" plus 147 letters
// for the 151 characters in the message. When a limit moves, the row's input and its message have
// to move together. The rows may name present.txt as an existing source; missing.jar must stay
// absent from the folder.
const BadDescription kBadDescriptions[] = {
    // TOML mistakes: the place, then what is wrong and the fix in our words.
    {"toml unterminated string", "[service]\nname = \"x\n", 2, "this string has no closing quote: end it"},
    {"toml unterminated at the end", "[service]\nname = \"x", 2, "this string has no closing quote"},
    {"toml backslash in a windows path", "[service]\nname = \"x\"\n[java]\nmain_class = \"C:\\ProgramData\\x\"\n", 4,
     "for a Windows path double the backslash (\"C:\\\\ProgramData\\\\app\") or use single quotes"},
    {"toml duplicate key", "[service]\nname = \"x\"\nname = \"y\"\n", 3,
     "the key 'name' is set twice in this table; keep one of them"},
    {"toml duplicate table", "[service]\nname = \"x\"\n[service]\n", 3, "the table 'service' is defined twice"},
    {"toml missing equals", "[service]\nname \"x\"\n", 2, "a key needs \"=\" and a value after it"},
    {"toml unquoted text", "[service]\nname = x\n", 2, "put text in quotes"},
    {"toml other syntax", "[service]\nname = [1,\n", 2, "not valid TOML: "},
    // Bytes toml++ 3.3 mishandles (undefined behaviour, a failed assertion) are refused first.
    {"toml non-ascii bare key", "[service]\nnam\xc3\xa9 = 1\n", 2, "a character outside ASCII stands outside"},
    {"toml non-ascii after a value", "[service]\nname = \"x\" \xc3\xa9\n", 2, "outside ASCII"},
    {"toml non-ascii after a line-end backslash", "[service]\nname = \"\"\"x\\\n  \xc3\xa9\"\"\"\n", 3,
     "right after a line-ending backslash in a \"\"\" string, which the TOML reader mishandles; write it as \\uXXXX"},
    {"toml non-ascii after a number and a quote", "[service]\nname = \"x\"\n[java]\nmain_class = 1'\xc3\xa9'\n", 4,
     "not valid TOML: "},
    {"toml nameless table header", "[service]\nname = \"x\"\n[=java]\n", 3, "a table header needs a name"},
    {"java version 1.17", "[java]\nmain_class = \"a.B\"\nmin_version = \"1.17\"\n", 3,
     "\"1.17\" is not a Java version; Java 9 and later are written 17"},
    {"unknown setting", "[java]\nmain_class = \"a.B\"\nmainclass = \"x\"\n", 3,
     "unknown setting java.mainclass (did you mean java.main_class?)"},
    {"unknown section", "[servce]\nname = \"x\"\n", 1, "unknown section [servce] (did you mean service?)"},
    {"setting outside its section", "name = \"x\"\n", 1, "unknown setting name (did you mean service.name?)"},
    {"string expected", "[service]\nname = 5\n", 2, "service.name must be a string, not an integer"},
    {"boolean expected", "[launcher]\nsingle_instance = \"yes\"\n", 2,
     "launcher.single_instance must be true or false, not a string"},
    {"integer expected", "[launcher]\nexecutable_kind = 4.0\n", 2,
     "\"message_boxes\" or an integer, not a floating-point number"},
    {"integer range", "[launcher]\nexecutable_kind = 5000000000\n", 2, "outside the signed 32-bit range"},
    {"negative restart delay", "[service.restart]\ndelay = -1\nmax = 3\n", 2,
     "service.restart.delay: a number of seconds cannot be negative"},
    {"negative restart count", "[service.restart]\nmax = -3\n", 2, "service.restart.max: a count cannot be negative"},
    {"negative stop timeout", "[service]\nstop_timeout = -5\n", 2,
     "service.stop_timeout: a number of seconds cannot be negative"},
    {"flavour value", "[launcher]\nflavour = \"x\"\n", 2, "launcher.flavour must be \"r\" or \"o\""},
    {"character beyond 8 bits", "[service]\nname = \"\u20ac\"\n", 2, "holds U+20AC"},
    {"zero character", "[java]\nmain_class = \"a\\u0000b\"\n", 2, "zero character"},
    {"too long for the launcher", "[java]\njvm_subdirectory = \"" + std::string(200, 'x') + "\"\n", 2,
     "200 bytes long; the launcher reads at most 199"},
    {"list element with separator", "[launcher]\nnative_library_directories = [\"a;b\"]\n", 2, "contains \";\""},
    {"path entry with two kinds", "[java]\nclass_path = [{ archive = \"a.jar\", scan = \"lib\" }]\n", 2,
     "has both archive and scan"},
    {"path entry field", "[java]\nclass_path = [{ archive = \"a.jar\", optional = true }]\n", 2,
     "unknown field optional"},
    {"path entry as string", "[java]\nclass_path = [\"a.jar\"]\n", 2, "class_path element must be a table"},
    {"search word", "[java]\nsearch = [\"regsitry\"]\n", 2, "unknown location \"regsitry\""},
    {"version without maximum", "[[java.version_options]]\nversions = \"11-\"\noptions = \"-X\"\n", 2,
     "an empty maximum reads as 0"},
    {"version star alone", "[[java.version_options]]\nversions = \"*\"\n", 2, "matches no version"},
    {"version nonsense", "[[java.version_options]]\nversions = \"eleven\"\n", 2, "neither"},
    {"version condition missing", "[[java.version_options]]\noptions = \"-X\"\n", 1, "needs versions"},
    {"unknown message id", "[messages]\n\"1030\" = \"x\"\n", 2, "messages.1030 is not a message id"},
    {"description twice", "[service]\ndescription = \"a\"\n[messages]\n\"20017\" = \"b\"\n", 4,
     "already set by service.description (line 2)"},
    {"language code case", "[messages.DE]\n\"1000\" = \"Fehler\"\n", 1, "never matches"},
    {"localized unknown id", "[messages.de]\n\"42\" = \"x\"\n", 2, "messages.de.42 is not a message id"},
    {"file two folder levels", "[[files]]\nname = \"a/b/c.txt\"\nsource = \"x\"\n", 2, "more than one folder level"},
    {"file device name", "[[files]]\nname = \"lib/nul.txt\"\nsource = \"x\"\n", 2, "names a device (nul.txt)"},
    {"file com port", "[[files]]\nname = \"COM3\"\nsource = \"x\"\n", 2, "names a device (COM3)"},
    {"file name escapes", "[[files]]\nname = \"../x\"\nsource = \"x\"\n", 2, "\"..\""},
    {"file name absolute", "[[files]]\nname = \"C:\\\\x\"\nsource = \"x\"\n", 2, "not a relative name"},
    {"file name separator", "[[files]]\nname = \"a;b\"\nsource = \"x\"\n", 2, "separates the names"},
    {"file console output", "[[files]]\nname = \"CONOUT$\"\nsource = \"x\"\n", 2, "names a device (CONOUT$)"},
    {"file console input lower case", "[[files]]\nname = \"lib/conin$\"\nsource = \"x\"\n", 2,
     "names a device (conin$)"},
    {"file name too long for the launcher's paths",
     "[[files]]\nname = \"lib/" + std::string(147, 'n') + "\"\nsource = \"x\"\n", 2,
     "has 151 characters; the launcher writes included files below its temporary folder"},

    // Nesting the parser would follow until the stack runs out.
    {"deep dotted table name", "[service]\nname = \"x\"\n[" + dotted(200000) + "]\n", 3, "nest more than 32 levels"},
    {"deep dotted key", "[service]\n" + dotted(200000) + " = 1\n", 2, "nest more than 32 levels"},
    {"dotted names inside inline tables",
     "[service]\nx = " + repeated("{" + dotted(8) + " = ", 40) + "1" + std::string(40, '}') + "\n", 2,
     "nest more than 32 levels"},
    {"deep table name after a long string",
     "[service]\nname = \"" + dotted(100) + "\" # a.b.c.d\n[" + dotted(33) + "]\n", 3, "nest more than 32 levels"},
    {"file names differ in case only",
     "[[files]]\nname = \"A.jar\"\nsource = \"present.txt\"\n[[files]]\nname = \"a.JAR\"\nsource = \"present.txt\"\n",
     4, "already used on line 1"},
    {"file without source", "[[files]]\nname = \"a.jar\"\n", 1, "files[0] needs source"},
    {"file source missing", "[[files]]\nname = \"a.jar\"\nsource = \"missing.jar\"\n", 1, "missing.jar does not exist"},
    {"file source is a folder", "[[files]]\nname = \"a.jar\"\nsource = \".\"\n", 1, "is not a regular file"},
    {"numeric key not a number", "[keys]\nabc = \"x\"\n", 2, "keys.abc: a key is a signed 32-bit decimal number"},
    {"numeric key for included files", "[keys]\n\"2003\" = \"a.jar\"\n", 2, "written from [[files]]"},
    {"numeric key set by name too", "[service]\nname = \"x\"\n[keys]\n\"101\" = \"y\"\n", 4,
     "keys.101 sets key 101, which service.name (line 2) already sets"},
    {"numeric key set by version options", "[[java.version_options]]\nversions = \"8-8\"\n[keys]\n\"10200\" = 3\n", 4,
     "which java.version_options"},
    {"numeric key value type", "[keys]\n\"500\" = [1]\n", 2, "must be a string, an integer or a boolean"},
    {"runtime jar switch type", "[java]\ninclude_runtime_jar = \"no\"\n", 2,
     "java.include_runtime_jar must be true or false"},

    // Service names the service control manager refuses.
    {"service name empty", "[service]\nname = \"\"\n", 2, "the service name is empty"},
    {"service name too long", "[service]\nname = \"" + std::string(257, 's') + "\"\n", 2,
     "the service name has 257 characters; Windows accepts at most 256"},
    {"service name slash", "[service]\nname = \"a/b\"\n", 2, "contains \"/\", which Windows refuses"},
    {"service name backslash", "[service]\nname = \"a\\\\b\"\n", 2, "contains \"\\\", which Windows refuses"},
    // Service settings.
    {"unknown start type", "[service]\nstart = \"automatic\"\n", 2,
     "service.start: \"automatic\" is not a start type (known: \"auto\", \"delayed\", \"demand\", \"disabled\")"},
    {"start type against executable kind 4", "[service]\nstart = \"demand\"\n[launcher]\nexecutable_kind = 4\n", 2,
     "contradicts launcher.executable_kind = 4"},
    {"display name empty", "[service]\ndisplay_name = \"\"\n", 2, "the display name is empty"},
    {"password in the description", "[service]\naccount = \".\\\\orders\"\npassword = \"secret\"\n", 3,
     "service.password: a password is never stored in the executable"},
    {"account without domain", "[service]\naccount = \"orders\"\n", 2, "names no domain: write \".\\\\orders\""},
    {"account in another spelling", "[service]\naccount = \"localservice\"\n", 2, "is written \"LocalService\""},
    {"virtual account in another spelling", "[service]\naccount = \"Virtual\"\n", 2, "is written \"virtual\""},
    {"managed account without domain", "[service]\naccount = \"orders$\"\n", 2, "names no domain"},
    {"account NT AUTHORITY", "[service]\naccount = \"NT AUTHORITY\\\\NetworkService\"\n", 2,
     "write the built-in accounts as"},
    {"virtual account of another service", "[service]\nname = \"Orders\"\naccount = \"NT SERVICE\\\\Billing\"\n", 3,
     "the virtual account of another service"},
    {"recovery negative delay", "[service.recovery]\nactions = [{ action = \"restart\", delay = -5 }]\n", 2,
     "delay = -5: a delay is 0 to"},
    {"recovery unknown action", "[service.recovery]\nactions = [{ action = \"run\" }]\n", 2, "unknown action \"run\""},
    {"recovery four actions",
     "[service.recovery]\nactions = [{ action = \"none\" }, { action = \"none\" }, { action = \"none\" }, "
     "{ action = \"none\" }]\n",
     2, "has 4 actions; the service manager takes up to 3"},
    {"recovery reboot without message", "[service.recovery]\nactions = [{ action = \"reboot\", delay = 60 }]\n", 2,
     "without a reboot_message"},
    {"recovery message without reboot",
     "[service.recovery]\nactions = [{ action = \"restart\" }]\nreboot_message = \"x\"\n", 3, "is not used"},
    {"recovery negative reset", "[service.recovery]\nactions = []\nreset_after = -1\n", 3, "cannot be negative"},
    {"recovery reset without actions", "[service.recovery]\nreset_after = 60\n", 2, "is not used without"},
    {"recovery action field", "[service.recovery]\nactions = [{ action = \"none\", after = 3 }]\n", 2,
     "unknown field after"},
    {"recovery unknown setting", "[service.recovery]\nreset = 60\n", 2,
     "unknown setting service.recovery.reset (did you mean service.recovery.reset_after?)"},
    {"environment value type", "[environment]\nAPP_MODE = 3\n", 2, "environment.APP_MODE must be a string"},
    {"environment name with equals", "[environment]\n\"A=B\" = \"x\"\n", 2, "holds \"=\", which ends a name"},
    {"environment value with line break", "[environment]\nA = \"x\\ny\"\n", 2, "holds a line break"},
    {"environment names by case", "[environment]\nApp = \"x\"\nAPP = \"y\"\n", 2, "already set on line"},
    {"environment percent variable", "[environment]\nA = \"%ProgramData%\\\\x\"\n", 2,
     "the launcher expands environment variables written ${ProgramData}"},
    {"rotation size unit", "[redirect]\nmax_size = \"10 MiBs\"\n", 2, "is not a size"},
    {"rotation size too small", "[redirect]\nmax_size = 100\n", 2, "100 is below 1 KB"},
    {"rotation size negative", "[redirect]\nmax_size = -1\n", 2, "-1 is negative"},
    {"rotation keep zero", "[redirect]\nmax_size = \"1 MB\"\nkeep = 0\n", 3, "keeps 1 to 100 rotated files, not 0"},
    {"rotation keep without size", "[redirect]\nkeep = 3\n", 2, "redirect.keep is not used without redirect.max_size"},
    {"ready port without its port", "[service]\nready = \"port\"\n", 2,
     "service.ready = \"port\" needs service.ready_port"},
    {"ready port without port mode", "[service]\nready = \"notify\"\nready_port = 8080\n", 3,
     "service.ready_port is not used without service.ready = \"port\""},
    {"ready port out of range", "[service]\nready = \"port\"\nready_port = 70000\n", 3,
     "a port is 1 to 65535, not 70000"},
    {"ready mode unknown", "[service]\nready = \"listening\"\n", 2, "listening"},
    {"watchdog interval alone", "[service.watchdog]\ninterval = 10\n", 2,
     "service.watchdog.interval needs service.watchdog.timeout: the watchdog runs with both"},
    {"watchdog timeout alone", "[service.watchdog]\ntimeout = 60\n", 2,
     "service.watchdog.timeout needs service.watchdog.interval"},
    {"watchdog timeout not longer", "[service.watchdog]\ninterval = 10\ntimeout = 10\n", 3,
     "service.watchdog.timeout 10 is not longer than the interval 10"},
    {"watchdog interval zero", "[service.watchdog]\ninterval = 0\ntimeout = 10\n", 2,
     "service.watchdog.interval: a watchdog time is 1 to 86400 seconds, not 0"},
    {"watchdog timeout beyond a day", "[service.watchdog]\ninterval = 10\ntimeout = 86401\n", 3,
     "a watchdog time is 1 to 86400 seconds, not 86401"},
    {"watchdog url without times", "[service.watchdog]\nurl = \"http://localhost:8080/health\"\n", 2,
     "service.watchdog.url is not used without service.watchdog.interval and timeout"},
    {"watchdog url of another host",
     "[service.watchdog]\ninterval = 10\ntimeout = 30\nurl = \"http://example.com/health\"\n", 4,
     "\"http://example.com/health\" names another host than localhost, 127.0.0.1 or [::1]; the health check's GET "
     "stays on this machine"},
    {"watchdog url over https", "[service.watchdog]\ninterval = 10\ntimeout = 30\nurl = \"https://localhost/\"\n", 4,
     "is not an http:// URL"},
    {"watchdog url with a user", "[service.watchdog]\ninterval = 1\ntimeout = 3\nurl = \"http://a@localhost/\"\n", 4,
     "credentials are not part of a health URL"},
    {"watchdog url with a blank", "[service.watchdog]\ninterval = 1\ntimeout = 3\nurl = \"http://localhost/a b\"\n", 4,
     "percent-encode it"},
    {"watchdog url port", "[service.watchdog]\ninterval = 1\ntimeout = 3\nurl = \"http://localhost:99999/\"\n", 4,
     "has a port that is not 1 to 65535"},
    {"stop method without class", "[java]\nstop_method = \"halt\"\n", 2,
     "java.stop_method is not used without java.stop_class"},
    {"stop method with a class in it", "[java]\nstop_class = \"a.B\"\nstop_method = \"a.B.stop\"\n", 3,
     "is not a method name; give the name alone"},
    {"health method without class", "[java]\nhealth_method = \"alive\"\n", 2,
     "java.health_method is not used without java.health_class"},
    {"health method with a class in it", "[java]\nhealth_class = \"a.B\"\nhealth_method = \"a.B.alive\"\n", 3,
     "is not a method name; give the name alone"},
    {"health class as a file name", "[java]\nhealth_class = \"App.class\"\n", 2, "names a file"},
    {"append set twice", "[java]\nfifth_launcher_argument = true\n[redirect]\nappend = true\n", 4,
     "redirect.append sets key 106, which java.fifth_launcher_argument (line 2) already sets"},

    {"dependency name", "[service]\ndependencies = [\"Tcpip\", \"x/y\"]\n", 2, "dependency \"x/y\" contains"},

    // Version bounds the launcher would read other than meant.
    {"version bound with plus", "[java]\nmin_version = \"17+\"\n", 2, "\"17+\" is not a Java version"},
    {"version bound comparison", "[java]\nmin_version = \">=17\"\n", 2, "is not a Java version"},
    {"version bound words", "[java]\nmax_version = \"seventeen\"\n", 2, "is not a Java version"},
    {"version bound early access", "[java]\nmax_version = \"21-ea\"\n", 2, "is not a Java version"},
    {"version bound number", "[java]\nmin_version = \"1.12345678901\"\n", 2, "a number too large"},
    {"version bound ten digits", "[java]\nmin_version = \"1.2147483648\"\n", 2, "a number too large"},
    {"minimum above maximum", "[java]\nmin_version = \"21\"\nmax_version = \"17.0.2\"\n", 3,
     "java.min_version \"21\" is above java.max_version \"17.0.2\""},

    // Path entries and locations the launcher would skip.
    {"raw path entry letter", "[java]\nmain_class = \"a.B\"\nclass_path = [{ raw = \"Q9odd\" }]\n", 3,
     "the entry \"Q9odd\" has the type letter Q"},
    {"raw class path letter", "[java]\nmain_class = \"a.B\"\nclass_path = \"A0a.jar;X1b\"\n", 3,
     "type letter X, which the launcher does not know"},
    {"raw path entry too short", "[java]\nmain_class = \"a.B\"\nmodule_path = \"A0a.jar;D\"\n", 3,
     "the entry \"D\" is too short"},
    {"raw location letter", "[java]\nsearch = \"Bjre;Q\"\n", 2, "the location \"Q\" has the type letter Q"},

    // The class the launcher would start.
    {"main class missing with a class path", "[java]\nclass_path = [{ archive = \"a.jar\" }]\n", 2,
     "java.class_path is given but java.main_class is not"},
    {"main class missing with an included archive", "[[files]]\nname = \"app.jar\"\nsource = \"present.txt\"\n", 1,
     "included archive app.jar lands on the class path, but java.main_class is not given"},
    {"main class missing with an included zip", "[[files]]\nname = \"app.zip\"\nsource = \"present.txt\"\n", 1,
     "included archive app.zip lands on the class path, but java.main_class is not given"},
    {"module main class without the module switch", "[java]\nmain_class = \"app.mod/com.example.Main\"\n", 2,
     "needs java.main_class_in_module = true"},
    {"module switch without a module", "[java]\nmain_class_in_module = true\nmain_class = \"com.example.Main\"\n", 3,
     "lacks its module"},
    {"module switch without a main class", "[java]\nmain_class_in_module = true\n", 2,
     "java.main_class_in_module is set but java.main_class is not"},
    {"main class with slashes", "[java]\nmain_class = \"com/example/Main\"\n", 2, "packages are separated by dots"},
    {"main class as a file name", "[java]\nmain_class = \"Main.class\"\n", 2, "names a file"},
    {"main class with a blank", "[java]\nmain_class = \"com.example Main\"\n", 2, "a blank cannot be part of it"},
    {"main class empty", "[java]\nmain_class = \"\"\n", 2, "java.main_class: is empty"},

    // References the launcher would not expand.
    {"environment variable in percent form", "[java]\nvm_parameters = \"-Dlogs=%APPDATA%\\\\logs\"\n", 2,
     "%APPDATA% would stay as it is: the launcher expands environment variables written ${APPDATA}"},
    {"windows variable in mixed case", "[java]\narguments = \"--data %ProgramData%\\\\hello\"\n", 2,
     "%ProgramData% would stay as it is: the launcher expands environment variables written ${ProgramData}"},
    {"launcher variable in lower case",
     "[redirect]\npass_error_file = true\nerror_file = \"%runko_exedir%\\\\err.log\"\n", 3,
     "launcher variables are upper case (%RUNKO_EXEDIR%)"},
    {"unknown launcher reference", "[java]\narguments = \"--dir ${launcher:sys.tempdir}\"\n", 2,
     "${launcher:sys.tempdir} is not a launcher variable"},
    {"version options with percent form",
     "[[java.version_options]]\nversions = \"8-8\"\noptions = \"-Djava.io.tmpdir=%TEMP%\"\n", 3,
     "java.version_options[0].options: %TEMP% would stay as it is"},
    {"private directory without files",
     "[java]\ninclude_runtime_jar = false\n[launcher]\nnative_library_directories = [\"%RUNKO_TEMPDIR%\\\\native\"]\n",
     4, "refers to %RUNKO_TEMPDIR%, the private temporary directory, which the launcher creates only"},
    {"class path names a file not included",
     "[java]\nmain_class = \"a.B\"\nclass_path = [{ archive = \"%RUNKO_TEMPDIR%\\\\app.jar\" }]\n", 3,
     "names %RUNKO_TEMPDIR%\\app.jar, but no included file is named app.jar"},
    {"class path names a folder not included",
     "[java]\nmain_class = \"a.B\"\nclass_path = [{ scan = \"%RUNKO_TEMPDIR%/lib\" }]\n", 3,
     "but no included file lies in the folder lib"},

    // Redirection that would not happen.
    {"error file without passing it", "[redirect]\nerror_file = \"err.log\"\n", 2,
     "redirect.error_file is not used: the launcher hands it to the Java side only with redirect.pass_error_file"},
    {"output file passed but not given", "[redirect]\npass_output_file = true\n", 2,
     "redirect.pass_output_file is set but redirect.output_file is not given"},
};

// Adds nothing to GoogleTest's parameter fixture; the class exists to give the suite its name and
// its row type. The plain TESTs further down also use the name PackErrors. They do not clash with
// it, because the parameterised tests run under the instantiation's prefix, as
// Descriptions/PackErrors.
class PackErrors : public ::testing::TestWithParam<BadDescription> {};

// Runs once for each row: it sets up a folder with everything a build needs, runs the build on the
// row's description, then checks the exit code, the place, the reason and finally the folder. The
// checks are EXPECTs, so a row that goes wrong shows all its mismatches in one run instead of
// stopping at the first.
TEST_P(PackErrors, FailsWithFileLineAndReasonAndWritesNothing) {
    const BadDescription& bad = GetParam();
    // The last check compares the folder's whole listing with four names, so a file added to this
    // setup must be added to that list as well.
    ScratchDir dir;
    // A launcher the build accepts: the jar tests build successfully with the same fakeLauncher().
    // With it in place, a failure here comes from the description and not from the launcher.
    writeFile(dir / "runko.exe", fakeLauncher());
    // The source that several [[files]] rows name, for instance the one with A.jar and a.JAR.
    // Since the file exists, the mistake the row is about is the one left to report, and not a
    // missing source.
    writeFile(dir / "present.txt", "x");
    writeFile(dir / "bad.toml", bad.description);
    // The output exists before the build, so the test also catches a build that opens or empties
    // its output before it has judged the description. With no file there, such a build could be
    // noticed only if it left one behind.
    writeFile(dir / "out.exe", "previous output");
    // Uses the long option names. The other tests pass -l and -o, so both spellings are exercised;
    // shortening these would drop the long ones from the tests shown here.
    const RunResult result = runPack({"build", (dir / "bad.toml").string(), "--launcher", (dir / "runko.exe").string(),
                                      "--output", (dir / "out.exe").string()});
    // Exactly 1, the code for a reported mistake. A process that a signal ends, as when a parser
    // runs out of stack on the 200000-part names, does not exit with 1, so this tells a refusal
    // from a crash.
    EXPECT_EQ(result.exitCode, 1) << result.err;
    const std::string where = (dir / "bad.toml").string() + ":" + std::to_string(bad.line) + ":";
    EXPECT_NE(result.err.find(where), std::string::npos) << "expected " << where << " in:\n" << result.err;
    // The failure text prints the wanted words and the whole error output, because the substring
    // search alone would report no more than that nothing was found.
    EXPECT_NE(result.err.find(bad.message), std::string::npos) << "expected \"" << bad.message << "\" in:\n"
                                                               << result.err;
    // Compares the content and not just the presence: a build that replaced the file and then
    // failed would leave an out.exe here too.
    EXPECT_EQ(readFile(dir / "out.exe"), "previous output");
    // A temporary file left beside the output would be a fifth name and fail the comparison.
    // Vectors compare element by element, so the names have to stand in the order entries()
    // returns them, which here is alphabetical.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"bad.toml", "out.exe", "present.txt", "runko.exe"}));
}

// Turns the table into tests. The full name of a row reads like
// Descriptions/PackErrors.FailsWithFileLineAndReasonAndWritesNothing/toml_duplicate_key, which can
// be given to --gtest_filter to run that row alone.
INSTANTIATE_TEST_SUITE_P(Descriptions, PackErrors, ::testing::ValuesIn(kBadDescriptions),
                         [](const ::testing::TestParamInfo<BadDescription>& info) {
                             std::string name = info.param.what;
                             // GoogleTest takes only ASCII letters, digits and underscores in a
                             // parameter name, so "java version 1.17" becomes "java_version_1_17".
                             // The cast is needed because std::isalnum is undefined for negative
                             // values, which a char above 0x7F has where char is signed.
                             for (char& c : name) c = std::isalnum(uint8_t(c)) ? c : '_';
                             return name;
                         });

// Several mistakes are reported together, each with its own line.
TEST(PackErrorsAll, ReportsEveryMistakeOfADescription) {
    // Complements the table, whose test looks for one place per description. Here the build has to
    // go on after the first mistake and collect the rest before it gives up.
    ScratchDir dir;
    writeFile(dir / "runko.exe", fakeLauncher());
    writeFile(dir / "bad.toml", "[service]\nname = 1\n[java]\nmin_version = 17\nmainclass = \"x\"\n");
    const RunResult result = runPack(
        {"build", (dir / "bad.toml").string(), "-l", (dir / "runko.exe").string(), "-o", (dir / "out.exe").string()});
    // The exit code stays 1 with three mistakes; it says that the build failed, not how many
    // mistakes there were.
    EXPECT_EQ(result.exitCode, 1);
    // Colons on both sides make each number match as a whole, so ":2:" is not found in ":20:". The
    // order of the reports is not checked, only that each place appears.
    for (const char* line : {":2:", ":4:", ":5:"}) {
        EXPECT_NE(result.err.find((dir / "bad.toml").string() + line), std::string::npos) << line << result.err;
    }
    // Nothing was written to out.exe beforehand, so this covers the other half of the table test:
    // a failed build does not create an output, where that one shows that it does not touch an
    // existing one.
    EXPECT_FALSE(fs::exists(dir / "out.exe"));
}

// One row for a launcher that cannot be used. The description is the same good one for all rows,
// so the launcher is the one thing that differs.
struct BadLauncher {
    // Becomes the test name as it stands, without the replacement the description rows get, so it
    // may hold only letters, digits and underscores, as in "not_pe".
    const char* what;
    // The content of runko.exe. An empty string means that the file is not written at all, so this
    // table cannot express a launcher of zero length.
    std::string bytes;
    // Has to follow "runko.exe: error: " directly, so it is the beginning of the error text and
    // not just some part of it, as it may be in BadDescription.
    const char* message;
};

// A suite separate from PackErrors because a fixture has one parameter type, and these rows carry
// launcher bytes instead of a description.
class PackBadLauncher : public ::testing::TestWithParam<BadLauncher> {};

// Checks that a launcher is refused under its own path: the user has to see that the file to
// replace is the launcher and not the description.
TEST_P(PackBadLauncher, IsRefusedWithoutOutput) {
    ScratchDir dir;
    // Leaving the file out is what makes the "missing" row: the build is still given the path, but
    // finds nothing there.
    if (!GetParam().bytes.empty()) writeFile(dir / "runko.exe", GetParam().bytes);
    // A small description without mistakes, so that the launcher is the reason for the failure.
    writeFile(dir / "ok.toml", "[service]\nname = \"x\"\n");
    const RunResult result = runPack(
        {"build", (dir / "ok.toml").string(), "-l", (dir / "runko.exe").string(), "-o", (dir / "out.exe").string()});
    EXPECT_EQ(result.exitCode, 1);
    // The expected text reads like "runko.exe: error: the launcher is cut short" after the
    // folder's path. No line number stands between the path and "error:", unlike in reports about
    // a description, because a launcher has no lines.
    EXPECT_NE(result.err.find((dir / "runko.exe").string() + ": error: " + GetParam().message), std::string::npos)
        << result.err;
    EXPECT_FALSE(fs::exists(dir / "out.exe"));
}

// The three rows fail at successive stages. The first has no file to open. The second has 2000
// bytes that do not begin like a Windows executable. The third keeps the first 0x300 (768) bytes
// of the good launcher, enough to be recognised as an executable, so that the missing rest is what
// gets reported. If fakeLauncher() changes its layout, the cut must still fall after the headers
// and before the end.
INSTANTIATE_TEST_SUITE_P(
    Launchers, PackBadLauncher,
    ::testing::Values(BadLauncher{"missing", "", "cannot open the launcher"},
                      BadLauncher{"not_pe", std::string(2000, 'x'), "the launcher is not a Windows executable"},
                      BadLauncher{"cut_short", fakeLauncher().substr(0, 0x300), "the launcher is cut short"}),
    [](const auto& info) { return std::string(info.param.what); });

// The watchdog's URL reaches the JVM as an 8-bit system property: whichever
// setting fills its key, anything but printable ASCII is refused there.
TEST(PackErrors, WatchdogUrlHoldsPrintableAsciiOnly) {
    // The configuration and the positions are both looked up by key number, so this one number
    // ties the URL to the line reported for it.
    const int32_t urlKey = format::keyNumber(format::Key::WatchdogUrl);
    // Each URL leaves the accepted range, 0x21 to 0x7E, in its own way: 0xE4 is a byte above
    // ASCII, the blank is 0x20, 0x7F lies just past the upper end and the tab is a control
    // character. In "\xe4lth" the hex escape ends before the "l" because that is not a hex digit;
    // a letter from a to f there would be read into it.
    for (const std::string& url : {std::string("http://localhost:8080/h\xe4lth"), std::string("http://localhost/a b"),
                                   std::string("http://localhost/\x7f"), std::string("http://localhost/\ta")}) {
        // Filled by hand instead of parsed from TOML, so the URL does not pass through the reading
        // of service.watchdog.url. What refuses it here has to be the check across settings, which
        // sees the finished key values.
        pack::Description description;
        description.path = "service.toml";
        description.config[urlKey] = url;
        // Both times are present and valid, 10 below 30, because a URL without them is a mistake
        // of its own and could add a second diagnostic to the one expected below. The values are
        // text, as the configuration holds them, even for numbers.
        description.config[format::keyNumber(format::Key::WatchdogInterval)] = "10";
        description.config[format::keyNumber(format::Key::WatchdogTimeout)] = "30";
        description.positions[urlKey] = pack::Position{7, 1};
        std::vector<pack::Diagnostic> diagnostics;
        pack::checkAcrossSettings(description, {}, diagnostics);
        // ASSERT and not EXPECT, because the lines below read diagnostics[0], which does not exist
        // in an empty vector. The count of exactly one also shows that a bad URL is not reported
        // twice. A failure here ends the whole test, so the remaining URLs are then not tried.
        ASSERT_EQ(diagnostics.size(), 1u) << url;
        EXPECT_EQ(diagnostics[0].line, 7);
        // A warning would let the build go on, as the service log test shows with its exit code 0,
        // so the flag is checked as well as the text.
        EXPECT_FALSE(diagnostics[0].warning);
        // Compares the full sentence, where the table looks for a part. It names
        // service.watchdog.url although the key was filled directly, so the user is pointed to a
        // setting and not to a number.
        EXPECT_EQ(diagnostics[0].text,
                  "service.watchdog.url may hold only printable ASCII characters without blanks: write others as "
                  "%XX (percent-encoded UTF-8)");
    }
    pack::Description good;
    // The counterpart to the refused URLs. It ends in "~", 0x7E, the last accepted character and
    // the neighbour of the refused 0x7F, and it writes "ä" as %C3%A4, the percent-encoded UTF-8
    // that the error text recommends.
    good.config[urlKey] = "http://localhost:8080/health?deep=1&name=%C3%A4~";
    good.config[format::keyNumber(format::Key::WatchdogInterval)] = "10";
    good.config[format::keyNumber(format::Key::WatchdogTimeout)] = "30";
    std::vector<pack::Diagnostic> diagnostics;
    pack::checkAcrossSettings(good, {}, diagnostics);
    // Warnings arrive in the same vector as errors, so an empty one means that the good URL draws
    // neither.
    EXPECT_TRUE(diagnostics.empty());
}

// The health URL as the build judges it: the GET stays on this machine.
TEST(PackErrors, HealthUrlsStayOnTheLocalMachine) {
    // Pairs a URL with the exact outcome. A plain yes or no would not do, since the rows also fix
    // which reason wins when a URL could be refused for more than one.
    struct Case {
        std::string url;
        pack::HealthUrlParse result;
    };
    const Case cases[] = {
        {"http://localhost/health", pack::HealthUrlParse::Ok},
        {"http://LOCALHOST:8080/health?deep=1", pack::HealthUrlParse::Ok},
        {"HTTP://127.0.0.1:65535", pack::HealthUrlParse::Ok},
        {"http://[::1]:9000/#x", pack::HealthUrlParse::Ok},
        {"http://localhost?x", pack::HealthUrlParse::Ok},
        {"https://localhost/health", pack::HealthUrlParse::NotHttp},
        {"file:///C:/x", pack::HealthUrlParse::NotHttp},
        {"localhost:8080/health", pack::HealthUrlParse::NotHttp},
        {"http://example.com/health", pack::HealthUrlParse::NotLocalHost},
        {"http://127.0.0.1.example.com/", pack::HealthUrlParse::NotLocalHost},
        {"http://localhost.example.com/", pack::HealthUrlParse::NotLocalHost},
        {"http://127.0.0.2/", pack::HealthUrlParse::NotLocalHost},
        {"http:///health", pack::HealthUrlParse::NotLocalHost},
        {"http://[::1/", pack::HealthUrlParse::NotLocalHost},
        {"http://user@localhost/", pack::HealthUrlParse::HasUserInfo},
        {"http://localhost@example.com/", pack::HealthUrlParse::HasUserInfo},
        {"http://localhost:0/", pack::HealthUrlParse::BadPort},
        {"http://localhost:65536/", pack::HealthUrlParse::BadPort},
        {"http://localhost:/", pack::HealthUrlParse::BadPort},
        {"http://localhost:80x/", pack::HealthUrlParse::BadPort},
        {"http://localhost/a b", pack::HealthUrlParse::NotPrintable},
        {"http://localhost/\x7f", pack::HealthUrlParse::NotPrintable},
        {"http://localhost/\xc3\xa4", pack::HealthUrlParse::NotPrintable},
        {"http://localhost/\n", pack::HealthUrlParse::NotPrintable},
        {"http://localhost/" + std::string(pack::kMaxHealthUrlBytes, 'a'), pack::HealthUrlParse::TooLong},
    };
    // Prints the URL with a failure, because the enum values alone would not tell which row went
    // wrong.
    for (const Case& c : cases) EXPECT_EQ(pack::parseHealthUrl(c.url), c.result) << c.url;
}

}  // namespace
}  // namespace runko::packtest
