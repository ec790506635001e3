// The UDP server's receive loop on the test's private loopback: datagrams up to 1024 bytes are
// commands, longer ones are dropped whole rather than cut, an empty one is ignored and a
// receive error does not end the service; its drops and the verb worker's are said together.
#include <netinet/ip.h>

#include <atomic>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "NetTestSupport.h"
#include "VerbFixture.h"
#include "control/qelVerbWorker.h"

using namespace std::chrono_literals;

namespace {

class UdpServe : public ctltest::LoopbackFixture {
protected:
    void SetUp() override {
        LoopbackFixture::SetUp();
        cmd = ctltest::boundUdp("127.0.0.1", QEL_CMD_PORT);
        ack = ctltest::boundUdp("127.0.0.1", QEL_ACK_PORT);
        client = ctltest::boundUdp("127.0.0.1", 0);
        ASSERT_TRUE(cmd >= 0 && ack >= 0 && client >= 0);
        // Lets an unreachable port reported by ICMP fail the server's next receive.
        int on = 1;
        ASSERT_EQ(setsockopt(cmd, IPPROTO_IP, IP_RECVERR, &on, sizeof on), 0);
    }
    void TearDown() override {
        loop = 0;
        if (server.joinable()) server.join();
        for (int fd : {cmd, ack, client})
            if (fd >= 0) close(fd);
        LoopbackFixture::TearDown();
    }
    void start() {
        loop = 1;
        server = std::thread([this] { udpServe(cmd, ack); });
    }
    // Sends bytes to the server; its reply, "" when none comes within wait.
    std::string ask(const std::string& bytes, std::chrono::milliseconds wait = 2s) {
        sockaddr_in to = ctltest::loopbackAddress("127.0.0.1", QEL_CMD_PORT);
        EXPECT_EQ(sendto(client, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                         sizeof to),
                  static_cast<ssize_t>(bytes.size()));
        return ctltest::readFor(client, wait, 1);
    }
    std::string name() {
        box::MutexLock g(gTextLock);
        return decoder_Name.data();
    }

    int cmd = -1, ack = -1, client = -1;
    std::thread server;
};

// A name command padded with c to size bytes.
std::string nameCommand(size_t size, char c) {
    std::string t = "config qel set decoder name 10.77.0.2 ";
    return t + std::string(size - t.size(), c);
}

}  // namespace

TEST_F(UdpServe, DatagramsUpTo1024BytesAreCommandsLongerOnesAreDropped) {
    start();
    EXPECT_EQ(ask(nameCommand(1024, 'n')), "config qel ack set decoder name #SUCCEED ");
    EXPECT_EQ(name(), std::string(31, 'n'));
    for (size_t size : {1025, 65507}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(ask(nameCommand(size, 'm'), 300ms), "");
        EXPECT_EQ(name(), std::string(31, 'n'));
    }
    EXPECT_EQ(ask("", 300ms), "");
    EXPECT_EQ(ask("connect"), "connected");
}

TEST_F(UdpServe, AReceiveErrorIsRetried) {
    // A datagram from the server's socket to a port nobody holds comes back as "port
    // unreachable", which fails the socket's next receive.
    sockaddr_in nobody = ctltest::loopbackAddress("127.0.0.1", 9);
    ASSERT_EQ(sendto(cmd, "x", 1, 0, reinterpret_cast<sockaddr*>(&nobody), sizeof nobody), 1);
    pollfd p{cmd, 0, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    ASSERT_TRUE(p.revents & POLLERR);
    start();
    EXPECT_EQ(ask("connect"), "connected");
    EXPECT_EQ(ask("connect"), "connected");
}

// Datagrams the server drops (longer than a command), back to back, are counted: at most one line a
// second, and the lines' counts add up to the datagrams dropped.
TEST_F(UdpServe, DropsAreCountedInOneLineASecond) {
    start();
    ASSERT_EQ(ask("connect"), "connected");
    fflush(stdout);
    testing::internal::CaptureStdout();
    const std::string longer(1500, 'x');
    sockaddr_in to = ctltest::loopbackAddress("127.0.0.1", QEL_CMD_PORT);
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(sendto(client, longer.data(), longer.size(), 0, reinterpret_cast<sockaddr*>(&to),
                         sizeof to),
                  static_cast<ssize_t>(longer.size()));
    // The last count is said once a second has passed since the first line.
    EXPECT_EQ(ask("connect"), "connected");
    std::this_thread::sleep_for(1600ms);
    EXPECT_EQ(ask("connect"), "connected");
    fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    int lines = 0;
    long counted = 0;
    for (size_t at = 0; (at = out.find("udp 8888: ", at)) != std::string::npos; ++at) {
        ++lines;
        counted += strtol(out.c_str() + at + 10, nullptr, 10);
    }
    EXPECT_LE(lines, 2) << out;
    EXPECT_EQ(counted, 60) << out;
}

// Datagrams the kernel had no room for in the socket's receive buffer are counted too, and said
// in the same lines as the server's own drops.
TEST_F(UdpServe, DatagramsLostPastTheReceiveBufferAreCounted) {
    // The smallest buffer the kernel gives, filled before the server reads: most are lost.
    const int small = 1;
    ASSERT_EQ(setsockopt(cmd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    const std::string junk(1000, 'x');
    sockaddr_in to = ctltest::loopbackAddress("127.0.0.1", QEL_CMD_PORT);
    for (int i = 0; i < 300; ++i)
        sendto(client, junk.data(), junk.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    fflush(stdout);
    testing::internal::CaptureStdout();
    start();
    // A question sent before the server has made the buffer larger is lost too: asked again.
    std::string answer;
    for (int i = 0; i < 10 && answer.empty(); ++i) answer = ask("connect", 300ms);
    EXPECT_EQ(answer, "connected");
    std::this_thread::sleep_for(1100ms);
    EXPECT_EQ(ask("connect"), "connected");
    fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    const size_t at = out.find("udp 8888: ");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_GE(strtol(out.c_str() + at + 10, nullptr, 10), 280) << out;
    EXPECT_NE(out.find("dropped (no room in the receive buffer)"), std::string::npos) << out;
}

// A stop waits for the verb running on the worker however long it takes, since it still answers
// through the server's sockets: the server returns (and its sockets may be closed) only once the
// verb has answered.
TEST_F(UdpServe, AStopWaitsForTheRunningVerbBeforeTheSocketsClose) {
    // The TCP server holds the worker too, so the UDP server's return does not end it.
    std::shared_ptr<VerbWorker> tcpServers = sharedVerbWorker();
    start();
    ASSERT_EQ(ask("connect"), "connected");
    std::atomic<bool> closed{false};
    std::thread closer;
    {
        // The verb is taken by the worker and waits for the lock: it runs.
        box::MutexLock held(gVerbLock);
        sockaddr_in to = ctltest::loopbackAddress("127.0.0.1", QEL_CMD_PORT);
        const std::string rename = "config qel set decoder name 10.77.0.2 Late";
        ASSERT_EQ(sendto(client, rename.data(), rename.size(), 0, reinterpret_cast<sockaddr*>(&to),
                         sizeof to),
                  static_cast<ssize_t>(rename.size()));
        std::this_thread::sleep_for(300ms);
        loop = 0;
        // As udp_thread does: the sockets are closed once the server has returned.
        closer = std::thread([&] {
            server.join();
            close(cmd);
            close(ack);
            cmd = ack = -1;
            closed = true;
        });
        std::this_thread::sleep_for(2500ms);
        EXPECT_FALSE(closed) << "the sockets closed while a verb still had to answer";
    }
    closer.join();
    EXPECT_EQ(ctltest::readFor(client, 2s, 1), "config qel ack set decoder name #SUCCEED ");
    EXPECT_EQ(name(), "Late");
}

// The texts a host sends past its bound and the datagrams the server drops are said together,
// once a second at most: the first drop at once, the drops of the second after it together.
TEST_F(UdpServe, TextsAndDatagramsDroppedAreSaidTogether) {
    // A second host asks between the floods, to know that the server has read them.
    const int other = ctltest::boundUdp("127.0.0.2", 0);
    ASSERT_GE(other, 0);
    sockaddr_in to = ctltest::loopbackAddress("127.0.0.1", QEL_CMD_PORT);
    auto send = [&](int fd, const std::string& text) {
        return sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to),
                      sizeof to) == static_cast<ssize_t>(text.size());
    };
    auto read = [&] {
        return send(other, "connect") && ctltest::readFor(other, 5s, 1) == "connected";
    };
    start();
    ASSERT_TRUE(read());
    fflush(stdout);
    testing::internal::CaptureStdout();
    {
        // The worker waits for the lock with the host's first text: the others wait behind it.
        box::MutexLock held(gVerbLock);
        const std::string rename = "config qel set decoder name 10.77.0.2 Flood";
        for (size_t i = 0; i < kHostVerbsBound; ++i) {
            ASSERT_TRUE(send(client, rename));
            if (i % 256 == 255) {
                ASSERT_TRUE(read());
            }
        }
        // The first text past the bound is said at once, the rest with the next line.
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(send(client, rename));
        ASSERT_TRUE(send(client, std::string(1500, 'x')));
        ASSERT_TRUE(read());
        std::this_thread::sleep_for(1600ms);
        // The server says what is due before it reads the next datagram: after the second
        // answer the line is out.
        ASSERT_TRUE(read());
        ASSERT_TRUE(read());
    }
    fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    close(other);
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("udp 8888: ", 0) == 0) lines.push_back(line);
    // How many of the host's texts wait at its drop depends on the worker's pace: not compared.
    auto anyWait = [](std::string line) {
        const size_t from = line.find(" (");
        const size_t to = line.find(" wait)", from);
        if (from != std::string::npos && to != std::string::npos)
            line.replace(from, to - from, " (w");
        return line;
    };
    ASSERT_EQ(lines.size(), 3u) << out;
    EXPECT_EQ(anyWait(lines[0]), "udp 8888: 1 texts of 1 hosts dropped: 127.0.0.1 1 (w wait)");
    EXPECT_EQ(anyWait(lines[1]), "udp 8888: 2 texts of 1 hosts dropped: 127.0.0.1 2 (w wait)");
    EXPECT_EQ(lines[2], "udp 8888: 1 datagrams dropped (longer than a command)");
}
