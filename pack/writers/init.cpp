#include "init.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "checks.h"
#include "class_path_entry.h"
#include "installer.h"
#include "jar_checks.h"
#include "jar_file.h"
#include "java_version.h"
#include "settings.h"

namespace runko::pack {

namespace {

namespace fs = std::filesystem;

constexpr size_t kMostJars = 1000;  // a Class-Path chain longer than this is a loop of its own kind

std::string lower(std::string text) {
    for (char& c : text) c = char(std::tolower(uint8_t(c)));
    return text;
}

bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

std::string hexByte(char c) {
    static const char digits[] = "0123456789ABCDEF";
    const auto b = static_cast<unsigned char>(c);
    return {digits[b >> 4], digits[b & 15]};
}

// A TOML basic string: quotes and backslashes escaped, control characters
// as \u escapes, so that no text read from a jar ends the string or the line.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (isControl(c)) {
            out += "\\u00" + hexByte(c);
            continue;
        }
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The length of the UTF-8 sequence at `at`, 0 when the bytes there are not one.
size_t utf8Length(const std::string& text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0x80                   ? 1
                          : lead >= 0xC2 && lead < 0xE0 ? 2
                          : lead >= 0xE0 && lead < 0xF0 ? 3
                          : lead >= 0xF0 && lead < 0xF5 ? 4
                                                        : 0;
    if (length == 0 || at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
    }
    return length;
}

bool isUtf8(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        const size_t length = utf8Length(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// Text from a jar (a file name, a manifest value) inside a comment: control
// characters and bytes that are not UTF-8 written as \xHH, so that the text
// stays on its comment line and the description stays valid TOML.
std::string commentText(const std::string& text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const size_t length = utf8Length(text, at);
        if (length == 0 || isControl(text[at])) {
            out += "\\x" + hexByte(text[at]);
            ++at;
            continue;
        }
        out.append(text, at, length);
        at += length;
    }
    return out;
}

// "my-app-1.2.0-SNAPSHOT.jar" gives "my-app": the file name without the
// extension and a trailing version, with only the characters a service name
// plainly takes.
std::string serviceNameFor(const fs::path& jar) {
    std::string stem = jar.stem().u8string();
    for (size_t dash = stem.find('-'); dash != std::string::npos; dash = stem.find('-', dash + 1)) {
        if (dash + 1 < stem.size() && std::isdigit(uint8_t(stem[dash + 1]))) {
            stem.resize(dash);
            break;
        }
    }
    std::string name;
    for (char c : stem) name += std::isalnum(uint8_t(c)) || c == '-' || c == '_' || c == '.' ? c : '-';
    return name.empty() ? "JavaService" : name;
}

struct PlannedJar {
    std::string name;  // inside the private directory, "/" as folder separator
    fs::path source;
    std::vector<std::string> classPath;  // all that is kept of a jar the application's Class-Path names
};

// The file name the private directory gets for a relative Class-Path entry:
// the entry itself when it is at most one folder deep, else its last part at
// the top.
std::string privateNameFor(const std::string& entry) {
    if (std::count(entry.begin(), entry.end(), '/') <= 1) return entry;
    return entry.substr(entry.rfind('/') + 1);
}

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// Whether `path` is a regular file, asked without opening it: a FIFO or a
// device would block or never end.
bool isRegularFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::status(path, ec));
}

std::string canonicalKey(const fs::path& path) {
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(path, ec);
    return lower((ec ? path : canonical).u8string());
}

struct Planner {
    const InitRequest& request;
    std::vector<Diagnostic>& diagnostics;
    std::vector<PlannedJar> jars;
    JarFile app;                     // the application jar as read
    std::vector<std::string> notes;  // comment lines about what was left out, as warnings too

    bool fail(const std::string& file, const std::string& text) {
        diagnostics.push_back({file, 0, 0, text});
        return false;
    }

    void warn(const std::string& file, const std::string& text) {
        diagnostics.push_back({file, 0, 0, text, true});
        notes.push_back(fs::u8path(file).filename().u8string() + ": " + text);
    }

    bool read(const fs::path& path, JarFile& jar, const std::string& mainClass) {
        if (!isRegularFile(path)) {
            return fail(path.u8string(), "is not a regular file; init reads only jar files");
        }
        std::string error;
        if (!readJarFile(path, jar, error, mainClass)) return fail(path.u8string(), "not a readable jar: " + error);
        return true;
    }

    // The application jar, then the jars its Class-Path names, transitively.
    bool plan() {
        const fs::path source = fs::u8path(request.jar);
        if (!read(source, app, request.mainClass)) return false;
        jars.push_back({source.filename().u8string(), source, app.classPath()});
        std::set<std::string> seenSources{canonicalKey(source)};
        std::map<std::string, std::string> names{{lower(jars[0].name), source.u8string()}};
        for (size_t i = 0; i < jars.size() && jars.size() < kMostJars; ++i) {
            const std::vector<std::string> entries = std::move(jars[i].classPath);
            const std::string referrer = jars[i].source.u8string();
            if (request.noClassPath) {
                if (!entries.empty()) {
                    warn(referrer, "its Class-Path (" + std::to_string(entries.size()) +
                                       " entries) is not followed (--no-class-path); add the jars it needs under "
                                       "[[files]]");
                }
                continue;
            }
            const size_t slash = jars[i].name.rfind('/');
            const std::string privateFolder = slash == std::string::npos ? "" : jars[i].name.substr(0, slash + 1);
            const fs::path folder = jars[i].source.parent_path();
            for (const std::string& entry : entries) {
                if (!planEntry(referrer, folder, privateFolder, entry, seenSources, names)) return false;
            }
        }
        return true;
    }

    // An entry of the Class-Path of `referrer`, which lies in `folder` and is
    // packed into `privateFolder` of the private directory: the entry keeps
    // its place relative to it where the private directory allows. What the
    // entry is, is decided from its text before any file is touched.
    bool planEntry(const std::string& referrer, const fs::path& folder, const std::string& privateFolder,
                   const std::string& entry, std::set<std::string>& seenSources,
                   std::map<std::string, std::string>& names) {
        const ClassPathEntry classified = classifyClassPathEntry(entry, kWindows);
        const std::string shownEntry = commentText(entry);
        switch (classified.kind) {
            case ClassPathEntryKind::Empty:
                return true;
            case ClassPathEntryKind::Climbing:
                return fail(referrer, "its Class-Path names " + shownEntry + ", " +
                                          classPathEntryReason(classified.kind) +
                                          ", which init refuses: put the jar beside the application jar, or write "
                                          "the [[files]] entries by hand (docs/runko-pack.md)");
            case ClassPathEntryKind::Folder:
            case ClassPathEntryKind::Network:
            case ClassPathEntryKind::Rooted:
            case ClassPathEntryKind::NotAPath:
                warn(referrer,
                     "its Class-Path entry " + shownEntry + " is left out: " + classPathEntryReason(classified.kind));
                return true;
            case ClassPathEntryKind::AbsoluteLocal:
                if (!request.followAbsoluteClassPath) {
                    warn(referrer, "its Class-Path entry " + shownEntry +
                                       " is an absolute path and is left out (Java skips class-path entries "
                                       "that are missing where it runs); --follow-absolute-class-path packs "
                                       "those that exist here");
                    return true;
                }
                if (!isRegularFile(fs::u8path(classified.path))) {
                    warn(referrer, "its Class-Path entry " + shownEntry + " is not a file here and is left out");
                    return true;
                }
                // At the top of the private directory, under its own file name.
                return addJar(referrer, fs::u8path(classified.path), fs::u8path(classified.path).filename().u8string(),
                              seenSources, names);
            case ClassPathEntryKind::Relative:
                break;
        }
        const fs::path source = folder / fs::u8path(classified.path);
        if (!isRegularFile(source)) {
            return fail(referrer, "its Class-Path names " + shownEntry + ", which is not there (looked for " +
                                      commentText(source.u8string()) + ")");
        }
        return addJar(referrer, source, privateNameFor(privateFolder + classified.path), seenSources, names);
    }

    bool addJar(const std::string& referrer, const fs::path& source, const std::string& name,
                std::set<std::string>& seenSources, std::map<std::string, std::string>& names) {
        if (!seenSources.insert(canonicalKey(source)).second) return true;
        JarFile jar;
        if (!read(source, jar, "")) return false;
        auto taken = names.find(lower(name));
        if (taken != names.end()) {
            return fail(referrer, "its Class-Path jars " + commentText(taken->second) + " and " +
                                      commentText(source.u8string()) + " would both be " + commentText(name) +
                                      " in the package; rename one");
        }
        names[lower(name)] = source.u8string();
        jars.push_back({name, source, jar.classPath()});
        return true;
    }
};

std::string windowsName(std::string name) {
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

// The TOML of a private directory path: "%RUNKO_TEMPDIR%\\lib\\a.jar".
std::string privatePath(const std::string& name) {
    std::string escaped;
    for (char c : windowsName(name)) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return "\"%RUNKO_TEMPDIR%\\\\" + escaped + "\"";
}

// The jar's path relative to the description's folder ("app.jar",
// "../../usr/share/java/h2.jar"): a description is meant to be kept with
// the project and built elsewhere, so the machine's absolute path of a jar
// never goes into it. The folders are compared in their canonical forms;
// the jar keeps its own file name (a link keeps the name it was given).
// False when there is no relative path (another drive).
bool sourceFor(const fs::path& source, const fs::path& descriptionFolder, std::string& relative) {
    std::error_code ec;
    const fs::path jarFolder = fs::weakly_canonical(fs::absolute(source, ec).parent_path(), ec);
    if (ec) return false;
    const fs::path base =
        fs::weakly_canonical(fs::absolute(descriptionFolder.empty() ? "." : descriptionFolder, ec), ec);
    if (ec) return false;
    const fs::path folder = jarFolder.lexically_relative(base);
    if (folder.empty()) return false;
    relative = (folder == "." ? source.filename() : folder / source.filename()).generic_u8string();
    return true;
}

// The lowest Java version the main class's bytecode runs on, when that is
// above the default bound ("" otherwise).
std::string neededMinimum(const JarFile& jar) {
    const std::string release = javaReleaseOfClassVersion(jar.mainClassMajorVersion);
    if (release.empty()) return "";
    const bool defaultAdmitsLess = !format::checkVersionBound(format::parseVersion(release),
                                                              format::parseVersion(kDefaultMinVersion), false, false);
    return defaultAdmitsLess ? release : "";
}

std::string descriptionText(const InitRequest& request, const Planner& planner, const std::string& mainClass,
                            const fs::path& output, const std::vector<std::string>& sources) {
    const PlannedJar& app = planner.jars.front();
    const std::string service = serviceNameFor(app.source);
    const std::string exe = service + ".exe";
    std::ostringstream t;
    t << "# A service description for " << commentText(app.name) << ", written by runko-pack init.\n"
      << "# Build the service executable from it:\n"
      << "#   runko-pack build " << commentText(output.filename().u8string()) << " -o " << exe << "\n"
      << "# then, as administrator: " << exe << " /install, /start, /status, /stop, /uninstall.\n"
      << "# Every setting is listed in docs/runko-pack.md and by `runko-pack settings`.\n";
    for (const std::string& note : planner.notes) t << "# Note: " << commentText(note) << ".\n";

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
      << (request.mainClass.empty() ? "   # the Main-Class of " + commentText(app.name) : std::string()) << "\n";
    const std::string module = planner.app.declaredModule();
    if (!module.empty()) {
        t << "# " << commentText(app.name) << " is the module " << commentText(module)
          << "; to run it on the module path instead:\n"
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
    const std::string needed = neededMinimum(planner.app);
    if (!needed.empty()) {
        t << "min_version = " << quoted(needed) << "   # " << commentText(mainClass) << " is Java " << needed
          << " bytecode\n";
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

    for (size_t i = 0; i < planner.jars.size(); ++i) {
        t << "\n[[files]]\n"
          << "name = " << quoted(planner.jars[i].name) << "\n"
          << "source = " << quoted(sources[i]) << "\n";
    }
    // Manifest text goes in as init's other strings do: escaped; a vendor
    // that is not UTF-8 (as a manifest must be) is left to the placeholder.
    const std::string manifestVendor = planner.app.attribute("Implementation-Vendor");
    const std::string vendor = isUtf8(manifestVendor) ? manifestVendor : "";
    t << starterInstallerSection(quoted(service), vendor.empty() ? "" : quoted(vendor),
                                 planner.app.attribute("Implementation-Version"), output.parent_path());
    return t.str();
}

// Names and paths go into the description as TOML strings, which must be
// UTF-8: a jar whose name is not is refused rather than renamed.
bool namesAreUtf8(const Planner& planner, const std::string& mainClass, std::vector<Diagnostic>& diagnostics) {
    for (const PlannedJar& jar : planner.jars) {
        if (!isUtf8(jar.source.u8string())) {
            diagnostics.push_back({commentText(jar.source.u8string()), 0, 0,
                                   "its name is not UTF-8 text, which a description cannot hold; rename it"});
            return false;
        }
    }
    if (!isUtf8(mainClass)) {
        diagnostics.push_back({planner.jars.front().source.u8string(), 0, 0,
                               "its main class " + commentText(mainClass) + " is not UTF-8 text"});
        return false;
    }
    return true;
}

// A service has no desktop: a main class that uses AWT or Swing is most
// likely the application's window, not its server.
void warnAboutGui(Planner& planner, const std::string& mainClass) {
    if (planner.app.mainClassGuiName.empty()) return;
    planner.warn(planner.jars.front().source.u8string(),
                 "the main class " + commentText(mainClass) + " uses " + commentText(planner.app.mainClassGuiName) +
                     " (AWT/Swing): it opens windows, and a service has no desktop to show them on; if the "
                     "application has a server class, choose it with --main-class");
}

// The sources of the jars relative to the description's folder.
bool relativeSources(const Planner& planner, const fs::path& output, std::vector<std::string>& sources,
                     std::vector<Diagnostic>& diagnostics) {
    for (const PlannedJar& jar : planner.jars) {
        std::string relative;
        if (!sourceFor(jar.source, output.parent_path(), relative)) {
            diagnostics.push_back({jar.source.u8string(), 0, 0,
                                   "has no path relative to the description's folder (another drive?); write the "
                                   "description beside the jars with -o"});
            return false;
        }
        sources.push_back(relative);
    }
    return true;
}

}  // namespace

bool describeJar(const InitRequest& request, InitResult& result, std::vector<Diagnostic>& diagnostics) {
    Planner planner{request, diagnostics, {}, {}, {}};
    if (!planner.plan()) return false;
    std::string mainClass = request.mainClass.empty() ? planner.app.attribute("Main-Class") : request.mainClass;
    while (!mainClass.empty() && mainClass.back() == ' ') mainClass.pop_back();
    if (mainClass.empty()) {
        diagnostics.push_back({request.jar, 0, 0,
                               "its manifest names no Main-Class; give the class to start with --main-class "
                               "com.example.Main"});
        return false;
    }
    if (!namesAreUtf8(planner, mainClass, diagnostics)) return false;
    warnAboutGui(planner, mainClass);
    result.output = request.output.empty() ? "service.toml" : request.output;
    std::vector<std::string> sources;
    if (!relativeSources(planner, fs::u8path(result.output), sources, diagnostics)) return false;
    result.mainClass = mainClass;
    result.jars = planner.jars.size();
    result.text = descriptionText(request, planner, mainClass, fs::u8path(result.output), sources);
    return true;
}

bool writeStarterDescription(const InitRequest& request, InitResult& result, std::vector<Diagnostic>& diagnostics) {
    if (!describeJar(request, result, diagnostics)) return false;
    const fs::path output = fs::u8path(result.output);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(output, ec))) {
        diagnostics.push_back({result.output, 0, 0, "already exists; runko-pack init does not replace it"});
        return false;
    }
    // What is written must build as it is: the same reading and checks as
    // runko-pack build, against the jars just looked at.
    Description check;
    std::vector<Diagnostic> problems;
    if (parseDescriptionText(result.text, result.output, check, problems) && checkIncludedSources(check, problems)) {
        check.includeRuntimeJar = false;
        checkApplicationJars(check, problems);
        InstallerSection installer;
        parseInstallerText(result.text, result.output, installer, problems);
    }
    diagnostics.insert(diagnostics.end(), problems.begin(), problems.end());
    const bool buildsAsItIs =
        std::none_of(problems.begin(), problems.end(), [](const Diagnostic& d) { return !d.warning; });
    if (!buildsAsItIs) return false;
    std::ofstream out(output, std::ios::binary);
    out << result.text;
    out.close();
    if (!out) {
        diagnostics.push_back({result.output, 0, 0, "could not be written"});
        fs::remove(output, ec);
        return false;
    }
    return true;
}

}  // namespace runko::pack
