// The service process's end of the control channel to the Java side of its
// child. The service process listens on a loopback port of its own and tells
// the child, on its standard input, "runko-channel <port> <token>"; the Java
// side connects and proves itself with "hello <token> 1". Requests go as
// further lines on the child's standard input, "runko-request <id> <verb>
// [argument]"; the Java side answers on the connection "<id> ok [n]" (n lines
// of text follow) or "<id> refused <reason>", and tells unasked "event ready"
// and "event accept <code>". A runtime jar without the channel ignores both
// kinds of line and never connects: then the requests fail and the service
// behaves as before. The token keeps other local programs off the port: a
// connection that does not begin with it is closed.
#pragma once

#include <winsock2.h>

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "service/watchdog_rules.h"

namespace runko::service {

struct ChannelReply {
    bool answered = false;  // false: no channel, or no answer in time
    bool ok = false;
    std::string reason;              // refused: why
    std::vector<std::string> lines;  // ok: the text that came with it
};

// One reply line parsed: "<id> ok [n]" or "<id> refused <reason>"; false for
// any other line.
bool parseReplyLine(const std::string& line, unsigned& id, bool& ok, size_t& textLines, std::string& reason);

// The reply to "health <budgetMs>" as the watchdog judges it: "ok" with its
// line, a refusal with its reason, nothing, or the refusal of a runtime that
// does not know the verb.
HealthProof healthProofOf(const ChannelReply& reply);

class ControlChannel {
public:
    ControlChannel() = default;
    ~ControlChannel();
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

    // Listens on 127.0.0.1 (a port the system chooses) and starts the thread
    // that takes the Java side's connection; false when that fails (logged).
    bool listen();
    // The line for the child's standard input, with its line feed.
    std::string announcement() const;
    // How a request line reaches the child's standard input; false when it
    // could not be written.
    void setRequestWriter(std::function<bool(const std::string&)> writer);

    bool connected();
    // The Java side said "event ready".
    bool ready();
    // The Java side has a handler for the control code.
    bool accepts(unsigned code);
    // Sends a request and waits at most `timeoutMs` for its answer.
    ChannelReply request(const std::string& verbAndArgument, DWORD timeoutMs);

private:
    void serve();
    bool takeConnection();
    bool readLine(std::string& line);
    void handleLine(const std::string& line);

    SOCKET listener_ = INVALID_SOCKET;
    SOCKET connection_ = INVALID_SOCKET;
    unsigned short port_ = 0;
    std::string token_;
    std::string buffer_;  // received, not yet a line
    std::thread thread_;
    std::function<bool(const std::string&)> writeRequest_;

    std::mutex lock_;
    std::condition_variable changed_;
    bool closing_ = false;
    bool connected_ = false;
    bool ready_ = false;
    std::set<unsigned> accepted_;
    unsigned nextId_ = 1;
    // The reply being read (its text lines may follow) and the finished ones.
    struct Pending {
        unsigned id = 0;
        ChannelReply reply;
        size_t linesLeft = 0;
        bool complete = false;
    };
    std::list<Pending> replies_;  // stable addresses: reading_ points into it
    Pending* reading_ = nullptr;
};

}  // namespace runko::service
