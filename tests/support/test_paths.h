// Where the tests find the build's programs.
#pragma once

#include <string>

namespace runko::test {

// The directory holding the test executable (the build's bin folder), with a
// trailing backslash. runko.exe and the stand-ins are built there too.
std::wstring binDirectory();
std::wstring runkoExe();

}  // namespace runko::test
