// Our small event loop, usage environment and socket helpers that the controller runs on.
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "live/BasicUsageEnvironment.hh"
#include "live/GroupsockHelper.hh"

void TaskScheduler::doEventLoop(char volatile* watchVariable) {
    while (watchVariable == nullptr || *watchVariable == 0) usleep(100 * 1000);
}

void BasicTaskScheduler::doEventLoop(char volatile* watchVariable) {
    TaskScheduler::doEventLoop(watchVariable);
}

BasicTaskScheduler* BasicTaskScheduler::createNew() {
    return new BasicTaskScheduler();
}

BasicUsageEnvironment* BasicUsageEnvironment::createNew(TaskScheduler& scheduler) {
    return new BasicUsageEnvironment(scheduler);
}

UsageEnvironment::MsgString UsageEnvironment::getResultMsg() const {
    // Each thread keeps its own copy, so the returned pointer stays valid after the lock is
    // released and other threads change the message, until this thread calls getResultMsg again.
    thread_local std::string copy;
    box::MutexLock lock(fResultMutex);
    copy = fResultMsg;
    return copy.c_str();
}

void UsageEnvironment::setResultMsg(MsgString msg) {
    box::MutexLock lock(fResultMutex);
    // A null message is kept as empty text.
    fResultMsg = msg ? msg : "";
}

void UsageEnvironment::setResultMsg(MsgString msg1, MsgString msg2) {
    // The two parts are joined before the lock is taken and swapped in, so the lock is held only
    // for the swap.
    std::string text = msg1 ? msg1 : "";
    if (msg2) text += msg2;
    box::MutexLock lock(fResultMutex);
    fResultMsg.swap(text);
}

void UsageEnvironment::setResultErrMsg(MsgString msg, int err) {
    // errno is read here, so a caller passing 0 must call this straight after the failing call,
    // before anything else can change errno.
    if (err == 0) err = getErrno();
    char text[256];
    // The GNU form of strerror_r is used: its returned pointer, which may point into text or at a
    // static string, is what gets appended after msg.
    setResultMsg(msg, strerror_r(err, text, sizeof text));  // strerror's buffer is shared
}

void UsageEnvironment::appendToResultMsg(MsgString msg) {
    if (!msg) return;
    box::MutexLock lock(fResultMutex);
    fResultMsg += msg;
}

int UsageEnvironment::getErrno() const {
    return errno;
}

UsageEnvironment& UsageEnvironment::operator<<(char const* str) {
    // A null string prints as (NULL) instead of reaching fputs.
    fputs(str ? str : "(NULL)", stderr);
    return *this;
}

UsageEnvironment& UsageEnvironment::operator<<(int i) {
    fprintf(stderr, "%d", i);
    return *this;
}

UsageEnvironment& UsageEnvironment::operator<<(unsigned u) {
    fprintf(stderr, "%u", u);
    return *this;
}

UsageEnvironment& UsageEnvironment::operator<<(double d) {
    fprintf(stderr, "%f", d);
    return *this;
}

UsageEnvironment& UsageEnvironment::operator<<(void* p) {
    fprintf(stderr, "%p", p);
    return *this;
}

namespace {

int setupSocket(UsageEnvironment& env, int type, Port port) {
    int sock = socket(AF_INET, type, 0);
    if (sock < 0) {
        env.setResultErrMsg("unable to create socket: ");
        return -1;
    }
    // SO_REUSEADDR is set before bind so a restarted controller can bind a port whose earlier
    // connections are still in TIME_WAIT.
    int reuse = 1;
    if (setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) < 0) {
        env.setResultErrMsg("setsockopt(SO_REUSEADDR) error: ");
        close(sock);
        return -1;
    }
    struct sockaddr_in name;
    memset(&name, 0, sizeof name);
    name.sin_family = AF_INET;
    // Bound on every local IPv4 address; port.num() is already in network order, as the ntohs in
    // the error message shows.
    name.sin_addr.s_addr = htonl(INADDR_ANY);
    name.sin_port = port.num();
    if (bind(sock, reinterpret_cast<struct sockaddr*>(&name), sizeof name) != 0) {
        char msg[100];
        snprintf(msg, sizeof msg, "bind() error (port number: %d): ", ntohs(port.num()));
        env.setResultErrMsg(msg);
        // Each failure closes the socket and returns -1, leaving the reason in the result message.
        close(sock);
        return -1;
    }
    return sock;
}

}  // namespace

int setupStreamSocket(UsageEnvironment& env, Port port, Boolean makeNonBlocking) {
    int sock = setupSocket(env, SOCK_STREAM, port);
    if (sock < 0) return -1;
    // A socket that cannot be made non-blocking is closed rather than handed back blocking.
    if (makeNonBlocking && !makeSocketNonBlocking(sock)) {
        env.setResultErrMsg("failed to make non-blocking: ");
        close(sock);
        return -1;
    }
    return sock;
}

int setupDatagramSocket(UsageEnvironment& env, Port port) {
    return setupSocket(env, SOCK_DGRAM, port);
}

Boolean makeSocketNonBlocking(int sock) {
    int flags = fcntl(sock, F_GETFL, 0);
    // The other status flags are kept by reading them first; false when either fcntl fails.
    return flags >= 0 && fcntl(sock, F_SETFL, flags | O_NONBLOCK) >= 0;
}

Boolean makeSocketBlocking(int sock, unsigned writeTimeoutInMilliseconds) {
    int flags = fcntl(sock, F_GETFL, 0);
    if (flags < 0 || fcntl(sock, F_SETFL, flags & ~O_NONBLOCK) < 0) return False;
    // A zero timeout leaves the send timeout as it was. Example: 1500 ms becomes 1 s and 500000
    // µs.
    if (writeTimeoutInMilliseconds > 0) {
        struct timeval tv;
        tv.tv_sec = writeTimeoutInMilliseconds / 1000;
        tv.tv_usec = (writeTimeoutInMilliseconds % 1000) * 1000;
        setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    return True;
}

int readSocket(UsageEnvironment& env, int socket, unsigned char* buffer, unsigned bufferSize,
               struct sockaddr_in& fromAddress) {
    socklen_t addressSize = sizeof fromAddress;
    int bytesRead = recvfrom(socket, buffer, bufferSize, 0,
                             reinterpret_cast<struct sockaddr*>(&fromAddress), &addressSize);
    if (bytesRead < 0) {
        int err = env.getErrno();
        // These errors give 0, the same as an empty datagram: no data now, or an ICMP report about
        // an earlier send, rather than a socket failure.
        if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == ECONNREFUSED ||
            err == EHOSTUNREACH)
            return 0;
        env.setResultErrMsg("recvfrom() error: ");
        return -1;
    }
    return bytesRead;
}

Boolean writeSocket(UsageEnvironment& env, int socket, struct in_addr address, portNumBits portNum,
                    unsigned char* buffer, unsigned bufferSize) {
    struct sockaddr_in dest;
    memset(&dest, 0, sizeof dest);
    dest.sin_family = AF_INET;
    dest.sin_addr = address;
    dest.sin_port = portNum;
    // MSG_NOSIGNAL turns a broken connection into an error return instead of a SIGPIPE.
    int sent = sendto(socket, buffer, bufferSize, MSG_NOSIGNAL,
                      reinterpret_cast<struct sockaddr*>(&dest), sizeof dest);
    // A short send fails just as -1 does; the message records how many bytes went out.
    if (sent != static_cast<int>(bufferSize)) {
        char msg[100];
        snprintf(msg, sizeof msg,
                 "writeSocket(%d), sendTo() error: wrote %d bytes instead of %u: ", socket, sent,
                 bufferSize);
        env.setResultErrMsg(msg);
        return False;
    }
    return True;
}

Boolean writeSocket(UsageEnvironment& env, int socket, struct in_addr address, portNumBits portNum,
                    uint8_t ttlArg, unsigned char* buffer, unsigned bufferSize) {
    unsigned char ttl = ttlArg;
    // The multicast TTL is set on the socket itself, so it also holds for later sends through it.
    setsockopt(socket, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    return writeSocket(env, socket, address, portNum, buffer, bufferSize);
}
