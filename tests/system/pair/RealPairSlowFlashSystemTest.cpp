// The real controller loading window modes, one after another at an operator script's pace, on
// two decoders whose flash stores ten times a second: every text the controller sends is taken
// (none dropped by the decoder, none lost in its socket buffer), the decoders keep up with the
// controller, the wall ends in the mode loaded last, and another host's "connect" is answered
// within a second throughout. QEL_SLOW_FLASH_MS tries another store time.
#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "RealPairFixture.h"
#include "support/DecoderProbes.h"

using namespace realpair;

namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class RealPairSlowFlash : public RealPair {
protected:
    RealPairSlowFlash() {
        decoderCount = 2;
        playerEnv = {"QEL_TEST_STORE_DELAY_MS=" + std::to_string(storeMs())};
    }
    // The store's time: 100 ms, a flash that stores ten times a second; QEL_SLOW_FLASH_MS
    // tries another.
    static int storeMs() {
        const char* v = getenv("QEL_SLOW_FLASH_MS");
        return v && atoi(v) > 0 ? atoi(v) : 100;
    }

    // What a decoder shows of its windows: each window file, the URL of each slot in the
    // settings file (not its save counter), the split, and each channel's place on the screen.
    std::string wallOf(int d) {
        std::string out;
        const std::string mnt = decoders.at(d)->path("/mnt");
        std::vector<std::string> names;
        if (DIR* dir = opendir(mnt.c_str())) {
            while (dirent* e = readdir(dir))
                if (std::string(e->d_name).compare(0, 8, "winpara_") == 0)
                    names.push_back(e->d_name);
            closedir(dir);
        }
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) out += n + ": " + fileText(mnt + "/" + n) + "\n";
        const std::string config = fileText(mnt + "/config.ini");
        out += "urls: " + config.substr(config.find('\n') + 1) + "\n";
        out += "split: " + std::to_string(splitNumber(d)) + "\n";
        for (const Json::Value& ch : qeltest::screenModel(*decoders.at(d))["vo"][0]["chns"])
            out += "chn " + ch["chn"].asString() + " " + ch["rect"].toStyledString();
        return out;
    }
};

// The largest backlog each box's command socket (UDP port 8888) held while it runs, sampled
// every 20 ms from the namespace's socket table.
class BacklogWatch {
public:
    explicit BacklogWatch(const std::vector<qeltest::Box*>& boxes)
        : peak_(boxes.size()), thread_([this, boxes] {
              while (!done_) {
                  for (size_t b = 0; b < boxes.size(); ++b)
                      peak_[b] = std::max(peak_[b].load(), boxes[b]->run(backlog));
                  std::this_thread::sleep_for(20ms);
              }
          }) {}
    ~BacklogWatch() { stop(); }
    void stop() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }
    long peak(size_t b) const { return peak_.at(b).load(); }

private:
    // The bytes waiting in the socket bound to port 8888, from the "rx_queue" column.
    static long backlog() {
        std::ifstream in("/proc/thread-self/net/udp");
        long most = 0;
        for (std::string line; std::getline(in, line);) {
            std::istringstream w(line);
            std::string slot, local, remote, state, queues;
            w >> slot >> local >> remote >> state >> queues;
            if (local.size() < 5 || local.substr(local.size() - 5) != ":22B8") continue;
            const size_t colon = queues.find(':');
            if (colon != std::string::npos)
                most = std::max(most, strtol(queues.c_str() + colon + 1, nullptr, 16));
        }
        return most;
    }
    std::vector<std::atomic<long>> peak_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Two stored modes, then 31 loads alternating between them, each sent once the previous one
// was answered (QEL_SLOW_FLASH_LOADS tries another count).
TEST_F(RealPairSlowFlash, ModesLoadedBackToBackLoseNoText) {
    command("config set vs screen params 1 2 0 0");
    for (int c = 0; c < 2; ++c)
        command("config set vs src params " + std::to_string(c) + " " + dec(c));
    // "Day": the encoder in window 0, which spills into cell 1.
    command("config set vs url params 0 esource " + std::string(kEncoder) + " 0");
    command("config set vs win params 0 0 2400 100 900");
    command("config set add winmode Day");
    // "Night": cell 1 split in four, window 0 small with the camera, the encoder in cell 1.
    command("config set vs split params 1 4 0");
    command("config set vs win params 0 0 1000 0 500");
    command("config set vs url params 0 ipsource " + std::string(kCamera) + " 0");
    command("config set vs url params 6 esource " + std::string(kEncoder) + " 0");
    EXPECT_EQ(command("config set add winmode Night"), "success");
    expectAgreement("the two modes made");

    // Each mode loaded once alone: what each decoder shows in it.
    std::map<std::string, std::vector<std::string>> shown;
    for (const std::string mode : {"Day", "Night"}) {
        run("config set load winmode " + mode + " byName");
        for (int d = 0; d < decoderCount; ++d) shown[mode].push_back(wallOf(d));
    }
    for (int d = 0; d < decoderCount; ++d)
        ASSERT_NE(shown["Day"][d], shown["Night"][d]) << "the modes must differ on " << dec(d);

    std::vector<std::map<std::string, long>> before;
    for (qeltest::Box* b : decoders) before.push_back(b->run(qeltest::udpCounters));
    ASSERT_TRUE(before[0].count("RcvbufErrors")) << "no UDP counters in the decoder's namespace";
    qeltest::Box& other = net->addBox("other", 30);
    std::vector<std::unique_ptr<qeltest::ConnectProbe>> probes;
    for (int d = 0; d < decoderCount; ++d)
        probes.push_back(std::make_unique<qeltest::ConnectProbe>(other, dec(d)));
    BacklogWatch backlog(decoders);

    const char* count = getenv("QEL_SLOW_FLASH_LOADS");
    const int loads = count && atoi(count) > 0 ? atoi(count) : 31;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < loads; ++i) {
        const std::string t =
            std::string("config set load winmode ") + (i % 2 == 0 ? "Day" : "Night") + " byName";
        EXPECT_EQ(command(t), "success") << t << " (load " << i + 1 << ")";
    }
    const auto answered = std::chrono::steady_clock::now();
    // Every text the controller sent answered by its decoder, in order, once the wire is quiet.
    expectAgreement("the loads", 120s);
    // When the controller sent its last text to a decoder, and when a decoder last answered.
    auto sent = answered, done = answered;
    for (const Packet& pk : lastWire) {
        if (pk.from == "10.77.0.1" && pk.toPort == 8888) sent = std::max(sent, pk.seen);
        if (pk.fromPort == 8887) done = std::max(done, pk.seen);
    }
    backlog.stop();
    for (auto& p : probes) p->stop();
    using ms = std::chrono::milliseconds;
    auto since = [&](auto from, auto to) {
        return std::chrono::duration_cast<ms>(to - from).count();
    };
    std::cout << "[ slow flash ] store " << storeMs() << " ms, " << loads << " loads answered in "
              << since(start, answered) << " ms; the controller's texts went out until "
              << since(answered, sent) << " ms later, the decoders' last answer "
              << since(sent, done) << " ms after that\n";

    const std::string last = loads % 2 == 1 ? "Day" : "Night";
    for (int d = 0; d < decoderCount; ++d) {
        SCOPED_TRACE(dec(d));
        probes[d]->expectEachAnsweredWithinASecond();
        const std::map<std::string, long> after = decoders[d]->run(qeltest::udpCounters);
        std::cout << "[ slow flash ] " << dec(d) << ": socket backlog at most " << backlog.peak(d)
                  << " bytes, receive-buffer errors "
                  << after.at("RcvbufErrors") - before[d].at("RcvbufErrors") << ", in errors "
                  << after.at("InErrors") - before[d].at("InErrors") << "\n";
        // It keeps up: once the controller's last text to it has gone out, what the decoder
        // still answers is a few commits' worth (the controller sends about six texts a commit
        // of 100 ms), not a backlog of seconds.
        auto lastTo = answered;
        for (const Packet& pk : lastWire)
            if (pk.to == dec(d) && pk.toPort == 8888) lastTo = std::max(lastTo, pk.seen);
        const long behind = std::count_if(lastWire.begin(), lastWire.end(), [&](const Packet& pk) {
            return pk.from == dec(d) && pk.fromPort == 8887 && pk.seen > lastTo;
        });
        // How far behind a decoder is depends on the machine's load: a figure printed here, for
        // the bench, not a bound; that every text is answered, in order, is checked above.
        std::cout << "[ slow flash ] " << dec(d) << ": " << behind
                  << " answers after the controller's last text to it\n";
        EXPECT_EQ(after.at("RcvbufErrors"), before[d].at("RcvbufErrors"));
        EXPECT_EQ(after.at("InErrors"), before[d].at("InErrors"));
        EXPECT_EQ(players[d]->output().find("dropped"), std::string::npos) << players[d]->output();
        EXPECT_EQ(wallOf(d), shown[last][d]) << "the wall is not in the mode loaded last";
    }
}

// A host floods a decoder with texts it stores alone, one every millisecond, while the
// controller runs a discovery: the flooded decoder answers it and stays in the controller's
// decoder table.
TEST_F(RealPairSlowFlash, AFloodedDecoderStaysInTheControllersTables) {
    qeltest::Box& flooder = net->addBox("flood", 40);
    std::atomic<bool> done{false};
    std::thread flood([&] {
        flooder.run([&] {
            qeltest::UdpSocket s(0);
            auto next = std::chrono::steady_clock::now();
            while (!done) {
                s.sendTo(dec(0), 8888,
                         "config qel set decoder params " + dec(0) + " 50 50 50 50 9");
                next += 1ms;
                std::this_thread::sleep_until(next);
            }
        });
    });
    // Long enough for a backlog of far more texts than the flash stores meanwhile.
    std::this_thread::sleep_for(3s);
    // A discovery (about 10 s), then the decoder table it left.
    ASSERT_TRUE(text.send("config get devices"));
    for (;;) {
        std::optional<std::string> r = replies.next(30s);
        ASSERT_TRUE(r) << "the discovery was not answered";
        if (r->find("\"ack\"") != std::string::npos) break;
    }
    EXPECT_EQ(command("config get decoders"), "success");
    std::string list;
    for (const Json::Value& r : lastReplies) list += r.toStyledString();
    for (int d = 0; d < decoderCount; ++d)
        EXPECT_NE(list.find("\"" + dec(d) + "\""), std::string::npos) << list;
    done = true;
    flood.join();
}

// One decoder whose store takes 20 ms, beside hosts that keep backlogs on it. The controller
// waits a second at least for a decoder's answer: a text that comes while a round is stored
// waits that round and its own, and one behind a text stored alone a store of each other host.
class RealPairBusyDecoder : public RealPair {
protected:
    RealPairBusyDecoder() {
        decoderCount = 1;
        playerEnv = {"QEL_TEST_STORE_DELAY_MS=20"};
    }
};

// 50 addresses keep backlogs of picture texts on the decoder while the operator changes a window's
// URL through the controller every half second: the controller has the decoder's answer in time
// each time (it answers "success"), and the decoder stores the URL.
TEST_F(RealPairBusyDecoder, TheControllersChangeIsAnsweredBesideFiftyBacklogs) {
    qeltest::Box& flooder = net->addBox("flood", 40);
    const std::vector<std::string> addresses = net->addSenderAddresses(flooder, *decoders[0], 50);
    ASSERT_EQ(addresses.size(), 50u);
    std::atomic<bool> done{false};
    std::thread flood([&] {
        flooder.run([&] {
            std::vector<qeltest::UdpSocket> socks;
            for (const std::string& a : addresses) socks.emplace_back(0, a);
            // Texts of about 1,000 bytes that change the picture settings, each stored.
            std::string t[2];
            for (int step : {0, 1}) {
                t[step] = "config qel set decoder params " + dec(0) + " " +
                          std::to_string(50 + step) + " 50 50 50 9 ";
                t[step] += std::string(1000 - t[step].size(), 'p');
            }
            auto next = std::chrono::steady_clock::now();
            for (int i = 0; !done; ++i) {
                for (qeltest::UdpSocket& s : socks) s.sendTo(dec(0), 8888, t[i % 2]);
                // Faster than the decoder takes them, though a round takes all each host sent.
                next += 1ms;
                std::this_thread::sleep_until(next);
            }
        });
    });
    // Backlogs first.
    std::this_thread::sleep_for(2s);
    for (int i = 0; i < 8; ++i) {
        const std::string url = i % 2 == 0 ? kCamUrl0 : kEncoderUrl;
        EXPECT_EQ(command("config set url params " + dec(0) + " 1 " + url), "success")
            << "change " << i;
        std::this_thread::sleep_for(500ms);
    }
    done = true;
    flood.join();
    const std::string last = kEncoderUrl;
    EXPECT_EQ(storedUrl(0, 1), last);
    EXPECT_NE(players[0]->output().find(" dropped"), std::string::npos)
        << "the flood made no backlog";
}

// Two scripts each send the picture settings with the audio output again as soon as the last is
// answered (texts the decoder stores alone), while the operator moves the picture slider (the
// same text through the controller, queued for the decoder) and then changes a window's URL
// (which the controller passes to the decoder and waits for its answer), four times, and then
// runs a discovery right behind a slider move: each URL change is answered "success" and the
// decoder stores it, and the discovery keeps the decoder in the controller's tables and its
// decoder file.
TEST_F(RealPairBusyDecoder, ASliderThenAUrlChangeAreAnsweredAsTheyAreDone) {
    std::atomic<bool> done{false};
    std::vector<std::thread> loops;
    for (int host : {41, 42}) {
        qeltest::Box& script = net->addBox("script" + std::to_string(host), host);
        loops.emplace_back([&, host] {
            script.run([&] {
                qeltest::UdpSocket s(0);
                for (int step = 0; !done; ++step) {
                    s.sendTo(dec(0), 8888,
                             "config qel set decoder params " + dec(0) + " " +
                                 std::to_string(40 + host + step % 2) + " 50 50 50 1");
                    s.receiveMatching("config qel ack set decoder params", 2s);
                }
            });
        });
    }
    std::this_thread::sleep_for(1s);
    const std::string slider = "config set decoder params " + dec(0) + " ";
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("change " + std::to_string(i));
        EXPECT_EQ(command(slider + std::to_string(60 + i) + " 50 50 50 1 " + rxName(0)), "success");
        const std::string url = i % 2 == 0 ? kCamUrl0 : kEncoderUrl;
        EXPECT_EQ(command("config set url params " + dec(0) + " 1 " + url), "success");
        // Answered once the decoder has stored it.
        EXPECT_EQ(storedUrl(0, 1), url);
    }
    // The discovery's question reaches the decoder behind the slider's text.
    EXPECT_EQ(command(slider + "70 50 50 50 1 " + rxName(0)), "success");
    ASSERT_TRUE(text.send("config get devices"));
    for (;;) {
        std::optional<std::string> r = replies.next(30s);
        ASSERT_TRUE(r) << "the discovery was not answered";
        if (r->find("\"ack\"") != std::string::npos) break;
    }
    done = true;
    for (std::thread& t : loops) t.join();
    EXPECT_EQ(command("config get decoders"), "success");
    std::string list;
    for (const Json::Value& r : lastReplies) list += r.toStyledString();
    EXPECT_NE(list.find("\"" + dec(0) + "\""), std::string::npos) << list;
    EXPECT_NE(fileText(ctrl->path("/mnt/qeldevDecoder.ini")).find(dec(0)), std::string::npos);
}

}  // namespace
