// Loading the JVM library (jvm.dll) of a validated java.exe into this process:
// the bin directory goes in front of PATH and into the DLL search directories,
// the library is looked for in the configured subdirectory and the usual ones,
// and everything is undone when nothing loaded.
#pragma once

#include <windows.h>

#include <string>

#include "core/launch_state.h"

namespace runko::jvmsearch {

// Tried in this order below the bin directory (after the package's own, when set).
inline constexpr const char* kJvmSubdirectories[] = {"server", "client", "j9vm", "hotspot", "jrockit"};

// What loading takes from the package, read by start-up (in SearchSettings).
struct LoadSettings {
    bool addDllDirectories = false;  // key 154: the bin folder becomes a DLL search directory
    std::string jvmSubdirectory;     // key 152, at most 199 bytes: tried first
};
inline constexpr size_t kJvmSubdirectoryBuffer = 200;

// The executable's bin directory, then the "..\jre\bin" of an older JDK layout.
// The bin directory the library came from is recorded in `selection`.
HMODULE loadJvmForJavaExe(const std::string& executablePath, const LoadSettings& load, core::JvmSelection& selection);
HMODULE loadJvmFromBinDir(const std::string& executablePath, const LoadSettings& load, core::JvmSelection& selection);
HMODULE tryJvmDll(const std::string& binDirectory, const std::string& subdirectory, const LoadSettings& load,
                  core::JvmSelection& selection);
// Stores the JNI_CreateJavaVM entry of the library in `selection`; false
// without a handle or entry.
bool findCreateJavaVM(HMODULE library, core::JvmSelection& selection);

}  // namespace runko::jvmsearch
