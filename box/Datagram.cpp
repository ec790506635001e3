// One UDP datagram with its whole length and the kernel's drop count.
#include "box/Datagram.h"

#include <sys/socket.h>

#include <cstring>

namespace box {

bool countDatagramDrops(int fd) {
    const int on = 1;
    return setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on) == 0;
}

ssize_t receiveDatagram(int fd, char* buf, size_t max, sockaddr_in* from, uint32_t* lost) {
    iovec iov{buf, max};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint32_t))];
    msghdr m;
    memset(&m, 0, sizeof m);
    m.msg_name = from;
    m.msg_namelen = from != nullptr ? sizeof *from : 0;
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = lost != nullptr ? control : nullptr;
    m.msg_controllen = lost != nullptr ? sizeof control : 0;
    // MSG_TRUNC makes the receive tell the datagram's whole length, so a longer one is seen.
    const ssize_t n = recvmsg(fd, &m, MSG_TRUNC);
    if (n < 0 || lost == nullptr) return n;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL)
            memcpy(lost, CMSG_DATA(c), sizeof *lost);
    return n;
}

}  // namespace box
