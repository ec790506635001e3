// Loss detection: a playing slot whose packet counter stood still between two checks, or
// whose packets gave its channel no picture between them, is stopped, and a window with no
// playing slot left shows the loss picture /mnt/logo.jpg. Also the stop call and the
// full-screen query of the main loop.
#include <atomic>
#include <cstdio>
#include <vector>

#include "DecodeState.h"
#include "box/Box.h"
#include "box/ThreadSafety.h"
#include "hi_platform.h"

namespace {

// The loss picture as last read; it grows with the file, so a larger logo is sent whole.
box::Mutex logoMutex;
std::vector<uint8_t> logoBuffer QEL_GUARDED_BY(logoMutex);

// How long a probe whose packets arrive is left to find a key picture: the longest interval
// between key pictures that cameras use (their "smart" codecs send one every 20-60 s).
constexpr int64_t kProbeKeyWaitMs = 60000;

// What wakes the main loop when a reader asks for its slot to be opened again.
std::atomic<void (*)()> gRestartWake{nullptr};

bool playing(int s) {
    return vsm[s] != nullptr && vsm[s]->is_Exist == 1;
}

// Stops slot s found lost, and shows the loss picture where its window has no playing slot left.
void stopLost(int s) {
    VideoState* is = vsm[s];
    DbgOut("video channel %d loss \n", s);
    qelStop(s);
    is->is_Exist = 0;
    printf("*************************  Decode loss video maybe will call qel_DecodeJpg(%d);\n", s);
    fflush(stdout);
    if (isPairedSlot(s)) {
        // The loss picture shows once neither the window's slot nor its standby plays.
        const int w = windowOf(s);
        if (!playing(w) && !playing(standbyOf(w))) qel_DecodeJpg(w);
    }
    if (s == kFullWindow && windowShown(kFullWindow) == 0) {
        // A hidden full window goes back to a small H.264 channel.
        qelDrvLib_RestoreSetWinWH(kFullWindow, 176, 144);
        qelDrvLib_DecType(kFullWindow, ZURIR_PT_H264);
    }
}

// The pictures decoded on the channel slot s feeds, when it feeds one now (its window shown
// and the slot the window's channel takes); false otherwise.
bool channelPictures(int s, uint32_t* pictures) {
    if (iLayoutCode != kWindowLayout || !isActiveSlot(s)) return false;
    const int d = readerDisplayIndex(s);
    if (windowShown(d) != 1) return false;
    VDEC_CHN_STAT_S st;
    if (HI_MPI_VDEC_Query(d, &st) != HI_SUCCESS) return false;
    *pictures = st.u32DecodeStreamFrames;
    return true;
}

}  // namespace

int qelStop(int iWin) {
    if (g_qelInited == 0) {
        DbgOut("qelLib is not initialed!\n");
        return -1;
    }
    // A slot past the layout's windows that still plays can be stopped; one outside the slot
    // table cannot be.
    if (iWin < 0 || iWin >= kWindowCount || vsm[iWin] == nullptr ||
        (iWin >= windowsOfLayout(iLayoutCode) && vsm[iWin]->is_Exist == 0)) {
        DbgOut("Win ID is out of range!\n");
        return -1;
    }
    VideoState* is = vsm[iWin];
    if (is->is_show == 0) return 0;
    // A reader that did not end is still the slot's: the slot stays marked shown so that the
    // next stop tries again.
    if (stream_stop(is) != 0) return -1;
    is->is_show = 0;
    return 0;
}

int qel_DecodeJpg(int iWin) {
    // Only the windows with a decode channel of their own show it.
    if (iWin < 0 || iWin >= kWindowCount || !hasChannel(iWin)) return 0;
    if (windowShown(iWin) == 0) return 0;
    box::MutexLock lock(logoMutex);
    FILE* f = fopen(box::path("/mnt/logo.jpg").c_str(), "rb");
    if (f == nullptr) return 0;
    qelDrvLib_JPGSetWinWH(iWin, 1920, 1080);
    qelDrvLib_DecType(iWin, ZURIR_PT_JPEG);
    long length = -1;
    if (fseek(f, 0, SEEK_END) == 0) length = ftell(f);
    size_t got = 0;
    if (length > 0 && fseek(f, 0, SEEK_SET) == 0) {
        if (logoBuffer.size() < static_cast<size_t>(length))
            logoBuffer.resize(static_cast<size_t>(length));
        got = fread(logoBuffer.data(), 1, logoBuffer.size(), f);
    }
    fclose(f);
    if (got == 0) return 0;
    VDEC_STREAM_S stream{};
    stream.pu8Addr = logoBuffer.data();
    stream.u32Len = static_cast<HI_U32>(got);
    stream.u64PTS = 0;
    // The channel was just set up for the picture, so it has room: the send need not wait.
    HI_MPI_VDEC_SendStream(iWin, &stream, HI_IO_NOBLOCK);
    return 0;
}

int qelDetectVideoActive() {
    for (int s = 0; s < kWindowCount; s++) {
        VideoState* is = vsm[s];
        if (is == nullptr || is->is_Exist != 1) continue;
        int now = is->FrameCounter;
        int before = is->FrameCounterTemp;
        // At most one packet since the last check, or a counter one back.
        const bool still = now == before || now == before + 1 || now == before - 1;
        // Packets kept coming, and the channel they feed made no picture of them since the
        // last check (a re-created channel counts from 0 again: any change is a picture).
        uint32_t pictures = 0;
        const bool fed = channelPictures(s, &pictures);
        // A probe whose packets arrive waits for a key picture: a group of pictures may be
        // 10 s long.
        const bool waitsForKey =
            is->probing == 1 && monotonicMs() - is->probingSince < kProbeKeyWaitMs;
        const bool undecoded = !still && fed && !waitsForKey && is->picturesKnown == 1 &&
                               pictures == is->picturesBefore;
        is->picturesKnown = fed ? 1 : 0;
        is->picturesBefore = pictures;
        if (undecoded) {
            noteSource(s, is->filename, false, "%s",
                       is->sizePending ? kNoPictureSize : "packets do not decode");
            is->undecodable = 1;
        }
        if (still || undecoded) stopLost(s);
        is->FrameCounterTemp = is->FrameCounter.load();
    }
    return 1;
}

void askRestart(VideoState* is) {
    is->restartAsked = 1;
    void (*wake)() = gRestartWake;
    if (wake != nullptr) wake();
}

void qelOnRestartAsked(void (*wake)()) {
    gRestartWake = wake;
}

int qelStopRestartAsked() {
    int stopped = 0;
    for (int s = 0; s < kWindowCount; s++) {
        VideoState* is = vsm[s];
        if (is == nullptr || is->is_Exist != 1 || is->restartAsked != 1) continue;
        stopLost(s);
        stopped++;
    }
    return stopped;
}

int qelDetectFullScreen(int* full_multi, int* iWin) {
    int full = 0;
    int win = 0;
    for (int s = 0; s < kWindowCount; s++) {
        if (vsm[s] != nullptr && vsm[s]->is_full_screen == 1) {
            full = 1;
            win = s;
        }
    }
    if (full_multi != nullptr) *full_multi = full;
    if (iWin != nullptr) *iWin = win;
    return iLayoutCode;
}
