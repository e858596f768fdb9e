// The verbs that reach the running Java application through its service:
// /thread-dump, /pause and /continue. Each prints short English lines on
// standard output and returns the process exit code.
#pragma once

namespace runko::service {

struct ServiceLogInputs;

// Asks the service for a thread dump of its Java side (the control code
// kThreadDumpControl) and waits until the service log holds it: 0 with its
// place, 1 when the service is not running or no dump came.
int threadDumpService(const ServiceLogInputs& serviceLog);
// Pause and continue: 0 when the service reached paused (running), 1 when it
// does not accept them or did not get there.
int pauseService();
int continueService();

}  // namespace runko::service
