// The turns hosts take at the command thread. A host is a client address: its connections on
// both command ports together take one turn.
// - Within a front end, its command queue (CommandQueue, built with turnsByOrigin) hands out its
//   entries one host after the other, and within a host one connection after the other, each
//   connection's entries in their order (CommandQueue::NextHost, DelNodeOf).
// - Across the front ends, HostTurns below ranks the hosts of every queue alike: of the hosts
//   with a command that may go on, in any front end, the one served longest ago goes first. A
//   host waiting on two front ends takes them in turn; hosts never served yet take the front
//   ends in turn (so no one waits behind another's backlog). A front end whose waiting commands
//   all wait (held, or behind an upload start) gives its turn on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "core/CommandQueue.h"

class HostTurns {
public:
    HostTurns() = default;
    HostTurns(const HostTurns&) = delete;  // rankOf reads this object's table
    HostTurns& operator=(const HostTurns&) = delete;
    // Of the front ends' command queues (a null one is skipped), the one and the host to be
    // served next; false when no command may go on.
    bool choose(const std::vector<CommandQueue*>& queues, size_t& chosen, uint32_t& chosenHost);
    // host was served from queue `source` of `sources`.
    void served(uint32_t host, size_t source, size_t sources);

private:
    static constexpr size_t kHostsRemembered = 4096;
    // When a host (client address) was last served, as a count of commands taken, and the front
    // end it was last served from.
    struct Served {
        unsigned long long at = 0;
        size_t source = 0;
    };
    std::map<uint32_t, Served> lastServed;
    unsigned long long servedCount = 0;
    size_t nextSource = 0;
    const CommandQueue::HostRank rankOf = [this](uint32_t host) {
        auto it = lastServed.find(host);
        return it == lastServed.end() ? 0ULL : it->second.at;
    };
};
