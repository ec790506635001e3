// The turns hosts take across the front ends at the command thread.
#include "core/HostTurns.h"

bool HostTurns::choose(const std::vector<CommandQueue*>& queues, size_t& chosen,
                       uint32_t& chosenHost) {
    chosen = queues.size();
    unsigned long long oldest = 0;
    for (size_t i = 0; i < queues.size(); ++i) {
        const size_t at = (nextSource + i) % queues.size();
        CommandQueue* q = queues[at];
        uint32_t host = 0;
        unsigned long long stamp = 0;
        if (!q || q->IsEmpty() || !q->NextHost(host, stamp, rankOf)) continue;
        // The same host on two front ends: the one it was not served from last.
        const bool otherPort = chosen < queues.size() && host == chosenHost && stamp > 0 &&
                               lastServed[host].source == chosen;
        if (chosen == queues.size() || stamp < oldest || otherPort) {
            chosen = at;
            chosenHost = host;
            oldest = stamp;
        }
    }
    return chosen < queues.size();
}

void HostTurns::served(uint32_t host, size_t source, size_t sources) {
    nextSource = (source + 1) % sources;
    // Bounded: past it every host starts equal again.
    if (lastServed.size() >= kHostsRemembered) lastServed.clear();
    lastServed[host] = Served{++servedCount, source};
}
