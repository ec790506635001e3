// Looks at a running decoder from outside: another host's "connect" asked over and over while a
// test loads the decoder, and the stand-in's screen model.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/Clients.h"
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

// The stand-in's screen model of a decoder box: it writes a fresh snapshot when asked (by the
// file /sim/snap, which it removes once written); parsed, or null when none came.
inline Json::Value screenModel(const Box& b) {
    mkdir(b.path("/sim").c_str(), 0755);
    std::ofstream(b.path("/sim/snap")).flush();
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        struct stat st;
        if (stat(b.path("/sim/snap").c_str(), &st) != 0) break;
    }
    std::ifstream in(b.path("/sim/state.json"));
    std::stringstream ss;
    ss << in.rdbuf();
    Json::Value v;
    Json::Reader().parse(ss.str(), v);
    return v;
}

}  // namespace qeltest
