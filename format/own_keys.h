// Configuration keys of runko's own, for settings beyond the launcher's
// original key set. Each range belongs to one group of settings; a key is
// never reused for another meaning, and no original key lies in 30000-30119.
//
//   30000-30019  supervision of the service child: stop timeout, service log,
//                the in-process restart policy
//   30020-30079  service registration: start type, display name, recovery,
//                account, environment, output file rotation
//   30080-30099  packager readability
//   30100-30119  anything else
//
// A package without these keys behaves as before: an absent key reads as
// empty text or 0.
#pragma once

#include <cstdint>

namespace runko::format {

// int: seconds a stop waits for the application after the stop line before
// the service ends it by force; 0 (or absent) waits as long as it needs.
inline constexpr int32_t kKeyStopTimeout = 30000;
// text: the service log's path, relative to the executable's folder; empty
// for "<executable name>.service.log" beside the executable.
inline constexpr int32_t kKeyServiceLog = 30001;

}  // namespace runko::format
