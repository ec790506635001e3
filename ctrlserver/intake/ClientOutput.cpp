// The replies of one connection that its socket has not taken yet, kept in order and bounded,
// and the bound of what all connections keep together.
#include "intake/ClientOutput.h"

#include <errno.h>
#include <malloc.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <numeric>
#include <set>

#include "box/ThreadSafety.h"
#include "core/CommandQueue.h"

std::atomic<size_t> ClientOutput::keptAll{0};
std::atomic<size_t> ClientOutput::marks{0};

namespace {

// Every connection's output, for the bound of all of them.
box::Mutex registryMutex;
std::set<ClientOutput*> registry QEL_GUARDED_BY(registryMutex);

// Unsent bytes let go with their connections since the heap was last trimmed.
std::atomic<size_t> releasedSinceTrim{0};
std::atomic<long long> lastTrimMs{0};
// The most the front ends held (unsent replies and waiting commands) since the last trim.
std::atomic<size_t> heldMost{0};

long long nowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

ClientOutput::ClientOutput(size_t bound) : bound(bound) {
    box::MutexLock lock(registryMutex);
    registry.insert(this);
}

ClientOutput::~ClientOutput() {
    {
        box::MutexLock lock(registryMutex);
        registry.erase(this);
    }
    if (marked.exchange(false)) --marks;
    if (bytes > 0) releasedSinceTrim += bytes;
    setBytes(0);
}

void ClientOutput::setBytes(size_t n) {
    const size_t old = bytes.exchange(n);
    if (n >= old)
        keptAll += n - old;
    else
        keptAll -= old - n;
}

void ClientOutput::giveUp(bool ofAll) {
    failed = pastBound = true;
    pastBoundOfAll = ofAll;
    dropped = bytes;
    releasedSinceTrim += bytes;
    std::deque<std::string>().swap(kept);  // the memory goes now, not with the connection
    frontOffset = 0;
    setBytes(0);
    if (marked.exchange(false)) --marks;
}

long ClientOutput::writeSome(int fd, const char* data, size_t len) {
    size_t done = 0;
    while (done < len) {
        const ssize_t n = ::send(fd, data + done, len - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return -1;
    }
    return static_cast<long>(done);
}

ClientOutput::Result ClientOutput::flush(int fd) {
    if (failed) return kFailed;
    if (marked) {
        giveUp(true);
        return kFailed;
    }
    while (!kept.empty()) {
        const std::string& front = kept.front();
        const long n = writeSome(fd, front.data() + frontOffset, front.size() - frontOffset);
        if (n < 0) {
            failed = true;
            return kFailed;
        }
        frontOffset += static_cast<size_t>(n);
        setBytes(bytes - static_cast<size_t>(n));
        if (frontOffset < front.size()) return kPending;
        kept.pop_front();
        frontOffset = 0;
    }
    std::deque<std::string>().swap(kept);  // an idle connection keeps no memory
    return kSent;
}

ClientOutput::Result ClientOutput::send(int fd, const char* data, size_t len) {
    if (failed) return kFailed;
    if (marked) {
        giveUp(true);
        return kFailed;
    }
    size_t done = 0;
    if (kept.empty()) {
        const long n = writeSome(fd, data, len);
        if (n < 0) {
            failed = true;
            return kFailed;
        }
        done = static_cast<size_t>(n);
        if (done == len) return kSent;
    }
    if (bytes + (len - done) > bound) {
        giveUp(false);
        return kFailed;
    }
    kept.emplace_back(data + done, len - done);
    setBytes(bytes + (len - done));
    // Room may have come since the last flush: the older bytes go first, then these.
    return flush(fd);
}

std::vector<size_t> ClientOutput::pickToCut(const std::vector<size_t>& kept, size_t bound) {
    size_t total = std::accumulate(kept.begin(), kept.end(), size_t(0));
    std::vector<size_t> order(kept.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // The heaviest first; among equals the earlier one, so the choice is the same every time.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return kept[a] > kept[b]; });
    std::vector<size_t> picked;
    for (size_t i : order) {
        if (total <= bound) break;
        picked.push_back(i);
        total -= kept[i];
    }
    return picked;
}

size_t ClientOutput::markHeaviest(size_t bound) {
    box::MutexLock lock(registryMutex);
    std::vector<ClientOutput*> outputs;
    std::vector<size_t> kept;
    for (ClientOutput* o : registry) {
        if (o->marked) continue;  // counted as gone already
        outputs.push_back(o);
        kept.push_back(o->bytes);
    }
    const std::vector<size_t> picked = pickToCut(kept, bound);
    for (size_t i : picked)
        if (!outputs[i]->marked.exchange(true)) ++marks;
    return picked.size();
}

void ClientOutput::released(size_t n) {
    releasedSinceTrim += n;
}

void ClientOutput::trimAfterCuts() {
    const size_t held = keptAll + CommandQueue::WaitingInAll();
    size_t most = heldMost;
    while (held > most && !heldMost.compare_exchange_weak(most, held)) {
    }
    if (held > most) most = held;
    // Once everything has left, whatever was held is given back, however little fell since the
    // last trim.
    const bool drained = held == 0 && most >= kTrimWhenDrained;
    if (releasedSinceTrim == 0 && most - held < kTrimAfterFall && !drained) return;
    const long long now = nowMs();
    long long last = lastTrimMs;
    if (now - last < kTrimGapMs) return;
    // One reply thread trims; the other finds the time taken.
    if (!lastTrimMs.compare_exchange_strong(last, now)) return;
    releasedSinceTrim = 0;
    heldMost = held;
    malloc_trim(0);
}
