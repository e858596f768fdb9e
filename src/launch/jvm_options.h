// The complete JVM option list and the init arguments of JNI_CreateJavaVM: the
// launcher's system properties, the collected VM options, the class path, the
// module path with the module options the launcher runtime needs, "-Xrs" for a
// service, argument files expanded through the runtime's jli.dll. Every option
// is 8-bit text in the file code page.
#pragma once

#include <jni.h>

#include <string>
#include <vector>

#include "launch/jvm_options_rules.h"
#include "launch/vmoptions.h"
#include "service/service_inputs.h"

namespace runko::launch {

// The init arguments and the storage their pointers refer to. Created once and
// kept until the process ends: the JVM thread reads them.
struct JvmInitArguments {
    std::vector<std::string> optionTexts;
    std::vector<JavaVMOption> options;
    JavaVMInitArgs args{};
};

inline constexpr jint kJniVersion = 0x00010002;  // JNI 1.2

// The JVM calls an "exit" hook (an option whose extraInfo is the function) when
// the Java side ends the process itself, e.g. System.exit after the stop line.
using JvmExitHook = void(JNICALL*)(jint code);
// Appends the "exit" option with the hook to the init arguments.
void addExitHook(JvmInitArguments& init, JvmExitHook hook);
// The JVM calls this hook when it gives up (during creation: a heap it cannot
// reserve) just before it ends the process.
using JvmAbortHook = void(JNICALL*)();
void addAbortHook(JvmInitArguments& init, JvmAbortHook hook);

enum class PathKind { ClassPath, ModulePath };  // keys 121 and 132

// What the assembly takes from the package and the process besides the VM
// option sources.
struct JvmOptionInputs {
    std::string classPathEntries;    // key 121
    std::string modulePathEntries;   // key 132
    bool mainClassInModule = false;  // key 133
    std::string mainClass;           // key 122 with key 133, at most 5999 bytes
    std::string stopClass;           // key 30010 in a service child
    std::string healthClass;         // key 30053 in a service child
    char flavour = 0;
    std::string installationDirectory;  // key 10003
    std::string privateTempDir;         // empty when none was created
    bool isService = false;
    bool noRedirection = false;
    HealthOptionInputs health;
    service::ServiceLogInputs serviceLog;  // places the crash folder, in a service child
};
// Adds the launch state's and the private directory's part to the configured inputs.
void addProcessJvmOptionInputs(JvmOptionInputs& inputs);

// Fills the init arguments from the system properties, the package's inputs,
// the argument list and the selected runtime (its version picks
// version-specific options, argument files are expanded from its bin
// directory); may end the process (a required path entry missing).
void assembleJvmOptions(const std::vector<std::string>& systemProperties, const std::vector<std::wstring>& arguments,
                        const core::JvmSelection& jvm, JvmOptionInputs& inputs, VmOptionSources& vmOptions,
                        JvmInitArguments& init);

// The option list up to the module option merge: system properties, collected
// options, class path, module path and module options, -Xrs, noRedir.
std::vector<std::string> assembleOptionList(const std::vector<std::string>& systemProperties,
                                            const std::vector<std::wstring>& arguments,
                                            const VmOptionSources& vmSources, const JvmOptionInputs& inputs);

// Appends the resolved entries of a path entry list ("A1x.jar;D0dir;...");
// ends the process with message 1006 or 1008 for a required entry that is missing.
void appendPathEntries(PathKind kind, const std::string& entries, std::string& path);
// Every file of the directory with the extension, each followed by ";"; false
// when the directory does not exist.
bool appendArchives(std::string& path, const std::string& directory, const std::string& extension);
// Flavour o: the installer runtime jar below the installation directory.
void appendRuntimeJar(std::string& path, char flavour, const std::string& installationDirectory);
// The runtime module of the launch's flavour.
const char* runtimeModuleName();

// The argument list of jli.dll's JLI_PreprocessArg.
struct JliList {
    char** elements;
    size_t size;
    size_t capacity;
};
// Replaces "@file" options by the file's options, through the jli.dll of the
// JVM bin directory; leaves the list unchanged when that cannot run.
void expandArgumentFiles(std::vector<std::string>& options, const std::string& binDirectory);

// The final steps: empty options removed, the array filled, the options logged.
void fillInitArguments(std::vector<std::string> options, JvmInitArguments& init);

}  // namespace runko::launch
