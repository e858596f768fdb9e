#include "instance/instance_inputs.h"

#include "core/config.h"

namespace runko::instance {

InstanceInputs readInstanceInputs() {
    using core::Key;
    InstanceInputs inputs;
    inputs.singleInstance = core::configInt(Key::SingleInstance) != 0;
    inputs.machineWide = core::configInt(Key::InstanceScopeMachine) != 0;
    inputs.sessionWide = core::configInt(Key::InstanceScopeSession) != 0;
    inputs.activateRunningInstance = core::configInt(Key::ActivateRunningInstance) != 0;
    return inputs;
}

}  // namespace runko::instance
