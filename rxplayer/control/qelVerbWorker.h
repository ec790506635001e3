// The decoder's verb worker: the thread that runs the verbs both command servers hand over, each
// host's in the order sent, the hosts in turn, window verbs grouped into one commit.
#pragma once

#include <condition_variable>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "box/ThreadSafety.h"
#include "control/DropCount.h"
#include "control/qelDecodeServer.h"

// One verb handed to the verb worker: run under gVerbLock (held given) or, for a question of a
// sender whose changes wait there, without it (held null); it answers through out.
struct VerbJob {
    devproto::V verb;
    uint32_t sender = 0;
    // It runs under gVerbLock (a verb that changes state); false for a question.
    bool takesVerbLock = false;
    // Its store may land in one commit with its neighbours' (see VerbWorker).
    bool groupable = false;
    std::function<void(ReplySink& out, const VerbLockHeld* held)> run;
    std::shared_ptr<ReplySink> out;
    // What the job keeps while it waits, in bytes (its text and its fixed cost, verbJobBytes);
    // counted in the bound in all when it is posted with a bound (a UDP text).
    size_t bytes = 0;
    // Set by the worker: the job is counted in the bound in all, and may be dropped for it.
    bool counted = false;
};

// Runs the verbs of both command servers that take gVerbLock on a thread of its own, and the
// questions of a sender whose changes wait there behind them: so the texts of one host act in the
// order sent, over UDP and TCP alike, and its question answers after its changes, while the
// servers answer other hosts' questions at once.
// Every host (sender) has a queue of its own; the hosts with texts waiting take turns, one text
// or one group of that host's texts each, so no host's texts wait behind another host's backlog;
// the host's questions right behind them are answered in the same turn, once they are done.
// A group is every groupable verb waiting at the head of the host's queue, up to its next text
// stored alone (at most kVerbsPerCommit, the same for every host).
// A round takes one turn of each host waiting: the groups and groupable texts of all of them run in
// order, host after host, under one hold of gVerbLock with their writes staged in one StoreChange,
// land as one commit and only then are answered; a turn whose text is stored alone runs after them
// with its own store. A round takes at most kStoredAloneTurnsPerRound such turns, the first hosts
// in turn order whose next text is stored alone; the others keep their place, ahead of the hosts
// taken, for the next round. So the hosts take the store in turn: a host with such a text waiting
// takes its store before any other host takes a second one, and waits at most one store of each
// other host; a round costs one commit and one store, however many hosts send. When that commit
// fails, what the round changed in memory is put back and its verbs are run again one at a time,
// each with its own store, so each is answered as it would be alone. What waits is bounded per
// host (the bound post is given) and in all (kVerbBytesBound): past the bound in all the newest
// texts of the host with the most bytes waiting are dropped, never one of a host that waits less
// than its share (the bound over the hosts waiting); the texts dropped are counted in drops (the
// decoder's DropCount), with the bytes of the texts each host sent, which says them.
// While verbs run, the questions read the values stored before them (control/qelStoredView.h).
// Once loop is cleared the verbs still waiting are dropped; the destructor drops them too and
// waits for the one running.
class VerbWorker {
public:
    explicit VerbWorker(std::shared_ptr<DropCount> drops = sharedDropCount());
    ~VerbWorker();
    VerbWorker(const VerbWorker&) = delete;
    VerbWorker& operator=(const VerbWorker&) = delete;
    // Queues job in its sender's queue; false, with job dropped, when the worker is stopping or,
    // with bound given (not 0), when that many of the sender's jobs wait or run, or when the
    // bound in all has no room for it and its sender waits the most. A job posted with a bound is
    // counted in the bound in all, and may later be dropped to make room for another host's.
    // Drops are counted in the drop count, with the hosts and their texts still waiting.
    bool post(VerbJob job, size_t bound = 0);
    // The jobs of sender queued or running.
    int pendingFor(uint32_t sender);
    // What the worker keeps for the jobs waiting: their bytes counted in the bound in all, and
    // the hosts it has an entry for (those with jobs waiting or running).
    size_t bytesWaiting();
    size_t hostsKept();
    // Once loop is cleared: waits until no job runs or waits, however long the one running takes
    // (a stop ends the program within its own limit).
    void settle();

private:
    // A sender's jobs: those waiting, in the order they came, the bytes of those counted in the
    // bound in all, how many run now, and the bytes of the texts it sent (taken or dropped)
    // since it last had none waiting or running (its entry is made anew then), for the drop
    // line.
    struct Host {
        std::deque<VerbJob> waiting;
        size_t bytes = 0;
        size_t running = 0;
        size_t sent = 0;
    };
    // One host's turn in a round: its jobs, in order.
    struct Turn {
        uint32_t sender;
        std::vector<VerbJob> jobs;
    };
    void run();
    std::vector<Turn> takeRound() QEL_REQUIRES(mu_);
    // The turn of sender: its text, or its group of at most most texts, and its questions.
    Turn takeTurn(uint32_t sender, size_t most) QEL_REQUIRES(mu_);
    // Which hosts of order (the turn order) take a turn this round: all but those whose text
    // stored alone is left for a later round (past the first kStoredAloneTurnsPerRound of them).
    std::vector<bool> pickStoredAlone(const std::vector<uint32_t>& order) QEL_REQUIRES(mu_);
    void runRound(std::vector<Turn>& round);
    void finish(std::vector<Turn>& round);
    // Makes room in the bound in all for bytes more of sender's: drops the newest counted jobs of
    // the host with the most waiting while it is not sender; false when sender waits the most.
    bool makeRoom(uint32_t sender, size_t bytes) QEL_REQUIRES(mu_);
    void dropNewest(uint32_t host) QEL_REQUIRES(mu_);
    void account(uint32_t host, Host& h, size_t add, size_t take) QEL_REQUIRES(mu_);
    // Forgets a host with nothing waiting or running.
    void forgetIfIdle(uint32_t host) QEL_REQUIRES(mu_);
    // The texts of host waiting (0 when it has no entry).
    size_t waitingOf(uint32_t host) QEL_REQUIRES(mu_);
    // Gives the memory of a drained backlog back to the system.
    void trimWhenDrained();

    box::Mutex mu_;
    std::condition_variable wake_, room_;
    std::unordered_map<uint32_t, Host> hosts_ QEL_GUARDED_BY(mu_);
    // The hosts with jobs waiting, in the order they take their turns.
    std::deque<uint32_t> turns_ QEL_GUARDED_BY(mu_);
    // The hosts waiting by their bytes counted, to find the one with the most.
    std::set<std::pair<size_t, uint32_t>> byBytes_ QEL_GUARDED_BY(mu_);
    size_t bytes_ QEL_GUARDED_BY(mu_) = 0;
    // The most bytes waiting since the memory was last given back.
    size_t heldMost_ QEL_GUARDED_BY(mu_) = 0;
    bool stop_ QEL_GUARDED_BY(mu_) = false;
    bool running_ QEL_GUARDED_BY(mu_) = false;
    // Where the jobs dropped are counted and said; it has a lock of its own, taken after mu_.
    const std::shared_ptr<DropCount> drops_;
    std::thread thread_;
};
// The verbs whose changes a group may store in one commit: those that change only window
// records, the name (and the picture settings, below), and store them through the settings and
// window files alone; and the timed hides, which store nothing and are never refused (a failed
// commit leaves them acted).
bool groupsItsStore(devproto::V verb);
// The same for a text of verb with its fields (str[1].. the fields after the verb): also "set
// decoder params" that leaves the audio output as it is (its picture settings are put back
// with the output's colour when the commit fails).
bool groupsItsStore(devproto::V verb, char** fields);
// The verbs of one host one turn takes at most (one group), the same for every host: above what
// a controller sends in the time a round takes (a text every 16 ms), so a host at that pace
// takes all it sent in the next round.
constexpr size_t kVerbsPerCommit = 32;
// The turns whose text is stored alone (outside the round's commit, with a store of its own) a
// round takes at most: each costs a store, so with one a round costs one commit and one store
// however many hosts flood such texts, and another host's grouped change is answered within
// that. The throughput of such texts stays one a store; the hosts take it in turn order.
constexpr size_t kStoredAloneTurnsPerRound = 1;
// The worker both servers share: made by the first that asks, ended when the last lets it go.
std::shared_ptr<VerbWorker> sharedVerbWorker();
// The texts of one host that may wait for the worker (or run there) at once; past it the UDP
// server drops that host's further texts until it has room, and counts them. Well above what a
// controller sends a decoder in a burst (a run of 60 window-mode loads is about 700 texts, sent
// 16 ms apart). A TCP client is held back by not reading its connection instead, and loses
// nothing.
constexpr size_t kHostVerbsBound = 2048;
// What one waiting job keeps beside its text: the job in its queue, its handler with the
// fields' places, the copy of the text and the reply route, with the allocator's headers.
// Measured (scripts/bench, "one waiting text"): about 1.55 KB of the decoder's resident memory
// a job of a 1,000-byte text, 0.6 KB of a 60-byte one; counted here, a little above, as the
// text plus 1 KiB.
constexpr size_t kJobBytes = 1024;
// The bytes of a waiting job of a text of len bytes, as counted in the bound in all.
inline size_t verbJobBytes(size_t len) {
    return len + kJobBytes;
}
// The bound in all of what waits for the worker, whichever hosts sent it: 4 MiB counted, about
// 2,000 texts of 1,000 bytes or 3,800 of 60 (3 MB and 2.3 MB of resident memory). A controller's
// burst of 700 texts is about 0.8 MiB; with many hosts waiting, each host's share is the bound
// over their number, and a host that sends at the pace the worker answers never reaches it.
constexpr size_t kVerbBytesBound = 4u << 20;
