// A reference of the launch benchmark: the empty program that also imports
// USER32 and SHELL32, as the stand-in jvm.dll does (and a runtime's real
// jvm.dll imports USER32), so the table shows what loading them alone costs.
#include <windows.h>

#include <shellapi.h>

int main() {
    int count = 0;
    HLOCAL arguments = CommandLineToArgvW(L"x", &count);
    LocalFree(arguments);
    return GetDesktopWindow() ? 0 : 1;
}
