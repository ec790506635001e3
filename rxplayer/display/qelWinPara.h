// The window record and its file /mnt/winpara_NN.ini (one per window, kWindowCount windows).
#pragma once

#include <atomic>

#include "box/ThreadSafety.h"
#include "hi_platform.h"
#include "display/SlotMap.h"

#define QEL_WIN_URL_LEN 64

typedef struct {
    char url[QEL_WIN_URL_LEN];     // "unused_window" when none
    char urlSub[QEL_WIN_URL_LEN];  // "unused_window" when none
    HI_U32 u32xPosStart;           // pixels of a 1920x1080 output; the stops are exclusive
    HI_U32 u32xPosStop;
    HI_U32 u32yPosStart;
    HI_U32 u32yPosStop;
    HI_U8 u8xClipStart;  // percent of the source picture
    HI_U8 u8xClipStop;
    HI_U8 u8yClipStart;
    HI_U8 u8yClipStop;
    HI_U8 u8VideoOrPip;  // 0 video layer, 1 picture-in-picture layer
    HI_U8 u8DisplayEn;   // 1 shown
} SAMPLE_VOWIN_S;

// The verb lock: the decoder's commands run one at a time under it, each from its parse to its
// answer, so that a command's change, the screen, the files and the answer form one step. The
// stream readers take it to apply a picture size (with the overlap check that may hide other
// windows), and the delayed resume takes it to show the suspended windows. It is taken with no
// other lock held (apart from hiH264LibInit while the pipeline is built at start-up).
extern box::Mutex gVerbLock;

// The window records, shared by the player and the pipeline. The shown flag u8DisplayEn is
// also read without the lock as an atomic byte (windowShown); it is always written atomically.
extern SAMPLE_VOWIN_S sample_vo_win_s[kWindowCount] QEL_GUARDED_BY(gVerbLock);

// The shown flag of a window record, used as one atomic byte: the window commands set it (under
// gVerbLock) while the read threads look at it without the lock. A lock-free atomic byte has the
// plain byte's size and layout.
inline std::atomic<HI_U8>& shownFlag(SAMPLE_VOWIN_S& rec) {
    static_assert(
        sizeof(std::atomic<HI_U8>) == sizeof(HI_U8) && std::atomic<HI_U8>::is_always_lock_free,
        "the shown flag must be a plain lock-free byte");
    return *reinterpret_cast<std::atomic<HI_U8>*>(&rec.u8DisplayEn);
}

// Writes record iWinId to its file; 0, or -1 when the file cannot be created.
int saveWinParaIni(int iWinId) QEL_REQUIRES(gVerbLock);
// Writes rec as the file of window iWinId; 0, or -1 when it cannot be written (the file then
// holds what it held before).
int saveWinRecord(int iWinId, const SAMPLE_VOWIN_S& rec);

// Writes the records of every window as their files, in one change with whatever the calling
// thread's open change (qelStore.h) staged before: all land, or none. 0, or -1 when they cannot
// be written (every file then holds what it held before).
int saveWinRecords(const SAMPLE_VOWIN_S* recs);

// Reads the file of window iWinId into its record, or creates the file with the defaults when
// it is missing; 0, or -1 when it can neither be read nor created.
int checkWinParaIni(int iWinId) QEL_REQUIRES(gVerbLock);
