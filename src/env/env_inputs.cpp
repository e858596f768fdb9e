#include "env/env_inputs.h"

#include "core/config.h"

namespace runko::env {

bool dllDirectoriesWanted() { return core::configInt(core::Key::AddDllDirectories) != 0; }

EnvironmentInputs readEnvironmentInputs() {
    using core::Key;
    EnvironmentInputs inputs;
    core::configString(Key::ApplicationEnvironment, inputs.applicationEnvironment);
    core::configString(Key::NativeLibraryDirectories, inputs.nativeLibraryDirectories);
    inputs.addDllDirectories = dllDirectoriesWanted();
    inputs.includedFileCount = core::configInt(Key::IncludedFileCount);
    inputs.includedFileNames = core::configCopy(Key::IncludedFileNames);
    return inputs;
}

}  // namespace runko::env
