/*
 * Turns version texts into lists of numbers and compares those lists from the front, the first
 * difference deciding. The text-based functions parse first and hand over to the component
 * functions, but the early-access test searches the raw text, because parsing reduces a token such
 * as "ea" to 0. No state is kept between calls.
 */
#include "java_version.h"

#include <limits>

namespace runko::format {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int32_t leadingNumber(const std::string& token) {
    constexpr int64_t kLargest = std::numeric_limits<int32_t>::max();
    int64_t value = 0;
    for (char c : token) {
        if (!isDigit(c)) break;
        value = value * 10 + (c - '0');
        // Checking after each digit keeps value at or below 2147483647 before the next
        // multiplication by 10, so the 64-bit arithmetic cannot overflow however long the token
        // is.
        if (value > kLargest) return int32_t(kLargest);
    }
    return int32_t(value);
}

}  // namespace

bool isVersionSeparator(char c) { return c == '.' || c == '_' || c == '-' || c == '+'; }

VersionComponents parseVersion(const std::string& text) {
    VersionComponents components;
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && isVersionSeparator(text[pos])) ++pos;
        if (pos == text.size()) break;
        size_t end = pos;
        while (end < text.size() && !isVersionSeparator(text[end])) ++end;
        components.push_back(leadingNumber(text.substr(pos, end - pos)));
        pos = end;
    }
    return components;
}

bool checkVersionBound(const VersionComponents& bound, const VersionComponents& candidate, bool isMaximum,
                       bool prefixMode) {
    for (size_t i = 0; i < bound.size(); ++i) {
        if (i >= candidate.size() && prefixMode) return true;
        // In exact mode missing components count as 0: 17 meets a minimum of 17.0.0, but 1.8 fails
        // 1.8.0_200, where 0 is compared with 200.
        const int32_t have = i < candidate.size() ? candidate[i] : 0;
        const int32_t limit = bound[i];
        if (have == limit) continue;
        const bool beyondInAllowedDirection = isMaximum ? have < limit : have > limit;
        return beyondInAllowedDirection;
    }
    // Each component of the bound matched, so further candidate components are ignored: 17.0.9
    // passes a maximum of 17.
    return true;
}

bool versionWithinBounds(const VersionComponents& version, const VersionComponents& minimum,
                         const VersionComponents& maximum) {
    return checkVersionBound(minimum, version, false, false) && checkVersionBound(maximum, version, true, false);
}

bool versionFamilyAllowed(const std::string& text, const VersionComponents& minimum, const VersionComponents& maximum) {
    const VersionComponents version = parseVersion(text);
    return checkVersionBound(minimum, version, false, true) && checkVersionBound(maximum, version, true, true);
}

bool isEarlyAccessVersion(const std::string& text) {
    return text.find("beta") != std::string::npos || text.find("-ea") != std::string::npos ||
           text.find("-rc") != std::string::npos;
}

bool isNewerComponents(const VersionComponents& a, const VersionComponents& b) {
    for (size_t i = 0; i < a.size(); ++i) {
        // Being longer is enough here: 17.0 is newer than 17, although an exact bound check treats
        // the two as equal.
        if (i >= b.size()) return true;
        if (a[i] != b[i]) return a[i] > b[i];
    }
    return false;
}

bool isNewerVersion(const std::string& a, const std::string& b) {
    return isNewerComponents(parseVersion(a), parseVersion(b));
}

bool isOldRuntimeMinimum(const VersionComponents& minimum) {
    return minimum.size() >= 2 && minimum[0] == 1 && minimum[1] < 8;
}

}  // namespace runko::format
