// The Java version rules of the JVM search. They live in the format library,
// shared with runko-pack's checks of the version bounds, and are used here by
// these names.
#pragma once

#include "java_version.h"

namespace runko::jvmsearch {

using format::checkVersionBound;
using format::isEarlyAccessVersion;
using format::isNewerComponents;
using format::isNewerVersion;
using format::isOldRuntimeMinimum;
using format::parseVersion;
using format::VersionComponents;
using format::versionFamilyAllowed;
using format::versionWithinBounds;

}  // namespace runko::jvmsearch
