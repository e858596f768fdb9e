// The Java version rules: splitting a version text into numbers, comparing it
// with a bound, and deciding which of two versions is newer. The launcher's JVM
// search and runko-pack's checks of min_version and max_version use these, so
// a package is judged by the rules that will run it. Pure text logic.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace runko::format {

// The numbers of a version text ("1.8.0_292" gives 1, 8, 0, 292). Empty: no
// version, and for a bound no limit.
using VersionComponents = std::vector<int32_t>;

// ".", "_", "-" and "+": the characters between a version's numbers.
bool isVersionSeparator(char c);

// Splits at any of "._-+" (runs and leading or trailing separators give no
// empty tokens); each token is the decimal number of its leading digits, 0 when
// it has none. A number too large for 32 bits reads as the largest one.
VersionComponents parseVersion(const std::string& text);

// Whether the candidate satisfies the bound (inclusive; the bound constrains
// only as many components as it has). In prefix mode a candidate that runs out
// while it still matches passes ("1.8" against a minimum of 1.8.0_200).
bool checkVersionBound(const VersionComponents& bound, const VersionComponents& candidate, bool isMaximum,
                       bool prefixMode);

// Both bounds in exact mode; no early-access test.
bool versionWithinBounds(const VersionComponents& version, const VersionComponents& minimum,
                         const VersionComponents& maximum);

// Both bounds in prefix mode, for registry subkey names such as 1.8 or 17.
bool versionFamilyAllowed(const std::string& text, const VersionComponents& minimum, const VersionComponents& maximum);

// "beta", "-ea" or "-rc" anywhere in the text (case-sensitive).
bool isEarlyAccessVersion(const std::string& text);

// Whether a is strictly newer than b: components compared from the first, a
// longer version with an equal beginning is newer, an empty a is never newer.
bool isNewerComponents(const VersionComponents& a, const VersionComponents& b);
bool isNewerVersion(const std::string& a, const std::string& b);

// A minimum such as 1.6 or 1.7.0_80: at least two components, 1 and below 8.
bool isOldRuntimeMinimum(const VersionComponents& minimum);

}  // namespace runko::format
