// Decoding what the decode channels are sent, in software, so that the output can be shown as
// a picture. Each channel that is fed while decoding is on gets a worker thread of its own;
// the stream calls only hand it a copy of the packet, so decoding never holds up the platform.
// Each decoded picture is marked with the fed frame that brought it out of the decoder, and
// goes on the screen only once the output model has shown that frame: the screen shows what
// the output shows, no earlier. The picture on screen is kept as it is and turned into RGB
// only when a picture of the output asks for it.
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "SimInternal.h"

namespace qelsim {
namespace detail {

namespace {

// Packets waiting for a worker that falls this far behind are dropped; the decoder starts
// again at the next picture it can decode on its own.
constexpr size_t kMaxWaitingPackets = 256;
// Decoded pictures the output has not reached yet, at most: more than its stream buffer holds.
constexpr size_t kMaxPending = 40;

struct Packet {
    std::vector<uint8_t> data;
    int creation = 0;
    int type = 0;
    uint64_t seq = 0;
    bool drain = false;  // the stream's end: the decoder gives out what it holds
};

struct Picture {
    AVFrame* frame;
    uint64_t seq;  // the fed frame whose decoding gave it
};

struct ChannelDecoder {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<Packet> packets;
    bool started = false;
    bool flush = false;           // the worker drops what it holds before the next packet
    uint64_t generation = 0;      // advances when the channel ends; older frames are not kept
    std::deque<Picture> pending;  // decoded, the output not yet there
    uint64_t shown = 0;           // the frame the output model showed last
    AVFrame* latest = nullptr;    // the newest picture the output has reached
    uint64_t latestSeq = 0;       // its frame
    uint64_t latestCount = 0;     // counts the pictures that were latest
    uint64_t made = 0;            // pictures decoded since the channel was created
    bool injected = false;        // rgb was set by a test and is shown as it is
    uint64_t drainsDone = 0;      // ends of stream the worker has taken
    uint64_t drained = 0;         // the pictures the last of them gave out
    std::condition_variable drainCv;
    std::shared_ptr<const RgbPicture> rgb;
    uint64_t rgbCount = 0;      // the latest picture rgb was made from
    SwsContext* sws = nullptr;  // used under mu
};

ChannelDecoder* decoders() {
    static ChannelDecoder* all = new ChannelDecoder[VDEC_MAX_CHN_NUM];
    return all;
}

// Makes the oldest pending picture the latest (d.mu held).
void promoteFront(ChannelDecoder& d) {
    if (!d.latest) d.latest = av_frame_alloc();
    av_frame_unref(d.latest);
    av_frame_move_ref(d.latest, d.pending.front().frame);
    av_frame_free(&d.pending.front().frame);
    d.latestSeq = d.pending.front().seq;
    d.latestCount++;
    d.injected = false;
    d.pending.pop_front();
}

// Every pending picture the output has reached goes, the newest of them becoming the latest;
// pictures past the bound go too (d.mu held).
void catchUp(ChannelDecoder& d, uint64_t upTo) {
    while (!d.pending.empty() && (d.pending.front().seq <= upTo || d.pending.size() > kMaxPending))
        promoteFront(d);
}

void dropPictures(ChannelDecoder& d) {
    for (Picture& p : d.pending) av_frame_free(&p.frame);
    d.pending.clear();
    if (d.latest) av_frame_unref(d.latest);
    d.latestSeq = 0;
    d.latestCount++;
    d.rgbCount = d.latestCount;
    d.rgb.reset();
    d.injected = false;
}

AVCodecContext* openCodec(int type) {
    AVCodecID id = type == PT_H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_MJPEG;
    const AVCodec* codec = avcodec_find_decoder(id);
    if (!codec) return nullptr;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx) return nullptr;
    // One thread per channel, and the cheaper decode: the picture is only looked at.
    ctx->thread_count = 1;
    ctx->skip_loop_filter = AVDISCARD_ALL;
    ctx->flags2 |= AV_CODEC_FLAG2_FAST;
    if (avcodec_open2(ctx, codec, nullptr) < 0) avcodec_free_context(&ctx);
    return ctx;
}

// The end of the stream: the pictures the decoder still holds, marked with the fed frames
// seq, seq + 1 ..., then the decoder takes a new stream.
void drain(ChannelDecoder& d, AVCodecContext* ctx, AVFrame* frame, uint64_t seq,
           uint64_t generation) {
    uint64_t n = 0;
    if (ctx != nullptr && avcodec_send_packet(ctx, nullptr) == 0) {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            std::lock_guard<std::mutex> l(d.mu);
            AVFrame* kept = d.generation == generation ? av_frame_alloc() : nullptr;
            if (!kept) {
                av_frame_unref(frame);
                continue;
            }
            av_frame_move_ref(kept, frame);
            d.pending.push_back(Picture{kept, seq + n});
            n++;
            d.made++;
            catchUp(d, d.shown);
        }
        avcodec_flush_buffers(ctx);
    }
    std::lock_guard<std::mutex> l(d.mu);
    d.drained = n;
    d.drainsDone++;
    d.drainCv.notify_all();
}

void work(int chn) {
    ChannelDecoder& d = decoders()[chn];
    AVCodecContext* ctx = nullptr;
    int creation = -1, type = -1;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (!pkt || !frame) return;
    for (;;) {
        Packet p;
        uint64_t generation;
        bool flush;
        {
            std::unique_lock<std::mutex> l(d.mu);
            d.cv.wait(l, [&] { return !d.packets.empty() || d.flush; });
            flush = d.flush;
            d.flush = false;
            if (d.packets.empty()) {
                if (ctx) avcodec_flush_buffers(ctx);
                continue;
            }
            p = std::move(d.packets.front());
            d.packets.pop_front();
            generation = d.generation;
        }
        if (p.creation != creation || p.type != type) {
            avcodec_free_context(&ctx);
            ctx = openCodec(p.type);
            creation = p.creation;
            type = p.type;
        } else if (flush && ctx) {
            avcodec_flush_buffers(ctx);
        }
        if (p.drain) {
            drain(d, ctx, frame, p.seq, generation);
            continue;
        }
        if (!ctx) continue;
        pkt->data = p.data.data();
        pkt->size = static_cast<int>(p.data.size());
        if (avcodec_send_packet(ctx, pkt) < 0) continue;
        while (avcodec_receive_frame(ctx, frame) == 0) {
            std::lock_guard<std::mutex> l(d.mu);
            if (d.generation != generation) {
                av_frame_unref(frame);
                continue;
            }
            AVFrame* kept = av_frame_alloc();
            if (!kept) {
                av_frame_unref(frame);
                continue;
            }
            av_frame_move_ref(kept, frame);
            d.pending.push_back(Picture{kept, p.seq});
            d.made++;
            catchUp(d, d.shown);
        }
    }
}

// The latest picture as RGB (d.mu held).
std::shared_ptr<const RgbPicture> toRgb(ChannelDecoder& d) {
    if (!d.latest || d.latestCount == d.rgbCount) return d.rgb;
    const AVFrame* f = d.latest;
    d.rgbCount = d.latestCount;
    if (f->width <= 0 || f->height <= 0) return d.rgb;
    AVPixelFormat fmt = static_cast<AVPixelFormat>(f->format);
    // The JPEG decoder's full-range formats, as their plain names.
    if (fmt == AV_PIX_FMT_YUVJ420P) fmt = AV_PIX_FMT_YUV420P;
    if (fmt == AV_PIX_FMT_YUVJ422P) fmt = AV_PIX_FMT_YUV422P;
    if (fmt == AV_PIX_FMT_YUVJ444P) fmt = AV_PIX_FMT_YUV444P;
    d.sws = sws_getCachedContext(d.sws, f->width, f->height, fmt, f->width, f->height,
                                 AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
    if (!d.sws) return d.rgb;
    auto pic = std::make_shared<RgbPicture>();
    pic->width = static_cast<uint32_t>(f->width);
    pic->height = static_cast<uint32_t>(f->height);
    pic->rgb.assign(static_cast<size_t>(pic->width) * pic->height * 3, 0);
    uint8_t* dst[1] = {pic->rgb.data()};
    int dstStride[1] = {static_cast<int>(pic->width * 3)};
    sws_scale(d.sws, f->data, f->linesize, 0, f->height, dst, dstStride);
    d.rgb = pic;
    return d.rgb;
}

}  // namespace

bool decodingOn() {
    const char* v = getenv("QEL_SIM_DECODE");
    return v && strcmp(v, "1") == 0;
}

void decodeFeed(int chn, int creation, int type, const uint8_t* data, uint32_t len, uint64_t seq) {
    if (chn < 0 || chn >= VDEC_MAX_CHN_NUM || len == 0) return;
    ChannelDecoder& d = decoders()[chn];
    std::lock_guard<std::mutex> l(d.mu);
    if (!d.started) {
        d.started = true;
        std::thread(work, chn).detach();
    }
    if (d.packets.size() >= kMaxWaitingPackets) {
        d.packets.clear();
        d.flush = true;
    }
    Packet p;
    p.data.assign(data, data + len);
    p.creation = creation;
    p.type = type;
    p.seq = seq;
    d.packets.push_back(std::move(p));
    d.cv.notify_one();
}

uint64_t decodeDrain(int chn, int creation, int type, uint64_t seq) {
    if (chn < 0 || chn >= VDEC_MAX_CHN_NUM) return 0;
    ChannelDecoder& d = decoders()[chn];
    std::unique_lock<std::mutex> l(d.mu);
    if (!d.started) return 0;
    Packet p;
    p.creation = creation;
    p.type = type;
    p.seq = seq;
    p.drain = true;
    d.packets.push_back(std::move(p));
    d.cv.notify_one();
    // The worker decodes what waits before it first; a channel ended meanwhile drops it.
    const uint64_t ticket = d.drainsDone + 1;
    if (!d.drainCv.wait_for(l, std::chrono::seconds(2), [&] { return d.drainsDone >= ticket; }))
        return 0;
    return d.drained;
}

void decodeShown(int chn, uint64_t seq) {
    if (chn < 0 || chn >= VDEC_MAX_CHN_NUM) return;
    ChannelDecoder& d = decoders()[chn];
    std::lock_guard<std::mutex> l(d.mu);
    d.shown = seq;
    catchUp(d, seq);
}

void decodeEnd(int chn) {
    if (chn < 0 || chn >= VDEC_MAX_CHN_NUM) return;
    ChannelDecoder& d = decoders()[chn];
    std::lock_guard<std::mutex> l(d.mu);
    d.packets.clear();
    d.generation++;
    dropPictures(d);
    d.shown = 0;
    d.made = 0;
    if (d.started) {
        d.flush = true;
        d.cv.notify_one();
    }
}

std::shared_ptr<const RgbPicture> decodedPicture(int chn, uint64_t upTo, uint64_t from) {
    if (chn < 0 || chn >= VDEC_MAX_CHN_NUM) return nullptr;
    ChannelDecoder& d = decoders()[chn];
    std::lock_guard<std::mutex> l(d.mu);
    if (d.injected) return d.rgb;
    catchUp(d, upTo);
    if (!d.latest || d.latestSeq == 0 || d.latestSeq < from) return nullptr;
    return toRgb(d);
}

uint64_t decodedPictures(int chn) {
    if (chn < 0 || chn >= VDEC_MAX_CHN_NUM) return 0;
    ChannelDecoder& d = decoders()[chn];
    std::lock_guard<std::mutex> l(d.mu);
    return d.made;
}

void setDecoded(int chn, std::shared_ptr<const RgbPicture> pic) {
    if (chn < 0 || chn >= VDEC_MAX_CHN_NUM) return;
    ChannelDecoder& d = decoders()[chn];
    std::lock_guard<std::mutex> l(d.mu);
    dropPictures(d);
    d.rgb = std::move(pic);
    d.injected = true;
}

}  // namespace detail
}  // namespace qelsim
