// The command queue shared between threads: heap copies of byte blocks, first in first out or
// each host, and within it each connection, in turn.
#include "core/CommandQueue.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// Bytes waiting in the queues that take turns by origin: what every client connection of every
// front end has queued, together.
std::atomic<size_t> waitingInAll{0};

// Set once by SetQuestionTest and read by IsQuestion from any thread, hence atomic; while it is
// null no entry counts as a question.
std::atomic<CommandQueue::QuestionTest> questionTest{nullptr};

// An entry and its bytes are one block: a command of a few bytes costs one allocation, not two.
CommandQueueNode* makeNode(int size) {
    // The record sits at the start of the block and the entry's bytes follow it, so the block's
    // alignment must suit the record. For example, a 5-byte command takes sizeof(CommandQueueNode)
    // + 5 bytes in one allocation.
    static_assert(alignof(CommandQueueNode) <= alignof(std::max_align_t), "block alignment");
    void* block =
        ::operator new(sizeof(CommandQueueNode) + static_cast<size_t>(size), std::nothrow);
    if (!block) return nullptr;
    unsigned char* bytes = static_cast<unsigned char*>(block) + sizeof(CommandQueueNode);
    // Capacity 0: a node in the list is never an out-record.
    return new (block) CommandQueueNode{bytes, size, nullptr, 0};
}

// Pairs with makeNode: the record was built by placement new, so it is destroyed explicitly, and
// the whole block, bytes included, goes back in one delete.
void freeNode(CommandQueueNode* node) {
    node->~CommandQueueNode();
    ::operator delete(node);
}

}  // namespace

// Nonblocking, so notify and clear never stall. If eventfd fails, efd is -1 and every method falls
// back: wait sleeps, while notify and clear do nothing.
QueueSignal::QueueSignal() : efd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

QueueSignal::~QueueSignal() {
    if (efd >= 0) close(efd);
}

void QueueSignal::notify() {
    if (efd < 0) return;
    const uint64_t one = 1;
    // A full counter (never in practice) already means "wake up".
    while (write(efd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// Reading an eventfd resets its counter to zero, so any number of notifies is taken as one
// wake-up. With nothing pending, the nonblocking read fails with EAGAIN and the loop ends.
void QueueSignal::clear() {
    if (efd < 0) return;
    uint64_t count = 0;
    while (read(efd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

// Without an eventfd it sleeps the full ms and reports no wake-up; a caller that loops still sees
// its queues, only later.
bool QueueSignal::wait(int ms) {
    if (efd < 0) {
        usleep(static_cast<useconds_t>(ms) * 1000);
        return false;
    }
    struct pollfd pfd = {efd, POLLIN, 0};
    // A timeout (0) and an error (-1) both count as no wake-up.
    if (poll(&pfd, 1, ms) <= 0) return false;
    clear();
    return true;
}

CommandQueue::CommandQueue(bool turnsByOrigin) : byOrigin(turnsByOrigin) {}

CommandQueue::~CommandQueue() {
    mutex.lock();
    freeAllLocked();
    mutex.unlock();
}

// Reads at most 12 digits, with n checked against the int range at every step. "12|list" gives 12.
// "12" gives -1 because no '|' follows, "|x" gives -1 because there is no digit, and
// "2147483648|x" gives -1 through the bound.
int CommandQueue::originOf(const unsigned char* data, int size) {
    long long n = 0;  // wider than int on every target, so the bound check never overflows
    int i = 0;
    for (; i < size && i <= 11 && data[i] >= '0' && data[i] <= '9'; ++i) {
        n = n * 10 + (data[i] - '0');
        if (n > 0x7FFFFFFF) return -1;
    }
    return i > 0 && i < size && data[i] == '|' ? static_cast<int>(n) : -1;
}

void CommandQueue::AddNode(unsigned char* data, int size, const CommandOrigin& from) {
    AddNode(nullptr, 0, reinterpret_cast<const char*>(data), size, from);
}

void CommandQueue::AddNode(const char* head, int headSize, const char* data, int dataSize,
                           const CommandOrigin& from) {
    // The bound is written as dataSize > QEL_MAX_ENTRY - headSize, with both sizes known to be
    // non-negative, so the sum computed below cannot overflow int.
    if (headSize < 0 || dataSize < 0 || (headSize > 0 && head == nullptr) ||
        (dataSize > 0 && data == nullptr) || dataSize > QEL_MAX_ENTRY - headSize)
        return;
    const int size = headSize + dataSize;
    // The block is allocated and filled before the lock is taken, so copying a long entry holds up
    // no other thread.
    CommandQueueNode* node = makeNode(size);
    if (!node) return;  // out of memory: the entry is lost, the queue stays intact
    unsigned char* block = node->data;
    if (headSize > 0) memcpy(block, head, headSize);
    if (dataSize > 0) memcpy(block + headSize, data, dataSize);
    node->origin = from;
    // Without byOrigin every entry shares the lane (-1, 0), which makes the queue plain FIFO. With
    // byOrigin each (socket number, connection) pair gets its own lane.
    const LaneKey key(byOrigin ? originOf(block, size) : -1, byOrigin ? from.connection : 0);
    mutex.lock();
    Lane& lane = lanes[key];
    if (lane.last)
        lane.last->next = node;
    else
        lane.first = node;
    lane.last = node;
    // Only a lane's first entry makes it join the rotation. The host is fixed then, from that
    // entry's origin.
    if (lane.entries++ == 0) {
        lane.host = byOrigin ? from.peer : 0;
        rotation.enter(key, lane.host);
    }
    lane.bytes += static_cast<size_t>(size);
    ++total;
    countWaiting(size, 1);
    // The signal is copied under the lock and notified after unlocking, so the woken thread does
    // not find the mutex still held.
    std::shared_ptr<QueueSignal> signal = waker;
    mutex.unlock();
    if (signal) signal->notify();
}

// Example: adding a 10-byte entry adds 10 + kEntryOverhead, and taking it passes -10 and -1, which
// removes the same amount again.
void CommandQueue::countWaiting(long bytes, long entries) {
    if (!byOrigin) return;
    bytes += entries * static_cast<long>(kEntryOverhead);
    if (bytes >= 0)
        waitingInAll += static_cast<size_t>(bytes);
    else
        waitingInAll -= static_cast<size_t>(-bytes);
}

size_t CommandQueue::WaitingInAll() {
    return waitingInAll.load();
}

void CommandQueue::SetSignal(std::shared_ptr<QueueSignal> signal) {
    mutex.lock();
    waker = std::move(signal);
    mutex.unlock();
}

int CommandQueue::DelNode(CommandQueueNode& out) {
    mutex.lock();
    uint32_t host = 0;
    LaneKey key;
    // The rotation offers only lanes that mayGoOn allows. On success takeLocked unlocks the mutex,
    // so only the failure path unlocks here.
    if (!rotation.next(mayGoOnTest(), host, key)) {
        mutex.unlock();
        return 0;
    }
    return takeLocked(host, key, out);
}

int CommandQueue::DelNodeOf(uint32_t host, CommandQueueNode& out) {
    mutex.lock();
    LaneKey key;
    if (!rotation.nextOf(host, mayGoOnTest(), key)) {
        mutex.unlock();
        return 0;
    }
    return takeLocked(host, key, out);
}

// All bookkeeping is done under the lock. The copy into the caller's buffer comes after unlocking,
// once the node can no longer be reached from the queue.
int CommandQueue::takeLocked(uint32_t host, const LaneKey& key, CommandQueueNode& out) {
    auto it = lanes.find(key);
    Lane& lane = it->second;
    CommandQueueNode* oldest = lane.first;
    lane.first = oldest->next;
    if (!lane.first) lane.last = nullptr;
    --lane.entries;
    lane.bytes -= static_cast<size_t>(oldest->size);
    // Counted before the copy is attempted, so an entry too large for the caller's buffer still
    // counts as taken.
    ++taken[key.first];
    serving = true;
    inService = key;
    --total;
    countWaiting(-static_cast<long>(oldest->size), -1);
    // The rotation is told whether the lane still has entries, so that it can drop the lane or
    // move it behind the host's other lanes.
    rotation.taken(host, key, lane.entries > 0);
    // Connections come and go: only lanes with entries are kept.
    if (lane.entries == 0) lanes.erase(it);
    mutex.unlock();

    int took = 0;
    // The entry has already left the queue. If it does not fit the caller's capacity, it is freed
    // and 0 is returned.
    if (oldest->size <= out.capacity && (out.data != nullptr || oldest->size == 0)) {
        if (oldest->size > 0) memcpy(out.data, oldest->data, oldest->size);
        out.size = oldest->size;
        out.next = nullptr;
        out.origin = oldest->origin;
        took = 1;
    }
    freeNode(oldest);
    return took;
}

bool CommandQueue::mayGoOn(const LaneKey& key) {
    // A held lane waits for the work its last entry left running, and a lane whose next entry
    // the upload start wait holds back waits for it.
    if (held.count(key) > 0) return false;
    const auto lane = lanes.find(key);
    if (lane == lanes.end() || !lane->second.first) return false;
    const CommandQueueNode* next = lane->second.first;
    // Only the lane's first entry is tested; everything behind it waits along with it, which keeps
    // the connection's order.
    return !(uploadStartWait && uploadStartWait->holds(next->data, next->size));
}

HostRotation::MayGoOn CommandQueue::mayGoOnTest() {
    // The rotation calls this while the caller still holds the mutex, as mayGoOn requires.
    return [this](const LaneKey& key) QEL_REQUIRES(mutex) { return mayGoOn(key); };
}

bool CommandQueue::NextHost(uint32_t& host) {
    mutex.lock();
    LaneKey key;
    const bool found = rotation.next(mayGoOnTest(), host, key);
    mutex.unlock();
    return found;
}

bool CommandQueue::NextHost(uint32_t& host, unsigned long long& rank, const HostRank& rankOf) {
    mutex.lock();
    const bool found = rotation.lowestRanked(mayGoOnTest(), rankOf, host, rank);
    mutex.unlock();
    return found;
}

int CommandQueue::IsEmpty() {
    mutex.lock();
    const int empty = total == 0 ? 1 : 0;
    mutex.unlock();
    return empty;
}

int CommandQueue::QueueLength() {
    mutex.lock();
    const int n = total;
    mutex.unlock();
    return n;
}

CommandQueue::Waiting CommandQueue::WaitingFrom(int origin, unsigned long connection) {
    Waiting w;
    mutex.lock();
    auto it = lanes.find(LaneKey(origin, connection));
    if (it != lanes.end()) {
        w.entries = it->second.entries;
        w.bytes = it->second.bytes;
    }
    mutex.unlock();
    return w;
}

unsigned long CommandQueue::TakenFrom(int origin) {
    mutex.lock();
    auto it = taken.find(origin);
    const unsigned long n = it == taken.end() ? 0 : it->second;
    mutex.unlock();
    return n;
}

void CommandQueue::DoneWithTaken() {
    mutex.lock();
    // inService keeps its value, but without serving it no longer makes Unserved true.
    serving = false;
    mutex.unlock();
}

CommandQueue::Held CommandQueue::HoldTaken() {
    mutex.lock();
    const LaneKey key = inService;
    // held is a multiset, so a lane held twice needs two ReleaseHeld calls before its entries move
    // again.
    held.insert(key);
    mutex.unlock();
    return key;
}

void CommandQueue::ReleaseHeld(const Held& key) {
    mutex.lock();
    auto it = held.find(key);
    // Erases a single occurrence, leaving any other hold on the same lane in place.
    if (it != held.end()) held.erase(it);
    std::shared_ptr<QueueSignal> signal = waker;
    mutex.unlock();
    // Its next entry may be taken now.
    if (signal) signal->notify();
}

void CommandQueue::SetUploadStartWait(const UploadStartWait* wait) {
    mutex.lock();
    uploadStartWait = wait;
    mutex.unlock();
}

bool CommandQueue::Unserved(int origin, unsigned long connection) {
    const LaneKey key(origin, connection);
    mutex.lock();
    // A connection stays unserved while it has entries waiting, its entry is being run, or it is
    // held.
    const bool busy = (serving && inService == key) || lanes.count(key) > 0 || held.count(key) > 0;
    mutex.unlock();
    return busy;
}

int CommandQueue::DropFrom(int origin, unsigned long connection) {
    mutex.lock();
    const LaneKey key(origin, connection);
    auto it = lanes.find(key);
    int dropped = 0;
    if (it != lanes.end()) {
        dropped = it->second.entries;
        const uint32_t host = it->second.host;
        // freeLane counts the dropped entries as taken and removes them from the totals. An entry
        // already taken from this lane and still running is not touched.
        freeLane(origin, it->second);
        lanes.erase(it);
        rotation.leave(key, host);
    }
    mutex.unlock();
    return dropped;
}

void CommandQueue::SetQuestionTest(QuestionTest test) {
    questionTest = test;
}

bool CommandQueue::IsQuestion(const unsigned char* entry, int size) {
    const QuestionTest test = questionTest;
    if (!test || !entry || size <= 0) return false;
    const char* text = reinterpret_cast<const char*>(entry);
    int at = 0;
    if (originOf(entry, size) >= 0)
        at = static_cast<int>(static_cast<const char*>(memchr(text, '|', size)) - text) + 1;
    return test(text + at, size - at);
}

int CommandQueue::DropQuestionsFrom(int origin, unsigned long connection, size_t* bytes) {
    if (!questionTest) return 0;
    const LaneKey key(origin, connection);
    // The lane is taken out while its entries are looked at (a long command takes a while to
    // test), so no other thread waits on the lock meanwhile; held, it still counts as unserved.
    mutex.lock();
    auto it = lanes.find(key);
    if (it == lanes.end()) {
        mutex.unlock();
        return 0;
    }
    // Once the lane is erased, entries the connection adds meanwhile start a new lane under the
    // same key. The hold keeps that lane from being handed out and keeps Unserved true.
    Lane out = it->second;
    lanes.erase(it);
    rotation.leave(key, out.host);
    total -= out.entries;
    held.insert(key);
    mutex.unlock();

    Lane keep;
    keep.host = out.host;
    int dropped = 0;
    size_t droppedBytes = 0;
    for (CommandQueueNode* p = out.first; p;) {
        CommandQueueNode* next = p->next;
        p->next = nullptr;
        // Tested without the lock; the nodes are reachable only through out.
        if (IsQuestion(p->data, p->size)) {
            ++dropped;
            droppedBytes += static_cast<size_t>(p->size);
            freeNode(p);
        } else {
            if (keep.last)
                keep.last->next = p;
            else
                keep.first = p;
            keep.last = p;
            ++keep.entries;
            keep.bytes += static_cast<size_t>(p->size);
        }
        p = next;
    }

    mutex.lock();
    // Removes the single hold inserted above, leaving other holds on this lane in place.
    held.erase(held.find(key));
    if (keep.entries > 0) {
        // Ahead of whatever the connection added meanwhile.
        Lane& lane = lanes[key];
        if (lane.entries == 0) {
            lane.host = keep.host;
            rotation.enter(key, lane.host);
        }
        // The kept entries are linked in front of anything added meanwhile, so the connection's
        // order is preserved.
        keep.last->next = lane.first;
        lane.first = keep.first;
        if (!lane.last) lane.last = keep.last;
        lane.entries += keep.entries;
        lane.bytes += keep.bytes;
        // Only the kept entries come back into total. The dropped ones were already subtracted,
        // along with the whole lane, before the lock was let go.
        total += keep.entries;
    }
    // Counted as taken, as DropFrom counts what it drops.
    taken[origin] += static_cast<unsigned long>(dropped);
    // Kept entries never stopped counting as waiting, so only what was dropped is subtracted here.
    countWaiting(-static_cast<long>(droppedBytes), -dropped);
    mutex.unlock();
    if (bytes) *bytes += droppedBytes;
    return dropped;
}

void CommandQueue::ClearQueue() {
    mutex.lock();
    freeAllLocked();
    mutex.unlock();
}

// Leaves the lane empty but still in lanes and rotation; DropFrom and freeAllLocked remove it from
// both.
void CommandQueue::freeLane(int origin, Lane& lane) {
    CommandQueueNode* p = lane.first;
    while (p) {
        CommandQueueNode* next = p->next;
        freeNode(p);
        p = next;
    }
    // Counted as taken: replies are matched to connections by the count taken per socket.
    taken[origin] += static_cast<unsigned long>(lane.entries);
    total -= lane.entries;
    countWaiting(-static_cast<long>(lane.bytes), -lane.entries);
    lane.first = lane.last = nullptr;
    lane.entries = 0;
    lane.bytes = 0;
}

void CommandQueue::freeAllLocked() {
    for (auto& entry : lanes) freeLane(entry.first.first, entry.second);
    lanes.clear();
    // Cleared along with lanes, so that the rotation offers no lane that no longer exists. The
    // taken counts stay.
    rotation.clear();
    total = 0;
}
