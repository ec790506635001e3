// A connection handler over a local socket pair: reads arrive in whatever pieces the peer sends.
#include <gtest/gtest.h>

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "intake/ClientSockets.h"
#include "intake/NetServer.h"
#include "intake/network_interface.h"
#include "intake/websocket_handler.h"
#include "intake/websocket_respond.h"

namespace {

struct Frame {
    int opcode;
    std::string payload;
};

class HandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        Network_Interface::set_noblock(fds[0]);
        handler = new Websocket_Handler(fds[0]);
    }
    void TearDown() override {
        delete handler;
        close(fds[0]);
        if (fds[1] >= 0) close(fds[1]);
    }

    // Hands bytes to the handler as one read and collects what it decodes. Returns false when
    // the handler asked for the connection to be dropped.
    bool feed(const std::string& bytes, std::vector<Frame>& out) {
        if (static_cast<int>(bytes.size()) > handler->readRoom()) return false;
        memcpy(handler->readPtr(), bytes.data(), bytes.size());
        handler->commit(static_cast<int>(bytes.size()));
        std::vector<char> payload(QEL_MAX_ENTRY);
        for (;;) {
            int len = 0;
            const int r = handler->processBuff(payload.data(), QEL_MAX_ENTRY, &len);
            if (r == Websocket_Handler::kNeedMore) return true;
            if (r == Websocket_Handler::kDrop) return false;
            if (r == Websocket_Handler::kHandled) continue;
            out.push_back({r, std::string(payload.data(), len)});
        }
    }

    std::string peerRead() {
        std::string got;
        char buf[4096];
        struct pollfd p = {fds[1], POLLIN, 0};
        while (poll(&p, 1, 50) > 0) {
            const ssize_t n = recv(fds[1], buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, n);
        }
        return got;
    }

    static std::string clientFrame(int opcode, const std::string& payload, int fin = 1) {
        std::vector<unsigned char> out(payload.size() + 16);
        const unsigned char key[4] = {1, 2, 3, 4};
        Websocket_Respond r;
        const int n =
            r.mk_websocket_info(out.data(), static_cast<int>(out.size()), fin, opcode, 1, key,
                                reinterpret_cast<const unsigned char*>(payload.data()),
                                static_cast<int>(payload.size()));
        return std::string(reinterpret_cast<char*>(out.data()), n);
    }

    int fds[2] = {-1, -1};
    Websocket_Handler* handler = nullptr;
};

const std::string kRequest =
    "GET / HTTP/1.1\r\nHost: 10.77.0.1:9008\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";

TEST_F(HandlerTest, HandshakeSplitOverReadsThenFramesInTheSameRead) {
    std::vector<Frame> got;
    ASSERT_TRUE(feed(kRequest.substr(0, 20), got));
    EXPECT_EQ(peerRead(), "");
    // The rest of the request and two frames arrive together.
    ASSERT_TRUE(
        feed(kRequest.substr(20) + clientFrame(1, "config a") + clientFrame(1, "vw b"), got));
    const std::string answer = peerRead();
    EXPECT_EQ(answer.rfind("HTTP/1.1 101 Switching Protocols\r\n", 0), 0u);
    EXPECT_NE(answer.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"),
              std::string::npos);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].opcode, 0);  // the handshake
    EXPECT_EQ(got[1].payload, "config a");
    EXPECT_EQ(got[2].payload, "vw b");
}

TEST_F(HandlerTest, FrameDeliveredOneByteAtATime) {
    std::vector<Frame> got;
    ASSERT_TRUE(feed(kRequest, got));
    got.clear();
    const std::string f = clientFrame(1, std::string(200, 'z'));
    for (size_t i = 0; i < f.size(); ++i) {
        ASSERT_TRUE(feed(f.substr(i, 1), got));
        if (i + 1 < f.size()) {
            ASSERT_TRUE(got.empty()) << i;
        }
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].opcode, 1);
    EXPECT_EQ(got[0].payload, std::string(200, 'z'));
}

// A connection not read for a while keeps only the bytes that wait, and the frame they begin
// comes out whole once reading goes on, wherever the pause cut it.
TEST_F(HandlerTest, AFrameCutByAPauseInReadingComesOutWhole) {
    std::vector<Frame> got;
    ASSERT_TRUE(feed(kRequest, got));
    const std::string payload = "config " + std::string(60000, 'p');
    const std::string f = clientFrame(1, payload);
    for (size_t cut : {size_t(0), size_t(1), size_t(3), f.size() / 2, f.size() - 1}) {
        got.clear();
        ASSERT_TRUE(feed(f.substr(0, cut), got));
        handler->pauseReading(true);
        handler->pauseReading(false);
        ASSERT_TRUE(feed(f.substr(cut) + clientFrame(1, "vw next"), got)) << cut;
        ASSERT_EQ(got.size(), 2u) << cut;
        EXPECT_EQ(got[0].payload, payload) << cut;
        EXPECT_EQ(got[1].payload, "vw next") << cut;
    }
}

TEST_F(HandlerTest, FramesUpToTheBoundAreTakenLongerOnesSkipped) {
    std::vector<Frame> got;
    ASSERT_TRUE(feed(kRequest, got));
    got.clear();
    // The largest payload taken arrives in pieces, header and all.
    const std::string full = clientFrame(1, std::string(QEL_MAX_ENTRY, 'f'));
    ASSERT_TRUE(feed(full.substr(0, 40000), got));
    ASSERT_TRUE(feed(full.substr(40000), got));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].payload.size(), static_cast<size_t>(QEL_MAX_ENTRY));
    // One byte more: an empty frame, and the frame behind it is read as usual.
    const std::string over = clientFrame(1, std::string(QEL_MAX_ENTRY + 1, 'o'));
    ASSERT_TRUE(feed(over.substr(0, 30000), got));
    ASSERT_TRUE(feed(over.substr(30000) + clientFrame(1, "config after"), got));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].opcode, 1);
    EXPECT_EQ(got[1].payload, "");
    EXPECT_EQ(got[2].payload, "config after");
}

TEST_F(HandlerTest, ControlFramesAreAnsweredAndFragmentsJoined) {
    std::vector<Frame> got;
    ASSERT_TRUE(feed(kRequest, got));
    got.clear();
    peerRead();
    // A ping between the fragments of a message is answered at once; the message comes out
    // whole, after its last fragment.
    ASSERT_TRUE(feed(
        clientFrame(1, "config get ", 0) + clientFrame(9, "ping!") + clientFrame(0, "devices", 0),
        got));
    EXPECT_EQ(peerRead(), std::string("\x8A\x05ping!", 7));
    EXPECT_TRUE(got.empty());
    ASSERT_TRUE(feed(clientFrame(0, " now") + clientFrame(10, "unasked pong"), got));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].opcode, 1);
    EXPECT_EQ(got[0].payload, "config get devices now");
    EXPECT_EQ(peerRead(), "");

    // A stray continuation is nothing; a joined message past the bound is dropped whole.
    got.clear();
    ASSERT_TRUE(feed(clientFrame(0, "config stray"), got));
    const std::string half(QEL_MAX_ENTRY / 2 + 10, 'x');
    ASSERT_TRUE(feed(clientFrame(1, "config " + half, 0), got));
    ASSERT_TRUE(feed(clientFrame(0, half), got));
    ASSERT_TRUE(feed(clientFrame(1, "vw after"), got));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].payload, "vw after");

    // A close is answered with a close carrying its status code, and the connection ends.
    EXPECT_FALSE(feed(clientFrame(8, std::string("\x03\xE8") + "bye"), got));
    EXPECT_EQ(peerRead(), std::string("\x88\x02\x03\xE8", 4));
}

TEST_F(HandlerTest, RepliesWaitForTheHandshakeAndFailOnAClosedPeer) {
    EXPECT_TRUE(handler->ack("{}", 2));
    EXPECT_EQ(peerRead(), "");  // nothing may mix into the coming HTTP answer
    std::vector<Frame> got;
    ASSERT_TRUE(feed(kRequest, got));
    peerRead();
    ASSERT_TRUE(handler->ack("{\"status\":\"success\"}", 20));
    EXPECT_EQ(peerRead(), std::string("\x81\x14{\"status\":\"success\"}", 22));
    close(fds[1]);
    fds[1] = -1;
    EXPECT_FALSE(handler->ack("{}", 2));  // no SIGPIPE: the test would die here
}

TEST(WriteAll, PeerThatDoesNotReadTimesOut) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    Network_Interface::set_noblock(fds[0]);
    const std::string big(4 << 20, 'x');
    EXPECT_FALSE(writeAll(fds[0], big.data(), big.size(), 100));
    close(fds[0]);
    close(fds[1]);
}

// A retired socket is ended for the peer at once, but its number stays taken for a while.
TEST(RetireSocket, PeerSeesTheEndAndTheNumberIsNotReused) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    retireSocket(fds[0]);
    char c;
    EXPECT_EQ(recv(fds[1], &c, 1, 0), 0);
    const int next = socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_NE(next, fds[0]);
    close(next);
    close(fds[1]);
}

// A page may connect when its host is one of the controller's own addresses or listed in
// QEL_WEB_ORIGINS; the Host header, which a page whose name an attacker's DNS points at the
// controller chooses, decides nothing. Loopback names the box only for a browser on it.
TEST(Origin, PagesOfTheControllersOwnAddressesAndListedHostsMayConnect) {
    using Policy = Websocket_Handler::OriginPolicy;
    const Policy own{{"10.77.0.1", "127.0.0.1", "fe80::1", "::1"}, {}, false};
    const Policy onBox{own.ownAddresses, {}, true};
    const char* const kList = " wallctl , null,http://Ops.Example:8080/x,[FE80::0:2]";
    const Policy listing{own.ownAddresses, Websocket_Handler::listedOrigins(kList), false};
    struct Case {
        const Policy& policy;
        std::map<std::string, std::string> headers;
        bool taken;
    };
    const Case cases[] = {
        {own, {{"Host", "10.77.0.1:9008"}}, true},  // no Origin: not a browser
        {own, {{"Host", "10.77.0.1:9008"}, {"Origin", "http://10.77.0.1"}}, true},
        {own, {{"Host", "10.77.0.1:9008"}, {"origin", "https://10.77.0.1:8080/page"}}, true},
        {own, {{"Origin", "http://10.77.0.1"}}, true},  // no Host: the Origin alone decides
        {own, {{"Host", "wallctl:9008"}, {"Origin", "http://10.77.0.1"}}, true},
        {own, {{"Host", "[fe80::1]:9008"}, {"Origin", "http://[FE80::0:1]:80"}}, true},
        // A name, even the one the client connected by: a rebinding page has the same.
        {own, {{"Host", "wallctl:9008"}, {"Origin", "http://wallctl"}}, false},
        {own, {{"Host", "rebind.example:9008"}, {"Origin", "http://rebind.example"}}, false},
        {own, {{"Host", "10.77.0.1:9008"}, {"Origin", "http://wallctl"}}, false},
        {own, {{"Host", "10.77.0.1:9008"}, {"Origin", "http://evil.example"}}, false},
        {own, {{"Host", "10.77.0.1:9008"}, {"Origin", "http://10.77.0.12"}}, false},
        {own, {{"Host", "10.77.0.1:9008"}, {"Origin", "http://10.77.0.1.evil.example"}}, false},
        {own, {{"Host", "10.77.0.1:9008"}, {"Origin", "null"}}, false},
        {own, {{"Host", "10.77.0.1:9008"}, {"Origin", "file://"}}, false},
        {own, {{"Host", "10.77.0.1:9008"}, {"Origin", ""}}, false},
        {own, {{"Host", "10.77.0.1:9008"}, {"Origin", "10.77.0.1"}}, false},
        // Loopback is the box only for a browser on the box.
        {own, {{"Host", "10.77.0.1:9008"}, {"Origin", "http://127.0.0.1:8000"}}, false},
        {own, {{"Host", "localhost:9008"}, {"Origin", "http://localhost"}}, false},
        {onBox, {{"Host", "10.77.0.1:9008"}, {"Origin", "http://127.0.0.1:8000"}}, true},
        {onBox, {{"Host", "localhost:9008"}, {"Origin", "http://localhost"}}, true},
        {onBox, {{"Host", "[::1]:9008"}, {"Origin", "http://[::1]"}}, true},
        {onBox, {{"Host", "10.77.0.1:9008"}, {"Origin", "http://evil.example"}}, false},
        // Listed: names in any case and at any port, a URL's host, an address in any form, and
        // file pages through "null".
        {listing, {{"Host", "10.77.0.1:9008"}, {"Origin", "http://WallCtl"}}, true},
        {listing, {{"Host", "10.77.0.1:9008"}, {"Origin", "https://wallctl:8443"}}, true},
        {listing, {{"Host", "10.77.0.1:9008"}, {"Origin", "null"}}, true},
        {listing, {{"Host", "10.77.0.1:9008"}, {"Origin", "file://"}}, true},
        {listing, {{"Host", "10.77.0.1:9008"}, {"Origin", "http://ops.example"}}, true},
        {listing, {{"Host", "10.77.0.1:9008"}, {"Origin", "http://[fe80::2]"}}, true},
        {listing, {{"Host", "10.77.0.1:9008"}, {"Origin", "http://wallctl.evil.example"}}, false},
        {listing, {{"Host", "10.77.0.1:9008"}, {"Origin", "http://x"}}, false},
    };
    for (const Case& c : cases) {
        std::string text;
        for (const auto& h : c.headers) text += h.first + "=" + h.second + " ";
        EXPECT_EQ(Websocket_Handler::originAllowed(c.headers, c.policy), c.taken)
            << text << (c.policy.clientOnBox ? " (client on the box)" : "")
            << (c.policy.listed.empty() ? "" : " (list)");
    }
    EXPECT_EQ(Websocket_Handler::listedOrigins(nullptr), std::vector<std::string>{});
    EXPECT_EQ(Websocket_Handler::listedOrigins(kList),
              (std::vector<std::string>{"wallctl", "null", "ops.example", "fe80::2"}));
}

// Every form an operator writes a listed page in names its host: a name or address, with a
// port, with a scheme, a port and a path; an IPv6 address with or without brackets.
TEST(Origins, ListedInEveryForm) {
    struct Case {
        const char* entry;
        const char* host;
    };
    const Case cases[] = {
        {"wallctrl.local", "wallctrl.local"},
        {"wallctrl.local:8080", "wallctrl.local"},
        {"WallCtrl.Local:8080/ui", "wallctrl.local"},
        {"http://wallctrl.local", "wallctrl.local"},
        {"https://wallctrl.local:8443/wall/index.html", "wallctrl.local"},
        {"10.77.0.9", "10.77.0.9"},
        {"10.77.0.9:8080", "10.77.0.9"},
        {"http://10.77.0.9:8080/", "10.77.0.9"},
        {"fe80::0:2", "fe80::2"},
        {"[fe80::2]", "fe80::2"},
        {"[fe80::2]:8080", "fe80::2"},
        {"http://[FE80::2]:8080/x", "fe80::2"},
        {"null", "null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Websocket_Handler::listedOrigins(c.entry), std::vector<std::string>{c.host})
            << c.entry;
        // The page of that host is taken once it is listed.
        const std::string origin =
            std::string(c.host) == "null"
                ? "null"
                : std::string("http://") +
                      (strchr(c.host, ':') ? "[" + std::string(c.host) + "]" : c.host) + ":8080";
        const Websocket_Handler::OriginPolicy policy{
            {"10.77.0.1"}, Websocket_Handler::listedOrigins(c.entry), false};
        EXPECT_TRUE(Websocket_Handler::originAllowed(
            {{"Host", "10.77.0.1:9008"}, {"Origin", origin}}, policy))
            << c.entry << " " << origin;
    }
}

// With every slot taken, the connection closed for a newcomer is the one idle longest among
// the host (or hosts) holding the most; never the only one of a host.
TEST(Slots, TheIdlestOfTheBusiestHostMakesRoom) {
    struct Case {
        std::vector<SlotUse> slots;
        int closed;
    };
    const uint32_t a = 1, b = 2, c = 3;
    const Case cases[] = {
        {{{10, a, 500}, {11, a, 100}, {12, b, 50}}, 11},
        {{{10, a, 500}, {11, a, 300}, {12, b, 200}, {13, b, 400}, {14, c, 1}}, 12},
        {{{10, a, 1}, {11, b, 2}, {12, c, 3}}, -1},
        {{}, -1},
    };
    for (const Case& k : cases) EXPECT_EQ(pickConnectionToClose(k.slots), k.closed);
}

}  // namespace
