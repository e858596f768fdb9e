/*
 * Holds the process-wide launch state in function-local statics, each built on first use.
 */
#include "core/launch_state.h"

namespace runko::core {

LaunchState& launchState() {
    static LaunchState state;
    return state;
}

JvmSelection& jvmSelection() {
    static JvmSelection selection;
    return selection;
}

const std::string& jvmHome() { return jvmSelection().home; }

}  // namespace runko::core
