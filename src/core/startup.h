// Start-up and the roles of the executable.
#pragma once

#include <string>
#include <vector>

namespace runko::core {

inline constexpr const wchar_t* kRestartMarker = L"__osd_restart";

// The process-wide flags and values set at start-up.
struct LaunchState {
    std::wstring serviceName;
    bool isService = false;
    bool noRedirection = false;
    char flavour = 0;  // 'r' or 'o'; 0 when none
};
LaunchState& launchState();

void prepareStartup();
// Logs "registering ConsoleCtrlHandler" and installs a handler that logs every
// console event and reports it handled.
void registerConsoleControlHandler();
// The entry point's work: returns the process exit code.
int runLauncher();
// The run path of the service child and the console run. Ends the process:
// with 0 when the application ran, 1 when it could not be launched.
[[noreturn]] void runApplication(std::vector<std::wstring>& arguments, bool consoleHandler);

}  // namespace runko::core
