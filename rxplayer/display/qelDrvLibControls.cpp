// Small controls of the running display pipeline: colour, audio output, cycling, OSD, suspend.
#include <cstdio>

#include "display/OSD/qelOsd_api.h"
#include "display/qelDrvLibState.h"

// Stays zero until qelDrvLib_OsdShowIPChnEn sets it. While zero, qelDrvLib_OsdShowIP and
// qelDrvLib_OsdShowChn draw nothing.
std::atomic<unsigned char> chnipDisplayEn{0};
std::atomic<int> iLunxunWinNum{0};
// A bit mask of the windows being cycled: bit n stands for window n, and qelDrvLib_OsdShowIP reads
// it.
std::atomic<int> iLunxunChn{0};

int qelDrvLib_Csc(int u32Luma, int u32Contrast, int u32Hue, int u32Satuature) {
    VO_CSC_S stCsc;
    stCsc.u32Luma = (HI_U32)u32Luma;
    stCsc.u32Contrast = (HI_U32)u32Contrast;
    stCsc.u32Hue = (HI_U32)u32Hue;
    stCsc.u32Satuature = (HI_U32)u32Satuature;
    return SAMPLE_COMM_VO_SetDevCSC(VoDev, &stCsc);
}

int qelDrvLib_AudioOutput(int iAudioOutput) {
    // A value of 1 selects audio device 5, the HDMI audio device, and any other value selects
    // device 4. Nothing is restarted here: the choice takes effect when qelDrvLib_DecAudioType or
    // qelDrvLib_AudioFramePoints next reads it.
    SAMPLE_AUDIO_AO_DEV = iAudioOutput == 1 ? 5 : 4;
    printf("SAMPLE_AUDIO_AO_DEV : %d \n", SAMPLE_AUDIO_AO_DEV.load());
    return 0;
}

int qelDrvLib_LunXun(int lunxunWin, int lunxunChn) {
    iLunxunWinNum = lunxunWin;
    iLunxunChn = lunxunChn;
    // Gives back the window value it was passed.
    return lunxunWin;
}

void qelDrvLib_OsdShowIPChnEn(unsigned char chnipDisplay) {
    chnipDisplayEn = chnipDisplay;
}

int qelDrvLib_OsdShowCurInfo(char* pCurInfo, unsigned char enflag, unsigned char index) {
    hiDrawOSDCurInfo(pCurInfo, enflag, index);
    return 0;
}

int qelDrvLib_SuspendChn(int iCurWin) {
    SAMPLE_COMM_VO_SuspendChn(VoDev, iCurWin);
    return 0;
}

int qelDrvLib_ResumeChn() {
    // A window switched off during the hide is not shown, but its hide ends too: shown again
    // later, it appears.
    for (int n = 0; n < kWindowCount; ++n) {
        if (sample_vo_win_s[n].u8DisplayEn == 1)
            SAMPLE_COMM_VO_ResumeChn(VoDev, n);
        else
            SAMPLE_COMM_VO_EndSuspension(n);
    }
    return 0;
}

int qelDrvLib_OsdShowIP(int winTotal, int winNum, int chnNum, int fwflag) {
    // The mask holds 32 bits, so a window outside 0..31 draws nothing. For example, with
    // iLunxunChn = 0b100, window 2 is cycling, while window 1 is not and has its chnNum forced to
    // 0.
    if (winNum < 0 || winNum >= 32) return 0;
    int touring = (iLunxunChn >> winNum) & 1;
    if (touring == 0)
        chnNum = 0;
    else if (iLunxunWinNum == 1)
        fwflag = 1;
    if (chnipDisplayEn) hiDrawOSDip(winTotal, winNum, chnNum, touring, fwflag);
    return 0;
}

int qelDrvLib_OsdShowChn(int winTotal, int chnNum, int fwflag) {
    if (chnipDisplayEn) hiDrawOSDchn(winTotal, chnNum, fwflag);
    return 0;
}

// The window total passed in is ignored; the current iVoTotal is drawn with.
// qelDrvLib_OsdShowAlarm does the same.
int qelDrvLib_OsdShowNoSignal(int, int chnNum, int fwflag, int enflag) {
    hiDrawOSDNoSignal(iVoTotal, chnNum, fwflag, enflag);
    return 0;
}

int qelDrvLib_OsdShowAlarm(int, int chnNum, int fwflag, int enflag) {
    hiDrawOSDalarm(iVoTotal, chnNum, fwflag, enflag);
    return 0;
}

int qelDrvLib_OsdShowLinkStat(int enflag) {
    hiDrawOSDlinkdown(enflag);
    return 0;
}

int qelDrvLib_OsdClean() {
    hiOSDclean();
    return 0;
}
