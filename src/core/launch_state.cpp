#include "core/launch_state.h"

namespace runko::core {

LaunchState& launchState() {
    static LaunchState state;
    return state;
}

}  // namespace runko::core
