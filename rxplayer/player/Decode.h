// The stream player: kWindowCount window slots, each playing one stream source with a reader thread
// of its own that feeds the hardware decoder of the slot's window; start-up of the player and of
// the display pipeline, the window and split calls, synchronised playback and loss detection.
//
// Calls return 0 for success and -1 for refusal or failure unless said otherwise. Windows are
// numbered 0..kWindowCount-1 under the window layout (display/SlotMap.h).
#pragma once

#include "display/qelDrvLib.h"
#include "display/qelWinPara.h"

struct SDL_mutex;
struct VideoState;

// Start-up and window model.
// Starts the player and the display pipeline with output timing video_out; iServer 1 makes the
// player its own server (the only mode this program uses).
int qelInitLib(int iServer, ZURIR_VO_INTF_SYNC_E video_out);
// Sets the layout code (kWindowLayout in normal use); call before qelInitLib. Returns 0.
int qelSetWinRow(int iCode);
// The layout code.
int qelGetVideoWinMax();
// The stream-present flag of slot iWin; writes the layout code and the stream's picture size.
int qelIsVideoExisted(int iWin, int* iWinCur, int* iWidth, int* iHeight);
// Writes 1 and the full-screen slot, or 0 and 0; returns the layout code.
int qelDetectFullScreen(int* full_multi, int* iWin);

// Streams.
// Opens input_filename in slot iWin and waits for it to play (3, 10 or 12 s); iFull 2 is a normal
// window. 0 = plays, -1 = refused, failed or timed out.
int qelShow(int iWin, const char* input_filename, int iFull);
// Stops the stream of slot iWin (waits up to about 5 s for its reader).
int qelStop(int iWin);
// Shows the loss picture /mnt/logo.jpg in window iWin.
int qel_DecodeJpg(int iWin);
// Stops every playing slot whose packet counter has not advanced since the last call, or whose
// packets gave its channel no picture since then, and shows the loss picture; returns 1.
int qelDetectVideoActive();
// Stops every playing slot whose reader asked to be opened again (askRestart), as the loss check
// does, and shows the loss picture; returns how many it stopped.
int qelStopRestartAsked();
// The call that wakes the main loop when a reader asks for its slot to be opened again (null:
// none; the main loop's next pass sees the slot anyway).
void qelOnRestartAsked(void (*wake)());
// Says once per change that slot's window, shown in the current layout with source url, has no
// decode channel there and stays black.
void qelNoteNoChannel(int slot, const char* url);
// Records for window pair iIndex (0..4; 5 = window 17) the slot to use next.
void updateChannelPre(int iIndex, int iValue);

// Window layout. The calls that read or change the window records run under gVerbLock. The
// calls that change a window write its file first and return -1, with the window as it was,
// when the file cannot be written.
int qelCheckWhetherNeedSetSplit(int iSplitWinOrg, int iSplitWin) QEL_REQUIRES(gVerbLock);
int qelSetSplitPara(int iSplitWin, int iVideoPip) QEL_REQUIRES(gVerbLock);
int qelLayerWin(int iCurWin, int iVideoPip) QEL_REQUIRES(gVerbLock);
int qelDisplayWin(int iCurWin, int iDisplayEn) QEL_REQUIRES(gVerbLock);
int qelClipWin(int iCurWin, int iStartW, int iStopW, int iStartH, int iStopH, int iVideoPip,
               int iDisplayEn) QEL_REQUIRES(gVerbLock);
int qelPosWin(int iCurWin, int iStartW, int iStopW, int iStartH, int iStopH, int iVideoPip,
              int iDisplayEn) QEL_REQUIRES(gVerbLock);
int qelVideoWin(int iCurWin, int iStartPW, int iStopPW, int iStartPH, int iStopPH, int iStartCW,
                int iStopCW, int iStartCH, int iStopCH, int iVideoPip, int iDisplayEn)
    QEL_REQUIRES(gVerbLock);
int qel_SuspendChn(int iCurWin, int iCheckFlag) QEL_REQUIRES(gVerbLock);
int qel_ResumeChn() QEL_REQUIRES(gVerbLock);
int qelFullWinToScreen(int iWin, int fullscreen);
// Adapts window iWin to a stream's picture size; 0 accepted, -1 refused. Takes gVerbLock to
// apply the size to the window.
int qelSetWinWidthHeight(int iWin, int iWidth, int iHeight) QEL_EXCLUDES(gVerbLock);
int qelSetVideoWin(ZURIR_VO_INTF_SYNC_E video_out) QEL_EXCLUDES(gVerbLock);
int qelChgVo(ZURIR_VO_INTF_SYNC_E video_out);
int qelCircleBroadcast(int onoff, int lunxun_num, int lunxun_chn, ZURIR_VO_INTF_SYNC_E video_out)
    QEL_EXCLUDES(gVerbLock);
// Rebuilds the pipeline for output timing oResolution; the caller holds hiH264LibInit and
// gVerbLock.
int qelDrvInit(int channels, unsigned char oResolution) QEL_REQUIRES(gVerbLock);

// Synchronised playback.
int qelSetSync(int iCurWin, int iSyncTimeBaseValue, int iSyncTimeOffSetValue)
    QEL_REQUIRES(gVerbLock);
int qelSetSyncOffset(int iCurWin, int iSyncTimeOffSetValue);
int qelSetSyncClose(int iOnOff);

// The player's diagnostic hook: every text passed to it is discarded.
void DbgOut(const char* pFormat, ...) __attribute__((format(printf, 1, 2)));

// Shared data. The window records sample_vo_win_s, checkWinParaIni and mySample_Vo_Audio_Param
// live with the display pipeline (display/qelWinPara.h, display/common/sample_comm.h).
// The slot table; entry s is the record of slot s (created by qelInitLib).
extern VideoState* vsm[kWindowCount];
// Held around every build of the hardware pipeline.
extern SDL_mutex* hiH264LibInit;
