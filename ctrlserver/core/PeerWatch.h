// Whether a client can still send on a connection: a copy of the connection's socket, asked
// whether the client has closed its sending side (a script that sends one command per
// connection does at once, a page does when it is reloaded or closed) or the connection ended.
// The copy keeps the socket object, so the front end may retire and reuse the number meanwhile;
// the front ends shut a connection down before they let it go, so a copy never keeps one open.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

class PeerWatch {
public:
    PeerWatch() = default;
    ~PeerWatch() { reset(); }
    PeerWatch(const PeerWatch&) = delete;
    PeerWatch& operator=(const PeerWatch&) = delete;

    // Watches the connection on socket fd when it is a TCP socket connected to the IPv4
    // address peer (network order) whose client can still send; otherwise nothing is watched.
    void watch(int fd, uint32_t peer) {
        reset();
        if (fd < 0 || peer == 0) return;
        int type = 0;
        socklen_t typeLen = sizeof type;
        struct sockaddr_in addr;
        socklen_t addrLen = sizeof addr;
        memset(&addr, 0, sizeof addr);
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLen) != 0 || type != SOCK_STREAM ||
            getpeername(fd, reinterpret_cast<struct sockaddr*>(&addr), &addrLen) != 0 ||
            addr.sin_family != AF_INET || addr.sin_addr.s_addr != peer)
            return;
        copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        open();
    }
    // Whether the watched client can still send; false when nothing is watched. Once it cannot,
    // the copy is let go.
    bool open() {
        if (copy < 0) return false;
        struct pollfd p = {copy, POLLRDHUP, 0};
        const int r = poll(&p, 1, 0);
        if (r <= 0 || !(p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) return true;
        reset();
        return false;
    }
    void reset() {
        if (copy >= 0) close(copy);
        copy = -1;
    }

private:
    int copy = -1;
};
