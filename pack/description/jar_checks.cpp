#include "jar_checks.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>

#include "checks.h"
#include "class_file.h"
#include "jar_file.h"
#include "java_version.h"
#include "settings.h"
#include "text_encoding.h"
#include "text_parts.h"

namespace runko::pack {

namespace {

namespace fs = std::filesystem;

constexpr int32_t kClassPathKey = keyNumber(Key::ClassPath);
constexpr int32_t kMainClassKey = keyNumber(Key::MainClass);
constexpr int32_t kStopClassKey = keyNumber(Key::JavaStopClass);
constexpr int32_t kStopMethodKey = keyNumber(Key::JavaStopMethod);
constexpr int32_t kMaxVersionKey = keyNumber(Key::MaxJavaVersion);
constexpr int32_t kAllowEarlyAccessKey = keyNumber(Key::AllowEarlyAccess);
constexpr int32_t kSearchKey = keyNumber(Key::SearchSequence);

const char* const kTempDirVariables[] = {"%RUNKO_TEMPDIR%", "%OSTRAND_TEMPDIR%", "${RUNKO_TEMPDIR}",
                                         "${OSTRAND_TEMPDIR}", "${launcher:sys.launcherTempDirectory}"};

std::string lower(std::string text) {
    for (char& c : text) c = char(std::tolower(uint8_t(c)));
    return text;
}

bool isArchive(const std::string& name) {
    const std::string folded = lower(name);
    return folded.size() > 4 &&
           (folded.compare(folded.size() - 4, 4, ".jar") == 0 || folded.compare(folded.size() - 4, 4, ".zip") == 0);
}

std::string shownName(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return latin1ToUtf8(name);
}

std::string value(const Description& d, int32_t key) {
    auto found = d.config.find(key);
    return found == d.config.end() ? "" : found->second;
}

Diagnostic at(const Description& d, int32_t key, const std::string& text, bool warning) {
    auto where = d.positions.find(key);
    const Position p = where == d.positions.end() ? Position{} : where->second;
    return Diagnostic{d.path, p.line, p.column, text, warning};
}

// A path entry's path inside the private directory ("lib\a.jar" for
// "%RUNKO_TEMPDIR%\lib\a.jar"), or "" when it points elsewhere.
std::string insidePrivateDirectory(const std::string& path) {
    for (const char* variable : kTempDirVariables) {
        const std::string v = variable;
        if (path.compare(0, v.size(), v) != 0) continue;
        std::string inside = path.substr(v.size());
        std::replace(inside.begin(), inside.end(), '/', '\\');
        while (!inside.empty() && inside.front() == '\\') inside.erase(0, 1);
        while (!inside.empty() && inside.back() == '\\') inside.pop_back();
        return inside.find_first_of("%$") == std::string::npos ? lower(inside) : "";
    }
    return "";
}

bool hasVariable(const std::string& path) { return path.find_first_of("%$") != std::string::npos; }

// An included archive and what the build found in it.
struct PackedJar {
    const IncludedFile* file;
    JarFile jar;
    bool readable = false;
    std::string error;  // why it is not readable
};

// Where an archive lands at run time.
enum class Reach { Nowhere, ClassPath, ModulePath };

struct JarModel {
    const Description& d;
    std::vector<PackedJar> packed;                    // included archives (without runko-runtime.jar)
    std::map<std::string, Reach> reach;               // folded included name -> where it lands
    std::vector<std::pair<fs::path, JarFile>> named;  // class path archives found beside the description
    std::vector<std::string> unknownSources;          // entries the build cannot look into
    bool moduleMode = false;                          // included archives go onto the module path

    explicit JarModel(const Description& description) : d(description) {
        moduleMode = !value(d, kModulePathKey).empty() || value(d, kMainClassInModuleKey) == "1";
        for (const IncludedFile& file : d.files) {
            if (!isArchive(file.name) || lower(file.name) == kRuntimeJarName) continue;
            PackedJar p{&file, {}, false, ""};
            p.readable = readJarFile(file.sourcePath, p.jar, p.error);
            if (!p.readable) unknownSources.push_back(shownName(file.name));
            packed.push_back(std::move(p));
            const bool top = file.name.find('\\') == std::string::npos;
            reach[lower(file.name)] = top ? (moduleMode ? Reach::ModulePath : Reach::ClassPath) : Reach::Nowhere;
        }
        addEntries(value(d, kClassPathKey), Reach::ClassPath);
        addEntries(value(d, kModulePathKey), Reach::ModulePath);
        if (!moduleMode) followManifestClassPaths();
    }

    void place(const std::string& name, Reach where) {
        auto found = reach.find(name);
        if (found != reach.end() && found->second == Reach::Nowhere) found->second = where;
    }

    void addEntries(const std::string& entries, Reach where) {
        for (const std::string& entry : nonEmptyPartsAt(entries, ';')) {
            if (entry.size() < 3) continue;
            const char type = entry[0];
            const std::string path = entry.substr(2);
            const std::string inside = insidePrivateDirectory(path);
            if (type == 'E' || (inside.empty() && hasVariable(path))) {
                unknownSources.push_back(latin1ToUtf8(entry.substr(2)));
            } else if (!inside.empty() && type == 'A') {
                place(inside, where);
            } else if (!inside.empty() && type == 'S') {
                for (auto& [name, r] : reach) {
                    if (name.compare(0, inside.size() + 1, inside + "\\") == 0) place(name, where);
                }
            } else if (inside.empty() && type == 'A') {
                addNamedArchive(path);
            } else if (inside.empty()) {
                unknownSources.push_back(latin1ToUtf8(path));
            }
        }
    }

    // An archive beside the executable: looked for beside the description,
    // where the package is put together.
    void addNamedArchive(const std::string& path) {
        std::string relative = path;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        const fs::path file = fs::path(d.path).parent_path() / fs::u8path(latin1ToUtf8(relative));
        JarFile jar;
        std::string error;
        std::error_code ec;
        if (fs::is_regular_file(file, ec) && readJarFile(file, jar, error)) {
            named.push_back({file, std::move(jar)});
        } else {
            unknownSources.push_back(latin1ToUtf8(path));
        }
    }

    // The JVM follows the Class-Path attribute of a class path jar, relative
    // to the jar's folder.
    void followManifestClassPaths() {
        for (bool changed = true; changed;) {
            changed = false;
            for (const PackedJar& p : packed) {
                if (reach[lower(p.file->name)] != Reach::ClassPath) continue;
                const std::string name = p.file->name;
                const size_t slash = name.rfind('\\');
                const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
                for (std::string entry : p.jar.classPath()) {
                    std::replace(entry.begin(), entry.end(), '/', '\\');
                    const std::string target = lower(folder + entry);
                    auto found = reach.find(target);
                    if (found != reach.end() && found->second == Reach::Nowhere) {
                        found->second = Reach::ClassPath;
                        changed = true;
                    }
                }
            }
        }
    }

    Reach reachOf(const PackedJar& p) const { return reach.at(lower(p.file->name)); }
};

// The class path element that names an included file ("lib/a.jar").
std::string archiveEntry(const std::string& shownIncludedName) {
    std::string path = shownIncludedName;
    std::string escaped;
    for (char c : path) escaped += c == '/' ? std::string("\\\\") : std::string(1, c);
    return "{ archive = \"%RUNKO_TEMPDIR%\\\\" + escaped + "\" }";
}

std::string classPart(const std::string& mainClass) {
    const size_t slash = mainClass.find('/');
    return slash == std::string::npos ? mainClass : mainClass.substr(slash + 1);
}

// A class of the Java runtime itself, which no application jar holds
// (a tool's main class such as jdk.jfr.internal.tool.Main).
bool isPlatformClass(const std::string& cls) {
    for (const char* prefix : {"java.", "javax.", "jdk.", "sun.", "com.sun."}) {
        if (cls.compare(0, std::char_traits<char>::length(prefix), prefix) == 0) return true;
    }
    return false;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

void checkMainClassPresent(const JarModel& m, std::vector<Diagnostic>& diagnostics) {
    const Description& d = m.d;
    const std::string mainClass = value(d, kMainClassKey);
    if (mainClass.empty()) return;
    const std::string cls = classPart(mainClass);
    if (isPlatformClass(cls)) return;
    const bool inModule = value(d, kMainClassInModuleKey) == "1";
    const std::string shownClass = "java.main_class " + latin1ToUtf8(cls);
    std::vector<std::string> unreached, onModulePath;
    for (const PackedJar& p : m.packed) {
        if (!p.readable || !p.jar.hasClass(cls)) continue;
        const Reach r = m.reachOf(p);
        if (r == Reach::ClassPath || (r == Reach::ModulePath && inModule)) return;
        (r == Reach::ModulePath ? onModulePath : unreached).push_back(shownName(p.file->name));
    }
    for (auto&& [path, jar] : m.named) {
        if (jar.hasClass(cls)) return;
    }
    if (!onModulePath.empty()) {
        diagnostics.push_back(at(d, value(d, kModulePathKey).empty() ? kMainClassInModuleKey : kModulePathKey,
                                 shownClass + " is a class path main class, but " + joined(onModulePath) +
                                     ", which holds it, goes onto the module path with the other included archives "
                                     "(a module path is configured), where the Java side does not find it: set "
                                     "java.main_class_in_module = true with main_class = \"module/" +
                                     latin1ToUtf8(cls) + "\", or leave java.module_path out",
                                 false));
        return;
    }
    if (!unreached.empty()) {
        diagnostics.push_back(at(d, kMainClassKey,
                                 shownClass + " is in " + joined(unreached) +
                                     ", which no class path entry reaches: add " + archiveEntry(unreached.front()) +
                                     " to java.class_path, or include the jar at the top of the private directory",
                                 false));
        return;
    }
    if (!m.unknownSources.empty()) {
        diagnostics.push_back(at(d, kMainClassKey,
                                 shownClass +
                                     " is in none of the jars the package includes or names; it can only "
                                     "come from " +
                                     joined(m.unknownSources) + " at run time",
                                 true));
        return;
    }
    std::vector<std::string> names;
    for (const PackedJar& p : m.packed) names.push_back(shownName(p.file->name));
    for (auto&& [path, jar] : m.named) {
        const std::string name = path.filename().u8string();
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    const std::string looked = joined(names);
    if (looked.empty()) {
        // Nothing to look into: only a -classpath of the .vmoptions file could bring the class.
        diagnostics.push_back(at(d, kMainClassKey,
                                 shownClass + ": the package includes and names no jar; include the jar that holds "
                                              "it under [[files]]",
                                 true));
        return;
    }
    diagnostics.push_back(at(d, kMainClassKey,
                             shownClass + " is in none of the jars the package includes or names (looked in " + looked +
                                 "): check its spelling, or include the jar that holds it under [[files]]",
                             false));
}

void checkJarsReached(const JarModel& m, std::vector<Diagnostic>& diagnostics) {
    for (const PackedJar& p : m.packed) {
        if (!p.readable) {
            diagnostics.push_back(
                {m.d.path, p.file->line, 1,
                 "included archive " + shownName(p.file->name) + " is not a jar the JVM can read (" + p.error + ")",
                 true});
        }
        if (m.reachOf(p) != Reach::Nowhere) continue;
        const std::string name = p.file->name;
        const std::string folder = name.substr(0, name.find('\\'));
        diagnostics.push_back({m.d.path, p.file->line, 1,
                               "included archive " + shownName(name) +
                                   " is on no class path or module path: the launcher puts only the archives at the "
                                   "top of the private directory there; add " +
                                   archiveEntry(shownName(name)) + " or { scan = \"%RUNKO_TEMPDIR%\\\\" +
                                   latin1ToUtf8(folder) + "\" } to java.class_path",
                               true});
    }
}

// JAVA_VERSION of a Java home's release file ("" when there is none).
std::string releaseVersion(const fs::path& home) {
    std::ifstream in(home / "release");
    const std::string prefix = "JAVA_VERSION=";
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        std::string version = line.substr(prefix.size());
        while (!version.empty() && (version.back() == '\r' || version.back() == ' ')) version.pop_back();
        if (version.size() >= 2 && version.front() == '"' && version.back() == '"')
            version = version.substr(1, version.size() - 2);
        return version;
    }
    return "";
}

bool isAbsoluteLocation(const std::string& text) {
    return text.size() > 1 && (text[1] == ':' || (text[0] == '\\' && text[1] == '\\'));
}

// The Java homes of the search that lie beside the executable: bundled
// entries and relative home entries.
std::vector<std::string> relativeHomes(const Description& d) {
    std::vector<std::string> homes;
    for (const std::string& entry : nonEmptyPartsAt(value(d, kSearchKey), ';')) {
        const char type = entry[0];
        const std::string text = entry.substr(1);
        if ((type == 'B' || type == 'A' || type == 'R') && !text.empty() && !isAbsoluteLocation(text) &&
            !hasVariable(text)) {
            homes.push_back(text);
        }
    }
    return homes;
}

bool isEarlyAccess(const std::string& version) {
    return version.find("beta") != std::string::npos || version.find("-ea") != std::string::npos ||
           version.find("-rc") != std::string::npos;
}

}  // namespace

// The jar that holds a class and is reached at run time: an included one (by
// its source) or one named beside the description; empty when none.
fs::path jarHolding(const JarModel& m, const std::string& cls, std::string& shown) {
    for (const PackedJar& p : m.packed) {
        if (!p.readable || !p.jar.hasClass(cls) || m.reachOf(p) == Reach::Nowhere) continue;
        shown = shownName(p.file->name);
        return p.file->sourcePath;
    }
    for (auto&& [path, jar] : m.named) {
        if (!jar.hasClass(cls)) continue;
        shown = path.filename().u8string();
        return path;
    }
    return {};
}

std::string methodNames(const std::vector<ClassMethod>& methods) {
    std::vector<std::string> names;
    for (const ClassMethod& method : methods) {
        if (!method.isPublicStatic() || method.name == "<clinit>") continue;
        if (std::find(names.begin(), names.end(), method.name) == names.end()) names.push_back(method.name);
    }
    return names.empty() ? "none" : joined(names);
}

namespace {

// The methods of the class a setting names (java.stop_class,
// java.health_class), read from the packaged jar that holds it; false when
// there is nothing more to check: no such setting, a class of the Java
// runtime, a class the jars lack (reported here) or one that cannot be read.
bool methodsOfNamedClass(const JarModel& m, int32_t classKey, const char* settingName, std::string& cls,
                         std::string& jarName, std::vector<ClassMethod>& methods,
                         std::vector<Diagnostic>& diagnostics) {
    const Description& d = m.d;
    const std::string named = value(d, classKey);
    if (named.empty()) return false;
    cls = classPart(named);
    if (isPlatformClass(cls)) return false;
    const std::string shownClass = std::string(settingName) + " " + latin1ToUtf8(cls);
    const fs::path jar = jarHolding(m, cls, jarName);
    if (jar.empty()) {
        if (m.packed.empty() && m.named.empty() && m.unknownSources.empty()) {
            diagnostics.push_back(at(d, classKey,
                                     shownClass + ": the package includes and names no jar; include the jar that "
                                                  "holds it under [[files]]",
                                     true));
            return false;
        }
        const bool mayComeLater = !m.unknownSources.empty();
        diagnostics.push_back(
            at(d, classKey,
               shownClass + " is in none of the jars the package includes or names" +
                   (mayComeLater ? "; it can only come from " + joined(m.unknownSources) + " at run time"
                                 : ": check its spelling, or include the jar that holds it"),
               mayComeLater));
        return false;
    }
    std::string entry = cls;
    std::replace(entry.begin(), entry.end(), '.', '/');
    std::string bytes;
    return readJarEntry(jar, entry + ".class", bytes) && classMethods(bytes, methods);  // else nothing to tell
}

// What a method must look like, and how an error describes it.
struct MethodShape {
    const char* kind;   // "method", "boolean method"
    const char* after;  // " taking String[] or nothing"
    bool (*accepts)(const std::string& descriptor);
};

// The method of a named class as the Java side looks it up: public, static,
// of the name, of the shape. Else an error at the method setting (or at the
// class when the method is the default).
void checkNamedMethod(const JarModel& m, int32_t classKey, int32_t methodKey, const char* classSetting,
                      const char* methodSetting, const char* defaultMethod, const MethodShape& shape,
                      std::vector<Diagnostic>& diagnostics) {
    std::string cls, jarName;
    std::vector<ClassMethod> methods;
    if (!methodsOfNamedClass(m, classKey, classSetting, cls, jarName, methods, diagnostics)) return;
    const Description& d = m.d;
    const std::string method = value(d, methodKey).empty() ? defaultMethod : value(d, methodKey);
    for (const ClassMethod& candidate : methods) {
        if (candidate.name == method && candidate.isPublicStatic() && shape.accepts(candidate.descriptor)) return;
    }
    diagnostics.push_back(at(d, value(d, methodKey).empty() ? classKey : methodKey,
                             std::string(methodSetting) + " " + latin1ToUtf8(method) + " is not a public static " +
                                 shape.kind + " of " + latin1ToUtf8(cls) + " (in " + jarName + ")" + shape.after +
                                 "; its public static methods: " + methodNames(methods),
                             false));
}

// The stop method takes String[] or nothing.
bool isStopMethodDescriptor(const std::string& descriptor) {
    return descriptor.rfind("([Ljava/lang/String;)", 0) == 0 || descriptor.rfind("()", 0) == 0;
}

bool isHealthMethodDescriptor(const std::string& descriptor) { return descriptor == "()Z"; }

void checkStopMethodPresent(const JarModel& m, std::vector<Diagnostic>& diagnostics) {
    const MethodShape stop = {"method", " taking String[] or nothing", isStopMethodDescriptor};
    checkNamedMethod(m, kStopClassKey, kStopMethodKey, "java.stop_class", "java.stop_method", "main", stop,
                     diagnostics);
}

void checkHealthMethodPresent(const JarModel& m, std::vector<Diagnostic>& diagnostics) {
    const MethodShape health = {"boolean method", " without arguments", isHealthMethodDescriptor};
    checkNamedMethod(m, keyNumber(Key::JavaHealthClass), keyNumber(Key::JavaHealthMethod), "java.health_class",
                     "java.health_method", "isHealthy", health, diagnostics);
}

}  // namespace

void checkApplicationJars(const Description& description, std::vector<Diagnostic>& diagnostics) {
    const JarModel model(description);
    checkMainClassPresent(model, diagnostics);
    checkStopMethodPresent(model, diagnostics);
    checkHealthMethodPresent(model, diagnostics);
    checkJarsReached(model, diagnostics);
}

void checkPackagedRuntime(const Description& d, std::vector<Diagnostic>& diagnostics) {
    const fs::path base = fs::path(d.path).parent_path();
    for (std::string home : relativeHomes(d)) {
        std::replace(home.begin(), home.end(), '\\', '/');
        const std::string version = releaseVersion(base / fs::u8path(latin1ToUtf8(home)));
        if (version.empty()) continue;
        const std::string runtime = "the runtime packaged as " + latin1ToUtf8(home) + " beside the description (Java " +
                                    version + ", from " + latin1ToUtf8(home) + "/release)";
        const std::string min = value(d, kMinVersionKey), max = value(d, kMaxVersionKey);
        const format::VersionComponents candidate = format::parseVersion(version);
        const std::string fallback =
            ": the launcher's search rejects it and, when nothing else passes, runs it anyway in its last pass";
        if (!min.empty() && !format::checkVersionBound(format::parseVersion(min), candidate, false, false)) {
            diagnostics.push_back(at(d, kMinVersionKey,
                                     "java.min_version \"" + latin1ToUtf8(min) + "\"" +
                                         (d.positions.count(kMinVersionKey) ? "" : " (the default)") + " excludes " +
                                         runtime + fallback + "; set min_version to \"" + version +
                                         "\" or lower, or package a newer runtime",
                                     false));
        }
        if (!max.empty() && !format::checkVersionBound(format::parseVersion(max), candidate, true, false)) {
            diagnostics.push_back(at(d, kMaxVersionKey,
                                     "java.max_version \"" + latin1ToUtf8(max) + "\" excludes " + runtime + fallback +
                                         "; raise max_version, or package an older runtime",
                                     false));
        }
        if (isEarlyAccess(version) && value(d, kAllowEarlyAccessKey) != "1") {
            diagnostics.push_back(at(d, kSearchKey,
                                     runtime + " is an early-access build, which the search rejects" + fallback +
                                         "; set java.allow_early_access = true, or package a release",
                                     false));
        }
    }
}

}  // namespace runko::pack
