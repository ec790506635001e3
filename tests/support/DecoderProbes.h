// Looks at a running decoder from outside: another host's "connect" asked over and over while a
// test loads the decoder, the stand-in's screen model, and the UDP counters of its box.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Clients.h"
#include "support/ScreenModel.h"
#include "support/TestNet.h"

namespace qeltest {

// Another host asking a decoder "connect" every 50 ms while a test runs: each must be answered
// within a second, however busy the decoder is.
class ConnectProbe {
public:
    ConnectProbe(Box& host, const std::string& decoderIp)
        : ip_(decoderIp), thread_([this, &host] { host.run([this] { ask(); }); }) {}
    ~ConnectProbe() { stop(); }
    void stop() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }
    void expectEachAnsweredWithinASecond() const {
        EXPECT_EQ(unanswered_.load(), 0)
            << ip_ << ": " << asked_ << " asked, slowest " << slowest_ << " ms";
        EXPECT_LT(slowest_.load(), 1000) << ip_;
        EXPECT_GT(asked_.load(), 5) << ip_;
    }

private:
    void ask() {
        UdpSocket s(0);
        while (!done_) {
            const auto t = std::chrono::steady_clock::now();
            s.sendTo(ip_, 8888, "connect");
            if (!s.receiveMatching("connected", std::chrono::seconds(1))) ++unanswered_;
            const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - t)
                                .count();
            slowest_ = std::max(slowest_.load(), ms);
            ++asked_;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    const std::string ip_;
    std::atomic<bool> done_{false};
    std::atomic<long> slowest_{0};
    std::atomic<int> unanswered_{0}, asked_{0};
    std::thread thread_;
};

// The UDP counters of the network namespace the calling thread is in (run it in a box), by name
// ("RcvbufErrors": datagrams the kernel had no room for, "InErrors", ...).
inline std::map<std::string, long> udpCounters() {
    std::ifstream in("/proc/thread-self/net/snmp");
    std::vector<std::vector<std::string>> udp;
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 4, "Udp:") != 0) continue;
        std::istringstream words(line.substr(4));
        udp.emplace_back();
        for (std::string w; words >> w;) udp.back().push_back(w);
    }
    std::map<std::string, long> out;
    if (udp.size() < 2) return out;
    for (size_t i = 0; i < udp[0].size() && i < udp[1].size(); ++i)
        out[udp[0][i]] = atol(udp[1][i].c_str());
    return out;
}

}  // namespace qeltest
