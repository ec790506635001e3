// The decoder's verb worker: per-host queues taken in turn, group commits, the put-back of a
// refused group and the bounds on what waits (the texts dropped past them are counted in the
// decoder's DropCount).
#include "control/qelVerbWorker.h"

#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "control/qelDecode.h"
#include "control/qelDecodeSettings.h"
#include "control/qelStoredView.h"
#include "display/qelStore.h"

using devproto::V;

bool groupsItsStore(devproto::V verb, char** fields) {
    // The picture settings alone: an audio output of 0 or 1 may restart the decoder.
    if (verb == V::SetDecoderParams) {
        const int audio = fieldNumber(fields[6]);
        return audio != 0 && audio != 1;
    }
    return groupsItsStore(verb);
}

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

VerbWorker::VerbWorker(std::shared_ptr<DropCount> drops)
    : drops_(std::move(drops)), thread_([this] { run(); }) {}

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

// Memory is given back once the jobs waiting have held that much since the last time.
constexpr size_t kTrimAfter = 1u << 20;

// The bytes of a job's text, as the drop line weighs what a host sent (without the fixed cost
// of a job, which would make 60 short texts weigh as much as 60 long ones).
size_t textBytes(const VerbJob& job) {
    return job.bytes > kJobBytes ? job.bytes - kJobBytes : 0;
}

}  // namespace

bool VerbWorker::post(VerbJob job, size_t bound) {
    bool queued = false;
    {
        box::MutexLock g(mu_);
        if (stop_) return false;
        const uint32_t sender = job.sender;
        auto it = hosts_.find(sender);
        const size_t held = it == hosts_.end() ? 0 : it->second.waiting.size() + it->second.running;
        job.counted = bound > 0;
        if (bound > 0 && (held >= bound || !makeRoom(sender, job.bytes))) {
            it = hosts_.find(sender);
            const size_t text = textBytes(job);
            const size_t sent = it == hosts_.end() ? text : it->second.sent += text;
            drops_->text(sender, waitingOf(sender), sent);
        } else {
            Host& h = hosts_[sender];
            // A host with nothing waiting takes its place at the end of the turns.
            if (h.waiting.empty()) turns_.push_back(sender);
            if (job.counted) account(sender, h, job.bytes, 0);
            h.sent += textBytes(job);
            h.waiting.push_back(std::move(job));
            queued = true;
        }
    }
    drops_->say();
    if (queued) wake_.notify_one();
    return queued;
}

void VerbWorker::account(uint32_t host, Host& h, size_t add, size_t take) {
    if (h.bytes > 0) byBytes_.erase({h.bytes, host});
    h.bytes = h.bytes + add - take;
    bytes_ = bytes_ + add - take;
    if (h.bytes > 0) byBytes_.insert({h.bytes, host});
    heldMost_ = std::max(heldMost_, bytes_);
}

bool VerbWorker::makeRoom(uint32_t sender, size_t bytes) {
    while (bytes_ + bytes > kVerbBytesBound && !byBytes_.empty()) {
        const auto most = *byBytes_.rbegin();
        auto it = hosts_.find(sender);
        const size_t own = (it == hosts_.end() ? 0 : it->second.bytes) + bytes;
        // The sender waits the most (with this text): its newest text, this one, makes way.
        if (most.second == sender || own >= most.first) return false;
        dropNewest(most.second);
    }
    return bytes_ + bytes <= kVerbBytesBound;
}

void VerbWorker::dropNewest(uint32_t host) {
    Host& h = hosts_[host];
    for (auto j = h.waiting.end(); j != h.waiting.begin();) {
        --j;
        if (!j->counted) continue;
        account(host, h, 0, j->bytes);
        h.waiting.erase(j);
        drops_->text(host, h.waiting.size(), h.sent);
        break;
    }
    if (!h.waiting.empty()) return;
    turns_.erase(std::remove(turns_.begin(), turns_.end(), host), turns_.end());
    forgetIfIdle(host);
}

void VerbWorker::forgetIfIdle(uint32_t host) {
    auto it = hosts_.find(host);
    if (it == hosts_.end() || it->second.running > 0 || !it->second.waiting.empty()) return;
    if (it->second.bytes > 0) byBytes_.erase({it->second.bytes, host});
    hosts_.erase(it);
}

size_t VerbWorker::waitingOf(uint32_t host) {
    auto it = hosts_.find(host);
    return it == hosts_.end() ? 0 : it->second.waiting.size();
}

int VerbWorker::pendingFor(uint32_t sender) {
    box::MutexLock g(mu_);
    auto it = hosts_.find(sender);
    return it == hosts_.end() ? 0
                              : static_cast<int>(it->second.waiting.size() + it->second.running);
}

size_t VerbWorker::bytesWaiting() {
    box::MutexLock g(mu_);
    return bytes_;
}

size_t VerbWorker::hostsKept() {
    box::MutexLock g(mu_);
    return hosts_.size();
}

void VerbWorker::settle() {
    box::UniqueLock g(mu_);
    // The worker drops what waits within half a second of loop being cleared; the verb running
    // is waited for whole, since it may still answer through the server's sockets.
    g.wait(room_,
           [this]() QEL_REQUIRES(mu_) { return stop_ || (!loop && !running_ && hosts_.empty()); });
}

VerbWorker::Turn VerbWorker::takeTurn(uint32_t sender, size_t most) {
    Host& h = hosts_.at(sender);
    Turn turn{sender, {}};
    std::vector<VerbJob>& batch = turn.jobs;
    auto take = [&]() QEL_REQUIRES(mu_) {
        if (h.waiting.front().counted) account(sender, h, 0, h.waiting.front().bytes);
        batch.push_back(std::move(h.waiting.front()));
        h.waiting.pop_front();
    };
    do {
        take();
    } while (batch.front().groupable && batch.size() < most && !h.waiting.empty() &&
             h.waiting.front().groupable);
    // The host's questions right behind are answered with them, without a turn of their own:
    // they store nothing and wait for nothing but the changes before them.
    while (!h.waiting.empty() && !h.waiting.front().takesVerbLock) take();
    h.running += batch.size();
    // The host's next turn comes after every other host's waiting now.
    if (!h.waiting.empty()) turns_.push_back(sender);
    return turn;
}

namespace {

// A text that runs under gVerbLock with a store of its own, outside the round's commit.
bool storedAlone(const VerbJob& job) {
    return job.takesVerbLock && !job.groupable;
}

}  // namespace

std::vector<bool> VerbWorker::pickStoredAlone(const std::vector<uint32_t>& order) {
    // The hosts whose next text is stored alone take the store in turn order: the first of them
    // takes it; the others keep their place, ahead of every host taken this round. A host joins
    // the turns at their end when it has nothing waiting and sends, and goes back there after its
    // turn; so a host with one such text waiting takes its store before any other host takes a
    // second one, whatever the pace of each or how many texts each has waiting (a host that keeps
    // one text in flight rejoins behind those that waited for the store meanwhile).
    std::vector<bool> takes(order.size(), true);
    size_t stores = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (!storedAlone(hosts_.at(order[i]).waiting.front())) continue;
        takes[i] = stores++ < kStoredAloneTurnsPerRound;
    }
    return takes;
}

std::vector<VerbWorker::Turn> VerbWorker::takeRound() {
    // One turn of each host waiting now, in turn order, but at most kStoredAloneTurnsPerRound
    // turns whose text is stored alone: the hosts left out keep their place, ahead of those
    // taken, for the next round. Each host taken takes its whole group (the texts that join the
    // round's commit, up to its next text stored alone, at most kVerbsPerCommit, the same for
    // every host): so a host that sends at an ordinary pace (the controller in a run) takes in a
    // round all it sent during the last, however many hosts flood, and never falls behind them
    // to be the host the bound in all drops from.
    const std::vector<uint32_t> order(turns_.begin(), turns_.end());
    const std::vector<bool> takes = pickStoredAlone(order);
    turns_.clear();
    for (size_t i = 0; i < order.size(); ++i)
        if (!takes[i]) turns_.push_back(order[i]);
    std::vector<Turn> round;
    round.reserve(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        if (takes[i]) round.push_back(takeTurn(order[i], kVerbsPerCommit));
    running_ = true;
    return round;
}

void VerbWorker::finish(std::vector<Turn>& round) {
    // The answer sinks go first: a TCP client is read again once its sink is gone.
    for (Turn& t : round)
        for (VerbJob& j : t.jobs) j.out.reset();
    {
        box::MutexLock g(mu_);
        for (Turn& t : round) {
            auto it = hosts_.find(t.sender);
            if (it == hosts_.end()) continue;
            it->second.running -= std::min(it->second.running, t.jobs.size());
            forgetIfIdle(t.sender);
        }
        running_ = false;
    }
    round.clear();
    room_.notify_all();
}

void VerbWorker::trimWhenDrained() {
    {
        box::MutexLock g(mu_);
        if (bytes_ > 0 || heldMost_ < kTrimAfter || !turns_.empty()) return;
        heldMost_ = 0;
        // The table of hosts a flood grew goes too.
        if (hosts_.empty()) std::unordered_map<uint32_t, Host>().swap(hosts_);
    }
    // What the drained jobs held is given back to the system, not kept for the next backlog.
    malloc_trim(0);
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
// screen), the name and the picture settings (with the output's colour).
struct GroupUndo {
    SAMPLE_VOWIN_S windows[kWindowCount];
    char name[QEL_NAME_SIZE];
    int picture[4];
};

void takeUndo(GroupUndo& u) QEL_REQUIRES(gVerbLock) {
    memcpy(u.windows, sample_vo_win_s, sizeof u.windows);
    const int picture[4] = {Luma, Contrast, Hue, Satuature};
    memcpy(u.picture, picture, sizeof picture);
    box::MutexLock g(gTextLock);
    copyText(u.name, sizeof u.name, decoder_Name.data());
}

// Puts back the picture settings a group changed, and the output's colour with them.
void putBackPicture(const GroupUndo& u) QEL_REQUIRES(gVerbLock) {
    const int now[4] = {Luma, Contrast, Hue, Satuature};
    if (memcmp(now, u.picture, sizeof now) == 0) return;
    Luma = u.picture[0];
    Contrast = u.picture[1];
    Hue = u.picture[2];
    Satuature = u.picture[3];
    qelDrvLib_Csc(u.picture[0], u.picture[1], u.picture[2], u.picture[3]);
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
    putBackPicture(u);
    box::MutexLock g(gTextLock);
    copyText(decoder_Name.data(), sizeof decoder_Name, u.name);
}

// The timed hides: they store nothing and are never refused, so a group whose commit failed
// leaves them acted and answered as they were.
bool storesNothing(devproto::V verb) {
    return verb == V::SetNormalHideParams || verb == V::SetMulHideParams;
}

// Runs a group of verbs (one host's or a round's, in order) with one commit for all their writes,
// then answers each. When that commit fails, what they changed is put back and each is run again
// alone, with its own store: a commit of one may land where the group's did not (room for one
// file, not for twelve), and each verb is judged against what is stored, not what a refused
// neighbour left in memory (a rename repeated behind a refused one stores again, and is refused
// again).
void runGroup(const std::vector<VerbJob*>& group, const VerbLockHeld& held)
    QEL_REQUIRES(gVerbLock) {
    const size_t n = group.size();
    GroupUndo undo;
    takeUndo(undo);
    std::vector<HeldAnswers> answers(n);
    bool landed;
    beginUrlGroup();
    {
        StoreChange change;
        for (size_t i = 0; i < n; ++i) group[i]->run(answers[i], &held);
        landed = change.commit();
        if (!landed) putBack(undo);
    }
    // The URLs are the slots' (and the main loop told) only now that they are stored.
    endUrlGroup(landed);
    for (size_t i = 0; i < n; ++i) {
        if (landed || storesNothing(group[i]->verb))
            answers[i].sendTo(*group[i]->out);
        else
            group[i]->run(*group[i]->out, &held);
    }
}

// The jobs at the head of a turn that take gVerbLock.
size_t lockedOf(const std::vector<VerbJob>& jobs) {
    size_t locked = 0;
    while (locked < jobs.size() && jobs[locked].takesVerbLock) ++locked;
    return locked;
}

// Runs the verbs that take gVerbLock, under one hold of it: those of group in one commit, or the
// one verb stored alone.
void runLocked(const std::vector<VerbJob*>& group) {
    box::MutexLock verb(gVerbLock);
    // The questions read what is stored until these verbs have stored (or put back) theirs.
    StoredChangeScope view;
    const VerbLockHeld held = verbLockHeld();
    VerbJob& first = *group.front();
    if (group.size() == 1 && !first.groupable) {
        first.run(*first.out, &held);
        return;
    }
    runGroup(group, held);
}

// The questions of a turn behind its verbs, once their store has landed and the lock is let go.
void runQuestions(std::vector<VerbJob>& jobs) {
    for (size_t i = lockedOf(jobs); i < jobs.size(); ++i) jobs[i].run(*jobs[i].out, nullptr);
}

}  // namespace

void VerbWorker::runRound(std::vector<Turn>& round) {
    // The groupable verbs of every turn, host after host, in one commit; then each turn's
    // questions; then the turns whose verb is stored alone, each with its own store.
    std::vector<VerbJob*> grouped;
    for (Turn& t : round) {
        const size_t locked = lockedOf(t.jobs);
        if (locked == 0 || !t.jobs.front().groupable) continue;
        for (size_t i = 0; i < locked; ++i) grouped.push_back(&t.jobs[i]);
    }
    if (!grouped.empty()) runLocked(grouped);
    for (Turn& t : round) {
        const size_t locked = lockedOf(t.jobs);
        if (locked > 0 && !t.jobs.front().groupable) runLocked({&t.jobs.front()});
        runQuestions(t.jobs);
    }
}

void VerbWorker::run() {
    for (;;) {
        std::vector<Turn> round;
        std::unordered_map<uint32_t, Host> dropped;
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
                byBytes_.clear();
                bytes_ = 0;
            }
            if (!turns_.empty()) round = takeRound();
        }
        drops_->say();
        dropped.clear();
        room_.notify_all();
        if (round.empty()) {
            trimWhenDrained();
            continue;
        }
        runRound(round);
        finish(round);
        trimWhenDrained();
    }
}

namespace {

box::Mutex gSharedWorkerLock;
std::weak_ptr<VerbWorker> gSharedWorker QEL_GUARDED_BY(gSharedWorkerLock);

}  // namespace

std::shared_ptr<VerbWorker> sharedVerbWorker() {
    // Taken first: the drop count's handle lock is not taken under this one.
    std::shared_ptr<DropCount> drops = sharedDropCount();
    box::MutexLock g(gSharedWorkerLock);
    std::shared_ptr<VerbWorker> w = gSharedWorker.lock();
    if (!w) {
        w = std::make_shared<VerbWorker>(std::move(drops));
        gSharedWorker = w;
    }
    return w;
}
