// The player's own records: the slot record VideoState, the packet queues, the slot tables and
// the stream lifecycle that the window calls and the reader threads share.
#pragma once

#include <sys/time.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

#include <SDL/SDL_mutex.h>
#include <SDL/SDL_thread.h>
#include <SDL/SDL_timer.h>

#include "Decode.h"
#include "box/ThreadSafety.h"

// State of a reader thread (thread_read_status, thread_video_status).
enum {
    TASK_STATUS_UNINIT = 0,  // no reader: the slot can be started
    TASK_STATUS_INIT = 1,    // reader created, opening
    TASK_STATUS_RUNING = 2,  // reader in its packet loop
    TASK_STATUS_FAILED = 3,  // reader ended with an error: join it
    TASK_STATUS_ABORT = 4,   // reader ended on request: join it
};

// A queue takes no more packets than this: its producer has no consumer in most cases.
#define PACKET_QUEUE_MAX_PACKETS 256
#define SUBPICTURE_QUEUE_SIZE 4
#define QEL_INIT_PKT_NUM 32
// The init packets' first size; a larger set of parameter sets grows its packet.
#define QEL_INIT_PKT_SIZE 128

struct MyAVPacketList {
    AVPacket* pkt;  // owned by the node, except the flush marker
    MyAVPacketList* next;
};

struct PacketQueue {
    MyAVPacketList* first_pkt;
    MyAVPacketList* last_pkt;
    int nb_packets;
    int size;  // payload bytes plus one node record per packet
    int abort_request;
    SDL_mutex* mutex;
    SDL_cond* cond;
};

struct SubPicture {
    double pts;
    AVSubtitle sub;
};

// A per-channel init packet: the stream's parameter sets, sent before its first packet.
struct QelInitPacket {
    uint8_t* data;  // capacity bytes, allocated with av_malloc
    int size;
    int capacity;
};

enum ShowMode { SHOW_MODE_NONE = -1, SHOW_MODE_VIDEO = 0 };

// One player slot. Values another thread reads while the owner writes them are atomic.
struct VideoState {
    SDL_Thread* read_tid;
    const AVInputFormat* iformat;
    AVFormatContext* ic;
    char filename[1024];
    std::atomic<int> thread_read_status;
    SDL_Thread* video_tid;
    std::atomic<int> thread_video_status;
    SDL_Thread* refresh_tid;
    int refresh;
    ShowMode show_mode;

    SDL_Thread* subtitle_tid;
    int subtitle_stream;
    int subtitle_stream_changed;
    AVStream* subtitle_st;
    AVCodecContext* subtitle_avctx;
    PacketQueue subtitleq;
    SubPicture subpq[SUBPICTURE_QUEUE_SIZE];
    int subpq_size, subpq_rindex, subpq_windex;

    AVStream* video_st;
    AVCodecContext* video_avctx;
    PacketQueue videoq;
    // Turns length-prefixed packets (MP4, Matroska, FLV) into start-code form; null for
    // streams that come in that form.
    AVBSFContext* annexb;
    // The video stream's parameter sets in the form its packets are sent: the init packet.
    std::vector<uint8_t> initParams;

    int hiID;  // slot number
    int hiWin;
    std::atomic<int> playen;    // feed gate: 0 holds the next packet back
    std::atomic<int> playinit;  // equal-grid model: the init packet was sent
    int audioplayinit;
    int audioNoHeader;        // -1 unknown, 0 G.711 with frame header, 1 16-bit PCM
    struct timeval tv_begin;  // monotonic clock
    struct timeval tv_test;
    struct timeval tv_end;

    AVStream* audio_st;
    AVCodecContext* audio_avctx;
    PacketQueue audioq;
    int audio_stream;
    int audio_src_freq;
    int audio_src_channels;
    enum AVSampleFormat audio_src_fmt;
    // Audio is framed here, never in the demuxer's buffer: packet size + 4, grown as needed.
    std::vector<uint8_t> audioScratch;
    // The most G.711 bytes one block to the audio decoder carries; 0: the whole packet.
    int audioFrameBytes;
    // The 4-byte frame header before each G.711 block, built at the stream's first audio
    // packet. The slot's own: during a switch of window 0 the old slot and its standby both
    // build theirs at once.
    uint8_t audioHeader[4];

    std::atomic<int> abort_request;
    int paused;
    int seek_req;
    int av_sync_type;

    int width, height, xleft, ytop;
    std::atomic<int> is_Exist;
    std::atomic<int> FrameCounter;
    std::atomic<int> FrameCounterTemp;
    // The pictures decoded on the slot's channel at the last loss check (picturesKnown 1 when
    // the slot fed its channel then): packets that keep arriving without a picture are a loss.
    std::atomic<int> picturesKnown;
    std::atomic<uint32_t> picturesBefore;
    // 1 after the window was hidden: the channel gets packets again from a key picture on.
    int awaitKey;
    // Set by the loss check when the slot's packets gave no picture, until its source (the same
    // URL) gives one: the reader then tries the packets with the library's decoder first and
    // leaves the window to the loss picture until one decodes (probing 1 meanwhile).
    std::atomic<int> undecodable;
    std::atomic<int> probing;
    // When probing began (monotonic ms): the loss check leaves a probe whose packets arrive
    // long enough for a key picture of a long group of pictures.
    std::atomic<int64_t> probingSince;
    // The packets kept while probing, from the last key picture on, and their bytes.
    std::vector<AVPacket*> probeKept;
    size_t probeKeptBytes;
    // Reads the parameter sets a stream sends (null until the first).
    AVCodecParserContext* spsParser;
    AVCodecContext* spsCtx;
    // Set by the reader when the stream turned into a format the channel cannot take.
    int refused;
    // Set by the reader when its input could not be read again as it was after its end (it
    // turned into other streams under its name): the main loop stops the slot at once, as the
    // loss check would, and opens its source again. Cleared by the next start.
    std::atomic<int> restartAsked;
    // The video packets fed to the channel since the open, the last one's decode stamp and the
    // step before it (microseconds): the end of a file is timed from them.
    int fedPictures;
    int64_t lastFedUs;
    int64_t fedStepUs;
    // Why the last probe of the open under way found no picture (kNoVideoStream,
    // kNoPictureSize; kNoPictureSize too while the first probe of a listed video stream runs),
    // or null: the reason an open that times out gives.
    std::atomic<const char*> probeReason;
    // 1 while an H.264 source opened without a picture size waits for its first key picture
    // (the reader sizes the window from it); the key pictures that came meanwhile and gave no
    // picture.
    std::atomic<int> sizePending;
    int keysWithoutPicture;
    // Set when such a source's key pictures came without parameter sets, until its source (the
    // same URL) gives a picture.
    int keyless;
    std::atomic<int> is_D1, is_720P, is_1080P;
    std::atomic<int> video_width, video_height;
    std::atomic<int> is_show;
    std::atomic<int> is_full_screen;

    std::atomic<uint32_t> iSyncCurTimeBase;
    std::atomic<uint32_t> iSyncCurTime;
    std::atomic<uint32_t> iSyncCurTime2;
    std::atomic<uint32_t> iDelayCnt;
    std::atomic<uint32_t> iSyncCurTimeSetBase;
    std::atomic<uint32_t> iSyncCurTimeSetOffset;
    std::atomic<uint32_t> iSyncCurTimeSetOffset2;
    std::atomic<int> iSyncAdjust;
    std::atomic<int32_t> iDiff;
    std::atomic<uint64_t> videoPts;  // milliseconds x 48, low 32 bits
    std::atomic<uint64_t> audioPts;  // 1/48000 s
    std::atomic<int64_t> ptsDiff;
    std::atomic<int> iSkipAudioCnt;
    int iFreepacket;

    int video_stream;
};

// Reasons a source gives no picture, said when its reading gives up on it.
extern const char* const kNoVideoStream;  // "no video stream"
extern const char* const kNoPictureSize;  // "format not playable (no picture size)"
extern const char* const kAwaitsKey;      // "waits for a key picture"

// Globals of the player.
// The layout code the player was set up with (qelSetWinRow): kWindowLayout for the window
// model, otherwise an older split of that many pictures.
extern int iLayoutCode;
extern int iChannelRow;
extern std::atomic<int> decode_ChannelUse[kChannelCount];
extern std::atomic<int> decode_ChannelPre[kChannelCount];
// Guards pktInit: a reader stores and sends its window's entry while the main thread stores a
// slot's entry after a start, and a larger set moves the buffer.
extern box::Mutex initPacketMutex;
extern QelInitPacket pktInit[QEL_INIT_PKT_NUM] QEL_GUARDED_BY(initPacketMutex);
extern AVPacket* flush_pkt;
extern std::atomic<int> handle_now;
extern int SAMPLE_VIDEO_OPEN_TIMEOUT;
extern AVPacket* ppkttemp;
extern SDL_mutex* pengine_mutex;
extern SDL_mutex* pevent_mutex;
extern unsigned int g_qelInited;
extern unsigned int g_qelserver;
extern char g_server_ip[256];

// Fixed player options read by the reader and component open.
extern const int wanted_stream[AVMEDIA_TYPE_NB];

// Slot tables.
// The display index of slot s as the reader sees it: 17 for slot 10, s mod 5 for 0..9, s itself
// for 11..17.
int readerDisplayIndex(int s);
// The index into decode_ChannelUse/Pre of display index d: 5 for window 17, else d.
int channelIndexOf(int d);
// 1 when slot s is the slot whose packets feed its window (never for slots 11..16).
bool isActiveSlot(int s);
// u8DisplayEn of window record w, read while window commands may change it.
int windowShown(int w);

// Packet queues.
void packet_queue_init(PacketQueue* q);
int packet_queue_put(PacketQueue* q, AVPacket* pkt);
int packet_queue_get(PacketQueue* q, AVPacket* pkt, int block);
void packet_queue_flush(PacketQueue* q);
void packet_queue_abort(PacketQueue* q);
void packet_queue_end(PacketQueue* q);
int subtitle_thread(void* arg);
// Creates the flush marker (once).
void initFlushPacket();

// Stream lifecycle.
VideoState* stream_open();
int stream_start(VideoState* is, const char* filename, const AVInputFormat* iformat);
int stream_stop(VideoState* is);
// Clears the packet counters, the sync values and the time stamps of a stream.
void clearStreamCounters(VideoState* is);
int stream_component_open(VideoState* is, int stream_index);
void stream_component_close(VideoState* is, int stream_index);
int decode_interrupt_cb(void* ctx);
int read_thread(void* arg);

// What a decode channel takes of a source.
// Whether window iWin takes a picture of this size (qelSetWinWidthHeight's test, without its
// changes to the window's record).
bool winSizeTaken(int iWin, int iWidth, int iHeight);
// The video codecs the hardware decodes: H.264 and JPEG.
bool channelTakesCodec(AVCodecID id);
// Whether the channel takes a picture of this codec, profile and pixel format: its H.264 takes
// 8-bit 4:2:0 only. Unknown values (FF_PROFILE_UNKNOWN, AV_PIX_FMT_NONE) are taken.
bool channelTakesFormat(AVCodecID id, int profile, int format);
// The log line's words for what a format check refused ("h264 High 10, 10-bit 4:2:0").
std::string describeFormat(AVCodecID id, int profile, int format);
// Whether the sound decoder plays this audio codec (by its decoder name): G.711 at 8 kHz and
// 16-bit big-endian PCM in one or two channels.
bool soundTaken(const char* codec, int rate, int channels);
// Says on standard output, once per change, that the sound of slot's source url is dropped.
void noteSound(int slot, const char* url, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Opens into *out the filter that turns st's length-prefixed packets into start-code form, when
// its parameter sets are a boxed record (avcC, hvcC); *out stays null for a stream already in
// that form. 0, or the library's error.
int openAnnexBFilter(const AVStream* st, AVBSFContext** out);
// Converts pkt in place; false (pkt emptied) when the filter refused it.
bool toAnnexB(AVBSFContext* bsf, AVPacket* pkt);
// Copies parameter sets of any size into the init packet of channel d (none empties it).
void storeInitPacket(const uint8_t* data, int size, int d);
// Sends the init packet of channel d to decode channel d.
void sendInitPacket(int d);
// Says on standard output, once per change, why the source url of slot does not play, or
// (plays true) that it plays again after such a line. The line names the window the slot
// shows (a standby slot's window), and each window keeps its own last line.
void noteSource(int slot, const char* url, bool plays, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// The same for window itself, whichever slot it is about.
void noteWindow(int window, const char* url, bool plays, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Forgets what was said of every slot's source (for tests).
void forgetSourceNotes();
// Marks the slot of is to be stopped and opened again at once, and wakes the main loop (the
// reader's end of qelStopRestartAsked).
void askRestart(VideoState* is);

// Audio framing for the hardware audio decoder. noHeader 0: G.711 behind the 4-byte frame
// header, in blocks of at most frame bytes (0: the whole packet), each block's header giving
// its own length; 1: 16-bit big-endian PCM, byte-swapped, stereo split into one block per
// channel. Calls send(channel, data, length) per block; works in scratch, never in data.
void frameAudioPacket(int noHeader, int channels, const uint8_t* data, int size,
                      const uint8_t header[4], std::vector<uint8_t>& scratch,
                      const std::function<void(int, const uint8_t*, int)>& send, int frame = 0);

// The G.711 block size for packets of size bytes when the audio output takes at most points
// bytes a frame: the packet itself when it fits, else the packet cut into equal parts that do.
int audioBlockBytes(int size, int points);

// For tests: stops every slot, frees the slot records and puts the player's globals and the
// window records back as before qelInitLib, which may then be called again. False when a
// reader did not end (its record is then left to it).
bool qelResetForTest();

// The monotonic clock as a timeval, and in milliseconds.
struct timeval monotonicNow();
int64_t monotonicMs();
