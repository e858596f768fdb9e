// What runko-pack needs to know about a jar: the names of its entries (to
// tell whether a class is in it), the main attributes of its manifest and the
// name of its module. A jar is a zip archive; only its central directory, the
// manifest and module-info.class are read.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace runko::pack {

struct JarFile {
    std::set<std::string> entries;                  // entry names as stored ("com/example/Main.class")
    std::map<std::string, std::string> attributes;  // main section of META-INF/MANIFEST.MF
    std::string moduleName;                         // from module-info.class, "" when there is none
    int mainClassMajorVersion = 0;                  // class file version of Main-Class, 0 when unknown
    std::string mainClassGuiName;                   // an AWT or Swing class Main-Class names ("" when none)

    std::string attribute(const std::string& name) const;
    // Whether the jar holds the class ("com.example.Main"), also as a
    // versioned entry of a multi-release jar.
    bool hasClass(const std::string& className) const;
    // The Class-Path attribute's entries, each a relative URL decoded to a path.
    std::vector<std::string> classPath() const;
    // The module name the JVM gives the jar on the module path: the declared
    // module, else Automatic-Module-Name ("" when neither is there).
    std::string declaredModule() const;
};

// Reads the jar; false with `error` set when it is not a readable zip archive
// (or its manifest is larger than Java reads). The main class looked at is
// `mainClassOverride` when given, else the manifest's Main-Class.
bool readJarFile(const std::filesystem::path& path, JarFile& jar, std::string& error,
                 const std::string& mainClassOverride = "");

// The content of one entry ("com/example/Stop.class"); false when the jar or
// the entry cannot be read.
bool readJarEntry(const std::filesystem::path& path, const std::string& entryName, std::string& data);

// The Java release that class files of a major version need: 52 gives "1.8",
// 61 gives "17"; "" for versions before Java 8 or unknown.
std::string javaReleaseOfClassVersion(int major);

}  // namespace runko::pack
