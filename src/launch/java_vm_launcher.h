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
#include "launch/jvm_options_rules.h"
#include "launch/main_arguments_rules.h"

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

SystemPropertyInputs currentSystemPropertyInputs();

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

// stackReservationFromOptions, logged.
uint32_t stackSizeFromOptions(const std::vector<std::string>& options);

}  // namespace runko::launch
