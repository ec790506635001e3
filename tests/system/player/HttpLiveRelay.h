// A live MPEG-TS served over HTTP, as many cameras and encoders serve it, for the black-box
// tests and the figures of the player: in a box of the test network it takes the datagrams
// ffmpeg sends to a UDP port and serves them to every HTTP client as they come, with no
// length, each new client first getting the last seconds already sent (a start burst). It can
// stall: what comes meanwhile is kept and then sent all at once. As a relay or a CDN edge does,
// it can write in blocks (what came in each block's time, at its end); and it can give itself
// out as a file of a fixed length that takes ranges, as some cameras do, answering every request,
// a range too, with the live stream. Or it sends its bodies chunked, and can end every client's
// body cleanly (its last chunk, then it closes), as a relay that restarts does.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "support/TestNet.h"

class HttpLiveRelay {
public:
    // Datagrams to UDP port `in`, served on TCP port `port` of the box; each new client first
    // gets the last `burst` of them.
    HttpLiveRelay(qeltest::Box& box, int in, int port, std::chrono::milliseconds burst,
                  std::chrono::milliseconds block = std::chrono::milliseconds(0),
                  bool fixedLength = false, bool chunked = false)
        : burst_(burst), block_(block), fixedLength_(fixedLength), chunked_(chunked) {
        qeltest::InNamespace guard(box.netns());
        udp_ = socket(AF_INET, SOCK_DGRAM, 0);
        tcp_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        if (tcp_ >= 0) setsockopt(tcp_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // A camera sends each picture as a run of datagrams at once (a 25 Mbit/s one some 100 of
        // them), and this thread stops reading while it sends a new client its burst: the
        // default receive buffer (some 90 datagrams) drops part of each picture, and every
        // packet the relay serves is corrupt. The tests run as root: the buffer is forced.
        int rcv = 32 << 20;
        if (udp_ >= 0) setsockopt(udp_, SOL_SOCKET, SO_RCVBUFFORCE, &rcv, sizeof rcv);
        if (udp_ < 0 || tcp_ < 0 || !bindTo(udp_, in) || !bindTo(tcp_, port) ||
            listen(tcp_, 8) != 0)
            return;
        thread_ = std::thread([this] { run(); });
    }
    ~HttpLiveRelay() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (int fd : {udp_, tcp_})
            if (fd >= 0) close(fd);
        for (int fd : clients_) close(fd);
    }
    bool ok() const { return thread_.joinable(); }
    void hold(bool on) { hold_ = on; }
    // Ends the body of every client now connected, cleanly (chunked: its last chunk).
    void endClients() { end_ = true; }

private:
    using Clock = std::chrono::steady_clock;
    struct Block {
        Clock::time_point at;
        std::string data;
    };

    static bool bindTo(int fd, int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        return bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    // Sends all of data to client fd; false when the client is gone or stopped reading.
    static bool sendAll(int fd, const std::string& data) {
        size_t at = 0;
        while (at < data.size()) {
            ssize_t n = send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += static_cast<size_t>(n);
        }
        return true;
    }
    void accept1() {
        int fd = accept(tcp_, nullptr, nullptr);
        if (fd < 0) return;
        timeval tv{2, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // The request, up to its blank line; its path is not looked at.
        std::string req;
        char buf[2048];
        while (req.find("\r\n\r\n") == std::string::npos && req.size() < 16384) {
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            req.append(buf, static_cast<size_t>(n));
        }
        std::string out =
            chunked_ ? "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n" : "HTTP/1.0 200 OK\r\n";
        out += "Content-Type: video/mp2t\r\n";
        if (fixedLength_) out += "Content-Length: 2147483647\r\nAccept-Ranges: bytes\r\n";
        out += "\r\n";
        std::string first;
        for (const Block& b : recent_) first += b.data;
        if (!sendAll(fd, out + framed(first))) {
            close(fd);
            return;
        }
        clients_.push_back(fd);
    }
    // Data as the body carries it: chunked, one chunk.
    std::string framed(const std::string& data) const {
        if (!chunked_ || data.empty()) return data;
        char size[32];
        snprintf(size, sizeof size, "%zx\r\n", data.size());
        return size + data + "\r\n";
    }
    void forward(const std::string& raw) {
        const std::string data = framed(raw);
        for (size_t i = 0; i < clients_.size();) {
            if (sendAll(clients_[i], data)) {
                i++;
                continue;
            }
            close(clients_[i]);
            clients_.erase(clients_.begin() + static_cast<long>(i));
        }
    }
    void run() {
        std::string kept;
        char buf[65536];
        Clock::time_point blockEnd = Clock::now() + block_;
        while (!stop_) {
            if (end_.exchange(false)) {
                for (int fd : clients_) {
                    sendAll(fd, "0\r\n\r\n");
                    close(fd);
                }
                clients_.clear();
            }
            if (block_.count() > 0 && Clock::now() >= blockEnd) {
                blockEnd += block_;
                if (!hold_) {
                    forward(kept);
                    kept.clear();
                }
            }
            pollfd p[2] = {{udp_, POLLIN, 0}, {tcp_, POLLIN, 0}};
            if (poll(p, 2, 5) <= 0) continue;
            if (p[1].revents & POLLIN) accept1();
            if (!(p[0].revents & POLLIN)) continue;
            ssize_t n = recv(udp_, buf, sizeof buf, 0);
            if (n <= 0) continue;
            const Clock::time_point now = Clock::now();
            recent_.push_back({now, std::string(buf, static_cast<size_t>(n))});
            while (!recent_.empty() && recent_.front().at < now - burst_) recent_.pop_front();
            kept.append(buf, static_cast<size_t>(n));
            if (hold_ || block_.count() > 0) continue;
            forward(kept);
            kept.clear();
        }
    }

    std::chrono::milliseconds burst_, block_;
    bool fixedLength_, chunked_;
    int udp_ = -1, tcp_ = -1;
    std::vector<int> clients_;
    std::deque<Block> recent_;
    std::atomic<bool> hold_{false}, stop_{false}, end_{false};
    std::thread thread_;
};
