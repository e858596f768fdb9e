// The package's service settings for one /install (a new service or an
// update in place): read from the configuration, prepared before the service
// is created (the account's password, the warnings about folders the account
// may not reach) and applied to it afterwards.
#pragma once

#include <windows.h>

#include <string>

#include "service/service_settings.h"

namespace runko::service {

struct ServiceInputs;

StoredServiceSettings storedServiceSettings(const ServiceInputs& inputs);

class InstallSettings {
public:
    InstallSettings(InstallStart verb, const ServiceInputs& inputs);
    ~InstallSettings();
    InstallSettings(const InstallSettings&) = delete;
    InstallSettings& operator=(const InstallSettings&) = delete;

    // False when the install cannot go on (the message is printed).
    bool prepare();
    DWORD startType() const { return configuration_.startType(); }
    // Prints the warnings; false when the service manager refused a setting
    // the service cannot run without (the message is printed).
    bool applyTo(SC_HANDLE service, const std::wstring& dependencies, Installing installing);

private:
    ServiceConfiguration configuration_;
    std::wstring password_;
};

}  // namespace runko::service
