// The decoder's end of the device protocol: command list, field splitter and UDP server.
#include "control/qelDecodeServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>
#include <system_error>
#include <thread>

#include "control/qelDecode.h"
#include "control/qelDecodeSettings.h"
#include "control/qelGet_ip.h"
#include "control/qelStoredView.h"
#include "display/qelStore.h"

void ReplySink::reply(const char* text) {
    reply(text, strlen(text), ReplyFrom::AckSocket);
}

void ReplySink::ack(devproto::V verb, bool ok) {
    const std::string t = devproto::ackReply(verb, ok);
    reply(t.data(), t.size(), ReplyFrom::AckSocket);
}

void ReplySink::replyWithoutAck(devproto::V verb) {
    const std::string t = std::string(devproto::wire(verb)) + devproto::kSucceed;
    reply(t.data(), t.size(), ReplyFrom::AckSocket);
}

namespace {

void cmdGetDecoders(char**, ReplySink& out) {
    broadCastSend();
    char t[QEL_DATAGRAM_MAX];
    int n = formatDiscovery(t, sizeof t);
    out.reply(t, static_cast<size_t>(n), ReplyFrom::AckSocket);
}

void cmdAreYouRaro(char**, ReplySink& out) {
    broadCastSendOrg();
    char t[QEL_DATAGRAM_MAX];
    int n = formatDiscoveryOrg(t, sizeof t);
    out.reply(t, static_cast<size_t>(n), ReplyFrom::AckSocket);
}

void cmdConnect(char**, ReplySink& out) {
    out.reply("connected");
    puts("connected");
}

}  // namespace

// The command list of both servers, in match order: a literal that begins a later one must stay
// below it. The shared protocol table names the transports each verb is served on; the split and
// URL verbs have forms of their own over TCP. A handler that takes no VerbLockHeld runs without
// gVerbLock.
using devproto::V;
const CommandRow kCommandRows[] = {
    {V::GetDecoders, 0, Target::None, kRowPlain, cmdGetDecoders},
    {V::AreYouRaro, 0, Target::None, kRowPlain, cmdAreYouRaro},
    {V::Connect, 0, Target::None, kRowPlain, cmdConnect},
    {V::SetReboot, 1, Target::Ip, kRowPlain, cmdReboot},
    {V::FlashLed, 1, Target::Ip, kRowPlain, cmdFlashLed},
    {V::ShowDevice, 1, Target::IpOrBroadcast, kRowPlain, cmdShowDevice},
    {V::SetRestoreFactory, 1, Target::Ip, kRowPlain, cmdRestoreFactory},
    {V::SetConnect, 1, Target::Ip, kRowPlain, cmdSetConnect},
    {V::SetRxDisplayIp, 1, Target::Ip, kRowPlain, cmdRxDisplayIp},
    {V::GetUrlParams, 2, Target::Ip, kRowPlain, cmdGetUrlParams},
    {V::SetSerialByNet, 4, Target::Ip, kRowPlain, cmdSerialByNet},
    {V::SetSerialParams, 8, Target::Ip, kRowPlain, cmdSerialParams},
    {V::SetSerialSend, 4, Target::Ip, kRowPlain, cmdSerialSend},
    {V::SetDecoderParams, 6, Target::Ip, kRowPlain, cmdDecoderParams},
    {V::SetCutEdgeParams, 3, Target::Ip, kRowPlain, cmdCutEdge},
    {V::SetDecoderName, 2, Target::Ip, kRowPlain, cmdDecoderName},
    {V::SetNetParams, 4, Target::Mac, kRowPlain, cmdNetParams},
    {V::SetNetAndNameParams, 5, Target::Mac, kRowPlain, cmdNetAndNameParams},
    {V::GetMac, 0, Target::None, kRowPlain, cmdGetMac},
    {V::SetMac, 1, Target::None, kRowPlain, cmdSetMac},
    {V::SetDecodersDisplayIp, 0, Target::None, kRowLayoutOnly, cmdDecodersDisplayIp},
    {V::SetSplitUndisParams, 3, Target::Ip, kRowLayoutOnly, cmdSplitUndisParams,
     cmdTcpSplitUndisParams},
    {V::SetSplitParams, 3, Target::Ip, kRowLayoutOnly, cmdSplitParams, cmdTcpSplitParams},
    {V::SetUrlParams, 3, Target::Ip, kRowLayoutOnly | kRowEmptyLast, cmdUrlParams, cmdTcpUrlParams},
    {V::SetLayerParams, 3, Target::Ip, kRowLayoutOnly, cmdLayerParams},
    {V::SetDisplayParams, 3, Target::Ip, kRowLayoutOnly, cmdDisplayParams},
    {V::SetClipParams, 8, Target::Ip, kRowLayoutOnly, cmdClipParams},
    {V::SetPosParams, 8, Target::Ip, kRowLayoutOnly, cmdPosParams},
    {V::SetVideoParams, 12, Target::Ip, kRowLayoutOnly, cmdVideoParams},
    {V::SetNormalHideParams, 3, Target::Ip, kRowLayoutOnly, cmdNormalHideParams},
    {V::SetMulHideParams, 2, Target::None, kRowPlain, cmdMulHideParams},
    {V::SetInternalCmd, 2, Target::Ip, kRowPlain, cmdInternalCmd},
    {V::SetHdmiOut, 2, Target::Ip, kRowPlain, cmdHdmiOut},
    {V::SetSysCmd, 2, Target::Ip, kRowFromStart, cmdSetSysCmd},
    {V::SetSyncMode, 1, Target::None, kRowLayoutOnly | kRowFromStart, cmdSetSyncMode},
    {V::SetSyncTimeOffset, 3, Target::Ip, kRowLayoutOnly | kRowFromStart, cmdSetSyncTimeOffset},
    {V::SetSyncTime, 4, Target::IpOrAllDecoder, kRowLayoutOnly | kRowFromStart, cmdSetSyncTime},
    {V::SetSplitPara, 3, Target::Ip, kRowLayoutOnly | kRowFromStart, cmdSetSplitPara},
    {V::SetUrlPara, 3, Target::Ip, kRowLayoutOnly | kRowFromStart, cmdSetUrlPara},
    {V::SetLayerPara, 3, Target::Ip, kRowLayoutOnly | kRowFromStart, cmdSetLayerPara},
    {V::SetDisplayPara, 3, Target::Ip, kRowLayoutOnly | kRowFromStart, cmdSetDisplayPara},
    {V::SetClipPara, 8, Target::Ip, kRowLayoutOnly | kRowFromStart, cmdSetClipPara},
    {V::SetPosPara, 8, Target::Ip, kRowLayoutOnly | kRowFromStart, cmdSetPosPara},
    {V::SetVideoPara, 12, Target::Ip, kRowLayoutOnly | kRowFromStart, cmdSetVideoPara},
};
const int kCommandRowCount = static_cast<int>(sizeof kCommandRows / sizeof kCommandRows[0]);

const CommandRow* matchCommand(const char* text) {
    return matchCommandOn(devproto::kUdp, text);
}

const CommandRow* matchCommandOn(unsigned transport, const char* text) {
    for (int i = 0; i < kCommandRowCount; ++i) {
        const CommandRow& r = kCommandRows[i];
        if ((r.transports & transport) == 0) continue;
        if (strncmp(text, r.literal, strlen(r.literal)) != 0) continue;
        if (r.layoutOnly && layoutCode != kWindowLayout) continue;
        return &r;
    }
    return nullptr;
}

int splitFields(char* text, size_t len, size_t start, int n, char** str) {
    str[0] = text;
    int found = 0;
    for (size_t i = start; i < len && found < n; ++i) {
        if (text[i] != ' ') continue;
        text[i] = 0;
        str[++found] = &text[i + 1];
        if (i + 1 >= len) return -1;
    }
    return found;
}

namespace {

// The controller ends some texts in a blank and a line end ("config qel set rx display ip
// 10.77.0.2 \n"), which a command of one field keeps in its address: the address is read
// without its trailing blanks and line ends. nullptr for a field too long to be an address.
const char* trimmedAddress(const char* field, char* buf, size_t size) {
    if (field == nullptr) return nullptr;
    size_t n = strlen(field);
    while (n > 0 && strchr(" \t\r\n", field[n - 1]) != nullptr) --n;
    if (n >= size) return nullptr;
    memcpy(buf, field, n);
    buf[n] = 0;
    return buf;
}

}  // namespace

bool targetMatches(Target target, const char* field) {
    if (target == Target::None || target == Target::Mac) return true;  // MACs: the verbs compare
    char buf[64];
    const char* field1 = trimmedAddress(field, buf, sizeof buf);
    if (field1 == nullptr) return false;
    switch (target) {
        case Target::IpOrBroadcast:
            if (strcmp(field1, "255.255.255.255") == 0) return true;
            return isOwnAddress(field1);
        case Target::IpOrAllDecoder:
            if (strcmp(field1, "ALLDECODER") == 0) return true;
            return isOwnAddress(field1);
        default:
            return isOwnAddress(field1);
    }
}

bool fieldInt(const char* field, int* v) {
    if (field == nullptr) return false;
    char* end = nullptr;
    errno = 0;
    long n = strtol(field, &end, 10);
    // A number too big for an int is refused rather than wrapped into a value it never was.
    if (end == field || errno == ERANGE || n < INT_MIN || n > INT_MAX) return false;
    *v = static_cast<int>(n);
    return true;
}

int fieldNumber(const char* field) {
    int v;
    return fieldInt(field, &v) ? v : -1;
}

void handleCommand(char* text, ReplySink& out) {
    handleCommandOn(devproto::kUdp, text, out);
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

VerbWorker::VerbWorker() : thread_([this] { run(); }) {}

VerbWorker::~VerbWorker() {
    std::unordered_map<uint32_t, Host> dropped;
    {
        std::lock_guard<std::mutex> g(mu_);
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
        std::lock_guard<std::mutex> g(mu_);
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
    std::lock_guard<std::mutex> g(mu_);
    auto it = hosts_.find(sender);
    return it == hosts_.end() ? 0
                              : static_cast<int>(it->second.waiting.size() + it->second.running);
}

void VerbWorker::settle() {
    std::unique_lock<std::mutex> g(mu_);
    // The worker drops what waits within half a second of loop being cleared; the verb running
    // is waited for whole, since it may still answer through the server's sockets.
    room_.wait(g, [this] { return stop_ || (!loop && !running_ && hosts_.empty()); });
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
    while (!h.waiting.empty() && !h.waiting.front().locked) {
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
        std::lock_guard<std::mutex> g(mu_);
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
    while (locked < batch.size() && batch[locked].locked) ++locked;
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
            std::unique_lock<std::mutex> g(mu_);
            // Wakes twice a second to see loop cleared and to say the drops counted.
            wake_.wait_for(g, std::chrono::milliseconds(500),
                           [this] { return stop_ || !turns_.empty(); });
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

std::shared_ptr<VerbWorker> sharedVerbWorker() {
    static std::mutex mu;
    static std::weak_ptr<VerbWorker> shared;
    std::lock_guard<std::mutex> g(mu);
    std::shared_ptr<VerbWorker> w = shared.lock();
    if (!w) {
        w = std::make_shared<VerbWorker>();
        shared = w;
    }
    return w;
}

void DropLog::note(const char* why, long count) {
    {
        std::lock_guard<std::mutex> g(mu_);
        count_ += count;
        why_ = why;
    }
    flush();
}

void DropLog::flush() {
    std::lock_guard<std::mutex> g(mu_);
    const auto now = std::chrono::steady_clock::now();
    if (count_ == 0 || now - said_ < std::chrono::seconds(1)) return;
    printf("%s: %ld datagrams dropped (%s)\n", what_, count_, why_);
    count_ = 0;
    said_ = now;
}

namespace {

// Copies the cut text for the worker, its fields at the same places, and queues the handler.
bool postVerb(VerbWorker& worker, const CommandRow& row, const VerbHandler& handler, char* text,
              size_t len, char** str, int n, std::shared_ptr<ReplySink> later, size_t bound) {
    auto copy = std::make_shared<std::vector<char>>(text, text + len);
    copy->push_back(0);
    size_t at[QEL_MAX_FIELDS + 1] = {0};
    for (int i = 0; i <= n; ++i) at[i] = static_cast<size_t>(str[i] - text);
    VerbJob job;
    job.verb = row.verb;
    job.sender = later->sender();
    job.locked = handler.free == nullptr;
    job.groupable = job.locked && groupsItsStore(row.verb);
    job.run = [copy, at, n, handler](ReplySink& out, const VerbLockHeld* held) {
        char* fields[QEL_MAX_FIELDS + 1] = {nullptr};
        for (int i = 0; i <= n; ++i) fields[i] = &(*copy)[at[i]];
        if (held != nullptr)
            handler.locked(fields, out, *held);
        else
            handler.free(fields, out);
    };
    job.out = std::move(later);
    return worker.post(std::move(job), bound);
}

}  // namespace

bool handleCommandOn(unsigned transport, char* text, ReplySink& out, VerbWorker* worker) {
    const CommandRow* row = matchCommandOn(transport, text);
    if (row == nullptr) return false;
    const VerbHandler handler = row->handlerOn(transport);
    if (!handler.served()) return false;
    size_t len = strnlen(text, QEL_DATAGRAM_MAX);
    char* str[QEL_MAX_FIELDS + 1] = {nullptr};
    int n = row->fields > QEL_MAX_FIELDS ? QEL_MAX_FIELDS : row->fields;
    int found = splitFields(text, len, row->fromStart ? 0 : strlen(row->literal), n, str);
    // A text ending in the blank before its last field has that field empty.
    if (found < 0 && row->emptyLast && n > 0 && str[n] != nullptr) found = n;
    if (found < n) return false;
    if (n > 0 && row->target != Target::None && !targetMatches(row->target, str[1])) return false;
    if (row->target == Target::Mac && str[1][0] == 0) return false;
    // A UDP sender cannot be held back without holding back every other: past its bound its
    // texts are dropped. A TCP client is not read while its text waits, so it needs none.
    const size_t bound = transport == devproto::kUdp ? kHostVerbsBound : 0;
    if (handler.free != nullptr) {
        // A question of a sender whose changes still wait on the worker answers after them;
        // any other is answered at once, from what is stored.
        std::shared_ptr<ReplySink> later;
        if (worker != nullptr && worker->pendingFor(out.sender()) > 0) later = out.detached();
        if (!later) {
            handler.free(str, out);
            return true;
        }
        return postVerb(*worker, *row, handler, text, len, str, n, std::move(later), bound);
    }
    std::shared_ptr<ReplySink> later = worker != nullptr ? out.detached() : nullptr;
    if (!later) {
        // One command at a time, whichever server took it: its change, the screen, the files
        // and its answer form one step that no other command or stream reader sees half done.
        box::MutexLock verb(gVerbLock);
        StoredChangeScope view;
        handler.locked(str, out, verbLockHeld());
        return true;
    }
    return postVerb(*worker, *row, handler, text, len, str, n, std::move(later), bound);
}

namespace {

std::atomic<int> gBackgroundJobs[2]{{0}, {0}};

}  // namespace

bool runInBackground(std::function<void()> job, Background kind) {
    std::atomic<int>& running = gBackgroundJobs[kind == Background::FileRead ? 0 : 1];
    if (running.fetch_add(1) >= kBackgroundJobs) {
        --running;
        return false;
    }
    try {
        std::thread([job = std::move(job), &running] {
            job();
            --running;
        }).detach();
    } catch (const std::system_error&) {
        --running;
        return false;
    }
    return true;
}

bool bindAnyAddress(int fd, int port) {
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    return bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

namespace {

class UdpReplySink : public ReplySink {
public:
    UdpReplySink(int cmdFd, int ackFd, const sockaddr_in& to)
        : cmdFd_(cmdFd), ackFd_(ackFd), to_(to) {}
    void reply(const char* data, size_t len, ReplyFrom from) override {
        sendto(from == ReplyFrom::AckSocket ? ackFd_ : cmdFd_, data, len, 0,
               reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
    }
    using ReplySink::reply;
    std::shared_ptr<ReplySink> detached() const override {
        return std::make_shared<UdpReplySink>(*this);
    }
    uint32_t sender() const override { return to_.sin_addr.s_addr; }

private:
    int cmdFd_, ackFd_;
    sockaddr_in to_;
};

int boundSocket(int port, const char* socketError) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        fprintf(stderr, "%s\n", socketError);
        exit(1);
    }
    int on = 1;
    // Replies to a broadcast question go back to where it came from, which may be a broadcast.
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    if (!bindAnyAddress(fd, port)) {
        fprintf(stderr, "bind error\n");
        exit(1);
    }
    return fd;
}

}  // namespace

ssize_t receiveDatagram(int fd, char* buf, size_t max, sockaddr_in* from, const char* what,
                        DropLog* drops, uint32_t* lost) {
    iovec iov{buf, max};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint32_t))];
    msghdr m;
    memset(&m, 0, sizeof m);
    m.msg_name = from;
    m.msg_namelen = sizeof *from;
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = lost != nullptr ? control : nullptr;
    m.msg_controllen = lost != nullptr ? sizeof control : 0;
    // MSG_TRUNC makes the receive tell the datagram's whole length, so a longer one is seen.
    ssize_t n = recvmsg(fd, &m, MSG_TRUNC);
    if (n < 0) return n;
    for (cmsghdr* c = lost != nullptr ? CMSG_FIRSTHDR(&m) : nullptr; c != nullptr;
         c = CMSG_NXTHDR(&m, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL)
            memcpy(lost, CMSG_DATA(c), sizeof *lost);
    if (static_cast<size_t>(n) <= max) return n;
    if (drops != nullptr)
        drops->note("longer than a command");
    else
        printf("%s: datagram of %zd bytes dropped, at most %zu are taken\n", what, n, max);
    return -2;
}

void udpServe(int cmdFd, int ackFd) {
    // A receive wakes at least twice a second so that the thread sees loop cleared.
    timeval tv{0, 500 * 1000};
    setsockopt(cmdFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // Room for a burst that comes faster than the server reads. Past the kernel's cap only a
    // privileged process may go; otherwise the capped size is taken, quietly.
    const int rcvbuf = kUdpReceiveBuffer;
    if (setsockopt(cmdFd, SOL_SOCKET, SO_RCVBUFFORCE, &rcvbuf, sizeof rcvbuf) != 0)
        setsockopt(cmdFd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    // Each datagram then carries the kernel's count of those it had no room for.
    int on = 1;
    setsockopt(cmdFd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
    uint32_t lostSeen = 0, lost = 0;
    // One byte more than a datagram may hold, so that the text is always terminated.
    char buffer[QEL_DATAGRAM_MAX + 1];
    int errors = 0;
    DropLog drops("udp 8888"), overflows("udp 8888");
    // The verbs that take gVerbLock run there, each host's in the order they came, the hosts in
    // turn; it has let go of this server's sockets before they are closed. The socket is read
    // whatever waits there: a host past its bound loses its own texts, no other host's.
    std::shared_ptr<VerbWorker> worker = sharedVerbWorker();
    while (loop) {
        drops.flush();
        overflows.flush();
        memset(buffer, 0, sizeof buffer);
        sockaddr_in their_addr;
        ssize_t n = receiveDatagram(cmdFd, buffer, QEL_DATAGRAM_MAX, &their_addr, "udp 8888",
                                    &drops, &lost);
        if (lost != lostSeen) {
            overflows.note("no room in the receive buffer", static_cast<long>(lost - lostSeen));
            lostSeen = lost;
        }
        // A datagram longer than the buffer is dropped whole rather than cut.
        if (n == -2) continue;
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            // A receive error does not end the service: try again, pausing when it repeats.
            fprintf(stderr, "recvfrom error: %s\n", strerror(errno));
            if (++errors > 3) usleep(200 * 1000);
            continue;
        }
        errors = 0;
        buffer[n] = 0;
        UdpReplySink sink(cmdFd, ackFd, their_addr);
        handleCommandOn(devproto::kUdp, buffer, sink, worker.get());
    }
    worker->settle();
}

int udp_thread(void*) {
    int cmdFd = boundSocket(QEL_CMD_PORT, "socket error");
    printf("setup udp with port: %d!\n", QEL_CMD_PORT);
    int ackFd = boundSocket(QEL_ACK_PORT, "socketack error");
    puts("setup udp with port: 8887!");
    udpServe(cmdFd, ackFd);
    close(cmdFd);
    close(ackFd);
    return 0;
}
