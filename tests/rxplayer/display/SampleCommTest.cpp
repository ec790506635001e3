// Tests of the display helpers: picture sizes, timings, device start and output windows.
#include <algorithm>
#include <thread>

#include "DisplayFixture.h"
#include "display/qelDrvLib.h"

namespace {

// Each row pairs a picture size and video norm with the expected return and, when that is 0, the
// width and height. The norm changes only some heights: QCIF is 176x144 under PAL but 176x120
// under NTSC, while D1 under NTSC still expects 576 and HD1080 expects 1088 rows. PIC_2CIF,
// PIC_HD1 and the out-of-enum value 18 must all give -1.
TEST_F(DisplayTest, PictureSizesFollowTheTableAndRefuseTheUnknown) {
    struct Case {
        PIC_SIZE_E pic;
        VIDEO_NORM_E norm;
        HI_S32 ret;
        // w and h are checked only for rows whose ret is 0; refused rows carry zeros that are
        // never compared.
        HI_U32 w, h;
    } cases[] = {
        {PIC_QCIF, VIDEO_ENCODING_MODE_PAL, 0, 176, 144},
        {PIC_QCIF, VIDEO_ENCODING_MODE_NTSC, 0, 176, 120},
        {PIC_CIF, VIDEO_ENCODING_MODE_NTSC, 0, 352, 240},
        {PIC_D1, VIDEO_ENCODING_MODE_NTSC, 0, 720, 576},
        {PIC_960H, VIDEO_ENCODING_MODE_NTSC, 0, 960, 480},
        {PIC_SXGA, VIDEO_ENCODING_MODE_PAL, 0, 1400, 1050},
        {PIC_WVGA, VIDEO_ENCODING_MODE_PAL, 0, 854, 480},
        {PIC_WQXGA, VIDEO_ENCODING_MODE_PAL, 0, 2560, 1600},
        {PIC_HD720, VIDEO_ENCODING_MODE_NTSC, 0, 1280, 720},
        {PIC_HD1080, VIDEO_ENCODING_MODE_NTSC, 0, 1920, 1088},
        {PIC_2CIF, VIDEO_ENCODING_MODE_PAL, -1, 0, 0},
        {PIC_HD1, VIDEO_ENCODING_MODE_PAL, -1, 0, 0},
        {static_cast<PIC_SIZE_E>(18), VIDEO_ENCODING_MODE_PAL, -1, 0, 0},
    };
    for (const Case& c : cases) {
        // Starts at zero; a refused size is judged by its return alone, so what the helper leaves
        // here then is not checked.
        SIZE_S size{0, 0};
        // Streaming c.pic makes a failing row name its picture size in the test output.
        EXPECT_EQ(SAMPLE_COMM_SYS_GetPicSize(c.norm, c.pic, &size), c.ret) << c.pic;
        if (c.ret == 0) {
            EXPECT_TRUE(size.u32Width == c.w && size.u32Height == c.h) << c.pic;
        }
    }
}

// The sync values are plain ints cast to VO_INTF_SYNC_E. Each accepted one must give size and
// frame rate together, for example 2 gives 1920x1080 at 24 and 11 gives 720x576 at 50.
TEST_F(DisplayTest, TimingsGiveSizeAndRateAndRefuseUserAndUnknown) {
    struct Case {
        int sync;
        HI_U32 w, h, f;
    } cases[] = {{0, 720, 576, 25},    {1, 720, 480, 30},   {2, 1920, 1080, 24},
                 {5, 1280, 720, 50},   {7, 1920, 1080, 50}, {8, 1920, 1080, 60},
                 {10, 1920, 1080, 60}, {11, 720, 576, 50},  {12, 720, 480, 60},
                 {13, 800, 600, 60},   {16, 1366, 768, 60}, {18, 1280, 800, 60},
                 {21, 2560, 1600, 60}};
    for (const Case& c : cases) {
        HI_U32 w = 0, h = 0, f = 0;
        // ASSERT stops the loop at the first refusal, since w, h and f would then hold nothing
        // worth comparing.
        ASSERT_EQ(SAMPLE_COMM_VO_GetWH(static_cast<VO_INTF_SYNC_E>(c.sync), &w, &h, &f), 0);
        EXPECT_TRUE(w == c.w && h == c.h && f == c.f) << c.sync;
    }
    // 19 and 20 sit between the accepted 18 and 21, so the refusal is per value and not just an
    // upper bound; -1 checks the low side.
    for (int bad : {19, 20, 22, -1}) {
        HI_U32 w, h, f;
        // Capture is started before each refused call and ended by GetCapturedStdout, so each
        // value's message is checked on its own.
        testing::internal::CaptureStdout();
        EXPECT_EQ(SAMPLE_COMM_VO_GetWH(static_cast<VO_INTF_SYNC_E>(bad), &w, &h, &f), -1);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("vo enIntfSync not support!"),
                  std::string::npos);
    }
}

// Initialisation first succeeds, then is forced to fail, then is given a null configuration; both
// failures must return -1 and print a message.
TEST_F(DisplayTest, SystemInitFailureIsReportedWithTheHelpersNameAndMinusOne) {
    VB_CONF_S conf;
    memset(&conf, 0, sizeof conf);
    // Only the pool count is set. The recorded system configuration still has an alignment width
    // of 64, which the helper supplies itself.
    conf.u32MaxPoolCnt = 128;
    ASSERT_EQ(SAMPLE_COMM_SYS_Init(&conf), 0);
    EXPECT_TRUE(qelsim::state().sysInited);
    EXPECT_EQ(qelsim::state().sysConf.u32AlignWidth, 64u);

    // From here HI_MPI_VB_Init returns this code, so the same configuration that passed above now
    // fails.
    qelsim::failCall("HI_MPI_VB_Init", static_cast<int32_t>(0xA0018003));
    testing::internal::CaptureStdout();
    EXPECT_EQ(SAMPLE_COMM_SYS_Init(&conf), -1);
    std::string out = testing::internal::GetCapturedStdout();
    // rfind with position 0 is a starts-with test: the output must open with the bracketed helper
    // name and a dash.
    EXPECT_EQ(out.rfind("[SAMPLE_COMM_SYS_Init]-", 0), 0u) << out;
    EXPECT_NE(out.find("HI_MPI_VB_Init failed!"), std::string::npos);
    testing::internal::CaptureStdout();
    // A null configuration is refused with -1 and the "input parameter is null" message.
    EXPECT_EQ(SAMPLE_COMM_SYS_Init(nullptr), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("input parameter is null"),
              std::string::npos);
}

// The device and its video layer start from a 1080p60 public attribute; the layer takes the 1920
// width, the frame rate passed in, four display buffers and semi-planar 4:2:0 pixels.
TEST_F(DisplayTest, DeviceLayerStartsInOrderAndStopsAtTheFirstFailure) {
    VO_PUB_ATTR_S pub = hdmi1080p60();
    ASSERT_EQ(SAMPLE_COMM_VO_StartDevLayer(0, &pub, 50), 0);
    // st is a copy of the state at this moment, so it is read again below after the later calls.
    qelsim::State st = qelsim::state();
    EXPECT_TRUE(st.vo[0].enabled && st.vo[0].layerEnabled);
    EXPECT_EQ(st.vo[0].dispBufLen, 4u);
    EXPECT_EQ(st.vo[0].layerAttr.stImageSize.u32Width, 1920u);
    EXPECT_EQ(st.vo[0].layerAttr.u32DispFrmRt, 50u);
    EXPECT_EQ(st.vo[0].layerAttr.enPixFormat, PIXEL_FORMAT_YUV_SEMIPLANAR_420);
    // A display frame rate of 0 is refused with -1 even though the device is already running.
    EXPECT_EQ(SAMPLE_COMM_VO_StartDevLayer(0, &pub, 0), -1);

    // A restart with a failing layer leaves the device enabled (no undo).
    qelsim::failCall("HI_MPI_VO_SetVideoLayerAttr", static_cast<int32_t>(0xA00F8003));
    // The failing layer attribute call must be reported with its code.
    testing::internal::CaptureStdout();
    EXPECT_EQ(SAMPLE_COMM_VO_StartDevLayer(0, &pub, 50), -1);
    // The code is printed in lower-case hex after "0x", so 0xA00F8003 appears as 0xa00f8003.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("failed with 0xa00f8003!"),
              std::string::npos);
    // Fresh copy: the device stays enabled while the layer does not, showing the device is enabled
    // before the layer and not disabled when the layer fails.
    st = qelsim::state();
    EXPECT_TRUE(st.vo[0].enabled);
    EXPECT_FALSE(st.vo[0].layerEnabled);
}

// Every test here starts with device 0 and its layer running at 1080p60 with a display rate of 50;
// pub keeps the attributes the channel helpers are given again.
class VoChnTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        pub = hdmi1080p60();
        // A fatal failure here makes googletest skip the test body, so no channel test runs on a
        // device that did not start.
        ASSERT_EQ(SAMPLE_COMM_VO_StartDevLayer(0, &pub, 50), 0);
    }
    VO_PUB_ATTR_S pub;
};

// Each row names a layout, how many channels it enables and the rectangle of one of them on the
// 1920x1080 screen. Equal grids divide the screen evenly: 9MUX is 3x3 cells of 640x360, so channel
// 8 sits at 1280,720; 30MUX is 6 columns by 5 rows of 320x216, so channel 29 sits at 1600,864.
// Mixed layouts such as 7MUX and 8MUX put cells of different sizes on one screen.
TEST_F(VoChnTest, LayoutGridsGiveEveryWindowWithRemaindersAtTheEdges) {
    struct Case {
        SAMPLE_VO_MODE_E mode;
        int windows;
        int chn;
        RECT_S rect;
    } cases[] = {
        {VO_MODE_1MUX, 1, 0, {0, 0, 1920, 1080}},
        {VO_MODE_4MUX, 4, 3, {960, 540, 960, 540}},
        {VO_MODE_9MUX, 9, 8, {1280, 720, 640, 360}},
        {VO_MODE_16MUX, 16, 15, {1440, 810, 480, 270}},
        {VO_MODE_7MUX, 7, 3, {960, 540, 480, 270}},
        {VO_MODE_7MUX, 7, 6, {1440, 810, 480, 270}},
        {VO_MODE_10MUX, 10, 2, {0, 540, 480, 270}},
        {VO_MODE_13MUX, 13, 12, {1440, 810, 480, 270}},
        {VO_MODE_8MUX, 8, 7, {1440, 540, 480, 540}},
        {VO_MODE_25MUX, 25, 24, {1536, 864, 384, 216}},
        {VO_MODE_30MUX, 30, 29, {1600, 864, 320, 216}},
        {VO_MODE_32MUX, 32, 31, {1680, 810, 240, 270}},
        {VO_MODE_4x1MUX, 4, 3, {0, 810, 1920, 270}},
        {VO_MODE_1x4MUX, 4, 3, {1440, 0, 480, 1080}},
        {VO_MODE_1x2MUX, 2, 1, {960, 0, 960, 1080}},
        {VO_MODE_2x1MUX, 2, 1, {0, 540, 1920, 540}},
        {VO_MODE_1x3MUX, 3, 2, {1280, 0, 640, 1080}},
        {VO_MODE_3x1MUX, 3, 1, {0, 360, 1920, 360}},
    };
    for (const Case& c : cases) {
        // All channels are disabled first so the count below holds only what this layout enabled;
        // the returns are ignored because most of these channels were never on.
        for (int i = 0; i < VO_MAX_CHN_NUM; ++i) HI_MPI_VO_DisableChn(0, i);
        ASSERT_EQ(SAMPLE_COMM_VO_StartChn(0, &pub, c.mode), 0) << c.mode;
        qelsim::State st = qelsim::state();
        int enabled = 0;
        // Each enabled flag adds 0 or 1 to the count.
        for (const auto& ch : st.vo[0].chn) enabled += ch.enabled;
        EXPECT_EQ(enabled, c.windows) << c.mode;
        const RECT_S& r = st.vo[0].chn[c.chn].attr.stRect;
        EXPECT_TRUE(r.s32X == c.rect.s32X && r.s32Y == c.rect.s32Y &&
                    r.u32Width == c.rect.u32Width && r.u32Height == c.rect.u32Height)
            << "mode " << c.mode << " chn " << c.chn << ": " << r.s32X << "," << r.s32Y << " "
            << r.u32Width << "x" << r.u32Height;
        // Stopping with the same layout must disable every channel it enabled, checked as a zero
        // count.
        ASSERT_EQ(SAMPLE_COMM_VO_StopChn(0, c.mode), 0);
        enabled = 0;
        for (const auto& ch : qelsim::state().vo[0].chn) enabled += ch.enabled;
        EXPECT_EQ(enabled, 0) << c.mode;
    }
    // VO_MODE_BUTT, the value after the last layout, is refused by both start and stop.
    EXPECT_EQ(SAMPLE_COMM_VO_StartChn(0, &pub, VO_MODE_BUTT), -1);
    EXPECT_EQ(SAMPLE_COMM_VO_StopChn(0, VO_MODE_BUTT), -1);
}

TEST_F(VoChnTest, OddWidthScreensGiveTheLastColumnTheRest) {
    // 1366 wide in three columns: 454, 456 and the remaining 456.
    for (int i = 0; i < VO_MAX_CHN_NUM; ++i) HI_MPI_VO_DisableChn(0, i);
    // With the channels off, the device and layer are stopped so the restart below brings up the
    // 1366x768 timing.
    ASSERT_EQ(SAMPLE_COMM_VO_StopDevLayer(0), 0);
    pub.enIntfSync = VO_OUTPUT_1366x768_60;
    // Rate 50 again, as in SetUp, so only the timing differs.
    ASSERT_EQ(SAMPLE_COMM_VO_StartDevLayer(0, &pub, 50), 0);
    ASSERT_EQ(SAMPLE_COMM_VO_StartChn(0, &pub, VO_MODE_1x3MUX), 0);
    qelsim::State st = qelsim::state();
    // Each later window starts where the one before ends: 0 + 454 = 454, 454 + 456 = 910, and 910
    // + 456 = 1366 reaches the right edge.
    EXPECT_EQ(st.vo[0].chn[0].attr.stRect.u32Width, 454u);
    EXPECT_EQ(st.vo[0].chn[1].attr.stRect.s32X, 454);
    EXPECT_EQ(st.vo[0].chn[1].attr.stRect.u32Width, 456u);
    EXPECT_EQ(st.vo[0].chn[2].attr.stRect.s32X, 910);
    EXPECT_EQ(st.vo[0].chn[2].attr.stRect.u32Width, 456u);
}

// Builds a window record from zero: the positions given, the clips spanning 0 to 100, the layer
// flag (1 puts the window on the picture-in-picture layer, as the PIP test uses it) and the shown
// flag.
SAMPLE_VOWIN_S win(HI_U32 xs, HI_U32 xe, HI_U32 ys, HI_U32 ye, HI_U8 pip, HI_U8 shown) {
    SAMPLE_VOWIN_S w;
    // Zeroing leaves both URL fields empty and the clip starts at 0.
    memset(&w, 0, sizeof w);
    w.u32xPosStart = xs;
    w.u32xPosStop = xe;
    w.u32yPosStart = ys;
    w.u32yPosStop = ye;
    w.u8xClipStop = w.u8yClipStop = 100;
    w.u8VideoOrPip = pip;
    w.u8DisplayEn = shown;
    return w;
}

// Window restarts round positions down to even numbers, and a suspended channel stays hidden
// through later restarts until it is resumed.
TEST_F(VoChnTest, WindowRestartRoundsToEvenAndKeepsSuspendedChannelsHidden) {
    // Odd edges: x 1..961 and y 3..541 become 0..960 and 2..540, giving the rectangle 0,2 of
    // 960x538 checked below.
    sample_vo_win_s[0] = win(1, 961, 3, 541, 0, 1);
    sample_vo_win_s[1] = win(960, 1920, 0, 540, 0, 1);
    // Window 2 is stored as not shown and is never started here, so it must stay disabled.
    sample_vo_win_s[2] = win(0, 480, 540, 810, 0, 0);
    // Window 1 is started before window 0 to check that restarting 0 leaves 1 running.
    ASSERT_EQ(SAMPLE_COMM_VO_StartChnById(0, &pub, VO_MODE_32MUX, 1, sample_vo_win_s[1]), 0);
    ASSERT_EQ(SAMPLE_COMM_VO_StartChnById(0, &pub, VO_MODE_32MUX, 0, sample_vo_win_s[0]), 0);
    qelsim::State st = qelsim::state();
    const RECT_S& r = st.vo[0].chn[0].attr.stRect;
    EXPECT_TRUE(r.s32X == 0 && r.s32Y == 2 && r.u32Width == 960 && r.u32Height == 538);
    EXPECT_TRUE(st.vo[0].chn[1].enabled);
    EXPECT_FALSE(st.vo[0].chn[2].enabled);

    // Suspending marks channel 1 hidden.
    ASSERT_EQ(SAMPLE_COMM_VO_SuspendChn(0, 1), 0);
    EXPECT_TRUE(qelsim::state().vo[0].chn[1].hidden);
    // Restarting the other window and the suspended one itself leaves it hidden.
    ASSERT_EQ(SAMPLE_COMM_VO_StartChnById(0, &pub, VO_MODE_32MUX, 0, sample_vo_win_s[0]), 0);
    EXPECT_TRUE(qelsim::state().vo[0].chn[1].hidden);
    ASSERT_EQ(SAMPLE_COMM_VO_StartChnById(0, &pub, VO_MODE_32MUX, 1, sample_vo_win_s[1]), 0);
    st = qelsim::state();
    EXPECT_TRUE(st.vo[0].chn[1].enabled && st.vo[0].chn[1].hidden);
    EXPECT_FALSE(st.vo[0].chn[0].hidden);

    // After resuming, the next restart of window 1 must show it again.
    ASSERT_EQ(SAMPLE_COMM_VO_ResumeChn(0, 1), 0);
    ASSERT_EQ(SAMPLE_COMM_VO_StartChnById(0, &pub, VO_MODE_32MUX, 1, sample_vo_win_s[1]), 0);
    EXPECT_FALSE(qelsim::state().vo[0].chn[1].hidden);

    // Hiding a channel the output does not show fails, but the channel counts as suspended.
    ASSERT_EQ(SAMPLE_COMM_VO_SuspendChn(0, 2), -1);
    // With window 2 now marked shown, its first start comes up hidden because the failed suspend
    // was still recorded.
    sample_vo_win_s[2].u8DisplayEn = 1;
    ASSERT_EQ(SAMPLE_COMM_VO_StartChnById(0, &pub, VO_MODE_32MUX, 2, sample_vo_win_s[2]), 0);
    EXPECT_TRUE(qelsim::state().vo[0].chn[2].hidden);
}

// A command thread suspends and resumes a window while another restarts windows; the
// suspension it leaves last is what a later restart keeps.
TEST_F(VoChnTest, SuspendFromOneThreadWhileAnotherRestartsWindows) {
    // Two quarter-screen windows, both shown.
    sample_vo_win_s[0] = win(0, 960, 0, 540, 0, 1);
    sample_vo_win_s[1] = win(960, 1920, 0, 540, 0, 1);
    ASSERT_EQ(SAMPLE_COMM_VO_StartChnById(0, &pub, VO_MODE_32MUX, 1, sample_vo_win_s[1]), 0);
    // The command thread ends on a suspend, so channel 1 must be left hidden whatever order the
    // calls interleave in.
    std::thread command([] {
        for (int i = 0; i < 200; ++i) {
            SAMPLE_COMM_VO_SuspendChn(0, 1);
            SAMPLE_COMM_VO_ResumeChn(0, 1);
        }
        SAMPLE_COMM_VO_SuspendChn(0, 1);
    });
    // The returns are ignored: only the state after the join is checked.
    for (int i = 0; i < 200; ++i)
        SAMPLE_COMM_VO_StartChnById(0, &pub, VO_MODE_32MUX, 0, sample_vo_win_s[0]);
    // Joining first makes the thread's final suspend come before the restart below.
    command.join();
    ASSERT_EQ(SAMPLE_COMM_VO_StartChnById(0, &pub, VO_MODE_32MUX, 0, sample_vo_win_s[0]), 0);
    EXPECT_TRUE(qelsim::state().vo[0].chn[1].hidden);
}

// Two windows flagged for the PIP layer: starting them moves that layer onto device 0 at full
// screen size.
TEST_F(VoChnTest, PictureInPictureWindowMovesThePipLayerToTheDevice) {
    // Windows 3 and 4 overlap, and both are started.
    sample_vo_win_s[3] = win(100, 580, 100, 370, 1, 1);
    sample_vo_win_s[4] = win(0, 480, 0, 270, 1, 1);
    ASSERT_EQ(SAMPLE_COMM_VO_StartChnById(0, &pub, VO_MODE_32MUX, 4, sample_vo_win_s[4]), 0);
    ASSERT_EQ(SAMPLE_COMM_VO_StartChnById(0, &pub, VO_MODE_32MUX, 3, sample_vo_win_s[3]), 0);
    qelsim::State st = qelsim::state();
    // The PIP layer runs at 60, from the 1080p60 timing, not at the 50 the video layer was started
    // with in SetUp.
    EXPECT_EQ(st.pip.boundDev, 0);
    EXPECT_TRUE(st.pip.enabled);
    EXPECT_EQ(st.pip.attr.stImageSize.u32Width, 1920u);
    EXPECT_EQ(st.pip.attr.u32DispFrmRt, 60u);
    // The PIP window gets priority 1.
    EXPECT_EQ(st.vo[0].chn[3].attr.u32Priority, 1u);
    EXPECT_TRUE(st.vo[0].chn[3].enabled && st.vo[0].chn[4].enabled);
    // The names of the platform calls made so far, in order.
    std::vector<std::string> names = qelsim::callNames();
    // Distance of a name's last occurrence from the end of the list: a larger value means earlier,
    // and an absent name gives the list size.
    auto pos = [&names](const std::string& n) {
        return std::find(names.rbegin(), names.rend(), n) - names.rbegin();
    };
    // Last restart: the PIP windows are disabled before the layer is re-made.
    EXPECT_GT(pos("HI_MPI_VO_DisableChn"), pos("HI_MPI_VO_EnablePipLayer"));

    // One failure of the PIP layer attribute call makes the restart return -1 and print the code.
    qelsim::failCall("HI_MPI_VO_SetPipLayerAttr", 0x55, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(SAMPLE_COMM_VO_StartChnById(0, &pub, VO_MODE_32MUX, 3, sample_vo_win_s[3]), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("failed with 0x55!"), std::string::npos);
}

// A group whose window hasChannel accepts 1920x1088 pictures, the others 176x144. Every group is
// started with the same parameters, channel 4 enabled and a 0xFF00 frame colour on channel 2.
TEST_F(DisplayTest, ScalerGroupsFollowTheGroupPlan) {
    SIZE_S size{1920, 1088};
    // kWindowLayout windows at 1920x1088 with 5 as the third argument, which the matching stop
    // below also takes.
    ASSERT_EQ(SAMPLE_COMM_VPSS_Start(kWindowLayout, &size, 5, nullptr), 0);
    qelsim::State st = qelsim::state();
    for (int g = 0; g < kWindowCount; ++g) {
        bool full = hasChannel(g);
        EXPECT_EQ(st.vpss[g].attr.u32MaxW, full ? 1920u : 176u) << g;
        EXPECT_EQ(st.vpss[g].attr.u32MaxH, full ? 1088u : 144u) << g;
        EXPECT_TRUE(st.vpss[g].started);
        EXPECT_EQ(st.vpss[g].param.enDisMode, VPSS_DIS_MODE_PC);
        EXPECT_EQ(st.vpss[g].param.u32MotionThresh, 0u);
        EXPECT_TRUE(st.vpss[g].chnEnabled[4]);
        EXPECT_EQ(st.vpss[g].chnAttr[2].stFrame.u32Color[0], 0xFF00u);
        EXPECT_TRUE(st.vpss[g].attr.bIeEn && st.vpss[g].attr.bNrEn && !st.vpss[g].attr.bDrEn);
    }
    // Exactly kWindowCount groups are made: the next one does not exist.
    EXPECT_FALSE(st.vpss[kWindowCount].exists);
    // Stopping with the same count removes the groups.
    ASSERT_EQ(SAMPLE_COMM_VPSS_Stop(kWindowCount, 5), 0);
    EXPECT_FALSE(qelsim::state().vpss[0].exists);

    // Seven windows: three whole groups, then the fourth cell split into four small ones.
    ASSERT_EQ(SAMPLE_COMM_VPSS_Start(7, &size, 5, nullptr), 0);
    // Group 2 is still whole at 1920; groups 3 to 6 are the split cell.
    st = qelsim::state();
    EXPECT_EQ(st.vpss[2].attr.u32MaxW, 1920u);
    EXPECT_EQ(st.vpss[2].param.enDisMode, VPSS_DIS_MODE_PC);
    for (int g = 3; g < 7; ++g) {
        EXPECT_EQ(st.vpss[g].attr.u32MaxW, 720u);
        EXPECT_EQ(st.vpss[g].param.enDisMode, VPSS_DIS_MODE_TV);  // left as read
    }
    EXPECT_FALSE(st.vpss[7].exists);
    SAMPLE_COMM_VPSS_Stop(7, 5);

    // Thirty windows: small groups from 11 on. A failure keeps the groups made so far.
    qelsim::failCall("HI_MPI_VPSS_StartGrp", 0x77, -1);
    qelsim::clearFailures();
    ASSERT_EQ(SAMPLE_COMM_VPSS_Start(30, &size, 5, nullptr), 0);
    st = qelsim::state();
    EXPECT_EQ(st.vpss[10].attr.u32MaxW, 1920u);
    // For thirty windows groups 0 to 10 take 1920 and groups 11 to 29 take 352x288.
    EXPECT_EQ(st.vpss[11].attr.u32MaxW, 352u);
    EXPECT_EQ(st.vpss[29].attr.u32MaxH, 288u);
    SAMPLE_COMM_VPSS_Stop(30, 5);
    // One channel-enable failure makes a four-window start return -1 with the code printed, yet
    // group 0 still exists: nothing built before the failure is undone.
    qelsim::failCall("HI_MPI_VPSS_EnableChn", 0x77, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(SAMPLE_COMM_VPSS_Start(4, &size, 5, nullptr), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("HI_MPI_VPSS_EnableChn failed with 0x77"),
              std::string::npos);
    EXPECT_TRUE(qelsim::state().vpss[0].exists);
}

// The three helpers set where each module, device and channel keeps its memory, and a failure
// stops the helper at once.
TEST_F(DisplayTest, MemoryPlacementAlternatesZonesAndStopsAtTheFirstFailure) {
    ASSERT_EQ(SAMPLE_COMM_VDEC_MemConfig(), 0);
    ASSERT_EQ(SAMPLE_COMM_VPSS_MemConfig(), 0);
    ASSERT_EQ(SAMPLE_COMM_VO_MemConfig(0, nullptr), 0);
    // memConf is keyed by "module,device,channel" strings. Channel 0 of module 4 has an empty zone
    // name and channel 31 has ddr1; there is no channel 32.
    qelsim::State st = qelsim::state();
    EXPECT_EQ(st.memConf["4,0,0"], "");
    EXPECT_EQ(st.memConf["4,0,31"], "ddr1");
    EXPECT_EQ(st.memConf.count("4,0,32"), 0u);
    EXPECT_EQ(st.memConf["8,63,0"], "ddr1");
    EXPECT_EQ(st.memConf["15,0,0"], "");
    // One failure of the set call makes the scaler placement return -1 with its error message.
    qelsim::failCall("HI_MPI_SYS_SetMemConf", 1, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(SAMPLE_COMM_VPSS_MemConfig(), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Vpss HI_MPI_SYS_SetMemConf ERR !"),
              std::string::npos);
}

// Three decoder channels and one scaler group are made directly, then linked decoder to scaler,
// scaler to output and decoder to output.
TEST_F(DisplayTest, BindHelpersLinkDecoderScalerAndOutput) {
    SIZE_S size{176, 144};
    // Decoder channels 5, 6 and 7 are all H264 frame mode at 176x144.
    ASSERT_EQ(SAMPLE_VDEC_CreateVdecChn(5, &size, PT_H264, VIDEO_MODE_FRAME), 0);
    ASSERT_EQ(SAMPLE_VDEC_CreateVdecChn(6, &size, PT_H264, VIDEO_MODE_FRAME), 0);
    ASSERT_EQ(SAMPLE_VDEC_CreateVdecChn(7, &size, PT_H264, VIDEO_MODE_FRAME), 0);
    VPSS_GRP_ATTR_S grp{};
    grp.u32MaxW = 176;
    grp.u32MaxH = 144;
    ASSERT_EQ(HI_MPI_VPSS_CreatGrp(5, &grp), HI_SUCCESS);
    ASSERT_EQ(SAMLE_COMM_VDEC_BindVpss(5, 5), 0);
    // Scaler group 5 channel 2 goes to output channel 5: the bind check below shows source channel
    // 2 and destination channel 5.
    ASSERT_EQ(SAMPLE_COMM_VO_BindVpss(0, 5, 5, 2), 0);
    ASSERT_EQ(SAMLE_COMM_VDEC_BindVo(6, 0, 6), 0);
    qelsim::State st = qelsim::state();
    // binds are kept in call order, so entry 1 is the scaler-to-output link.
    ASSERT_EQ(st.binds.size(), 3u);
    EXPECT_TRUE(st.binds[1].src.enModId == HI_ID_VPSS && st.binds[1].src.s32ChnId == 2 &&
                st.binds[1].dst.enModId == HI_ID_VOU && st.binds[1].dst.s32ChnId == 5);
    testing::internal::CaptureStdout();
    EXPECT_EQ(SAMLE_COMM_VDEC_BindVpss(7, 5), -1);  // group 5 has its source
    EXPECT_NE(testing::internal::GetCapturedStdout().find("HI_MPI_SYS_Bind failed with 0x"),
              std::string::npos);
    // Each link is removed once; removing the decoder-to-output link a second time returns -1.
    EXPECT_EQ(SAMLE_COMM_VDEC_UnBindVpss(5, 5), 0);
    EXPECT_EQ(SAMPLE_COMM_VO_UnBindVpss(0, 5, 5, 2), 0);
    EXPECT_EQ(SAMLE_COMM_VDEC_UnBindVo(6, 0, 6), 0);
    EXPECT_EQ(SAMLE_COMM_VDEC_UnBindVo(6, 0, 6), -1);
    // Four picture values of 10, 20, 30 and 40 are accepted.
    VO_CSC_S csc{10, 20, 30, 40};
    EXPECT_EQ(SAMPLE_COMM_VO_SetDevCSC(0, &csc), 0);
    // A first value of 101 makes the helper return the platform's illegal-parameter code itself,
    // not -1.
    VO_CSC_S bad{101, 0, 0, 0};
    EXPECT_EQ(SAMPLE_COMM_VO_SetDevCSC(0, &bad), HI_ERR_VO_ILLEGAL_PARAM);
}

}  // namespace
