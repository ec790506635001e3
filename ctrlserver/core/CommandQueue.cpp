// The command queue shared between threads: heap copies of byte blocks, first in first out or
// each origin (connection) in turn.
#include "core/CommandQueue.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <new>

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

void QueueSignal::clear() {
    if (efd < 0) return;
    uint64_t count = 0;
    while (read(efd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

bool QueueSignal::wait(int ms) {
    if (efd < 0) {
        usleep(static_cast<useconds_t>(ms) * 1000);
        return false;
    }
    struct pollfd pfd = {efd, POLLIN, 0};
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

int CommandQueue::originOf(const unsigned char* data, int size) {
    long long n = 0;  // wider than int on every target, so the bound check never overflows
    int i = 0;
    for (; i < size && i <= 11 && data[i] >= '0' && data[i] <= '9'; ++i) {
        n = n * 10 + (data[i] - '0');
        if (n > 0x7FFFFFFF) return -1;
    }
    return i > 0 && i < size && data[i] == '|' ? static_cast<int>(n) : -1;
}

void CommandQueue::AddNode(unsigned char* data, int size) {
    if (size < 0 || size > QEL_MAX_ENTRY || (size > 0 && data == nullptr)) return;
    unsigned char* block = new (std::nothrow) unsigned char[size > 0 ? size : 1];
    CommandQueueNode* node = new (std::nothrow) CommandQueueNode{block, size, nullptr, 0};
    if (!block || !node) {  // out of memory: the entry is lost, the queue stays intact
        delete[] block;
        delete node;
        return;
    }
    if (size > 0) memcpy(block, data, size);
    const int origin = byOrigin ? originOf(data, size) : -1;
    mutex.lock();
    Lane& lane = lanes[origin];
    if (lane.last)
        lane.last->next = node;
    else
        lane.first = node;
    lane.last = node;
    if (lane.entries++ == 0) turns.push_back(origin);
    lane.bytes += static_cast<size_t>(size);
    ++total;
    std::shared_ptr<QueueSignal> signal = waker;
    mutex.unlock();
    if (signal) signal->notify();
}

void CommandQueue::SetSignal(std::shared_ptr<QueueSignal> signal) {
    mutex.lock();
    waker = std::move(signal);
    mutex.unlock();
}

int CommandQueue::DelNode(CommandQueueNode& out) {
    mutex.lock();
    if (turns.empty()) {
        mutex.unlock();
        return 0;
    }
    const int origin = turns.front();
    turns.pop_front();
    Lane& lane = lanes[origin];
    CommandQueueNode* oldest = lane.first;
    lane.first = oldest->next;
    if (!lane.first) lane.last = nullptr;
    --lane.entries;
    lane.bytes -= static_cast<size_t>(oldest->size);
    ++lane.taken;
    --total;
    if (lane.entries > 0) turns.push_back(origin);  // its next entry waits for the others' turn
    mutex.unlock();

    int taken = 0;
    if (oldest->size <= out.capacity && (out.data != nullptr || oldest->size == 0)) {
        if (oldest->size > 0) memcpy(out.data, oldest->data, oldest->size);
        out.size = oldest->size;
        out.next = nullptr;
        taken = 1;
    }
    delete[] oldest->data;
    delete oldest;
    return taken;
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

CommandQueue::Waiting CommandQueue::WaitingFrom(int origin) {
    Waiting w;
    mutex.lock();
    auto it = lanes.find(origin);
    if (it != lanes.end()) {
        w.entries = it->second.entries;
        w.bytes = it->second.bytes;
    }
    mutex.unlock();
    return w;
}

unsigned long CommandQueue::TakenFrom(int origin) {
    mutex.lock();
    auto it = lanes.find(origin);
    const unsigned long n = it == lanes.end() ? 0 : it->second.taken;
    mutex.unlock();
    return n;
}

void CommandQueue::ClearQueue() {
    mutex.lock();
    freeAllLocked();
    mutex.unlock();
}

void CommandQueue::freeAllLocked() {
    for (auto& entry : lanes) {
        Lane& lane = entry.second;
        CommandQueueNode* p = lane.first;
        while (p) {
            CommandQueueNode* next = p->next;
            delete[] p->data;
            delete p;
            p = next;
        }
        lane.taken += static_cast<unsigned long>(lane.entries);
        lane.first = lane.last = nullptr;
        lane.entries = 0;
        lane.bytes = 0;
    }
    turns.clear();
    total = 0;
}
