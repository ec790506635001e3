// Small UDP and TCP clients for tests, made inside a box to talk on the test network.
#include "support/Clients.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace qeltest {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds until the deadline, clamped at 0, so a passed deadline makes poll return at once
// instead of getting a negative timeout, which would block without limit.
int msLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

// Waits for `events` on fd until the deadline; true when ready.
bool waitFd(int fd, short events, Clock::time_point deadline) {
    // Only EINTR is retried, with the time left worked out again; a timeout or any other error
    // gives false. Error or hangup events also count as ready, so the caller's next read or write
    // meets the error.
    for (;;) {
        struct pollfd p = {fd, events, 0};
        int n = poll(&p, 1, msLeft(deadline));
        if (n > 0) return true;
        if (n == 0 || errno != EINTR) return false;
    }
}

// False for anything inet_pton does not read as a dotted IPv4 address, a host name included.
bool toAddress(const std::string& ip, uint16_t port, sockaddr_in& out) {
    memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    return inet_pton(AF_INET, ip.c_str(), &out.sin_addr) == 1;
}

std::string errnoText(const std::string& what) {
    return what + ": " + strerror(errno);
}

}  // namespace

namespace {

// Two namespace links name the same namespace when their device and inode numbers match.
bool sameNamespace(const struct stat& a, const char* path) {
    struct stat b;
    return stat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The network the test process started in, taken before main (so before any thread moved into a
// box). pid 1's network is often not readable from a container, so this is the reference.
struct stat gStartNetwork;
// Runs during static initialisation, before main.
const bool gStartNetworkKnown = stat("/proc/self/ns/net", &gStartNetwork) == 0;

}  // namespace

// True when this thread shares pid 1's network namespace or the one the process started in, and
// also when either cannot be read.
bool inHostNetwork() {
    struct stat self;
    if (!gStartNetworkKnown || stat("/proc/thread-self/ns/net", &self) != 0)
        return true;  // cannot tell: assume the worst
    return sameNamespace(self, "/proc/1/ns/net") ||
           (self.st_dev == gStartNetwork.st_dev && self.st_ino == gStartNetwork.st_ino);
}

// ---- UdpSocket

UdpSocket::UdpSocket(uint16_t port, const std::string& bindIp, bool reuseAddress) {
    // Taken on the thread that builds the socket, so a socket made inside a box remembers that it
    // is there.
    hostNetwork_ = inHostNetwork();
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error_ = errnoText("socket");
        return;
    }
    int on = 1;
    // Broadcast is allowed so that sendTo can reach broadcast addresses; the results of both
    // options are not checked.
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    if (reuseAddress) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr;
    // An empty bindIp binds every interface; port 0 lets the kernel choose, and getsockname then
    // reads the port actually bound into port_.
    if (!toAddress(bindIp.empty() ? "0.0.0.0" : bindIp, port, addr)) {
        error_ = "bad address " + bindIp;
        ::close(fd);
        return;
    }
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        error_ = errnoText("bind to port " + std::to_string(port));
        ::close(fd);
        return;
    }
    // fd_ is set only once every step has succeeded; on a failure error_ holds the reason.
    fd_ = fd;
    port_ = ntohs(addr.sin_port);
}

UdpSocket::~UdpSocket() {
    if (fd_ >= 0) ::close(fd_);
}

UdpSocket::UdpSocket(UdpSocket&& other) noexcept {
    *this = std::move(other);
}

// Closes this socket before taking the other's, and sets the other's descriptor to -1 so that
// exactly one destructor closes it.
UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        port_ = other.port_;
        hostNetwork_ = other.hostNetwork_;
        error_ = std::move(other.error_);
        other.fd_ = -1;
    }
    return *this;
}

bool UdpSocket::sendTo(const std::string& ip, uint16_t port, const std::string& bytes) {
    sockaddr_in to;
    if (fd_ < 0 || !toAddress(ip, port, to)) {
        error_ = fd_ < 0 ? "no socket" : "bad address " + ip;
        return false;
    }
    if (hostNetwork_ && (ntohl(to.sin_addr.s_addr) & 0xff) == 0xff) {
        error_ = "refusing to broadcast to " + ip + " from the host's network";
        return false;
    }
    ssize_t sent =
        sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    // A partly sent datagram counts as a failure.
    if (sent != static_cast<ssize_t>(bytes.size())) {
        error_ = errnoText("sendto " + ip);
        return false;
    }
    return true;
}

std::optional<Datagram> UdpSocket::receive(std::chrono::milliseconds timeout) {
    if (fd_ < 0 || !waitFd(fd_, POLLIN, Clock::now() + timeout)) return std::nullopt;
    // 65536 bytes holds any UDP payload, so a datagram is never cut short.
    char buf[65536];
    sockaddr_in from;
    socklen_t len = sizeof from;
    ssize_t got = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (got < 0) {
        error_ = errnoText("recvfrom");
        return std::nullopt;
    }
    Datagram d;
    d.text.assign(buf, static_cast<size_t>(got));
    char ip[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
    d.fromIp = ip;
    d.fromPort = ntohs(from.sin_port);
    return d;
}

// Datagrams that do not contain text are read and dropped; each wait uses only the time left
// before the shared deadline.
std::optional<Datagram> UdpSocket::receiveMatching(const std::string& text,
                                                   std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (auto d = receive(std::chrono::milliseconds(msLeft(deadline)))) {
        if (d->text.find(text) != std::string::npos) return d;
    }
    return std::nullopt;
}

// Ends after a quiet gap with no datagram or when limit runs out; each wait is the shorter of
// quiet and the time left.
std::vector<Datagram> UdpSocket::drain(std::chrono::milliseconds quiet,
                                       std::chrono::milliseconds limit) {
    std::vector<Datagram> all;
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        auto wait =
            std::min<std::chrono::milliseconds>(quiet, std::chrono::milliseconds(msLeft(deadline)));
        auto d = receive(wait);
        if (!d) break;
        all.push_back(std::move(*d));
    }
    return all;
}

// ---- TcpClient

TcpClient::~TcpClient() {
    close();
}

TcpClient::TcpClient(TcpClient&& other) noexcept {
    *this = std::move(other);
}

TcpClient& TcpClient::operator=(TcpClient&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        peerClosed_ = other.peerClosed_;
        buffer_ = std::move(other.buffer_);
        error_ = std::move(other.error_);
        other.fd_ = -1;
    }
    return *this;
}

void TcpClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Clearing the buffer and the closed flag keeps bytes or a close from an earlier connection out of
// this one.
bool TcpClient::connect(const std::string& ip, uint16_t port, std::chrono::milliseconds timeout) {
    close();
    buffer_.clear();
    peerClosed_ = false;
    sockaddr_in to;
    if (!toAddress(ip, port, to)) {
        error_ = "bad address " + ip;
        return false;
    }
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // A non-blocking socket keeps the connect within the deadline, and send and fill rely on
        // it through their EAGAIN paths.
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            error_ = errnoText("socket");
            return false;
        }
        int err = 0;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            err = errno;
            if (err == EINPROGRESS) {
                // Stays ETIMEDOUT if poll gives up; otherwise SO_ERROR holds the connect's
                // outcome.
                err = ETIMEDOUT;
                if (waitFd(fd, POLLOUT, deadline)) {
                    socklen_t len = sizeof err;
                    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
                }
            }
        }
        if (err == 0) {
            fd_ = fd;
            return true;
        }
        ::close(fd);
        errno = err;
        error_ = errnoText("connect to " + ip + ":" + std::to_string(port));
        // Only a refusal is retried, about every 20 ms until the deadline, so a listener that is
        // not up yet still gets reached.
        if (err != ECONNREFUSED || Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::min(20, msLeft(deadline)) * 1ms);
    }
}

bool TcpClient::send(const std::string& bytes, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        // MSG_NOSIGNAL makes a closed peer come back as an error instead of raising SIGPIPE.
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFd(fd_, POLLOUT, deadline)) {
                error_ = "send timed out";
                return false;
            }
        } else {
            error_ = errnoText("send");
            return false;
        }
    }
    return fd_ >= 0 && done == bytes.size();
}

// Appends at most one read and returns true as soon as any bytes arrive; a close, an error or the
// deadline gives false.
bool TcpClient::fill(Clock::time_point deadline) {
    if (fd_ < 0 || peerClosed_) return false;
    for (;;) {
        char buf[65536];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n > 0) {
            buffer_.append(buf, static_cast<size_t>(n));
            return true;
        }
        if (n == 0) {
            peerClosed_ = true;
            return false;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            error_ = errnoText("recv");
            peerClosed_ = true;  // a reset ends the stream as a close does
            return false;
        }
        if (!waitFd(fd_, POLLIN, deadline)) return false;
    }
}

// Buffered bytes are returned without reading; otherwise it waits for one read, and may return
// empty on a timeout or a close.
std::string TcpClient::receive(std::chrono::milliseconds timeout) {
    if (buffer_.empty()) fill(Clock::now() + timeout);
    std::string out;
    out.swap(buffer_);
    return out;
}

// Returns up to the end of text and leaves the bytes after it for the next call; on a close or a
// timeout the buffer is kept.
std::optional<std::string> TcpClient::receiveUntil(const std::string& text,
                                                   std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        size_t at = buffer_.find(text);
        if (at != std::string::npos) {
            std::string out = buffer_.substr(0, at + text.size());
            buffer_.erase(0, at + text.size());
            return out;
        }
        if (!fill(deadline)) return std::nullopt;
    }
}

// Takes exactly n bytes and leaves any extra bytes buffered.
std::optional<std::string> TcpClient::receiveExactly(size_t n, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (buffer_.size() < n) {
        if (!fill(deadline)) return std::nullopt;
    }
    std::string out = buffer_.substr(0, n);
    buffer_.erase(0, n);
    return out;
}

// Because a receive error also sets peerClosed_, a reset returns the buffered bytes the way a
// close does; only a timeout gives nullopt.
std::optional<std::string> TcpClient::receiveUntilClosed(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (fill(deadline)) {
    }
    if (!peerClosed_) return std::nullopt;
    std::string out;
    out.swap(buffer_);
    return out;
}

}  // namespace qeltest
