// Discoveries on the real controller: web pages that keep an "update get devices" in flight each
// (no login needed for it) share one discovery, so an operator's command waits behind one
// discovery at most, and every page gets the same list; and a discovery one host floods lists
// and keeps the other devices, never the host.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/Acks.h"
#include "support/Clients.h"
#include "support/DeviceFiles.h"
#include "support/FakeDevice.h"
#include "support/JsonTexts.h"
#include "support/Process.h"
#include "support/TestNet.h"
#include "support/WebSocketClient.h"

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

Json::Value parsed(const std::string& text) {
    Json::Value v;
    Json::Reader().parse(text, v, false);
    return v;
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class SharedDiscovery : public qeltest::TestNetFixture {
protected:
    void SetUpBoxes() override {
        pages = &net->addBox("pages", 2);
        op = &net->addBox("op", 4);
        qeltest::Box& decBox = net->addBox("dec", 3);
        ASSERT_TRUE(pages->ok() && op->ok() && decBox.ok());
        decoder = std::make_unique<qeltest::FakeDevice>(decBox, qeltest::FakeDevice::Kind::Decoder);
        ASSERT_TRUE(decoder->ok()) << decoder->error();
        decoder->setDiscoveryAnswer(
            qeltest::FakeDevice::decoderDiscoveryAnswer("00:11:22:aa:bb:03", "RX3"));
        ASSERT_EQ(mkdir(ctrl->path("/mnt").c_str(), 0755), 0);
        server = ctrl->start(qeltest::programPath("ctrlserver"));
        ASSERT_TRUE(server);
        ASSERT_TRUE(server->waitForStderr("webServer Started", 10s)) << server->output();
    }

    qeltest::Box* pages = nullptr;
    qeltest::Box* op = nullptr;
    std::unique_ptr<qeltest::FakeDevice> decoder;
    std::unique_ptr<qeltest::Process> server;
};

TEST_F(SharedDiscovery, PagesKeepingADiscoveryEachLeaveAnOperatorWaitingForOneAtMost) {
    const int kPages = 6;
    std::vector<std::unique_ptr<qeltest::WebSocketClient>> tabs;
    for (int i = 0; i < kPages; ++i) {
        tabs.push_back(std::make_unique<qeltest::WebSocketClient>());
        ASSERT_TRUE(pages->run([&] { return tabs.back()->connect(ctrl->ip(), 3s); }))
            << tabs.back()->error();
    }
    // Each page asks again as soon as it has its answer: the device list, then the
    // acknowledgement.
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<std::string> lists;
    int answered = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < kPages; ++i) {
        threads.emplace_back([&, i] {
            qeltest::WebSocketClient& tab = *tabs[i];
            while (!stop && tab.sendText("update get devices")) {
                for (;;) {
                    auto text = tab.receiveText(40s);
                    if (!text) return;
                    const Json::Value v = parsed(*text);
                    bool ok = false;
                    std::lock_guard<std::mutex> lock(mutex);
                    if (qeltest::ackStatus(v, &ok)) {
                        EXPECT_TRUE(ok) << *text;
                        ++answered;
                        break;
                    }
                    lists.push_back(*text);
                }
            }
        });
    }

    std::this_thread::sleep_for(1s);
    qeltest::TcpClient text;
    qeltest::JsonTexts replies{text};
    ASSERT_TRUE(op->run([&] { return text.connect(ctrl->ip(), 8886, 3s); })) << text.error();
    const auto asked = Clock::now();
    ASSERT_TRUE(text.send("config get system status;"));
    // Six discoveries in a row would keep it a minute; it waits for one at most.
    auto status = replies.next(15s);
    const auto waited = Clock::now() - asked;
    ASSERT_TRUE(status) << server->stderrText().substr(0, 3000);
    EXPECT_TRUE(parsed(*status).isMember("devicestatus")) << *status;
    printf("operator answered after %.1f s\n", std::chrono::duration<double>(waited).count());

    // Let the pages go round a few times.
    const auto until = Clock::now() + 25s;
    while (Clock::now() < until) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (answered >= 3 * kPages) break;
        }
        std::this_thread::sleep_for(100ms);
    }
    stop = true;
    for (std::thread& t : threads) t.join();

    std::lock_guard<std::mutex> lock(mutex);
    // The log is read from the controller's pipe as it comes: the lines of the last answers
    // may still be on their way when their replies have arrived.
    std::string log;
    size_t discoveries = 0, shared = 0;
    for (const auto deadline = Clock::now() + 10s;;) {
        log = server->stderrText();
        discoveries = occurrences(log, "iFindQelDevices bind OK");
        shared = occurrences(log, "discovery: answered from the one that ended");
        if (discoveries + shared >= static_cast<size_t>(answered) || Clock::now() > deadline) break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_GE(answered, 2 * kPages);
    // Every answer that did not run a discovery came from a shared one.
    EXPECT_EQ(discoveries + shared, static_cast<size_t>(answered));
    EXPECT_LE(discoveries * 3, static_cast<size_t>(answered)) << log.substr(0, 2000);
    ASSERT_FALSE(lists.empty());
    for (const std::string& l : lists) EXPECT_EQ(parsed(l), parsed(lists[0]));
    EXPECT_EQ(parsed(lists[0])["devinfo"].size(), 1u) << lists[0];
}

std::vector<std::string> addressesOf(const Json::Value& list) {
    std::vector<std::string> out;
    for (const Json::Value& d : list) out.push_back(d["ip4addr"].asString());
    return out;
}

// The tables know a decoder at .3 whose MAC now answers from .4. A discovery while a host at .50
// floods every pass takes a new decoder at .20, lists it, and keeps what it lists; the flooding
// host is neither listed nor kept. A flood cannot be told from a device that answers no more, so
// in that discovery the known decoder keeps its place and .4's claim of its MAC is refused (it
// moves in a discovery nothing disturbs).
TEST(FloodedDiscovery, TheFloodingHostIsLeftOutAndTheOthersAreListedAndKept) {
    QEL_REQUIRE_TEST_NETWORK();
    qeltest::TestNet net;
    ASSERT_TRUE(net.ok()) << net.error();
    qeltest::Box& ctrl = net.addBox("ctrl", 1);
    qeltest::Box& op = net.addBox("op", 2);
    qeltest::Box& moved = net.addBox("moved", 4);
    qeltest::Box& fresh = net.addBox("fresh", 20);
    qeltest::Box& flood = net.addBox("flood", 50);
    ASSERT_EQ(mkdir(ctrl.path("/mnt").c_str(), 0755), 0);
    ASSERT_TRUE(qeltest::writeDeviceFile(
        ctrl.path("/mnt/qeldevDecoder.ini"), "decoder",
        {{"10.77.0.3", "RX3", "DEC7M03-001122AABB03", "00:11:22:aa:bb:03"}}));
    qeltest::FakeDevice movedDecoder(moved, qeltest::FakeDevice::Kind::Decoder);
    qeltest::FakeDevice newDecoder(fresh, qeltest::FakeDevice::Kind::Decoder);
    qeltest::FakeDevice flooder(flood, qeltest::FakeDevice::Kind::Decoder);
    ASSERT_TRUE(movedDecoder.ok() && newDecoder.ok() && flooder.ok());
    movedDecoder.setDiscoveryAnswer(
        qeltest::FakeDevice::decoderDiscoveryAnswer("00:11:22:aa:bb:03", "RX3"));
    newDecoder.setDiscoveryAnswer(
        qeltest::FakeDevice::decoderDiscoveryAnswer("00:11:22:aa:bb:20", "RX20"));
    flooder.setResponder(qeltest::crowdAnswers(flood, 300));
    auto server = ctrl.start(qeltest::programPath("ctrlserver"));
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->waitForStderr("webServer Started", 10s)) << server->output();

    qeltest::TcpClient text;
    qeltest::JsonTexts replies{text};
    ASSERT_TRUE(op.run([&] { return text.connect(ctrl.ip(), 8886, 3s); })) << text.error();
    ASSERT_TRUE(text.send("config get devices;"));
    auto found = replies.next(25s);
    ASSERT_TRUE(found) << server->stderrText().substr(0, 3000);
    const Json::Value listed = parsed(*found);
    EXPECT_EQ(listed["ack"], qeltest::newAck("config get devices", true)["ack"]) << *found;
    EXPECT_EQ(addressesOf(listed["devicelist"]),
              (std::vector<std::string>{"10.77.0.3", "10.77.0.20"}))
        << *found;

    ASSERT_TRUE(text.send("config get decoderlist;"));
    auto kept = replies.next(5s);
    ASSERT_TRUE(kept);
    EXPECT_EQ(addressesOf(parsed(*kept)["decoderlist"]),
              (std::vector<std::string>{"10.77.0.3", "10.77.0.20"}))
        << *kept;
    EXPECT_NE(server->stderrText().find("answers from 10.77.0.50 in one pass: none of its answers "
                                        "taken"),
              std::string::npos);
    EXPECT_NE(server->stderrText().find("10.77.0.4 claims the MAC of 10.77.0.3"),
              std::string::npos);
}

}  // namespace
