#include "service/control_channel.h"

#include <ws2tcpip.h>

#include <chrono>
#include <cstdio>

#include "diag/log.h"

// RtlGenRandom, exported by advapi32 as SystemFunction036.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

namespace runko::service {
namespace {

// A connection must say hello within this time, or it is closed.
constexpr DWORD kHelloWaitMs = 10000;
constexpr size_t kLongestLine = 64 * 1024;
constexpr const char* kProtocolVersion = "1";

bool startWinsock() {
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

std::string randomToken() {
    unsigned char bytes[16] = {};
    if (!SystemFunction036(bytes, sizeof bytes)) return {};
    std::string token;
    char hex[3];
    for (unsigned char b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        token += hex;
    }
    return token;
}

void closeSocket(SOCKET& socket) {
    if (socket != INVALID_SOCKET) closesocket(socket);
    socket = INVALID_SOCKET;
}

}  // namespace

bool parseReplyLine(const std::string& line, unsigned& id, bool& ok, size_t& textLines, std::string& reason) {
    unsigned long parsedId = 0;
    char* end = nullptr;
    parsedId = std::strtoul(line.c_str(), &end, 10);
    if (end == line.c_str() || *end != ' ' || parsedId == 0) return false;
    const std::string rest = end + 1;
    textLines = 0;
    reason.clear();
    if (rest == "ok" || rest.rfind("ok ", 0) == 0) {
        ok = true;
        if (rest.size() > 3) {
            char* countEnd = nullptr;
            const unsigned long count = std::strtoul(rest.c_str() + 3, &countEnd, 10);
            if (*countEnd != '\0' || count > 1000000) return false;
            textLines = count;
        }
    } else if (rest.rfind("refused", 0) == 0) {
        ok = false;
        reason = rest.size() > 8 ? rest.substr(8) : "refused";
    } else {
        return false;
    }
    id = unsigned(parsedId);
    return true;
}

HealthProof healthProofOf(const ChannelReply& reply) {
    HealthProof proof;
    if (!reply.answered) return proof;
    if (reply.ok) {
        proof.answer = HealthAnswer::Healthy;
        if (!reply.lines.empty()) proof.text = reply.lines.front();
        return proof;
    }
    proof.answer = reply.reason.rfind("unknown verb", 0) == 0 ? HealthAnswer::NotKnown : HealthAnswer::Unwell;
    proof.text = reply.reason;
    return proof;
}

ControlChannel::~ControlChannel() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        closing_ = true;
        changed_.notify_all();
    }
    // Closing the sockets ends the blocked accept or receive of the thread.
    closeSocket(listener_);
    if (connection_ != INVALID_SOCKET) shutdown(connection_, SD_BOTH);
    if (thread_.joinable()) thread_.join();
    closeSocket(connection_);
}

bool ControlChannel::listen() {
    token_ = randomToken();
    if (token_.empty() || !startWinsock()) {
        diag::logError(L"control channel: no random token or no Winsock");
        return false;
    }
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int length = sizeof address;
    if (listener_ == INVALID_SOCKET || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = WSAGetLastError();
        diag::logError(L"control channel: cannot listen on 127.0.0.1 (%d)", error);
        closeSocket(listener_);
        return false;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
    return true;
}

std::string ControlChannel::announcement() const {
    return "runko-channel " + std::to_string(port_) + " " + token_ + "\n";
}

void ControlChannel::setRequestWriter(std::function<bool(const std::string&)> writer) {
    std::lock_guard<std::mutex> guard(lock_);
    writeRequest_ = std::move(writer);
}

bool ControlChannel::connected() {
    std::lock_guard<std::mutex> guard(lock_);
    return connected_;
}

bool ControlChannel::ready() {
    std::lock_guard<std::mutex> guard(lock_);
    return ready_;
}

bool ControlChannel::accepts(unsigned code) {
    std::lock_guard<std::mutex> guard(lock_);
    return accepted_.count(code) != 0;
}

void ControlChannel::serve() {
    if (!takeConnection()) return;
    diag::logMessage(L"control channel connected");
    {
        std::lock_guard<std::mutex> guard(lock_);
        connected_ = true;
    }
    std::string line;
    while (readLine(line)) handleLine(line);
    std::lock_guard<std::mutex> guard(lock_);
    connected_ = false;
    changed_.notify_all();
}

// Accepts connections until one says hello with the token; the others are
// closed. The listener is closed then: one run, one connection.
bool ControlChannel::takeConnection() {
    const std::string hello = "hello " + token_ + " " + kProtocolVersion;
    for (;;) {
        SOCKET accepted = accept(listener_, nullptr, nullptr);
        if (accepted == INVALID_SOCKET) return false;
        const DWORD timeout = kHelloWaitMs;
        setsockopt(accepted, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
        connection_ = accepted;
        buffer_.clear();
        std::string line;
        if (readLine(line) && line == hello) {
            const DWORD forever = 0;
            setsockopt(accepted, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&forever), sizeof forever);
            closeSocket(listener_);
            return true;
        }
        diag::logMessage(L"control channel: a connection without the token was closed");
        closeSocket(connection_);
        std::lock_guard<std::mutex> guard(lock_);
        if (closing_) return false;
    }
}

bool ControlChannel::readLine(std::string& line) {
    for (;;) {
        const size_t end = buffer_.find('\n');
        if (end != std::string::npos) {
            line = buffer_.substr(0, end);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            buffer_.erase(0, end + 1);
            return true;
        }
        if (buffer_.size() > kLongestLine) return false;
        char chunk[4096];
        const int n = recv(connection_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer_.append(chunk, size_t(n));
    }
}

void ControlChannel::handleLine(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock_);
    if (reading_) {
        reading_->reply.lines.push_back(line);
        if (--reading_->linesLeft == 0) {
            reading_->complete = true;
            reading_ = nullptr;
            changed_.notify_all();
        }
        return;
    }
    if (line == "event ready") {
        ready_ = true;
        changed_.notify_all();
        return;
    }
    if (line.rfind("event accept ", 0) == 0) {
        accepted_.insert(unsigned(std::strtoul(line.c_str() + 13, nullptr, 10)));
        return;
    }
    unsigned id = 0;
    bool ok = false;
    size_t textLines = 0;
    std::string reason;
    if (!parseReplyLine(line, id, ok, textLines, reason)) return;  // a later protocol's line
    for (Pending& pending : replies_) {
        if (pending.id != id || pending.complete) continue;
        pending.reply.answered = true;
        pending.reply.ok = ok;
        pending.reply.reason = reason;
        pending.linesLeft = textLines;
        if (textLines == 0) {
            pending.complete = true;
            changed_.notify_all();
        } else {
            reading_ = &pending;
        }
        return;
    }
}

ChannelReply ControlChannel::request(const std::string& verbAndArgument, DWORD timeoutMs) {
    std::unique_lock<std::mutex> guard(lock_);
    if (!connected_) return {};
    const unsigned id = nextId_++;
    replies_.push_back(Pending{id, {}, 0, false});
    auto pending = std::prev(replies_.end());
    const std::string line = "runko-request " + std::to_string(id) + " " + verbAndArgument + "\n";
    ChannelReply reply;
    if (writeRequest_ && writeRequest_(line)) {
        changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                          [&] { return closing_ || !connected_ || pending->complete; });
        if (pending->complete) reply = pending->reply;
    }
    // A reply whose text is still being read stays until it is complete.
    if (reading_ != &*pending) replies_.erase(pending);
    return reply;
}

}  // namespace runko::service
