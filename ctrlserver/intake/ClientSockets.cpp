// Writing to a client's socket and ending it, shared by both command ports.
#include "intake/ClientSockets.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <utility>

#include "box/ThreadSafety.h"
#include "intake/TextPortTools.h"

using textport::nowMs;

// The deadline is fixed before the first send, so timeoutMs bounds the whole write and not each
// wait. MSG_NOSIGNAL turns a closed peer into a failed send (EPIPE, returned as false) rather than
// a SIGPIPE.
bool writeAll(int fd, const void* data, size_t len, int timeoutMs) {
    const char* p = static_cast<const char*>(data);
    const long long deadline = nowMs() + timeoutMs;
    while (len > 0) {
        const ssize_t n = send(fd, p, len, MSG_NOSIGNAL);
        if (n > 0) {
            p += n;
            len -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        // A full socket (EAGAIN) or a send of zero bytes comes here to wait for room, with only
        // the time that is left.
        const long long left = deadline - nowMs();
        if (left <= 0) return false;
        struct pollfd pfd = {fd, POLLOUT, 0};
        const int r = poll(&pfd, 1, static_cast<int>(left));
        if (r < 0 && errno != EINTR) return false;
        // A poll that times out or is interrupted loops back. The next send then fails or
        // succeeds, and once the deadline has passed the check above returns false.
        if (r > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
    }
    return true;
}

namespace {

box::Mutex retiredMutex;
// Socket and when it may be closed.
std::deque<std::pair<int, long long>> retired QEL_GUARDED_BY(retiredMutex);

// Entries are appended with now plus one fixed grace, so the front is always due first. Past
// kMaxRetired, the oldest are closed even if not yet due: with 201 waiting, the front one is
// closed.
void closeDueLocked(long long now) QEL_REQUIRES(retiredMutex) {
    while (!retired.empty() && (retired.front().second <= now || retired.size() > kMaxRetired)) {
        close(retired.front().first);
        retired.pop_front();
    }
}

}  // namespace

void retireSocket(int fd) {
    if (fd < 0) return;
    // The client sees the connection end at once, while the descriptor number stays taken until it
    // is closed.
    shutdown(fd, SHUT_RDWR);
    const long long now = nowMs();
    box::MutexLock lock(retiredMutex);
    retired.emplace_back(fd, now + kRetireGraceMs);
    closeDueLocked(now);
}

void closeRetiredSockets() {
    const long long now = nowMs();
    box::MutexLock lock(retiredMutex);
    closeDueLocked(now);
}
