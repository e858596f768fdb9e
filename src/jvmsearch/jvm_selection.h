// The Java runtime chosen by the JVM search, as later steps need it. Written
// once per process by the search and the library loader, read afterwards.
#pragma once

#include <cstdint>
#include <string>

namespace runko::jvmsearch {

// The selected runtime's home in 8-bit form: the directory of its java.exe
// followed by "\.."; empty while no runtime has been selected.
const std::string& jvmHome();
void setJvmHome(const std::string& home);

// The selected runtime's version text ("17.0.2"); empty while none.
const std::string& selectedJavaVersion();

// Sets the JVM home (the executable's bin directory followed by "\..") and the
// selected version from the executable the search settled on.
void recordJvmSelection(const std::string& executablePath, const std::string& versionText);

// The minimum version (key 126) names a release before 1.8, such as 1.6 or
// 1.7.0_80.
bool oldRuntimeMinimum();
void setOldRuntimeMinimum(bool value);

// The JVM library was loaded from a runtime of a previous installation.
bool fromPreviousInstallation();
void setFromPreviousInstallation(bool value);

// The bin directory from which the JVM library was loaded (jli.dll lies there);
// empty while none loaded.
const std::string& jvmBinDirectory();
void setJvmBinDirectory(const std::string& directory);

// The loaded library's JNI_CreateJavaVM entry; null until it was found.
using CreateJavaVmEntry = int32_t (*)(void** vm, void** env, void* arguments);
CreateJavaVmEntry createJavaVmEntry();
void setCreateJavaVmEntry(CreateJavaVmEntry entry);

}  // namespace runko::jvmsearch
