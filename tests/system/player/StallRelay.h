// A live source that stalls, for the black-box tests and the figures of the player: a relay in
// a box of the test network between ffmpeg and the decoders.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/TestNet.h"

// Forwards the datagrams that reach port `in` of its box to each destination ("IP:PORT"), as
// they come or, while held, kept and then sent all at once: a source that stalls and then
// sends what it owes.
class StallRelay {
public:
    StallRelay(qeltest::Box& box, int in, const std::vector<std::string>& to) {
        qeltest::InNamespace guard(box.netns());
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(in));
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        for (const std::string& d : to) {
            sockaddr_in t{};
            t.sin_family = AF_INET;
            size_t colon = d.find(':');
            t.sin_port = htons(static_cast<uint16_t>(atoi(d.c_str() + colon + 1)));
            inet_pton(AF_INET, d.substr(0, colon).c_str(), &t.sin_addr);
            to_.push_back(t);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~StallRelay() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return thread_.joinable(); }
    void hold(bool on) { hold_ = on; }

private:
    void run() {
        std::vector<std::vector<char>> kept;
        char buf[65536];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) {
                ssize_t n = recv(fd_, buf, sizeof buf, 0);
                if (n > 0) kept.emplace_back(buf, buf + n);
            }
            if (hold_) continue;
            for (const std::vector<char>& d : kept)
                for (const sockaddr_in& t : to_)
                    sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&t),
                           sizeof t);
            kept.clear();
        }
    }
    int fd_ = -1;
    std::vector<sockaddr_in> to_;
    std::atomic<bool> hold_{false}, stop_{false};
    std::thread thread_;
};
