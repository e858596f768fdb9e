#include "init.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "checks.h"
#include "jar_checks.h"
#include "jar_file.h"
#include "java_version.h"
#include "settings.h"

namespace runko::pack {

namespace {

namespace fs = std::filesystem;

constexpr size_t kMostJars = 1000;  // a Class-Path chain longer than this is a loop of its own kind

// Used for comparison keys only, since Windows file names ignore case; names that are written out
// keep their spelling. The cast matters because tolower is undefined for negative values, which
// bytes of non-ASCII UTF-8 text can be where char is signed.
std::string lower(std::string text) {
    for (char& c : text) c = char(std::tolower(uint8_t(c)));
    return text;
}

// A TOML basic string.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// "my-app-1.2.0-SNAPSHOT.jar" gives "my-app": the file name without the
// extension and a trailing version, with only the characters a service name
// plainly takes.
std::string serviceNameFor(const fs::path& jar) {
    std::string stem = jar.stem().u8string();
    // Cuts at the first dash that a digit follows. In "my-app-1.2.0-SNAPSHOT" the dash before
    // "app" is passed over and the one before "1" ends the name, so the "-SNAPSHOT" behind it goes
    // too.
    for (size_t dash = stem.find('-'); dash != std::string::npos; dash = stem.find('-', dash + 1)) {
        if (dash + 1 < stem.size() && std::isdigit(uint8_t(stem[dash + 1]))) {
            stem.resize(dash);
            break;
        }
    }
    std::string name;
    // Works byte by byte, so a character of several UTF-8 bytes can become several dashes.
    for (char c : stem) name += std::isalnum(uint8_t(c)) || c == '-' || c == '_' || c == '.' ? c : '-';
    // The name is empty when the cut falls at the very start, as for "-1.0.jar".
    return name.empty() ? "JavaService" : name;
}

// One jar to be packed. The name must be unique without regard to case, and the parsed content is
// kept because both the planning and the rendering read it.
struct PlannedJar {
    std::string name;  // inside the private directory, "/" as folder separator
    fs::path source;
    JarFile jar;
};

// The file name the private directory gets for a Class-Path entry: the entry
// itself when it is at most one folder deep and stays below the jar's
// folder, else its last part at the top.
std::string privateNameFor(const std::string& entry) {
    // "lib/a.jar" stays as it is, while "lib/x/a.jar" and "../a.jar" both become "a.jar". The test
    // is for two dots anywhere, so a name like "a..b.jar" counts as climbing as well.
    const bool climbs = entry.find("..") != std::string::npos;
    if (!climbs && std::count(entry.begin(), entry.end(), '/') <= 1 && entry[0] != '/') return entry;
    // Without a slash rfind gives npos, and adding 1 wraps to 0, which keeps the whole entry.
    return entry.substr(entry.rfind('/') + 1);
}

// Gathers the jars for one run. The list is both the result and the queue of jars whose Class-Path
// is still to be followed. It holds references to the request and the diagnostics, so both must
// outlive it.
struct Planner {
    const InitRequest& request;
    std::vector<Diagnostic>& diagnostics;
    std::vector<PlannedJar> jars;
    std::vector<std::string> notes;  // comment lines about what was left out

    bool fail(const std::string& file, const std::string& text) {
        diagnostics.push_back({file, 0, 0, text});
        return false;
    }

    bool read(const fs::path& path, JarFile& jar) {
        std::string error;
        if (!readJarFile(path, jar, error)) return fail(path.u8string(), "not a readable jar: " + error);
        return true;
    }

    // The application jar, then the jars its Class-Path names, transitively.
    bool plan() {
        PlannedJar app{fs::u8path(request.jar).filename().u8string(), fs::u8path(request.jar), {}};
        if (!read(app.source, app.jar)) return false;
        jars.push_back(std::move(app));
        // Two separate keys: the canonical source path finds a jar reached twice, the private name
        // finds two different jars that would land in the same place. The map's value is the
        // source, for the message.
        std::set<std::string> seenSources{lower(fs::weakly_canonical(jars[0].source).u8string())};
        std::map<std::string, std::string> names{{lower(jars[0].name), jars[0].source.u8string()}};
        // The list grows while it is walked, hence the index and the size read anew each round.
        // This visits jars breadth first. The limit is looked at between jars only, so the entries
        // of one jar can take the list past it.
        for (size_t i = 0; i < jars.size() && jars.size() < kMostJars; ++i) {
            // Copies rather than references into the element, because planEntry appends to the
            // list and may move its elements.
            const fs::path folder = jars[i].source.parent_path();
            const std::string referrer = jars[i].source.u8string();
            const size_t slash = jars[i].name.rfind('/');
            // "lib/a.jar" gives "lib/", a jar at the top gives an empty string.
            const std::string privateFolder = slash == std::string::npos ? "" : jars[i].name.substr(0, slash + 1);
            for (const std::string& entry : jars[i].jar.classPath()) {
                if (!planEntry(referrer, folder, privateFolder, entry, seenSources, names)) return false;
            }
        }
        return true;
    }

    // An entry of the Class-Path of `referrer`, which lies in `folder` and is
    // packed into `privateFolder` of the private directory: the entry keeps
    // its place relative to it where the private directory allows.
    bool planEntry(const std::string& referrer, const fs::path& folder, const std::string& privateFolder,
                   const std::string& entry, std::set<std::string>& seenSources,
                   std::map<std::string, std::string>& names) {
        // The entry must not be empty, as its first and last characters are read. A colon catches
        // URLs such as "file:..." and drive letters.
        if (entry.find(':') != std::string::npos || entry[0] == '/') {
            return fail(referrer, "its Class-Path names " + entry +
                                      ", which is not a path relative to the jar; runko-pack init packs only "
                                      "jars that lie beside it");
        }
        // A folder is no failure: it is left out, and the note becomes a comment in the
        // description.
        if (entry.back() == '/') {
            notes.push_back("the Class-Path entry " + entry + " of " + fs::u8path(referrer).filename().u8string() +
                            " is a folder, which is not packed");
            return true;
        }
        const fs::path source = folder / fs::u8path(entry);
        std::error_code ec;
        // The error_code form does not throw; a path that cannot be examined is treated as not
        // there.
        if (!fs::is_regular_file(source, ec)) {
            return fail(referrer, "its Class-Path names " + entry + ", which is not there (looked for " +
                                      source.u8string() + ")");
        }
        // A source already planned is skipped with success. This also ends cycles, where a.jar
        // names b.jar and b.jar names a.jar, and the application jar is in the set from the start.
        if (!seenSources.insert(lower(fs::weakly_canonical(source).u8string())).second) return true;
        // For a referrer packed as "lib/a.jar", the entry "b.jar" becomes "lib/b.jar", "../c.jar"
        // becomes "c.jar", and "x/d.jar" becomes "d.jar" because "lib/x/d.jar" is two folders
        // deep.
        PlannedJar planned{privateNameFor(privateFolder + entry), source, {}};
        if (!read(source, planned.jar)) return false;
        // Flattening can bring different sources to one name: "lib/x/util.jar" and
        // "ext/y/util.jar" would both be "util.jar".
        auto taken = names.find(lower(planned.name));
        if (taken != names.end()) {
            return fail(referrer, "its Class-Path jars " + taken->second + " and " + source.u8string() +
                                      " would both be " + planned.name + " in the package; rename one");
        }
        // Must come before the move below, which empties planned.name.
        names[lower(planned.name)] = source.u8string();
        jars.push_back(std::move(planned));
        return true;
    }
};

std::string windowsName(std::string name) {
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

// The TOML of a private directory path: "%RUNKO_TEMPDIR%\\lib\\a.jar".
std::string privatePath(const std::string& name) {
    // Backslashes are doubled because the result stands in a TOML basic string.
    std::string escaped;
    for (char c : windowsName(name)) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return "\"%RUNKO_TEMPDIR%\\\\" + escaped + "\"";
}

std::string sourceFor(const fs::path& source, const fs::path& descriptionFolder) {
    std::error_code ec;
    // Both paths are made absolute and canonical first; lexically_relative compares text only and
    // would miss a common folder spelled in two ways.
    const fs::path absolute = fs::weakly_canonical(fs::absolute(source, ec), ec);
    // An output such as "service.toml" has an empty parent path, which here means the current
    // folder.
    const fs::path base =
        fs::weakly_canonical(fs::absolute(descriptionFolder.empty() ? "." : descriptionFolder, ec), ec);
    // Relative to the description while that stays near it ("app.jar",
    // "../target/app.jar"); a jar far away is named by its full path.
    const fs::path relative = absolute.lexically_relative(base);
    int climbs = 0;
    // "../target/app.jar" climbs once and stays relative; "../../x/app.jar" climbs twice and is
    // written in full. The relative path is empty when there is none, as between two drives.
    for (const fs::path& part : relative) climbs += part == ".." ? 1 : 0;
    return (relative.empty() || climbs > 1 ? absolute : relative).generic_u8string();
}

// The lowest Java version the main class's bytecode runs on, when that is
// above the default bound ("" otherwise).
std::string neededMinimum(const JarFile& jar) {
    const std::string release = javaReleaseOfClassVersion(jar.mainClassMajorVersion);
    // Without a release for the class version nothing is claimed, and the description shows the
    // default bound as a comment.
    if (release.empty()) return "";
    const bool defaultAdmitsLess = !format::checkVersionBound(format::parseVersion(release),
                                                              format::parseVersion(kDefaultMinVersion), false, false);
    return defaultAdmitsLess ? release : "";
}

std::string descriptionText(const InitRequest& request, const Planner& planner, const std::string& mainClass,
                            const fs::path& output) {
    const PlannedJar& app = planner.jars.front();
    const std::string service = serviceNameFor(app.source);
    const std::string exe = service + ".exe";
    std::ostringstream t;
    t << "# A service description for " << app.name << ", written by runko-pack init.\n"
      << "# Build the service executable from it:\n"
      << "#   runko-pack build " << output.filename().u8string() << " --launcher runko.exe -o " << exe << "\n"
      << "# then, as administrator: " << exe << " /install, /start, /status, /stop, /uninstall.\n"
      << "# Every setting is listed in docs/runko-pack.md and by `runko-pack settings`.\n";
    for (const std::string& note : planner.notes) t << "# Note: " << note << ".\n";

    t << "\n[service]\n"
      << "name = " << quoted(service) << "\n"
      << "description = " << quoted(service + ": " + app.name + " run as a Windows service") << "\n"
      << "# dependencies = [\"Tcpip\"]        # services that must run first\n";

    t << "\n[launcher]\n"
      << "# A service starts in the system folder: relative file names are taken\n"
      << "# against the executable's folder instead.\n"
      << "working_directory = \"%RUNKO_EXEDIR%\"\n"
      << "# executable_kind = \"console_auto_start\"   # /install installs with automatic start\n";

    t << "\n[java]\n"
      << "main_class = " << quoted(mainClass)
      << (request.mainClass.empty() ? "   # the Main-Class of " + app.name : std::string()) << "\n";
    const std::string module = app.jar.declaredModule();
    if (!module.empty()) {
        t << "# " << app.name << " is the module " << module << "; to run it on the module path instead:\n"
          << "# main_class_in_module = true\n"
          << "# main_class = " << quoted(module + "/" + mainClass) << "\n";
    }
    std::vector<std::string> folderJars;
    for (const PlannedJar& jar : planner.jars) {
        if (jar.name.find('/') != std::string::npos) folderJars.push_back(jar.name);
    }
    t << "# The jars under [[files]] are packed into the executable and extracted into\n"
      << "# its private temporary directory at start-up; those at its top go onto the\n"
      << "# class path by themselves.\n";
    if (!folderJars.empty()) {
        t << "class_path = [\n";
        for (const std::string& name : folderJars) t << "  { archive = " << privatePath(name) << " },\n";
        t << "]\n";
    }
    t << "# Where a Java runtime is looked for, in order: a runtime shipped in the folder\n"
      << "# jre beside the executable, JAVA_HOME, the registry (installed runtimes), PATH.\n"
      << "search = [{ bundled = \"jre\" }, { env = \"JAVA_HOME\" }, \"registry\", \"system_path\"]\n";
    const std::string needed = neededMinimum(app.jar);
    if (!needed.empty()) {
        t << "min_version = " << quoted(needed) << "   # " << mainClass << " is Java " << needed << " bytecode\n";
    } else {
        t << "# min_version = " << quoted(kDefaultMinVersion) << "   # the default\n";
    }
    t << "# After an OutOfMemoryError the JVM ends, so the service can be started again\n"
      << "# ([service.restart], the recovery actions) instead of limping on (\"keep\").\n"
      << "on_out_of_memory = \"exit\"\n"
      << "# max_version = \"21\"\n"
      << "# vm_parameters = \"-Xmx256m\"       # VM options; operators can add more in " << service << ".vmoptions\n"
      << "# arguments = \"--port 8080\"       # the application's arguments\n";

    t << "\n[redirect]\n"
      << "# The application's standard output and error, in the folder logs beside the\n"
      << "# executable (created when needed). In a service nothing else keeps them.\n"
      << "pass_output_file = true\n"
      << "output_file = " << quoted("logs\\" + service + "-output.log") << "\n"
      << "pass_error_file = true\n"
      << "error_file = " << quoted("logs\\" + service + "-error.log") << "\n";

    const fs::path folder = output.parent_path();
    for (const PlannedJar& jar : planner.jars) {
        t << "\n[[files]]\n"
          << "name = " << quoted(jar.name) << "\n"
          << "source = " << quoted(sourceFor(jar.source, folder)) << "\n";
    }
    return t.str();
}

}  // namespace

// Fills the result only on success; on failure it is left as it was and the diagnostics tell why.
bool describeJar(const InitRequest& request, InitResult& result, std::vector<Diagnostic>& diagnostics) {
    Planner planner{request, diagnostics, {}, {}};
    if (!planner.plan()) return false;
    const JarFile& app = planner.jars.front().jar;
    // A class given in the request wins over the manifest.
    std::string mainClass = request.mainClass.empty() ? app.attribute("Main-Class") : request.mainClass;
    while (!mainClass.empty() && mainClass.back() == ' ') mainClass.pop_back();
    // Tested after trailing spaces are removed, so a value of spaces alone counts as missing.
    if (mainClass.empty()) {
        diagnostics.push_back({request.jar, 0, 0,
                               "its manifest names no Main-Class; give the class to start with --main-class "
                               "com.example.Main"});
        return false;
    }
    result.output = request.output.empty() ? "service.toml" : request.output;
    result.mainClass = mainClass;
    result.jars = planner.jars.size();
    result.text = descriptionText(request, planner, mainClass, fs::u8path(result.output));
    return true;
}

bool writeStarterDescription(const InitRequest& request, InitResult& result, std::vector<Diagnostic>& diagnostics) {
    if (!describeJar(request, result, diagnostics)) return false;
    const fs::path output = fs::u8path(result.output);
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is missing also counts as
    // existing; otherwise the write below would go through it.
    if (fs::exists(fs::symlink_status(output, ec))) {
        diagnostics.push_back({result.output, 0, 0, "already exists; runko-pack init does not replace it"});
        return false;
    }
    // What is written must build as it is: the same reading and checks as
    // runko-pack build, against the jars just looked at.
    Description check;
    // A separate list, so that earlier entries of the caller's do not count here. Warnings are
    // enough to refuse as well, because the test is for an empty list.
    std::vector<Diagnostic> problems;
    if (parseDescriptionText(result.text, result.output, check, problems) && checkIncludedSources(check, problems)) {
        // Changes this copy alone; the text to be written does not mention the setting.
        check.includeRuntimeJar = false;
        checkApplicationJars(check, problems);
    }
    if (!problems.empty()) {
        diagnostics.insert(diagnostics.end(), problems.begin(), problems.end());
        return false;
    }
    // Binary mode keeps the line ends as rendered, without translation on Windows.
    std::ofstream out(output, std::ios::binary);
    out << result.text;
    // Closing before the test brings out errors that show only when the buffer is flushed.
    out.close();
    if (!out) {
        diagnostics.push_back({result.output, 0, 0, "could not be written"});
        // Removes a partly written file, which would otherwise make the next run stop at the
        // existence check.
        fs::remove(output, ec);
        return false;
    }
    return true;
}

}  // namespace runko::pack
