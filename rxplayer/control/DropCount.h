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
// each kind that starts with the service ("udp 8888: "). The hosts' texts first, in one line for
// all hosts: "udp 8888: N texts of H hosts dropped: HOST n (w wait); HOST n (w wait); ...", N
// the texts dropped in all, H the hosts that lost them, then each host named with the texts it
// lost and its texts still waiting at its last drop, the parts parted by "; ". A host that sent
// less than half the bytes the host that sent the most did (crowded out by a flood, not part of
// it) is named first, every such host up to kDropLineCrowded; then the hosts that lost the most,
// up to kDropLineHosts named in all; the others are counted together at the end as "K other
// hosts m".
// Then a line of the datagrams of each reason: "udp 8888: N datagrams dropped (why)". (The worker
// said a host's texts on a line of their own, "N texts of HOST dropped", before the bound in all;
// that form is not written any more.) Its lock is a leaf: it is taken last (the verb worker counts
// under its own queue lock) and nothing is called while it is held; the lines are printed after it
// is let go.
class DropCount {
public:
    explicit DropCount(const char* service) : service_(service) {}
    DropCount(const DropCount&) = delete;
    DropCount& operator=(const DropCount&) = delete;
    // Counting says nothing: the servers call say() after they count, and at least twice a second.
    // Counts count datagrams dropped for why (a text that lives as long as the program).
    void datagrams(const char* why, long count = 1);
    // Counts one text of host (an IPv4 address, network order) dropped, with waiting the host's
    // texts still waiting once it is dropped (said as its "(w wait)") and sent the bytes of the
    // texts it sent while it had texts waiting (taken or dropped; the most counted since the last
    // line is kept).
    void text(uint32_t host, size_t waiting, size_t sent = 0);
    // The lines due at now (a second or more after the last, with something counted since), and
    // the counts since forgotten; empty when none are due.
    std::string due(std::chrono::steady_clock::time_point now);
    // Prints the lines due now, if any.
    void say();

private:
    struct HostDrops {
        long count = 0;
        size_t waiting = 0;
        size_t sent = 0;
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

// The hosts a drop line names at least, when so many lost texts; the others it counts together.
constexpr size_t kDropLineHosts = 16;
// The hosts crowded out by a flood a drop line names at most (a line of some 8 KB).
constexpr size_t kDropLineCrowded = 256;

// The drop count of the decoder's command port, which the UDP server and the verb worker
// report to: made by the first that asks, ended when the last lets it go.
std::shared_ptr<DropCount> sharedDropCount();
