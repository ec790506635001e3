// The text command port (TCP 8886) and controller discovery (UDP 8886).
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

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "box/Log.h"
#include "intake/ClientOutput.h"
#include "intake/TextClient.h"
#include "intake/TextPortTools.h"
#include "intake/network_interface.h"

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
                   {NetProcessThreadACK, this}};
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
        auto client =
            std::make_shared<Client>(self, fd, peer.sin_addr.s_addr, self->routes.nextSerial());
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

void NetServer::cutOff(const std::shared_ptr<Client>& client) {
    // Its thread sees the close.
    shutdown(client->fd, SHUT_RDWR);
    removeClient(client.get());
    // A client that does not read its replies is the one whose commands are not all run.
    const int dropped = cmdQueue()->DropFrom(client->fd, client->serial);
    depart(client);
    const ClientOutput& out = client->output;
    box::logLine("Text port",
                 "replies not taken, %zu bytes unsent (%s %zu bytes): socket %d of %s cut off, "
                 "%d of its commands not run",
                 out.droppedBytes(),
                 out.overBoundOfAll() ? "the most of all clients, who keep more than"
                                      : "more than one client's bound of",
                 out.overBoundOfAll() ? ClientOutput::kMaxKeptInAll : ClientOutput::kDefaultBound,
                 client->fd, addressText(client->peer).c_str(), dropped);
}

void NetServer::depart(const std::shared_ptr<Client>& client) {
    departures.depart(*cmdQueue(), client->fd, client->serial, client->peer, client);
    // The routes forget the questions dropped: no reply comes for them.
    routes.belongs(client->fd, 0, cmdQueue()->TakenFrom(client->fd));
}

void NetServer::sendReplyEntry(const char* entry, int size, unsigned long connection,
                               std::vector<std::shared_ptr<Client>>& backlog) {
    int fd = -1;
    const char* reply = nullptr;
    int replyLen = 0;
    if (!splitReplyEntry(entry, size, fd, reply, replyLen)) return;
    // The routes are asked for every reply: that is when they forget the commands answered.
    routes.belongs(fd, 0, cmdQueue()->TakenFrom(fd));
    // Its client has gone: counted, one line for the connection once it is done with.
    if (connection && departures.dropReply(connection)) return;
    std::shared_ptr<Client> client = findClient(fd);
    if (!client) return;
    // The routes are asked in any case: that is when they forget the commands answered.
    const bool routed =
        routes.belongs(client->fd, client->serial, cmdQueue()->TakenFrom(client->fd));
    if (connection ? connection != client->serial : !routed) {
        box::logLine("Text port", "reply of a closed connection on socket %d dropped", fd);
        return;
    }
    // Never waits for the client: what its socket does not take now is kept for it, so a
    // client that stops reading holds up no one else.
    switch (client->output.send(client->fd, reply, static_cast<size_t>(replyLen))) {
        case ClientOutput::kSent:
            break;
        case ClientOutput::kPending:
            if (!client->inBacklog) {
                client->inBacklog = true;
                backlog.push_back(client);
            }
            break;
        case ClientOutput::kFailed:
            // A socket that failed belongs to a client that has gone: its changes still run,
            // its questions not.
            if (client->output.overBound())
                cutOff(client);
            else
                depart(client);
            break;
    }
}

void* NetServer::NetProcessThreadACK(void* arg) {
    NetServer* self = static_cast<NetServer*>(arg);
    if (!self) return nullptr;
    CommandQueue* replies = self->ackQueue();
    // A reply queued wakes the thread at once; so does room in the socket of a client whose
    // replies wait. An idle thread still looks every 10 ms and never spins.
    auto wake = std::make_shared<QueueSignal>();
    replies->SetSignal(wake);
    std::vector<unsigned char> buf(QEL_MAX_ENTRY + 1);
    CommandQueueNode node{buf.data(), 0, nullptr, QEL_MAX_ENTRY};
    std::vector<std::shared_ptr<Client>> backlog;  // clients with replies kept, oldest first
    std::vector<struct pollfd> watched;
    while (self->running) {
        // Clients closed after their commands whose replies have all been queued by now.
        std::vector<std::shared_ptr<Client>> served = self->takeServed();
        watched.assign(1, pollfd{wake->fd(), POLLIN, 0});
        for (const auto& c : backlog) watched.push_back(pollfd{c->fd, POLLOUT, 0});
        if (wake->fd() < 0) watched[0].events = 0;
        if (poll(watched.data(), watched.size(), kIdleWaitMs) > 0 && watched[0].revents)
            wake->clear();
        closeRetiredSockets();
        // Past the bound of all connections the ones keeping the most are marked; a marked
        // client's flush below fails as past its own bound, and it is cut off.
        if (ClientOutput::keptInAll() > ClientOutput::kMaxKeptInAll) ClientOutput::markHeaviest();

        // Kept replies first, so each client's replies leave in order.
        for (size_t i = 0; i < backlog.size();) {
            const std::shared_ptr<Client>& c = backlog[i];
            const ClientOutput::Result r =
                self->findClient(c->fd) == c ? c->output.flush(c->fd) : ClientOutput::kFailed;
            // A closed client that leaves its last replies unread is not waited for without end.
            if (r == ClientOutput::kPending && !(c->finishing && nowMs() > c->finishByMs)) {
                ++i;
                continue;
            }
            if (r == ClientOutput::kFailed && self->findClient(c->fd) == c && c->output.overBound())
                self->cutOff(c);
            else if (r == ClientOutput::kFailed)
                self->depart(c);
            if (c->finishing) self->removeClient(c.get());
            c->inBacklog = false;
            backlog.erase(backlog.begin() + static_cast<long>(i));
        }
        while (!replies->IsEmpty()) {
            node.size = 0;
            if (replies->DelNode(node) != 1) break;
            buf[node.size] = 0;
            self->sendReplyEntry(reinterpret_cast<const char*>(buf.data()), node.size,
                                 node.origin.connection, backlog);
        }
        self->departures.repliesTaken();
        self->departures.sweep(*self->cmdQueue());
        for (const std::shared_ptr<Client>& c : served) {
            c->finishing = true;
            c->finishByMs = nowMs() + kClosingGraceMs;
            if (!c->inBacklog) self->removeClient(c.get());
        }
        ClientOutput::trimAfterCuts();
    }
    return nullptr;
}
