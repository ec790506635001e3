// The TCP command server on port 8888: a subset of the device protocol and two MAC commands, for
// one client at a time; each receive is one command text and replies go back on the connection.
// A client that sends no whole command for kTcpIdleSeconds is closed so that the next one is
// served: blanks, fragments and texts that are no command of this box do not hold it.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    {"config qel set splitundis params", 3, Target::Ip, kRowOnly18, cmdTcpSplitUndisParams},
    {"config qel set split params", 3, Target::Ip, kRowOnly18, cmdTcpSplitParams},
    {"config qel set url params", 3, Target::Ip, kRowOnly18 | kRowEmptyLast, cmdTcpUrlParams},
    {"config qel set layer params", 3, Target::Ip, kRowOnly18, cmdLayerParams},
    {"config qel set display params", 3, Target::Ip, kRowOnly18, cmdDisplayParams},
    {"config qel set clip params", 8, Target::Ip, kRowOnly18, cmdClipParams},
    {"config qel set pos params", 8, Target::Ip, kRowOnly18, cmdPosParams},
    {"config qel set video params", 12, Target::Ip, kRowOnly18, cmdVideoParams},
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

// Serves one client until it closes, fails or sends no whole command for the idle limit; the
// server's own buffer, apart from the UDP server's, since both run at once.
void serveClient(int fd) {
    // A receive wakes at least twice a second so that the thread sees loop cleared.
    timeval tv{0, 500 * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    TcpReplySink sink(fd);
    char buffer[QEL_DATAGRAM_MAX + 1];
    auto heard = std::chrono::steady_clock::now();
    while (loop) {
        // Only one client is served at a time: one that sends no command would shut out every
        // other.
        if (std::chrono::steady_clock::now() - heard >= std::chrono::seconds(kTcpIdleSeconds)) {
            printf("tcp client silent for %d s: closed\n", kTcpIdleSeconds);
            return;
        }
        memset(buffer, 0, sizeof buffer);
        ssize_t n = recv(fd, buffer, QEL_DATAGRAM_MAX, 0);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            fprintf(stderr, "recvfrom error\n");
            return;
        }
        if (n == 0) {
            printf("goto tcp_relisten ");
            return;
        }
        buffer[n] = 0;
        if (handleCommandIn(kTcpCommandRows, kTcpCommandRowCount, buffer, sink))
            heard = std::chrono::steady_clock::now();
        if (sink.broken()) {
            printf("tcp client does not read its answers: closed\n");
            return;
        }
    }
}

}  // namespace

int tcp_thread(void*) {
    int lfd = listeningSocket();
    printf("setup tcp with port: %d!\n", QEL_CMD_PORT);
    while (loop) {
        pollfd p{lfd, POLLIN, 0};
        if (poll(&p, 1, 500) <= 0) continue;
        int fd = accept(lfd, nullptr, nullptr);
        if (fd < 0) {
            // A failed accept (a client gone before it was taken, no descriptors left) ends
            // neither the server nor the program: try again shortly.
            int e = errno;
            fprintf(stderr, "accept error\n");
            printf("accept error: %d \n", e);
            usleep(100 * 1000);
            continue;
        }
        serveClient(fd);
        close(fd);
    }
    close(lfd);
    return 0;
}
