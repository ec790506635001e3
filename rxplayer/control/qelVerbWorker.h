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
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "box/ThreadSafety.h"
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
};

// Runs the verbs of both command servers that take gVerbLock on a thread of its own, and the
// questions of a sender whose changes wait there behind them: so the texts of one host act in the
// order sent, over UDP and TCP alike, and its question answers after its changes, while the
// servers answer other hosts' questions at once.
// Every host (sender) has a queue of its own; the hosts with texts waiting take turns, one text
// or one group of that host's texts each, so no host's texts wait behind another host's backlog;
// the host's questions right behind them are answered in the same turn, once they are done.
// A group is every groupable verb waiting at the head of the host's queue (up to
// kVerbsPerCommit), run in order under one hold of gVerbLock with their writes staged in one
// StoreChange, landed as one commit and only then answered: a flash that stores a few times a
// second keeps up with verbs every few milliseconds. When that commit fails, what the group
// changed in memory is put back and its verbs are run again one at a time, each with its own
// store, so each is answered as it would be alone. While verbs run, the questions read the values
// stored before them (control/qelStoredView.h). Once loop is cleared the verbs still waiting are
// dropped; the destructor drops them too and waits for the one running.
class VerbWorker {
public:
    VerbWorker();
    ~VerbWorker();
    VerbWorker(const VerbWorker&) = delete;
    VerbWorker& operator=(const VerbWorker&) = delete;
    // Queues job in its sender's queue; false, with job dropped, when the worker is stopping or,
    // with bound given (not 0), when that many of the sender's jobs wait or run: such drops are
    // counted and said at most once a second with the host and the count.
    bool post(VerbJob job, size_t bound = 0);
    // The jobs of sender queued or running.
    int pendingFor(uint32_t sender);
    // Once loop is cleared: waits until no job runs or waits, however long the one running takes
    // (a stop ends the program within its own limit).
    void settle();

private:
    // A sender's jobs: those waiting, in the order they came, and how many run now.
    struct Host {
        std::deque<VerbJob> waiting;
        size_t running = 0;
    };
    // A sender's jobs dropped and not yet said, and when its last line was said.
    struct Drops {
        long count = 0;
        std::chrono::steady_clock::time_point said{};
    };
    void run();
    std::vector<VerbJob> takeBatch() QEL_REQUIRES(mu_);
    void finish(std::vector<VerbJob>& batch);
    // The drop lines due (a second after the last of their host), and forgets the hosts whose
    // last line is older than that with nothing dropped since.
    std::string dueDropLines(std::chrono::steady_clock::time_point now) QEL_REQUIRES(mu_);

    box::Mutex mu_;
    std::condition_variable wake_, room_;
    std::unordered_map<uint32_t, Host> hosts_ QEL_GUARDED_BY(mu_);
    // The hosts with jobs waiting, in the order they take their turns.
    std::deque<uint32_t> turns_ QEL_GUARDED_BY(mu_);
    std::unordered_map<uint32_t, Drops> drops_ QEL_GUARDED_BY(mu_);
    bool stop_ QEL_GUARDED_BY(mu_) = false;
    bool running_ QEL_GUARDED_BY(mu_) = false;
    std::thread thread_;
};
// The verbs whose changes a group may store in one commit: those that change only window
// records and the name, and store them through the settings and window files alone; and the
// timed hides, which store nothing and are never refused (a failed commit leaves them acted).
bool groupsItsStore(devproto::V verb);
// The verbs one commit takes at most: a group holds gVerbLock for its verbs and its store.
constexpr size_t kVerbsPerCommit = 32;
// The worker both servers share: made by the first that asks, ended when the last lets it go.
std::shared_ptr<VerbWorker> sharedVerbWorker();
// The texts of one host that may wait for the worker (or run there) at once; past it the UDP
// server drops that host's further texts until it has room, and counts them. Well above what a
// controller sends a decoder in a burst (a run of 60 window-mode loads is about 700 texts, sent
// 16 ms apart), and about 3 MB at most for texts of the longest kind. A TCP client is held back
// by not reading its connection instead, and loses nothing.
constexpr size_t kHostVerbsBound = 2048;
