// Queue of heap copies of byte blocks shared between threads: first in first out, or each
// host, and within it each connection, in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <utility>

#include "box/ThreadSafety.h"
#include "core/HostTurns.h"
#include "core/UploadStartWait.h"

// The largest command or reply entry, and the size of every buffer that holds one.
const int QEL_MAX_ENTRY = 75000;
// The longest command entry ("fd|" and the command) the dispatcher runs.
const int kLongestCommandEntry = QEL_MAX_ENTRY - 1;

// The connection an entry came from, as its front end saw it when the connection was accepted.
// Entries without one (connection 0) are counted under their tag's socket number alone.
struct CommandOrigin {
    unsigned long connection = 0;  // never reused, unlike a socket number
    uint32_t peer = 0;             // the client's IPv4 address (network order); 0 when unknown
};

struct CommandQueueNode {
    // The capacity is required: a default could claim more room than the caller's buffer has.
    CommandQueueNode(unsigned char* d, int s, CommandQueueNode* n, int cap)
        : data(d), size(s), next(n), capacity(cap) {}

    unsigned char* data;  // in the list: the entry's own copy; as DelNode's out-record: the
                          // caller's buffer
    int size;             // bytes in the block; no terminating NUL is stored or counted
    CommandQueueNode* next;
    // Capacity of the caller's buffer when used as DelNode's out-record (0 in the list).
    int capacity;
    // Where the entry came from (DelNode copies it to the out-record).
    CommandOrigin origin = CommandOrigin();
};

// Wakes a thread that waits for entries of one or more queues: every entry added to a queue
// the signal is attached to makes it readable until the waiter takes the wake-up. An eventfd,
// so a waiter can watch it together with sockets in one poll().
class QueueSignal {
public:
    QueueSignal();
    ~QueueSignal();
    QueueSignal(const QueueSignal&) = delete;
    QueueSignal& operator=(const QueueSignal&) = delete;

    void notify();
    // Waits up to ms for a wake-up and takes it; true when one came. A wake-up given while the
    // waiter was busy is kept, so work queued between its last look and this wait is not missed.
    bool wait(int ms);
    // Takes a pending wake-up without waiting (after a poll() on fd() reported it).
    void clear();
    // Readable while a wake-up is pending; -1 when no eventfd could be made (wait then sleeps).
    int fd() const { return efd; }

private:
    int efd;
};

class CommandQueue {
public:
    // A queue whose entries carry an origin tag ("fd|..."), taken with turnsByOrigin, hands
    // out its entries one host after the other (the client address of their origin), and within
    // a host one connection after the other: each connection's entries keep their order, and no
    // host waits behind another's backlog, however many connections it opens (the order is
    // HostRotation's, core/HostTurns.h). Otherwise it is first-in first-out.
    explicit CommandQueue(bool turnsByOrigin = false);
    virtual ~CommandQueue();

    // Appends a copy of size bytes, from the connection `from`. Entries larger than
    // QEL_MAX_ENTRY (or of negative size) are refused: no buffer of the controller could take
    // them out again.
    void AddNode(unsigned char* data, int size, const CommandOrigin& from = CommandOrigin());
    // The same for the entry made of head (headSize bytes) followed by data, joined in the
    // entry's own copy only.
    void AddNode(const char* head, int headSize, const char* data, int size,
                 const CommandOrigin& from = CommandOrigin());
    // Copies the next entry into out.data (at most out.capacity bytes are ever written) and
    // removes it. 1 when an entry was taken, 0 when the queue was empty. An entry larger than
    // the caller's capacity is dropped and reported as not taken.
    int DelNode(CommandQueueNode& out);
    // The host (client address) whose entry DelNode would hand out next; false when it would
    // hand out none. A hint as the two below.
    bool NextHost(uint32_t& host);
    // Of the hosts with an entry that may be handed out now, the one of the lowest rank (among
    // equals the one whose turn comes first here), and its rank; false when there is none. The
    // taker of several queues ranks the hosts of all of them alike, so that hosts take turns
    // across the queues (HostTurns). rankOf is called with the queue's lock held.
    using HostRank = HostRotation::Rank;
    bool NextHost(uint32_t& host, unsigned long long& rank, const HostRank& rankOf);
    // Takes the next entry of host (its connections in turn) as DelNode does; 0 when it has
    // none that may be handed out now.
    int DelNodeOf(uint32_t host, CommandQueueNode& out);
    // Hints: the answer may be stale by the time the caller acts, so DelNode checks again.
    int IsEmpty();
    int QueueLength();
    void ClearQueue();
    // Every entry added from now on wakes signal (none: nullptr).
    void SetSignal(std::shared_ptr<QueueSignal> signal);

    // What waits from one origin (the socket number of its tag; -1 for untagged entries) and
    // connection (0 for entries added without one).
    struct Waiting {
        int entries = 0;
        size_t bytes = 0;
    };
    Waiting WaitingFrom(int origin, unsigned long connection = 0);
    // How many entries of the origin (socket number) have been taken, cleared or dropped since
    // the queue was made, whatever their connection.
    unsigned long TakenFrom(int origin);
    // Drops what waits from the connection on socket origin (its client has gone: no reply
    // could reach it); the count dropped.
    int DropFrom(int origin, unsigned long connection);
    // Drops only the questions that wait from the connection on socket origin (its client has
    // gone, so their replies could reach no one); what changes state stays, in its order. The
    // count dropped; their bytes are added to *bytes when given.
    int DropQuestionsFrom(int origin, unsigned long connection, size_t* bytes = nullptr);

    // A question is a command whose only effect is its reply. Which commands are is the
    // dispatcher's knowledge (CtrlServer::IsQuestion, in dispatch/CtrlServerDispatch.cpp), a
    // room above this one: CtrlServer's constructor hands it in here once, before any front end
    // takes a client, and every queue and both front ends' departures ask it through
    // IsQuestion. Without one no command is a question, so everything runs.
    using QuestionTest = bool (*)(const char* command, int len);
    static void SetQuestionTest(QuestionTest test);
    // Whether an entry (a command with or without its "fd|" tag) is a question.
    static bool IsQuestion(const unsigned char* entry, int size);
    // The taker calls this once the entry it took last has been run and its replies handed
    // on. Until then that entry's connection counts as unserved.
    void DoneWithTaken();
    // Keeps the connection of the entry taken last unserved past DoneWithTaken, until
    // ReleaseHeld is given what this returns: that entry's reply comes later, from work the
    // taker left running. Its next entries are not handed out meanwhile, so a connection's
    // commands run in order, each after the work of the one before.
    using Held = std::pair<int, unsigned long>;
    Held HoldTaken();
    void ReleaseHeld(const Held& held);
    // An entry the upload start wait holds back is not handed out, nor anything after it from
    // its connection, while the wait lasts; the other connections go on. Null: none waits.
    void SetUploadStartWait(const UploadStartWait* wait);
    // Whether the connection has entries waiting, or one taken and not yet done with (or
    // held): false once every reply to its entries has been handed on.
    bool Unserved(int origin, unsigned long connection);
    // Bytes waiting in all queues that take turns by origin (the front ends' command queues),
    // together, with kEntryOverhead for each entry: the memory they hold.
    static size_t WaitingInAll();
    // What an entry takes beyond its bytes: its record and the allocator's own words. The bound
    // of all waiting commands counts it, so that a flood of short commands is held to the
    // bound's memory as a few long ones are.
    static constexpr size_t kEntryOverhead = sizeof(CommandQueueNode) + 2 * sizeof(void*);
    // The origin an entry is counted under: the decimal number before its first '|', or -1.
    static int originOf(const unsigned char* data, int size);

private:
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;
    struct Lane {
        CommandQueueNode* first = nullptr;
        CommandQueueNode* last = nullptr;
        int entries = 0;
        size_t bytes = 0;
        uint32_t host = 0;  // whose turn it takes: its connection's client address
    };
    using LaneKey = HostRotation::LaneKey;
    // Whether the lane's next entry may be handed out now: not while the lane is held, nor while
    // the upload start wait holds that entry back.
    bool mayGoOn(const LaneKey& key) QEL_REQUIRES(mutex);
    // mayGoOn as the rotation asks it, always with the mutex held.
    HostRotation::MayGoOn mayGoOnTest();
    // Takes the next entry of host's lane into out and moves host and lane to the back of their
    // turns; unlocks the mutex.
    int takeLocked(uint32_t host, const LaneKey& key, CommandQueueNode& out) QEL_RELEASE(mutex);
    void freeAllLocked() QEL_REQUIRES(mutex);
    void freeLane(int origin, Lane& lane) QEL_REQUIRES(mutex);
    // Counts bytes and entries added (or, negative, let go) in WaitingInAll.
    void countWaiting(long bytes, long entries);

    box::Mutex mutex;
    const bool byOrigin;
    // The lanes with entries, each oldest first.
    std::map<LaneKey, Lane> lanes QEL_GUARDED_BY(mutex);
    std::map<int, unsigned long> taken QEL_GUARDED_BY(mutex);  // per socket number
    // The turn order of the hosts with entries and of each host's lanes with entries.
    HostRotation rotation QEL_GUARDED_BY(mutex);
    // The lane of the entry taken last, until the taker is done with it.
    bool serving QEL_GUARDED_BY(mutex) = false;
    LaneKey inService QEL_GUARDED_BY(mutex);
    std::multiset<LaneKey> held QEL_GUARDED_BY(mutex);
    int total QEL_GUARDED_BY(mutex) = 0;
    std::shared_ptr<QueueSignal> waker QEL_GUARDED_BY(mutex);
    const UploadStartWait* uploadStartWait QEL_GUARDED_BY(mutex) = nullptr;
};
