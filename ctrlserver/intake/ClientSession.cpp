// A text port client's session: reading, splitting its texts into commands, and its end.
#include "intake/ClientSession.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "box/Log.h"
#include "intake/NetServer.h"
#include "intake/TextClient.h"
#include "intake/TextPortTools.h"

namespace {

using textport::addressText;
using textport::nowMs;
using textport::waitInput;

bool queuePiece(CommandQueue& queue, int fd, const char* text, int len, CommandSource source) {
    // A client that ends its lines leaves a line end at the start of its next command.
    while (len > 0 && (*text == '\r' || *text == '\n')) {
        ++text;
        --len;
    }
    // The same command words as on the web port.
    if (len <= 0 || !hasCommandPrefix(text, len)) return false;
    char tag[16];
    const int head = snprintf(tag, sizeof tag, "%d|", fd);
    if (head < 0) return false;
    len = entryLength(head, text, len);
    if (head + len > QEL_MAX_ENTRY) return false;  // would not fit an entry: dropped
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

}  // namespace

ClientSession::ClientSession(std::shared_ptr<TextClient> c)
    : client(std::move(c)),
      self(client->server),
      commands(self->cmdQueue()),
      source{&self->replies.routes, client->serial, client->peer, &self->departures},
      connected(nowMs()) {}

CommandQueue::Waiting ClientSession::waitingNow() const {
    return commands->WaitingFrom(client->fd, client->serial);
}

int ClientSession::queueClientData(CommandQueue& queue, int fd, const char* data, int len,
                                   CommandSource source) {
    len = textLength(data, len);
    int queued = 0;
    for (const TextPiece& piece : splitCommandPieces(data, len))
        if (queuePiece(queue, fd, piece.text, piece.len, source)) ++queued;
    return queued;
}

int ClientSession::takeClientData(CommandQueue& queue, int fd, ClientText& text, const char* data,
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
    if (text.dropping) {  // the rest of an over-long command, up to its ';' or line end
        const size_t end = std::string(data, static_cast<size_t>(len)).find_first_of(";\r\n");
        if (end == std::string::npos) return 0;
        text.dropping = false;
        len -= static_cast<int>(end + 1);
        data += end + 1;
    }
    std::string& pending = text.pending;
    pending.append(data, static_cast<size_t>(len));
    int ended = 0;
    int queued = 0;
    for (const TextPiece& piece :
         splitCommandPieces(pending.data(), static_cast<int>(pending.size()), &ended))
        if (queuePiece(queue, fd, piece.text, piece.len, source)) ++queued;
    if (ended > 0) {
        pending.erase(0, static_cast<size_t>(ended));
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

bool ClientSession::tailIsWhole(const ClientText& text) {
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

// Only a command counts as activity, for the choice of whom to close for a newcomer.
void ClientSession::took(int queued) {
    if (queued <= 0) return;
    commandSeen = true;
    client->lastActiveMs = nowMs();
}

void ClientSession::takeTail() {
    std::string& pending = text.pending;
    if (pending.empty()) return;
    took(queueClientData(*commands, client->fd, pending.data(), static_cast<int>(pending.size()),
                         source));
    std::string().swap(pending);
}

// A client whose commands pile up is not read until the command thread has worked them off;
// its socket then fills and holds the client back.
ClientSession::Pause ClientSession::pauseWhileBacklogged() {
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
bool ClientSession::firstCommandWait(int& waitMs) const {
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

ClientSession::ReadEnd ClientSession::readAll() {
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

void ClientSession::run() {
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

void ClientSession::finish(bool closedByClient) {
    if (closedByClient && self->findClient(client->fd) == client) {
        // Everything it sent runs, however long that takes, and it keeps its place meanwhile:
        // a client that reads after closing its side (a script) gets every reply. The reply
        // thread lets it go once the last of them has left.
        while (self->running && self->findClient(client->fd) == client &&
               commands->Unserved(client->fd, client->serial))
            usleep(NetServer::kIdleWaitMs * 1000);
        if (self->findClient(client->fd) == client) {
            self->handOver(client);
            return;
        }
    }
    // Its changes still run; its questions do not, as replies would find no one.
    self->depart(client);
    self->removeClient(client.get());
}

void ClientSession::waitWhileHeld() {
    if (self->departures.gone(client->serial)) {
        usleep(NetServer::kIdleWaitMs * 1000);
        return;
    }
    // A client reset while it is held has gone: its questions that wait are not run, which
    // also lets the rest of what it sent be read sooner.
    struct pollfd pfd = {client->fd, 0, 0};
    if (poll(&pfd, 1, NetServer::kIdleWaitMs) > 0 && (pfd.revents & (POLLERR | POLLHUP)))
        self->depart(client);
}

void* ClientSession::NetProcessThreadTCP(void* arg) {
    auto* context = static_cast<std::shared_ptr<TextClient>*>(arg);
    if (!context) return nullptr;
    ClientSession session(std::move(*context));
    delete context;
    session.run();
    return nullptr;  // the socket is retired with the last holder of the client
}
