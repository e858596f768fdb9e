// Checks of one stored value at a time, for what would go wrong only when the
// packaged executable runs: values the launcher or Windows would refuse or
// ignore. The description reader asks them of each value it reads; the
// checks across settings and the installer's reader use them too. Pure text
// logic.
#pragma once

#include <string>

#include "settings.h"

namespace runko::pack {

// Why the stored value of `setting` would not work, or "" when it would.
std::string settingValueProblem(const Setting& setting, const std::string& value);

// Why a text the launcher expands would not expand as meant ("%APPDATA%"
// instead of "${APPDATA}", a misspelt launcher variable), or "".
std::string variableProblem(const std::string& text);

// Why a version bound (min_version, max_version) is not one, or "".
std::string versionBoundProblem(const std::string& bound);

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices on Windows, also with an
// extension ("nul.txt"), and so do the console's CONIN$, CONOUT$ and the
// clock's CLOCK$: writing to one would not create a file.
bool isDeviceName(const std::string& part);

// Why a version condition ("*pattern" or "min-max") can never match, or ""
// when it can.
std::string versionConditionProblem(const std::string& condition);

namespace check_text {

// A stored 8-bit value quoted for a message, as UTF-8.
std::string shown(const std::string& value);
std::string lower(std::string text);
bool isDigit(char c);

}  // namespace check_text

}  // namespace runko::pack
