// The TCP command server on port 8888: a subset of the device protocol and two MAC commands, for
// up to kTcpClients clients served in turn; each receive is one command text and replies go
// back on the connection. A client that sends no whole command for kTcpIdleSeconds is closed;
// when every place is taken, a newcomer takes the place of the client that has held its place
// longest, once that one has held it for kTcpIdleSeconds.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "control/qelDecode.h"
#include "control/qelDecodeServer.h"
#include "control/qelVerbWorker.h"

namespace {

// A client's connection, shared by the server and the answer sinks of its verbs on the worker: the
// descriptor is closed when the last of them lets go, so an answer never goes to a descriptor
// reused by a later client.
// The pipe through which the answer sinks of the clients' verbs on the worker wake the server;
// closed when the server and every sink have let go.
struct WakePipe {
    int fd[2] = {-1, -1};
    WakePipe() {
        if (pipe2(fd, O_CLOEXEC | O_NONBLOCK) != 0) {
            fprintf(stderr, "pipe error\n");
            exit(1);
        }
    }
    ~WakePipe() {
        close(fd[0]);
        close(fd[1]);
    }
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;
};

struct TcpLink {
    TcpLink(int fd, uint32_t peer, std::shared_ptr<WakePipe> wake)
        : fd(fd), peer(peer), wake(std::move(wake)) {}
    ~TcpLink() { close(fd); }
    TcpLink(const TcpLink&) = delete;
    TcpLink& operator=(const TcpLink&) = delete;
    const int fd;
    const uint32_t peer;  // the client's host address, network order
    // The server's wake pipe: a verb of the client on the worker is done.
    const std::shared_ptr<WakePipe> wake;
    // Set when an answer did not fit the connection (the client does not read its answers).
    std::atomic<bool> broken{false};
    // The detached sinks alive: verbs of the client queued or running on the worker.
    std::atomic<int> pending{0};
};

// Answers are sent under gVerbLock, so they never wait for the client: a client whose answers no
// longer fit its connection (it does not read them) is closed after the command.
class TcpReplySink : public ReplySink {
public:
    explicit TcpReplySink(std::shared_ptr<TcpLink> link, bool counted = false)
        : link_(std::move(link)), counted_(counted) {
        if (counted_) ++link_->pending;
    }
    ~TcpReplySink() override {
        if (!counted_) return;
        --link_->pending;
        // The server reads the client again now rather than at its next poll round.
        const char b = 0;
        if (write(link_->wake->fd[1], &b, 1) < 0) {
            // The pipe is full: the server has a wake waiting already.
        }
    }
    TcpReplySink(const TcpReplySink&) = delete;
    TcpReplySink& operator=(const TcpReplySink&) = delete;
    void reply(const char* data, size_t len, ReplyFrom) override {
        if (link_->broken) return;
        ssize_t n = send(link_->fd, data, len, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 || static_cast<size_t>(n) != len) link_->broken = true;
    }
    using ReplySink::reply;
    // Keeps the connection open, and the client's next command unread, until it is gone.
    std::shared_ptr<ReplySink> detached() const override {
        return std::make_shared<TcpReplySink>(link_, true);
    }
    uint32_t sender() const override { return link_->peer; }

private:
    std::shared_ptr<TcpLink> link_;
    const bool counted_;
};

int listeningSocket() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        fprintf(stderr, "socket error\n");
        exit(1);
    }
    if (!bindAnyAddress(fd, QEL_CMD_PORT)) {
        fprintf(stderr, "bind error\n");
        exit(1);
    }
    if (listen(fd, 5) != 0) {
        fprintf(stderr, "listen error\n");
        exit(1);
    }
    return fd;
}

// A client connection: when it was taken and when it last sent a whole command or had its last
// verb on the worker answered; waiting while one is queued or running there.
struct TcpConn {
    std::shared_ptr<TcpLink> link;
    std::chrono::steady_clock::time_point since, heard;
    bool waiting = false;
};

// Takes one receive of a client as one command text; false when the client is to be closed (it
// closed, failed, or does not read its answers). A verb that takes gVerbLock goes to the worker.
bool serveOne(TcpConn& c, char* buffer, VerbWorker& worker) {
    memset(buffer, 0, QEL_DATAGRAM_MAX + 1);
    ssize_t n = recv(c.link->fd, buffer, QEL_DATAGRAM_MAX, MSG_DONTWAIT);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
        fprintf(stderr, "recvfrom error\n");
        return false;
    }
    if (n == 0) {
        puts("goto tcp_relisten");
        return false;
    }
    buffer[n] = 0;
    TcpReplySink sink(c.link);
    if (handleCommandOn(devproto::kTcp, buffer, sink, &worker)) {
        c.heard = std::chrono::steady_clock::now();
        c.waiting = c.link->pending > 0;
    }
    if (c.link->broken) {
        printf("tcp client does not read its answers: closed\n");
        return false;
    }
    return true;
}

// Whether a newcomer can be taken: there is a free place, or the client that has held its place
// longest has held it for the idle limit (it then gives way).
bool roomFor(const std::vector<TcpConn>& conns, std::chrono::steady_clock::time_point now) {
    if (conns.size() < kTcpClients) return true;
    for (const TcpConn& c : conns)
        if (now - c.since >= std::chrono::seconds(kTcpIdleSeconds)) return true;
    return false;
}

void acceptClient(int lfd, const std::shared_ptr<WakePipe>& wake, std::vector<TcpConn>& conns) {
    sockaddr_in peer;
    memset(&peer, 0, sizeof peer);
    socklen_t plen = sizeof peer;
    int fd = accept(lfd, reinterpret_cast<sockaddr*>(&peer), &plen);
    if (fd < 0) {
        // A failed accept (a client gone before it was taken, no descriptors left) ends
        // neither the server nor the program: try again shortly.
        int e = errno;
        fprintf(stderr, "accept error\n");
        printf("accept error: %d \n", e);
        usleep(100 * 1000);
        return;
    }
    auto now = std::chrono::steady_clock::now();
    if (conns.size() >= kTcpClients) {
        auto oldest = conns.begin();
        for (auto it = conns.begin(); it != conns.end(); ++it)
            if (it->since < oldest->since) oldest = it;
        printf("tcp client gives its place to a waiting one: closed\n");
        // Its descriptor stays open until a verb of it still on the worker has answered.
        shutdown(oldest->link->fd, SHUT_RDWR);
        conns.erase(oldest);
    }
    conns.push_back({std::make_shared<TcpLink>(fd, peer.sin_addr.s_addr, wake), now, now});
}

}  // namespace

// The clients are served in turn, one receive of each readable client per round, so that no
// client keeps another waiting. The verbs that take gVerbLock run on the worker the UDP server
// shares, in the order they came, while the server answers other hosts' verbs that only read; a
// client is not read again until its verb there has answered, so each client's verbs apply and
// answer in order.
int tcp_thread(void*) {
    int lfd = listeningSocket();
    printf("setup tcp with port: %d!\n", QEL_CMD_PORT);
    // The worker wakes the poll through this pipe when a verb has answered.
    auto wake = std::make_shared<WakePipe>();
    const int done = wake->fd[0];
    std::vector<TcpConn> conns;
    // The server's own buffer, apart from the UDP server's, since both run at once.
    char buffer[QEL_DATAGRAM_MAX + 1];
    std::vector<pollfd> fds;
    {
        // One verb of each client at most waits for it (and one of each client that gave its place
        // meanwhile), among the UDP server's; the worker has let go of every client before the
        // wake pipe is closed.
        std::shared_ptr<VerbWorker> shared = sharedVerbWorker();
        VerbWorker& worker = *shared;
        while (loop) {
            auto now = std::chrono::steady_clock::now();
            fds.clear();
            // A newcomer the server cannot take yet stays in the backlog, out of the poll.
            fds.push_back({roomFor(conns, now) ? lfd : -1, POLLIN, 0});
            fds.push_back({done, POLLIN, 0});
            // A client waiting for its verb on the worker is not read meanwhile.
            for (const TcpConn& c : conns)
                fds.push_back({c.link->pending > 0 ? -1 : c.link->fd, POLLIN, 0});
            // Wakes at least twice a second so that the thread sees loop cleared and the idle
            // limit.
            int ready = poll(fds.data(), fds.size(), 500);
            if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
                char drain[64];
                while (read(done, drain, sizeof drain) > 0) {
                }
            }
            std::vector<TcpConn> kept;
            now = std::chrono::steady_clock::now();
            for (size_t i = 0; i < conns.size(); ++i) {
                TcpConn& c = conns[i];
                bool keep = !c.link->broken;
                if (!keep) printf("tcp client does not read its answers: closed\n");
                // The idle limit counts from the answer of a verb the client waited for.
                if (c.waiting && c.link->pending == 0) {
                    c.waiting = false;
                    c.heard = now;
                }
                if (keep && ready > 0 && fds[i + 2].fd >= 0 &&
                    (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                    keep = serveOne(c, buffer, worker);
                // A client that sends no whole command for the idle limit is closed: blanks,
                // fragments and texts that are no command of this box do not keep its place.
                if (keep && !c.waiting && now - c.heard >= std::chrono::seconds(kTcpIdleSeconds)) {
                    printf("tcp client silent for %d s: closed\n", kTcpIdleSeconds);
                    keep = false;
                }
                if (keep) kept.push_back(c);
            }
            conns.swap(kept);
            if (ready > 0 && fds[0].fd >= 0 && (fds[0].revents & POLLIN) != 0)
                acceptClient(lfd, wake, conns);
        }
        worker.settle();
    }
    conns.clear();
    close(lfd);
    return 0;
}
