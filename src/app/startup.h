// Start-up and the roles of the executable.
#pragma once

#include <string>
#include <vector>

#include "service/service_inputs.h"

namespace runko::app {

void prepareStartup();
// The entry point's work: returns the process exit code.
int runLauncher();
// The run path of the service child and the console run. Ends the process:
// with 0 when the application ran, 1 when it could not be launched.
[[noreturn]] void runApplication(std::vector<std::wstring>& arguments, bool consoleHandler,
                                 const service::ServiceInputs& serviceInputs);

}  // namespace runko::app
