// Tests of the test clients: UDP round trips, refused host broadcast and TCP reads in time.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/Clients.h"

using namespace std::chrono_literals;
using qeltest::TcpClient;
using qeltest::UdpSocket;

namespace {

using Clock = std::chrono::steady_clock;

TEST(UdpSocket, RoundTripOnLoopback) {
    // Port 0 gives each socket a free port, which port() reads back; binding to loopback keeps the
    // datagrams on this machine.
    UdpSocket a(0, "127.0.0.1"), b(0, "127.0.0.1");
    ASSERT_TRUE(a.ok() && b.ok()) << a.error() << b.error();
    for (const char* text : {"one", "two", "three"})
        ASSERT_TRUE(a.sendTo("127.0.0.1", b.port(), text));
    // receive() with no time-out hands back the oldest queued datagram along with its sender's
    // address and port.
    auto first = b.receive();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, "one");
    EXPECT_EQ(first->fromIp, "127.0.0.1");
    EXPECT_EQ(first->fromPort, a.port());
    // receiveMatching consumes "two" on its way to "three": the drain below finds only the binary
    // datagram.
    auto match = b.receiveMatching("thr");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->text, "three");

    // The length argument keeps the leading NUL byte; built from a plain char pointer, the string
    // would stop there and be empty.
    const std::string binary("\0\x01\xff", 3);
    ASSERT_TRUE(a.sendTo("127.0.0.1", b.port(), binary));
    // drain gathers whatever arrives within 100 ms, so exactly one entry shows that nothing
    // earlier was left queued.
    auto rest = b.drain(100ms);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].text, binary);

    // An empty queue must give up near its 100 ms time-out, well under the 2 s bound.
    auto t0 = Clock::now();
    EXPECT_FALSE(b.receive(100ms));
    EXPECT_LT(Clock::now() - t0, 2s);
}

// The host's own network is never a target of a test's broadcast.
TEST(UdpSocket, RefusesBroadcastFromTheHostNetwork) {
    UdpSocket a(0), b(0);
    ASSERT_TRUE(a.ok() && b.ok());
    // These are the limited broadcast, the test net's broadcast and the loopback broadcast; each
    // must fail with an error that says "refusing".
    for (const char* to : {"255.255.255.255", "10.77.0.255", "127.255.255.255"}) {
        EXPECT_FALSE(a.sendTo(to, b.port(), "x")) << to;
        EXPECT_NE(a.error().find("refusing"), std::string::npos) << a.error();
    }
    // The refused sends put nothing on the wire, so b gets nothing.
    EXPECT_FALSE(b.receive(100ms));
}

TEST(UdpSocket, PortInUseIsAnError) {
    UdpSocket a(0, "127.0.0.1");
    ASSERT_TRUE(a.ok());
    // Binding the port a already holds must fail, and the error must name the bind step.
    UdpSocket b(a.port(), "127.0.0.1");
    EXPECT_FALSE(b.ok());
    EXPECT_NE(b.error().find("bind"), std::string::npos);
}

// A one-shot loopback server: accepts one client, sends `reply`, then closes.
class OneShotServer {
public:
    explicit OneShotServer(std::string reply) : reply_(std::move(reply)) {
        // The socket is bound to loopback port 0, and getsockname then reads the port the kernel
        // picked.
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd_, 1);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // The thread answers one client: a single recv of at most 256 bytes, the reply, then
        // close. received_ is read only after a join.
        thread_ = std::thread([this] {
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            char buf[256];
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n > 0) received_.assign(buf, static_cast<size_t>(n));
            // MSG_NOSIGNAL turns a send to a client that is already gone into an error return
            // instead of a SIGPIPE that would end the test process.
            ssize_t ignored = send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
            (void)ignored;
            close(c);
        });
    }
    ~OneShotServer() {
        shutdown(fd_, SHUT_RDWR);  // wakes accept when no client came
        // Joining before close(fd_) keeps the descriptor from being closed while accept may still
        // use it.
        if (thread_.joinable()) thread_.join();
        close(fd_);
    }
    uint16_t port() const { return port_; }
    // What the client sent; waits for the server to finish.
    std::string received() {
        // The join orders this read after the thread's write to received_.
        if (thread_.joinable()) thread_.join();
        return received_;
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    std::string reply_, received_;
    std::thread thread_;
};

TEST(TcpClient, SplitsWhatArrivesAsAsked) {
    OneShotServer server("HTTP/1.1 101\r\n\r\nABCDEFtail");
    TcpClient c;
    ASSERT_TRUE(c.connect("127.0.0.1", server.port())) << c.error();
    ASSERT_TRUE(c.send("hello"));
    // receiveUntil returns up to and including the delimiter and keeps the rest ("ABCDEFtail")
    // buffered for the next reads.
    EXPECT_EQ(c.receiveUntil("\r\n\r\n"), "HTTP/1.1 101\r\n\r\n");
    EXPECT_EQ(c.receiveExactly(3), "ABC");
    // After the server closes, this returns the remaining buffered bytes plus anything read before
    // end of stream.
    EXPECT_EQ(c.receiveUntilClosed(), "DEFtail");
    EXPECT_TRUE(c.peerClosed());
    // Once the peer has closed, a read returns empty, and receiveUntil reports failure instead of
    // waiting.
    EXPECT_EQ(c.receive(100ms), "");
    EXPECT_FALSE(c.receiveUntil("x", 100ms));
    EXPECT_EQ(server.received(), "hello");
}

TEST(TcpClient, GivesUpInTime) {
    // A port nobody listens on: refused, tried again until the time-out.
    UdpSocket reserve(0, "127.0.0.1");  // a free port number, not a TCP listener
    TcpClient c;
    auto t0 = Clock::now();
    // connect keeps retrying the refused port until its 200 ms run out, so it cannot finish sooner
    // than that.
    EXPECT_FALSE(c.connect("127.0.0.1", reserve.port(), 200ms));
    EXPECT_GE(Clock::now() - t0, 200ms);
    EXPECT_LT(Clock::now() - t0, 2s);
    EXPECT_NE(c.error().find("refused"), std::string::npos) << c.error();

    // A server that never answers.
    OneShotServer silent("");
    // The same client connects again after the failed attempt; the empty reply means the server
    // never sends anything.
    ASSERT_TRUE(c.connect("127.0.0.1", silent.port()));
    t0 = Clock::now();
    EXPECT_FALSE(c.receiveUntil("x", 200ms));
    EXPECT_FALSE(c.receiveExactly(1, 100ms));
    EXPECT_LT(Clock::now() - t0, 2s);
    // The server thread is blocked in recv. This send lets it finish, so silent's destructor,
    // which runs before c's, can join it.
    ASSERT_TRUE(c.send("done"));
}

}  // namespace
