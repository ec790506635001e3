// The reader thread of a playing slot: opens and probes the stream, takes the window over and
// passes video (and window 0's audio) straight to the hardware decoders.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>
#include <strings.h>
#include <sys/stat.h>

#include "DecodeState.h"
extern "C" {
#include <libavutil/time.h>
}

#include "PacketFetch.h"
#include "hi_platform.h"
#include "qelCmdutils.h"

namespace {

// How long the loss picture shows between the end of a source and its next pass.
constexpr int64_t kLossPictureMs = 800;

// Key pictures without parameter sets that tell a source whose size is pending is not playable.
constexpr int kKeysWithoutPicture = 3;

// A source the library could not read: a format it cannot play (format true), or one it cannot
// reach.
void noteReadFailure(VideoState* is, int err, bool format) {
    char text[AV_ERROR_MAX_STRING_SIZE];
    av_strerror(err, text, sizeof text);
    noteSource(is->hiID, is->filename, false, "%s (%s)",
               format ? "format not playable" : "cannot be opened", text);
}

void noteCodecRefused(VideoState* is, AVCodecID id) {
    noteSource(is->hiID, is->filename, false, "video codec %s not taken by the decoder",
               avcodec_get_name(id));
}

void stampAndPrint(VideoState* is, const char* format) {
    is->tv_test = monotonicNow();
    printf(format, static_cast<int>(is->tv_test.tv_sec), static_cast<int>(is->tv_test.tv_usec));
}

// Picture width of the input's first video stream; 0 when it has none.
int firstVideoWidth(const AVFormatContext* ic) {
    for (unsigned int i = 0; i < ic->nb_streams; i++)
        if (ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            return ic->streams[i]->codecpar->width;
    return 0;
}

// The codec of the input's first video stream; none when it has none.
AVCodecID firstVideoCodec(const AVFormatContext* ic) {
    for (unsigned int i = 0; i < ic->nb_streams; i++)
        if (ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            return ic->streams[i]->codecpar->codec_id;
    return AV_CODEC_ID_NONE;
}

bool hasVideoStream(const AVFormatContext* ic) {
    for (unsigned int i = 0; i < ic->nb_streams; i++)
        if (ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) return true;
    return false;
}

// The packet's time stamp in milliseconds (pts, else dts); false when it has none.
bool packetMs(const AVPacket* pkt, const AVStream* st, int64_t* ms) {
    int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (ts == AV_NOPTS_VALUE) return false;
    *ms = av_rescale_q(ts, st->time_base, AVRational{1, 1000});
    return true;
}

void sendAudioBlock(int chn, const uint8_t* data, int size) {
    zurirDrvLib_Audio_Decoder(nullptr, const_cast<uint8_t*>(data), size, chn);
}

// First audio packet of window 0's active slot: payload type, frame size and frame header.
void configureAudio(VideoState* is, const AVPacket* pkt) {
    const AVCodecParameters* par = is->audio_st->codecpar;
    const char* name =
        is->audio_avctx && is->audio_avctx->codec ? is->audio_avctx->codec->name : "";
    int rate = par->sample_rate;
    int channels = par->ch_layout.nb_channels;
    printf("is->ic->streams[st_index[AVMEDIA_TYPE_AUDIO]]->codec->sample_rate: %d \n", rate);
    printf("is->ic->streams[st_index[AVMEDIA_TYPE_AUDIO]]->codec->codec->name: %s \n", name);
    printf("is->ic->streams[st_index[AVMEDIA_TYPE_AUDIO]]->codec->channels: %d \n", channels);
    int payload = -1;
    int frameSize = 0;
    is->audioFrameBytes = 0;
    if (strstr(name, "pcm_mulaw") && rate == 8000) {
        payload = ZURIR_PT_G711U;
        is->audioNoHeader = 0;
    } else if (strstr(name, "pcm_alaw") && rate == 8000) {
        payload = ZURIR_PT_G711A;
        is->audioNoHeader = 0;
    }
    if (payload != -1) {
        // GStreamer sends 1024-byte packets, more than an output frame holds once resampled:
        // such packets go to the decoder in equal parts that fit.
        frameSize = audioBlockBytes(pkt->size, qelDrvLib_AudioFramePoints(rate));
        is->audioFrameBytes = frameSize;
    }
    if (channels == 1 || channels == 2) {
        int bytesPerFrame = channels * 2;
        if (strstr(name, "pcm_s16be")) {
            payload = ZURIR_PT_LPCM;
            is->audioNoHeader = 1;
            frameSize = pkt->size / bytesPerFrame;
        }
        is->audioHeader[0] = 0;
        is->audioHeader[1] = 1;
        is->audioHeader[2] = static_cast<uint8_t>((pkt->size / bytesPerFrame) % 256);
        is->audioHeader[3] = 0;
    }
    if (payload != -1) {
        const uint8_t* d = pkt->data;
        printf("pkt->size:%ld   Data: %02x  %02x  %02x  %02x ", static_cast<long>(pkt->size),
               pkt->size > 0 ? d[0] : 0, pkt->size > 1 ? d[1] : 0, pkt->size > 2 ? d[2] : 0,
               pkt->size > 3 ? d[3] : 0);
        qelDrvLib_DecAudioType(0, rate, frameSize, payload);
    }
}

void handleAudio(VideoState* is, const AVPacket* pkt) {
    int s = is->hiID;
    bool window0 = windowOf(s) == kSoundWindow && decode_ChannelUse[channelOf(kSoundWindow)] == s;
    if (!is->audioplayinit) {
        is->audioplayinit = 1;
        if (window0 && is->audio_st != nullptr) configureAudio(is, pkt);
    }
    if (!window0) return;
    int64_t ms;
    if (packetMs(pkt, is->audio_st, &ms))
        is->audioPts =
            static_cast<uint64_t>(av_rescale_q(ms, AVRational{1, 1000}, AVRational{1, 48000}));
    is->ptsDiff =
        static_cast<int64_t>(is->videoPts.load()) - static_cast<int64_t>(is->audioPts.load());
    if (is->iSkipAudioCnt > 0) is->iSkipAudioCnt--;
    if (is->iSkipAudioCnt != 0) return;
    frameAudioPacket(is->audioNoHeader, is->audio_st->codecpar->ch_layout.nb_channels, pkt->data,
                     pkt->size, is->audioHeader, is->audioScratch, sendAudioBlock,
                     is->audioFrameBytes);
}

// Whether the library's decoder makes a picture of the packets up to pkt (in the form they
// were read).
bool decodesPicture(VideoState* is, const AVPacket* pkt) {
    if (is->video_avctx == nullptr || avcodec_send_packet(is->video_avctx, pkt) < 0) return false;
    AVFrame* frame = av_frame_alloc();
    bool got = frame != nullptr && avcodec_receive_frame(is->video_avctx, frame) == 0;
    av_frame_free(&frame);
    return got;
}

bool prepareChannel(VideoState* is, int d);
bool takeSize(VideoState* is, int d, int width, int height);

// Whether an H.264 packet in start-code form carries a unit of the given type.
bool carriesUnit(const AVPacket* pkt, int type) {
    const uint8_t* p = pkt->data;
    for (int i = 0; i + 3 < pkt->size; i++)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && (p[i + 3] & 0x1f) == type) return true;
    return false;
}

// Whether an H.264 packet in start-code form carries a sequence parameter set.
bool carriesSps(const AVPacket* pkt) {
    return carriesUnit(pkt, 7);
}

// Checks a new parameter set of the stream against the channel: a source that turns to a
// format the channel cannot take (High 10, 4:2:2) mid-stream would decode to a black window
// counted as playing. False (noted) when the channel cannot take it.
bool newParamsTaken(VideoState* is, const AVPacket* pkt) {
    if (is->video_st->codecpar->codec_id != AV_CODEC_ID_H264 || !carriesSps(pkt)) return true;
    if (is->spsParser == nullptr) {
        is->spsParser = av_parser_init(AV_CODEC_ID_H264);
        is->spsCtx = avcodec_alloc_context3(nullptr);
        if (is->spsParser == nullptr || is->spsCtx == nullptr) return true;
        is->spsParser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    }
    uint8_t* out = nullptr;
    int outSize = 0;
    av_parser_parse2(is->spsParser, is->spsCtx, &out, &outSize, pkt->data, pkt->size,
                     AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    const int profile = is->spsCtx->profile;
    const int format = is->spsParser->format;
    if (channelTakesFormat(AV_CODEC_ID_H264, profile, format)) return true;
    noteSource(is->hiID, is->filename, false, "video codec %s not taken by the decoder",
               describeFormat(AV_CODEC_ID_H264, profile, format).c_str());
    return false;
}

void freeSpsParser(VideoState* is) {
    if (is->spsParser != nullptr) av_parser_close(is->spsParser);
    is->spsParser = nullptr;
    avcodec_free_context(&is->spsCtx);
}

// The packets kept while probing, from the last key picture on, are at most this large: a
// longer group of pictures is then taken from its next key picture.
constexpr size_t kProbeKeptBytes = 16u << 20;

void dropProbeKept(VideoState* is) {
    for (AVPacket*& p : is->probeKept) av_packet_free(&p);
    is->probeKept.clear();
    is->probeKeptBytes = 0;
}

// Keeps a copy of pkt while probing: from a key picture on, what the channel is fed once a
// picture decodes, so that it starts at that key picture and not at the next one.
void keepWhileProbing(VideoState* is, const AVPacket* pkt) {
    if (pkt->flags & AV_PKT_FLAG_KEY) dropProbeKept(is);
    if (is->probeKept.empty() && !(pkt->flags & AV_PKT_FLAG_KEY)) return;
    is->probeKeptBytes += static_cast<size_t>(pkt->size);
    AVPacket* copy = is->probeKeptBytes <= kProbeKeptBytes ? av_packet_clone(pkt) : nullptr;
    if (copy == nullptr) {
        dropProbeKept(is);
        return;
    }
    is->probeKept.push_back(copy);
}

// Sends one video packet (in the form it was read) to channel d; false when it was refused.
bool feedChannel(VideoState* is, AVPacket* pkt, int d) {
    int64_t ms = 0;
    const bool stamped = packetMs(pkt, is->video_st, &ms);
    const int64_t decodeTs = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
    if (is->annexb != nullptr && !toAnnexB(is->annexb, pkt)) return true;
    if ((pkt->flags & AV_PKT_FLAG_KEY) && !newParamsTaken(is, pkt)) return false;
    if (stamped && is->iSyncAdjust != 0 && is->iSyncCurTimeSetOffset != 0) {
        // The hardware counts microseconds; the stamp and both offsets are milliseconds.
        uint64_t pts =
            (static_cast<uint64_t>(ms) + is->iSyncCurTimeSetOffset + is->iSyncCurTimeSetOffset2) *
            1000u;
        qelDrvLib_DecoderPts(nullptr, nullptr, nullptr, pkt->data, pkt->size, d, pts);
    } else {
        qelDrvLib_Decoder(nullptr, nullptr, nullptr, pkt->data, pkt->size, d);
    }
    if (decodeTs != AV_NOPTS_VALUE) {
        const int64_t us = av_rescale_q(decodeTs, is->video_st->time_base, AVRational{1, 1000000});
        if (is->fedPictures > 0 && us > is->lastFedUs) is->fedStepUs = us - is->lastFedUs;
        is->lastFedUs = us;
    }
    is->fedPictures++;
    return true;
}

// A source whose size was pending: key pictures that came and gave no picture (their parameter
// sets never come) make it one the decoder cannot play; said, and its reader ends.
void noteKeyWithoutPicture(VideoState* is, const AVPacket* pkt) {
    // Without its parameter sets the demuxer cannot tell a key picture: its unit type does.
    if (!is->sizePending || !((pkt->flags & AV_PKT_FLAG_KEY) || carriesUnit(pkt, 5))) return;
    if (++is->keysWithoutPicture < kKeysWithoutPicture) return;
    noteSource(is->hiID, is->filename, false, "%s", kNoPictureSize);
    is->keyless = 1;
    is->refused = 1;
}

// The first picture of a source whose size was pending decoded: its window is sized for it.
// False when the channel cannot take it (the reader then ends).
bool sizeFromPicture(VideoState* is, int d) {
    const AVCodecContext* c = is->video_avctx;
    if (!takeSize(is, d, c->width, c->height)) {
        is->refused = 1;
        return false;
    }
    is->sizePending = 0;
    is->keyless = 0;
    is->is_Exist = 1;
    if (d == kFullWindow || is->hiID < 2 * kStandbyOffset)
        storeInitPacket(is->initParams.data(), static_cast<int>(is->initParams.size()), d);
    return true;
}

void handleVideo(VideoState* is, AVPacket* pkt) {
    int s = is->hiID;
    int64_t ms = 0;
    bool stamped = packetMs(pkt, is->video_st, &ms);
    if (stamped) is->videoPts = static_cast<uint32_t>(static_cast<uint64_t>(ms) * 48u);
    if (iLayoutCode != kWindowLayout) {
        if (!is->playinit && s < QEL_INIT_PKT_NUM) {
            is->playinit = 1;
            // The reader keeps its slot's parameter sets itself: only it knows them current.
            storeInitPacket(is->initParams.data(), static_cast<int>(is->initParams.size()), s);
            sendInitPacket(s);
        }
        return;
    }
    int d = readerDisplayIndex(s);
    if (!isActiveSlot(s)) return;
    if (windowShown(d) != 1) {
        is->awaitKey = 1;
        return;
    }
    if (is->probing) {
        // A source whose packets gave no picture takes the window from the loss picture only
        // once one of them decodes; the channel then gets the packets from the key picture
        // that one came from (with reordered pictures the first picture comes some packets
        // after its key picture).
        keepWhileProbing(is, pkt);
        if (!decodesPicture(is, pkt)) {
            noteKeyWithoutPicture(is, pkt);
            return;
        }
        if (is->sizePending && !sizeFromPicture(is, d)) return;
        is->probing = 0;
        is->undecodable = 0;
        prepareChannel(is, d);
        noteSource(s, is->filename, true, "plays");
        is->iFreepacket = 1;
        if (!is->probeKept.empty()) {
            for (AVPacket* kept : is->probeKept)
                if (!feedChannel(is, kept, d)) is->refused = 1;
            dropProbeKept(is);
            is->awaitKey = 0;
            return;
        }
        is->awaitKey = !(pkt->flags & AV_PKT_FLAG_KEY);
    }
    // Shown again: the channel decodes nothing before the next key picture, and packets fed
    // before it would only show pictures made from the old ones.
    if (is->awaitKey) {
        if (!(pkt->flags & AV_PKT_FLAG_KEY)) return;
        is->awaitKey = 0;
    }
    is->iFreepacket = 1;
    if (!feedChannel(is, pkt, d)) is->refused = 1;
}

// Sets the decode channel up for the stream's codec; false for a codec the hardware lacks.
bool prepareChannel(VideoState* is, int d) {
    AVCodecID id = is->video_st->codecpar->codec_id;
    if (id == AV_CODEC_ID_H264) {
        printf("-->h264");
        if (iLayoutCode == kWindowLayout) {
            if (windowShown(d) == 1) {
                printf("qelDrvLib_DecType(%d, ZURIR_PT_H264); \n", d);
                qelDrvLib_DecType(d, ZURIR_PT_H264);
                sendInitPacket(d);
                if (d == kFullWindow) HI_MPI_VO_ClearChnBuffer(0, kFullWindow, HI_TRUE);
            }
        } else {
            qelDrvLib_DecType(is->hiID, ZURIR_PT_H264);
        }
        return true;
    }
    if (id == AV_CODEC_ID_MJPEG) {
        printf("-->mjpeg");
        // The packets go to channel d, so d is the channel to prepare.
        if (iLayoutCode == kWindowLayout) {
            if (windowShown(d) == 1) qelDrvLib_DecType(d, ZURIR_PT_JPEG);
        } else {
            qelDrvLib_DecType(is->hiID, ZURIR_PT_JPEG);
        }
        return true;
    }
    return false;
}

// Opens and probes the input: up to ten probes, each on a new connection with a larger probe
// size; the eleventh open plays without a probe. 0, or the failing result.
int openInput(VideoState* is) {
    for (int tries = 0;; tries++) {
        stampAndPrint(is, "Start read_thread 1: %d %d \n");
        AVFormatContext* ic = avformat_alloc_context();
        if (ic == nullptr) {
            av_log(nullptr, AV_LOG_ERROR, "alloc context failed.\n");
            DbgOut("alloc context failed!\n");
            return AVERROR(ENOMEM);
        }
        ic->interrupt_callback.callback = decode_interrupt_cb;
        ic->interrupt_callback.opaque = is;
        stampAndPrint(is, "Start read_thread 2: %d %d \n");
        AVDictionary* fo = nullptr;
        av_dict_copy(&fo, format_opts, 0);
        int err = avformat_open_input(&ic, is->filename, is->iformat, &fo);
        if (err < 0) {
            av_dict_free(&fo);
            print_error(is->filename, err);
            DbgOut("avformat_open_input failed!\n");
            if (!is->abort_request)
                noteReadFailure(is, err,
                                err == AVERROR_INVALIDDATA || err == AVERROR_DEMUXER_NOT_FOUND);
            return err;
        }
        const AVDictionaryEntry* t = av_dict_get(fo, "", nullptr, AV_DICT_IGNORE_SUFFIX);
        if (t != nullptr) {
            av_log(nullptr, AV_LOG_ERROR, "Option %s not found.\n", t->key);
            DbgOut("Option %s not found.\n", t->key);
            av_dict_free(&fo);
            avformat_close_input(&ic);
            return AVERROR_OPTION_NOT_FOUND;
        }
        av_dict_free(&fo);
        is->ic = ic;
        stampAndPrint(is, "Start read_thread 3: %d %d \n");
        if (tries > 9) return 0;
        // A video stream the open already lists has no picture size yet: should the probe
        // outlast the open's time (a slow stream whose slices never decode), that is the
        // reason, not only that the open timed out.
        if (is->probeReason == nullptr && hasVideoStream(ic)) is->probeReason = kAwaitsKey;

        unsigned int streams = ic->nb_streams;
        AVDictionary** opts = setup_find_stream_info_opts(ic, codec_opts);
        is->tv_test = monotonicNow();
        printf("Start read_thread 4.%d %d %d \n", tries, static_cast<int>(is->tv_test.tv_sec),
               static_cast<int>(is->tv_test.tv_usec));
        ic->probesize = 10240 + 30720 * static_cast<int64_t>(tries);
        // A probe reads at most a second of a stream: a live stream without its parameter sets
        // (a long group of pictures joined between key pictures) is read at its own pace, and
        // two probes then fit in the open's time.
        ic->max_analyze_duration = AV_TIME_BASE;
        // Nothing is paced by a duration: a source's pace is its stamps'. The duration's
        // estimate reads the input's end, and a live camera that gives itself a length and
        // takes ranges answers that read with its live stream, for as long as the read lasts.
        ic->skip_estimate_duration_from_pts = 1;
        err = avformat_find_stream_info(ic, opts);
        free_stream_info_opts(opts, streams);
        // The stream that must have a picture is the first video stream, whatever comes first.
        if (err >= 0 && firstVideoWidth(ic) > 0) return 0;
        // An H.264 stream without a picture size yet (a camera whose key picture, with its
        // parameter sets, comes every 20-60 s) is opened as it is: the reader listens for the
        // key picture on this connection, which a new probe would only drop.
        if (err >= 0 && tries >= 1 && firstVideoCodec(ic) == AV_CODEC_ID_H264) {
            is->sizePending = 1;
            return 0;
        }
        // What the probe found, for the line of an open that times out before the next one.
        if (err >= 0 && ic->nb_streams > 0)
            is->probeReason = hasVideoStream(ic) ? kAwaitsKey : kNoVideoStream;
        if (is->abort_request) return err < 0 ? err : 0;
        avformat_close_input(&is->ic);
    }
}

// What one run of the reader holds between its steps.
struct ReaderRun {
    VideoState* is;
    AVFormatContext* ic;
    AVPacket* pkt;
    AVPacket* endPkt;
    int s;  // the slot
    int d;  // the display window it feeds
};

// Picks the video, audio and subtitle streams and opens their components. The result of the
// video open, or -1 (noted) when no video stream could be opened.
int openComponents(VideoState* is, AVFormatContext* ic) {
    int st_index[AVMEDIA_TYPE_NB];
    for (int& i : st_index) i = -1;
    if (ic->pb) ic->pb->eof_reached = 0;
    for (unsigned int i = 0; i < ic->nb_streams; i++) ic->streams[i]->discard = AVDISCARD_ALL;
    st_index[AVMEDIA_TYPE_VIDEO] = av_find_best_stream(
        ic, AVMEDIA_TYPE_VIDEO, wanted_stream[AVMEDIA_TYPE_VIDEO], -1, nullptr, 0);
    st_index[AVMEDIA_TYPE_AUDIO] =
        av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, wanted_stream[AVMEDIA_TYPE_AUDIO],
                            st_index[AVMEDIA_TYPE_VIDEO], nullptr, 0);
    st_index[AVMEDIA_TYPE_SUBTITLE] =
        av_find_best_stream(ic, AVMEDIA_TYPE_SUBTITLE, wanted_stream[AVMEDIA_TYPE_SUBTITLE],
                            st_index[AVMEDIA_TYPE_AUDIO] >= 0 ? st_index[AVMEDIA_TYPE_AUDIO]
                                                              : st_index[AVMEDIA_TYPE_VIDEO],
                            nullptr, 0);
    stampAndPrint(is, "Start read_thread 5: %d %d \n");
    if (st_index[AVMEDIA_TYPE_AUDIO] >= 0) stream_component_open(is, st_index[AVMEDIA_TYPE_AUDIO]);
    int ret = -1;
    if (st_index[AVMEDIA_TYPE_VIDEO] >= 0)
        ret = stream_component_open(is, st_index[AVMEDIA_TYPE_VIDEO]);
    if (st_index[AVMEDIA_TYPE_SUBTITLE] >= 0)
        stream_component_open(is, st_index[AVMEDIA_TYPE_SUBTITLE]);
    printf("is->video_stream: %d ; is->audio_stream: %d  \n", is->video_stream, is->audio_stream);
    if (is->video_stream < 0) {
        DbgOut("%s: could not open video codecs\n", is->filename);
        if (st_index[AVMEDIA_TYPE_VIDEO] < 0)
            noteSource(is->hiID, is->filename, false, "%s", kNoVideoStream);
        else
            noteCodecRefused(is, ic->streams[st_index[AVMEDIA_TYPE_VIDEO]]->codecpar->codec_id);
        return -1;
    }
    return ret;
}

// Checks the video stream against the channel of window d, keeps its parameter sets and sizes
// the window for it; false (noted) when the channel cannot take it. What the channel cannot take
// is refused before the window's record is touched: the window goes on playing its stream, or,
// once that stream has gone, shows the loss picture, however often this source is retried.
bool takeVideo(VideoState* is, int d) {
    const AVCodecParameters* vp = is->video_st->codecpar;
    if (!channelTakesCodec(vp->codec_id)) {
        noteCodecRefused(is, vp->codec_id);
        return false;
    }
    if (!channelTakesFormat(vp->codec_id, vp->profile, vp->format)) {
        noteSource(is->hiID, is->filename, false, "video codec %s not taken by the decoder",
                   describeFormat(vp->codec_id, vp->profile, vp->format).c_str());
        return false;
    }
    // Sized once its first key picture decodes.
    if (is->sizePending) return true;
    if (vp->width <= 0 || vp->height <= 0) {
        noteSource(is->hiID, is->filename, false, "%s", kNoPictureSize);
        return false;
    }
    return takeSize(is, d, vp->width, vp->height);
}

// Sizes window d for the stream's pictures and keeps its parameter sets; false (noted) when
// the channel cannot take them.
bool takeSize(VideoState* is, int d, int width, int height) {
    if (!winSizeTaken(d, width, height)) {
        noteSource(is->hiID, is->filename, false, "picture %dx%d larger than the channel takes",
                   width, height);
        return false;
    }
    int err = openAnnexBFilter(is->video_st, &is->annexb);
    if (err < 0) {
        noteReadFailure(is, err, true);
        return false;
    }
    const AVCodecParameters* sets = is->annexb ? is->annexb->par_out : is->video_st->codecpar;
    if (sets->extradata != nullptr && sets->extradata_size > 0)
        is->initParams.assign(sets->extradata, sets->extradata + sets->extradata_size);
    else
        is->initParams.clear();
    if (qelSetWinWidthHeight(d, width, height) != 0) {
        DbgOut("Width(%d) or height(%d) is too bigger\n", width, height);
        return false;
    }
    return true;
}

// Clears the playing state and counters for a fresh run of packets.
void resetPlayState(VideoState* is) {
    is->playen = 0;
    is->playinit = 0;
    is->audioplayinit = 0;
    is->audioNoHeader = -1;
    is->is_Exist = 1;
    is->videoPts = 0;
    is->audioPts = 0;
    is->ptsDiff = 0;
    is->iSkipAudioCnt = 0;
    is->audioFrameBytes = 0;
    memset(is->audioHeader, 0, sizeof is->audioHeader);
    is->FrameCounterTemp = -2;
    is->picturesKnown = 0;
    is->awaitKey = 0;
    is->probing = 0;
    is->refused = 0;
    is->fedPictures = 0;
    is->fedStepUs = 0;
}

// Queues the end-of-stream markers; the bounded queues refuse them once full.
void queueEndMarkers(VideoState* is, AVPacket* endPkt) {
    av_packet_unref(endPkt);
    endPkt->stream_index = is->video_stream;
    packet_queue_put(&is->videoq, endPkt);
    if (is->audio_stream >= 0 && is->audio_avctx &&
        (is->audio_avctx->codec->capabilities & AV_CODEC_CAP_DELAY)) {
        endPkt->stream_index = is->audio_stream;
        packet_queue_put(&is->audioq, endPkt);
    }
}

// Passes one packet read to the audio or video decoder and counts the video frames fed.
void dispatchPacket(const ReaderRun& r) {
    VideoState* is = r.is;
    AVPacket* pkt = r.pkt;
    bool video = pkt->stream_index == is->video_stream;
    if (!is->playen) {
        // The first packet after an open or a size change is held back.
        struct timeval now = monotonicNow();
        if (is->FrameCounter == 0) {
            is->tv_begin = now;
            is->playen = 1;
        } else {
            is->tv_end = now;
            if (is->tv_end.tv_sec - is->tv_begin.tv_sec > 1) is->playen = 1;
        }
        // A key picture is never held back, and the packets after it follow it: from a file
        // server or a camera the first packet is mostly the key picture, and without it nothing
        // shows until the next one, a whole group of pictures later.
        if (video && (pkt->flags & AV_PKT_FLAG_KEY)) {
            is->playen = 1;
            handleVideo(is, pkt);
        }
    } else if (pkt->stream_index == is->audio_stream) {
        handleAudio(is, pkt);
    } else if (video) {
        handleVideo(is, pkt);
    }
    if (video && is->is_Exist == 1 &&
        (iLayoutCode != kWindowLayout || (windowShown(r.d) == 1 && isActiveSlot(r.s))))
        is->FrameCounter++;
}

// At a file's end the channel gives out the pictures its decoder still holds (a stream with
// reordered pictures keeps its last ones back); once they have shown, the window shows the
// loss picture, not the last picture until the loss check stops the slot, and the file's next
// open keeps it until a packet decodes.
void endFile(VideoState* is, const ReaderRun& r) {
    if (iLayoutCode != kWindowLayout || !isActiveSlot(r.s) || windowShown(r.d) != 1) return;
    if (!is->probing && is->fedPictures > 0) {
        const int64_t step = is->fedStepUs > 0 ? std::min<int64_t>(is->fedStepUs, 1000000) : 40000;
        VDEC_STREAM_S end{};
        end.bEndOfStream = HI_TRUE;
        HI_MPI_VDEC_SendStream(r.d, &end, HI_IO_BLOCK);
        // The pictures given out (three at most: two reordered ones and the picture they refer
        // to) each show for a picture's time after the last one fed, the last of them too.
        // The wait ends at once when the reader is stopped.
        const int64_t until = monotonicMs() + 4 * step / 1000;
        while (!is->abort_request && monotonicMs() < until) SDL_Delay(10);
    }
    is->undecodable = 1;
    qel_DecodeJpg(r.d);
}

// The picture step of a stream whose packets may carry no stamps (raw H.264), from its frame
// rate; 40 ms when it gives none.
int64_t pictureStepUs(const AVStream* st) {
    for (AVRational r : {st->avg_frame_rate, st->r_frame_rate})
        if (r.num > 0 && r.den > 0 && av_q2d(r) >= 1 && av_q2d(r) <= 240)
            return av_rescale_q(1, av_inv_q(r), AVRational{1, 1000000});
    return 40000;
}

// A path or a file: URL, read from the box's own storage.
bool localInput(const char* url) {
    return strstr(url, "://") == nullptr || strncasecmp(url, "file:", 5) == 0;
}

// What the input's open found out about it (see sourceKind).
SourceKind inputKind(const char* url, const AVFormatContext* ic) {
    InputFacts in;
    in.playlist = ic->iformat != nullptr && strcmp(ic->iformat->name, "hls") == 0;
    // A duration the demuxer did not guess from the rate; a playlist gives one when it ends.
    in.ends = ic->duration != AV_NOPTS_VALUE && ic->duration > 0 &&
              ic->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
    in.seekable = ic->pb != nullptr && (ic->pb->seekable & AVIO_SEEKABLE_NORMAL);
    in.length = in.ends || (ic->pb != nullptr && avio_size(ic->pb) > 0);
    return sourceKind(url, in);
}

// A read that failed, said with what the input's byte stream reported.
void noteFailedRead(VideoState* is) {
    const int err = is->ic != nullptr && is->ic->pb != nullptr && is->ic->pb->error != 0
                        ? is->ic->pb->error
                        : AVERROR(EIO);
    char text[AV_ERROR_MAX_STRING_SIZE];
    av_strerror(err, text, sizeof text);
    noteSource(is->hiID, is->filename, false, "ended (read failed: %s)", text);
}

// Holds a video packet until it is due (see SourcePace.h); the wait ends at once when the reader
// is stopped, and is worked out again as packets arrive behind it.
void waitUntilDue(VideoState* is, PacketFetch& fetch, SourcePace& pace, int64_t us) {
    for (;;) {
        const int64_t now = av_gettime_relative();
        const int64_t left = pace.due(us, now, fetch.delivery()) - now;
        if (left <= 0 || is->abort_request) return;
        SDL_Delay(static_cast<Uint32>(std::min<int64_t>(left / 1000 + 1, 10)));
    }
}

// QEL_UNPACED_FILES=1 feeds packets as fast as the channels take them: the figure programs
// measure the cost of a packet, not a file's play time.
bool unpaced() {
    static const bool on =
        getenv("QEL_UNPACED_FILES") != nullptr && strcmp(getenv("QEL_UNPACED_FILES"), "1") == 0;
    return on;
}

// As at an open after an end, once the input is read again from its start: the loss picture
// stays until a packet decodes.
void probeAgain(VideoState* is) {
    if (is->video_avctx != nullptr) avcodec_flush_buffers(is->video_avctx);
    if (iLayoutCode == kWindowLayout) {
        is->probingSince = monotonicMs();
        is->probing = 1;
    }
    dropProbeKept(is);
}

// Seeks the input back to its start; false when it cannot go back.
bool seekBackToStart(const ReaderRun& r, PacketFetch& fetch, SourcePace& pace) {
    // A playlist joined while it was made starts at its join, its first segments before it;
    // its demuxer drops what comes before the time sought: it is sought to its earliest.
    const bool playlist = strcmp(r.ic->iformat->name, "hls") == 0;
    const int64_t start = r.ic->start_time != AV_NOPTS_VALUE && !playlist ? r.ic->start_time : 0;
    // By time; a stream without stamps or index (raw H.264) by its first byte. MPEG-TS has no
    // index and its stamps may wrap, so a seek by time can land a key picture or more on:
    // its start is its first byte.
    const bool firstByte = (r.ic->iformat->flags & AVFMT_TS_DISCONT) != 0 &&
                           avformat_seek_file(r.ic, -1, 0, 0, 0, AVSEEK_FLAG_BYTE) >= 0;
    // A file that starts between key pictures (a recording joined mid-group) may have none at
    // or before its start (MP4): then its first one, where the read must land exactly.
    bool firstKey = false;
    if (!firstByte && avformat_seek_file(r.ic, -1, INT64_MIN, start, start, 0) < 0 &&
        avformat_seek_file(r.ic, -1, 0, 0, 0, AVSEEK_FLAG_BYTE) < 0) {
        if (avformat_seek_file(r.ic, -1, INT64_MIN, start, INT64_MAX, 0) < 0) return false;
        firstKey = true;
    }
    probeAgain(r.is);
    pace.restart();
    fetch.restartAfterSeek(firstKey);
    return true;
}

// Whether stream i of b is what stream i of a was (none when i < 0): the same kind, codec,
// size and time base, and, when the stream carries its parameter sets beside its packets
// (sets: MP4, Matroska), the same sets, so that what was set up for a's goes on for b's.
bool sameStream(const AVFormatContext* a, const AVFormatContext* b, int i, bool sets) {
    if (i < 0) return true;
    if (i >= static_cast<int>(b->nb_streams) || i >= static_cast<int>(a->nb_streams)) return false;
    const AVCodecParameters* x = a->streams[i]->codecpar;
    const AVCodecParameters* y = b->streams[i]->codecpar;
    return x->codec_type == y->codec_type && x->codec_id == y->codec_id && x->width == y->width &&
           x->height == y->height &&
           av_cmp_q(a->streams[i]->time_base, b->streams[i]->time_base) == 0 &&
           (!sets || (x->extradata_size == y->extradata_size &&
                      (x->extradata_size == 0 ||
                       memcmp(x->extradata, y->extradata, x->extradata_size) == 0)));
}

// The source opened again beside its input (*ic): the same format, probed as briefly as an
// open's first probe. Null when it does not open with the same streams.
AVFormatContext* openAgain(VideoState* is, const AVFormatContext* ic) {
    if (is->subtitle_stream >= 0) return nullptr;
    AVFormatContext* fresh = avformat_alloc_context();
    if (fresh == nullptr) return nullptr;
    fresh->interrupt_callback.callback = decode_interrupt_cb;
    fresh->interrupt_callback.opaque = is;
    AVDictionary* fo = nullptr;
    av_dict_copy(&fo, format_opts, 0);
    int err = avformat_open_input(&fresh, is->filename, ic->iformat, &fo);
    av_dict_free(&fo);
    if (err >= 0) {
        fresh->max_analyze_duration = AV_TIME_BASE;
        fresh->skip_estimate_duration_from_pts = 1;
        const unsigned int streams = fresh->nb_streams;
        AVDictionary** opts = setup_find_stream_info_opts(fresh, codec_opts);
        err = avformat_find_stream_info(fresh, opts);
        free_stream_info_opts(opts, streams);
    }
    if (err < 0 || !sameStream(ic, fresh, is->video_stream, is->annexb != nullptr) ||
        !sameStream(ic, fresh, is->audio_stream, false)) {
        avformat_close_input(&fresh);
        return nullptr;
    }
    for (unsigned int i = 0; i < fresh->nb_streams; i++)
        fresh->streams[i]->discard = i < ic->nb_streams ? ic->streams[i]->discard : AVDISCARD_ALL;
    return fresh;
}

// What a recording is, to tell at its end whether it was replaced under its name since this
// pass opened it: a local file's device, inode, size and modification time (a file renamed over
// it, or one written anew in place); a recording over the network, the length its server gives
// and its first bytes (the hash of each of its first blocks with all before it). Not known where
// it was not taken or could not be.
struct RecordingPrint {
    bool known = false;
    uint64_t dev = 0, ino = 0;
    int64_t size = 0, modifiedNs = 0;
    std::vector<uint64_t> blocks;
};

// Whether a recording is now (b) other than it was (a): other file or length or modification,
// or other bytes in the first blocks both read (a slow server may give fewer within the time).
bool replacedSince(const RecordingPrint& a, const RecordingPrint& b) {
    if (!a.known || !b.known) return false;
    if (a.dev != b.dev || a.ino != b.ino || a.size != b.size || a.modifiedNs != b.modifiedNs)
        return true;
    const size_t n = std::min(a.blocks.size(), b.blocks.size());
    return n > 0 && a.blocks[n - 1] != b.blocks[n - 1];
}

RecordingPrint localPrint(const char* url) {
    RecordingPrint p;
    struct stat st {};
    const char* path = strncasecmp(url, "file:", 5) == 0 ? url + 5 : url;
    if (strncmp(path, "//", 2) == 0) path += 2;
    if (stat(path, &st) != 0) return p;
    p.known = true;
    p.dev = st.st_dev;
    p.ino = st.st_ino;
    p.size = st.st_size;
    p.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return p;
}

// A recording over the network is told by at most this many of its first bytes, in blocks (a
// server that takes ranges is asked for these only), and those that come within kPrintUs: the
// check runs while the loss picture shows between passes, and holds the end no longer. At its
// end it reads no more blocks than its open did.
constexpr int kPrintBlock = 1024;
constexpr size_t kPrintBlocks = 16;
constexpr int64_t kPrintUs = 500000;

struct PrintDeadline {
    const VideoState* is;
    const std::atomic<bool>* leaving;  // the reader's input goes away
    int64_t until;
};

int printInterrupted(void* deadline) {
    const PrintDeadline* d = static_cast<const PrintDeadline*>(deadline);
    return d->is->abort_request || *d->leaving || av_gettime_relative() > d->until;
}

// A fresh short request of the recording's URL, beside the input that reads it: its length
// and up to `blocks` of its first blocks. Not known when no answer with a length came in time
// or the reader stopped or left its input meanwhile (leaving).
RecordingPrint networkPrint(const VideoState* is, size_t blocks, const std::atomic<bool>& leaving) {
    RecordingPrint p;
    PrintDeadline deadline{is, &leaving, av_gettime_relative() + kPrintUs};
    const AVIOInterruptCB cb{printInterrupted, &deadline};
    AVDictionary* o = nullptr;
    av_dict_copy(&o, format_opts, 0);
    av_dict_set_int(&o, "end_offset", static_cast<int64_t>(blocks) * kPrintBlock, 0);
    AVIOContext* pb = nullptr;
    const int err = avio_open2(&pb, is->filename, AVIO_FLAG_READ, &cb, &o);
    av_dict_free(&o);
    if (err < 0) return p;
    p.size = avio_size(pb);
    p.known = p.size > 0;
    // FNV-1a over the bytes; a block cut short counts only where the recording ends there (not
    // where the time ran out).
    uint64_t hash = 14695981039346656037ull;
    uint8_t buf[kPrintBlock];
    int64_t got = 0;
    while (p.known && p.blocks.size() < blocks && got < p.size) {
        const int n = avio_read(pb, buf, kPrintBlock);
        if (n <= 0 || (n < kPrintBlock && got + n != p.size)) break;
        for (int i = 0; i < n; i++) hash = (hash ^ buf[i]) * 1099511628211ull;
        p.blocks.push_back(hash);
        got += n;
    }
    avio_closep(&pb);
    return p;
}

// How long a recording's server is given to answer whether it honours ranges; the answer comes
// beside the first pass, well before its delivery is told (SourceDelivery::kStartUs +
// kSteadyUs), and no picture waits for it.
constexpr int64_t kRangeProbeUs = 2000000;

// Whether the server of an HTTP recording honours a range request: asked for its second byte
// alone, it answers with that range (206 and its Content-Range; the http protocol fails an
// answer from another offset). An Accept-Ranges header alone tells nothing: a camera may send
// it and answer every request with its live stream. False when no such answer came in time or
// the probe was called off (cancel).
bool rangesHonoured(const VideoState* is, const std::atomic<bool>& cancel) {
    PrintDeadline deadline{is, &cancel, av_gettime_relative() + kRangeProbeUs};
    const AVIOInterruptCB cb{printInterrupted, &deadline};
    AVDictionary* o = nullptr;
    av_dict_copy(&o, format_opts, 0);
    av_dict_set_int(&o, "offset", 1, 0);
    av_dict_set_int(&o, "end_offset", 2, 0);
    AVIOContext* pb = nullptr;
    const int err = avio_open2(&pb, is->filename, AVIO_FLAG_READ, &cb, &o);
    av_dict_free(&o);
    if (err < 0) return false;
    avio_closep(&pb);
    return true;
}

// Whether an open of url (ic) is to ask its server whether it honours ranges: an HTTP recording
// whose answer to the open's request (from its first byte) let it go back, by a Content-Range
// or by an Accept-Ranges header alone, which the probe tells apart.
bool asksForRanges(const char* url, const AVFormatContext* ic, SourceKind kind) {
    const bool http = strncasecmp(url, "http:", 5) == 0 || strncasecmp(url, "https:", 6) == 0;
    return http && kind == SourceKind::Recording && ic->pb != nullptr &&
           (ic->pb->seekable & AVIO_SEEKABLE_NORMAL);
}

// The input of a reader and its read-ahead, read again from its start after each end.
struct Reading {
    ReaderRun run;
    std::unique_ptr<PacketFetch> fetch;
    SourcePace pace;
    // What the recording was at this pass's open; a recording over the network is asked for
    // its print again at its end only where it gave its length at the open (not a live source,
    // a playlist or an endless body, which are read anew from the server anyway).
    RecordingPrint print;
    bool overNetwork = false;
    bool fromStart = false;  // opened again, this pass, for the start its read-ahead dropped
    // A pass sought back without a check of what the recording is now: kWatchArmed until its
    // first video packet reaches the window, then that packet's stamp, until a picture decodes
    // (kNoStamp: not watched).
    static constexpr int64_t kWatchArmed = INT64_MAX;
    int64_t watchFrom = kNoStamp;
    // The open's print of a recording over the network is asked for on a thread of its own
    // beside the first pass (a slow server may take up to kPrintUs to answer; the first
    // picture does not wait for it), and taken at the first end. Stopped (leaving) and joined
    // when the reader leaves its input, before the state it reads goes away.
    std::atomic<bool> leaving{false};
    std::future<RecordingPrint> openPrint;
    // Whether this open's server honours ranges, asked on a thread of its own beside the first
    // pass (see rangesHonoured); called off by a new open or the reader leaving.
    std::atomic<bool> rangesCancel{false};
    std::future<bool> rangesAnswer;

    explicit Reading(const ReaderRun& r) : run(r) {
        // A local file is read as its packets are asked for: its reads do not wait on a
        // source, and there is no delivery to watch.
        const SourceKind kind = inputKind(r.is->filename, r.ic);
        start(kind);
        askRanges(kind);
        overNetwork = kind == SourceKind::Recording && !localInput(r.is->filename);
        if (localInput(r.is->filename)) {
            print = localPrint(r.is->filename);
        } else if (overNetwork) {
            const VideoState* is = r.is;
            try {
                openPrint = std::async(std::launch::async, [is, this] {
                    return networkPrint(is, kPrintBlocks, leaving);
                });
            } catch (const std::system_error&) {
                // No thread for it: the recording is not checked at its ends.
            }
        }
    }
    ~Reading() { leaving = rangesCancel = true; }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
    void start(SourceKind kind) {
        VideoState* is = run.is;
        fetch = std::make_unique<PacketFetch>(
            is, run.ic, is->video_stream, is->video_st->time_base, pictureStepUs(is->video_st),
            kind, !(kind == SourceKind::File && localInput(is->filename)),
            kind == SourceKind::Unknown && !localInput(is->filename));
        fetch->start();
    }
    // Asks this open's server whether it honours ranges, where it may (asksForRanges); a probe
    // of an earlier open is called off first.
    void askRanges(SourceKind kind) {
        rangesCancel = true;
        if (rangesAnswer.valid()) rangesAnswer.wait();
        rangesAnswer = {};
        rangesCancel = false;
        if (!asksForRanges(run.is->filename, run.ic, kind)) return;
        const VideoState* is = run.is;
        try {
            rangesAnswer = std::async(std::launch::async,
                                      [is, this] { return rangesHonoured(is, rangesCancel); });
        } catch (const std::system_error&) {
            // No thread for it: the recording is told by its length and delivery.
        }
    }
    // A server found to honour ranges declares a recording: a file from then on.
    void noteRanges() {
        if (!rangesAnswer.valid() ||
            rangesAnswer.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return;
        if (rangesAnswer.get()) fetch->declareRecording();
    }
    // At an end, against the print of the open.
    RecordingPrint printNow() {
        if (localInput(run.is->filename)) return localPrint(run.is->filename);
        return overNetwork ? networkPrint(run.is, print.blocks.size(), leaving) : RecordingPrint{};
    }
    // Whether the pass sought back unchecked has shown this long of its stamps, up to the video
    // packet with running stamp us, on its window without a picture decoding: it is then
    // opened again in place, which reads its index afresh. A recording that starts at a key
    // picture decodes within a few of its packets.
    static constexpr int64_t kWatchUs = 1500000;
    bool seekGaveNothing(int64_t us) {
        VideoState* is = run.is;
        if (watchFrom == kNoStamp || us == kNoStamp) return false;
        if (!is->probing) {
            watchFrom = kNoStamp;
            return false;
        }
        // Only where its packets are tried: the window shown and the slot feeding it.
        if (!isActiveSlot(run.s) || windowShown(run.d) != 1) return false;
        if (watchFrom == kWatchArmed) watchFrom = us;
        if (us - watchFrom < kWatchUs) return false;
        watchFrom = kNoStamp;
        return true;
    }
    // As again; where neither could be done, the main loop is asked to stop the slot and open
    // its source anew at once (the loss picture shows meanwhile).
    bool againOrRestart(bool seek, bool failed, bool asFile = false) {
        if (again(seek, failed, asFile)) return true;
        if (!run.is->abort_request) askRestart(run.is);
        return false;
    }
    // After an end, once its last pictures and a moment of the loss picture have shown: the
    // input sought back to its start (seek), or, where it cannot go back (a server without
    // ranges, a playlist joined while it was made, a seek that landed elsewhere), it was
    // replaced under its name or its read failed, opened again, as what this open declares
    // (asFile: as a file, its delivery having shown it one). False when neither could be done
    // (it turned into other streams).
    bool again(bool seek, bool failed, bool asFile) {
        VideoState* is = run.is;
        const int64_t until = monotonicMs() + kLossPictureMs;
        // Whether it was replaced, told while the loss picture shows; a check that fails (a
        // server gone) leaves it to be sought back as before.
        RecordingPrint now;
        if (seek && openPrint.valid()) print = openPrint.get();
        const bool live = fetch->delivery().live;
        if (seek && print.known && !live) now = printNow();
        const bool replaced = replacedSince(print, now);
        while (!is->abort_request && (seek || failed) && monotonicMs() < until) SDL_Delay(10);
        if (is->abort_request) return false;
        if (seek && !replaced && seekBackToStart(run, *fetch, pace)) {
            // A recording whose check could not be made (a server slower than the check) may
            // have been replaced all the same: its old index then leads into the new bytes,
            // and nothing decodes. That pass is watched (see seekGaveNothing).
            watchFrom = !live && !(print.known && now.known) ? kWatchArmed : kNoStamp;
            return true;
        }
        watchFrom = kNoStamp;
        AVFormatContext* fresh = openAgain(is, run.ic);
        if (fresh == nullptr) return false;
        // The read-ahead's thread ends before the input it reads is closed.
        fetch.reset();
        avformat_close_input(&is->ic);
        is->ic = run.ic = fresh;
        is->video_st = fresh->streams[is->video_stream];
        if (is->audio_stream >= 0) is->audio_st = fresh->streams[is->audio_stream];
        if (localInput(is->filename)) {
            print = localPrint(is->filename);
        } else if (now.known) {
            print = now;
        }
        probeAgain(is);
        pace.restart();
        // What it is, is what this open declares, whatever the one before found: a camera or
        // a relay that restarts is live again.
        const SourceKind kind = asFile ? SourceKind::File : inputKind(is->filename, fresh);
        start(kind);
        askRanges(kind);
        // Told afresh, its start may be dropped as a burst again: opened again for it again.
        if (!asFile) fromStart = false;
        return true;
    }
};

// Reads and passes on packets until the reader is stopped or its input fails. ret is the result
// so far; returns the result the run ends with. At the end of its input the reader says so,
// shows the last pictures and the loss picture, and reads the source again from its start.
int readPackets(const ReaderRun& r, int ret) {
    VideoState* is = r.is;
    Reading in(r);
    bool ended = false;
    for (;;) {
        is->thread_read_status = TASK_STATUS_RUNING;
        if (is->abort_request) break;
        if (is->refused) {
            // The channel cannot take what the stream turned into: its window shows the loss
            // picture, and the stream's next open refuses it with its line.
            if (iLayoutCode == kWindowLayout && isActiveSlot(r.s) && windowShown(r.d) == 1)
                qel_DecodeJpg(r.d);
            ret = -1;
            break;
        }
        if (!in.fromStart && in.fetch->skippedAFile()) {
            // Its start was dropped as a live source's burst, and it is a file: from its start.
            in.fromStart = true;
            ended = !in.againOrRestart(false, false, true) && ended;
        }
        in.noteRanges();
        // Its video turned into another stream: opened again, which tells whether it plays.
        if (in.fetch->videoSwitched() && !is->abort_request) askRestart(is);
        PacketFetch::Item item;
        if (!in.fetch->pop(&item, 10)) {
            const PacketFetch::State st = in.fetch->state();
            if (st == PacketFetch::State::Missed && !ended) {
                // Read again, the input did not go back to its start: the loss picture stays
                // (as after the end) while it is opened again.
                ended = !in.againOrRestart(false, false);
            } else if ((st == PacketFetch::State::Ended || st == PacketFetch::State::Failed) &&
                       !ended) {
                // A read that failed (a body closed short of the length its server gave, as a
                // camera or relay that restarts does; a connection reset) is an end too: said
                // with its reason, and its source opened again on a new connection.
                const bool failed = st == PacketFetch::State::Failed;
                if (failed) {
                    noteFailedRead(is);
                } else {
                    noteSource(r.s, is->filename, false, "ended");
                }
                endFile(is, in.run);
                queueEndMarkers(is, r.endPkt);
                ended = !in.againOrRestart(!failed, failed);
            }
            continue;
        }
        ret = 0;
        AVPacket* pkt = item.pkt;
        is->iFreepacket = 1;
        // After packets its read-ahead dropped, the pictures go on from this one.
        if (item.skipped) in.pace.restart();
        if (pkt->stream_index == is->video_stream && !unpaced())
            waitUntilDue(is, *in.fetch, in.pace, item.us);
        av_packet_unref(r.pkt);
        av_packet_move_ref(r.pkt, pkt);
        av_packet_free(&pkt);
        const bool video = r.pkt->stream_index == is->video_stream;
        if (r.s < windowsOfLayout(iLayoutCode)) dispatchPacket(in.run);
        av_packet_unref(r.pkt);
        // Sought back unchecked, nothing decodes: its index is another recording's.
        if (video && in.seekGaveNothing(item.us)) ended = !in.againOrRestart(false, false);
    }
    in.fetch->stop();
    return ret;
}

}  // namespace

int audioBlockBytes(int size, int points) {
    if (size <= points || points <= 0) return size;
    int parts = (size + points - 1) / points;
    return (size + parts - 1) / parts;
}

void frameAudioPacket(int noHeader, int channels, const uint8_t* data, int size,
                      const uint8_t header[4], std::vector<uint8_t>& scratch,
                      const std::function<void(int, const uint8_t*, int)>& send, int frame) {
    if (data == nullptr || size <= 0) return;
    size_t need = static_cast<size_t>(size) + 4;
    if (scratch.size() < need) scratch.resize(need);
    uint8_t* out = scratch.data();
    if (noHeader == 0 && (frame <= 0 || frame >= size)) {
        memcpy(out, header, 4);
        memcpy(out + 4, data, size);
        send(0, out, size + 4);
    } else if (noHeader == 0) {
        // The header's last two bytes count the 16-bit words of the block behind it, low
        // byte first.
        for (int at = 0; at < size; at += frame) {
            int n = std::min(frame, size - at);
            memcpy(out, header, 4);
            out[2] = static_cast<uint8_t>((n / 2) % 256);
            out[3] = static_cast<uint8_t>((n / 2) / 256);
            memcpy(out + 4, data + at, n);
            send(0, out, n + 4);
        }
    } else if (noHeader == 1 && channels == 2) {
        // Each 4-byte frame holds both channels' big-endian samples; each channel goes out
        // as one dense block of little-endian samples. Whole packets of any size are split.
        int frames = size / 4;
        uint8_t* left = out;
        uint8_t* right = out + frames * 2;
        for (int i = 0; i < frames; i++) {
            left[2 * i] = data[4 * i + 1];
            left[2 * i + 1] = data[4 * i];
            right[2 * i] = data[4 * i + 3];
            right[2 * i + 1] = data[4 * i + 2];
        }
        send(0, left, frames * 2);
        send(1, right, frames * 2);
    } else if (noHeader == 1 && channels == 1) {
        int samples = size / 2;
        for (int i = 0; i < samples; i++) {
            out[2 * i] = data[2 * i + 1];
            out[2 * i + 1] = data[2 * i];
        }
        if (size % 2) out[size - 1] = data[size - 1];
        send(0, out, size);
    }
}

int read_thread(void* arg) {
    VideoState* is = static_cast<VideoState*>(arg);
    is->video_stream = is->audio_stream = is->subtitle_stream = -1;
    AVPacket* pkt = av_packet_alloc();
    AVPacket* endPkt = av_packet_alloc();
    int ret = pkt && endPkt ? openInput(is) : AVERROR(ENOMEM);
    int s = is->hiID;
    int d = readerDisplayIndex(s);
    const ReaderRun run{is, is->ic, pkt, endPkt, s, d};
    if (ret != 0 || run.ic == nullptr) {
        if (ret == 0) ret = -1;
        goto fail;
    }
    ret = openComponents(is, run.ic);
    if (is->video_stream < 0) goto fail;
    // A reader whose start gave up on it, or that is being stopped, leaves the window to the
    // slot that plays there: it neither adapts the window, nor takes it over, nor sets its
    // decode channel up again.
    if (is->abort_request) goto fail;
    if (!takeVideo(is, d)) {
        ret = -1;
        goto fail;
    }
    resetPlayState(is);
    if (is->abort_request) goto fail;
    if (d == kFullWindow || s < 2 * kStandbyOffset) {
        storeInitPacket(is->initParams.data(), static_cast<int>(is->initParams.size()), d);
        int i = channelIndexOf(d);
        decode_ChannelUse[i] = decode_ChannelPre[i].load();
    }
    if ((is->undecodable || is->sizePending) && iLayoutCode == kWindowLayout) {
        is->probingSince = monotonicMs();
        is->probing = 1;
        if (is->sizePending) {
            // The loss picture shows until the key picture comes. A source found not playable
            // is not said to wait again each time it is retried.
            if (!is->keyless) noteSource(s, is->filename, false, "%s", kAwaitsKey);
            if (isActiveSlot(s) && windowShown(d) == 1) qel_DecodeJpg(d);
        }
    } else if (is->sizePending) {
        noteSource(s, is->filename, false, "%s", kNoPictureSize);
        ret = -1;
        goto fail;
    } else if (!prepareChannel(is, d)) {
        ret = -1;
        goto fail;
    }
    stampAndPrint(is, "Start read_thread 6 finish: %d %d \n");
    if (!is->probing) noteSource(s, is->filename, true, "plays");
    if (is->audio_st != nullptr) {
        const AVCodecParameters* ap = is->audio_st->codecpar;
        if (!soundTaken(avcodec_get_name(ap->codec_id), ap->sample_rate, ap->ch_layout.nb_channels))
            noteSound(s, is->filename, "sound %s dropped (the decoder plays G.711 and 16-bit PCM)",
                      avcodec_get_name(ap->codec_id));
    }
    fflush(stdout);
    ret = readPackets(run, ret);

fail:
    DbgOut("read_thread: close each stream!\n");
    if (is->audio_stream >= 0) stream_component_close(is, is->audio_stream);
    if (is->video_stream >= 0) stream_component_close(is, is->video_stream);
    if (is->subtitle_stream >= 0) stream_component_close(is, is->subtitle_stream);
    if (is->ic != nullptr) avformat_close_input(&is->ic);
    av_bsf_free(&is->annexb);
    freeSpsParser(is);
    dropProbeKept(is);
    av_packet_free(&pkt);
    av_packet_free(&endPkt);
    fflush(stdout);
    is->thread_read_status = ret != 0 ? TASK_STATUS_FAILED : TASK_STATUS_ABORT;
    return 0;
}
