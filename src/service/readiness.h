// When a start is done: the service.ready settings and the port check.
#pragma once

#include <windows.h>

#include <string>

namespace runko::service {

enum class ReadyMode {
    Started,  // the child exists (the default)
    Notify,   // the Java side said so (com.runko.service.Service.ready())
    Port,     // 127.0.0.1:port accepts a connection
};

struct ReadySettings {
    ReadyMode mode = ReadyMode::Started;
    unsigned short port = 0;
    DWORD startTimeoutMs = 30000;
};

// From a service.ready text: "notify" and "port" name their modes; anything
// else, the absent setting included, is "started".
ReadyMode readyModeFrom(const std::string& text);
// A readable name for log lines and messages.
const wchar_t* readyModeName(ReadyMode mode);

// True when 127.0.0.1:port accepts a connection within `timeoutMs`; the
// connection is closed at once.
bool portAnswers(unsigned short port, DWORD timeoutMs);

}  // namespace runko::service
