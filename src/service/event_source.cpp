#include "service/event_source.h"

#include "platform/handles.h"

namespace runko::service {
namespace {

constexpr const wchar_t* kApplicationLog = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

bool setValue(HKEY key, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    const LONG status = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
    SetLastError(DWORD(status));
    return status == ERROR_SUCCESS;
}

// The EventMessageFile of an existing source; none when it cannot be read.
std::wstring registeredMessageFile(const std::wstring& keyPath) {
    platform::UniqueHkey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) {
        return L"";
    }
    std::wstring buffer(32768, L'\0');
    DWORD size = DWORD((buffer.size() - 1) * sizeof(wchar_t));
    DWORD type = 0;
    if (RegQueryValueExW(key.get(), L"EventMessageFile", nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                         &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return L"";
    }
    std::wstring text = buffer.substr(0, size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

}  // namespace

EventSourceValues eventSourceValues(const std::wstring& serviceName, const std::wstring& exePath) {
    return EventSourceValues{kApplicationLog + serviceName, exePath,
                             EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE};
}

bool registerEventSource(const std::wstring& serviceName, const std::wstring& exePath) {
    const EventSourceValues values = eventSourceValues(serviceName, exePath);
    platform::UniqueHkey key;
    const LONG created = RegCreateKeyExW(HKEY_LOCAL_MACHINE, values.key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_SET_VALUE, nullptr, key.put(), nullptr);
    if (created != ERROR_SUCCESS) {
        SetLastError(DWORD(created));
        return false;
    }
    const DWORD fileBytes = DWORD((values.messageFile.size() + 1) * sizeof(wchar_t));
    return setValue(key.get(), L"EventMessageFile", REG_SZ, values.messageFile.c_str(), fileBytes) &&
           setValue(key.get(), L"TypesSupported", REG_DWORD, &values.typesSupported, sizeof values.typesSupported);
}

bool removeEventSource(const std::wstring& serviceName, const std::wstring& exePath) {
    const EventSourceValues values = eventSourceValues(serviceName, exePath);
    const std::wstring registered = registeredMessageFile(values.key);
    if (registered.empty() || _wcsicmp(registered.c_str(), exePath.c_str()) != 0) return true;
    const LONG status = RegDeleteKeyW(HKEY_LOCAL_MACHINE, values.key.c_str());
    SetLastError(DWORD(status));
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

}  // namespace runko::service
