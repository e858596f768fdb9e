// The service process's end of the control channel, with this test as the
// Java side: who may connect, how requests and answers travel, and the
// answers of a Java side that is not there.
#include "service/control_channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <winsock2.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace runko::service {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// The port and token of an announcement "runko-channel <port> <token>\n".
bool parseAnnouncement(const std::string& line, unsigned short& port, std::string& token) {
    char tokenText[64] = {};
    unsigned value = 0;
    if (std::sscanf(line.c_str(), "runko-channel %u %63s", &value, tokenText) != 2) return false;
    port = static_cast<unsigned short>(value);
    token = tokenText;
    return true;
}

// A connection to the channel, as the Java side makes it.
struct JavaSide {
    SOCKET socket = INVALID_SOCKET;
    explicit JavaSide(unsigned short port) {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
        socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ~JavaSide() { closesocket(socket); }
    void send(const std::string& text) { ::send(socket, text.data(), int(text.size()), 0); }
    // True when the other end closed the connection within the time.
    bool closedByPeer(DWORD timeoutMs) {
        const DWORD timeout = timeoutMs;
        setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
        char byte;
        return recv(socket, &byte, 1, 0) == 0;
    }
};

bool waitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 200; ++i) {
        if (condition()) return true;
        Sleep(10);
    }
    return false;
}

TEST(ControlChannel, OnlyAConnectionWithTheTokenIsTakenAndItsEventsAreSeen) {
    ControlChannel channel;
    ASSERT_TRUE(channel.listen());
    unsigned short port = 0;
    std::string token;
    ASSERT_TRUE(parseAnnouncement(channel.announcement(), port, token)) << channel.announcement();
    EXPECT_EQ(token.size(), 32u) << "128 random bits";
    EXPECT_NE(port, 0);

    JavaSide stranger(port);
    stranger.send("hello " + std::string(32, '0') + " 1\n");
    EXPECT_TRUE(stranger.closedByPeer(5000)) << "a wrong token is closed";
    EXPECT_FALSE(channel.connected());

    JavaSide java(port);
    java.send("hello " + token + " 1\nevent accept 200\nevent ready\n");
    ASSERT_TRUE(waitUntil([&] { return channel.ready(); }));
    EXPECT_TRUE(channel.connected());
    EXPECT_TRUE(channel.accepts(200));
    EXPECT_FALSE(channel.accepts(201));
}

TEST(ControlChannel, RequestsGoThroughTheWriterAndAnswersWithTextComeBack) {
    ControlChannel channel;
    ASSERT_TRUE(channel.listen());
    unsigned short port = 0;
    std::string token;
    ASSERT_TRUE(parseAnnouncement(channel.announcement(), port, token));
    // Without a connection no request is made.
    EXPECT_FALSE(channel.request("thread-dump", 100).answered);

    JavaSide java(port);
    java.send("hello " + token + " 1\n");
    ASSERT_TRUE(waitUntil([&] { return channel.connected(); }));
    std::vector<std::string> written;
    channel.setRequestWriter([&](const std::string& line) {
        written.push_back(line);
        // The Java side answers: first an unknown line, then the answer with two lines of text.
        java.send("event later-protocol\n" + line.substr(14, line.find(' ', 14) - 14) + " ok 2\nfirst\nsecond\n");
        return true;
    });
    ChannelReply reply = channel.request("thread-dump", 5000);
    EXPECT_TRUE(reply.answered);
    EXPECT_TRUE(reply.ok);
    EXPECT_THAT(reply.lines, ElementsAre("first", "second"));
    ASSERT_EQ(written.size(), 1u);
    EXPECT_THAT(written[0], StartsWith("runko-request "));
    EXPECT_THAT(written[0], ::testing::EndsWith(" thread-dump\n"));

    channel.setRequestWriter([&](const std::string& line) {
        java.send(line.substr(14, line.find(' ', 14) - 14) + " refused no handler for 201\n");
        return true;
    });
    reply = channel.request("control 201", 5000);
    EXPECT_TRUE(reply.answered);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.reason, "no handler for 201");

    // A Java side that does not answer: the request gives up after its time.
    channel.setRequestWriter([](const std::string&) { return true; });
    const DWORD begin = GetTickCount();
    EXPECT_FALSE(channel.request("pause", 300).answered);
    EXPECT_GE(GetTickCount() - begin, 250u);
    // A child whose input is gone.
    channel.setRequestWriter([](const std::string&) { return false; });
    EXPECT_FALSE(channel.request("pause", 5000).answered);
}

TEST(ControlChannel, HealthRepliesAreJudgedForTheWatchdog) {
    struct Case {
        ChannelReply reply;
        HealthAnswer answer;
        const char* text;
    };
    const Case cases[] = {
        {{false, false, "", {}}, HealthAnswer::NoAnswer, ""},
        {{true, true, "", {"healthy: no deadlocked threads"}}, HealthAnswer::Healthy, "healthy: no deadlocked threads"},
        {{true, true, "", {}}, HealthAnswer::Healthy, ""},
        {{true, false, "deadlocked threads: \"a\", \"b\"", {}},
         HealthAnswer::Unwell,
         "deadlocked threads: \"a\", \"b\""},
        {{true, false, "unknown verb health", {}}, HealthAnswer::NotKnown, "unknown verb health"},
        {{true, false, "the health check did not finish within 6000 ms", {}},
         HealthAnswer::Unwell,
         "the health check did not finish within 6000 ms"},
    };
    for (const Case& c : cases) {
        const HealthProof proof = healthProofOf(c.reply);
        EXPECT_EQ(proof.answer, c.answer) << c.text;
        EXPECT_EQ(proof.text, c.text);
    }
}

TEST(ControlChannel, ReplyLinesAreParsedStrictly) {
    struct Case {
        const char* line;
        bool parsed;
        unsigned id;
        bool ok;
        size_t textLines;
        const char* reason;
    };
    const Case cases[] = {
        {"7 ok", true, 7, true, 0, ""},
        {"7 ok 3", true, 7, true, 3, ""},
        {"8 refused unknown verb health", true, 8, false, 0, "unknown verb health"},
        {"0 ok", false, 0, false, 0, ""},
        {"x ok", false, 0, false, 0, ""},
        {"7 ok three", false, 0, false, 0, ""},
        {"7 maybe", false, 0, false, 0, ""},
        {"event ready", false, 0, false, 0, ""},
    };
    for (const Case& c : cases) {
        unsigned id = 0;
        bool ok = false;
        size_t textLines = 0;
        std::string reason;
        EXPECT_EQ(parseReplyLine(c.line, id, ok, textLines, reason), c.parsed) << c.line;
        if (!c.parsed) continue;
        EXPECT_EQ(id, c.id) << c.line;
        EXPECT_EQ(ok, c.ok) << c.line;
        EXPECT_EQ(textLines, c.textLines) << c.line;
        EXPECT_EQ(reason, c.reason) << c.line;
    }
}

}  // namespace
}  // namespace runko::service
