// The package's settings of the environment and the included files, read once
// by start-up and handed to the run path's environment steps.
#pragma once

#include <string>

namespace runko::env {

struct EnvironmentInputs {
    std::string applicationEnvironment;    // "NAME=value" lines (key 30030)
    std::string nativeLibraryDirectories;  // ";"-separated, expanded when applied (key 10004)
    bool addDllDirectories = false;        // key 154
    int includedFileCount = 0;             // key 2002
    std::string includedFileNames;         // key 2003, ";"-separated
};

// Filled in place (start-up's struct), as the other layers' readers.
void readEnvironmentInputs(EnvironmentInputs& inputs);

// Key 154: the native library directories and the runtime's bin folder become
// DLL search directories. The JVM search, which loads the runtime, asks too.
bool dllDirectoriesWanted();

}  // namespace runko::env
