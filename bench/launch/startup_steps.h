// The steps bench/launch/startup_steps.cpp times, in the order of its results.
#pragma once

#include <array>

namespace runko::bench {

inline const std::array<const char*, 9>& startupStepNames() {
    static const std::array<const char*, 9> names = {
        "log set-up",
        "overlay, first pass (configuration)",
        "private directory cleared",
        "overlay, second pass (messages, localized tables)",
        "locale selection",
        "PATH reduced",
        "Java option variables, working directory",
        "command line split",
        "usage line printed",
    };
    return names;
}

}  // namespace runko::bench
