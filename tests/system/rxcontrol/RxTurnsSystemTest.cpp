// Every sender gets its turn: a host that sends faster than the flash stores makes no other host
// wait behind its backlog; its own texts past its bound are dropped and counted, no other host's.
// Each text is answered as it would be alone: a group the flash refuses is stored one text at a
// time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "RxSystemSupport.h"
#include "support/Clients.h"
#include "support/DecoderProbes.h"
#include "support/Process.h"
#include "support/TestNet.h"

using namespace std::chrono_literals;

namespace {

using RxTurns = rxsys::RxSystemTest;

const char kIp[] = "10.77.0.2";
// How many texts of one host may wait in the decoder at once.
const long kHostBound = 2048;
// A text the decoder stores alone, never in a group.
const char kStoredAlone[] = "config qel set cutedge params 10.77.0.2 0 0";

// The counts of the decoder's drop lines for host ("udp 8888: N texts of H hosts dropped: HOST
// n (w wait); ..."), and how many lines name it.
long droppedOf(const std::string& output, const std::string& host, int* lines) {
    const std::string mark = " hosts dropped:", name = " " + host + " ";
    long sum = 0;
    *lines = 0;
    for (size_t at = 0; (at = output.find(mark, at)) != std::string::npos; at += mark.size()) {
        const size_t end = output.find('\n', at);
        const size_t h = output.find(name, at);
        if (h == std::string::npos || h > end) continue;
        sum += strtol(output.c_str() + h + name.size(), nullptr, 10);
        ++*lines;
    }
    return sum;
}

// A host floods a decoder whose store takes 50 ms with texts stored alone (paced at 1 ms, or in
// one burst of 1,700), while another host asks "connect" (each answered within a second) and a
// third changes a URL every 0.5 s over UDP and asks for it over TCP 16 ms later: the question
// sees the change, the change is answered in order, within a few stores (5 s: the flooder's
// backlog would take minutes; a store's sync on a loaded machine may take a second). The flooder's
// texts past its bound are dropped, counted in lines at most once a second; no other host's text is
// lost.
TEST_F(RxTurns, AFloodingHostMakesNoOtherHostWait) {
    const struct {
        const char* name;
        int texts;
        std::chrono::microseconds pace;
    } cases[] = {{"paced at 1 ms", 6000, 1000us}, {"a burst of 1700", 1700, 0us}};
    qeltest::Box& flooder = net->addBox("flood", 1);
    qeltest::Box& asker = net->addBox("asker", 3);
    qeltest::Box& changer = net->addBox("changer", 4);
    qeltest::Box& dec = decoderBox("dec", 2, "02:00:00:00:00:02");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = startDecoder(dec, {"QEL_TEST_STORE_DELAY_MS=50"});
        ASSERT_TRUE(p);
        std::atomic<bool> flooding{true}, sentAll{false};
        std::atomic<int> floodAnswers{0};
        std::thread flood([&] {
            flooder.run([&] {
                qeltest::UdpSocket s(0);
                const int room = 8 * 1024 * 1024;
                setsockopt(s.fd(), SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room);
                auto next = std::chrono::steady_clock::now();
                for (int i = 0; i < c.texts; ++i) {
                    s.sendTo(kIp, 8888, kStoredAlone);
                    if (c.pace.count() == 0) continue;
                    next += c.pace;
                    std::this_thread::sleep_until(next);
                }
                sentAll = true;
                // Its answers, until the test has what it needs: its backlog takes minutes.
                while (flooding)
                    if (s.receive(200ms)) ++floodAnswers;
            });
        });
        // The others start once the flood has made a backlog.
        std::this_thread::sleep_for(c.pace.count() == 0 ? 300ms : 2500ms);
        qeltest::ConnectProbe probe(asker, kIp);
        int rounds = 0;
        changer.run([&] {
            qeltest::UdpSocket s(0);
            qeltest::TcpClient tcp;
            ASSERT_TRUE(tcp.connect(kIp, 8888, 5s));
            for (; rounds < 8; ++rounds) {
                SCOPED_TRACE("round " + std::to_string(rounds));
                const std::string url = "rtsp://10.77.0.9/turn" + std::to_string(rounds);
                const auto sent = std::chrono::steady_clock::now();
                ASSERT_TRUE(s.sendTo(kIp, 8888, "config qel set url params 10.77.0.2 1 " + url));
                std::this_thread::sleep_for(16ms);
                ASSERT_TRUE(tcp.send("config qel get url params 10.77.0.2 1"));
                EXPECT_TRUE(tcp.receiveUntil("#" + url, 5s)) << "the question missed " << url;
                auto a = s.receive(5s);
                ASSERT_TRUE(a) << "the change was not answered within 5 s";
                EXPECT_EQ(a->text, "config qel ack set url params #SUCCEED ");
                EXPECT_LT(std::chrono::steady_clock::now() - sent, 5s);
                std::this_thread::sleep_until(sent + 500ms);
            }
        });
        probe.stop();
        probe.expectEachAnsweredWithinASecond();
        EXPECT_EQ(rounds, 8);
        while (!sentAll) std::this_thread::sleep_for(50ms);
        // The last count is said within a second of the last drop.
        std::this_thread::sleep_for(1500ms);
        flooding = false;
        flood.join();
        const std::string out = p->output();
        int lines = 0;
        const long dropped = droppedOf(out, "10.77.0.1", &lines);
        // Sent = answered + dropped + what still waits (at most the bound).
        EXPECT_LE(dropped, c.texts - floodAnswers) << out;
        EXPECT_GE(dropped + kHostBound, c.texts - floodAnswers) << out;
        if (c.texts - floodAnswers > kHostBound)
            EXPECT_GT(dropped, 0);
        else
            EXPECT_EQ(dropped, 0) << out;
        EXPECT_LE(lines, 10) << out;
        for (const char* other : {"10.77.0.3", "10.77.0.4"}) {
            int none = 0;
            EXPECT_EQ(droppedOf(out, other, &none), 0) << out;
        }
        ASSERT_TRUE(p->signal(SIGKILL));
        ASSERT_TRUE(p->waitExit(10s));
    }
}

// The decoder's /mnt on a small flash of its own (a tmpfs in a mount namespace of the test's
// own), filled up to leave free bytes.
struct SmallFlash {
    std::string at;
    ~SmallFlash() {
        if (!at.empty()) umount2(at.c_str(), MNT_DETACH);
    }
    ::testing::AssertionResult mount(qeltest::Box& dec) {
        if (unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return ::testing::AssertionFailure() << "private mounts: " << strerror(errno);
        const std::string mnt = dec.path("/mnt");
        if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=4m") != 0)
            return ::testing::AssertionFailure() << "tmpfs on " << mnt << ": " << strerror(errno);
        at = mnt;
        return ::testing::AssertionSuccess();
    }
    // Fills the flash (a filler file of its own) until free bytes are left.
    ::testing::AssertionResult fill(const std::string& name, long free) {
        struct statvfs vfs;
        if (statvfs(at.c_str(), &vfs) != 0) return ::testing::AssertionFailure() << "statvfs";
        const long size = static_cast<long>(vfs.f_bavail * vfs.f_bsize) - free;
        const int fd = open((at + "/" + name).c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0) return ::testing::AssertionFailure() << "filler";
        const int rc = size > 0 ? posix_fallocate(fd, 0, size) : 0;
        close(fd);
        return rc == 0 ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << rc;
    }
};

// Texts that wait behind a store, so that the decoder runs them as one group, on a flash that
// cannot take the group's commit: 12 "pos" texts for 12 windows with 12 KiB free are each
// stored, as each would be alone; on a full flash a change of the picture settings and a rename
// sent twice are refused, and the settings and the name stay the ones stored.
TEST_F(RxTurns, AGroupTheFlashRefusesIsAnsweredTextByText) {
    qeltest::Box& ctrl = net->addBox("ctrl", 1);
    qeltest::Box& dec = decoderBox("dec", 2, "02:00:00:00:00:02");
    SmallFlash flash;
    ASSERT_TRUE(flash.mount(dec));
    auto p = startDecoder(dec, {"QEL_TEST_STORE_DELAY_MS=80"});
    ASSERT_TRUE(p);
    ctrl.run([&] {
        qeltest::UdpSocket s(0);
        auto answers = [&s](size_t n) {
            std::vector<std::string> got;
            while (got.size() < n) {
                auto a = s.receive(5s);
                if (!a) break;
                got.push_back(a->text);
            }
            return got;
        };
        // Every window moved once, so that each has its file.
        for (int w = 0; w < 12; ++w)
            ASSERT_TRUE(s.sendTo(
                kIp, 8888,
                "config qel set pos params 10.77.0.2 " + std::to_string(w) + " 0 960 0 540 0 1"));
        ASSERT_EQ(answers(12).size(), 12u);
        ASSERT_EQ(rxsys::askMatching(s, kIp, "config qel set decoder name 10.77.0.2 Stored",
                                     "config qel ack set decoder name"),
                  "config qel ack set decoder name #SUCCEED ");

        ASSERT_TRUE(flash.fill("filler-a", 12 * 1024));
        ASSERT_TRUE(s.sendTo(kIp, 8888, kStoredAlone));
        for (int w = 0; w < 12; ++w)
            ASSERT_TRUE(s.sendTo(kIp, 8888,
                                 "config qel set pos params 10.77.0.2 " + std::to_string(w) +
                                     " 100 900 100 500 0 1"));
        std::vector<std::string> got = answers(13);
        ASSERT_EQ(got.size(), 13u);
        for (size_t i = 1; i < got.size(); ++i)
            EXPECT_EQ(got[i], "config qel ack set pos params #SUCCEED ") << "text " << i;

        ASSERT_TRUE(flash.fill("filler-b", 0));
        ASSERT_TRUE(s.sendTo(kIp, 8888, kStoredAlone));
        ASSERT_TRUE(s.sendTo(kIp, 8888, "config qel set decoder params 10.77.0.2 51 50 50 50 9"));
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(s.sendTo(kIp, 8888, "config qel set decoder name 10.77.0.2 Twice"));
        got = answers(4);
        ASSERT_EQ(got.size(), 4u);
        EXPECT_EQ(got[1], "config qel ack set decoder params #FAILED ");
        EXPECT_EQ(got[2], "config qel ack set decoder name #FAILED ");
        EXPECT_EQ(got[3], "config qel ack set decoder name #FAILED ");
        // The picture settings the group changed are put back with the refused commit.
        const std::string found =
            rxsys::askMatching(s, kIp, "config qel get decoders", "config qel ack get decoders");
        EXPECT_NE(found.find(" #Stored #"), std::string::npos) << found;
        EXPECT_NE(found.find(" #50 #50 #50 #50 #"), std::string::npos) << found;
    });
    EXPECT_EQ(devops::readFile(dec.path("/mnt/decodername.ini")), "Stored\n");
    ASSERT_TRUE(p->signal(SIGKILL));
    ASSERT_TRUE(p->waitExit(10s));
}

// A stop at several instants of a factory reset whose store takes 400 ms: the decoder ends with
// status 0 within its limit, and the verb that still answers through the UDP sockets does so
// before they are closed (the thread checks run this under ThreadSanitizer, which tells a
// socket closed under an answer).
TEST_F(RxTurns, AStopDuringAFactoryResetEndsCleanly) {
    qeltest::Box& ctrl = net->addBox("ctrl", 1);
    int host = 2;
    for (const auto after : {50ms, 300ms}) {
        SCOPED_TRACE("stopped " + std::to_string(after.count()) + " ms into the reset");
        // A box of its own each time: the reset leaves the box with its factory files.
        const std::string ip = "10.77.0." + std::to_string(host);
        qeltest::Box& dec = decoderBox("dec" + std::to_string(host), host,
                                       "02:00:00:00:00:0" + std::to_string(host));
        ++host;
        auto p = startDecoder(dec, {"QEL_TEST_STORE_DELAY_MS=400"});
        ASSERT_TRUE(p);
        auto udp = ctrl.run([] { return qeltest::UdpSocket(0); });
        ASSERT_TRUE(udp.sendTo(ip, 8888, "config qel set device restorefactory " + ip));
        std::this_thread::sleep_for(after);
        ASSERT_TRUE(p->signal(SIGTERM));
        ASSERT_TRUE(p->waitExit(10s)) << p->output();
        EXPECT_EQ(p->exitStatus(), 0) << p->output();
    }
}

}  // namespace
