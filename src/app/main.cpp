// runko.exe: runs a Java application as a Windows service or in the console.
// The entry point takes nothing from the runtime's argument vector: the launcher
// reads its UTF-16 command line from the system.
#include <cstdlib>

#include "app/startup.h"

// libstdc++'s default terminate handler names the type of an uncaught
// exception through the demangler, which would be a large part of the image.
// This definition takes its place (the library's is then never linked): the
// launcher catches what it throws, and an exception that still escapes ends
// the process with abort(), as the library's handler does after printing.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

int main() { return runko::app::runLauncher(); }
