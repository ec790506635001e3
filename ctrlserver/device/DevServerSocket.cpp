// Small UDP helpers of the device server: open, bind, send, wait, receive and await an ack.
#include "device/DevServerSocket.h"

#include <arpa/inet.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstring>
#include <thread>

#include "box/Datagram.h"
#include "device/DevCmdTable.h"
#include "device/DevServerText.h"
#include "live/UsageEnvironment.hh"

namespace devsock {

// Option failures are ignored and the socket is returned anyway; the caller owns the descriptor
// and must close it.
int openUdp(bool broadcast) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (broadcast) setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    return fd;
}

bool bindAnyAddress(int fd, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    // The port is narrowed to 16 bits, so 70000 becomes 4464.
    a.sin_port = htons(static_cast<uint16_t>(port));
    return bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

bool sendText(int fd, const char* ip, int port, const char* text, size_t len) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (!ip || inet_pton(AF_INET, ip, &a.sin_addr) != 1) return false;
    // A partial send counts as a failure.
    return sendto(fd, text, len, 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
           static_cast<ssize_t>(len);
}

bool waitReadable(int fd, int ms) {
    // The deadline is fixed once, so after EINTR only the time left is polled: for ms 300, an
    // interruption at 120 ms leaves a 180 ms poll.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        deadline - std::chrono::steady_clock::now())
                                        .count());
        if (left < 0) left = 0;
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, left);
        if (r > 0) return true;
        if (r == 0) return false;
        // Any other poll error is reported as not readable.
        if (errno != EINTR) return false;
    }
}

int receiveText(int fd, char* buf, size_t size, bool* tooLong, std::string* fromIp) {
    return receiveTextCounting(fd, buf, size, tooLong, fromIp, nullptr);
}

int receiveTextCounting(int fd, char* buf, size_t size, bool* tooLong, std::string* fromIp,
                        unsigned long* dropped) {
    // The buffer is cleared and only size - 1 bytes are offered, so a terminator always fits.
    memset(buf, 0, size);
    if (tooLong) *tooLong = false;
    sockaddr_in from{};
    uint32_t count = 0;
    ssize_t n = box::receiveDatagram(fd, buf, size - 1, &from, dropped ? &count : nullptr);
    if (n <= 0) return 0;
    // The drop count only ever rises; a lower count from the kernel leaves *dropped as it was.
    if (dropped && count > *dropped) *dropped = count;
    // A reported length above size - 1 marks a truncated datagram; capping n keeps buf[n] inside
    // the buffer.
    if (static_cast<size_t>(n) > size - 1) {
        if (tooLong) *tooLong = true;
        n = static_cast<ssize_t>(size - 1);
    }
    buf[n] = '\0';
    if (fromIp) {
        char text[INET_ADDRSTRLEN] = {0};
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        *fromIp = text;
    }
    return static_cast<int>(n);
}

unsigned long droppedSoFar(int fd) {
    uint32_t info[SK_MEMINFO_VARS] = {0};
    socklen_t len = sizeof info;
    // The answer must reach the drops slot; a shorter one, or a failed call, reads as 0.
    if (getsockopt(fd, SOL_SOCKET, SO_MEMINFO, info, &len) != 0 ||
        len < sizeof(uint32_t) * (SK_MEMINFO_DROPS + 1))
        return 0;
    return info[SK_MEMINFO_DROPS];
}

bool awaitAck(UsageEnvironment& env, int fd, int row, std::vector<std::string>& fields,
              std::chrono::milliseconds patience) {
    // One byte over the largest accepted datagram, so receiveText keeps a whole one and its
    // terminator.
    char buf[devtext::kMaxDatagram + 1] = {0};
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (!waitReadable(fd, 100)) {
            // With the default patience of 0, the first quiet 100 ms ends the wait.
            if (std::chrono::steady_clock::now() >= giveUp) return false;
            continue;
        }
        bool tooLong = false;
        int n = receiveText(fd, buf, sizeof buf, &tooLong, nullptr);
        // An empty datagram ends the wait just as a receive error does.
        if (n <= 0) {
            env << "recv buf is NULL \n";
            return false;
        }
        env << "recv buf is: " << buf << "\n";
        if (!tooLong && parseQelDevAck(buf, n, row, fields)) return true;
    }
}

void pauseMs(int ms) {
    // Blocks the calling thread for the whole pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace devsock
