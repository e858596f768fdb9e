// The service process: started by the service control manager, it supervises
// one run of the service child (a second copy of this executable with the
// restart marker) and passes stop and shutdown on as the stop line "0\n".
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "service/service_inputs.h"
#include "service/supervisor.h"

namespace runko::service {

// The entry the service control dispatcher calls.
void WINAPI serviceMain(DWORD argc, LPWSTR* argv);

// The settings the service main runs with, set before the dispatcher is
// started: the service manager hands the service main no context of ours.
void setServiceMainInputs(const ServiceInputs& inputs);

// Called on the main thread after the service control dispatcher returned.
// The dispatcher returns as soon as the final stopped status is reported,
// while the service main thread still writes its last log lines and then ends
// the process itself; the main thread waits for that (or for the service main
// to return), so the process's exit never runs beside it. Returns at once
// when no service main ran.
void waitForServiceMainEnd();

// The child's command line: the executable (quoted when it holds a space), the
// service name, the further elements of the own command line, the start
// arguments after the first, and the restart marker. Only a space causes
// quoting.
std::wstring childCommandLine(const std::wstring& ownCommandLine, const std::wstring& serviceName,
                              const std::vector<std::wstring>& startArguments);

// The priority class for the child: the 4-byte value named after the service
// under HKLM "SOFTWARE\kelvara\runko\priority", else normal.
DWORD childPriority(const std::wstring& serviceName);

// How a run ended, after "the service " in the service log's last line and
// after the service name in the event log entry.
std::wstring endingText(const RunOutcome& outcome);

}  // namespace runko::service
