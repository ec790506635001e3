// What a decode channel takes of a source: its codecs, the start-code form of its packets and
// parameter sets, the per-channel init packets, and the log line that says why a source does
// not play.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "DecodeState.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

// The last line said of each slot's source, and whether it said the source does not play.
struct SourceNote {
    std::string line;
    bool failed = false;
};
box::Mutex sourceLogMutex;
SourceNote sourceLog[kWindowCount] QEL_GUARDED_BY(sourceLogMutex);
std::string soundLog[kWindowCount] QEL_GUARDED_BY(sourceLogMutex);

// Parameter sets already in start-code form begin with 00 00 01 or 00 00 00 01; the boxed
// records of MP4, Matroska and FLV (avcC, hvcC) begin with their version byte 1.
bool startCodeForm(const uint8_t* p, int size) {
    return size >= 3 && p[0] == 0 && p[1] == 0 &&
           (p[2] == 1 || (size >= 4 && p[2] == 0 && p[3] == 1));
}

// The filter that turns the codec's length-prefixed packets into start-code form; null for none.
const char* annexBFilterFor(AVCodecID id) {
    if (id == AV_CODEC_ID_H264) return "h264_mp4toannexb";
    if (id == AV_CODEC_ID_HEVC) return "hevc_mp4toannexb";
    return nullptr;
}

}  // namespace

bool channelTakesCodec(AVCodecID id) {
    return id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_MJPEG;
}

bool channelTakesFormat(AVCodecID id, int profile, int format) {
    if (id != AV_CODEC_ID_H264) return true;
    // The profiles whose pictures are 8-bit 4:2:0 (multiview and stereo High give their base
    // view); High 10, High 4:2:2, High 4:4:4 and CAVLC 4:4:4 are not.
    const int base = profile & ~(FF_PROFILE_H264_CONSTRAINED | FF_PROFILE_H264_INTRA);
    if (profile != FF_PROFILE_UNKNOWN && base != FF_PROFILE_H264_BASELINE &&
        base != FF_PROFILE_H264_MAIN && base != FF_PROFILE_H264_EXTENDED &&
        base != FF_PROFILE_H264_HIGH && base != FF_PROFILE_H264_MULTIVIEW_HIGH &&
        base != FF_PROFILE_H264_STEREO_HIGH)
        return false;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    if (d == nullptr) return true;
    return d->nb_components >= 3 && d->comp[0].depth == 8 && d->log2_chroma_w == 1 &&
           d->log2_chroma_h == 1;
}

std::string describeFormat(AVCodecID id, int profile, int format) {
    std::string text = avcodec_get_name(id);
    const char* name = avcodec_profile_name(id, profile);
    std::string parts = name ? name : "";
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    if (d != nullptr) {
        const char* chroma = d->nb_components < 3                             ? "4:0:0"
                             : d->log2_chroma_w == 1 && d->log2_chroma_h == 1 ? "4:2:0"
                             : d->log2_chroma_w == 1 && d->log2_chroma_h == 0 ? "4:2:2"
                             : d->log2_chroma_w == 0 && d->log2_chroma_h == 0 ? "4:4:4"
                                                                              : d->name;
        parts += (parts.empty() ? "" : ", ") + std::to_string(d->comp[0].depth) + "-bit " + chroma;
    }
    return parts.empty() ? text : text + " (" + parts + ")";
}

bool soundTaken(const char* codec, int rate, int channels) {
    std::string c = codec ? codec : "";
    if ((c == "pcm_mulaw" || c == "pcm_alaw") && rate == 8000) return true;
    return c == "pcm_s16be" && (channels == 1 || channels == 2);
}

int openAnnexBFilter(const AVStream* st, AVBSFContext** out) {
    *out = nullptr;
    const AVCodecParameters* par = st->codecpar;
    const char* name = annexBFilterFor(par->codec_id);
    if (name == nullptr || par->extradata == nullptr || par->extradata_size <= 0 ||
        startCodeForm(par->extradata, par->extradata_size))
        return 0;
    const AVBitStreamFilter* filter = av_bsf_get_by_name(name);
    if (filter == nullptr) return AVERROR_BSF_NOT_FOUND;
    AVBSFContext* bsf = nullptr;
    int err = av_bsf_alloc(filter, &bsf);
    if (err < 0) return err;
    err = avcodec_parameters_copy(bsf->par_in, par);
    bsf->time_base_in = st->time_base;
    if (err >= 0) err = av_bsf_init(bsf);
    if (err < 0) {
        av_bsf_free(&bsf);
        return err;
    }
    *out = bsf;
    return 0;
}

bool toAnnexB(AVBSFContext* bsf, AVPacket* pkt) {
    // The filter takes one packet and gives one back.
    if (av_bsf_send_packet(bsf, pkt) < 0) {
        av_packet_unref(pkt);
        return false;
    }
    return av_bsf_receive_packet(bsf, pkt) == 0;
}

void storeInitPacket(const uint8_t* data, int size, int d) {
    if (d < 0 || d >= QEL_INIT_PKT_NUM) return;
    box::MutexLock lock(initPacketMutex);
    QelInitPacket& p = pktInit[d];
    if (data == nullptr || size <= 0) {
        p.size = 0;
        return;
    }
    if (size > p.capacity) {
        // Parameter sets with custom scaling matrices run to hundreds of bytes: the packet
        // grows to hold them whole, since a cut set decodes nothing.
        uint8_t* grown = static_cast<uint8_t*>(av_realloc(p.data, static_cast<size_t>(size)));
        if (grown == nullptr) {
            p.size = 0;
            return;
        }
        p.data = grown;
        p.capacity = size;
    }
    memcpy(p.data, data, static_cast<size_t>(size));
    p.size = size;
}

void sendInitPacket(int d) {
    if (d < 0 || d >= QEL_INIT_PKT_NUM) return;
    std::vector<uint8_t> copy;
    {
        box::MutexLock lock(initPacketMutex);
        copy.assign(pktInit[d].data, pktInit[d].data + pktInit[d].size);
    }
    // The send may wait for room in the decoder: it is made from a copy, outside the lock.
    qelDrvLib_Decoder(nullptr, nullptr, nullptr, copy.data(), static_cast<int>(copy.size()), d);
}

namespace {

// "URL: reason" of a note, the reason formatted from format and its arguments.
__attribute__((format(printf, 2, 0))) std::string noteLine(const char* url, const char* format,
                                                           va_list ap) {
    char what[256];
    vsnprintf(what, sizeof what, format, ap);
    return std::string(url ? url : "") + ": " + what;
}

void sayNote(int slot, const std::string& line) {
    printf("stream %d %s\n", slot, line.c_str());
    fflush(stdout);
}

}  // namespace

namespace {

// Says a note of window w (see noteSource); the notes are kept by window.
__attribute__((format(printf, 4, 0))) void noteOfWindow(int w, const char* url, bool plays,
                                                        const char* format, va_list ap) {
    if (w < 0 || w >= kWindowCount) return;
    const std::string line = noteLine(url, format, ap);
    box::MutexLock lock(sourceLogMutex);
    SourceNote& last = sourceLog[w];
    // Each new reason for not playing is said once, however often the source is retried; a
    // source that plays is mentioned only after one that did not.
    bool say = plays ? last.failed : line != last.line || !last.failed;
    last.line = line;
    last.failed = !plays;
    if (say) sayNote(w, line);
}

}  // namespace

void noteSource(int slot, const char* url, bool plays, const char* format, ...) {
    if (slot < 0 || slot >= kWindowCount) return;
    va_list ap;
    va_start(ap, format);
    // A standby slot plays for its window: its lines are that window's.
    noteOfWindow(windowOf(slot), url, plays, format, ap);
    va_end(ap);
}

void noteWindow(int window, const char* url, bool plays, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    noteOfWindow(window, url, plays, format, ap);
    va_end(ap);
}

void noteSound(int slot, const char* url, const char* format, ...) {
    if (slot < 0 || slot >= kWindowCount) return;
    va_list ap;
    va_start(ap, format);
    const std::string line = noteLine(url, format, ap);
    va_end(ap);
    const int w = windowOf(slot);
    box::MutexLock lock(sourceLogMutex);
    if (soundLog[w] == line) return;
    soundLog[w] = line;
    sayNote(w, line);
}

void forgetSourceNotes() {
    box::MutexLock lock(sourceLogMutex);
    for (SourceNote& n : sourceLog) n = SourceNote();
    for (std::string& n : soundLog) n.clear();
}
