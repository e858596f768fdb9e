// runko.exe: runs a Java application as a Windows service or in the console.
// The entry point takes nothing from the runtime's argument vector: the launcher
// reads its UTF-16 command line from the system.
#include <cstdlib>
#include <exception>
#include <functional>

#include "app/startup.h"

// libstdc++'s default terminate handler names the type of an uncaught
// exception through the demangler, which would be a large part of the image.
// This definition takes its place (the library's is then never linked): the
// launcher catches what it throws, and an exception that still escapes ends
// the process with abort(), as the library's handler does after printing.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

// The library's containers, strings and threads report a failure (a length
// past the maximum, an index out of range, a thread or lock the system refused)
// through these functions, which throw. Nothing in the launcher catches what
// they throw, so the throw ends in std::terminate and the handler above; these
// definitions take the library's place and go there at once. The library's
// own would bring its exception classes and, through their messages, a second
// (reference-counted) string implementation, about 40 KB of the image.
namespace std {
void __throw_bad_exception() { std::terminate(); }
void __throw_bad_alloc() { std::terminate(); }
void __throw_bad_array_new_length() { std::terminate(); }
void __throw_bad_cast() { std::terminate(); }
void __throw_bad_typeid() { std::terminate(); }
void __throw_logic_error(const char*) { std::terminate(); }
void __throw_domain_error(const char*) { std::terminate(); }
void __throw_invalid_argument(const char*) { std::terminate(); }
void __throw_length_error(const char*) { std::terminate(); }
void __throw_out_of_range(const char*) { std::terminate(); }
void __throw_out_of_range_fmt(const char*, ...) { std::terminate(); }
void __throw_runtime_error(const char*) { std::terminate(); }
void __throw_range_error(const char*) { std::terminate(); }
void __throw_overflow_error(const char*) { std::terminate(); }
void __throw_underflow_error(const char*) { std::terminate(); }
void __throw_system_error(int) { std::terminate(); }
void __throw_bad_function_call() { std::terminate(); }
}  // namespace std

int main() { return runko::app::runLauncher(); }
