// The files a service keeps beside its service log carry the executable's and
// the service's names, so services installed from one package under
// different names never share one.
#pragma once

#include <string>

namespace runko::service {

// "<folder of the service log>\<executable's name without .exe>.<service name><suffix>", the service
// name as the service log's default name writes it.
std::wstring fileBesideServiceLog(const std::wstring& serviceLogPath, const std::wstring& exePath,
                                  const std::wstring& serviceName, const wchar_t* suffix);

}  // namespace runko::service
