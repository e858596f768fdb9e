// runko.exe: runs a Java application as a Windows service or in the console.
// The entry point takes nothing from the runtime's argument vector: the launcher
// reads its UTF-16 command line from the system.
#include "app/startup.h"

int main() { return runko::app::runLauncher(); }
