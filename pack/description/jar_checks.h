// Checks of a description against the jars it packs and the runtime packaged
// beside it: what the launcher would only find out when the service starts,
// where a service shows nothing. Run on a description without errors, after
// the included sources were found.
#pragma once

#include <vector>

#include "description.h"

namespace runko::pack {

// The main class is in the jars the package carries or names (an error when
// it is in none of them, a warning when it could still come from a folder or
// variable at run time); an included jar no class or module path reaches is a
// warning; included application jars that move to the module path with a
// class-path main class are an error.
void checkApplicationJars(const Description& description, std::vector<Diagnostic>& diagnostics);

// A version bound that excludes a runtime packaged in a search location
// beside the description (its `release` file tells the version) is an error.
void checkPackagedRuntime(const Description& description, std::vector<Diagnostic>& diagnostics);

}  // namespace runko::pack
