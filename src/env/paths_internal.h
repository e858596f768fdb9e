// Pieces of the path utilities that the unit tests drive directly.
#pragma once

#include <functional>
#include <string>

namespace runko::env {

struct ExecutablePaths {
    std::wstring wide;   // long form
    std::string narrow;  // usable by 8-bit file calls
};

// The executable's two paths from its UTF-16 module name: the long form, and as
// 8-bit path the long form when it converts without loss, else the 8.3 short
// form, else the command interpreter's short form, else what systemNarrowName
// gives (the system's 8-bit module name). Doubled backslashes are collapsed.
ExecutablePaths resolveExecutablePaths(const std::wstring& moduleName,
                                       const std::function<std::string()>& systemNarrowName);

// The variable through which shortPathViaShell hands the path to cmd.exe.
inline constexpr const wchar_t* kShellPathVariable = L"RUNKO_SHORT_PATH_OF";

}  // namespace runko::env
