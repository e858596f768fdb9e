// Checks of a description for what would go wrong only when the packaged
// executable runs: values the launcher or Windows would refuse or ignore, and
// settings that do not fit together. Pure text logic.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "description.h"
#include "settings.h"

namespace runko::pack {

// Why the stored value of `setting` would not work, or "" when it would.
std::string settingValueProblem(const Setting& setting, const std::string& value);

// Why a text the launcher expands would not expand as meant ("%APPDATA%"
// instead of "${APPDATA}", a misspelt launcher variable), or "".
std::string variableProblem(const std::string& text);

// Why a version bound (min_version, max_version) is not one, or "".
std::string versionBoundProblem(const std::string& bound);

// Checks between settings and the included files. Keys in `skipped` were
// refused already, or given under [keys] (written as given, unchecked);
// checks involving them are left out, so one mistake gives one error.
void checkAcrossSettings(const Description& description, const std::set<int32_t>& skipped,
                         std::vector<Diagnostic>& diagnostics);

}  // namespace runko::pack
