// Checks across the settings of a description, for what would go wrong only
// when the packaged executable runs: settings that do not fit together, and
// paths that name no included file. Pure text logic.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "description_types.h"
#include "settings.h"

namespace runko::pack {

// Checks between settings and the included files. Keys in `skipped` were
// refused already, or given under [keys] (written as given, unchecked);
// checks involving them are left out, so one mistake gives one error.
void checkAcrossSettings(const Description& description, const std::set<int32_t>& skipped,
                         std::vector<Diagnostic>& diagnostics);

}  // namespace runko::pack
