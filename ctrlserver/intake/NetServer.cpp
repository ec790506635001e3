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
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "box/Log.h"
#include "intake/ClientOutput.h"
#include "intake/TextPortTools.h"
#include "intake/network_interface.h"

namespace {

using textport::addressText;
using textport::nowMs;
using textport::startThread;
using textport::waitInput;

bool queuePiece(CommandQueue& queue, int fd, const char* text, int len, CommandSource source) {
    // A client that ends its lines leaves a line end at the start of its next command.
    while (len > 0 && (*text == '\r' || *text == '\n')) {
        ++text;
        --len;
    }
    // The same command words as on the web port.
    if (len <= 0 || !Network_Interface::hasCommandPrefix(text, len)) return false;
    char tag[16];
    const int head = snprintf(tag, sizeof tag, "%d|", fd);
    if (head < 0 || head + len > QEL_MAX_ENTRY) return false;  // would not fit an entry: dropped
    if (source.departures && source.departures->leaveOut(source.serial, text, len)) return false;
    // Joined in the queue's copy only, never on this thread's stack: each client has a thread
    // of its own, and a stack page once touched stays with the thread (and with glibc's cache
    // of stacks after it) for good.
    if (source.routes) source.routes->queued(fd, source.serial);
    queue.AddNode(tag, head, text, len, CommandOrigin{source.serial, source.peer});
    return true;
}

// The length of data as text: up to its first NUL.
int textLength(const char* data, int len) {
    const char* nul = static_cast<const char*>(memchr(data, '\0', static_cast<size_t>(len)));
    return nul ? static_cast<int>(nul - data) : len;
}

bool startClientThreadDefault(void* (*body)(void*), void* arg) {
    return startThread(body, arg, NetServer::kClientStackSize);
}

}  // namespace

bool (*NetServer::startClientThread)(void* (*)(void*), void*) = startClientThreadDefault;

struct NetServer::Client {
    NetServer* server;
    int fd;
    unsigned long serial;  // tells this connection from earlier ones on the same socket
    uint32_t peer;         // the client's IPv4 address (network order)
    // Replies its socket has not taken yet; used by the reply thread only.
    ClientOutput output;
    bool inBacklog = false;  // in the reply thread's list of clients with output kept
    // Every reply to it has been queued: the reply thread lets it go once they have left
    // (reply thread only).
    bool finishing = false;
    long long finishByMs = 0;
    std::atomic<long long> lastActiveMs;  // when it last sent a command (or was accepted)
    Client(NetServer* s, int sock, uint32_t from)
        : server(s), fd(sock), serial(s->routes.nextSerial()), peer(from), lastActiveMs(nowMs()) {}
    ~Client() { retireSocket(fd); }
};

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
        auto client = std::make_shared<Client>(self, fd, peer.sin_addr.s_addr);
        self->addClient(client);
        auto* context = new std::shared_ptr<Client>(client);
        if (!startClientThread(NetProcessThreadTCP, context)) {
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

int NetServer::queueClientData(CommandQueue& queue, int fd, const char* data, int len,
                               CommandSource source) {
    len = textLength(data, len);
    int queued = 0;
    for (const TextPiece& piece : splitCommandPieces(data, len))
        if (queuePiece(queue, fd, piece.text, piece.len, source)) ++queued;
    return queued;
}

bool NetServer::HttpSniffer::feed(const char* data, int len) {
    static const char kVersionText[] = "HTTP/1.";
    static const char kHostText[] = "host:";
    for (int i = 0; i < len && !seen; ++i) {
        const char c = data[i];
        // A line ends at a line end or a NUL; the text port's ';' ends one too, except inside a
        // path.
        if (c == '\r' || c == '\n' || c == '\0' || (c == ';' && state != kPath)) {
            state = kMethod;
            count = 0;
            host = 0;
            continue;
        }
        if (host >= 0) {
            if (tolower(static_cast<unsigned char>(c)) == kHostText[host]) {
                if (++host == static_cast<int>(sizeof kHostText) - 1) seen = true;
            } else {
                host = -1;
            }
        }
        switch (state) {
            case kMethod:
                if (((c >= 'A' && c <= 'Z') || (c == '-' && count > 0)) && count < 20)
                    ++count;
                else
                    state = c == ' ' && count > 0 ? kPathStart : kNone;
                break;
            case kPathStart:
                state = c > ' ' && c != 0x7f ? kPath : kNone;
                break;
            case kPath:
                if (c == ' ') {
                    state = kVersion;
                    count = 0;
                } else if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) {
                    state = kNone;
                }
                break;
            case kVersion:
                if (c != kVersionText[count])
                    state = kNone;
                else if (++count == static_cast<int>(sizeof kVersionText) - 1)
                    seen = true;
                break;
            case kNone:
                break;
        }
    }
    return seen;
}

int NetServer::takeClientData(CommandQueue& queue, int fd, ClientText& text, const char* data,
                              int len, CommandSource source) {
    // Each read is text up to its first NUL; what follows the NUL in this read is not.
    const int whole = len;
    len = textLength(data, len);
    // Nothing of a read that brings an HTTP request is taken, nor anything after it. A read with
    // no text before its NUL is looked at whole: a client's fixed buffer starts with its command,
    // so a request behind a leading NUL is one that hides from the text.
    const bool blank =
        std::string(data, static_cast<size_t>(len)).find_first_not_of("\r\n") == std::string::npos;
    if (text.http.feed(data, blank ? whole : len)) {
        std::string().swap(text.pending);
        return kHttpRequest;
    }
    if (text.dropping) {  // the rest of an over-long command, up to its ';'
        const char* semi = static_cast<const char*>(memchr(data, ';', len));
        if (!semi) return 0;
        text.dropping = false;
        len -= static_cast<int>(semi + 1 - data);
        data = semi + 1;
    }
    std::string& pending = text.pending;
    pending.append(data, static_cast<size_t>(len));
    const size_t last = pending.rfind(';');
    int queued = 0;
    if (last != std::string::npos) {
        queued = queueClientData(queue, fd, pending.data(), static_cast<int>(last), source);
        pending.erase(0, last + 1);
        // A long command grew the text's room; what stays after it is mostly far smaller, and
        // each of hundreds of connections would keep that room while it sends.
        if (pending.capacity() > 2 * pending.size() + kWholeTextMax) pending.shrink_to_fit();
    }
    if (pending.find_first_not_of("\r\n") == std::string::npos) pending.clear();
    if (pending.size() > static_cast<size_t>(QEL_MAX_ENTRY)) {
        box::logLine("Text port", "a command of more than %d bytes dropped", QEL_MAX_ENTRY);
        pending.clear();
        text.dropping = true;
    }
    if (pending.empty()) std::string().swap(pending);
    return queued;
}

bool NetServer::tailIsWhole(const ClientText& text) {
    if (text.dropping) return false;
    const std::string& t = text.pending;
    if (t.size() <= kWholeTextMax) return true;
    // An upload block says how long it is: "update data block first,n|" and 2n hex digits.
    // One that holds them all is whole, however many segments it came in, so a client that
    // sends blocks without ';' and waits for each answer is not held up.
    static const char kBlock[] = "update data block ";
    const size_t start = t.find_first_not_of("\r\n");
    if (start == std::string::npos || t.compare(start, sizeof kBlock - 1, kBlock) != 0)
        return false;
    const size_t bar = t.find('|', start);
    if (bar == std::string::npos) return false;
    long first = 0, n = 0;
    const std::string numbers =
        t.substr(start + sizeof kBlock - 1, bar - start - sizeof kBlock + 1);
    if (sscanf(numbers.c_str(), "%ld,%ld", &first, &n) != 2 || n <= 0) return false;
    return t.size() - bar - 1 >= 2 * static_cast<size_t>(n);
}

// One text port client's connection, served on its own thread: reading what it sends, holding
// off reading while its commands pile up, and ending the connection.
class NetServer::ClientSession {
public:
    explicit ClientSession(std::shared_ptr<Client> c)
        : client(std::move(c)),
          self(client->server),
          commands(self->cmdQueue()),
          source{&self->routes, client->serial, client->peer, &self->departures},
          connected(nowMs()) {}
    void run();

private:
    enum class Pause { Reading, Held, Ended };
    // How the reads of a ready socket stopped.
    enum class ReadEnd { Empty, Full, Closed, Http };
    CommandQueue::Waiting waitingNow() const {
        return commands->WaitingFrom(client->fd, client->serial);
    }
    Pause pauseWhileBacklogged();
    // One tick of a held client's wait; it watches for the client going meanwhile.
    void waitWhileHeld();
    bool firstCommandWait(int& waitMs) const;
    ReadEnd readAll();
    void took(int queued);
    void takeTail();
    void finish(bool closedByClient);

    std::shared_ptr<Client> client;
    NetServer* self;
    CommandQueue* commands;
    const CommandSource source;
    // Everything the socket holds is read before the thread waits again, so an upload block
    // comes in at the speed of the link. The read buffer exists only while data flows: an idle
    // client costs no more than its thread.
    std::vector<char> buf;
    ClientText text;
    const long long connected;
    bool commandSeen = false;
    bool pauseLogged = false;
};

// Only a command counts as activity, for the choice of whom to close for a newcomer.
void NetServer::ClientSession::took(int queued) {
    if (queued <= 0) return;
    commandSeen = true;
    client->lastActiveMs = nowMs();
}

void NetServer::ClientSession::takeTail() {
    std::string& pending = text.pending;
    if (pending.empty()) return;
    took(queueClientData(*commands, client->fd, pending.data(), static_cast<int>(pending.size()),
                         source));
    std::string().swap(pending);
}

// A client whose commands pile up is not read until the command thread has worked them off;
// its socket then fills and holds the client back.
NetServer::ClientSession::Pause NetServer::ClientSession::pauseWhileBacklogged() {
    const CommandQueue::Waiting waiting = waitingNow();
    if (!readingHeld(waiting)) return Pause::Reading;
    if (!pauseLogged)
        box::logLine("Text port",
                     "socket %d has %d commands (%zu bytes) waiting, not read until "
                     "they are served (%zu bytes waiting from all clients)",
                     client->fd, waiting.entries, waiting.bytes, CommandQueue::WaitingInAll());
    pauseLogged = true;
    // A client that closes its side meanwhile still has the rest of what it sent read and run;
    // only the controller ends the connection here (cut off, or closed for a newcomer).
    if (self->findClient(client->fd) != client) return Pause::Ended;
    return Pause::Held;
}

// Shortens waitMs to what is left of the time for the first command; false once it is over.
bool NetServer::ClientSession::firstCommandWait(int& waitMs) const {
    if (commandSeen) return true;
    const long long left = connected + kFirstCommandWaitMs - nowMs();
    if (left <= 0) {
        box::logLine("Text port", "socket %d sent no command within %d s, closed", client->fd,
                     kFirstCommandWaitMs / 1000);
        return false;
    }
    if (left < waitMs) waitMs = static_cast<int>(left);
    return true;
}

NetServer::ClientSession::ReadEnd NetServer::ClientSession::readAll() {
    if (buf.empty()) buf.resize(kReadChunk);
    for (;;) {
        const ssize_t n = recv(client->fd, buf.data(), buf.size(), MSG_DONTWAIT);
        if (n > 0) {
            const int queued = takeClientData(*commands, client->fd, text, buf.data(),
                                              static_cast<int>(n), source);
            if (queued == kHttpRequest) return ReadEnd::Http;
            took(queued);
            // The socket may hold more: the tail is not known to be whole.
            if (readingHeld(waitingNow())) return ReadEnd::Full;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Ready yet nothing to read: the client has closed (or its socket failed). What came
        // before a reset has been read all the same.
        if (n == 0) return ReadEnd::Closed;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadEnd::Empty;
        // Reset or failed: no reply reaches the client any more.
        self->depart(client);
        return ReadEnd::Closed;
    }
}

void NetServer::ClientSession::run() {
    bool closedByClient = false;  // it closed its side or reset after what it sent
    while (self->running) {
        const Pause pause = pauseWhileBacklogged();
        if (pause == Pause::Ended) break;
        if (pause == Pause::Held) {
            // Not read for a while: hundreds of held clients keep no read buffer meanwhile.
            std::vector<char>().swap(buf);
            waitWhileHeld();
            continue;
        }
        // The poll tick and a pending tail's quiet time are the same 100 ms.
        int waitMs = kTailWaitMs;
        if (!firstCommandWait(waitMs)) break;
        if (!waitInput(client->fd, waitMs)) {
            // Quiet: a command still waiting for its end is taken as it is.
            takeTail();
            text.dropping = false;
            std::vector<char>().swap(buf);
            continue;
        }
        const ReadEnd end = readAll();
        if (end == ReadEnd::Http) {
            // A browser sends a request to whatever port a page names, with a body the page
            // chooses; nothing of such a connection is run.
            box::logLine("Text port",
                         "an HTTP request from %s on socket %d: connection closed, none of its "
                         "text run",
                         addressText(client->peer).c_str(), client->fd);
            break;
        }
        if (end == ReadEnd::Closed) {
            // Its last command is taken as it is, as it would have been had it stayed.
            takeTail();
            closedByClient = true;
            break;
        }
        // A short command that arrived whole does not wait for the client to fall quiet.
        if (end != ReadEnd::Full && tailIsWhole(text)) takeTail();
    }
    finish(closedByClient);
}

void NetServer::ClientSession::finish(bool closedByClient) {
    if (closedByClient && self->findClient(client->fd) == client) {
        // Everything it sent runs, however long that takes, and it keeps its place meanwhile:
        // a client that reads after closing its side (a script) gets every reply. The reply
        // thread lets it go once the last of them has left.
        while (self->running && self->findClient(client->fd) == client &&
               commands->Unserved(client->fd, client->serial))
            usleep(kIdleWaitMs * 1000);
        if (self->findClient(client->fd) == client) {
            self->handOver(client);
            return;
        }
    }
    // Its changes still run; its questions do not, as replies would find no one.
    self->depart(client);
    self->removeClient(client.get());
}

void NetServer::ClientSession::waitWhileHeld() {
    if (self->departures.gone(client->serial)) {
        usleep(kIdleWaitMs * 1000);
        return;
    }
    // A client reset while it is held has gone: its questions that wait are not run, which
    // also lets the rest of what it sent be read sooner.
    struct pollfd pfd = {client->fd, 0, 0};
    if (poll(&pfd, 1, kIdleWaitMs) > 0 && (pfd.revents & (POLLERR | POLLHUP))) self->depart(client);
}

void* NetServer::NetProcessThreadTCP(void* arg) {
    auto* context = static_cast<std::shared_ptr<Client>*>(arg);
    if (!context) return nullptr;
    ClientSession session(std::move(*context));
    delete context;
    session.run();
    return nullptr;  // the socket is retired with the last holder of the client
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
