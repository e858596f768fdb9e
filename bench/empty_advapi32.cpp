// A reference of the start-up benchmark: the empty program that also imports
// ADVAPI32 (as runko.exe does: registry, services, security), so the table
// shows what loading that library alone costs.
#include <windows.h>

int main() { return RegCloseKey(nullptr) == ERROR_SUCCESS ? 1 : 0; }
