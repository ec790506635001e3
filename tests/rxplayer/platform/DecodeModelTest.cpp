// The stand-in's decode channels over time: the picture each output frame shows, bounded
// buffer, stalls, blocked calls.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "SimControl.h"
#include "hi_platform.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint64_t kBase = 1700000000000000ull;  // wall-clock microseconds, as the box sets it
constexpr int kFull = 32;                        // frames the stream buffer holds

long long msSince(Clock::time_point t0) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - t0).count();
}

// Decode channel 0 feeding output channel 0 of device 0 through scaler group 0.
class DecodeModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("QEL_ROOT");
        qelsim::reset();
        VDEC_CHN_ATTR_S a{};
        a.enType = PT_H264;
        a.u32PicWidth = 352;
        a.u32PicHeight = 288;
        a.u32BufSize = 352 * 288 * 3 / 2;
        a.stVdecAttrH264 = VDEC_ATTR_H264_S{5, VIDEO_MODE_FRAME, 1};
        ASSERT_EQ(HI_MPI_VDEC_CreateChn(0, &a), HI_SUCCESS);
        ASSERT_EQ(HI_MPI_VDEC_StartRecvStream(0), HI_SUCCESS);
        VPSS_GRP_ATTR_S g{};
        g.u32MaxW = 352;
        g.u32MaxH = 288;
        ASSERT_EQ(HI_MPI_VPSS_CreatGrp(0, &g), HI_SUCCESS);
        MPP_CHN_S dec{HI_ID_VDEC, 0, 0}, grp{HI_ID_VPSS, 0, 0}, grpOut{HI_ID_VPSS, 0, 1},
            vo{HI_ID_VOU, 0, 0};
        ASSERT_EQ(HI_MPI_SYS_Bind(&dec, &grp), HI_SUCCESS);
        ASSERT_EQ(HI_MPI_SYS_Bind(&grpOut, &vo), HI_SUCCESS);
        ASSERT_EQ(HI_MPI_SYS_InitPtsBase(kBase), HI_SUCCESS);
    }
    void TearDown() override { qelsim::reset(); }

    HI_S32 send(uint64_t pts, HI_IO_BLOCK_E block = HI_IO_BLOCK) {
        VDEC_STREAM_S st{pkt, sizeof pkt, pts};
        return HI_MPI_VDEC_SendStream(0, &st, block);
    }
    uint64_t shownPts() {
        HI_U64 pts = 0;
        EXPECT_EQ(HI_MPI_VO_GetChnPts(0, 0, &pts), HI_SUCCESS);
        return pts;
    }
    uint32_t left() {
        VDEC_CHN_STAT_S st{};
        EXPECT_EQ(HI_MPI_VDEC_Query(0, &st), HI_SUCCESS);
        return st.u32LeftStreamFrames;
    }
    uint32_t busy() {
        VO_QUERY_STATUS_S st{};
        EXPECT_EQ(HI_MPI_VO_QueryChnStat(0, 0, &st), HI_SUCCESS);
        return st.u32ChnBufUsed;
    }
    uint64_t now() {
        HI_U64 pts = 0;
        EXPECT_EQ(HI_MPI_SYS_GetCurPts(&pts), HI_SUCCESS);
        return pts;
    }
    uint8_t pkt[64] = {0, 0, 0, 1, 0x65};
};

TEST_F(DecodeModelTest, FramesAreShownWhenTheirTimeStampFallsDue) {
    // One second of 25 frames a second, fed at once: the buffer takes them all, and they are
    // shown over the next second.
    uint64_t first = now() + 40000;
    Clock::time_point t0 = Clock::now();
    for (int i = 0; i < 25; ++i) ASSERT_EQ(send(first + i * 40000ull), HI_SUCCESS);
    EXPECT_LT(msSince(t0), 200);
    EXPECT_GE(left(), 20u);
    EXPECT_EQ(busy(), 3u);

    std::this_thread::sleep_for(milliseconds(500));
    uint64_t mid = shownPts();
    EXPECT_GE(mid, first + 6 * 40000ull);  // about half the frames are shown by now
    EXPECT_LE(mid, first + 20 * 40000ull);
    EXPECT_GT(left(), 0u);

    uint64_t last = first + 24 * 40000ull;
    while (shownPts() != last && msSince(t0) < 5000) std::this_thread::sleep_for(milliseconds(5));
    long long took = msSince(t0);
    printf("25 frames of 40 ms shown in %lld ms\n", took);
    EXPECT_EQ(shownPts(), last);
    EXPECT_GE(took, 950);  // never before their time
    EXPECT_EQ(left(), 0u);
    EXPECT_EQ(busy(), 0u);
    EXPECT_EQ(qelsim::state().vdec[0].shown, 25u);

    // Late frames and frames without a time stamp are shown at once when the output is free.
    ASSERT_EQ(send(kBase), HI_SUCCESS);
    EXPECT_EQ(shownPts(), kBase);
    std::this_thread::sleep_for(milliseconds(50));
    ASSERT_EQ(send(0), HI_SUCCESS);
    EXPECT_EQ(shownPts(), 0u);
    EXPECT_EQ(left(), 0u);
}

// At each output frame (40 ms while the output has no timing) the newest frame that is due
// goes on screen and the older ones due by then are dropped: an unstamped frame is due when
// fed, a stamped one at its time.
TEST_F(DecodeModelTest, EachOutputFrameShowsTheNewestDueFrameAndDropsTheOlderOnes) {
    struct Case {
        const char* name;
        std::vector<int> frames;  // -1: no time stamp; else due this many ms from now
        int waitMs;               // before the check
        uint64_t shownSeq;        // the frame on screen (counted from 1), 0 for none
        uint64_t shown, dropped;
        uint32_t left;
    } cases[] = {
        {"OneUnstampedFrameAtOnce", {-1}, 0, 1, 1, 0, 0},
        {"ABurstDrainsAtTheNextOutputFrame", std::vector<int>(12, -1), 120, 12, 2, 10, 0},
        {"AFullBufferDrainsAtTheNextOutputFrame", std::vector<int>(kFull, -1), 120, kFull, 2,
         kFull - 2, 0},
        {"FramesDueTogetherShowTheNewest", {100, 100, 100}, 300, 3, 1, 2, 0},
        {"FramesDueInTurnAreEachShown", {50, 100, 150}, 400, 3, 3, 0, 0},
        {"AFrameNotYetDueWaits", {-1, 60000}, 120, 1, 1, 0, 1},
    };
    VDEC_CHN_ATTR_S attr{};
    ASSERT_EQ(HI_MPI_VDEC_GetChnAttr(0, &attr), HI_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(HI_MPI_VDEC_DestroyChn(0), HI_SUCCESS);
        ASSERT_EQ(HI_MPI_VDEC_CreateChn(0, &attr), HI_SUCCESS);
        ASSERT_EQ(HI_MPI_VDEC_StartRecvStream(0), HI_SUCCESS);
        const uint64_t t0 = now();
        for (int f : c.frames)
            ASSERT_EQ(send(f < 0 ? 0 : t0 + static_cast<uint64_t>(f) * 1000, HI_IO_NOBLOCK),
                      HI_SUCCESS);
        std::this_thread::sleep_for(milliseconds(c.waitMs));
        EXPECT_EQ(left(), c.left);
        qelsim::VdecChannel v = qelsim::state().vdec[0];
        EXPECT_EQ(v.shownSeq, c.shownSeq);
        EXPECT_EQ(v.shown, c.shown);
        EXPECT_EQ(v.dropped, c.dropped);
    }
}

// Clearing the output's buffer drops the decoded pictures waiting for it; with bClrAll the
// picture on display goes too: only frames fed after the clear show again.
TEST_F(DecodeModelTest, ClearingTheOutputDropsWaitingPicturesAndWithAllTheShownOne) {
    for (int i = 0; i < 5; ++i) ASSERT_EQ(send(0, HI_IO_NOBLOCK), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_VO_ClearChnBuffer(0, 0, HI_FALSE), HI_SUCCESS);
    // The first was shown at once; the other four were waiting for the next output frame (a
    // loaded machine may have shown one of them since).
    qelsim::VdecChannel v = qelsim::state().vdec[0];
    EXPECT_GE(v.dropped, 3u);
    EXPECT_EQ(v.shown + v.dropped, 5u);
    EXPECT_EQ(v.clearedFrom, 0u);
    EXPECT_EQ(left(), 0u);
    EXPECT_EQ(busy(), 0u);
    ASSERT_EQ(HI_MPI_VO_ClearChnBuffer(0, 0, HI_TRUE), HI_SUCCESS);
    EXPECT_EQ(qelsim::state().vdec[0].clearedFrom, 6u);
}

// A source that feeds faster than the output shows (a camera at 60 frames a second on a 50 Hz
// output, or anything fed as fast as it is read) stays live: the output shows a frame time's
// newest frame, and a blocking send waits no longer than one output frame for room.
TEST_F(DecodeModelTest, ASourceFasterThanTheOutputStaysLive) {
    struct Case {
        int sync;  // -1: no timing set
        int rate;
    } cases[] = {{-1, 25}, {VO_OUTPUT_PAL, 25}, {VO_OUTPUT_1080P50, 50}, {VO_OUTPUT_1080P60, 60}};
    VDEC_CHN_ATTR_S attr{};
    ASSERT_EQ(HI_MPI_VDEC_GetChnAttr(0, &attr), HI_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        if (c.sync >= 0) {
            VO_PUB_ATTR_S pub{};
            pub.enIntfType = VO_INTF_HDMI;
            pub.enIntfSync = static_cast<VO_INTF_SYNC_E>(c.sync);
            ASSERT_EQ(HI_MPI_VO_SetPubAttr(0, &pub), HI_SUCCESS);
        }
        ASSERT_EQ(HI_MPI_VDEC_DestroyChn(0), HI_SUCCESS);
        ASSERT_EQ(HI_MPI_VDEC_CreateChn(0, &attr), HI_SUCCESS);
        ASSERT_EQ(HI_MPI_VDEC_StartRecvStream(0), HI_SUCCESS);
        Clock::time_point t0 = Clock::now();
        int sent = 0;
        while (msSince(t0) < 1000) {
            ASSERT_EQ(send(0), HI_SUCCESS);
            sent++;
        }
        qelsim::VdecChannel v = qelsim::state().vdec[0];
        printf("%d frames taken, %llu shown, %llu dropped in 1 s\n", sent,
               static_cast<unsigned long long>(v.shown),
               static_cast<unsigned long long>(v.dropped));
        // Many times what the output shows is taken; each output frame shows one.
        EXPECT_GT(sent, 4 * c.rate);
        EXPECT_LE(v.shown, static_cast<uint64_t>(c.rate + 5));
        EXPECT_GE(v.shown, static_cast<uint64_t>(c.rate * 6 / 10));
        EXPECT_EQ(v.shown + v.dropped + left(), static_cast<uint64_t>(sent));
        EXPECT_EQ(v.sendFulls, 0u);  // no send waited out its half second
        // The newest frame goes on screen at the next output frame.
        std::this_thread::sleep_for(milliseconds(100));
        EXPECT_EQ(qelsim::state().vdec[0].shownSeq, static_cast<uint64_t>(sent));
        EXPECT_EQ(left(), 0u);
    }
}

// Unstamped frames fed on a jittered schedule: a source no faster than the output (48 frames a
// second on 1080P50, 25 on PAL) shows every picture, two arrivals within one output frame on
// consecutive ones; a faster one (60 on 1080P30) still shows each output frame's newest. Either
// way the newest frame is on screen within a few output frames of the last send. A run of a
// slower source whose own sends slipped more than a few milliseconds off their schedule (a
// loaded machine) is run again.
TEST_F(DecodeModelTest, ASourceNoFasterThanTheOutputShowsEveryJitteredPicture) {
    struct Case {
        int sync;
        int rate;      // the output's frames a second
        double fps;    // the source's
        int jitterMs;  // each frame's arrival moves up to this far either way
        bool drops;
    } cases[] = {
        {VO_OUTPUT_1080P50, 50, 48, 12, false},
        {VO_OUTPUT_PAL, 25, 25, 20, false},
        {VO_OUTPUT_1080P30, 30, 60, 4, true},
    };
    VDEC_CHN_ATTR_S attr{};
    ASSERT_EQ(HI_MPI_VDEC_GetChnAttr(0, &attr), HI_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        VO_PUB_ATTR_S pub{};
        pub.enIntfType = VO_INTF_HDMI;
        pub.enIntfSync = static_cast<VO_INTF_SYNC_E>(c.sync);
        ASSERT_EQ(HI_MPI_VO_SetPubAttr(0, &pub), HI_SUCCESS);
        const int frames = static_cast<int>(c.fps * 3);
        qelsim::VdecChannel v;
        bool clean = false;
        for (int run = 0; run < (c.drops ? 1 : 4) && !clean; ++run) {
            ASSERT_EQ(HI_MPI_VDEC_DestroyChn(0), HI_SUCCESS);
            ASSERT_EQ(HI_MPI_VDEC_CreateChn(0, &attr), HI_SUCCESS);
            ASSERT_EQ(HI_MPI_VDEC_StartRecvStream(0), HI_SUCCESS);
            clean = true;
            const Clock::time_point t0 = Clock::now() + milliseconds(50);
            for (int k = 0; k < frames; ++k) {
                // A fixed spread of early and late arrivals: -jitter .. +jitter ms.
                const int j = ((k * 7) % 13 - 6) * c.jitterMs / 6;
                const Clock::time_point at =
                    t0 + std::chrono::microseconds(static_cast<int64_t>(k * 1e6 / c.fps)) +
                    milliseconds(j);
                std::this_thread::sleep_until(at);
                if (Clock::now() - at > milliseconds(4)) clean = false;
                ASSERT_EQ(send(0, HI_IO_NOBLOCK), HI_SUCCESS);
            }
            std::this_thread::sleep_for(milliseconds(200));
            v = qelsim::state().vdec[0];
            printf("run %d: %d frames at %.0f a second on %d Hz: %llu shown, %llu dropped%s\n", run,
                   frames, c.fps, c.rate, static_cast<unsigned long long>(v.shown),
                   static_cast<unsigned long long>(v.dropped), clean ? "" : " (sends slipped)");
        }
        EXPECT_EQ(v.shown + v.dropped, static_cast<uint64_t>(frames));
        EXPECT_EQ(v.shownSeq, static_cast<uint64_t>(frames));  // the newest is on screen
        EXPECT_EQ(left(), 0u);
        if (c.drops) {
            EXPECT_GE(v.dropped, static_cast<uint64_t>(frames / 4));
        } else if (clean) {  // slipped sends on a loaded machine may come three to a frame
            EXPECT_EQ(v.dropped, 0u);
        }
    }
}

TEST_F(DecodeModelTest, AFullBufferMakesABlockingSendWaitAndANonBlockingOneFail) {
    // A full buffer whose first frame is due in 300 ms.
    uint64_t first = now() + 300000;
    for (int i = 0; i < kFull; ++i) ASSERT_EQ(send(first + i * 1000ull), HI_SUCCESS);
    EXPECT_EQ(left(), static_cast<uint32_t>(kFull));

    Clock::time_point t0 = Clock::now();
    EXPECT_EQ(send(first + 40000000, HI_IO_NOBLOCK), HI_ERR_VDEC_BUF_FULL);
    EXPECT_LT(msSince(t0), 100);

    t0 = Clock::now();
    EXPECT_EQ(send(first + kFull * 1000ull), HI_SUCCESS);
    long long waited = msSince(t0);
    printf("blocking send waited %lld ms for room\n", waited);
    EXPECT_GE(waited, 200);  // until the first frame was shown
    EXPECT_LT(waited, 5000);
    EXPECT_EQ(shownPts() >= first, true);
    qelsim::State st = qelsim::state();
    EXPECT_EQ(st.vdec[0].sendWaits, 1u);
    EXPECT_EQ(st.vdec[0].sendFulls, 1u);
}

TEST_F(DecodeModelTest, AStalledChannelShowsNothingWhileFeedingGoesOnAndMovesWhenReleased) {
    ASSERT_EQ(send(now()), HI_SUCCESS);
    uint64_t before = shownPts();
    ASSERT_GE(before, kBase);
    qelsim::stallChannel(0, true);
    // A live stream fed at its pace: time stamps of now, every 10 ms.
    uint64_t lastFed = 0;
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(milliseconds(10));
        lastFed = now();
        ASSERT_EQ(send(lastFed), HI_SUCCESS);
    }
    EXPECT_EQ(shownPts(), before);
    EXPECT_EQ(left(), 10u);
    EXPECT_TRUE(qelsim::state().vdec[0].stalled);

    // Filled up, a blocking send gives up after a bound, the non-blocking one at once.
    while (left() < static_cast<uint32_t>(kFull)) ASSERT_EQ(send(now()), HI_SUCCESS);
    Clock::time_point t0 = Clock::now();
    EXPECT_EQ(send(now()), HI_ERR_VDEC_BUF_FULL);
    long long waited = msSince(t0);
    EXPECT_GE(waited, 400);
    EXPECT_LT(waited, 5000);
    EXPECT_EQ(shownPts(), before);

    qelsim::stallChannel(0, false);
    EXPECT_GT(shownPts(), lastFed);  // what piled up is late and shown at once
    EXPECT_EQ(left(), 0u);
    uint64_t fed = now();
    ASSERT_EQ(send(fed), HI_SUCCESS);
    EXPECT_EQ(shownPts(), fed);
}

TEST_F(DecodeModelTest, ABlockedSendEndsWhenItsChannelStopsOrGoes) {
    uint64_t far = now() + 60000000;  // a minute ahead: nothing leaves the buffer
    for (int i = 0; i < kFull; ++i) ASSERT_EQ(send(far), HI_SUCCESS);
    struct Case {
        const char* name;
        HI_S32 (*end)();
        HI_S32 expected;
    } cases[] = {
        {"stop", [] { return HI_MPI_VDEC_StopRecvStream(0); }, HI_ERR_VDEC_NOT_PERM},
        {"destroy", [] { return HI_MPI_VDEC_DestroyChn(0); }, HI_ERR_VDEC_UNEXIST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(HI_MPI_VDEC_StartRecvStream(0), HI_SUCCESS);
        std::atomic<HI_S32> result{1};
        Clock::time_point t0 = Clock::now();
        std::thread feeder([&] { result = send(far); });
        std::this_thread::sleep_for(milliseconds(50));
        ASSERT_EQ(c.end(), HI_SUCCESS);
        feeder.join();
        EXPECT_EQ(result.load(), c.expected);
        EXPECT_LT(msSince(t0), 400);  // before the send's own bound
    }
}

TEST_F(DecodeModelTest, AStalledCallBlocksUntilReleasedWhileOtherCallsGoOn) {
    for (const char* name : {"HI_MPI_VDEC_SendStream", "HI_MPI_VDEC_StopRecvStream",
                             "HI_MPI_VDEC_DestroyChn", "open:/dev/fb0"}) {
        SCOPED_TRACE(name);
        qelsim::reset();
        VDEC_CHN_ATTR_S a{};
        a.enType = PT_H264;
        a.u32PicWidth = a.u32PicHeight = 64;
        a.u32BufSize = 4096;
        ASSERT_EQ(HI_MPI_VDEC_CreateChn(0, &a), HI_SUCCESS);
        ASSERT_EQ(HI_MPI_VDEC_StartRecvStream(0), HI_SUCCESS);
        std::string call = name;
        qelsim::stallCall(call, true);
        std::atomic<bool> done{false};
        std::thread t([&] {
            if (call == "HI_MPI_VDEC_SendStream") send(0);
            if (call == "HI_MPI_VDEC_StopRecvStream") HI_MPI_VDEC_StopRecvStream(0);
            if (call == "HI_MPI_VDEC_DestroyChn") HI_MPI_VDEC_DestroyChn(0);
            if (call == "open:/dev/fb0") qelDev_close(qelDev_open("/dev/fb0", 2));
            done = true;
        });
        Clock::time_point t0 = Clock::now();
        while (qelsim::blockedCalls(call) == 0 && msSince(t0) < 5000)
            std::this_thread::sleep_for(milliseconds(2));
        EXPECT_EQ(qelsim::blockedCalls(call), 1);
        std::this_thread::sleep_for(milliseconds(50));
        EXPECT_FALSE(done.load());
        EXPECT_EQ(left(), 0u);  // the stand-in answers others meanwhile
        qelsim::stallCall(call, false);
        t.join();
        EXPECT_TRUE(done.load());
        EXPECT_EQ(qelsim::blockedCalls(call), 0);
    }
    // reset() releases every stall.
    qelsim::stallCall("HI_MPI_SYS_Exit", true);
    std::thread t([] { HI_MPI_SYS_Exit(); });
    while (qelsim::blockedCalls("HI_MPI_SYS_Exit") == 0)
        std::this_thread::sleep_for(milliseconds(2));
    qelsim::reset();
    t.join();
}

// The sim folder's snapshot (state.json and the 6 MB fb.ppm) is written while eight feeders
// go on: none waits on the stand-in for longer than it takes to copy the state.
TEST_F(DecodeModelTest, SnapshotsDoNotHoldUpTheFeeders) {
    char tmpl[] = "/tmp/qelsnap-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string root = tmpl;
    setenv("QEL_ROOT", root.c_str(), 1);
    int fb = qelDev_open("/dev/fb0", O_RDWR);
    ASSERT_GE(fb, 0);
    for (int c = 1; c <= 8; ++c) {
        VDEC_CHN_ATTR_S a{};
        a.enType = PT_H264;
        a.u32PicWidth = a.u32PicHeight = 64;
        a.u32BufSize = 1 << 20;
        ASSERT_EQ(HI_MPI_VDEC_CreateChn(c, &a), HI_SUCCESS);
        ASSERT_EQ(HI_MPI_VDEC_StartRecvStream(c), HI_SUCCESS);
    }
    std::atomic<bool> stop{false};
    std::atomic<int> snapshots{0};
    std::thread snapper([&] {
        fb_var_screeninfo var{};
        qelDev_ioctl(fb, FBIOGET_VSCREENINFO, &var);
        while (!stop) {
            qelDev_ioctl(fb, FBIOPAN_DISPLAY, &var);  // the picture changes: fb.ppm is due
            if (qelsim::writeSnapshot()) snapshots++;
        }
    });
    struct Feeder {
        long long sends = 0, slow = 0, longestUs = 0;
    };
    std::vector<Feeder> result(8);
    std::vector<std::thread> feeders;
    for (int c = 1; c <= 8; ++c) {
        feeders.emplace_back([&, c] {
            uint8_t data[256] = {0, 0, 0, 1};
            Feeder& r = result[c - 1];
            // Until the snapshots have been written a few times (each takes long: 6 MB).
            Clock::time_point start = Clock::now();
            while (snapshots < 3 && Clock::now() - start < std::chrono::seconds(20)) {
                VDEC_STREAM_S st{data, sizeof data, 0};
                Clock::time_point t0 = Clock::now();
                HI_MPI_VDEC_SendStream(c, &st, HI_IO_NOBLOCK);  // full or not: no wait of its own
                long long us =
                    std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0)
                        .count();
                r.sends++;
                r.longestUs = std::max(r.longestUs, us);
                if (us > 50000) r.slow++;
                std::this_thread::sleep_for(milliseconds(2));
            }
        });
    }
    for (auto& f : feeders) f.join();
    stop = true;
    snapper.join();
    Feeder all;
    for (const Feeder& r : result) {
        all.sends += r.sends;
        all.slow += r.slow;
        all.longestUs = std::max(all.longestUs, r.longestUs);
    }
    printf("%d snapshots; %lld sends, %lld over 50 ms, longest %lld us\n", snapshots.load(),
           all.sends, all.slow, all.longestUs);
    EXPECT_GE(snapshots.load(), 3);
    // A snapshot built under the lock held every feeder for hundreds of ms, one after the
    // other; now only the scheduling of a busy machine makes a rare send slow.
    EXPECT_LT(all.slow * 20, all.sends);
    qelDev_close(fb);
    unsetenv("QEL_ROOT");
    ::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace
