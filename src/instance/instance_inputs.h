// The package's single-instance settings, read once by start-up and handed to
// enforceSingleInstance.
#pragma once

namespace runko::instance {

struct InstanceInputs {
    bool singleInstance = false;           // a second start ends (key 10005); else numbered names
    bool machineWide = false;              // scope: the whole machine (key 158)
    bool sessionWide = false;              // scope: the session (key 200); neither: the user
    bool activateRunningInstance = false;  // a second start brings the first one's windows forward
};

InstanceInputs readInstanceInputs();

}  // namespace runko::instance
