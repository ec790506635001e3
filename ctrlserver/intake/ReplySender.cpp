// The text port's replies, sent on the reply thread to the connections they belong to.
#include "intake/ReplySender.h"

#include <poll.h>
#include <sys/socket.h>

#include <vector>

#include "box/Log.h"
#include "intake/NetServer.h"
#include "intake/TextClient.h"
#include "intake/TextPortTools.h"

namespace {

using textport::addressText;
using textport::nowMs;

}  // namespace

ReplySender::ReplySender(NetServer& s) : server(s) {}

void ReplySender::cutOff(const std::shared_ptr<TextClient>& client) {
    // Its thread sees the close.
    shutdown(client->fd, SHUT_RDWR);
    server.removeClient(client.get());
    // A client that does not read its replies is the one whose commands are not all run.
    const int dropped = server.cmdQueue()->DropFrom(client->fd, client->serial);
    server.depart(client);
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

void ReplySender::sendReplyEntry(const char* entry, int size, unsigned long connection,
                                 std::vector<std::shared_ptr<TextClient>>& backlog) {
    int fd = -1;
    const char* reply = nullptr;
    int replyLen = 0;
    if (!splitReplyEntry(entry, size, fd, reply, replyLen)) return;
    // The routes are asked for every reply: that is when they forget the commands answered.
    routes.belongs(fd, 0, server.cmdQueue()->TakenFrom(fd));
    // Its client has gone: counted, one line for the connection once it is done with.
    if (connection && server.departures.dropReply(connection)) return;
    std::shared_ptr<TextClient> client = server.findClient(fd);
    if (!client) return;
    // The routes are asked in any case: that is when they forget the commands answered.
    const bool routed =
        routes.belongs(client->fd, client->serial, server.cmdQueue()->TakenFrom(client->fd));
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
                server.depart(client);
            break;
    }
}

void* ReplySender::NetProcessThreadACK(void* arg) {
    ReplySender* sender = static_cast<ReplySender*>(arg);
    if (!sender) return nullptr;
    NetServer* self = &sender->server;
    CommandQueue* replies = self->ackQueue();
    // A reply queued wakes the thread at once; so does room in the socket of a client whose
    // replies wait. An idle thread still looks every 10 ms and never spins.
    auto wake = std::make_shared<QueueSignal>();
    replies->SetSignal(wake);
    std::vector<unsigned char> buf(QEL_MAX_ENTRY + 1);
    CommandQueueNode node{buf.data(), 0, nullptr, QEL_MAX_ENTRY};
    std::vector<std::shared_ptr<TextClient>> backlog;  // clients with replies kept, oldest first
    std::vector<struct pollfd> watched;
    while (self->running) {
        // Clients closed after their commands whose replies have all been queued by now.
        std::vector<std::shared_ptr<TextClient>> served = self->takeServed();
        watched.assign(1, pollfd{wake->fd(), POLLIN, 0});
        for (const auto& c : backlog) watched.push_back(pollfd{c->fd, POLLOUT, 0});
        if (wake->fd() < 0) watched[0].events = 0;
        if (poll(watched.data(), watched.size(), NetServer::kIdleWaitMs) > 0 && watched[0].revents)
            wake->clear();
        closeRetiredSockets();
        // Past the bound of all connections the ones keeping the most are marked; a marked
        // client's flush below fails as past its own bound, and it is cut off.
        if (ClientOutput::keptInAll() > ClientOutput::kMaxKeptInAll) ClientOutput::markHeaviest();

        // Kept replies first, so each client's replies leave in order.
        for (size_t i = 0; i < backlog.size();) {
            const std::shared_ptr<TextClient>& c = backlog[i];
            const ClientOutput::Result r =
                self->findClient(c->fd) == c ? c->output.flush(c->fd) : ClientOutput::kFailed;
            // A closed client that leaves its last replies unread is not waited for without end.
            if (r == ClientOutput::kPending && !(c->finishing && nowMs() > c->finishByMs)) {
                ++i;
                continue;
            }
            if (r == ClientOutput::kFailed && self->findClient(c->fd) == c && c->output.overBound())
                sender->cutOff(c);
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
            sender->sendReplyEntry(reinterpret_cast<const char*>(buf.data()), node.size,
                                   node.origin.connection, backlog);
        }
        self->departures.repliesTaken();
        self->departures.sweep(*self->cmdQueue());
        for (const std::shared_ptr<TextClient>& c : served) {
            c->finishing = true;
            c->finishByMs = nowMs() + NetServer::kClosingGraceMs;
            if (!c->inBacklog) self->removeClient(c.get());
        }
        ClientOutput::trimAfterCuts();
    }
    return nullptr;
}

void ReplyRoutes::prune(Socket& socket, unsigned long taken) {
    auto& list = socket.commands;
    // Commands of a socket followed by a later taken one have had all their replies.
    while (list.size() > 1 && list[1].first <= taken) list.pop_front();
}

void ReplyRoutes::queued(int fd, unsigned long serial) {
    box::MutexLock g(lock);
    Socket& socket = sockets[fd];
    socket.commands.emplace_back(++socket.added, serial);
}

bool ReplyRoutes::belongs(int fd, unsigned long serial, unsigned long taken) {
    box::MutexLock g(lock);
    auto it = sockets.find(fd);
    if (it == sockets.end() || it->second.commands.empty()) return true;
    prune(it->second, taken);
    const auto& list = it->second.commands;
    if (list.front().first > taken) return true;  // none taken yet: not ours to judge
    return list.front().second == serial;
}
