// The queued road to the devices, end to end: the controller (with a stand-in dispatcher)
// runs in one box, fake decoders in others; commands queued in the controller must reach the
// right decoder as the right wire text, and the decoder file must follow.
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/Clients.h"
#include "support/Collector.h"
#include "support/DeviceFiles.h"
#include "support/FakeDevice.h"
#include "support/Process.h"
#include "support/TestNet.h"

using namespace std::chrono_literals;

namespace {

const uint16_t kCommandPort = 9900;

class DevQueue : public qeltest::TestNetFixture {
protected:
    // Starts the controller once the box root holds what the test put there.
    void startController() {
        mkdir((ctrl->root() + "/mnt").c_str(), 0755);
        server =
            ctrl->start(qeltest::programPath("ctrlserver_devtest"), {std::to_string(kCommandPort)});
        ASSERT_TRUE(server);
        ASSERT_TRUE(server->waitForStdout("devtest ready", 5s)) << server->output();
        client = ctrl->run([] { return qeltest::UdpSocket(0); });
        ASSERT_TRUE(client.ok()) << client.error();
    }

    // Queues one controller-side text through the controller's command thread.
    void queue(const std::string& text) {
        ASSERT_TRUE(client.sendTo(ctrl->ip(), kCommandPort, "devtest " + text));
        auto reply = client.receive(3s);
        ASSERT_TRUE(reply) << "no reply to " << text << "\n" << server->output();
        Json::Value v;
        ASSERT_TRUE(Json::Reader().parse(reply->text, v)) << reply->text;
        EXPECT_EQ(v["status"].asString(), "success");
    }

    std::unique_ptr<qeltest::Process> server;
    qeltest::UdpSocket client;
};

TEST_F(DevQueue, CommandsReachTheNamedDecoderAsWireTexts) {
    qeltest::FakeDevice dec(net->addBox("dec", 2), qeltest::FakeDevice::Kind::Decoder);
    qeltest::FakeDevice other(net->addBox("other", 3), qeltest::FakeDevice::Kind::Decoder);
    ASSERT_TRUE(dec.ok()) << dec.error();
    ASSERT_TRUE(other.ok()) << other.error();
    // Acknowledgements go back to a socket the controller has closed; they must not matter.
    dec.setAnswer("config qel set url params", "config qel ack set url params #SUCCEED ");
    startController();

    queue("config set url params 10.77.0.2 2 rtsp://10.77.0.9/stream1");
    auto got = dec.waitFor("url params", 3s);
    ASSERT_TRUE(got) << server->output();
    EXPECT_EQ(got->text, "config qel set url params 10.77.0.2 2 rtsp://10.77.0.9/stream1");
    EXPECT_EQ(got->fromIp, ctrl->ip());
    EXPECT_NE(got->fromPort, 8887);

    // Malformed targets, a wire text over 1023 bytes and a row reserved to discovery are
    // dropped; the broadcast queued after them arrives, so they were handled before it.
    queue("config set url params 10.77.0.3x 1 rtsp://a");
    queue("config set url params10.77.0.3 1 rtsp://b");
    queue("config set url params  1 rtsp://c");
    queue("config set url params 10.77.0.3 1 rtsp://" + std::string(1000, 'd'));
    queue("config get encoders 10.77.0.3");
    queue("config set mul hide params 255.255.255.255 3");
    const std::string wire = "config qel set mul hide params 255.255.255.255 3";
    ASSERT_TRUE(other.waitFor(wire, 3s)) << server->output();
    ASSERT_TRUE(dec.waitFor(wire, 3s)) << server->output();
    ASSERT_EQ(other.received().size(), 1u) << other.received()[0].text;
    EXPECT_EQ(dec.received().size(), 2u);
    EXPECT_NE(server->stderrText().find("Drop device command"), std::string::npos);
}

TEST_F(DevQueue, DecoderParamsFollowIntoTheDecoderFile) {
    qeltest::Box& decBox = net->addBox("dec", 2);
    qeltest::FakeDevice dec(decBox, qeltest::FakeDevice::Kind::Decoder);
    ASSERT_TRUE(dec.ok()) << dec.error();
    mkdir((ctrl->root() + "/mnt").c_str(), 0755);
    {
        std::ofstream out(ctrl->path("/mnt/qeldevDecoder.ini"));
        out << R"({"config": [{"decoder00_ip": "10.77.0.2"}, {"decoder00_name": "wall1"},
                  {"decoder01_ip": "10.77.0.3"}, {"decoder_count": 2}]})";
    }
    startController();

    queue("config set decoder params 10.77.0.2 40 50 60 70 1 Lobby");
    auto got = dec.waitFor("decoder params", 3s);
    ASSERT_TRUE(got) << server->output();
    EXPECT_EQ(got->text, "config qel set decoder params 10.77.0.2 40 50 60 70 1 Lobby");

    const std::string file = ctrl->path("/mnt/qeldevDecoder.ini");
    auto deadline = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < deadline &&
           qeltest::storedValue(file, "decoder00_name").asString() != "Lobby")
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(qeltest::storedValue(file, "decoder00_name").asString(), "Lobby");
    EXPECT_EQ(qeltest::storedValue(file, "decoder00_luma").asInt(), 40);
    EXPECT_EQ(qeltest::storedValue(file, "decoder00_contrast").asInt(), 50);
    EXPECT_EQ(qeltest::storedValue(file, "decoder00_hue").asInt(), 60);
    EXPECT_EQ(qeltest::storedValue(file, "decoder00_saturation").asInt(), 70);
    EXPECT_EQ(qeltest::storedValue(file, "decoder00_audiooutput").asInt(), 1);
    EXPECT_EQ(qeltest::storedValue(file, "decoder01_ip").asString(), "10.77.0.3");
    EXPECT_EQ(qeltest::storedValue(file, "decoder_count").asInt(), 2);
}

// Texts to one decoder keep their order and their pace; a decoder with little to do does not
// wait behind one with much; a broadcast comes after everything queued before it and before
// everything queued after it, at every decoder.
TEST_F(DevQueue, DecodersAreServedSideBySideAndBroadcastsKeepTheirPlace) {
    qeltest::Box& busy = net->addBox("busy", 2);
    qeltest::Box& idle = net->addBox("idle", 3);
    qeltest::Box& other = net->addBox("other", 4);
    ASSERT_TRUE(busy.ok() && idle.ok() && other.ok());
    qeltest::Collector wire({&busy, &idle, &other}, 8888);
    startController();
    if (HasFatalFailure()) return;

    const int kBusy = 30;
    std::string group;
    for (int i = 0; i < kBusy; ++i)
        group += "config set url params 10.77.0.2 " + std::to_string(i) + " rtsp://a\n";
    for (int i = 0; i < 3; ++i)
        group += "config set url params 10.77.0.3 " + std::to_string(i) + " rtsp://b\n";
    group += "config set mul hide params 255.255.255.255 3\n";
    group += "config set url params 10.77.0.3 9 rtsp://after\n";
    group += "config set url params 10.77.0.2 9 rtsp://after";
    queue(group);
    ASSERT_TRUE(wire.waitForCount(kBusy + 3 + 3 + 2, 10s)) << server->output();
    std::this_thread::sleep_for(200ms);
    const std::vector<qeltest::Seen> seen = wire.seen();

    // Per decoder: its own texts in queue order, the broadcast in its place.
    auto texts = [&](const qeltest::Box& b) {
        std::vector<std::string> out;
        for (const qeltest::Seen& s : seen)
            if (s.box == b.name()) out.push_back(s.text);
        return out;
    };
    const std::string hide = "config qel set mul hide params 255.255.255.255 3";
    std::vector<std::string> wantBusy, wantIdle;
    for (int i = 0; i < kBusy; ++i)
        wantBusy.push_back("config qel set url params 10.77.0.2 " + std::to_string(i) +
                           " rtsp://a");
    for (int i = 0; i < 3; ++i)
        wantIdle.push_back("config qel set url params 10.77.0.3 " + std::to_string(i) +
                           " rtsp://b");
    wantBusy.push_back(hide);
    wantIdle.push_back(hide);
    wantBusy.push_back("config qel set url params 10.77.0.2 9 rtsp://after");
    wantIdle.push_back("config qel set url params 10.77.0.3 9 rtsp://after");
    EXPECT_EQ(texts(busy), wantBusy);
    EXPECT_EQ(texts(idle), wantIdle);
    EXPECT_EQ(texts(other), std::vector<std::string>{hide});

    // Across decoders, in arrival order: the idle decoder's three texts came while the busy one
    // was still early in its thirty; no broadcast before the last text queued ahead of it, and
    // nothing queued behind it before the broadcast reached every decoder.
    auto position = [&](const qeltest::Box& b, const std::string& text) {
        for (size_t i = 0; i < seen.size(); ++i)
            if (seen[i].box == b.name() && seen[i].text == text) return static_cast<int>(i);
        return -1;
    };
    EXPECT_LT(position(idle, wantIdle[2]), position(busy, wantBusy[10]));
    int lastBefore = -1, firstHide = static_cast<int>(seen.size()), lastHide = -1;
    int firstAfter = static_cast<int>(seen.size());
    for (int i = 0; i < static_cast<int>(seen.size()); ++i) {
        if (seen[i].text == hide) {
            firstHide = std::min(firstHide, i);
            lastHide = i;
        } else if (seen[i].text.find("rtsp://after") != std::string::npos) {
            firstAfter = std::min(firstAfter, i);
        } else {
            lastBefore = i;
        }
    }
    EXPECT_LT(lastBefore, firstHide);
    EXPECT_LT(lastHide, firstAfter);
}

// Decoders that note when each datagram reached their box: the kernel's arrival time
// (SO_TIMESTAMPNS), on port 8888 of every address of the box.
class ArrivalClock {
public:
    explicit ArrivalClock(const std::vector<qeltest::Box*>& boxes) {
        for (qeltest::Box* b : boxes) {
            const int fd = b->run([] {
                int s = socket(AF_INET, SOCK_DGRAM, 0);
                int on = 1;
                setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
                setsockopt(s, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(8888);
                if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                    close(s);
                    return -1;
                }
                return s;
            });
            fds_.emplace_back(b->name(), fd);
        }
        thread_ = std::thread([this] { loop(); });
    }
    ~ArrivalClock() {
        stop_ = true;
        thread_.join();
        for (const auto& f : fds_)
            if (f.second >= 0) close(f.second);
    }
    bool ok() const {
        for (const auto& f : fds_)
            if (f.second < 0) return false;
        return true;
    }
    // Per box: the arrival times (ns) and texts, in arrival order.
    std::map<std::string, std::vector<std::pair<long long, std::string>>> arrivals() {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrivals_;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t n = 0;
        for (const auto& a : arrivals_) n += a.second.size();
        return n;
    }

private:
    void loop() {
        std::vector<pollfd> p;
        for (const auto& f : fds_) p.push_back(pollfd{f.second, POLLIN, 0});
        while (!stop_) {
            if (poll(p.data(), p.size(), 50) <= 0) continue;
            for (size_t i = 0; i < p.size(); ++i) {
                if (!(p[i].revents & POLLIN)) continue;
                char buf[2048];
                char control[256];
                iovec io{buf, sizeof buf - 1};
                msghdr m{};
                m.msg_iov = &io;
                m.msg_iovlen = 1;
                m.msg_control = control;
                m.msg_controllen = sizeof control;
                const ssize_t n = recvmsg(p[i].fd, &m, 0);
                if (n < 0) continue;
                long long at = -1;
                for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
                    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                        timespec ts;
                        memcpy(&ts, CMSG_DATA(c), sizeof ts);
                        at = ts.tv_sec * 1000000000LL + ts.tv_nsec;
                    }
                }
                std::lock_guard<std::mutex> lock(mutex_);
                arrivals_[fds_[i].first].emplace_back(at, std::string(buf, static_cast<size_t>(n)));
            }
        }
    }

    std::vector<std::pair<std::string, int>> fds_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::map<std::string, std::vector<std::pair<long long, std::string>>> arrivals_;
    std::thread thread_;
};

// Under a burst of wall texts to three decoders, queued broadcasts, acknowledged broadcasts
// (which wait for an answer) and texts sent at once from the command thread, no decoder gets two
// texts less than 15 ms apart, measured where they arrive.
TEST_F(DevQueue, EveryDecoderGetsFifteenMillisecondsBetweenTwoTexts) {
    std::vector<qeltest::Box*> boxes = {&net->addBox("d2", 2), &net->addBox("d3", 3),
                                        &net->addBox("d4", 4)};
    for (qeltest::Box* b : boxes) ASSERT_TRUE(b->ok());
    ArrivalClock clock(boxes);
    ASSERT_TRUE(clock.ok());
    startController();
    if (HasFatalFailure()) return;

    size_t expected = 0;
    for (int round = 0; round < 3; ++round) {
        const std::string r = std::to_string(round);
        std::string group;
        for (int i = 0; i < 12; ++i) {
            group +=
                "config set url params 10.77.0.2 " + std::to_string(i) + " rtsp://a" + r + "\n";
            group += "config set pos params 10.77.0.3 " + std::to_string(i) + " 0 0 960 540\n";
            if (i % 4 == 0)
                group += "config set split params 10.77.0.4 " + std::to_string(i) + "\n";
            if (i == 6) group += "config set mul hide params 255.255.255.255 " + r + "\n";
        }
        group += "config set layer params 10.77.0.2 1 2";
        expected += 12 * 2 + 3 + 3 + 1;
        queue(group);
        queue("config set url params 10.77.0.3 1 rtsp://b" + r);
        ++expected;
        // Both leave from the command thread while the texts above are still going out.
        ASSERT_TRUE(client.sendTo(ctrl->ip(), kCommandPort,
                                  "devack config flash device led 10.77.0.2 " + r));
        ASSERT_TRUE(client.receive(3s)) << server->output();
        expected += 3;
        ASSERT_TRUE(client.sendTo(ctrl->ip(), kCommandPort,
                                  "devnow 10.77.0.3 config set reboot 10.77.0.3"));
        ASSERT_TRUE(client.receive(3s)) << server->output();
        ++expected;
        queue("config set normal hide params 255.255.255.255 " + r);
        expected += 3;
    }
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (clock.count() < expected && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(clock.count(), expected) << server->output().substr(0, 3000);

    for (const auto& box : clock.arrivals()) {
        long long least = -1;
        for (size_t i = 1; i < box.second.size(); ++i) {
            ASSERT_GE(box.second[i - 1].first, 0) << "no arrival time";
            const long long gap = box.second[i].first - box.second[i - 1].first;
            if (least < 0 || gap < least) least = gap;
            EXPECT_GE(gap, 15000000LL) << box.first << ": " << box.second[i - 1].second << " then "
                                       << box.second[i].second;
        }
        printf("%s: %d texts, least gap %.3f ms\n", box.first.c_str(),
               static_cast<int>(box.second.size()), least / 1e6);
    }
}

}  // namespace
