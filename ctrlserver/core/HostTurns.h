// The turns hosts take at the command thread, within a front end and across them, all here. A
// host is a client address: its connections on both command ports together take one turn.
// - Within a front end, its command queue (CommandQueue, built with turnsByOrigin) keeps its
//   entries in lanes, one per connection, and HostRotation below orders them: one host after
//   the other, and within a host one connection after the other, each connection's entries in
//   their order. A host whose lanes all wait (held, or behind an upload start) is passed over
//   and keeps its place.
// - Across the front ends, HostTurns below ranks the hosts of every queue alike: of the hosts
//   with a command that may go on, in any front end, the one served longest ago goes first. A
//   host waiting on two front ends takes them in turn; hosts never served yet take the front
//   ends in turn (so no one waits behind another's backlog). A front end whose waiting commands
//   all wait gives its turn on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <utility>
#include <vector>

class CommandQueue;

// The turn order within one front end's queue: the hosts with entries, the next to be served
// first, and each host's lanes with entries, its next first. It holds no entries and no lock:
// its queue keeps the entries and calls it under its own lock.
class HostRotation {
public:
    // A lane is one connection on one socket: a later connection that gets the same socket
    // number has a lane of its own.
    using LaneKey = std::pair<int, unsigned long>;  // socket number (-1: untagged), connection
    // Whether the lane's next entry may be handed out now.
    using MayGoOn = std::function<bool(const LaneKey& lane)>;
    // A host's rank across the front ends; the lowest goes first (HostTurns::rankOf).
    using Rank = std::function<unsigned long long(uint32_t host)>;

    // The lane has just got entries: it joins its host's lanes at the back, and the host, when
    // it had no lane with entries, the hosts at the back.
    void enter(const LaneKey& lane, uint32_t host);
    // The lane has no entries any more (dropped, or taken out for a while): it leaves its host's
    // lanes, and the host the hosts when it was its last.
    void leave(const LaneKey& lane, uint32_t host);
    // The first host in turn with a lane that may go on, and its first such lane; false when
    // none may go on.
    bool next(const MayGoOn& mayGoOn, uint32_t& host, LaneKey& lane) const;
    // The first of host's lanes that may go on; false when it has none.
    bool nextOf(uint32_t host, const MayGoOn& mayGoOn, LaneKey& lane) const;
    // Of the hosts with a lane that may go on, the one of the lowest rank (among equals the one
    // whose turn comes first), and its rank; false when there is none.
    bool lowestRanked(const MayGoOn& mayGoOn, const Rank& rankOf, uint32_t& host,
                      unsigned long long& rank) const;
    // An entry of host's lane was taken: the host goes to the back of the hosts, the lane to the
    // back of its host's lanes while it has entries left (laneGoesOn), and out otherwise.
    void taken(uint32_t host, const LaneKey& lane, bool laneGoesOn);
    void clear();

private:
    // The first of the lanes that may go on; false when none.
    static bool firstMayGoOn(const std::deque<LaneKey>& own, const MayGoOn& mayGoOn, LaneKey& lane);

    std::deque<uint32_t> hosts;
    // Each host in hosts has its lanes here, never none.
    std::map<uint32_t, std::deque<LaneKey>> lanesOf;
};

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
    const HostRotation::Rank rankOf = [this](uint32_t host) {
        auto it = lastServed.find(host);
        return it == lastServed.end() ? 0ULL : it->second.at;
    };
};
