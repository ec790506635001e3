// The text command port (TCP 8886): accepts clients, within a bound per host and in all, and
// owns their sessions; the controller-discovery responder and the reply sender are its parts.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "box/ThreadSafety.h"
#include "core/QelServer.h"
#include "intake/ClientSession.h"
#include "intake/CommandText.h"
#include "intake/ControllerDiscovery.h"
#include "intake/Departures.h"
#include "intake/ReplySender.h"

struct TextClient;

// One connection as the choice of which to close for a newcomer sees it.
struct SlotUse {
    int fd;
    uint32_t peer;           // the client's address
    long long lastActiveMs;  // when it last sent something (or was accepted)
};
// With every slot taken: the connection to close so that a new client gets one, the one idle
// longest among the host that holds the most (among all such hosts on a tie). -1 when no host
// holds more than one: an operator's only connection is never taken.
int pickConnectionToClose(const std::vector<SlotUse>& slots);

class NetServer : public QelServer {
public:
    static const int kPort = 8886;

    static NetServer* createNew(UsageEnvironment& env, Port port, unsigned int flag);
    ~NetServer() override;

    // The controller's own address (see ControllerDiscovery).
    std::string GetIPSelf() { return discovery.GetIPSelf(); }
    std::string currentAddress() { return discovery.currentAddress(); }

    static void* NetProcessThreadTCPListen(void* arg);

    // A client's texts as its session takes them (see ClientSession).
    using ClientText = ClientSession::ClientText;
    static const int kHttpRequest = ClientSession::kHttpRequest;
    static int queueClientData(CommandQueue& queue, int fd, const char* data, int len,
                               CommandSource source = CommandSource()) {
        return ClientSession::queueClientData(queue, fd, data, len, source);
    }
    static int takeClientData(CommandQueue& queue, int fd, ClientText& text, const char* data,
                              int len, CommandSource source = CommandSource()) {
        return ClientSession::takeClientData(queue, fd, text, data, len, source);
    }

    // Simultaneous text port clients; one more is accepted and closed at once.
    static constexpr size_t kMaxClients = 256;
    // Stack of a client thread: a few hundred default 8 MB stacks would fill a 32-bit box's
    // address space.
    static constexpr size_t kClientStackSize = 256 * 1024;
    // Every command a client sent runs, however the connection ends. One that closes its side
    // after its commands (a script) keeps its place until they have run, then its last replies
    // are waited for this long at most before it is let go.
    static constexpr int kClosingGraceMs = 15000;
    // No one client address holds more than this many connections.
    static constexpr size_t kMaxPerHost = kMaxClients / 2;
    // The longest the reply thread waits for a reply or for room in a slow client's socket.
    static constexpr int kIdleWaitMs = 10;

    // Starts a client thread (detached, small stack); tests replace it to make it fail.
    static bool (*startClientThread)(void* (*body)(void*), void* arg);

private:
    NetServer(UsageEnvironment& env, Port port, unsigned int flag);

    using Client = TextClient;
    // A client's session reads on its own thread, and the reply sender sends on its own; both
    // end connections through the server.
    friend class ClientSession;
    friend class ReplySender;
    // Replies go only to sockets of clients still connected. A client's socket is retired, not
    // closed, when the last holder lets go, so its number cannot pass to a new connection while
    // a reply for it may still come.
    std::shared_ptr<Client> findClient(int fd) QEL_EXCLUDES(clientsMutex);
    void addClient(const std::shared_ptr<Client>& client) QEL_EXCLUDES(clientsMutex);
    void removeClient(const Client* client) QEL_EXCLUDES(clientsMutex);
    // The client can be sent nothing more (see Departures): its questions are not run.
    void depart(const std::shared_ptr<Client>& client);
    // A client closed by its side whose commands have all run goes to the reply thread, which
    // lets it go once its last replies have left.
    void handOver(const std::shared_ptr<Client>& client) QEL_EXCLUDES(servedMutex);
    std::vector<std::shared_ptr<Client>> takeServed() QEL_EXCLUDES(servedMutex);
    // With every slot taken, closes a connection so that a new client gets one (see
    // pickConnectionToClose); false when none may be closed.
    bool closeForNewcomer();
    // Clients connected in all, and from the address peer.
    size_t clientCount(uint32_t peer, size_t* fromPeer);

    // Sends the replies on its own thread.
    ReplySender replies{*this};
    Departures departures{"Text port"};
    // Answers controller discoveries on its own thread (UDP 8886).
    ControllerDiscovery discovery{env, running};
    box::Mutex clientsMutex;
    std::map<int, std::shared_ptr<Client>> clients QEL_GUARDED_BY(clientsMutex);
    box::Mutex servedMutex;
    std::vector<std::shared_ptr<Client>> served QEL_GUARDED_BY(servedMutex);
};
