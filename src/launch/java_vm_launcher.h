// Starting the Java application once a JVM library is loaded: the launcher's
// system properties, the JVM thread with the stack reservation taken from
// "-Xss", JVM creation, the Java-side set-up (splash settings, the installer's
// native helper library, the exact module name) and the call of the launcher
// class's static main.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/launch_state.h"
#include "launch/jvm_options.h"
#include "launch/jvm_options_rules.h"
#include "launch/launch_inputs.h"
#include "launch/main_arguments_rules.h"

namespace runko::launch {

// The launcher arguments, the first element of the argument list, the
// configured program arguments and the rest of the argument list (without the
// elements the VM options have used).
std::vector<std::wstring> buildMainArguments(const MainArgumentInputs& inputs,
                                             const std::vector<std::wstring>& arguments);

// Builds the options, runs the JVM thread and waits for it, with the runtime
// the JVM search selected and loaded and the package's launch settings, which
// start-up hands over (the process's own parts are added to them, and the JVM
// thread reads them: they outlive it). True when the JVM was created, main
// returned without an exception and the JVM was destroyed.
bool launchProgram(const std::vector<std::wstring>& arguments, const core::JvmSelection& jvm, LaunchInputs& launch);

// stackReservationFromOptions, logged.
uint32_t stackSizeFromOptions(const std::vector<std::string>& options);

}  // namespace runko::launch
