// The decoder's one count of what its command servers drop: the UDP server's datagrams (longer
// than a command, or lost by the kernel for want of room in the receive buffer) and the texts
// of a host the verb worker drops past its bounds, said together once a second at most.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "box/ThreadSafety.h"

// Counts the drops of one service and says them at most once a second, all together, a line of
// each kind that starts with the service ("udp 8888: "): the hosts' texts first ("N texts of H
// hosts dropped: HOST n (w wait); ..."; the 16 hosts that lost the most named, the others
// counted together as "K other hosts m"), then a line of the datagrams of each reason ("N
// datagrams dropped (why)"). Its lock is a leaf: it is taken last (the verb worker counts under its
// own queue lock) and nothing is called while it is held; the line is printed after it is let go.
class DropCount {
public:
    explicit DropCount(const char* service) : service_(service) {}
    DropCount(const DropCount&) = delete;
    DropCount& operator=(const DropCount&) = delete;
    // Counting says nothing: the servers call say() after they count, and at least twice a second.
    // Counts count datagrams dropped for why (a text that lives as long as the program).
    void datagrams(const char* why, long count = 1);
    // Counts one text of host (an IPv4 address, network order) dropped, with waiting the host's
    // texts still waiting once it is dropped (said as its "(w wait)").
    void text(uint32_t host, size_t waiting);
    // The lines due at now (a second or more after the last, with something counted since), and
    // the counts since forgotten; empty when none are due.
    std::string due(std::chrono::steady_clock::time_point now);
    // Prints the lines due now, if any.
    void say();

private:
    struct HostDrops {
        long count = 0;
        size_t waiting = 0;
    };
    std::string textsPart() const QEL_REQUIRES(mu_);

    const char* const service_;
    box::Mutex mu_;
    // The datagrams dropped since the last line, per reason in the order first counted.
    std::vector<std::pair<const char*, long>> datagrams_ QEL_GUARDED_BY(mu_);
    // The texts dropped since the last line, per host.
    std::unordered_map<uint32_t, HostDrops> texts_ QEL_GUARDED_BY(mu_);
    std::chrono::steady_clock::time_point said_ QEL_GUARDED_BY(mu_){};
};

// The hosts a drop line names at most; the others it counts together.
constexpr size_t kDropLineHosts = 16;

// The drop count of the decoder's command port, which the UDP server and the verb worker
// report to: made by the first that asks, ended when the last lets it go.
std::shared_ptr<DropCount> sharedDropCount();
