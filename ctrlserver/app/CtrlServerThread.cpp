// The controller's command thread: takes operator commands from the queues and runs them.
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/CtrlServer.h"
#include "core/HostTurns.h"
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

    // Hosts take turns across the front ends (see HostTurns).
    std::vector<CommandQueue*> queues;
    for (const CommandSource& s : sources) queues.push_back(s.commands);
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
        if (turns.choose(queues, chosen, host)) {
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
