// What the decoder may wait for without holding up other clients: a file read that blocks
// ("SetSysCmd" on a FIFO), a serial port slower than its traffic, a slow store. Throughout, other
// clients' "connect" (UDP), "set connect" (TCP) and "pos" (UDP) are answered at once, none lost.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DeviceOpsSupport.h"
#include "RxSystemSupport.h"
#include "support/Clients.h"
#include "support/Process.h"
#include "support/TestNet.h"

using namespace std::chrono_literals;

namespace {

using RxWaits = rxsys::RxSystemTest;
// The file reads that may run at once.
constexpr int kBackgroundJobs = 4;

const char kIp[] = "10.77.0.2";
// Far above an answer's normal time (milliseconds, under the sanitizers too), far below the
// waits the decoder must not pass on to other clients (seconds, or for ever).
constexpr auto kAnswerBound = 2500ms;

// Other clients of the decoder, asking in turn until stopped: the slowest answer of each kind
// and the number of questions left unanswered within kAnswerBound.
class Probes {
public:
    explicit Probes(qeltest::Box& from) : from_(from) {
        thread_ = std::thread([this] { from_.run([this] { run(); }); });
    }
    ~Probes() { stop(); }
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::string report() const {
        std::ostringstream o;
        o << "rounds " << rounds_ << ", lost " << lost_ << ", slowest ms: connect " << slowest_[0]
          << ", tcp set connect " << slowest_[1] << ", pos " << slowest_[2];
        return o.str();
    }
    int lost() const { return lost_; }
    int rounds() const { return rounds_; }
    long slowestMs() const {
        return std::max({slowest_[0].load(), slowest_[1].load(), slowest_[2].load()});
    }

private:
    void note(int kind, std::chrono::steady_clock::time_point since, bool answered) {
        const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - since)
                            .count();
        if (!answered) ++lost_;
        if (ms > slowest_[kind]) slowest_[kind] = ms;
    }
    void run() {
        qeltest::UdpSocket udp(0);
        qeltest::TcpClient tcp;
        if (!tcp.connect(kIp, 8888, 5s)) ++lost_;
        int x = 0;
        while (!stopping_) {
            auto t = std::chrono::steady_clock::now();
            udp.sendTo(kIp, 8888, "connect");
            note(0, t, udp.receiveMatching("connected", kAnswerBound).has_value());
            t = std::chrono::steady_clock::now();
            bool answered = tcp.send("config qel set connect 10.77.0.2");
            answered = answered && tcp.receiveUntil("#SUCCEED ", kAnswerBound).has_value();
            note(1, t, answered);
            if (!answered) {
                tcp.close();
                tcp.connect(kIp, 8888, 5s);
            }
            x = (x + 10) % 400;
            const std::string pos = "config qel set pos params 10.77.0.2 2 " + std::to_string(x) +
                                    " " + std::to_string(x + 600) + " 200 600 0 1";
            t = std::chrono::steady_clock::now();
            udp.sendTo(kIp, 8888, pos);
            note(2, t,
                 udp.receiveMatching("config qel ack set pos params", kAnswerBound).has_value());
            ++rounds_;
            std::this_thread::sleep_for(100ms);
        }
    }

    qeltest::Box& from_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> lost_{0}, rounds_{0};
    std::atomic<long> slowest_[3]{{0}, {0}, {0}};
};

// The processes (other than the test's own) whose command line names path.
int processesNaming(const std::string& path) {
    int n = 0;
    DIR* d = opendir("/proc");
    if (!d) return -1;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::ifstream f(std::string("/proc/") + e->d_name + "/cmdline");
        std::string cmd((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (cmd.rfind("cat", 0) == 0 && cmd.find(path) != std::string::npos) ++n;
    }
    closedir(d);
    return n;
}

// "SetSysCmd" on a FIFO nobody writes: the reads block, yet every other client is answered at
// once, and "internalcmd" still runs beside the four blocked reads; each read is killed after
// 5 s, and a read running when the decoder stops ends with it.
TEST_F(RxWaits, AFileReadThatBlocksHoldsUpNoOtherClient) {
    qeltest::Box& ctrl = net->addBox("ctrl", 1);
    qeltest::Box& dec = decoderBox("dec", 2, "02:00:00:00:00:02");
    const std::string fifo = dec.path("/mnt/console-fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    auto p = startDecoder(dec);
    ASSERT_TRUE(p);
    auto udp = ctrl.run([] { return qeltest::UdpSocket(0); });

    Probes probes(ctrl);
    // More reads than may run at once: the rest are refused, none holds up a verb.
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(udp.sendTo(kIp, 8888, "SetSysCmd 10.77.0.2 /mnt/console-fifo"));
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(processesNaming(fifo), kBackgroundJobs);
    // The reads hold every slot they may take; "internalcmd" has slots of its own.
    EXPECT_EQ(rxsys::askMatching(udp, kIp, "config qel set internalcmd 10.77.0.2 echo ok",
                                 "config qel ack set internalcmd"),
              "config qel ack set internalcmd #SUCCEED ");
    std::this_thread::sleep_for(5s);
    probes.stop();
    EXPECT_EQ(probes.lost(), 0) << probes.report();
    EXPECT_LT(probes.slowestMs(), 2500) << probes.report();
    EXPECT_GT(probes.rounds(), 5) << probes.report();
    // Each read was killed after its 5 s.
    EXPECT_EQ(processesNaming(fifo), 0);

    // A read running when the decoder stops does not outlive it.
    ASSERT_TRUE(udp.sendTo(kIp, 8888, "SetSysCmd 10.77.0.2 /mnt/console-fifo"));
    for (int i = 0; i < 40 && processesNaming(fifo) == 0; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(processesNaming(fifo), 1);
    ASSERT_TRUE(p->signal(SIGTERM));
    ASSERT_TRUE(p->waitExit(5s));
    for (int i = 0; i < 20 && processesNaming(fifo) > 0; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(processesNaming(fifo), 0) << p->output();
}

// The serial port drained at 960 bytes a second while the peer feeds the bridge with far more and
// a client sends to the port: the port's backlog holds up no verb, each serial send is answered
// at once (" #FAILED " when the port's queue cannot take it), and the other clients are answered.
TEST_F(RxWaits, ASerialPortSlowerThanItsTrafficHoldsUpNoVerb) {
    auto rig = decoderWithPort();
    ASSERT_TRUE(rig);
    qeltest::Box& ctrl = rig->ctrl;
    rxsys::PortInBox& port = rig->port;
    auto udp = ctrl.run([] { return qeltest::UdpSocket(0); });
    ASSERT_EQ(ask(udp, kIp, "config qel set serial params 10.77.0.2 9600 8 0 1 1 0 10.77.0.1"),
              "config qel ack set serial params #SUCCEED ");
    std::this_thread::sleep_for(1500ms);  // the bridge reopens the port with the new settings

    std::atomic<bool> done{false};
    std::thread drain([&] {
        while (!done) {
            const auto next = std::chrono::steady_clock::now() + 1s;
            port.written(900ms, 960);
            std::this_thread::sleep_until(next);
        }
    });
    // The peer: 1000-byte datagrams to the bridge, 8 a second.
    std::thread feed([&] {
        ctrl.run([&] {
            qeltest::UdpSocket s(8666, "", true);
            const std::string bytes(1000, 'f');
            while (!done) {
                s.sendTo(kIp, 8666, bytes);
                std::this_thread::sleep_for(125ms);
            }
        });
    });
    Probes probes(ctrl);
    long slowestSend = 0;
    int sends = 0, unanswered = 0, refused = 0;
    const auto end = std::chrono::steady_clock::now() + 10s;
    const std::string payload =
        "config qel set serial send 10.77.0.2 str 1 " + std::string(200, 's');
    while (std::chrono::steady_clock::now() < end) {
        const auto t = std::chrono::steady_clock::now();
        udp.sendTo(kIp, 8888, payload);
        auto r = udp.receiveMatching("config qel ack set serial send", kAnswerBound);
        const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - t)
                            .count();
        slowestSend = std::max(slowestSend, ms);
        ++sends;
        if (!r)
            ++unanswered;
        else if (r->text.find("#FAILED") != std::string::npos)
            ++refused;
        std::this_thread::sleep_for(200ms);
    }
    probes.stop();
    done = true;
    feed.join();
    drain.join();
    EXPECT_EQ(unanswered, 0) << sends << " sends, slowest " << slowestSend << " ms";
    EXPECT_LT(slowestSend, 2500);
    EXPECT_EQ(probes.lost(), 0) << probes.report();
    EXPECT_LT(probes.slowestMs(), 2500) << probes.report();
    EXPECT_GT(probes.rounds(), 10) << probes.report();
    RecordProperty("refusedSends", refused);
}

// Lays the decoder out in split windows and hides window win for 1 s: "" when done, else
// the answer that was not the one expected.
std::string hideOneWindow(qeltest::UdpSocket& udp, int split, int win) {
    const std::string s = rxsys::askMatching(
        udp, kIp, "config qel set split params 10.77.0.2 " + std::to_string(split) + " 0",
        "config qel ack set split");
    if (s != "config qel ack set split params #SUCCEED ") return s;
    const std::string h = rxsys::askMatching(
        udp, kIp, "config qel set normal hide params 10.77.0.2 " + std::to_string(win) + " 1",
        "config qel set normal hide params");
    return h == "config qel set normal hide params #SUCCEED " ? "" : h;
}

// A window switched off while a timed hide runs, and on again after the hide ended, is shown.
TEST_F(RxWaits, AWindowSwitchedOffDuringAHideIsShownWhenSwitchedOnAgain) {
    qeltest::Box& ctrl = net->addBox("ctrl", 1);
    qeltest::Box& dec = decoderBox("dec", 2, "02:00:00:00:00:02");
    auto p = startDecoder(dec);
    ASSERT_TRUE(p);
    auto udp = ctrl.run([] { return qeltest::UdpSocket(0); });
    ASSERT_EQ(hideOneWindow(udp, 16, 13), "");
    const char kDisplay[] = "config qel ack set display";
    ASSERT_EQ(
        rxsys::askMatching(udp, kIp, "config qel set display params 10.77.0.2 13 0", kDisplay),
        "config qel ack set display params #SUCCEED ");
    std::this_thread::sleep_for(3s);
    ASSERT_EQ(
        rxsys::askMatching(udp, kIp, "config qel set display params 10.77.0.2 13 1", kDisplay),
        "config qel ack set display params #SUCCEED ");
    Json::Value ch;
    for (int i = 0; i < 20; ++i) {
        ch = voChannel(dec, 13);
        if (ch["enabled"].asBool() && !ch["hidden"].asBool()) break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(ch["enabled"].asBool()) << ch.toStyledString();
    EXPECT_FALSE(ch["hidden"].asBool()) << ch.toStyledString();
}

// A hide armed while the delay thread ends an earlier one is not ended with it: the delay thread
// is held (the test hook of PC builds) once it has found a 1-s hide ended, and meanwhile a client
// arms splitundis's 30-s hide of every window; once the delay thread has gone on, every window
// shown stays hidden.
TEST_F(RxWaits, AHideArmedWhileAnotherEndsIsNotEndedWithIt) {
    qeltest::Box& ctrl = net->addBox("ctrl", 1);
    qeltest::Box& dec = decoderBox("dec", 2, "02:00:00:00:00:02");
    auto p = startDecoder(dec, {"QEL_TEST_HIDE_END_HOLD_MS=3000"});
    ASSERT_TRUE(p);
    auto udp = ctrl.run([] { return qeltest::UdpSocket(0); });
    ASSERT_EQ(hideOneWindow(udp, 4, 0), "");
    ASSERT_TRUE(p->waitForStdout("hide end held", 10s)) << p->output();
    // Answered once the delay thread has let go of the windows (at once when it does not hold
    // the verbs back while it is held).
    ASSERT_EQ(rxsys::askMatching(udp, kIp, "config qel set splitundis params 10.77.0.2 4 0",
                                 "config qel ack set splitundis", 10s),
              "config qel ack set splitundis params #SUCCEED ");
    ASSERT_TRUE(p->waitForStdout("call qel_ResumeChn", 10s)) << p->output();
    std::this_thread::sleep_for(500ms);
    const Json::Value state = simState(dec);
    int shown = 0;
    for (const Json::Value& ch : state["vo"][0]["chns"]) {
        if (!ch["enabled"].asBool()) continue;
        ++shown;
        EXPECT_TRUE(ch["hidden"].asBool()) << ch.toStyledString();
    }
    EXPECT_GT(shown, 0) << state.toStyledString();
}

// Every store takes 1.5 s (the test hook of PC builds); one client moves a window over TCP and
// another over UDP, one store after the other, so that each server has a store in progress or
// waiting for one most of the time. The questions that only read, asked over the same transports by
// a third client, are answered within a second throughout.
TEST_F(RxWaits, ASlowStoreHoldsUpNoQuestionThatOnlyReads) {
    qeltest::Box& ctrl = net->addBox("ctrl", 1);
    qeltest::Box& other = net->addBox("other", 3);
    qeltest::Box& dec = decoderBox("dec", 2, "02:00:00:00:00:02");
    auto p = dec.start(qeltest::programPath("rxplayer"), {}, {"QEL_TEST_STORE_DELAY_MS=1500"});
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->waitForStdout("setup tcp with port: 8888!", 120s)) << p->output();

    std::atomic<bool> done{false};
    std::atomic<int> storedTcp{0}, storedUdp{0};
    auto pos = [](int i) {
        const int x = (i % 2) * 100;
        return "config qel set pos params 10.77.0.2 2 " + std::to_string(x) + " " +
               std::to_string(x + 600) + " 200 600 0 1";
    };
    // The storing clients: the same window moved over TCP and over UDP.
    std::thread tcpStores([&] {
        other.run([&] {
            qeltest::TcpClient c;
            c.connect(kIp, 8888, 5s);
            for (int i = 0; !done; ++i) {
                c.send(pos(i));
                if (c.receiveUntil("#SUCCEED ", 5s)) ++storedTcp;
            }
        });
    });
    std::thread udpStores([&] {
        other.run([&] {
            qeltest::UdpSocket udp(0);
            for (int i = 0; !done; ++i) {
                udp.sendTo(kIp, 8888, pos(i + 1));
                if (udp.receiveMatching("config qel ack set pos params", 5s)) ++storedUdp;
            }
        });
    });
    const struct {
        bool tcp;
        const char* text;
        const char* answer;
    } questions[] = {
        {false, "connect", "connected"},
        {false, "config qel get decoders", "config qel ack get decoders"},
        {true, "config qel set connect 10.77.0.2", "config qel ack set connect"},
        {true, "config qel get url params 10.77.0.2 2", "config qel ack get url params"},
    };
    long slowest[4] = {0, 0, 0, 0};
    int lost = 0, asked = 0;
    ctrl.run([&] {
        qeltest::UdpSocket udp(0);
        qeltest::TcpClient tcp;
        tcp.connect(kIp, 8888, 5s);
        const auto end = std::chrono::steady_clock::now() + 8s;
        while (std::chrono::steady_clock::now() < end) {
            for (size_t k = 0; k < 4; ++k) {
                const auto& q = questions[k];
                const auto t = std::chrono::steady_clock::now();
                const bool ok =
                    q.tcp ? tcp.send(q.text) && tcp.receiveUntil(q.answer, kAnswerBound).has_value()
                          : udp.sendTo(kIp, 8888, q.text) &&
                                udp.receiveMatching(q.answer, kAnswerBound).has_value();
                const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - t)
                                    .count();
                slowest[k] = std::max(slowest[k], ms);
                ++asked;
                if (!ok) ++lost;
            }
            std::this_thread::sleep_for(100ms);
        }
    });
    done = true;
    tcpStores.join();
    udpStores.join();
    std::ostringstream report;
    report << asked << " asked, lost " << lost << ", slowest ms:";
    for (size_t k = 0; k < 4; ++k) report << " \"" << questions[k].text << "\" " << slowest[k];
    EXPECT_GT(storedTcp, 0) << report.str();
    EXPECT_GT(storedUdp, 0) << report.str();
    EXPECT_GT(storedTcp + storedUdp, 2) << report.str();
    EXPECT_EQ(lost, 0) << report.str();
    EXPECT_LT(*std::max_element(slowest, slowest + 4), 1000) << report.str();
}

}  // namespace
