// The process-wide launch state (the flags and values set at start-up) and the
// type of what the JVM search selects for the launch (the selected runtime's
// home and version, two flags, the directory the JVM library came from and the
// loaded library's JNI_CreateJavaVM entry). The selection is no global: start-up
// owns it, the search fills it, the launch reads it.
#pragma once

#include <string>

namespace runko::core {

// The last argument that makes a started copy of the executable a service child.
inline constexpr const wchar_t* kRestartMarker = L"__osd_restart";

struct LaunchState {
    std::wstring serviceName;
    bool isService = false;
    bool noRedirection = false;
    char flavour = 0;  // 'r' or 'o'; 0 when none
    // Key 107 (format::ExecutableKind), read with the message tables: it
    // decides the error display before any layer runs.
    int32_t executableKind = 0;
};
LaunchState& launchState();

// JNI_CreateJavaVM(JavaVM**, void** env, void* initArgs), as exported by jvm.dll.
using CreateJavaVmFunction = long(__stdcall*)(void** vm, void** env, void* initArgs);

struct JvmSelection {
    // The directory of the selected java.exe followed by "\.." (8-bit); empty
    // while no runtime has been selected.
    std::string home;
    // The selected runtime's version text, e.g. "17.0.2" or "1.8.0_392".
    std::string version;
    // The runtime came from an earlier installation (type I source).
    bool previousInstallation = false;
    // The minimum version asks for a runtime older than 1.8.
    bool oldRuntimeMinimum = false;
    // The bin directory the JVM library was loaded from (jli.dll lies there);
    // empty while none loaded.
    std::string binDirectory;
    CreateJavaVmFunction createJavaVm = nullptr;
};

}  // namespace runko::core
