// Loading the JVM library (jvm.dll) of a validated java.exe into this process:
// the bin directory goes in front of PATH and into the DLL search directories,
// the library is looked for in the configured subdirectory and the usual ones,
// and everything is undone when nothing loaded.
#pragma once

#include <windows.h>

#include <string>

namespace runko::jvmsearch {

// Tried in this order below the bin directory (after key 152, when set).
inline constexpr const char* kJvmSubdirectories[] = {"server", "client", "j9vm", "hotspot", "jrockit"};

// The executable's bin directory, then the "..\jre\bin" of an older JDK layout.
HMODULE loadJvmForJavaExe(const std::string& executablePath);
HMODULE loadJvmFromBinDir(const std::string& executablePath);
HMODULE tryJvmDll(const std::string& binDirectory, const std::string& subdirectory);
// Before Windows 10 a runtime's own ucrtbase.dll is loaded first.
void preloadUcrtbase(const std::string& binDirectory);
// Stores the JNI_CreateJavaVM entry of the library; false without a handle or
// entry.
bool findCreateJavaVM(HMODULE library);

}  // namespace runko::jvmsearch
