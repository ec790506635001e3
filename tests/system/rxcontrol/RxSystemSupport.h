// Decoder boxes on the test network for the black-box tests of rxplayer: a box with its MAC and
// a default route, the program started and listening, and the stand-in's state snapshot.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DeviceOpsSupport.h"
#include "support/Clients.h"
#include "support/DecoderProbes.h"
#include "support/Process.h"
#include "support/TestNet.h"

namespace rxsys {

using namespace std::chrono_literals;

// Sends text to the decoder's command port and returns the text of the first reply that begins
// with start within the time-out ("" for none): other replies are passed over.
inline std::string askMatching(qeltest::UdpSocket& sock, const std::string& ip,
                               const std::string& text, const std::string& start,
                               std::chrono::milliseconds timeout = 3s) {
    if (!sock.sendTo(ip, 8888, text)) return "<not sent>";
    auto r = sock.receiveMatching(start, timeout);
    return r ? r->text : "";
}

// How the controller's run fared: each text's answer time (ms), in the order sent, and how many
// were answered at all.
struct RunResult {
    std::vector<long> waits;
    int sent = 0;
    long median() const {
        std::vector<long> w = waits;
        std::sort(w.begin(), w.end());
        return w.empty() ? -1 : w[w.size() / 2];
    }
    long most() const { return waits.empty() ? -1 : *std::max_element(waits.begin(), waits.end()); }
};

// Sends count texts of textOf from sock to the decoder at ip, 16 ms apart, and reads the answers
// meanwhile and for up to 10 s after; a host's answers come in the order it sent, each beginning
// "config qel ack set".
inline RunResult sendRun(qeltest::UdpSocket& sock, const std::string& ip, int count,
                         std::string (*textOf)(int)) {
    RunResult r;
    std::vector<std::chrono::steady_clock::time_point> sentAt(count);
    std::atomic<int> sent{0};
    std::thread reader([&] {
        const auto end = [&] { return std::chrono::steady_clock::now(); };
        auto last = end();
        while (static_cast<int>(r.waits.size()) < count && end() - last < 10s) {
            auto d = sock.receiveMatching("config qel ack set", 200ms);
            if (!d) continue;
            last = end();
            const size_t k = r.waits.size();
            if (static_cast<int>(k) >= sent) continue;
            r.waits.push_back(
                std::chrono::duration_cast<std::chrono::milliseconds>(end() - sentAt[k]).count());
        }
    });
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        sentAt[i] = std::chrono::steady_clock::now();
        sent = i + 1;
        sock.sendTo(ip, 8888, textOf(i));
        next += 16ms;
        std::this_thread::sleep_until(next);
    }
    reader.join();
    r.sent = count;
    return r;
}

struct PortedDecoder;

class RxSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        QEL_REQUIRE_TEST_NETWORK();
        net = std::make_unique<qeltest::TestNet>();
        ASSERT_TRUE(net->ok()) << net->error();
    }

    qeltest::Box& decoderBox(const std::string& name, int host, const std::string& mac) {
        qeltest::Box& b = net->addBox(name, host);
        EXPECT_TRUE(b.ok());
        std::string out;
        EXPECT_EQ(qeltest::runCommand(
                      {"ip", "-n", b.netns(), "link", "set", "eth0", "address", mac}, &out),
                  0)
            << out;
        EXPECT_EQ(qeltest::runCommand({"ip", "-n", b.netns(), "route", "replace", "default", "via",
                                       "10.77.0.254", "dev", "eth0"},
                                      &out),
                  0)
            << out;
        mkdir(b.path("/mnt").c_str(), 0755);
        return b;
    }

    // Starts rxplayer in the box (with env, "NAME=value" each) and waits until its UDP and TCP
    // command servers listen.
    std::unique_ptr<qeltest::Process> startDecoder(qeltest::Box& b,
                                                   const std::vector<std::string>& env = {}) {
        auto p = b.start(qeltest::programPath("rxplayer"), {}, env);
        EXPECT_TRUE(p);
        if (p) {
            EXPECT_TRUE(p->waitForStdout("setup udp with port: 8887!", 20s)) << p->output();
            EXPECT_TRUE(p->waitForStdout("setup tcp with port: 8888!", 5s)) << p->output();
        }
        return p;
    }

    // The controller box, the decoder box with its port and the decoder started; nullptr (with a
    // test failure) when the port cannot be linked or the decoder does not start.
    std::unique_ptr<PortedDecoder> decoderWithPort();

    // Asks the sim of a box for a snapshot and returns it parsed.
    Json::Value simState(qeltest::Box& b) { return qeltest::screenModel(b); }

    // Output channel c of output device 0 in the snapshot (null when absent).
    Json::Value voChannel(qeltest::Box& b, int c) {
        Json::Value state = simState(b);
        for (const Json::Value& ch : state["vo"][0]["chns"])
            if (ch["chn"].asInt() == c) return ch;
        return Json::Value();
    }

    // Sends text to the decoder's command port and returns the text of its reply ("" for none).
    static std::string ask(qeltest::UdpSocket& sock, const std::string& ip,
                           const std::string& text) {
        if (!sock.sendTo(ip, 8888, text)) return "<not sent>";
        auto r = sock.receive(2s);
        return r ? r->text : "";
    }

    std::unique_ptr<qeltest::TestNet> net;
};

// A pseudo-terminal whose other end is linked at a box's /dev/ttyAMA1.
class PortInBox {
public:
    explicit PortInBox(qeltest::Box& b) {
        int slave = -1;
        char name[128];
        if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) return;
        slave_ = name;
        close(slave);
        mkdir(b.path("/dev").c_str(), 0755);
        ok_ = symlink(slave_.c_str(), b.path("/dev/ttyAMA1").c_str()) == 0;
    }
    ~PortInBox() {
        if (master_ >= 0) close(master_);
    }
    bool ok() const { return ok_; }
    speed_t speed() const {
        termios t;
        memset(&t, 0, sizeof t);
        int fd = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return 0;
        tcgetattr(fd, &t);
        close(fd);
        return cfgetospeed(&t);
    }
    void type(const std::string& bytes) {
        if (write(master_, bytes.data(), bytes.size()) < 0) ADD_FAILURE() << "write to the port";
    }
    // What the program wrote to the port within the time-out.
    std::string written(std::chrono::milliseconds timeout, size_t want) {
        std::string out;
        auto end = std::chrono::steady_clock::now() + timeout;
        while (out.size() < want && std::chrono::steady_clock::now() < end) {
            fd_set rd;
            FD_ZERO(&rd);
            FD_SET(master_, &rd);
            timeval tv{0, 50 * 1000};
            if (select(master_ + 1, &rd, nullptr, nullptr, &tv) <= 0) continue;
            char buf[256];
            ssize_t n = read(master_, buf, sizeof buf);
            if (n > 0) out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }

private:
    int master_ = -1;
    std::string slave_;
    bool ok_ = false;
};

// A decoder box (host 2) whose serial port is a PortInBox, the decoder started on it, and a
// controller box (host 1) to reach it from.
struct PortedDecoder {
    PortedDecoder(qeltest::Box& c, qeltest::Box& d) : ctrl(c), dec(d), port(d) {}
    qeltest::Box& ctrl;
    qeltest::Box& dec;
    PortInBox port;
    std::unique_ptr<qeltest::Process> p;
};

inline std::unique_ptr<PortedDecoder> RxSystemTest::decoderWithPort() {
    qeltest::Box& ctrl = net->addBox("ctrl", 1);
    auto rig = std::make_unique<PortedDecoder>(ctrl, decoderBox("dec", 2, "02:00:00:00:00:02"));
    EXPECT_TRUE(rig->port.ok());
    if (!rig->port.ok()) return nullptr;
    rig->p = startDecoder(rig->dec);
    if (!rig->p) return nullptr;
    return rig;
}

}  // namespace rxsys
