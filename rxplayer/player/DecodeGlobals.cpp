// Player globals, the slot tables and the slot records.
#include <time.h>

#include <new>

#include "DecodeState.h"

VideoState* vsm[kWindowCount];
SDL_mutex* hiH264LibInit;
SDL_mutex* pengine_mutex;
SDL_mutex* pevent_mutex;
int iLayoutCode = 4;
int iChannelRow = 2;
std::atomic<int> decode_ChannelUse[kChannelCount] = {0, 1, 2, 3, 4, kFullWindow};
std::atomic<int> decode_ChannelPre[kChannelCount] = {0, 1, 2, 3, 4, kFullWindow};
box::Mutex initPacketMutex;
QelInitPacket pktInit[QEL_INIT_PKT_NUM];
std::atomic<int> handle_now;
int SAMPLE_VIDEO_OPEN_TIMEOUT = 500;
AVPacket* ppkttemp;

// Indexed by media type: video, audio, data, subtitle, attachment. Only input stream 0 can be
// chosen as subtitle stream.
const int wanted_stream[AVMEDIA_TYPE_NB] = {-1, -1, -1, 0, 0};

// The default synchronisation of the desktop player this one derives from (audio master).
static const int kDefaultSyncType = 0;

void DbgOut(const char*, ...) {}

int qelSetWinRow(int iCode) {
    iLayoutCode = iCode;
    iChannelRow = 2;
    return 0;
}

int qelGetVideoWinMax() {
    return iLayoutCode;
}

void updateChannelPre(int iIndex, int iValue) {
    // Callers pass 0..5; a wrong index must not write outside the table.
    if (iIndex < 0 || iIndex >= kChannelCount) return;
    decode_ChannelPre[iIndex] = iValue;
}

int readerDisplayIndex(int s) {
    return windowOf(s);
}

int channelIndexOf(int d) {
    return channelOf(d);
}

bool isActiveSlot(int s) {
    return isPairedSlot(s) && decode_ChannelUse[channelOf(windowOf(s))] == s;
}

// The shown flag is read as an atomic byte, without gVerbLock, which the analysis cannot tell.
int windowShown(int w) QEL_NO_THREAD_SAFETY_ANALYSIS {
    if (w < 0 || w >= kWindowCount) return 0;
    return shownFlag(sample_vo_win_s[w]).load(std::memory_order_relaxed);
}

VideoState* stream_open() {
    VideoState* is = new (std::nothrow) VideoState();
    if (is == nullptr) {
        DbgOut("av_mallocz failed!\n");
        return nullptr;
    }
    is->av_sync_type = kDefaultSyncType;
    is->video_stream = is->audio_stream = is->subtitle_stream = -1;
    return is;
}

struct timeval monotonicNow() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    struct timeval tv;
    tv.tv_sec = ts.tv_sec;
    tv.tv_usec = ts.tv_nsec / 1000;
    return tv;
}

int64_t monotonicMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
