// The package's settings of the launch, read once by start-up and handed to
// launchProgram: the VM option sources, the JVM options' configured part, the
// main arguments, the launcher's configured system properties and the splash
// settings. What only the run can know (the selected runtime, the launch
// state, the private directory) is added when the options are assembled.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "launch/jvm_options.h"
#include "launch/jvm_options_rules.h"
#include "launch/main_arguments_rules.h"
#include "launch/vmoptions.h"

namespace runko::launch {

// The arguments of the runtime jar's splash configuration method.
struct SplashInputs {
    bool configure = false;            // key 108
    bool secondArgument = false;       // key 163
    std::array<std::string, 4> texts;  // keys 10111, 10114, 10118, 10121, at most 1999 bytes each
    std::array<int32_t, 8> values{};   // keys 10109, 10110, 10113, 10115 to 10117, 10120, 10122
};
inline constexpr size_t kSplashTextBuffer = 2000;

struct LaunchInputs {
    VmOptionSources vmOptions;              // the selected version is added at assembly
    JvmOptionInputs jvmOptions;             // the launch state's part is added at assembly
    MainArgumentInputs mainArguments;       // executableKind, errorFile and outputFile: start-up's
    SystemPropertyInputs systemProperties;  // only the configured part: rotation, stop method
    SplashInputs splash;
    std::wstring installationDirectory;  // key 10003 widened: where the installer's helper library lies below
};

// The keys the launch owns. Start-up adds the settings other layers read as
// well: the executable kind, the output and error files with their rotation
// and the out-of-memory choice.
// Filled in place: the struct is large and read once.
void readLaunchInputs(LaunchInputs& inputs);

}  // namespace runko::launch
