// The text command port (TCP 8886): accepts clients, within a bound per host and in all, and
// owns their sessions; the controller-discovery responder and the reply sender are its parts.
#include "intake/NetServer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "box/Log.h"
#include "intake/ClientOutput.h"
#include "intake/TextClient.h"
#include "intake/TextPortTools.h"

namespace {

using textport::addressText;
using textport::nowMs;
using textport::startThread;
using textport::waitInput;

bool startClientThreadDefault(void* (*body)(void*), void* arg) {
    return startThread(body, arg, NetServer::kClientStackSize);
}

}  // namespace

bool (*NetServer::startClientThread)(void* (*)(void*), void*) = startClientThreadDefault;

NetServer* NetServer::createNew(UsageEnvironment& env, Port port, unsigned int flag) {
    return new NetServer(env, port, flag);
}

NetServer::NetServer(UsageEnvironment& e, Port port, unsigned int flag) : QelServer(e, port, flag) {
    // Each connection's commands take their turn with the others'.
    delete cmdQ;
    cmdQ = new CommandQueue(true);
    running = 1;
    discovery.learnOwnAddress();
    const struct {
        void* (*body)(void*);
        void* arg;
    } threads[] = {{ControllerDiscovery::NetProcessThreadUDP, &discovery},
                   {NetProcessThreadTCPListen, this},
                   {ReplySender::NetProcessThreadACK, &replies}};
    for (const auto& t : threads) {
        if (!startThread(t.body, t.arg)) {
            env << "ctrlNetProcess error\n";
            break;
        }
    }
}

NetServer::~NetServer() {
    running = 0;
}

void* NetServer::NetProcessThreadTCPListen(void* arg) {
    NetServer* self = static_cast<NetServer*>(arg);
    if (!self) return nullptr;
    UsageEnvironment& env = self->env;
    const int sock = setupStreamSocket(env, Port(kPort), False);
    if (sock < 0) return nullptr;
    makeSocketBlocking(sock);
    if (listen(sock, 10) < 0) {
        env.setResultErrMsg("listen() failed: ");
        close(sock);
        return nullptr;
    }
    while (self->running) {
        if (!waitInput(sock, 100)) continue;
        struct sockaddr_in peer;
        socklen_t peerLen = sizeof peer;
        memset(&peer, 0, sizeof peer);
        const int fd = accept(sock, reinterpret_cast<struct sockaddr*>(&peer), &peerLen);
        if (fd < 0) {
            const int err = errno;
            if (err == EBADF || err == EINVAL || err == ENOTSOCK || err == EOPNOTSUPP) {
                env.setResultErrMsg("accept() failed: ");
                break;
            }
            // Aborted handshakes, interrupted calls, a short run out of descriptors: try again.
            usleep(10 * 1000);
            continue;
        }
        size_t fromPeer = 0;
        const size_t connected = self->clientCount(peer.sin_addr.s_addr, &fromPeer);
        // One host that opens connections and leaves them idle cannot lock out the others.
        if (fromPeer >= kMaxPerHost) {
            char ip[INET_ADDRSTRLEN] = "?";
            inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
            box::logLine("Text port", "%s already holds %d connections, one more refused", ip,
                         static_cast<int>(kMaxPerHost));
            close(fd);
            continue;
        }
        // Nor can a few hosts together: the newcomer takes the slot of the connection idle
        // longest among the host that holds the most.
        if (connected >= kMaxClients && !self->closeForNewcomer()) {
            env << "Text port: " << static_cast<int>(kMaxClients)
                << " clients already connected, one more refused\n";
            close(fd);
            continue;
        }
        makeSocketNonBlocking(fd);
        // A list reply and its acknowledgement leave as two writes; without this the second
        // waits for the client's delayed acknowledgement of the first (some 40 ms).
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto client = std::make_shared<Client>(self, fd, peer.sin_addr.s_addr,
                                               self->replies.routes.nextSerial());
        self->addClient(client);
        auto* context = new std::shared_ptr<Client>(client);
        if (!startClientThread(ClientSession::NetProcessThreadTCP, context)) {
            // Only this client goes without service; the port stays open for the others.
            env << "ctrlNetProcess error: no thread for a text port client, connection closed\n";
            shutdown(fd, SHUT_RDWR);
            self->removeClient(client.get());
            delete context;
            continue;
        }
    }
    close(sock);
    return nullptr;
}

bool NetServer::closeForNewcomer() {
    std::shared_ptr<Client> victim;
    {
        box::MutexLock lock(clientsMutex);
        std::vector<SlotUse> slots;
        slots.reserve(clients.size());
        for (const auto& entry : clients)
            slots.push_back({entry.first, entry.second->peer, entry.second->lastActiveMs.load()});
        const int fd = pickConnectionToClose(slots);
        if (fd < 0) return false;
        victim = clients[fd];
    }
    box::logLine("Text port",
                 "every slot taken; socket %d of %s, idle %lld s, closed for a new client",
                 victim->fd, addressText(victim->peer).c_str(),
                 (nowMs() - victim->lastActiveMs.load()) / 1000);
    // Its thread sees the close.
    shutdown(victim->fd, SHUT_RDWR);
    removeClient(victim.get());
    depart(victim);
    return true;
}

size_t NetServer::clientCount(uint32_t peer, size_t* fromPeer) {
    box::MutexLock lock(clientsMutex);
    if (fromPeer) {
        *fromPeer = 0;
        for (const auto& entry : clients)
            if (entry.second->peer == peer) ++*fromPeer;
    }
    return clients.size();
}

std::shared_ptr<NetServer::Client> NetServer::findClient(int fd) {
    box::MutexLock lock(clientsMutex);
    auto it = clients.find(fd);
    return it == clients.end() ? nullptr : it->second;
}

void NetServer::addClient(const std::shared_ptr<Client>& client) {
    box::MutexLock lock(clientsMutex);
    clients[client->fd] = client;
}

void NetServer::removeClient(const Client* client) {
    std::shared_ptr<Client> gone;
    {
        box::MutexLock lock(clientsMutex);
        auto it = clients.find(client->fd);
        if (it == clients.end() || it->second.get() != client) return;
        gone = std::move(it->second);
        clients.erase(it);
    }
    // Its commands not yet taken still run: every command a client delivered does.
}

void NetServer::handOver(const std::shared_ptr<Client>& client) {
    box::MutexLock lock(servedMutex);
    served.push_back(client);
}

std::vector<std::shared_ptr<NetServer::Client>> NetServer::takeServed() {
    std::vector<std::shared_ptr<Client>> out;
    box::MutexLock lock(servedMutex);
    out.swap(served);
    return out;
}

void NetServer::depart(const std::shared_ptr<Client>& client) {
    departures.depart(*cmdQueue(), client->fd, client->serial, client->peer, client);
    // The routes forget the questions dropped: no reply comes for them.
    replies.routes.belongs(client->fd, 0, cmdQueue()->TakenFrom(client->fd));
}

int pickConnectionToClose(const std::vector<SlotUse>& slots) {
    std::map<uint32_t, size_t> perHost;
    size_t most = 0;
    for (const SlotUse& s : slots) most = std::max(most, ++perHost[s.peer]);
    if (most <= 1) return -1;
    const SlotUse* idlest = nullptr;
    for (const SlotUse& s : slots)
        if (perHost[s.peer] == most && (!idlest || s.lastActiveMs < idlest->lastActiveMs))
            idlest = &s;
    return idlest ? idlest->fd : -1;
}
