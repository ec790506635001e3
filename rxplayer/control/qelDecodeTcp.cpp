// The TCP command server on port 8888: a subset of the device protocol and two MAC commands, for
// up to kTcpClients clients served in turn; each receive is one command text and replies go
// back on the connection. A client that sends no whole command for kTcpIdleSeconds is closed;
// when every place is taken, a newcomer takes the place of the client that has held its place
// longest, once that one has held it for kTcpIdleSeconds.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "control/qelDecode.h"
#include "control/qelDecodeServer.h"

// In match order; the split and URL commands have forms of their own here.
const CommandRow kTcpCommandRows[] = {
    {"config qel set reboot", 1, Target::Ip, kRowPlain, cmdReboot},
    {"config qel flash device led", 1, Target::Ip, kRowPlain, cmdFlashLed},
    {"config qel show device", 1, Target::IpOrBroadcast, kRowPlain, cmdShowDevice},
    {"config qel set device restorefactory", 1, Target::Ip, kRowPlain, cmdRestoreFactory},
    {"config qel set connect", 1, Target::Ip, kRowPlain, cmdSetConnect},
    {"config qel set rx display ip", 1, Target::Ip, kRowPlain, cmdRxDisplayIp},
    {"config qel get url params", 2, Target::Ip, kRowPlain, cmdGetUrlParams},
    {"config qel set serial send", 4, Target::Ip, kRowPlain, cmdSerialSend},
    {"config qel set decoder params", 6, Target::Ip, kRowPlain, cmdDecoderParams},
    {"config qel set net params", 4, Target::Mac, kRowPlain, cmdNetParams},
    {"config qel set netandname params", 5, Target::Mac, kRowPlain, cmdNetAndNameParams},
    {"config get mac", 0, Target::None, kRowPlain, cmdGetMac},
    {"config set mac", 1, Target::None, kRowPlain, cmdSetMac},
    {"config qel set splitundis params", 3, Target::Ip, kRowLayoutOnly, cmdTcpSplitUndisParams},
    {"config qel set split params", 3, Target::Ip, kRowLayoutOnly, cmdTcpSplitParams},
    {"config qel set url params", 3, Target::Ip, kRowLayoutOnly | kRowEmptyLast, cmdTcpUrlParams},
    {"config qel set layer params", 3, Target::Ip, kRowLayoutOnly, cmdLayerParams},
    {"config qel set display params", 3, Target::Ip, kRowLayoutOnly, cmdDisplayParams},
    {"config qel set clip params", 8, Target::Ip, kRowLayoutOnly, cmdClipParams},
    {"config qel set pos params", 8, Target::Ip, kRowLayoutOnly, cmdPosParams},
    {"config qel set video params", 12, Target::Ip, kRowLayoutOnly, cmdVideoParams},
};
const int kTcpCommandRowCount =
    static_cast<int>(sizeof kTcpCommandRows / sizeof kTcpCommandRows[0]);

namespace {

// Answers are sent under gVerbLock, so they never wait for the client: a client whose answers no
// longer fit its connection (it does not read them) is closed after the command.
class TcpReplySink : public ReplySink {
public:
    explicit TcpReplySink(int fd) : fd_(fd) {}
    void reply(const char* data, size_t len, ReplyFrom) override {
        if (broken_) return;
        ssize_t n = send(fd_, data, len, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 || static_cast<size_t>(n) != len) broken_ = true;
    }
    using ReplySink::reply;
    bool broken() const { return broken_; }

private:
    int fd_;
    bool broken_ = false;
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

// A client connection: when it was taken and when it last sent a whole command.
struct TcpConn {
    int fd;
    std::chrono::steady_clock::time_point since, heard;
};

// Takes one receive of a client as one command text; false when the client is to be closed (it
// closed, failed, or does not read its answers).
bool serveOne(TcpConn& c, char* buffer) {
    memset(buffer, 0, QEL_DATAGRAM_MAX + 1);
    ssize_t n = recv(c.fd, buffer, QEL_DATAGRAM_MAX, MSG_DONTWAIT);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
        fprintf(stderr, "recvfrom error\n");
        return false;
    }
    if (n == 0) {
        printf("goto tcp_relisten ");
        return false;
    }
    buffer[n] = 0;
    TcpReplySink sink(c.fd);
    if (handleCommandIn(kTcpCommandRows, kTcpCommandRowCount, buffer, sink))
        c.heard = std::chrono::steady_clock::now();
    if (sink.broken()) {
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

void acceptClient(int lfd, std::vector<TcpConn>& conns) {
    int fd = accept(lfd, nullptr, nullptr);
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
        close(oldest->fd);
        conns.erase(oldest);
    }
    conns.push_back({fd, now, now});
}

}  // namespace

// The clients are served in turn, one receive of each readable client per round, so that no
// client keeps another waiting; each command runs under gVerbLock like those of the UDP server.
int tcp_thread(void*) {
    int lfd = listeningSocket();
    printf("setup tcp with port: %d!\n", QEL_CMD_PORT);
    std::vector<TcpConn> conns;
    // The server's own buffer, apart from the UDP server's, since both run at once.
    char buffer[QEL_DATAGRAM_MAX + 1];
    std::vector<pollfd> fds;
    while (loop) {
        auto now = std::chrono::steady_clock::now();
        fds.clear();
        // A newcomer the server cannot take yet stays in the backlog, out of the poll.
        fds.push_back({roomFor(conns, now) ? lfd : -1, POLLIN, 0});
        for (const TcpConn& c : conns) fds.push_back({c.fd, POLLIN, 0});
        // Wakes at least twice a second so that the thread sees loop cleared and the idle limit.
        int ready = poll(fds.data(), fds.size(), 500);
        std::vector<TcpConn> kept;
        now = std::chrono::steady_clock::now();
        for (size_t i = 0; i < conns.size(); ++i) {
            TcpConn& c = conns[i];
            bool keep = true;
            if (ready > 0 && (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                keep = serveOne(c, buffer);
            // A client that sends no whole command for the idle limit is closed: blanks,
            // fragments and texts that are no command of this box do not keep its place.
            if (keep && now - c.heard >= std::chrono::seconds(kTcpIdleSeconds)) {
                printf("tcp client silent for %d s: closed\n", kTcpIdleSeconds);
                keep = false;
            }
            if (keep)
                kept.push_back(c);
            else
                close(c.fd);
        }
        conns.swap(kept);
        if (ready > 0 && fds[0].fd >= 0 && (fds[0].revents & POLLIN) != 0) acceptClient(lfd, conns);
    }
    for (const TcpConn& c : conns) close(c.fd);
    close(lfd);
    return 0;
}
