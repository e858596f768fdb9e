#include "env/env_inputs.h"

#include "core/config.h"

namespace runko::env {

bool dllDirectoriesWanted() { return core::configInt(core::Key::AddDllDirectories) != 0; }

void readEnvironmentInputs(EnvironmentInputs& inputs) {
    using core::Key;
    core::configString(Key::ApplicationEnvironment, inputs.applicationEnvironment);
    core::configString(Key::NativeLibraryDirectories, inputs.nativeLibraryDirectories);
    inputs.addDllDirectories = dllDirectoriesWanted();
    inputs.includedFileCount = core::configInt(Key::IncludedFileCount);
    core::configString(Key::IncludedFileNames, inputs.includedFileNames);
}

}  // namespace runko::env
