#include "service/readiness.h"

#include <winsock2.h>

#include "core/config.h"

namespace runko::service {
namespace {

constexpr int32_t kDefaultStartTimeoutSeconds = 30;
constexpr int32_t kLongestStartTimeoutSeconds = 24 * 3600;

}  // namespace

ReadyMode readyModeFrom(const std::string& text) {
    if (text == "notify") return ReadyMode::Notify;
    if (text == "port") return ReadyMode::Port;
    return ReadyMode::Started;
}

ReadySettings readySettings() {
    ReadySettings settings;
    std::string mode;
    core::configString(core::Key::ServiceReady, mode);
    settings.mode = readyModeFrom(mode);
    const int32_t port = core::configInt(core::Key::ServiceReadyPort);
    settings.port = port > 0 && port <= 65535 ? static_cast<unsigned short>(port) : 0;
    // A port mode without a port could never be ready: it stays "started".
    if (settings.mode == ReadyMode::Port && settings.port == 0) settings.mode = ReadyMode::Started;
    std::string timeout;
    core::configString(core::Key::ServiceStartTimeout, timeout);
    int32_t seconds = timeout.empty() ? kDefaultStartTimeoutSeconds : core::configInt(core::Key::ServiceStartTimeout);
    if (seconds <= 0) seconds = kDefaultStartTimeoutSeconds;
    if (seconds > kLongestStartTimeoutSeconds) seconds = kLongestStartTimeoutSeconds;
    settings.startTimeoutMs = DWORD(seconds) * 1000;
    return settings;
}

const wchar_t* readyModeName(ReadyMode mode) {
    switch (mode) {
        case ReadyMode::Notify:
            return L"notify";
        case ReadyMode::Port:
            return L"port";
        case ReadyMode::Started:
            break;
    }
    return L"started";
}

bool portAnswers(unsigned short port, DWORD timeoutMs) {
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) return false;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return false;
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool answered = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!answered && WSAGetLastError() == WSAEWOULDBLOCK) {
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        timeval wait{LONG(timeoutMs / 1000), LONG(timeoutMs % 1000 * 1000)};
        answered = select(0, nullptr, &writable, &failed, &wait) > 0 && FD_ISSET(s, &writable) && !FD_ISSET(s, &failed);
    }
    closesocket(s);
    return answered;
}

}  // namespace runko::service
