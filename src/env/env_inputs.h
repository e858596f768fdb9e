// The package's settings of the environment and the included files, read once
// by start-up and handed to the run path's environment steps.
#pragma once

#include <string>

namespace runko::env {

struct EnvironmentInputs {
    std::string applicationEnvironment;    // "NAME=value" lines (key 30030)
    std::string nativeLibraryDirectories;  // ";"-separated, expanded when applied (key 10004)
    bool addDllDirectories = false;        // key 154: start-up reads it, the JVM search needs it too
    int includedFileCount = 0;             // key 2002
    std::string includedFileNames;         // key 2003, ";"-separated
};

// Everything but addDllDirectories, which start-up fills.
EnvironmentInputs readEnvironmentInputs();

}  // namespace runko::env
