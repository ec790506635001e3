// The read-ahead of a reader.
#include "PacketFetch.h"

extern "C" {
#include <libavutil/time.h>
}

namespace {

// The read-ahead holds at most this much: a source that fills it delivers faster than it is
// shown, as a file does.
constexpr size_t kMaxBytes = 8u << 20;
constexpr size_t kMaxPackets = 4000;
constexpr int64_t kMaxSpanUs = 20000000;

}  // namespace

PacketFetch::PacketFetch(VideoState* is, AVFormatContext* ic, int video, AVRational tb,
                         int64_t stepUs)
    : is_(is), ic_(ic), video_(video), tb_(tb), delivery_(stepUs) {}

PacketFetch::~PacketFetch() {
    stop();
    for (Item& i : queue_) av_packet_free(&i.pkt);
}

int PacketFetch::interrupted(void* self) {
    const PacketFetch* f = static_cast<const PacketFetch*>(self);
    return f->quit_ || f->is_->abort_request ? 1 : 0;
}

void PacketFetch::start() {
    // Reads end on a stop of the slot, or on this one's own.
    ic_->interrupt_callback.callback = interrupted;
    ic_->interrupt_callback.opaque = this;
    thread_ = std::thread([this] { run(); });
}

void PacketFetch::stop() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        quit_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    ic_->interrupt_callback.callback = decode_interrupt_cb;
    ic_->interrupt_callback.opaque = is_;
}

bool PacketFetch::full() const {
    return bytes_ >= kMaxBytes || queue_.size() >= kMaxPackets || queuedSpan_ >= kMaxSpanUs;
}

bool PacketFetch::pop(Item* out, int waitMs) {
    std::unique_lock<std::mutex> lock(mu_);
    if (queue_.empty())
        cv_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return !queue_.empty(); });
    if (queue_.empty()) return false;
    *out = queue_.front();
    queue_.pop_front();
    bytes_ -= static_cast<size_t>(out->pkt->size);
    if (!queue_.empty() && out->us != kNoStamp) {
        const int64_t newest = queue_.back().us;
        queuedSpan_ = newest != kNoStamp ? newest - out->us : queuedSpan_;
    } else if (queue_.empty()) {
        queuedSpan_ = 0;
    }
    lock.unlock();
    cv_.notify_all();
    return true;
}

PacketFetch::State PacketFetch::state() {
    std::lock_guard<std::mutex> lock(mu_);
    return queue_.empty() ? state_ : State::Reading;
}

Delivery PacketFetch::delivery() {
    std::lock_guard<std::mutex> lock(mu_);
    return delivery_.now();
}

void PacketFetch::readAgain() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        delivery_.restart();
        state_ = State::Reading;
        again_ = true;
    }
    cv_.notify_all();
}

void PacketFetch::run() {
    AVPacket* pkt = av_packet_alloc();
    int64_t firstUs = kNoStamp;
    while (pkt != nullptr && !quit_ && !is_->abort_request) {
        {
            std::unique_lock<std::mutex> lock(mu_);
            if (full()) delivery_.filled();
            cv_.wait(lock,
                     [this] { return quit_ || (!full() && state_ == State::Reading) || again_; });
            again_ = false;
            if (quit_) break;
        }
        const int64_t t0 = av_gettime_relative();
        const int ret = av_read_frame(ic_, pkt);
        const int64_t at = av_gettime_relative();
        if (ret < 0) {
            const bool failed = ic_->pb != nullptr && ic_->pb->error != 0;
            const bool end = ret == AVERROR_EOF || (ic_->pb != nullptr && avio_feof(ic_->pb));
            if (failed || end) {
                std::lock_guard<std::mutex> lock(mu_);
                state_ = failed ? State::Failed : State::Ended;
                continue;
            }
            SDL_Delay(50);
            continue;
        }
        Item item{av_packet_alloc(), at, kNoStamp};
        if (item.pkt == nullptr) break;
        av_packet_move_ref(item.pkt, pkt);
        std::lock_guard<std::mutex> lock(mu_);
        delivery_.packetArrived(at, at - t0);
        if (item.pkt->stream_index == video_) {
            const bool decode = item.pkt->dts != AV_NOPTS_VALUE;
            const int64_t ts = decode ? item.pkt->dts : item.pkt->pts;
            const int64_t us =
                ts == AV_NOPTS_VALUE ? kNoStamp : av_rescale_q(ts, tb_, AVRational{1, 1000000});
            item.us = delivery_.videoArrived(us, decode, at);
            // The stamp span queued: from the oldest video packet waiting to the newest.
            for (const Item& q : queue_)
                if (q.us != kNoStamp) {
                    firstUs = q.us;
                    break;
                }
            queuedSpan_ = queue_.empty() || firstUs == kNoStamp ? 0 : item.us - firstUs;
        }
        bytes_ += static_cast<size_t>(item.pkt->size);
        queue_.push_back(item);
        cv_.notify_all();
    }
    av_packet_free(&pkt);
}
