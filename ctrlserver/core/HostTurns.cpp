// The turns hosts take at the command thread: within a front end's queue and across the front
// ends.
#include "core/HostTurns.h"

#include <algorithm>

#include "core/CommandQueue.h"

void HostRotation::enter(const LaneKey& lane, uint32_t host) {
    // operator[] creates an empty lane list for a host not seen yet; the host joins hosts only
    // then, which keeps every host in hosts with at least one lane.
    std::deque<LaneKey>& own = lanesOf[host];
    if (own.empty()) hosts.push_back(host);
    own.push_back(lane);
}

void HostRotation::leave(const LaneKey& lane, uint32_t host) {
    auto h = lanesOf.find(host);
    // An unknown host is ignored, and only the first matching lane is removed; the host leaves the
    // turn order only when its last lane goes.
    if (h == lanesOf.end()) return;
    auto at = std::find(h->second.begin(), h->second.end(), lane);
    if (at != h->second.end()) h->second.erase(at);
    if (!h->second.empty()) return;
    lanesOf.erase(h);
    auto turn = std::find(hosts.begin(), hosts.end(), host);
    if (turn != hosts.end()) hosts.erase(turn);
}

bool HostRotation::firstMayGoOn(const std::deque<LaneKey>& own, const MayGoOn& mayGoOn,
                                LaneKey& lane) {
    for (const LaneKey& key : own) {
        if (!mayGoOn(key)) continue;
        lane = key;
        return true;
    }
    return false;
}

bool HostRotation::next(const MayGoOn& mayGoOn, uint32_t& host, LaneKey& lane) const {
    for (const uint32_t h : hosts) {
        // at() cannot fail here because every host in hosts has an entry in lanesOf.
        if (!firstMayGoOn(lanesOf.at(h), mayGoOn, lane)) continue;
        host = h;
        return true;
    }
    return false;
}

bool HostRotation::nextOf(uint32_t host, const MayGoOn& mayGoOn, LaneKey& lane) const {
    auto h = lanesOf.find(host);
    return h != lanesOf.end() && firstMayGoOn(h->second, mayGoOn, lane);
}

bool HostRotation::lowestRanked(const MayGoOn& mayGoOn, const Rank& rankOf, uint32_t& host,
                                unsigned long long& rank) const {
    bool found = false;
    LaneKey lane;
    for (const uint32_t h : hosts) {
        if (!firstMayGoOn(lanesOf.at(h), mayGoOn, lane)) continue;
        const unsigned long long r = rankOf(h);
        // The strict comparison keeps the first of equal ranks in turn order: with ranks 3, 1, 1
        // the second host wins.
        if (found && r >= rank) continue;
        found = true;
        host = h;
        rank = r;
    }
    return found;
}

void HostRotation::taken(uint32_t host, const LaneKey& lane, bool laneGoesOn) {
    // The host goes to the back whatever happens; it is put back only if it still has a lane.
    auto turn = std::find(hosts.begin(), hosts.end(), host);
    if (turn != hosts.end()) hosts.erase(turn);
    auto h = lanesOf.find(host);
    if (h == lanesOf.end()) return;
    std::deque<LaneKey>& own = h->second;
    auto at = std::find(own.begin(), own.end(), lane);
    if (at != own.end()) own.erase(at);
    if (laneGoesOn) own.push_back(lane);  // its next entry waits for the others' turn
    if (own.empty())
        lanesOf.erase(h);
    else
        hosts.push_back(host);
}

void HostRotation::clear() {
    hosts.clear();
    lanesOf.clear();
}

bool HostTurns::choose(const std::vector<CommandQueue*>& queues, size_t& chosen,
                       uint32_t& chosenHost) {
    chosen = queues.size();
    unsigned long long oldest = 0;
    for (size_t i = 0; i < queues.size(); ++i) {
        // The scan starts at nextSource, and stamp < oldest is strict, so among equal stamps (all
        // 0 for hosts never served) the first queue from nextSource wins.
        const size_t at = (nextSource + i) % queues.size();
        CommandQueue* q = queues[at];
        uint32_t host = 0;
        unsigned long long stamp = 0;
        if (!q || q->IsEmpty() || !q->NextHost(host, stamp, rankOf)) continue;
        // The same host on two front ends: the one it was not served from last.
        const bool otherPort = chosen < queues.size() && host == chosenHost && stamp > 0 &&
                               lastServed[host].source == chosen;
        // otherPort replaces the earlier choice even at an equal or higher stamp: host A leads
        // queues 0 and 1 and was last served from 0, so queue 1 is chosen.
        if (chosen == queues.size() || stamp < oldest || otherPort) {
            chosen = at;
            chosenHost = host;
            oldest = stamp;
        }
    }
    return chosen < queues.size();
}

void HostTurns::served(uint32_t host, size_t source, size_t sources) {
    // sources must not be 0; the next choose starts its scan at the queue after this one.
    nextSource = (source + 1) % sources;
    // Bounded: past it every host starts equal again.
    if (lastServed.size() >= kHostsRemembered) lastServed.clear();
    // The pre-increment gives the first host served rank 1, so hosts never served (rank 0) come
    // first.
    lastServed[host] = Served{++servedCount, source};
}
