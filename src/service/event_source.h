// The service's event source: the key "<service name>" below HKLM
// "SYSTEM\CurrentControlSet\Services\EventLog\Application", registered by
// /install and removed by /uninstall, names the executable as its message
// file. The executable carries a message table (app/event_messages.mc) with
// one message that is its single insertion string, so the Event Viewer shows
// what the service wrote instead of "The description for Event ID ... cannot
// be found".
#pragma once

#include <windows.h>

#include <string>

namespace runko::service {

// The id of the message table's one message ("%1"); every entry the service
// writes uses it.
inline constexpr DWORD kEventMessageId = 1;

// What /install writes for the source.
struct EventSourceValues {
    std::wstring key;          // below HKEY_LOCAL_MACHINE
    std::wstring messageFile;  // EventMessageFile (REG_SZ: the path is not expanded)
    DWORD typesSupported = 0;  // TypesSupported
};
EventSourceValues eventSourceValues(const std::wstring& serviceName, const std::wstring& exePath);

// Creates or updates the source; false with the system error as last error.
bool registerEventSource(const std::wstring& serviceName, const std::wstring& exePath);
// Removes the source when it names `exePath` (never another program's source
// of the same name); true when none is left of ours.
bool removeEventSource(const std::wstring& serviceName, const std::wstring& exePath);

}  // namespace runko::service
