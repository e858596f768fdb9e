#include "service/service_inputs.h"

#include "core/config.h"

namespace runko::service {

OutputFileSettings readOutputFileSettings() {
    using core::Key;
    OutputFileSettings settings;
    settings.passOutputFile = core::configInt(Key::PassOutputFile) != 0;
    if (settings.passOutputFile) core::configWString(Key::OutputFile, settings.outputFile);
    settings.passErrorFile = core::configInt(Key::PassErrorFile) != 0;
    if (settings.passErrorFile) core::configWString(Key::ErrorFile, settings.errorFile);
    core::configString(Key::RotationMaxSize, settings.rotationMaxSize);
    core::configString(Key::RotationKeep, settings.rotationKeep);
    return settings;
}

bool exitsOnOutOfMemory() { return core::configCopy(core::Key::OnOutOfMemory) == "exit"; }

std::string configuredAccount() { return core::configCopy(core::Key::ServiceAccount); }

}  // namespace runko::service
