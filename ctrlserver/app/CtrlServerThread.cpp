// The controller's command thread: takes operator commands from the queues and runs them.
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "core/CtrlServer.h"
#include "intake/ComServer.h"
#include "intake/NetServer.h"
#include "intake/WebServer.h"

void* CtrlServer::ctrlUserCmdProcess(void* arg) {
    CtrlServer* self = static_cast<CtrlServer*>(arg);
    if (!self) return nullptr;
    // Served in turn: web, the text port, the serial port, web again...
    std::vector<CommandSource> sources;
    if (self->webServer)
        sources.push_back({self->webServer->cmdQueue(), self->webServer->ackQueue(), 1});
    if (self->netServer)
        sources.push_back({self->netServer->cmdQueue(), self->netServer->ackQueue(), 0});
    if (self->comServer)
        sources.push_back({self->comServer->cmdQueue(), self->comServer->ackQueue(), 0});
    self->commandLoop(sources);
    return nullptr;
}

namespace {

// Hosts take turns across the front ends, so a host's connections on both ports count as one
// turn: of the hosts with a command that may go on, in any front end, the one served longest ago
// goes first. A host waiting on two front ends takes them in turn; hosts never served yet take
// the front ends in turn (so no one waits behind another's backlog). Within a host each front
// end's queue gives each connection its turn. A front end whose waiting commands all wait (held,
// or behind an upload start) gives its turn on.
class HostTurns {
public:
    HostTurns() = default;
    HostTurns(const HostTurns&) = delete;  // rankOf reads this object's table
    HostTurns& operator=(const HostTurns&) = delete;
    // The front end and host to be served next; false when no command may go on.
    bool choose(const std::vector<CtrlServer::CommandSource>& sources, size_t& chosen,
                uint32_t& chosenHost) {
        chosen = sources.size();
        unsigned long long oldest = 0;
        for (size_t i = 0; i < sources.size(); ++i) {
            const size_t at = (nextSource + i) % sources.size();
            CommandQueue* q = sources[at].commands;
            uint32_t host = 0;
            unsigned long long stamp = 0;
            if (!q || q->IsEmpty() || !q->NextHost(host, stamp, rankOf)) continue;
            // The same host on two front ends: the one it was not served from last.
            const bool otherPort = chosen < sources.size() && host == chosenHost && stamp > 0 &&
                                   lastServed[host].source == chosen;
            if (chosen == sources.size() || stamp < oldest || otherPort) {
                chosen = at;
                chosenHost = host;
                oldest = stamp;
            }
        }
        return chosen < sources.size();
    }
    void served(uint32_t host, size_t source, size_t sources) {
        nextSource = (source + 1) % sources;
        // Bounded: past it every host starts equal again.
        if (lastServed.size() >= kHostsRemembered) lastServed.clear();
        lastServed[host] = Served{++servedCount, source};
    }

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

}  // namespace

void CtrlServer::commandLoop(const std::vector<CommandSource>& sources) {
    CommandQueue* ownReplies = ackQueue();
    // One byte more than the largest entry, so the first stage always gets a terminated text.
    std::vector<unsigned char> take(QEL_MAX_ENTRY + 1);
    std::vector<char> copy(QEL_MAX_ENTRY + 1);
    std::vector<unsigned char> move(QEL_MAX_ENTRY);
    CommandQueueNode takeNode{take.data(), 0, nullptr, QEL_MAX_ENTRY};
    CommandQueueNode moveNode{move.data(), 0, nullptr, QEL_MAX_ENTRY};

    // Every queue the thread serves wakes it the moment a command is added; the wait is
    // bounded all the same, so an idle thread looks at its queues every 10 ms and never spins.
    auto wake = std::make_shared<QueueSignal>();
    for (const CommandSource& s : sources) {
        if (!s.commands) continue;
        s.commands->SetSignal(wake);
        s.commands->SetUploadStartWait(&uploadStartWait);
    }

    bool lastPassFoundWork = false;
    HostTurns turns;
    while (running) {
        // Commands are served back to back while there are any; only a pass that found none
        // waits.
        if (!lastPassFoundWork) wake->wait(kIdleWaitMs);
        lastPassFoundWork = false;

        const CommandSource* src = nullptr;
        size_t chosen = 0;
        uint32_t host = 0;
        if (turns.choose(sources, chosen, host)) {
            memset(take.data(), 0, take.size());
            takeNode.size = 0;
            if (sources[chosen].commands->DelNodeOf(host, takeNode) == 1) {
                src = &sources[chosen];
                turns.served(host, chosen, sources.size());
            }
        }
        if (!src) continue;
        memset(move.data(), 0, move.size());
        lastPassFoundWork = true;

        const int size = takeNode.size;
        commandPeer = takeNode.origin.peer;
        commandReplies = src->replies;
        commandFrom = src->commands;
        commandOrigin = takeNode.origin;
        memcpy(copy.data(), take.data(), size);
        copy[size] = '\0';

        // The first stage writes a NUL over the first '|', so it gets the take buffer; the second
        // stage gets the untouched copy.
        int taken = ProcessSub1(reinterpret_cast<char*>(take.data()), size, src->fromWeb);
        if (taken <= 0) taken = Process(copy.data(), size, src->fromWeb);

        commandReplies = nullptr;

        // Each reply stays a separate entry: a list and its acknowledgement are two messages.
        while (taken > 0 && ownReplies->DelNode(moveNode) == 1) {
            // A reply carries the connection of its command: a socket number may pass to a new
            // connection while the commands of one that has closed still run.
            if (src->replies) src->replies->AddNode(move.data(), moveNode.size, takeNode.origin);
            moveNode.size = 0;
        }
        // A connection that has closed its side is let go only after this.
        src->commands->DoneWithTaken();
    }
    for (const CommandSource& s : sources)
        if (s.commands) s.commands->SetUploadStartWait(nullptr);
}
