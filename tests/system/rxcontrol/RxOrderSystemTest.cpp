// The order of one sender's texts: they act in the order sent, a question answers after every
// change its sender sent before it (over UDP and TCP alike: the sender is the host), and a
// decoder whose flash is slow keeps up with its controller's pace, answering every text, while
// other hosts' questions are answered at once from what is stored.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "DeviceOpsSupport.h"
#include "RxSystemSupport.h"
#include "support/Clients.h"
#include "support/DecoderProbes.h"
#include "support/Process.h"
#include "support/TestNet.h"

using namespace std::chrono_literals;
using devops::readFile;

namespace {

using RxOrder = rxsys::RxSystemTest;

const char kIp[] = "10.77.0.2";
// A store slower than the controller's spacing of 16 ms, as a slow flash.
const char kSlowStore[] = "QEL_TEST_STORE_DELAY_MS=80";

// The field of a discovery answer that holds the name (the 16th after the status).
std::string nameIn(const std::string& discovery) {
    std::vector<std::string> fields;
    size_t at = 0;
    while ((at = discovery.find(" #", at)) != std::string::npos) {
        at += 2;
        fields.push_back(discovery.substr(at, discovery.find(" #", at) - at));
    }
    return fields.size() > 16 ? fields[16] : "<no name in \"" + discovery + "\">";
}

// Every datagram that comes within wait, in arrival order, until count have come.
std::vector<std::string> answers(qeltest::UdpSocket& s, size_t count,
                                 std::chrono::milliseconds wait = 10s) {
    std::vector<std::string> out;
    const auto end = std::chrono::steady_clock::now() + wait;
    while (out.size() < count && std::chrono::steady_clock::now() < end) {
        auto d = s.receive(200ms);
        if (d) out.push_back(d->text);
    }
    return out;
}

// A file's lines, without their line ends.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(text.substr(at, nl - at));
    return lines;
}

// Twenty names sent back to back by one sender: each is answered, in order, and the last one
// stands, in the file and in the discovery answer.
TEST_F(RxOrder, TwentyBackToBackChangesLeaveTheLastStanding) {
    qeltest::Box& ctrl = net->addBox("ctrl", 1);
    qeltest::Box& dec = decoderBox("dec", 2, "02:00:00:00:00:02");
    for (const bool slow : {false, true}) {
        SCOPED_TRACE(slow ? "slow store" : "plain store");
        auto p = startDecoder(
            dec, slow ? std::vector<std::string>{kSlowStore} : std::vector<std::string>{});
        ASSERT_TRUE(p);
        ctrl.run([&] {
            qeltest::UdpSocket s(0);
            for (int i = 0; i < 20; ++i)
                ASSERT_TRUE(s.sendTo(
                    kIp, 8888, "config qel set decoder name 10.77.0.2 Hall" + std::to_string(i)));
            const std::vector<std::string> got = answers(s, 20);
            EXPECT_EQ(got.size(), 20u) << p->output();
            for (const std::string& a : got)
                EXPECT_EQ(a, "config qel ack set decoder name #SUCCEED ");
            ASSERT_TRUE(s.sendTo(kIp, 8888, "config qel get decoders"));
            auto d = s.receiveMatching("config qel ack get decoders", 3s);
            ASSERT_TRUE(d);
            EXPECT_EQ(nameIn(d->text), "Hall19");
        });
        EXPECT_EQ(readFile(dec.path("/mnt/decodername.ini")), "Hall19\n");
        ASSERT_TRUE(p->signal(SIGKILL));
        ASSERT_TRUE(p->waitExit(10s));
    }
}

// A change and, right behind it, a question of the same host, the store slow enough that the
// change still waits when the question comes: the question answers with the change. Over one
// UDP socket (no wait between the two), and a UDP change with a TCP question 16 ms later.
TEST_F(RxOrder, AQuestionRightAfterAChangeOfItsHostSeesIt) {
    qeltest::Box& ctrl = net->addBox("ctrl", 1);
    qeltest::Box& dec = decoderBox("dec", 2, "02:00:00:00:00:02");
    auto p = startDecoder(dec, {kSlowStore});
    ASSERT_TRUE(p);
    ctrl.run([&] {
        qeltest::UdpSocket s(0);
        qeltest::TcpClient tcp;
        ASSERT_TRUE(tcp.connect(kIp, 8888, 5s));
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            const std::string url = "rtsp://10.77.0.9/r" + std::to_string(round);
            const std::string name = "Room" + std::to_string(round);
            // UDP change, UDP question at once.
            ASSERT_TRUE(s.sendTo(kIp, 8888, "config qel set url params 10.77.0.2 1 " + url));
            ASSERT_TRUE(s.sendTo(kIp, 8888, "config qel get url params 10.77.0.2 1"));
            EXPECT_EQ(answers(s, 2),
                      (std::vector<std::string>{"config qel ack set url params #SUCCEED ",
                                                "config qel ack get url params #SUCCEED #" + url}));
            ASSERT_TRUE(s.sendTo(kIp, 8888, "config qel set decoder name 10.77.0.2 " + name));
            ASSERT_TRUE(s.sendTo(kIp, 8888, "config qel get decoders"));
            const std::vector<std::string> got = answers(s, 2);
            ASSERT_EQ(got.size(), 2u);
            EXPECT_EQ(got[0], "config qel ack set decoder name #SUCCEED ");
            EXPECT_EQ(nameIn(got[1]), name);
            // UDP change, TCP question 16 ms later.
            const std::string url2 = url + "-tcp";
            ASSERT_TRUE(s.sendTo(kIp, 8888, "config qel set url params 10.77.0.2 2 " + url2));
            std::this_thread::sleep_for(16ms);
            ASSERT_TRUE(tcp.send("config qel get url params 10.77.0.2 2"));
            auto a = tcp.receiveUntil(url2, 3s);
            EXPECT_TRUE(a) << "the TCP question did not see " << url2;
            EXPECT_EQ(answers(s, 1),
                      std::vector<std::string>{"config qel ack set url params #SUCCEED "});
        }
    });
}

// 150 "pos" texts at the controller's 16 ms to a decoder whose store takes 80 ms: every one is
// answered, every window ends where its last text put it (screen and file), and meanwhile
// another host's "connect" is answered within a second each time.
TEST_F(RxOrder, ASlowFlashKeepsUpWithTextsEvery16Ms) {
    qeltest::Box& ctrl = net->addBox("ctrl", 1);
    qeltest::Box& other = net->addBox("other", 3);
    qeltest::Box& dec = decoderBox("dec", 2, "02:00:00:00:00:02");
    auto p = startDecoder(dec, {kSlowStore});
    ASSERT_TRUE(p);
    qeltest::ConnectProbe probe(other, kIp);
    // Windows 0-15, ten texts each, each text a new rectangle.
    auto rect = [](int i) {
        const int w = i % 16, n = i / 16;
        const int x = (w % 4) * 400 + n * 10, y = (w / 4) * 200 + n * 4;
        return std::vector<int>{w, x, x + 300 + n * 2, y, y + 150 + n * 2};
    };
    std::vector<std::string> got;
    ctrl.run([&] {
        qeltest::UdpSocket s(0);
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < 150; ++i) {
            const std::vector<int> r = rect(i);
            std::string text = "config qel set pos params 10.77.0.2";
            for (int v : r) text += " " + std::to_string(v);
            ASSERT_TRUE(s.sendTo(kIp, 8888, text + " 0 1"));
            next += 16ms;
            std::this_thread::sleep_until(next);
        }
        got = answers(s, 150, 20s);
    });
    probe.stop();
    EXPECT_EQ(got.size(), 150u) << p->output();
    EXPECT_EQ(std::count(got.begin(), got.end(), "config qel ack set pos params #SUCCEED "), 150);
    probe.expectEachAnsweredWithinASecond();
    for (int i = 150 - 16; i < 150; ++i) {
        const std::vector<int> r = rect(i);
        SCOPED_TRACE("window " + std::to_string(r[0]));
        char name[32];
        snprintf(name, sizeof name, "/mnt/winpara_%02d.ini", r[0]);
        const std::vector<std::string> file = linesOf(readFile(dec.path(name)));
        ASSERT_EQ(file.size(), 12u);
        EXPECT_EQ(file[2] + " " + file[3] + " " + file[4] + " " + file[5],
                  std::to_string(r[1]) + " " + std::to_string(r[2]) + " " + std::to_string(r[3]) +
                      " " + std::to_string(r[4]));
        const Json::Value ch = voChannel(dec, r[0]);
        EXPECT_EQ(ch["rect"]["x"].asInt(), r[1] / 2 * 2);
        EXPECT_EQ(ch["rect"]["y"].asInt(), r[3] / 2 * 2);
    }
}

// 100 new URLs mixed with 50 "pos" texts at the controller's 16 ms to a decoder whose store takes
// 80 ms: every text is answered, each window ends with its last URL (in "get url params" and in
// the settings file) and where its last "pos" put it, and another host's "connect" is answered
// within a second each time meanwhile.
TEST_F(RxOrder, ASlowFlashKeepsUpWithNewUrlsEvery16Ms) {
    qeltest::Box& ctrl = net->addBox("ctrl", 1);
    qeltest::Box& other = net->addBox("other", 3);
    qeltest::Box& dec = decoderBox("dec", 2, "02:00:00:00:00:02");
    auto p = startDecoder(dec, {kSlowStore});
    ASSERT_TRUE(p);
    qeltest::ConnectProbe probe(other, kIp);
    // The six windows that carry a stream take the URLs in turn; every third text is a "pos".
    const int kWins[6] = {0, 1, 2, 3, 4, 17};
    std::string last[6];
    int lastPos = -1;
    auto isPos = [](int i) { return i % 3 == 2; };
    std::vector<std::string> got;
    ctrl.run([&] {
        qeltest::UdpSocket s(0);
        auto next = std::chrono::steady_clock::now();
        for (int i = 0, urls = 0; i < 150; ++i) {
            std::string text;
            if (isPos(i)) {
                const int w = i % 4;
                text = "config qel set pos params 10.77.0.2 " + std::to_string(w) + " " +
                       std::to_string(100 + i * 4) + " 900 100 700 0 1";
                if (w == 1) lastPos = i;
            } else {
                const int k = urls % 6;
                last[k] = "rtsp://10.77.0.9/u" + std::to_string(urls++);
                text = "config qel set url params 10.77.0.2 " + std::to_string(kWins[k]) + " " +
                       last[k];
            }
            ASSERT_TRUE(s.sendTo(kIp, 8888, text));
            next += 16ms;
            std::this_thread::sleep_until(next);
        }
        got = answers(s, 150, 20s);
        for (int k = 0; k < 6; ++k) {
            const std::string q = "config qel get url params 10.77.0.2 " + std::to_string(kWins[k]);
            ASSERT_TRUE(s.sendTo(kIp, 8888, q));
            auto a = s.receiveMatching("config qel ack get url params", 3s);
            ASSERT_TRUE(a) << q;
            EXPECT_EQ(a->text, "config qel ack get url params #SUCCEED #" + last[k]) << q;
        }
    });
    probe.stop();
    EXPECT_EQ(got.size(), 150u) << p->output();
    EXPECT_EQ(std::count(got.begin(), got.end(), "config qel ack set url params #SUCCEED "), 100);
    EXPECT_EQ(std::count(got.begin(), got.end(), "config qel ack set pos params #SUCCEED "), 50);
    probe.expectEachAnsweredWithinASecond();
    // The settings file: a counter, then a URL a slot.
    const std::string text = readFile(dec.path("/mnt/config.ini"));
    const std::vector<std::string> file = linesOf(text);
    ASSERT_GT(file.size(), 18u) << text;
    for (int k = 0; k < 6; ++k) EXPECT_EQ(file[1 + kWins[k]], last[k]) << "window " << kWins[k];
    const Json::Value ch = voChannel(dec, 1);
    EXPECT_EQ(ch["rect"]["x"].asInt(), 100 + lastPos * 4);
}

// A burst of 2000 "pos" texts sent at once by one host to a decoder whose store takes 80 ms:
// within the host's bound, so every one is taken and answered, the kernel had room for every
// datagram, and every window ends where its last text put it.
TEST_F(RxOrder, ABurstOf2000TextsOfOneHostIsAllAnswered) {
    qeltest::Box& ctrl = net->addBox("ctrl", 1);
    qeltest::Box& dec = decoderBox("dec", 2, "02:00:00:00:00:02");
    auto p = startDecoder(dec, {kSlowStore});
    ASSERT_TRUE(p);
    const int kTexts = 2000;
    const std::map<std::string, long> before = dec.run(qeltest::udpCounters);
    ASSERT_TRUE(before.count("RcvbufErrors")) << "no UDP counters in the decoder's namespace";
    std::vector<std::string> got;
    ctrl.run([&] {
        qeltest::UdpSocket s(0);
        // The answers come while the burst still goes out: room for all of them.
        const int room = 4 * 1024 * 1024;
        setsockopt(s.fd(), SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room);
        for (int i = 0; i < kTexts; ++i)
            ASSERT_TRUE(s.sendTo(kIp, 8888,
                                 "config qel set pos params 10.77.0.2 " + std::to_string(i % 16) +
                                     " " + std::to_string(i / 2) + " 1900 0 1000 0 1"));
        got = answers(s, kTexts, 60s);
    });
    const std::map<std::string, long> after = dec.run(qeltest::udpCounters);
    EXPECT_EQ(after.at("RcvbufErrors") - before.at("RcvbufErrors"), 0);
    EXPECT_EQ(got.size(), static_cast<size_t>(kTexts));
    EXPECT_EQ(std::count(got.begin(), got.end(), "config qel ack set pos params #SUCCEED "),
              kTexts);
    for (int w = 0; w < 16; ++w) {
        char name[32];
        snprintf(name, sizeof name, "/mnt/winpara_%02d.ini", w);
        const std::vector<std::string> file = linesOf(readFile(dec.path(name)));
        ASSERT_EQ(file.size(), 12u);
        EXPECT_EQ(file[2], std::to_string((kTexts - 16 + w) / 2)) << "window " << w;
    }
}

}  // namespace
