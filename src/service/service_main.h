// The service process: the entry the service control dispatcher calls.
#pragma once

#include <windows.h>

namespace runko::service {

void WINAPI serviceMain(DWORD argc, LPWSTR* argv);

}  // namespace runko::service
