// The window and split calls: start a stream in a window, full screen, split layouts, the
// five calls that change one window record, output channel suspend and resume, and the
// pipeline rebuilds for a new output timing or channel touring.
#include <cstdio>
#include <cstring>
#include <string>

#include "DecodeState.h"
#include "box/Box.h"
#include "hi_platform.h"

namespace {

bool validWindow(int w) {
    return w >= 0 && w < kWindowCount;
}

// Slot loops of the window calls: the windows of the layout.
int slotCount() {
    return windowsOfLayout(iLayoutCode);
}

bool fullClip(const SAMPLE_VOWIN_S& r) {
    return r.u8xClipStart == 0 && r.u8xClipStop == 100 && r.u8yClipStart == 0 &&
           r.u8yClipStop == 100;
}

struct Rect {
    HI_U32 xs, xe, ys, ye;
};

// The rectangle of window i in split layout n; false when i is not part of it or n is not
// a layout (1, 4, 5, 16).
bool splitRect(int n, int i, Rect* r) {
    if (i < 0 || i >= n) return false;
    HI_U32 u = static_cast<HI_U32>(i);
    switch (n) {
        case 1:
            *r = {0, 1919, 0, 1079};
            return true;
        case 4:
            *r = {(u % 2) * 960, (u % 2 + 1) * 960 - 1, (u / 2) * 536, u < 2 ? 535u : 1079u};
            return true;
        case 5:
            if (i == 0)
                *r = {0, 1919, 0, 807};
            else
                *r = {(u - 1) * 480, u * 480 - 1, 808, 1079};
            return true;
        case 16:
            // Each stop is the next window's start.
            *r = {(u % 4) * 480, (u % 4 + 1) * 480, (u / 4) * 270, (u / 4 + 1) * 270};
            return true;
        default:
            return false;
    }
}

// Where a window outside the split waits: its cell of the 16-window grid, or the first cell
// for windows 16 and 17.
Rect parkRect(int w) {
    Rect r;
    if (w < 16 && splitRect(16, w, &r)) return r;
    return {0, 480, 0, 270};
}

void setRect(SAMPLE_VOWIN_S& rec, const Rect& r) {
    rec.u32xPosStart = r.xs;
    rec.u32xPosStop = r.xe;
    rec.u32yPosStart = r.ys;
    rec.u32yPosStop = r.ye;
}

void setFullClip(SAMPLE_VOWIN_S& rec) {
    rec.u8xClipStart = 0;
    rec.u8xClipStop = 100;
    rec.u8yClipStart = 0;
    rec.u8yClipStop = 100;
}

void setShown(SAMPLE_VOWIN_S& rec, int shown) {
    shownFlag(rec).store(static_cast<HI_U8>(shown), std::memory_order_relaxed);
}

// The window qelShow checks for a slot: its display window, window 0 for slots 11..16.
int showDisplayIndex(int w) {
    return isPairedSlot(w) ? windowOf(w) : 0;
}

// The refusals of the older layout codes, which have fewer windows than slots.
bool outOfGrid(int w) {
    switch (iLayoutCode) {
        case 2:
        case 21:
            if (w > 1) {
                DbgOut("Win ID is out of range! 1X2 or 2X1\n");
                return true;
            }
            break;
        case 3:
        case 31:
            if (w > 2) {
                DbgOut("Win ID is out of range! 1X3 or 3X1\n");
                return true;
            }
            break;
        case 5:
        case 11:
            if (w > 3) {
                DbgOut("Win ID is out of range! 1X4 or 4X1\n");
                return true;
            }
            break;
        default:
            break;
    }
    return false;
}

// The library is started and w is a slot of the layout.
bool checkStarted(int w) {
    if (g_qelInited == 0) {
        DbgOut("qelLib is not initialed!\n");
        return false;
    }
    if (w < 0 || w >= slotCount() || vsm[w] == nullptr) {
        DbgOut("Win ID is out of range!\n");
        return false;
    }
    return true;
}

// Advances the stream start counter /mnt/power.ini by 4, wrapping to 5000 at 8000.
void countStart() {
    std::string path = box::path("/mnt/power.ini");
    FILE* f = fopen(path.c_str(), "r");
    if (f == nullptr) return;
    int n = 5000;
    if (fscanf(f, "%d", &n) != 1) n = 5000;
    fclose(f);
    // Wider than the counter, so a damaged file cannot overflow the sum.
    long long next = static_cast<long long>(n) + 4;
    if (next >= 8000) next = 5000;
    // Replaced whole, so a power cut during the save leaves the old count or the new one.
    if (!box::saveFile("/mnt/power.ini", std::to_string(next) + "\n")) return;
    printf("fpower content: %d\n", static_cast<int>(next));
}

bool slotPlays(int s) {
    return s >= 0 && s < kWindowCount && vsm[s] != nullptr && vsm[s]->is_Exist == 1;
}

// A window shown again shows its stream's next picture, or the loss picture when no slot of it
// plays; never the picture it showed when it was hidden, which may be long out of date.
void showAgain(int w) {
    if (iLayoutCode != kWindowLayout || !hasChannel(w) || windowShown(w) != 1) return;
    HI_MPI_VO_ClearChnBuffer(0, w, HI_TRUE);
    if (!slotPlays(w) && !slotPlays(standbyOf(w))) qel_DecodeJpg(w);
}

}  // namespace

void qelNoteNoChannel(int slot, const char* url) {
    // A window with a channel of its own (0..4, 17) whose slot is not fed stands by while its
    // other slot plays: it has a channel, and nothing is to be said.
    if (slot < 0 || slot >= kWindowCount || hasChannel(slot) || iLayoutCode != kWindowLayout ||
        windowShown(slot) != 1)
        return;
    noteWindow(slot, url, false, "window %d has no decode channel in this layout", slot);
}

int qelShow(int iWin, const char* input_filename, int iFull) {
    if (!checkStarted(iWin)) return -1;
    if (iLayoutCode == kWindowLayout) {
        if (windowShown(showDisplayIndex(iWin)) == 0) return -1;
    } else if (outOfGrid(iWin)) {
        return -1;
    }
    int slots = slotCount();
    if (iFull == 0 || iFull == 1) {
        qelFullWinToScreen(iWin, iFull);
    } else if (iFull == 2) {
        if (vsm[iWin]->is_full_screen != 1)
            for (int s = 0; s < slots; s++)
                if (vsm[s] != nullptr && vsm[s]->is_full_screen == 1) return -1;
    } else if (iFull == 3) {
        for (int s = 0; s < slots; s++) {
            if (vsm[s] == nullptr) continue;
            vsm[s]->is_full_screen = 0;
            vsm[s]->is_show = 0;
        }
        vsm[iWin]->is_full_screen = 1;
    }

    if (stream_start(vsm[iWin], input_filename, nullptr) != 0) {
        // The window goes to the slot that was to take it over, so it is not left to a slot
        // that no longer plays.
        if (isPairedSlot(iWin)) {
            const int c = channelOf(windowOf(iWin));
            decode_ChannelUse[c] = decode_ChannelPre[c].load();
        }
        DbgOut("Failed to start stream %d %s (%d)!\n", iWin == kFullStandby ? kFullWindow : iWin,
               input_filename ? input_filename : "", iFull);
        return -1;
    }
    DbgOut("Start stream %d %s successed (%d)!\n", iWin, input_filename ? input_filename : "",
           iFull);
    vsm[iWin]->is_show = 1;
    countStart();
    return 0;
}

int qelFullWinToScreen(int iWin, int fullscreen) {
    if (!checkStarted(iWin)) return -1;
    int slots = slotCount();
    for (int s = 0; s < slots; s++) {
        if (vsm[s] == nullptr) continue;
        vsm[s]->is_full_screen = 0;
        vsm[s]->is_show = 0;
    }
    vsm[iWin]->is_full_screen = fullscreen;
    qelDrvLib_FullWin(iWin, fullscreen);
    return 0;
}

int qelCheckWhetherNeedSetSplit(int iSplitWinOrg, int iSplitWin) {
    if (iSplitWinOrg != iSplitWin) return 1;
    for (int w = (iSplitWin < kWindowCount ? iSplitWin : kWindowCount) - 1; w >= 0; w--) {
        Rect r;
        if (!splitRect(iSplitWin, w, &r)) return 0;
        const SAMPLE_VOWIN_S& rec = sample_vo_win_s[w];
        if (rec.u32xPosStart != r.xs || rec.u32xPosStop != r.xe || rec.u32yPosStart != r.ys ||
            rec.u32yPosStop != r.ye)
            return 1;
        if (iSplitWin == 1 && windowShown(0) != 1) return 1;
    }
    return 0;
}

namespace {

// Copies the fields of v into the record rec; the shown flag is stored atomically, as the read
// threads look at it without the lock.
void assignRecord(SAMPLE_VOWIN_S& rec, const SAMPLE_VOWIN_S& v) {
    memcpy(rec.url, v.url, sizeof rec.url);
    memcpy(rec.urlSub, v.urlSub, sizeof rec.urlSub);
    setRect(rec, {v.u32xPosStart, v.u32xPosStop, v.u32yPosStart, v.u32yPosStop});
    rec.u8xClipStart = v.u8xClipStart;
    rec.u8xClipStop = v.u8xClipStop;
    rec.u8yClipStart = v.u8yClipStart;
    rec.u8yClipStop = v.u8yClipStop;
    rec.u8VideoOrPip = v.u8VideoOrPip;
    setShown(rec, v.u8DisplayEn);
}

}  // namespace

int qelSetSplitPara(int iSplitWin, int iVideoPip) {
    int inSplit = iSplitWin < 0 ? 0 : iSplitWin < kWindowCount ? iSplitWin : kWindowCount;
    HI_U8 layer = static_cast<HI_U8>(iVideoPip);
    bool wasShown[kWindowCount];
    for (int w = 0; w < kWindowCount; w++) wasShown[w] = windowShown(w) == 1;
    // The records of the new layout are written to the window files first, all in one change:
    // when they cannot be written, every file keeps its old record and nothing is shown.
    SAMPLE_VOWIN_S next[kWindowCount];
    for (int w = 0; w < kWindowCount; w++) {
        SAMPLE_VOWIN_S& n = next[w];
        n = sample_vo_win_s[w];
        Rect r = parkRect(w);
        if (w < inSplit && !splitRect(iSplitWin, w, &r))
            r = {n.u32xPosStart, n.u32xPosStop, n.u32yPosStart, n.u32yPosStop};
        setRect(n, r);
        n.u8VideoOrPip = layer;
        n.u8DisplayEn = w < inSplit ? 1 : 0;
        setFullClip(n);
    }
    if (saveWinRecords(next) != 0) return -1;
    // Windows outside the split are hidden at their park cells first, then the split's own
    // windows are hidden, so that no shown window overlaps another while they move.
    for (int w = kWindowCount - 1; w >= inSplit; w--) {
        assignRecord(sample_vo_win_s[w], next[w]);
        qelDrvLib_ClipWindows(w, sample_vo_win_s[w]);
    }
    for (int w = inSplit - 1; w >= 0; w--) {
        setShown(sample_vo_win_s[w], 0);
        qelDrvLib_ClipWindows(w, sample_vo_win_s[w]);
    }
    for (int w = inSplit - 1; w >= 0; w--) {
        assignRecord(sample_vo_win_s[w], next[w]);
        qelDrvLib_ClipWindows(w, sample_vo_win_s[w]);
    }
    for (int w = 0; w < inSplit; w++)
        if (!wasShown[w]) showAgain(w);
    return 0;
}

namespace {

// The three parts of a window record that the window calls compare, store and apply.
bool flagsDiffer(const SAMPLE_VOWIN_S& rec, int layer, int shown) {
    return rec.u8VideoOrPip != layer || rec.u8DisplayEn != shown;
}

bool clipDiffers(const SAMPLE_VOWIN_S& rec, int xs, int xe, int ys, int ye) {
    return rec.u8xClipStart != xs || rec.u8xClipStop != xe || rec.u8yClipStart != ys ||
           rec.u8yClipStop != ye;
}

bool rectDiffers(const SAMPLE_VOWIN_S& rec, int xs, int xe, int ys, int ye) {
    return rec.u32xPosStart != static_cast<HI_U32>(xs) ||
           rec.u32xPosStop != static_cast<HI_U32>(xe) ||
           rec.u32yPosStart != static_cast<HI_U32>(ys) ||
           rec.u32yPosStop != static_cast<HI_U32>(ye);
}

// Flags and clips are kept as their low 8 bits.
void storeFlags(SAMPLE_VOWIN_S& rec, int layer, int shown) {
    rec.u8VideoOrPip = static_cast<HI_U8>(layer);
    setShown(rec, shown);
}

void storeClip(SAMPLE_VOWIN_S& rec, int xs, int xe, int ys, int ye) {
    rec.u8xClipStart = static_cast<HI_U8>(xs);
    rec.u8xClipStop = static_cast<HI_U8>(xe);
    rec.u8yClipStart = static_cast<HI_U8>(ys);
    rec.u8yClipStop = static_cast<HI_U8>(ye);
}

void storeRect(SAMPLE_VOWIN_S& rec, int xs, int xe, int ys, int ye) {
    setRect(rec, {static_cast<HI_U32>(xs), static_cast<HI_U32>(xe), static_cast<HI_U32>(ys),
                  static_cast<HI_U32>(ye)});
}

}  // namespace

// The window calls below write the window's file with its new record before they show it: when
// the file cannot be written they return -1 and the record and the screen keep the old window.

int qelClipWin(int iCurWin, int iStartW, int iStopW, int iStartH, int iStopH, int iVideoPip,
               int iDisplayEn) {
    if (!validWindow(iCurWin)) return -1;
    const bool hidden = windowShown(iCurWin) != 1;
    SAMPLE_VOWIN_S& rec = sample_vo_win_s[iCurWin];
    if (flagsDiffer(rec, iVideoPip, iDisplayEn) ||
        clipDiffers(rec, iStartW, iStopW, iStartH, iStopH)) {
        SAMPLE_VOWIN_S next = rec;
        storeFlags(next, iVideoPip, iDisplayEn);
        storeClip(next, iStartW, iStopW, iStartH, iStopH);
        if (saveWinRecord(iCurWin, next) != 0) return -1;
        storeFlags(rec, iVideoPip, iDisplayEn);
        storeClip(rec, iStartW, iStopW, iStartH, iStopH);
        qelDrvLib_ClipWindows(iCurWin, rec);
        if (hidden) showAgain(iCurWin);
        return 0;
    }
    if (hidden) showAgain(iCurWin);
    return saveWinParaIni(iCurWin);
}

int qelPosWin(int iCurWin, int iStartW, int iStopW, int iStartH, int iStopH, int iVideoPip,
              int iDisplayEn) {
    if (!validWindow(iCurWin)) return -1;
    const bool hidden = windowShown(iCurWin) != 1;
    SAMPLE_VOWIN_S& rec = sample_vo_win_s[iCurWin];
    if (flagsDiffer(rec, iVideoPip, iDisplayEn) ||
        rectDiffers(rec, iStartW, iStopW, iStartH, iStopH)) {
        SAMPLE_VOWIN_S next = rec;
        storeFlags(next, iVideoPip, iDisplayEn);
        storeRect(next, iStartW, iStopW, iStartH, iStopH);
        if (saveWinRecord(iCurWin, next) != 0) return -1;
        storeFlags(rec, iVideoPip, iDisplayEn);
        storeRect(rec, iStartW, iStopW, iStartH, iStopH);
        qelDrvLib_PosWindows(iCurWin, rec);
        if (hidden) showAgain(iCurWin);
        return 0;
    }
    if (hidden) showAgain(iCurWin);
    return saveWinParaIni(iCurWin);
}

int qelVideoWin(int iCurWin, int iStartPW, int iStopPW, int iStartPH, int iStopPH, int iStartCW,
                int iStopCW, int iStartCH, int iStopCH, int iVideoPip, int iDisplayEn) {
    if (!validWindow(iCurWin)) return -1;
    const bool hidden = windowShown(iCurWin) != 1;
    SAMPLE_VOWIN_S& rec = sample_vo_win_s[iCurWin];
    if (flagsDiffer(rec, iVideoPip, iDisplayEn) ||
        clipDiffers(rec, iStartCW, iStopCW, iStartCH, iStopCH) ||
        rectDiffers(rec, iStartPW, iStopPW, iStartPH, iStopPH)) {
        SAMPLE_VOWIN_S next = rec;
        storeFlags(next, iVideoPip, iDisplayEn);
        storeClip(next, iStartCW, iStopCW, iStartCH, iStopCH);
        storeRect(next, iStartPW, iStopPW, iStartPH, iStopPH);
        if (saveWinRecord(iCurWin, next) != 0) return -1;
        // Window 17 shows pictures of many sizes; a stale one must not stay behind a change.
        if (iCurWin == kFullWindow) HI_MPI_VO_ClearChnBuffer(0, kFullWindow, HI_TRUE);
        storeFlags(rec, iVideoPip, iDisplayEn);
        storeClip(rec, iStartCW, iStopCW, iStartCH, iStopCH);
        storeRect(rec, iStartPW, iStopPW, iStartPH, iStopPH);
        qelDrvLib_VideoWindows(iCurWin, rec);
        if (hidden) showAgain(iCurWin);
        return 0;
    }
    if (hidden) showAgain(iCurWin);
    if (iCurWin == kFullWindow) HI_MPI_VO_ClearChnBuffer(0, kFullWindow, HI_TRUE);
    return saveWinParaIni(iCurWin);
}

int qelLayerWin(int iCurWin, int iVideoPip) {
    if (!validWindow(iCurWin)) return -1;
    const SAMPLE_VOWIN_S& rec = sample_vo_win_s[iCurWin];
    // qelPosWin stores the new layer and applies it with the stored rectangle.
    if (rec.u8VideoOrPip != iVideoPip)
        return qelPosWin(iCurWin, static_cast<int>(rec.u32xPosStart),
                         static_cast<int>(rec.u32xPosStop), static_cast<int>(rec.u32yPosStart),
                         static_cast<int>(rec.u32yPosStop), iVideoPip, rec.u8DisplayEn);
    return saveWinParaIni(iCurWin);
}

int qelDisplayWin(int iCurWin, int iDisplayEn) {
    if (!validWindow(iCurWin)) return -1;
    const SAMPLE_VOWIN_S& rec = sample_vo_win_s[iCurWin];
    if (rec.u8DisplayEn != iDisplayEn) {
        if (iCurWin == kFullWindow) HI_MPI_VO_ClearChnBuffer(0, kFullWindow, HI_TRUE);
        return qelVideoWin(iCurWin, static_cast<int>(rec.u32xPosStart),
                           static_cast<int>(rec.u32xPosStop), static_cast<int>(rec.u32yPosStart),
                           static_cast<int>(rec.u32yPosStop), rec.u8xClipStart, rec.u8xClipStop,
                           rec.u8yClipStart, rec.u8yClipStop, rec.u8VideoOrPip, iDisplayEn);
    }
    return saveWinParaIni(iCurWin);
}

int qel_SuspendChn(int iCurWin, int iCheckFlag) {
    if (!validWindow(iCurWin)) return 0;
    if (iCheckFlag != 0) {
        const SAMPLE_VOWIN_S& rec = sample_vo_win_s[iCurWin];
        if (windowShown(iCurWin) != 1 || fullClip(rec)) return 0;
    }
    qelDrvLib_SuspendChn(iCurWin);
    return 1;
}

int qel_ResumeChn() {
    qelDrvLib_ResumeChn();
    return 0;
}

int qelIsVideoExisted(int iWin, int* iWinCur, int* iWidth, int* iHeight) {
    // A window outside the slot table has no stream; its outputs are left alone.
    if (iWin < 0 || iWin >= kWindowCount || vsm[iWin] == nullptr) return 0;
    if (iWinCur != nullptr) *iWinCur = iLayoutCode;
    if (iWidth != nullptr) *iWidth = vsm[iWin]->video_width;
    if (iHeight != nullptr) *iHeight = vsm[iWin]->video_height;
    return vsm[iWin]->is_Exist;
}

int qelSetVideoWin(ZURIR_VO_INTF_SYNC_E video_out) {
    int rc = 0;
    SDL_mutexP(hiH264LibInit);
    qelDrvLib_LunXun(0, 0);
    {
        box::MutexLock verb(gVerbLock);
        if (qelDrvInit(iLayoutCode, static_cast<unsigned char>(video_out)) != 0) {
            DbgOut("qelLib Init third part h264Lib failed!\n");
            rc = -1;
        }
    }
    SDL_mutexV(hiH264LibInit);
    return rc;
}

int qelCircleBroadcast(int onoff, int lunxun_num, int lunxun_chn, ZURIR_VO_INTF_SYNC_E video_out) {
    bool touringCount = lunxun_num == 1 || lunxun_num == 4 || lunxun_num == 8 || lunxun_num == 16 ||
                        lunxun_num == 32;
    if (onoff != 0) {
        if (!touringCount) return 0;
        qelDrvLib_LunXun(lunxun_num, lunxun_chn);
        if (lunxun_num == iLayoutCode) return 0;
        int rc = 0;
        SDL_mutexP(hiH264LibInit);
        iLayoutCode = lunxun_num;
        {
            box::MutexLock verb(gVerbLock);
            if (qelDrvInit(iLayoutCode, static_cast<unsigned char>(video_out)) != 0) {
                DbgOut("qelLib Init third part h264Lib failed!\n");
                rc = -1;
            }
        }
        SDL_mutexV(hiH264LibInit);
        return rc;
    }
    uint32_t mask = lunxun_num >= 32 ? 0xffffffffu : (1u << (lunxun_num & 31)) - 1;
    if (touringCount && (static_cast<uint32_t>(lunxun_chn) & mask) != 0) {
        qelDrvLib_LunXun(lunxun_num, lunxun_chn);
    } else {
        qelDrvLib_LunXun(0, 0);
        qelFullWinToScreen(0, 0);
    }
    return 0;
}
