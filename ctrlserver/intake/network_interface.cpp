// The WebSocket listener on TCP 9008: one epoll loop over the listener and every connection.
#include "intake/network_interface.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "intake/ClientSockets.h"
#include "intake/CommandText.h"
#include "intake/NetServer.h"
#include "intake/debug_log.h"
#include "intake/websocket_handler.h"

namespace {

const int kMaxEvents = 20;
const int kWaitMs = 100;
const int kPausedWaitMs = 10;

long long nowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

Network_Interface* Network_Interface::m_network_interface = nullptr;

Network_Interface* Network_Interface::get_share_network_interface() {
    static std::mutex creation;
    std::lock_guard<std::mutex> lock(creation);
    if (!m_network_interface) m_network_interface = new Network_Interface();
    return m_network_interface;
}

Network_Interface::Network_Interface() {
    if (init() != 0) DEBUG_LOG("Socket lib initialization failed! Quit!");
    // Without a listener no command ever arrives, but the command thread still polls the queue.
    cmd_queue = new CommandQueue(true);
}

int Network_Interface::init() {
    listen_fd = socket(AF_INET, SOCK_STREAM, 0);
    if (listen_fd < 0) {
        DEBUG_LOG("create socket failed!");
        return -1;
    }
    int reuse = 1;
    setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(kPort);
    if (bind(listen_fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) {
        DEBUG_LOG("bind socket failed!");
        close(listen_fd);
        listen_fd = -1;
        return -1;
    }
    if (listen(listen_fd, 48) != 0) {
        DEBUG_LOG("listen socket failed!");
        close(listen_fd);
        listen_fd = -1;
        return -1;
    }
    epfd = epoll_create(20);
    if (epfd < 0) {
        close(listen_fd);
        listen_fd = -1;
        return -1;
    }
    if (ctl_event(listen_fd, true) != 0) {
        close(listen_fd);
        listen_fd = -1;
        return -1;
    }
    DEBUG_LOG("web socket server started!");
    for (const std::string& o : Websocket_Handler::listedOrigins(getenv("QEL_WEB_ORIGINS")))
        if (o == "null")
            fprintf(stderr,
                    "WebSocket port: warning: QEL_WEB_ORIGINS lists null, which admits every "
                    "sandboxed frame and data: page of any site, not only pages opened from a "
                    "file\n");
    return 0;
}

void Network_Interface::set_noblock(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) flags = 0;
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

int Network_Interface::ctl_event(int fd, bool add) {
    if (!add) {
        removeConnection(fd, nullptr);
        return 0;
    }
    struct epoll_event ev;
    memset(&ev, 0, sizeof ev);
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (epoll_ctl(epfd, EPOLL_CTL_ADD, fd, &ev) != 0) {
        if (fd != listen_fd) close(fd);
        return -1;
    }
    set_noblock(fd);
    if (fd == listen_fd) return 0;  // the listener needs no connection handler

    // The socket is retired together with the handler, when its last holder lets go.
    std::shared_ptr<Websocket_Handler> handler(new Websocket_Handler(fd), [](Websocket_Handler* h) {
        const int sock = h->getFd();
        delete h;
        retireSocket(sock);
    });
    handler->serial = routes.nextSerial();
    handler->acceptedMs = nowMs();
    handler->lastActiveMs = handler->acceptedMs;
    handler->watchWith(epfd);
    struct sockaddr_in peer;
    socklen_t peerLen = sizeof peer;
    memset(&peer, 0, sizeof peer);
    if (getpeername(fd, reinterpret_cast<struct sockaddr*>(&peer), &peerLen) == 0)
        handler->peer = peer.sin_addr.s_addr;
    {
        box::MutexLock lock(map_mutex);
        handler_map[fd] = handler;
    }
    DEBUG_LOG("fd: %d enter epoll loop", fd);
    return 0;
}

void Network_Interface::removeConnection(int fd, const Websocket_Handler* expected) {
    std::shared_ptr<Websocket_Handler> gone;
    {
        box::MutexLock lock(map_mutex);
        auto it = handler_map.find(fd);
        if (it == handler_map.end()) return;
        if (expected && it->second.get() != expected) return;
        epoll_ctl(epfd, EPOLL_CTL_DEL, fd, nullptr);
        // Ends the connection now, even if a reply being written still holds the handler.
        shutdown(fd, SHUT_RDWR);
        gone = std::move(it->second);
        handler_map.erase(it);
    }
    // Every change a client delivered runs, however it ends; its questions do not, as no
    // reply reaches it any more.
    if (cmd_queue) depart(fd, gone);
    DEBUG_LOG("fd: %d quit epoll loop", fd);
}

void Network_Interface::cutOff(int fd, const std::shared_ptr<Websocket_Handler>& handler) {
    const bool unread = handler->repliesUnread();
    removeConnection(fd, handler.get());
    if (!unread || !cmd_queue) return;
    const int dropped = cmd_queue->DropFrom(fd, handler->serial);
    fprintf(stderr, "WebSocket port: socket %d cut off, %d of its commands not run\n", fd, dropped);
}

void Network_Interface::cutMarkedConnections() {
    if (ClientOutput::keptInAll() > ClientOutput::kMaxKeptInAll) ClientOutput::markHeaviest();
    if (ClientOutput::cutsWanted() == 0) return;  // none marked, or all on the text port
    std::vector<std::shared_ptr<Websocket_Handler>> marked;
    {
        box::MutexLock lock(map_mutex);
        for (const auto& entry : handler_map)
            if (entry.second->cutWanted()) marked.push_back(entry.second);
    }
    // A marked connection's flush fails as past its bound: it is cut off as one that does not
    // read its replies, its waiting commands dropped and counted.
    for (const auto& handler : marked)
        if (!handler->flushOutput()) cutOff(handler->getFd(), handler);
}

void Network_Interface::depart(int fd, const std::shared_ptr<Websocket_Handler>& handler) {
    departures.depart(*cmd_queue, fd, handler->serial, handler->peer, handler);
    // The routes forget the questions dropped: no reply comes for them.
    routes.belongs(fd, 0, cmd_queue->TakenFrom(fd));
}

void Network_Interface::sweepDepartures(bool repliesTaken) {
    if (repliesTaken) departures.repliesTaken();
    if (cmd_queue) departures.sweep(*cmd_queue);
}

void Network_Interface::drainEnded(int fd) {
    std::shared_ptr<Websocket_Handler> handler = findHandler(fd);
    // Its client has gone: what is left of its questions is not run.
    if (handler && cmd_queue) depart(fd, handler);
    // Past the per-connection bound too (the connection is never read again): what is left is
    // at most its socket's receive buffer. The count only guards against a socket that keeps
    // answering "try again".
    for (int i = 0; i < 1024 && handler && findHandler(fd) == handler; ++i) serve(fd);
    if (handler) removeConnection(fd, handler.get());
}

std::shared_ptr<Websocket_Handler> Network_Interface::findHandler(int fd) {
    box::MutexLock lock(map_mutex);
    auto it = handler_map.find(fd);
    return it == handler_map.end() ? nullptr : it->second;
}

void Network_Interface::run() {
    epoll_loop();
}

void Network_Interface::epoll_loop() {
    if (!listening()) return;
    struct epoll_event events[kMaxEvents];
    for (;;) {
        // While connections wait for their commands to be served, look at them often.
        const int n =
            epoll_wait(epfd, events, kMaxEvents, paused.empty() ? kWaitMs : kPausedWaitMs);
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            const uint32_t what = events[i].events;
            if (fd == listen_fd) {
                acceptOne();
                continue;
            }
            if (fd < 0) continue;
            if (what & EPOLLOUT) {  // room again for the replies a slow client left waiting
                std::shared_ptr<Websocket_Handler> handler = findHandler(fd);
                if (handler && !handler->flushOutput()) {
                    // Past its bound it is cut off; a socket that failed (the client reset) is
                    // first read to its end, so every command it delivered runs.
                    if (handler->repliesUnread())
                        cutOff(fd, handler);
                    else
                        drainEnded(fd);
                    continue;
                }
            }
            if (what & EPOLLIN) {
                serve(fd);
                continue;
            }
            // A hung-up or failed socket not read now (its commands wait) is ended here, once
            // what it sent before has been read.
            if (what & (EPOLLERR | EPOLLHUP)) drainEnded(fd);
        }
        resumeDrained();
        const long long now = nowMs();
        if (now - lastSweepMs >= 1000) {
            lastSweepMs = now;
            closeSilentConnections();
        }
    }
}

void Network_Interface::closeSilentConnections() {
    const long long now = nowMs();
    std::vector<std::shared_ptr<Websocket_Handler>> silent;
    {
        box::MutexLock lock(map_mutex);
        for (const auto& entry : handler_map)
            if (entry.second->getStatus() == 0 &&
                now - entry.second->acceptedMs >= kHandshakeWaitMs)
                silent.push_back(entry.second);
    }
    for (const auto& handler : silent) {
        fprintf(stderr, "WebSocket port: socket %d sent no handshake within %d s, closed\n",
                handler->getFd(), kHandshakeWaitMs / 1000);
        removeConnection(handler->getFd(), handler.get());
    }
}

void Network_Interface::acceptOne() {
    struct sockaddr_in peer;
    socklen_t peerLen = sizeof peer;
    memset(&peer, 0, sizeof peer);
    const int fd = accept(listen_fd, reinterpret_cast<struct sockaddr*>(&peer), &peerLen);
    if (fd < 0) {
        // Out of descriptors the listener stays readable: pause instead of spinning.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
            usleep(10 * 1000);
        return;
    }
    size_t connections = 0, fromPeer = 0;
    std::vector<SlotUse> slots;
    {
        box::MutexLock lock(map_mutex);
        connections = handler_map.size();
        for (const auto& entry : handler_map) {
            if (entry.second->peer == peer.sin_addr.s_addr) ++fromPeer;
            slots.push_back({entry.first, entry.second->peer, entry.second->lastActiveMs});
        }
    }
    if (fromPeer >= kMaxPerHost) {
        char ip[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
        fprintf(stderr, "WebSocket port: %s already holds %d connections, one more refused\n", ip,
                static_cast<int>(kMaxPerHost));
        close(fd);
        return;
    }
    if (connections >= kMaxConnections) {
        // A few hosts together cannot keep the operators out either: the newcomer takes the
        // slot of the connection idle longest among the host that holds the most.
        const int victim = pickConnectionToClose(slots);
        std::shared_ptr<Websocket_Handler> handler = victim < 0 ? nullptr : findHandler(victim);
        if (!handler) {
            fprintf(stderr, "WebSocket port: %d connections already served, one more refused\n",
                    static_cast<int>(kMaxConnections));
            close(fd);
            return;
        }
        char ip[INET_ADDRSTRLEN] = "?";
        struct in_addr addr;
        addr.s_addr = handler->peer;
        inet_ntop(AF_INET, &addr, ip, sizeof ip);
        fprintf(stderr,
                "WebSocket port: every slot taken; socket %d of %s, idle %lld s, closed for a "
                "new client\n",
                victim, ip, (nowMs() - handler->lastActiveMs) / 1000);
        removeConnection(victim, handler.get());
    }
    // A list reply and its acknowledgement leave as two frames; without this the second waits
    // for the client's delayed acknowledgement of the first (some 40 ms).
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ctl_event(fd, true);
}

void Network_Interface::serve(int fd) {
    std::shared_ptr<Websocket_Handler> handler = findHandler(fd);
    if (!handler) return;
    if (handler->readRoom() <= 0) {  // cannot happen: a frame that cannot fit is refused
        removeConnection(fd, handler.get());
        return;
    }
    const ssize_t n = recv(fd, handler->readPtr(), handler->readRoom(), 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        removeConnection(fd, handler.get());
        return;
    }
    if (n < 0) return;
    handler->commit(static_cast<int>(n));

    for (;;) {
        int len = 0;
        const int opcode = handler->processBuff(payload_buf.data(), QEL_MAX_ENTRY, &len);
        if (opcode == Websocket_Handler::kNeedMore) break;
        if (opcode == Websocket_Handler::kHandled) continue;
        if (opcode == Websocket_Handler::kDrop) {
            removeConnection(fd, handler.get());
            break;
        }
        payload_buf[len] = '\0';
        // Only a command counts as activity: pings and blanks do not keep a connection from
        // being the one closed for a newcomer.
        if (handleFrame(*cmd_queue, fd, opcode, payload_buf.data(), len,
                        CommandSource{&routes, handler->serial, handler->peer, &departures}) > 0)
            handler->lastActiveMs = nowMs();
    }
    // A connection whose commands pile up is not read until the command thread has worked
    // them off; its socket then fills and holds the client back.
    const CommandQueue::Waiting waiting = cmd_queue->WaitingFrom(fd, handler->serial);
    if (readingHeld(waiting) && !handler->readingPaused()) {
        fprintf(stderr,
                "WebSocket port: socket %d has %d commands (%zu bytes) waiting, not read until "
                "they are served\n",
                fd, waiting.entries, waiting.bytes);
        handler->pauseReading(true);
        paused.push_back(handler);
    }
}

void Network_Interface::resumeDrained() {
    for (size_t i = 0; i < paused.size();) {
        const std::shared_ptr<Websocket_Handler>& h = paused[i];
        if (findHandler(h->getFd()) == h &&
            readingHeld(cmd_queue->WaitingFrom(h->getFd(), h->serial))) {
            ++i;
            continue;
        }
        h->pauseReading(false);
        paused.erase(paused.begin() + static_cast<long>(i));
    }
}

int Network_Interface::handleFrame(CommandQueue& queue, int fd, int opcode, const char* payload,
                                   int len, CommandSource source) {
    // A client written in C sends its string's terminator with it: NULs that end the text are
    // no part of it. A NUL with text after it stays, and the command is refused whole.
    if (opcode == 1)
        while (len > 0 && payload[len - 1] == '\0') --len;
    // Line ends before the first command are no part of any command (a script's text whose
    // first line is blank): the prefix test looks at what follows them.
    if (opcode == 1)
        while (len > 0 && (*payload == '\r' || *payload == '\n')) {
            ++payload;
            --len;
        }
    if (opcode == 1 && len >= 3 && hasCommandPrefix(payload, len)) {
        // Only the start of the whole payload is tested; every piece is queued.
        const std::vector<TextPiece> pieces = splitCommandPieces(payload, len);
        // An upload block sent as a text of its own is not echoed.
        const bool one = pieces.size() == 1 && !memchr(payload, ';', len);
        const bool upload =
            one && std::string(payload, len).find("update data block") != std::string::npos;
        int queued = 0;
        for (const TextPiece& piece : pieces)
            if (queueEntry(queue, fd, piece.text, piece.len, !upload, source)) ++queued;
        return queued;
    }
    if (opcode == 2) {
        printf("receive %d bytes data!\n", len);
        fflush(stdout);
    }
    return 0;
}

int Network_Interface::sendAck(const char* fdText, const char* data, int len) {
    if (!fdText || !data || len < 0) return 0;
    int fd = -1;
    if (!parseSocketNumber(fdText, static_cast<int>(strlen(fdText)), fd)) return 0;
    sendReply(fd, data, len);
    return 0;
}

void Network_Interface::sendReply(int fd, const char* data, int len, unsigned long connection) {
    if (!data || len < 0) return;
    // The routes are asked for every reply: that is when they forget the commands answered.
    routes.belongs(fd, 0, cmd_queue->TakenFrom(fd));
    // Its client has gone: counted, one line for the connection once it is done with.
    if (connection && departures.dropReply(connection)) return;
    std::shared_ptr<Websocket_Handler> handler = findHandler(fd);
    if (!handler) return;
    // The routes are asked in any case: that is when they forget the commands answered.
    const bool routed = routes.belongs(fd, handler->serial, cmd_queue->TakenFrom(fd));
    if (connection ? connection != handler->serial : !routed) {
        fprintf(stderr, "fd: %d reply of a closed connection dropped\n", fd);
        return;
    }
    // A client past its bound is cut off. A write that failed otherwise (the client reset)
    // leaves the connection to the listener thread, which reads what the client sent before
    // it went, and runs it, before it ends the connection.
    if (!handler->ack(data, len) && handler->repliesUnread()) cutOff(fd, handler);
}
