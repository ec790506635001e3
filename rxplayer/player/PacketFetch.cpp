// The read-ahead of a reader.
#include "PacketFetch.h"

#include <malloc.h>

#include <algorithm>

extern "C" {
#include <libavutil/time.h>
}

namespace {

// The reader waiting is woken once this many packets are queued, or sooner when the input has
// nothing more buffered (the next read waits for the source).
constexpr size_t kBatch = 16;

// A read again from the start whose first video packet is this far past the input's first
// key picture, or half as far as the input's pictures reached, went back elsewhere (a seek the
// input cannot make lands near the end).
constexpr int64_t kLandingUs = 2000000;

// The packets of all the read-aheads come and go in the allocator's few shared heaps (see
// M_ARENA_MAX): a live playlist's segment, read at once and played out over its length, or a
// burst, leaves free pages among packets still held, which the heaps keep. Every few seconds
// one read-ahead's thread gives the free pages of every heap back to the system (18 live
// playlists of a 14 Mbit/s stream: up to 17 MB at a time). Only what is freed is given back.
constexpr int64_t kGiveBackUs = 5000000;

void giveBackFreed() {
    static std::atomic<int64_t> last{0};
    const int64_t now = av_gettime_relative();
    int64_t then = last.load();
    if (now - then < kGiveBackUs || !last.compare_exchange_strong(then, now)) return;
    malloc_trim(0);
}

}  // namespace

PacketFetch::PacketFetch(VideoState* is, AVFormatContext* ic, int video, AVRational tb,
                         int64_t stepUs, SourceKind kind, bool ownThread, bool skipsBursts)
    : is_(is),
      ic_(ic),
      video_(video),
      tb_(tb),
      ownThread_(ownThread),
      skipsBursts_(skipsBursts),
      delivery_(stepUs, kind) {}

PacketFetch::~PacketFetch() {
    stop();
    for (Item& i : queue_) av_packet_free(&i.pkt);
    av_packet_free(&scratch_);
}

int PacketFetch::interrupted(void* self) {
    PacketFetch* f = static_cast<PacketFetch*>(self);
    if (f->quit_ || f->is_->abort_request) return 1;
    // Read again after an end, the stamps reached the span of the pass before and nothing more
    // came: the input is at its end, whether it says so or not.
    const int64_t span = f->endSpanUs_, first = f->passFirstUs_, last = f->passLastUs_;
    if (span < 0 || first == kNoStamp || last - first < span - kEndMarginUs) return 0;
    if (av_gettime_relative() - f->lastReadAt_ < kQuietEndUs) return 0;
    f->quietEnd_ = true;
    return 1;
}

void PacketFetch::start() {
    // Reads end on a stop of the slot, or on this one's own.
    ic_->interrupt_callback.callback = interrupted;
    ic_->interrupt_callback.opaque = this;
    scratch_ = av_packet_alloc();
    if (ownThread_) thread_ = std::thread([this] { run(); });
}

void PacketFetch::stop() {
    {
        box::MutexLock lock(mu_);
        quit_ = true;
    }
    fetchCv_.notify_all();
    if (thread_.joinable()) thread_.join();
    ic_->interrupt_callback.callback = decode_interrupt_cb;
    ic_->interrupt_callback.opaque = is_;
}

PacketFetch::Fill PacketFetch::fillNow() const {
    Fill f;
    f.bytes = bytes_;
    f.packets = queue_.size();
    f.spanUs = stamps_.size() >= 2 ? stamps_.back() - stamps_.front() : 0;
    return f;
}

PacketFetch::Fill PacketFetch::fill() {
    box::MutexLock lock(mu_);
    return fillNow();
}

int64_t PacketFetch::heldUs() {
    box::MutexLock lock(mu_);
    return heldUs_;
}

bool PacketFetch::skippedAFile() {
    box::MutexLock lock(mu_);
    return skipped_ && delivery_.knownFile();
}

// A source that says nothing of itself (an endless HTTP body) may be a live one whose server
// sends its last seconds first, more of them than the read-ahead holds: held full, its reads
// would wait for its reader, which plays the burst at 1x (and a server that finds its client
// not reading drops it), so its end, and the source's live pace after it, would never be seen.
// Until it is told live or a file, its full read-ahead drops its oldest packets instead, up to
// a key picture once half of it has gone, and reads on: a live source's burst is skipped as it
// would be once found live; a file found so has its start read again (skippedAFile).
void PacketFetch::dropOldest() {
    while (!queue_.empty()) {
        Item& i = queue_.front();
        if (i.pkt->stream_index == video_ && (i.pkt->flags & AV_PKT_FLAG_KEY) && roomAgain()) break;
        bytes_ -= static_cast<size_t>(i.pkt->size);
        if (i.us != kNoStamp && !stamps_.empty()) stamps_.pop_front();
        av_packet_free(&i.pkt);
        queue_.pop_front();
    }
    skipped_ = true;
    if (queue_.empty()) {
        skipNext_ = true;
    } else {
        queue_.front().skipped = true;
    }
}

bool PacketFetch::full(const Fill& f, bool file) {
    return f.bytes >= (file ? kFileBytes : kMaxBytes) || f.packets >= kMaxPackets ||
           f.spanUs >= (file ? kFileSpanUs : kMaxSpanUs);
}

// A full read-ahead reads again once half of it has gone to the reader: one wake-up of the
// thread for many packets.
bool PacketFetch::roomAgain(const Fill& f, bool file) {
    return f.bytes < (file ? kFileBytes : kMaxBytes) / 2 && f.packets < kMaxPackets / 2 &&
           f.spanUs < (file ? kFileSpanUs : kMaxSpanUs) / 2;
}

bool PacketFetch::wakeReader() const {
    if (!readerWaits_) return false;
    const AVIOContext* pb = ic_->pb;
    return queue_.size() >= kBatch || pb == nullptr || pb->buf_ptr >= pb->buf_end;
}

bool PacketFetch::pop(Item* out, int waitMs) {
    if (!ownThread_) readForReader();
    box::UniqueLock lock(mu_);
    if (queue_.empty()) {
        readerWaits_ = true;
        lock.waitFor(readerCv_, std::chrono::milliseconds(waitMs),
                     [this]() QEL_REQUIRES(mu_) { return !queue_.empty(); });
        readerWaits_ = false;
    }
    if (queue_.empty()) return false;
    *out = queue_.front();
    queue_.pop_front();
    bytes_ -= static_cast<size_t>(out->pkt->size);
    if (out->us != kNoStamp && !stamps_.empty()) stamps_.pop_front();
    const bool wake = held_ && state_ == State::Reading && roomAgain();
    lock.unlock();
    if (wake) fetchCv_.notify_one();
    return true;
}

PacketFetch::State PacketFetch::state() {
    box::MutexLock lock(mu_);
    return queue_.empty() ? state_ : State::Reading;
}

Delivery PacketFetch::delivery() {
    box::MutexLock lock(mu_);
    return delivery_.now();
}

void PacketFetch::restartAfterSeek(bool exact) {
    {
        box::MutexLock lock(mu_);
        delivery_.restart();
        state_ = State::Reading;
        again_ = true;
        exact_ = exact;
        passFirstUs_ = passLastUs_ = kNoStamp;
        quietEnd_ = false;
    }
    fetchCv_.notify_all();
}

void PacketFetch::declareRecording() {
    box::MutexLock lock(mu_);
    delivery_.declareRecording();
}

void PacketFetch::push(AVPacket* pkt, int64_t at, int64_t waited) {
    box::UniqueLock lock(mu_);
    // The delivery on the clock of the time this thread was free to read: a source that is
    // only read as fast as its reader takes it (a file) is not taken for one that comes at
    // that pace (a live source).
    const int64_t free = at - heldUs_;
    delivery_.packetArrived(free, waited);
    Item item{pkt, at, kNoStamp, skipNext_};
    skipNext_ = false;
    otherVideo(pkt, free);
    if (pkt->stream_index == video_) {
        videoFreeAt_ = free;
        otherVideo_ = 0;
        const bool decode = pkt->dts != AV_NOPTS_VALUE;
        const int64_t ts = decode ? pkt->dts : pkt->pts;
        const int64_t us =
            ts == AV_NOPTS_VALUE ? kNoStamp : av_rescale_q(ts, tb_, AVRational{1, 1000000});
        if (landing_ && us != kNoStamp && firstUs_ != kNoStamp && us - firstUs_ > landingUs()) {
            // Read again, the input is near its end, not at its start: it cannot go back.
            state_ = State::Missed;
            av_packet_free(&pkt);
            return;
        }
        landing_ = false;
        if (us != kNoStamp &&
            (firstUs_ == kNoStamp || (!firstKey_ && (pkt->flags & AV_PKT_FLAG_KEY)))) {
            // A seek to the start lands on the first key picture: the file may start before it.
            firstUs_ = us;
            firstKey_ = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
        }
        if (us != kNoStamp && (lastUs_ == kNoStamp || us > lastUs_)) lastUs_ = us;
        if (us != kNoStamp && passFirstUs_ == kNoStamp) passFirstUs_ = us;
        if (us != kNoStamp && (passLastUs_ == kNoStamp || us > passLastUs_)) passLastUs_ = us;
        lastReadAt_ = at;
        item.us = delivery_.videoArrived(us, decode, at, free);
        stamps_.push_back(item.us);
    }
    bytes_ += static_cast<size_t>(pkt->size);
    queue_.push_back(item);
    const bool wake = wakeReader();
    lock.unlock();
    if (wake) readerCv_.notify_one();
}

// Packets of streams other than the chosen ones come only for streams found after the open
// (the others are discarded): a live TS whose tables now name another video stream. Its
// chosen video gone quiet while the other's pictures flow, it is opened again at once, rather
// than its last picture frozen until the loss check sees no picture twice. A recording's end,
// a stall, or new sound streams are no switch; nor is a file, read as fast as it is played.
void PacketFetch::otherVideo(const AVPacket* pkt, int64_t free) {
    if (pkt->stream_index == video_ || switchSeen_ || delivery_.knownFile()) return;
    const unsigned i = static_cast<unsigned>(pkt->stream_index);
    if (i >= ic_->nb_streams || ic_->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return;
    otherVideo_++;
    if (videoFreeAt_ == kNoStamp || free - videoFreeAt_ < kSwitchUs) return;
    if (otherVideo_ < kSwitchPackets) return;
    switchSeen_ = true;
    switched_ = true;
}

int64_t PacketFetch::landingUs() const {
    if (exact_) return 0;
    const int64_t reach = lastUs_ != kNoStamp ? lastUs_ - firstUs_ : 0;
    return reach > 0 ? std::min(kLandingUs, reach / 2) : kLandingUs;
}

void PacketFetch::run() {
    while (!quit_ && !is_->abort_request) {
        {
            box::UniqueLock lock(mu_);
            if (state_ == State::Reading && full() && dropsWhenFull()) dropOldest();
            if (full() || state_ != State::Reading) {
                // Held by a full read-ahead, or after the end until the input is read again.
                const int64_t from = av_gettime_relative();
                held_ = true;
                if (readerWaits_) readerCv_.notify_one();
                lock.wait(fetchCv_, [this]() QEL_REQUIRES(mu_) {
                    return quit_ || again_ || (state_ == State::Reading && roomAgain());
                });
                held_ = false;
                heldUs_ += av_gettime_relative() - from;
            }
            if (again_) landing_ = true;
            again_ = false;
            if (quit_) break;
        }
        if (!readOne(scratch_)) break;
        giveBackFreed();
    }
}

void PacketFetch::readForReader() {
    {
        box::MutexLock lock(mu_);
        if (!queue_.empty() || state_ != State::Reading || quit_) return;
        if (again_) landing_ = true;
        again_ = false;
    }
    readOne(scratch_);
}

bool PacketFetch::readOne(AVPacket* pkt) {
    AVPacket* item = pkt != nullptr ? av_packet_alloc() : nullptr;
    if (item == nullptr) return false;
    const int64_t t0 = av_gettime_relative();
    const int ret = av_read_frame(ic_, pkt);
    const int64_t at = av_gettime_relative();
    if (ret < 0) {
        av_packet_free(&item);
        // A read ended at a quiet end left the interrupt as its error: no failure.
        const bool quiet = quietEnd_.exchange(false);
        if (quiet && ic_->pb != nullptr) ic_->pb->error = 0;
        const bool failed = ic_->pb != nullptr && ic_->pb->error != 0;
        const bool end = quiet || ret == AVERROR_EOF || (ic_->pb != nullptr && avio_feof(ic_->pb));
        if (failed || end) {
            box::MutexLock lock(mu_);
            // Read again and at its end or failing at once: it did not go back either (a
            // Matroska input without ranges sought back past its read buffer fails its read).
            state_ = landing_ ? State::Missed : failed ? State::Failed : State::Ended;
            if (end) delivery_.ended();
            // The span this pass reached: a pass after it that reaches it again and gets
            // nothing more is at its end.
            const int64_t first = passFirstUs_, last = passLastUs_;
            if (end && first != kNoStamp && last - first > endSpanUs_) endSpanUs_ = last - first;
            // (Not again while the reader seeks back, which the interrupt also watches.)
            passFirstUs_ = passLastUs_ = kNoStamp;
            if (readerWaits_) readerCv_.notify_one();
        } else if (ownThread_) {
            SDL_Delay(50);
        }
        return true;
    }
    av_packet_move_ref(item, pkt);
    push(item, at, at - t0);
    return true;
}
