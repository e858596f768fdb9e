// Starting the Java application once a JVM library is loaded: the launcher's
// system properties, the JVM thread with the stack reservation taken from
// "-Xss", JVM creation, the Java-side set-up (splash settings, the installer's
// native helper library, the exact module name) and the call of the launcher
// class's static main.
#pragma once

#include <jni.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "launch/jvm_options.h"

namespace runko::launch {

// Created by launchProgram, read by the JVM thread, kept until the process ends.
struct ThreadParameters {
    std::vector<std::wstring> arguments;
    JvmInitArguments init;
};

// The JavaVM and the JNI environment of the thread that created the JVM.
struct JvmState {
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
};
JvmState& jvmState();

// What the system properties are built from.
struct SystemPropertyInputs {
    std::optional<std::string> semaphoreName;
    bool previousInstallation = false;
    char flavour = 0;
    bool isService = false;
    std::string exePath;
    std::string privateTempDir;
    uint32_t unextractedPosition = 0;
    std::optional<std::string> path;          // PATH; none when not set
    std::optional<unsigned> consoleCodePage;  // none when MANPATH is set
    std::string rotationMaxSize;              // key 30040 (bytes); empty: files are not rotated
    std::string rotationKeep;                 // key 30041; empty: the Java side's default
};
SystemPropertyInputs currentSystemPropertyInputs();
// "-D<name>=<value>" in the launcher's fixed order.
std::vector<std::string> buildSystemProperties(const SystemPropertyInputs& inputs);

// What the main argument array is built from.
struct MainArgumentInputs {
    int executableKind = 0;               // key 107
    std::wstring mainClass;               // key 122
    bool mainClassInModule = false;       // key 133
    bool passErrorFile = false;           // key 102
    std::wstring errorFile;               // key 103, as configured
    bool passOutputFile = false;          // key 104
    std::wstring outputFile;              // key 105, as configured
    bool fifthArgument = false;           // key 106
    std::wstring programArguments;        // key 124, as configured
    bool jArgumentsAreVmOptions = false;  // key 125
    char flavour = 0;
};
MainArgumentInputs currentMainArgumentInputs();
// The five launcher arguments: executable kind, main class, error file, output
// file, fifth flag.
void buildLauncherArguments(std::vector<std::wstring>& list);
void buildLauncherArguments(const MainArgumentInputs& inputs, std::vector<std::wstring>& list);
// The launcher arguments, the first element of the argument list, the
// configured program arguments and the rest of the argument list (without the
// elements the VM options have used).
std::vector<std::wstring> buildMainArguments(const MainArgumentInputs& inputs,
                                             const std::vector<std::wstring>& arguments);

// "com/runko/runtime/WinLauncher" or, for flavour o, the installer's launcher class.
const char* launcherClassName(char flavour);

// Builds the options, runs the JVM thread and waits for it. True when the JVM
// was created, main returned without an exception and the JVM was destroyed.
bool launchProgram(const std::vector<std::wstring>& arguments);
// The JVM thread's work (also run on the calling thread when no thread can be
// created).
bool runJvm(ThreadParameters& parameters);
bool invokeMain(ThreadParameters& parameters);
// Logs a pending exception and its text, describes it when asked, clears it;
// true when none was pending.
bool checkJavaException(bool describe);
void registerHelperNatives();
bool callCommonInit(bool value);
void setModuleNameProperty();

// The size in bytes of an "-Xss" value ("512k", "2m", "1g", ...); -1 when it
// is not a number with at most one unit letter.
long long parseStackSize(const std::string& text);
// The stack reservation from the options: the last valid "-Xss" wins, 1 to
// 65535 become 65536, 0 means the executable's default.
uint32_t stackSizeFromOptions(const std::vector<std::string>& options);

}  // namespace runko::launch
