// runko-pack msi: compiles the WiX source of a service's package with the
// compiler found on PATH (wixl from msitools, or the WiX v3 tools candle and
// light on Windows) and checks the custom actions the package ends up with.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "description.h"
#include "msi_source.h"

namespace runko::pack {

struct MsiCompiler {
    enum class Kind { None, Wixl, WixV3 } kind = Kind::None;
    std::filesystem::path wixl, msibuild, msiinfo;  // Kind::Wixl
    std::filesystem::path candle, light;            // Kind::WixV3
};

// The files of the work folder: the WiX source, the compiler's object and
// debug files, the package before it is moved out, and the executable.
inline constexpr const char* kWorkSourceName = "product.wxs";
inline constexpr const char* kWorkObjectName = "product.wixobj";
inline constexpr const char* kWorkPackageName = "product.msi";
inline constexpr const char* kWorkDebugName = "product.wixpdb";  // light writes it beside the package
std::vector<std::string> workFolderFiles(const std::string& exeName);

// A folder beside the package being written, for the packaged executable,
// the WiX source and the compiler's output; removed with everything in it.
class MsiWorkFolder {
public:
    MsiWorkFolder() = default;
    ~MsiWorkFolder();
    MsiWorkFolder(const MsiWorkFolder&) = delete;
    MsiWorkFolder& operator=(const MsiWorkFolder&) = delete;

    // Makes the folder; an interrupt removes it with the files named in
    // `fileNames` (what the build puts there).
    bool create(const std::filesystem::path& output, const std::vector<std::string>& fileNames,
                std::vector<Diagnostic>& diagnostics);
    const std::filesystem::path& path() const { return path_; }
    // Moves the finished package to `output`, replacing a file there.
    bool moveOut(const std::filesystem::path& built, const std::filesystem::path& output, std::error_code& ec);

private:
    std::filesystem::path path_;
};

// Looks on PATH: candle and light first on Windows, else wixl (with
// msitools' msibuild and msiinfo beside it).
MsiCompiler findMsiCompiler();
// What to install when no compiler was found.
std::string missingCompilerMessage();

// The custom action DLL every package carries, beside runko-pack or beside
// the launcher.
constexpr const char* kMsiActionDllName = "runko-msi.dll";

// The inputs of the package of `description` ([installer], the service, the
// files to install) checked without a compiler; false with diagnostics.
bool prepareMsiInputs(const Description& description, const std::string& exeName, MsiInputs& inputs,
                      std::vector<Diagnostic>& diagnostics);

// Writes the source into `workFolder`, compiles it to `msi` there and checks
// the result; the compiler's errors come back with the setting they concern.
bool compileMsi(const MsiInputs& inputs, const MsiCompiler& compiler, const std::filesystem::path& workFolder,
                const std::filesystem::path& msi, std::vector<Diagnostic>& diagnostics);

// Where a compiler message points in the description: the [installer] entry
// whose source the message names, else the section.
Diagnostic compilerDiagnostic(const MsiInputs& inputs, const std::string& descriptionPath, const std::string& message);

// A run of a program with its arguments (never through a shell); its
// standard output and error together in `output`.
int runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments, std::string& output);

// Whether the Upgrade table as msiinfo exports it holds exactly `expected`.
bool upgradeRowsMatch(const std::string& upgradeTable, const std::vector<UpgradeRow>& expected, std::string& problem);

// Whether the CustomAction and InstallExecuteSequence tables as msiinfo
// exports them hold exactly `expected`; the differences in `problem`.
bool actionsMatch(const std::string& customActionTable, const std::string& sequenceTable,
                  const std::vector<ExpectedAction>& expected, std::string& problem);

}  // namespace runko::pack
