// The decoder's verb worker: per-host queues taken in turn, group commits, the put-back of a
// refused group and the count of the texts a host sends past its bound.
#include "control/qelVerbWorker.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "control/qelDecode.h"
#include "control/qelDecodeSettings.h"
#include "control/qelStoredView.h"
#include "display/qelStore.h"

using devproto::V;

bool groupsItsStore(devproto::V verb) {
    switch (verb) {
        case V::SetLayerParams:
        case V::SetDisplayParams:
        case V::SetClipParams:
        case V::SetPosParams:
        case V::SetVideoParams:
        case V::SetLayerPara:
        case V::SetDisplayPara:
        case V::SetClipPara:
        case V::SetPosPara:
        case V::SetVideoPara:
        case V::SetDecoderName:
        case V::SetUrlParams:
        case V::SetNormalHideParams:
        case V::SetMulHideParams:
            return true;
        default:
            return false;
    }
}

VerbWorker::VerbWorker() : thread_([this] { run(); }) {}

VerbWorker::~VerbWorker() {
    std::unordered_map<uint32_t, Host> dropped;
    {
        box::MutexLock g(mu_);
        stop_ = true;
        dropped.swap(hosts_);
        turns_.clear();
    }
    wake_.notify_one();
    room_.notify_all();
    thread_.join();
}

namespace {

std::string hostText(uint32_t host) {
    in_addr a;
    a.s_addr = host;
    char t[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a, t, sizeof t);
    return t;
}

}  // namespace

bool VerbWorker::post(VerbJob job, size_t bound) {
    std::string said;
    bool queued = false;
    {
        box::MutexLock g(mu_);
        if (stop_) return false;
        Host& h = hosts_[job.sender];
        if (bound > 0 && h.waiting.size() + h.running >= bound) {
            ++drops_[job.sender].count;
            said = dueDropLines(std::chrono::steady_clock::now());
        } else {
            // A host with nothing waiting takes its place at the end of the turns.
            if (h.waiting.empty()) turns_.push_back(job.sender);
            h.waiting.push_back(std::move(job));
            queued = true;
        }
    }
    if (!said.empty()) fputs(said.c_str(), stdout);
    if (queued) wake_.notify_one();
    return queued;
}

std::string VerbWorker::dueDropLines(std::chrono::steady_clock::time_point now) {
    std::string lines;
    for (auto it = drops_.begin(); it != drops_.end();) {
        Drops& d = it->second;
        const bool due = now - d.said >= std::chrono::seconds(1);
        if (due && d.count > 0) {
            auto h = hosts_.find(it->first);
            const size_t waiting = h == hosts_.end() ? 0 : h->second.waiting.size();
            char t[160];
            snprintf(t, sizeof t, "udp 8888: %ld texts of %s dropped (%zu of its texts wait)\n",
                     d.count, hostText(it->first).c_str(), waiting);
            lines += t;
            d.count = 0;
            d.said = now;
        } else if (due) {
            it = drops_.erase(it);
            continue;
        }
        ++it;
    }
    return lines;
}

int VerbWorker::pendingFor(uint32_t sender) {
    box::MutexLock g(mu_);
    auto it = hosts_.find(sender);
    return it == hosts_.end() ? 0
                              : static_cast<int>(it->second.waiting.size() + it->second.running);
}

void VerbWorker::settle() {
    box::UniqueLock g(mu_);
    // The worker drops what waits within half a second of loop being cleared; the verb running
    // is waited for whole, since it may still answer through the server's sockets.
    g.wait(room_,
           [this]() QEL_REQUIRES(mu_) { return stop_ || (!loop && !running_ && hosts_.empty()); });
}

std::vector<VerbJob> VerbWorker::takeBatch() {
    const uint32_t sender = turns_.front();
    turns_.pop_front();
    Host& h = hosts_[sender];
    std::vector<VerbJob> batch;
    do {
        batch.push_back(std::move(h.waiting.front()));
        h.waiting.pop_front();
    } while (batch.front().groupable && batch.size() < kVerbsPerCommit && !h.waiting.empty() &&
             h.waiting.front().groupable);
    // The host's questions right behind are answered with them, without a turn of their own:
    // they store nothing and wait for nothing but the changes before them.
    while (!h.waiting.empty() && !h.waiting.front().takesVerbLock) {
        batch.push_back(std::move(h.waiting.front()));
        h.waiting.pop_front();
    }
    h.running += batch.size();
    // The host's next turn comes after every other host's waiting now.
    if (!h.waiting.empty()) turns_.push_back(sender);
    running_ = true;
    return batch;
}

void VerbWorker::finish(std::vector<VerbJob>& batch) {
    // The answer sinks go first: a TCP client is read again once its sink is gone.
    for (VerbJob& j : batch) j.out.reset();
    {
        box::MutexLock g(mu_);
        auto it = hosts_.find(batch.front().sender);
        if (it != hosts_.end()) {
            it->second.running -= std::min(it->second.running, batch.size());
            if (it->second.running == 0 && it->second.waiting.empty()) hosts_.erase(it);
        }
        running_ = false;
    }
    batch.clear();
    room_.notify_all();
}

namespace {

// Keeps a verb's answers until the store of its group has landed.
class HeldAnswers : public ReplySink {
public:
    void reply(const char* data, size_t len, ReplyFrom from) override {
        held_.emplace_back(std::string(data, len), from);
    }
    using ReplySink::reply;
    void sendTo(ReplySink& out) const {
        for (const auto& a : held_) out.reply(a.first.data(), a.first.size(), a.second);
    }

private:
    std::vector<std::pair<std::string, ReplyFrom>> held_;
};

// What the verbs of a group change in memory before their commit: the window records (with the
// screen) and the name.
struct GroupUndo {
    SAMPLE_VOWIN_S windows[kWindowCount];
    char name[QEL_NAME_SIZE];
};

void takeUndo(GroupUndo& u) QEL_REQUIRES(gVerbLock) {
    memcpy(u.windows, sample_vo_win_s, sizeof u.windows);
    box::MutexLock g(gTextLock);
    copyText(u.name, sizeof u.name, reinterpret_cast<const char*>(decoder_Name));
}

// Puts back what a group whose commit failed changed. Runs with the group's change still open:
// the window files it writes are staged there and dropped with it.
void putBack(const GroupUndo& u) QEL_REQUIRES(gVerbLock) {
    for (int w = 0; w < kWindowCount; ++w) {
        if (memcmp(&sample_vo_win_s[w], &u.windows[w], sizeof u.windows[w]) == 0) continue;
        const SAMPLE_VOWIN_S& o = u.windows[w];
        const int pos[4] = {static_cast<int>(o.u32xPosStart), static_cast<int>(o.u32xPosStop),
                            static_cast<int>(o.u32yPosStart), static_cast<int>(o.u32yPosStop)};
        const int clip[4] = {o.u8xClipStart, o.u8xClipStop, o.u8yClipStart, o.u8yClipStop};
        if (gPlayer.videoWin) gPlayer.videoWin(w, pos, clip, o.u8VideoOrPip, o.u8DisplayEn);
        // Whatever the player did not take back (a fake player) comes back from the copy; the
        // shown flag, which the read threads look at without the lock, atomically.
        SAMPLE_VOWIN_S& rec = sample_vo_win_s[w];
        const HI_U8 shown = o.u8DisplayEn;
        memcpy(&rec, &o, offsetof(SAMPLE_VOWIN_S, u8DisplayEn));
        shownFlag(rec).store(shown);
        {
            box::MutexLock g(gWinLock);
            update_info[w][0] = kChangeGeometry;
            update_info[w][1] = 0;
        }
        wakeMainLoop();
    }
    box::MutexLock g(gTextLock);
    copyText(reinterpret_cast<char*>(decoder_Name), sizeof decoder_Name, u.name);
}

// The timed hides: they store nothing and are never refused, so a group whose commit failed
// leaves them acted and answered as they were.
bool storesNothing(devproto::V verb) {
    return verb == V::SetNormalHideParams || verb == V::SetMulHideParams;
}

// Runs a group of verbs with one commit for all their writes, then answers each. When that commit
// fails, what they changed is put back and each is run again alone, with its own store: a commit
// of one may land where the group's did not (room for one file, not for twelve), and each verb
// is judged against what is stored, not what a refused neighbour left in memory (a rename
// repeated behind a refused one stores again, and is refused again).
void runGroup(std::vector<VerbJob>& batch, size_t n, const VerbLockHeld& held)
    QEL_REQUIRES(gVerbLock) {
    VerbJob* group = batch.data();
    GroupUndo undo;
    takeUndo(undo);
    std::vector<HeldAnswers> answers(n);
    bool landed;
    beginUrlGroup();
    {
        StoreChange change;
        for (size_t i = 0; i < n; ++i) group[i].run(answers[i], &held);
        landed = change.commit();
        if (!landed) putBack(undo);
    }
    // The URLs are the slots' (and the main loop told) only now that they are stored.
    endUrlGroup(landed);
    for (size_t i = 0; i < n; ++i) {
        if (landed || storesNothing(group[i].verb))
            answers[i].sendTo(*group[i].out);
        else
            group[i].run(*group[i].out, &held);
    }
}

// Runs the first n jobs of batch, which take gVerbLock: one alone, or a group.
void runLocked(std::vector<VerbJob>& batch, size_t n) {
    box::MutexLock verb(gVerbLock);
    // The questions read what is stored until these verbs have stored (or put back) theirs.
    StoredChangeScope view;
    const VerbLockHeld held = verbLockHeld();
    VerbJob& first = batch.front();
    if (n == 1 && !first.groupable) {
        first.run(*first.out, &held);
        return;
    }
    runGroup(batch, n, held);
}

// The verbs that take the lock first, then the questions behind them, once their store has
// landed and the lock is let go.
void runBatch(std::vector<VerbJob>& batch) {
    size_t locked = 0;
    while (locked < batch.size() && batch[locked].takesVerbLock) ++locked;
    if (locked > 0) runLocked(batch, locked);
    for (size_t i = locked; i < batch.size(); ++i) batch[i].run(*batch[i].out, nullptr);
}

}  // namespace

void VerbWorker::run() {
    for (;;) {
        std::vector<VerbJob> batch;
        std::unordered_map<uint32_t, Host> dropped;
        std::string said;
        {
            box::UniqueLock g(mu_);
            // Wakes twice a second to see loop cleared and to say the drops counted.
            g.waitFor(wake_, std::chrono::milliseconds(500),
                      [this]() QEL_REQUIRES(mu_) { return stop_ || !turns_.empty(); });
            if (stop_) return;
            // A stopping decoder runs no further verb.
            if (!loop) {
                dropped.swap(hosts_);
                turns_.clear();
            }
            if (!turns_.empty()) batch = takeBatch();
            said = dueDropLines(std::chrono::steady_clock::now());
        }
        if (!said.empty()) fputs(said.c_str(), stdout);
        dropped.clear();
        room_.notify_all();
        if (batch.empty()) continue;
        runBatch(batch);
        finish(batch);
    }
}

namespace {

box::Mutex gSharedWorkerLock;
std::weak_ptr<VerbWorker> gSharedWorker QEL_GUARDED_BY(gSharedWorkerLock);

}  // namespace

std::shared_ptr<VerbWorker> sharedVerbWorker() {
    box::MutexLock g(gSharedWorkerLock);
    std::shared_ptr<VerbWorker> w = gSharedWorker.lock();
    if (!w) {
        w = std::make_shared<VerbWorker>();
        gSharedWorker = w;
    }
    return w;
}
