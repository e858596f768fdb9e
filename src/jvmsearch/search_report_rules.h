// What the "no JVM found" message adds to its text: the versions the package
// accepts, the places the search looked in and the runtimes it turned down,
// so that the message alone (also in a service log without RUNKO_LOG) tells
// what to install or set. Pure text logic.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace runko::jvmsearch {

struct SearchReport {
    std::string minimum;                                          // java.min_version as configured; "" for none
    std::string maximum;                                          // java.max_version as configured; "" for none
    std::vector<std::string> places;                              // in search order, each once
    std::vector<std::pair<std::string, std::string>> turnedDown;  // path, reason
};

// A place the search looked in, once.
void addSearchedPlace(SearchReport& report, const std::string& place);

// The runtimes listed at most; the rest are counted.
inline constexpr size_t kTurnedDownListed = 8;

// Lines that follow the message, each ending in a line break:
//   This program needs a 64-bit Java runtime, version 17 to 21.
//   Searched: C:\app\jre; the variable JAVA_HOME; the PATH.
//   Turned down: C:\old\bin\java.exe (version 11.0.2 below the minimum 17 (java.min_version)).
std::string noJvmDetails(const SearchReport& report);

}  // namespace runko::jvmsearch
