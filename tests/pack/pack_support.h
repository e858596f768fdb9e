// Helpers of the runko-pack tests: a scratch folder, a small fake launcher
// with valid PE headers, and running the runko-pack program.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace runko::packtest {

namespace fs = std::filesystem;

// A fresh folder below the system's temporary folder, removed afterwards.
struct ScratchDir {
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    fs::path path;
    fs::path operator/(const std::string& name) const { return path / name; }
    // Names of the entries in the folder, sorted.
    std::vector<std::string> entries() const;
};

void writeFile(const fs::path& path, const std::string& bytes);
std::string readFile(const fs::path& path);

// A PE image of `imageSize` bytes: DOS header, PE signature, one section
// whose raw data ends at imageSize, filled with 0xCC.
std::string fakeLauncher(size_t imageSize = 0x400);

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs runko-pack with the arguments (each quoted for the shell); `prefix` is
// shell text put in front, e.g. "ulimit -v 65536;".
RunResult runPack(const std::vector<std::string>& args, const std::string& prefix = "");
// The same with another copy of the runko-pack program.
RunResult runProgram(const fs::path& program, const std::vector<std::string>& args, const std::string& prefix = "");

// Starts args[0] with the arguments in a child process and returns at once;
// `path`, when not empty, is the child's PATH. The child's id, negative when
// fork failed; a child that cannot run the program ends with 127.
pid_t startProgram(const std::vector<std::string>& args, const std::string& path = "");

// A description using every kind of setting, messages, localized tables and
// three included files (written by writeFullDescriptionFiles into `dir`).
extern const char* const kFullDescription;
void writeFullDescriptionFiles(const fs::path& dir);

// A jar (zip archive) with the entries given by name; META-INF/MANIFEST.MF
// is deflated as the jar tool does, the other entries are stored.
std::string makeJar(const std::vector<std::pair<std::string, std::string>>& entries);
// The first bytes of a class file of the given major version.
std::string classFile(int major = 55);
// A module-info.class declaring the module `name`.
std::string moduleInfo(const std::string& name);
// A class file of the class `name` ("com/example/App") that declares the
// methods, each {name, descriptor, access flags}.
struct MethodSpec {
    std::string name, descriptor;
    uint16_t access;
};
std::string classWithMethods(const std::string& name, const std::vector<MethodSpec>& methods);

// The overlay's bytes of a packaged file (from its overlay start to the end).
std::string overlayBytes(const fs::path& packaged);

// Writes the included files of a packaged file below `dir`, each where the
// `source` line of runko-pack show points (its name, with "/").
void extractIncludedFiles(const fs::path& packaged, const fs::path& dir);

}  // namespace runko::packtest
