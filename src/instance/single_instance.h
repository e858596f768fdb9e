// Single instance: every launched instance holds a named semaphore derived from
// the executable's canonical path and a scope (machine, session or user). In
// single-instance mode a second start in the same scope finds it taken, brings
// the running instance's windows forward when configured, and ends with exit
// code 0; otherwise each instance takes the first free numbered name, which the
// Java side receives as the system property runko.semaphoreName.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "instance/instance_inputs.h"

namespace runko::instance {

// Called once on the run path before the JVM is located. Returns in a first
// instance and in numbered mode; ends the process with exit code 0 (through
// exitLauncher) in a second instance in single-instance mode.
void enforceSingleInstance(const InstanceInputs& inputs);

// The instance semaphore name (8-bit; in numbered mode with its number); none
// before enforceSingleInstance has run.
std::optional<std::string> instanceSemaphoreName();

// Brings every visible top-level window of the process to the foreground (and
// its last active pop-up), restoring minimised ones first when `restore` is set.
void activateProcessWindows(DWORD processId, bool restore);

}  // namespace runko::instance
