#include "service/readiness.h"

#include <winsock2.h>

namespace runko::service {
ReadyMode readyModeFrom(const std::string& text) {
    if (text == "notify") return ReadyMode::Notify;
    if (text == "port") return ReadyMode::Port;
    return ReadyMode::Started;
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
