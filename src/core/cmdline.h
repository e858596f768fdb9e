// Splitting a command line or an option text into elements.
#pragma once

#include <string>
#include <vector>

namespace runko::core {

// Blanks separate elements; double quotes group and are not copied; two quotes
// right after a closing quote give one literal quote; backslashes are ordinary.
void splitCommandLine(const std::wstring& commandLine, std::vector<std::wstring>& elements);

}  // namespace runko::core
