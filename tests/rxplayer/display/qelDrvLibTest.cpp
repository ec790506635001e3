// Tests of the decoder's display pipeline on the stand-in: set-up, binds, windows and feed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SimControl.h"
#include "box/Box.h"
#include "display/ControlShared.h"
#include "display/qelDrvLibState.h"
#include "support/FileText.h"

namespace {

// True when a bound end has the given module, device and channel.
bool sameChn(const MPP_CHN_S& a, int mod, int dev, int chn) {
    return a.enModId == mod && a.s32DevId == dev && a.s32ChnId == chn;
}

// Counts the recorded binds matching both ends exactly, so a link built twice shows as 2 rather
// than passing as present.
int countBinds(const qelsim::State& st, MPP_CHN_S src, MPP_CHN_S dst) {
    int n = 0;
    for (const auto& b : st.binds)
        if (sameChn(b.src, src.enModId, src.s32DevId, src.s32ChnId) &&
            sameChn(b.dst, dst.enModId, dst.s32DevId, dst.s32ChnId))
            ++n;
    return n;
}

// The platform calls that returned an error, leaving out the HDMI watcher's, whose polls run
// on their own thread at any time.
std::vector<std::string> failedPipelineCalls() {
    std::vector<std::string> out;
    for (const std::string& f : qelsim::failedCalls())
        if (f.compare(0, 12, "HI_MPI_HDMI_") != 0) out.push_back(f);
    return out;
}

// The names of the platform calls since the last clearCalls, without the HDMI watcher's.
std::vector<std::string> pipelineCallNames() {
    std::vector<std::string> out;
    for (const std::string& c : qelsim::callNames())
        if (c.compare(0, 12, "HI_MPI_HDMI_") != 0) out.push_back(c);
    return out;
}

// Unlike pipelineCallNames this counts every call, HDMI ones included.
int countCalls(const std::string& name) {
    int n = 0;
    for (const std::string& c : qelsim::callNames())
        if (c == name) ++n;
    return n;
}

// Resets one window record: both URLs "unused_window", the given position, clips spanning 0 to
// 100, layer flag 0 and the given shown flag.
void setWin(int n, HI_U32 xs, HI_U32 xe, HI_U32 ys, HI_U32 ye, HI_U8 show) {
    SAMPLE_VOWIN_S& w = sample_vo_win_s[n];
    memset(&w, 0, sizeof w);
    snprintf(w.url, sizeof w.url, "unused_window");
    snprintf(w.urlSub, sizeof w.urlSub, "unused_window");
    w.u32xPosStart = xs;
    w.u32xPosStop = xe;
    w.u32yPosStart = ys;
    w.u32yPosStop = ye;
    w.u8xClipStop = 100;
    w.u8yClipStop = 100;
    w.u8DisplayEn = show;
}

// Each test runs in its own temporary directory passed through QEL_ROOT, which box paths such as
// /mnt resolve under, and starts from freshBox.
class qelDrvLibTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qeldrv-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so tmpl then holds the directory's name.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        // Set before makeDirs so /mnt is created inside the temporary directory.
        setenv("QEL_ROOT", root.c_str(), 1);
        ASSERT_TRUE(box::makeDirs("/mnt"));
        freshBox();
    }
    // Removes the directory and the variable so the next test starts clean.
    void TearDown() override {
        ::system(("rm -rf '" + root + "'").c_str());
        unsetenv("QEL_ROOT");
    }
    // A box just powered on: four quadrant windows shown, the others parked and hidden.
    void freshBox() {
        // Platform and module state are both reset before the window records are rewritten.
        qelsim::reset();
        qelDrvLibResetModule();
        setWin(0, 0, 960, 0, 540, 1);
        setWin(1, 960, 1920, 0, 540, 1);
        setWin(2, 0, 960, 540, 1080, 1);
        setWin(3, 960, 1920, 540, 1080, 1);
        // Every window from 4 on is parked at the top-left 480x270 cell with its shown flag
        // cleared.
        for (int n = 4; n < kWindowCount; ++n) setWin(n, 0, 480, 0, 270, 0);
    }
    std::string root;
};

// Set-up must build every window's full path: an H264 decoder at 176x144, a bind into its scaler
// group, a bind from scaler channel 2 to its output channel, and a started group. Only the four
// shown windows get enabled output channels; audio ends at output device 4.
TEST_F(qelDrvLibTest, WindowLayoutSetUpBuildsTheWholePathOfEveryWindow) {
    ASSERT_EQ(qelDrvLib_Init(kWindowLayout, ZURIR_VO_OUTPUT_1080P60, 0, sample_vo_win_s), 0);
    qelsim::State st = qelsim::state();
    // The window layout gives one channel per window.
    EXPECT_EQ(iVoTotal, kWindowCount);
    EXPECT_EQ(out_width, 1920);
    EXPECT_EQ(out_height, 1080);
    EXPECT_TRUE(st.ptsBaseSet);
    for (int n = 0; n < kWindowCount; ++n) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(st.vdec[n].exists);
        EXPECT_TRUE(st.vdec[n].receiving);
        EXPECT_EQ(st.vdec[n].attr.enType, PT_H264);
        EXPECT_EQ(st.vdec[n].attr.u32PicWidth, 176u);
        EXPECT_EQ(st.vdec[n].attr.u32PicHeight, 144u);
        EXPECT_EQ(countBinds(st, {HI_ID_VDEC, 0, n}, {HI_ID_VPSS, n, 0}), 1);
        EXPECT_EQ(countBinds(st, {HI_ID_VPSS, n, 2}, {HI_ID_VOU, 0, n}), 1);
        EXPECT_TRUE(st.vpss[n].started);
        EXPECT_EQ(st.vpss[n].attr.u32MaxW, hasChannel(n) ? 1920u : 176u);
        EXPECT_EQ(st.vo[0].chn[n].enabled, n < 4);
    }
    EXPECT_FALSE(st.vdec[kWindowCount].exists);
    EXPECT_EQ(st.vo[0].chn[1].attr.stRect.s32X, 960);
    EXPECT_EQ(st.vo[0].chn[1].attr.stRect.u32Width, 960u);
    EXPECT_EQ(st.vo[0].toleration, 300u);
    EXPECT_TRUE(st.ao[4].enabled);
    EXPECT_TRUE(st.adec[0].exists);
    EXPECT_TRUE(st.adec[1].exists);
    EXPECT_EQ(countBinds(st, {HI_ID_ADEC, 0, 0}, {HI_ID_AO, 4, 0}), 1);
    EXPECT_EQ(countBinds(st, {HI_ID_ADEC, 0, 1}, {HI_ID_AO, 4, 1}), 1);

    // A second set-up tears the video path down and rebuilds it: nothing is doubled.
    ASSERT_EQ(qelDrvLib_Init(kWindowLayout, ZURIR_VO_OUTPUT_1080P60, 0, sample_vo_win_s), 0);
    qelsim::State again = qelsim::state();
    // The second set-up destroyed and re-made decoder 5, yet its bind exists once and the bind
    // total is unchanged.
    EXPECT_EQ(again.vdec[5].creations, 2);
    EXPECT_EQ(countBinds(again, {HI_ID_VDEC, 0, 5}, {HI_ID_VPSS, 5, 0}), 1);
    EXPECT_EQ(again.binds.size(), st.binds.size());
    EXPECT_TRUE(again.adec[1].exists);
    EXPECT_EQ(countBinds(again, {HI_ID_ADEC, 0, 1}, {HI_ID_AO, 4, 1}), 1);
}

// However many set-ups run in the process, one watcher polls the HDMI sink (every 400 ms):
// with the poll stalled, one thread and no second one comes to wait in it.
TEST_F(qelDrvLibTest, OneHdmiWatcherPerProcess) {
    // The name of the sink poll, which is stalled below.
    const std::string poll = "HI_MPI_HDMI_GetSinkCapability";
    ASSERT_EQ(qelDrvLib_Init(kWindowLayout, VO_OUTPUT_1080P60, 0, sample_vo_win_s), 0);
    freshBox();
    ASSERT_EQ(qelDrvLib_Init(kWindowLayout, VO_OUTPUT_1080P60, 0, sample_vo_win_s), 0);
    // Stalled, the watcher's next poll blocks inside the call, which the count below can see.
    qelsim::stallCall(poll, true);
    auto t0 = std::chrono::steady_clock::now();
    // Waits up to 10 seconds for the first poll to block.
    while (qelsim::blockedCalls(poll) == 0 &&
           std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(qelsim::blockedCalls(poll), 1);
    // One second spans more than two 400 ms polls, so a second watcher would have blocked by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // more than two poll times
    EXPECT_EQ(qelsim::blockedCalls(poll), 1);
    // Unstalling lets the blocked watcher return.
    qelsim::stallCall(poll, false);
}

// Window counts map to channel totals: 5 and 11 give 4, 2 and 21 give 2, 3 and 31 give 3, 16 gives
// 16. A null window array is accepted.
TEST_F(qelDrvLibTest, WindowCountsGiveTheirChannelTotals) {
    const struct {
        int devNum;
        int total;
    } cases[] = {{5, 4}, {11, 4}, {2, 2}, {21, 2}, {3, 3}, {31, 3}, {16, 16}};
    for (const auto& c : cases) {
        freshBox();
        EXPECT_EQ(qelDrvLib_Init(c.devNum, ZURIR_VO_OUTPUT_1080P60, 0, nullptr), 0) << c.devNum;
        EXPECT_EQ(iVoTotal, c.total) << c.devNum;
        EXPECT_TRUE(qelsim::state().vdec[c.total - 1].exists) << c.devNum;
        EXPECT_EQ(qelsim::state().vo[0].chn[c.total - 1].enabled, true) << c.devNum;
    }
    freshBox();
    qelsim::clearCalls();
    // 33 is refused with -1 before any pipeline call is made.
    EXPECT_EQ(qelDrvLib_Init(33, ZURIR_VO_OUTPUT_1080P60, 0, nullptr), -1);
    EXPECT_EQ(pipelineCallNames(), std::vector<std::string>{});
}

// Each case fails one audio step. Set-up returns -1 and prints where in qelDrvLib_Init it stopped,
// yet output channel 3 and decoder 17 remain: the video path is built first and is not undone.
TEST_F(qelDrvLibTest, AudioFailureFailsSetUpWithTheVideoPathRunning) {
    const struct {
        const char* call;
        int32_t code;
        const char* line;
    } cases[] = {
        {"ioctl:/dev/tlv320aic31:0x22", 5, "fuc:qelDrvLib_Init,line:2058"},
        {"HI_MPI_ADEC_CreateChn", HI_ERR_ADEC_ILLEGAL_PARAM, "fuc:qelDrvLib_Init,line:2065"},
        {"HI_MPI_AO_Enable", HI_ERR_AO_NOT_PERM, "fuc:qelDrvLib_Init,line:2072"},
    };
    for (const auto& c : cases) {
        freshBox();
        qelsim::failCall(c.call, c.code);
        testing::internal::CaptureStdout();
        int rc = qelDrvLib_Init(kWindowLayout, ZURIR_VO_OUTPUT_1080P60, 0, sample_vo_win_s);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, -1) << c.call;
        EXPECT_NE(out.find(c.line), std::string::npos) << c.call;
        qelsim::State st = qelsim::state();
        EXPECT_TRUE(st.vo[0].chn[3].enabled) << c.call;
        EXPECT_TRUE(st.vdec[17].exists) << c.call;
    }
}

// The wait for a decoder to drain is capped near two seconds, and the channel is destroyed anyway.
TEST_F(qelDrvLibTest, DrainWaitBeforeDestroyIsCapped) {
    ASSERT_EQ(qelDrvLib_Init(kWindowLayout, ZURIR_VO_OUTPUT_1080P60, 0, sample_vo_win_s), 0);
    qelsim::setVdecLeft(0, 2, 3);  // a decoder that never drains
    auto t0 = std::chrono::steady_clock::now();
    SAMPLE_VDEC_WaitDestroyVdecChn(0, VIDEO_MODE_FRAME);
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    EXPECT_FALSE(qelsim::state().vdec[0].exists);
    // The cap keeps the wait between 1.8 and 3 seconds.
    EXPECT_GE(ms, 1800);
    EXPECT_LT(ms, 3000);

    t0 = std::chrono::steady_clock::now();
    // Channel 1 has nothing left, so its destroy returns quickly.
    SAMPLE_VDEC_WaitDestroyVdecChn(1, VIDEO_MODE_FRAME);
    EXPECT_FALSE(qelsim::state().vdec[1].exists);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
}

// Window 0 grows to full screen over the quadrants and window 5, which is also shown.
TEST_F(qelDrvLibTest, CoveringWindowHidesTheBigWindowsItOverlaps) {
    setWin(5, 0, 480, 0, 270, 1);
    ASSERT_EQ(qelDrvLib_Init(kWindowLayout, ZURIR_VO_OUTPUT_1080P60, 0, sample_vo_win_s), 0);
    setWin(0, 0, 1920, 0, 1080, 1);
    // Clipping window 0 disables windows 1 to 3, clears their shown flags and saves them;
    // winpara_01.ini now ends in 0.
    EXPECT_EQ(qelDrvLib_ClipWindows(0, sample_vo_win_s[0]), 0);

    qelsim::State st = qelsim::state();
    for (int k = 1; k <= 3; ++k) {
        EXPECT_FALSE(st.vo[0].chn[k].enabled) << k;
        EXPECT_EQ(sample_vo_win_s[k].u8DisplayEn, 0) << k;
    }
    EXPECT_EQ(readFile(root + "/mnt/winpara_01.ini"),
              "unused_window\nunused_window\n960\n1920\n0\n540\n0\n100\n0\n100\n0\n0\n");
    // Windows 5..16 are never hidden this way.
    EXPECT_TRUE(st.vo[0].chn[5].enabled);
    EXPECT_EQ(sample_vo_win_s[5].u8DisplayEn, 1);
    // Window 0 fills the screen and its clip spans 0 to 100, so its scaler crop is off.
    EXPECT_EQ(st.vo[0].chn[0].attr.stRect.u32Width, 1920u);
    EXPECT_FALSE(st.vpss[0].clip.bEnable);
}

TEST_F(qelDrvLibTest, ScalerCropFollowsClipAndCutEdge) {
    // Window 0 spans the full height on the left half.
    setWin(0, 0, 960, 0, 1080, 1);
    ASSERT_EQ(qelDrvLib_Init(kWindowLayout, ZURIR_VO_OUTPUT_1080P60, 0, sample_vo_win_s), 0);
    // Each case sets window 0's x clip and both edge cuts, then checks the scaler crop. A 0..50
    // clip keeps 960 of 1920 columns, and the height 1080 rounds down to 1072, a multiple of 16. A
    // cut of 8 moves the start to 8 and takes 16 off the width; a vertical cut of 65 falls back to
    // the plain crop; a whole-axis clip turns the crop off.
    const struct {
        HI_U8 xs, xe;
        int cutHor, cutVer;
        bool enabled;
        RECT_S want;
    } cases[] = {
        {0, 50, 0, 0, true, {0, 0, 960, 1072}},
        {0, 50, 8, 0, true, {8, 0, 944, 1072}},
        {0, 50, 8, 65, true, {0, 0, 960, 1072}},  // out of range on one axis: plain clip
        {0, 100, 8, 8, false, {0, 0, 100, 100}},
    };
    for (const auto& c : cases) {
        sample_vo_win_s[0].u8xClipStart = c.xs;
        sample_vo_win_s[0].u8xClipStop = c.xe;
        qelDrvLib_CutEdge(c.cutHor, c.cutVer);
        EXPECT_EQ(qelDrvLib_ApplyCutEdge(), 0);
        VPSS_CLIP_INFO_S clip = qelsim::state().vpss[0].clip;
        SCOPED_TRACE(testing::Message() << int(c.xs) << ".." << int(c.xe) << " cut " << c.cutHor);
        EXPECT_EQ(clip.bEnable, c.enabled ? HI_TRUE : HI_FALSE);
        EXPECT_EQ(clip.enClipCoordinate, VPSS_CROP_ABS_COOR);
        EXPECT_EQ(clip.stClipRect.s32X, c.want.s32X);
        EXPECT_EQ(clip.stClipRect.s32Y, c.want.s32Y);
        EXPECT_EQ(clip.stClipRect.u32Width, c.want.u32Width);
        EXPECT_EQ(clip.stClipRect.u32Height, c.want.u32Height);
    }

    // A new source size changes the crop and the size the channel is re-created with.
    qelDrvLib_CutEdge(0, 0);
    sample_vo_win_s[0].u8xClipStop = 50;
    // At 1280x720 the same 0..50 clip gives 640 columns, and 720 is already a multiple of 16; the
    // decoder size is recorded as 1280.
    qelDrvLib_SetWinWH(0, 1280, 720, sample_vo_win_s[0]);
    VPSS_CLIP_INFO_S clip = qelsim::state().vpss[0].clip;
    EXPECT_EQ(clip.stClipRect.u32Width, 640u);
    EXPECT_EQ(clip.stClipRect.u32Height, 720u);
    EXPECT_EQ(SizeAry[0].u32Width, 1280u);
}

// With four windows only indexes 0 to 3 can be made full screen; 4 is refused with no pipeline
// call.
TEST_F(qelDrvLibTest, FullScreenAndBack) {
    ASSERT_EQ(qelDrvLib_Init(4, ZURIR_VO_OUTPUT_1080P60, 0, nullptr), 0);
    qelsim::clearCalls();
    EXPECT_EQ(qelDrvLib_FullWin(4, 1), -1);
    EXPECT_EQ(pipelineCallNames(), std::vector<std::string>{});

    // Full screen puts window 1 at 0,0 with 1920x1080 and hides the others.
    EXPECT_EQ(qelDrvLib_FullWin(1, 1), 0);
    qelsim::State st = qelsim::state();
    EXPECT_FALSE(st.vo[0].chn[1].hidden);
    EXPECT_TRUE(st.vo[0].chn[0].hidden);
    EXPECT_TRUE(st.vo[0].chn[3].hidden);
    EXPECT_EQ(st.vo[0].chn[1].attr.stRect.s32X, 0);
    EXPECT_EQ(st.vo[0].chn[1].attr.stRect.u32Width, 1920u);
    EXPECT_EQ(st.vo[0].chn[1].attr.stRect.u32Height, 1080u);

    // Leaving full screen restores the quadrant rectangle and shows all four again.
    EXPECT_EQ(qelDrvLib_FullWin(1, 0), 0);
    st = qelsim::state();
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(st.vo[0].chn[i].hidden) << i;
    EXPECT_EQ(st.vo[0].chn[1].attr.stRect.s32X, 960);
    EXPECT_EQ(st.vo[0].chn[1].attr.stRect.u32Width, 960u);
}

// Decoder 3 is re-made only when its picture size or payload type changes, and each re-make
// restores its single bind.
TEST_F(qelDrvLibTest, DecodeChannelIsRecreatedOnlyOnTypeOrSizeChange) {
    ASSERT_EQ(qelDrvLib_Init(kWindowLayout, ZURIR_VO_OUTPUT_1080P60, 0, sample_vo_win_s), 0);
    auto creations = [] { return qelsim::state().vdec[3].creations; };
    int c0 = creations();
    EXPECT_EQ(qelDrvLib_DecType(3, ZURIR_PT_H264), 0);
    EXPECT_EQ(creations(), c0);

    // A new size alone is only stored; the next type call re-makes the channel at 1920.
    qelDrvLib_SetWinWH(3, 1920, 1080, sample_vo_win_s[3]);
    qelDrvLib_DecType(3, ZURIR_PT_H264);
    EXPECT_EQ(creations(), c0 + 1);
    EXPECT_EQ(qelsim::state().vdec[3].attr.u32PicWidth, 1920u);
    qelDrvLib_DecType(3, ZURIR_PT_H264);
    EXPECT_EQ(creations(), c0 + 1);

    qelDrvLib_DecType(3, ZURIR_PT_JPEG);
    qelsim::State st = qelsim::state();
    EXPECT_EQ(st.vdec[3].creations, c0 + 2);
    EXPECT_EQ(st.vdec[3].attr.enType, PT_JPEG);
    EXPECT_EQ(countBinds(st, {HI_ID_VDEC, 0, 3}, {HI_ID_VPSS, 3, 0}), 1);
}

// Zero-length packets return 1 and send nothing; the others reach decoder 2, which counts streams
// and bytes and keeps the last timestamp.
TEST_F(qelDrvLibTest, PacketsReachTheDecoders) {
    ASSERT_EQ(qelDrvLib_Init(kWindowLayout, ZURIR_VO_OUTPUT_1080P60, 0, sample_vo_win_s), 0);
    unsigned char packet[100] = {0, 0, 0, 1, 0x67};
    EXPECT_EQ(qelDrvLib_Decoder(nullptr, nullptr, nullptr, packet, 0, 2), 1);
    EXPECT_EQ(qelsim::state().vdec[2].streams, 0u);
    EXPECT_EQ(qelDrvLib_Decoder(nullptr, nullptr, nullptr, packet, 100, 2), 0);
    EXPECT_EQ(qelDrvLib_DecoderPts(nullptr, nullptr, nullptr, packet, 40, 2, 123456789ull), 0);
    qelsim::State st = qelsim::state();
    // 100 + 40 bytes in two sends gives 140.
    EXPECT_EQ(st.vdec[2].streams, 2u);
    EXPECT_EQ(st.vdec[2].bytes, 140u);
    EXPECT_EQ(st.vdec[2].lastPts, 123456789ull);

    // A refused packet is dropped quietly.
    qelsim::failCall("HI_MPI_VDEC_SendStream", HI_ERR_VDEC_NOT_PERM, 1);
    EXPECT_EQ(qelDrvLib_Decoder(nullptr, nullptr, nullptr, packet, 100, 2), 0);

    // The audio feed follows the same rule: length 0 returns 1 and sends nothing.
    EXPECT_EQ(zurirDrvLib_Audio_Decoder(nullptr, packet, 0, 0), 1);
    EXPECT_EQ(zurirDrvLib_Audio_Decoder(nullptr, packet, 64, 0), 0);
    EXPECT_EQ(qelsim::state().adec[0].streams, 1u);
}

TEST_F(qelDrvLibTest, AudioReconfigurationPerOutputDevice) {
    ASSERT_EQ(qelDrvLib_Init(kWindowLayout, ZURIR_VO_OUTPUT_1080P60, 0, sample_vo_win_s), 0);
    // Output 2 selects audio device 4.
    EXPECT_EQ(qelDrvLib_AudioOutput(2), 0);
    EXPECT_EQ(SAMPLE_AUDIO_AO_DEV, 4);

    // On device 4, 8000 Hz with 320 points per frame runs as I2S slave with no resampling.
    EXPECT_EQ(qelDrvLib_DecAudioType(0, 8000, 320, ZURIR_PT_G711A), 0);
    qelsim::State st = qelsim::state();
    EXPECT_EQ(st.ao[4].attr.enSamplerate, AUDIO_SAMPLE_RATE_8000);
    EXPECT_EQ(st.ao[4].attr.u32PtNumPerFrm, 320u);
    EXPECT_EQ(st.ao[4].attr.enWorkmode, AIO_MODE_I2S_SLAVE);
    EXPECT_FALSE(st.ao[4].resample[0]);
    EXPECT_EQ(st.adec[0].type, PT_G711A);
    EXPECT_EQ(mySample_Vo_Audio_Param.enSamplerate, AUDIO_SAMPLE_RATE_8000);

    // On device 5 audio runs at 48000 Hz as I2S master with a 1X6 resampler: 8000 × 6 = 48000 and
    // 320 × 6 = 1920 points.
    qelDrvLib_AudioOutput(1);
    EXPECT_EQ(qelDrvLib_DecAudioType(0, 8000, 320, ZURIR_PT_G711A), 0);
    st = qelsim::state();
    EXPECT_EQ(st.ao[5].attr.enSamplerate, AUDIO_SAMPLE_RATE_48000);
    EXPECT_EQ(st.ao[5].attr.u32PtNumPerFrm, 1920u);
    EXPECT_EQ(st.ao[5].attr.enWorkmode, AIO_MODE_I2S_MASTER);
    EXPECT_TRUE(st.ao[5].resample[0]);
    EXPECT_EQ(st.ao[5].resampleAttr[0].enReSampleType, AUDIO_RESAMPLE_1X6);
    EXPECT_EQ(st.ao[5].resampleAttr[0].u32InPointNum, 320u);

    // A decoder-create failure makes the audio reconfiguration return -1.
    qelsim::failCall("HI_MPI_ADEC_CreateChn", HI_ERR_ADEC_ILLEGAL_PARAM, 1);
    EXPECT_EQ(qelDrvLib_DecAudioType(0, 48000, 1024, ZURIR_PT_LPCM), -1);
}

TEST_F(qelDrvLibTest, SmallControls) {
    ASSERT_EQ(qelDrvLib_Init(kWindowLayout, ZURIR_VO_OUTPUT_1080P60, 0, sample_vo_win_s), 0);
    // The tour call returns its first argument here, 3.
    EXPECT_EQ(qelDrvLib_LunXun(3, 0x5), 3);
    EXPECT_EQ(qelDrvLib_Csc(10, 20, 30, 40), 0);
    // Luma takes the first value and saturation the fourth.
    VO_CSC_S csc = qelsim::state().vo[0].csc;
    EXPECT_EQ(csc.u32Luma, 10u);
    EXPECT_EQ(csc.u32Satuature, 40u);

    // Suspended windows stay hidden; resume touches only windows stored as shown.
    qelDrvLib_SuspendChn(1);
    EXPECT_TRUE(qelsim::state().vo[0].chn[1].hidden);
    qelDrvLib_ResumeChn();
    EXPECT_FALSE(qelsim::state().vo[0].chn[1].hidden);
    // With every shown flag cleared, resume must make no pipeline call.
    for (int n = 0; n < kWindowCount; ++n) sample_vo_win_s[n].u8DisplayEn = 0;
    qelsim::clearCalls();
    qelDrvLib_ResumeChn();
    EXPECT_EQ(pipelineCallNames(), std::vector<std::string>{});
}

// The pipeline is rebuilt at run time in any order of the two set-ups and audio outputs.
TEST_F(qelDrvLibTest, AudioSwitchThenSetUpAgainRunsOnTheLiveDevice) {
    // The audio device chosen at run time must survive a full set-up: both audio decoders end
    // bound to it, the other device is left disabled, and no call fails.
    ASSERT_EQ(qelDrvLib_Init(kWindowLayout, ZURIR_VO_OUTPUT_1080P60, 0, sample_vo_win_s), 0);
    const struct {
        int output, rate, payload;
        AUDIO_DEV live, other;
    } switches[] = {{1, 48000, ZURIR_PT_LPCM, 5, 4}, {2, 8000, ZURIR_PT_G711A, 4, 5}};
    for (const auto& c : switches) {
        SCOPED_TRACE(c.live);
        qelDrvLib_AudioOutput(c.output);
        ASSERT_EQ(qelDrvLib_DecAudioType(0, c.rate, 320, c.payload), 0);
        qelsim::State st = qelsim::state();
        EXPECT_TRUE(st.ao[c.live].enabled);
        EXPECT_EQ(countBinds(st, {HI_ID_ADEC, 0, 0}, {HI_ID_AO, c.live, 0}), 1);  // it follows
        EXPECT_EQ(countBinds(st, {HI_ID_ADEC, 0, 0}, {HI_ID_AO, c.other, 0}), 0);

        qelsim::clearCalls();
        ASSERT_EQ(qelDrvLib_Init(kWindowLayout, ZURIR_VO_OUTPUT_1080P60, 0, sample_vo_win_s), 0);
        EXPECT_EQ(failedPipelineCalls(), std::vector<std::string>{});
        st = qelsim::state();
        EXPECT_TRUE(st.ao[c.live].enabled);
        EXPECT_FALSE(st.ao[c.other].enabled);
        EXPECT_EQ(countBinds(st, {HI_ID_ADEC, 0, 0}, {HI_ID_AO, c.live, 0}), 1);
        EXPECT_EQ(countBinds(st, {HI_ID_ADEC, 0, 1}, {HI_ID_AO, c.live, 1}), 1);
        // Two audio binds plus two per window (decoder to scaler and scaler to output).
        EXPECT_EQ(st.binds.size(), 2u + 2u * kWindowCount);
    }
}

// No sink: the watcher opens the transmitter once when it starts, and leaves it at that.
TEST_F(qelDrvLibTest, BothSetUpsTearDownWhatTheOtherBuilt) {
    // The first set-up after power-on enables windows before the later ones have their
    // rectangles (and the watcher may open the transmitter); the count starts after it.
    ASSERT_EQ(qelDrvLib_Init(kWindowLayout, ZURIR_VO_OUTPUT_1080P60, 0, sample_vo_win_s), 0);
    // HDMI opens so far are counted before the call list is cleared.
    int opens = countCalls("HI_MPI_HDMI_Open");
    qelsim::clearCalls();
    // The four-window set-up takes down decoders and scalers 4 and up that the first set-up made.
    ASSERT_EQ(qelDrvLib_Init_ORG(4, ZURIR_VO_OUTPUT_1080P60, 0), 0);
    EXPECT_EQ(iVoTotal, 4);
    qelsim::State st = qelsim::state();
    EXPECT_FALSE(st.vdec[4].exists);
    EXPECT_FALSE(st.vpss[4].exists);
    EXPECT_EQ(countBinds(st, {HI_ID_VDEC, 0, 3}, {HI_ID_VPSS, 3, 0}), 1);
    // Back to the window layout: no call fails, there is no second system initialisation and
    // decoder 17 is bound again.
    ASSERT_EQ(qelDrvLib_Init(kWindowLayout, ZURIR_VO_OUTPUT_1080P60, 0, sample_vo_win_s), 0);
    EXPECT_EQ(failedPipelineCalls(), std::vector<std::string>{});
    // One opening of the transmitter in all: the watcher's, which may come at any time.
    EXPECT_LE(opens + countCalls("HI_MPI_HDMI_Open"), 1);
    EXPECT_EQ(countCalls("HI_MPI_SYS_Init"), 0);
    st = qelsim::state();
    EXPECT_TRUE(st.vdec[17].exists);
    EXPECT_EQ(countBinds(st, {HI_ID_VDEC, 0, 17}, {HI_ID_VPSS, 17, 0}), 1);

    // The equal-grid set-up first, then the other: no failure either.
    freshBox();
    // The reverse order must also rebuild without any failed call or system re-initialisation.
    ASSERT_EQ(qelDrvLib_Init_ORG(4, ZURIR_VO_OUTPUT_1080P60, 0), 0);
    qelsim::clearCalls();
    ASSERT_EQ(qelDrvLib_Init(kWindowLayout, ZURIR_VO_OUTPUT_1080P60, 0, sample_vo_win_s), 0);
    ASSERT_EQ(qelDrvLib_Init_ORG(4, ZURIR_VO_OUTPUT_1080P60, 0), 0);
    EXPECT_EQ(failedPipelineCalls(), std::vector<std::string>{});
    EXPECT_EQ(countCalls("HI_MPI_SYS_Init"), 0);
}

// Each size is zero, negative, above 4096 or far above it. All three setters refuse it with -1 and
// leave both stored sizes as they were.
TEST_F(qelDrvLibTest, PictureSizesOutsideWhatADecoderTakesAreRefused) {
    ASSERT_EQ(qelDrvLib_Init(kWindowLayout, ZURIR_VO_OUTPUT_1080P60, 0, sample_vo_win_s), 0);
    const struct {
        int w, h;
    } bad[] = {{0, 1080},    {-1, 1080},     {1920, 0},      {4097, 1080},
               {1920, 4097}, {65536, 65536}, {1 << 30, 1080}};
    for (const auto& c : bad) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(qelDrvLib_SetWinWH(3, c.w, c.h, sample_vo_win_s[3]), -1);
        EXPECT_EQ(qelDrvLib_JPGSetWinWH(3, c.w, c.h), -1);
        EXPECT_EQ(qelDrvLib_RestoreSetWinWH(3, c.w, c.h), -1);
        EXPECT_EQ(SizeAry[3].u32Width, 176u);
        EXPECT_EQ(Cut_Display_rect[3].u32Width, 1920u);
    }
    // 4096 on both axes is the largest accepted, and a JPEG channel is made at that size.
    EXPECT_EQ(qelDrvLib_JPGSetWinWH(3, 4096, 4096), 0);
    EXPECT_EQ(qelDrvLib_DecType(3, ZURIR_PT_JPEG), 0);
    EXPECT_TRUE(qelsim::state().vdec[3].exists);  // the largest size still makes a channel
    EXPECT_EQ(qelsim::state().vdec[3].attr.u32PicWidth, 4096u);
}

// A 0..50 clip turns the crop on; then each empty range (start after stop, start equal to stop, or
// reversed y) must turn it off with no failed call while the window keeps showing.
TEST_F(qelDrvLibTest, AClipEndingBeforeItsStartTurnsTheCropOff) {
    ASSERT_EQ(qelDrvLib_Init(kWindowLayout, ZURIR_VO_OUTPUT_1080P60, 0, sample_vo_win_s), 0);
    SAMPLE_VOWIN_S r = sample_vo_win_s[1];
    r.u8xClipStart = 0;
    r.u8xClipStop = 50;
    ASSERT_EQ(qelDrvLib_ClipWindows(1, r), 0);
    ASSERT_TRUE(qelsim::state().vpss[1].clip.bEnable);
    const struct {
        int xs, xe, ys, ye;
    } empty[] = {{60, 40, 0, 100}, {50, 50, 0, 100}, {0, 100, 70, 30}};
    for (const auto& c : empty) {
        r.u8xClipStart = c.xs;
        r.u8xClipStop = c.xe;
        r.u8yClipStart = c.ys;
        r.u8yClipStop = c.ye;
        qelsim::clearCalls();
        EXPECT_EQ(qelDrvLib_VideoWindows(1, r), 0);
        EXPECT_FALSE(qelsim::state().vpss[1].clip.bEnable) << c.xs << "-" << c.xe;
        EXPECT_EQ(failedPipelineCalls(), std::vector<std::string>{});
        EXPECT_TRUE(qelsim::state().vo[0].chn[1].enabled);
    }
}

TEST_F(qelDrvLibTest, RestartingAWindowFailsOnlyWhenAHideFails) {
    ASSERT_EQ(qelDrvLib_Init(kWindowLayout, ZURIR_VO_OUTPUT_1080P60, 0, sample_vo_win_s), 0);
    // Enable failures do not fail a window restart.
    qelsim::failCall("HI_MPI_VO_EnableChn", HI_ERR_VO_NOT_PERM);
    EXPECT_EQ(SAMPLE_COMM_VO_StartChnById(0, &stVoPubAttr, enVoMode, 2, sample_vo_win_s[2]),
              HI_SUCCESS);
    qelsim::clearFailures();
    // Once the channel is suspended, a failing hide does fail the restart.
    SAMPLE_COMM_VO_SuspendChn(0, 2);
    qelsim::failCall("HI_MPI_VO_ChnHide", HI_ERR_VO_NOT_PERM);
    EXPECT_EQ(SAMPLE_COMM_VO_StartChnById(0, &stVoPubAttr, enVoMode, 2, sample_vo_win_s[2]),
              HI_FAILURE);
    qelsim::clearFailures();
    // Resuming after the failures are cleared leaves channel 2 shown again.
    SAMPLE_COMM_VO_ResumeChn(0, 2);
}

// A tour list names 32 sources whatever the window count; the caller's list may hold fewer.
TEST_F(qelDrvLibTest, AddressListsAreFilledNoFurtherThanTheyHold) {
    {
        std::ofstream f(box::path("/mnt/lunxun_00.ini"));
        // Line i names host 10.77.0.(i + 2).
        for (int i = 0; i < 32; ++i) f << "rtsp://10.77.0." << (i + 2) << "/ch1\n";
    }
    unsigned char list[6][200];
    memset(list, 'x', sizeof list);
    EXPECT_EQ(iGetIPAddress(4, &list[0][0], 0, 1, 5), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(list[4]), "10.77.0.6");
    EXPECT_EQ(list[5][0], 'x');  // untouched
    EXPECT_EQ(list[5][199], 'x');
    memset(list, 'x', sizeof list);
    EXPECT_EQ(iGetIPAddress(3, &list[0][0], 0, 1), 0);  // no capacity given: the count
    EXPECT_STREQ(reinterpret_cast<char*>(list[2]), "10.77.0.4");
    EXPECT_EQ(list[3][0], 'x');
}

// Each entry is one whole line of the main file: a long URL never spills into the next slot's
// entry, and a line longer than the settings keep gives no address.
TEST_F(qelDrvLibTest, AddressListTakesEachLineWhole) {
    // The path holds another address, which must not be taken for the host.
    const std::string spill = "rtsp://192.0.2.5/" + std::string(200, 'a') + "/192.0.2.99/x";
    const std::string tooLong = "rtsp://192.0.2.6/" + std::string(600, 'b');
    {
        std::ofstream f(box::path("/mnt/config.ini"));
        // Six lines map in order to six entries. The leading "7", the 600-character line and the
        // empty line give unused_window; the others give their hosts.
        f << "7\n" << spill << "\nrtsp://192.0.2.8/c\n" << tooLong << "\n\nrtsp://192.0.2.9/d\n";
    }
    unsigned char list[6][200];
    EXPECT_EQ(iGetIPAddress(6, &list[0][0], 0, 0), 0);
    const char* want[6] = {"unused_window", "192.0.2.5",     "192.0.2.8",
                           "unused_window", "unused_window", "192.0.2.9"};
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(reinterpret_cast<char*>(list[i]), want[i]) << i;
    // The file ends before the entries asked for do.
    unsigned char more[7][200];
    // Seven entries from six lines returns -1.
    EXPECT_EQ(iGetIPAddress(7, &more[0][0], 0, 0), -1);
}

// A new output timing (oR_chg 1) sets the device and its layer up again without a second
// system set-up or HDMI start; a timing of the same size keeps the output size.
TEST_F(qelDrvLibTest, OutputChangesSetTheDeviceUpAgain) {
    // Windows that fit the smallest of the timings.
    setWin(1, 640, 1280, 0, 360, 1);
    setWin(2, 0, 640, 360, 720, 1);
    setWin(3, 640, 1280, 360, 720, 1);
    setWin(0, 0, 640, 0, 360, 1);
    ASSERT_EQ(qelDrvLib_Init(kWindowLayout, ZURIR_VO_OUTPUT_1080P60, 0, sample_vo_win_s), 0);
    const struct {
        unsigned char timing;
        int width, height;
    } changes[] = {{ZURIR_VO_OUTPUT_720P60, 1280, 720},
                   {ZURIR_VO_OUTPUT_1080P60, 1920, 1080},
                   {ZURIR_VO_OUTPUT_1080P50, 1920, 1080}};
    for (const auto& c : changes) {
        SCOPED_TRACE(int(c.timing));
        qelsim::clearCalls();
        // Each change enables the device once with no system re-initialisation; the timing, layer
        // width and output size follow it. 1080P50 keeps 1920x1080.
        ASSERT_EQ(qelDrvLib_Init(kWindowLayout, c.timing, 1, sample_vo_win_s), 0);
        EXPECT_EQ(failedPipelineCalls(), std::vector<std::string>{});
        EXPECT_EQ(countCalls("HI_MPI_SYS_Init"), 0);
        EXPECT_EQ(countCalls("HI_MPI_VO_Enable"), 1);
        qelsim::State st = qelsim::state();
        EXPECT_EQ(st.vo[0].pubAttr.enIntfSync, (VO_INTF_SYNC_E)c.timing);
        EXPECT_EQ(st.vo[0].layerAttr.stImageSize.u32Width, (HI_U32)c.width);
        EXPECT_EQ(out_width, c.width);
        EXPECT_EQ(out_height, c.height);
        EXPECT_TRUE(st.vdec[17].exists);
        EXPECT_TRUE(st.vo[0].chn[3].enabled);
    }
    // The other set-up after an output change rebuilds on the same device.
    qelsim::clearCalls();
    // The four-window set-up after the changes must run without a failed call.
    ASSERT_EQ(qelDrvLib_Init_ORG(4, ZURIR_VO_OUTPUT_1080P50, 0), 0);
    EXPECT_EQ(failedPipelineCalls(), std::vector<std::string>{});
}

// Moving a window keeps its crop; a window stored as hidden is only disabled.
TEST_F(qelDrvLibTest, MovingAWindowKeepsItsCropAndAHiddenOneIsOnlyTakenDown) {
    ASSERT_EQ(qelDrvLib_Init(kWindowLayout, ZURIR_VO_OUTPUT_1080P60, 0, sample_vo_win_s), 0);
    SAMPLE_VOWIN_S r = sample_vo_win_s[1];
    r.u8xClipStop = 50;
    ASSERT_EQ(qelDrvLib_ClipWindows(1, r), 0);
    VPSS_CLIP_INFO_S clip = qelsim::state().vpss[1].clip;
    r.u32xPosStart = 1000;
    // 1601 rounds down to 1600, so the width is 600.
    r.u32xPosStop = 1601;  // odd: the output takes even positions
    EXPECT_EQ(qelDrvLib_PosWindows(1, r), 0);
    qelsim::State st = qelsim::state();
    EXPECT_EQ(st.vo[0].chn[1].attr.stRect.s32X, 1000);
    EXPECT_EQ(st.vo[0].chn[1].attr.stRect.u32Width, 600u);
    EXPECT_TRUE(st.vo[0].chn[1].enabled);
    EXPECT_EQ(st.vpss[1].clip.stClipRect.u32Width, clip.stClipRect.u32Width);
    EXPECT_TRUE(st.vpss[1].clip.bEnable);

    // Hidden, the window's only pipeline call is a disable.
    r.u8DisplayEn = 0;
    qelsim::clearCalls();
    EXPECT_EQ(qelDrvLib_PosWindows(1, r), 0);
    EXPECT_FALSE(qelsim::state().vo[0].chn[1].enabled);
    EXPECT_EQ(pipelineCallNames(), std::vector<std::string>{"HI_MPI_VO_DisableChn"});
    // When that disable fails the call returns -1, and an index of kWindowCount is refused.
    qelsim::failCall("HI_MPI_VO_DisableChn", HI_ERR_VO_INVALID_CHNID, 1);
    EXPECT_EQ(qelDrvLib_PosWindows(1, r), -1);
    EXPECT_EQ(qelDrvLib_PosWindows(kWindowCount, r), -1);
}

// Releasing a picture re-makes decoder 2 with its declared type and size, ready to receive and
// bound once, with the old picture gone.
TEST_F(qelDrvLibTest, ReleasingAPictureRecreatesItsChannelAsDeclared) {
    ASSERT_EQ(qelDrvLib_Init(kWindowLayout, ZURIR_VO_OUTPUT_1080P60, 0, sample_vo_win_s), 0);
    ASSERT_EQ(qelDrvLib_JPGSetWinWH(2, 1920, 1080), 0);
    ASSERT_EQ(qelDrvLib_DecType(2, ZURIR_PT_JPEG), 0);
    int creations = qelsim::state().vdec[2].creations;
    uint8_t jpeg[64] = {0xFF, 0xD8};
    ASSERT_EQ(qelDrvLib_Decoder(nullptr, nullptr, nullptr, jpeg, sizeof jpeg, 2), 0);
    qelDrv_ReleaseImage(2);
    qelsim::State st = qelsim::state();
    EXPECT_EQ(st.vdec[2].creations, creations + 1);
    EXPECT_EQ(st.vdec[2].attr.enType, PT_JPEG);
    EXPECT_EQ(st.vdec[2].attr.u32PicWidth, 1920u);
    EXPECT_EQ(st.vdec[2].streams, 0u);  // the picture went with the old channel
    EXPECT_TRUE(st.vdec[2].receiving);
    EXPECT_EQ(countBinds(st, {HI_ID_VDEC, 0, 2}, {HI_ID_VPSS, 2, 0}), 1);
    qelsim::clearCalls();
    // QEL_VDEC_ARY as an index makes no pipeline call.
    qelDrv_ReleaseImage(QEL_VDEC_ARY);
    EXPECT_EQ(pipelineCallNames(), std::vector<std::string>{});
}

// The address badge of a window names the touring channel only while the window tours.
TEST_F(qelDrvLibTest, AddressBadgeFollowsTheTourOfItsWindow) {
    // Window 1 names the channel only while bit 1 of the tour mask is set: mask 0 prints channel 0
    // with tour 0, mask 0x2 prints channel 5 with tour 1 for 2 or 1 tour windows. Badges switched
    // off print nothing.
    const struct {
        unsigned char shown;
        int tourWins, tourMask, chn;
        const char* line;  // "" when nothing is drawn
    } cases[] = {
        {1, 2, 0x0, 5, "winNum = 1 chnNum = 0 LunXun = 0\n"},
        {1, 2, 0x2, 5, "winNum = 1 chnNum = 5 LunXun = 1\n"},
        {1, 1, 0x2, 5, "winNum = 1 chnNum = 5 LunXun = 1\n"},
        {0, 2, 0x2, 5, ""},
    };
    for (const auto& c : cases) {
        qelDrvLib_OsdShowIPChnEn(c.shown);
        qelDrvLib_LunXun(c.tourWins, c.tourMask);
        testing::internal::CaptureStdout();
        EXPECT_EQ(qelDrvLib_OsdShowIP(4, 1, c.chn, 0), 0);
        std::string out = testing::internal::GetCapturedStdout();
        if (*c.line)
            EXPECT_NE(out.find(c.line), std::string::npos) << out;
        else
            EXPECT_EQ(out.find("winNum ="), std::string::npos) << out;
    }
    testing::internal::CaptureStdout();
    // Window 32 prints no badge.
    EXPECT_EQ(qelDrvLib_OsdShowIP(4, 32, 1, 0), 0);  // no such window: nothing
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("winNum ="), std::string::npos);
}

}  // namespace
