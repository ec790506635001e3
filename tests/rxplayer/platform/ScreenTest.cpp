// The picture of an output: windows placed, cropped and scaled from their decoders' pictures,
// hidden, stacked, the framebuffer on top; and the software decoder's pictures in it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fb.h>
#include <sys/mman.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "SimControl.h"
#include "hi_platform.h"

namespace {

// This is the background colour given to output 0. Any spot that no window covers must show it.
constexpr uint32_t kBackground = 0x102030;
constexpr int kPicW = 640, kPicH = 360;

// A picture whose every pixel tells where it lies: red and green the column (low byte, high
// bits), blue the row.
qelsim::RgbPicture coordinatePicture() {
    // For pixel (300,200) the bytes are R = 300 & 0xFF = 44, G = 300 >> 8 = 1 and B = 200.
    qelsim::RgbPicture p;
    p.width = kPicW;
    p.height = kPicH;
    p.rgb.resize(static_cast<size_t>(kPicW) * kPicH * 3);
    for (int y = 0; y < kPicH; ++y)
        for (int x = 0; x < kPicW; ++x) {
            uint8_t* px = &p.rgb[(static_cast<size_t>(y) * kPicW + x) * 3];
            px[0] = static_cast<uint8_t>(x & 0xFF);
            px[1] = static_cast<uint8_t>(x >> 8);
            px[2] = static_cast<uint8_t>(y & 0xFF);
        }
    return p;
}

// Packs the same bytes as 0xRRGGBB: (300,200) gives 0x2C01C8. Rows 256 and up share their low byte
// with rows 0 and up, so only the column is unambiguous there.
uint32_t coordinate(int x, int y) {
    return static_cast<uint32_t>(x & 0xFF) << 16 | static_cast<uint32_t>(x >> 8) << 8 |
           static_cast<uint32_t>(y & 0xFF);
}

// The bytes go in R, G, B order, the layout pixel() reads back as 0xRRGGBB.
qelsim::RgbPicture solid(uint32_t rgb, int w = 64, int h = 36) {
    qelsim::RgbPicture p;
    p.width = w;
    p.height = h;
    for (int i = 0; i < w * h; ++i) {
        p.rgb.push_back(static_cast<uint8_t>(rgb >> 16));
        p.rgb.push_back(static_cast<uint8_t>(rgb >> 8));
        p.rgb.push_back(static_cast<uint8_t>(rgb));
    }
    return p;
}

// Output device 0 at 1080p; window w is output channel w, fed by decode channel w through
// scaler group w.
class ScreenTest : public ::testing::Test {
protected:
    // Each call resets the simulator and configures output 0 again. Tests that run several cases
    // call it once per case to start from scratch.
    void SetUp() override {
        unsetenv("QEL_ROOT");
        qelsim::reset();
        VO_PUB_ATTR_S pub{};
        pub.u32BgColor = kBackground;
        pub.enIntfType = VO_INTF_HDMI;
        pub.enIntfSync = VO_OUTPUT_1080P60;
        ASSERT_EQ(HI_MPI_VO_SetPubAttr(0, &pub), HI_SUCCESS);
        ASSERT_EQ(HI_MPI_VO_Enable(0), HI_SUCCESS);
        VO_VIDEO_LAYER_ATTR_S layer{};
        layer.stDispRect = RECT_S{0, 0, 1920, 1080};
        layer.stImageSize = SIZE_S{1920, 1080};
        layer.u32DispFrmRt = 60;
        layer.enPixFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
        ASSERT_EQ(HI_MPI_VO_SetVideoLayerAttr(0, &layer), HI_SUCCESS);
        ASSERT_EQ(HI_MPI_VO_EnableVideoLayer(0), HI_SUCCESS);
    }
    void TearDown() override { qelsim::reset(); }

    // Builds the chain decode channel w, then VPSS group w channel 0, and from group channel 1 to
    // output channel w. It then places and enables the window. The decoder is 1920x1080 with a 1
    // MiB buffer and is already receiving.
    void window(int w, RECT_S rect, uint32_t priority = 0, PAYLOAD_TYPE_E type = PT_H264) {
        VDEC_CHN_ATTR_S a{};
        a.enType = type;
        a.u32PicWidth = 1920;
        a.u32PicHeight = 1080;
        a.u32BufSize = 1 << 20;
        ASSERT_EQ(HI_MPI_VDEC_CreateChn(w, &a), HI_SUCCESS);
        ASSERT_EQ(HI_MPI_VDEC_StartRecvStream(w), HI_SUCCESS);
        VPSS_GRP_ATTR_S g{};
        g.u32MaxW = 1920;
        g.u32MaxH = 1080;
        ASSERT_EQ(HI_MPI_VPSS_CreatGrp(w, &g), HI_SUCCESS);
        MPP_CHN_S dec{HI_ID_VDEC, 0, w}, grp{HI_ID_VPSS, w, 0}, grpOut{HI_ID_VPSS, w, 1},
            vo{HI_ID_VOU, 0, w};
        ASSERT_EQ(HI_MPI_SYS_Bind(&dec, &grp), HI_SUCCESS);
        ASSERT_EQ(HI_MPI_SYS_Bind(&grpOut, &vo), HI_SUCCESS);
        VO_CHN_ATTR_S c{};
        c.u32Priority = priority;
        c.stRect = rect;
        ASSERT_EQ(HI_MPI_VO_SetChnAttr(0, w, &c), HI_SUCCESS);
        ASSERT_EQ(HI_MPI_VO_EnableChn(0, w), HI_SUCCESS);
    }
    // The clip uses absolute coordinates, so r is in picture pixels.
    void crop(int w, RECT_S r) {
        VPSS_CLIP_INFO_S clip{};
        clip.bEnable = HI_TRUE;
        clip.enClipCoordinate = VPSS_CROP_ABS_COOR;
        clip.stClipRect = r;
        ASSERT_EQ(HI_MPI_VPSS_SetClipCfg(w, &clip), HI_SUCCESS);
    }
};

// Where the pixels of a window come from: the crop (the whole picture when off) scaled onto
// the window's rectangle. A bezel cut is a crop that leaves out the picture's edge.
TEST_F(ScreenTest, AWindowShowsItsCropScaledOntoItsRectangle) {
    struct Case {
        const char* name;
        RECT_S rect;
        bool cropped;
        RECT_S clip;  // in picture pixels
    } cases[] = {
        {"whole picture, twice its size", {100, 60, 1280, 720}, false, {}},
        {"whole picture, shrunk", {1000, 500, 320, 180}, false, {}},
        {"left half across the screen", {0, 0, 1920, 1080}, true, {0, 0, 320, 360}},
        {"bezel cut of a right tile", {960, 0, 960, 540}, true, {336, 16, 304, 328}},
        {"crop reaching past the picture", {0, 540, 960, 540}, true, {320, 0, 400, 360}},
    };
    qelsim::RgbPicture pic = coordinatePicture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's SetUp ran only once before the test, so each case calls it to drop the
        // previous case's window.
        SetUp();
        window(0, c.rect);
        if (c.cropped) crop(0, c.clip);
        qelsim::setDecodedPicture(0, pic);
        RECT_S src = c.cropped ? c.clip : RECT_S{0, 0, kPicW, kPicH};
        // With the last case's crop at x 320 and width 400, the width trimmed to the picture is
        // 640 - 320 = 320.
        if (src.s32X + src.u32Width > static_cast<uint32_t>(kPicW))
            src.u32Width = kPicW - src.s32X;  // what lies on the picture
        qelsim::RgbPicture out = qelsim::screen(0);
        ASSERT_EQ(out.width, 1920u);
        ASSERT_EQ(out.height, 1080u);
        const RECT_S& r = c.rect;
        // The test samples the first, second, middle and last column, and the first, one-third and
        // last row.
        int xs[] = {0, 1, static_cast<int>(r.u32Width) / 2, static_cast<int>(r.u32Width) - 1};
        int ys[] = {0, static_cast<int>(r.u32Height) / 3, static_cast<int>(r.u32Height) - 1};
        for (int dx : xs)
            for (int dy : ys) {
                // Each screen offset maps back by truncated proportion. For the bezel cut
                // (960x540, crop 336,16,304,328), dx 480 gives sx = 336 + 480*304/960 = 488, and
                // dy 180 gives sy = 16 + 180*328/540 = 16 + 109 = 125.
                int sx = src.s32X +
                         static_cast<int>(dx * static_cast<int64_t>(src.u32Width) / r.u32Width);
                int sy = src.s32Y +
                         static_cast<int>(dy * static_cast<int64_t>(src.u32Height) / r.u32Height);
                EXPECT_EQ(out.pixel(r.s32X + dx, r.s32Y + dy), coordinate(sx, sy))
                    << dx << "," << dy;
            }
        // Just outside the rectangle, the background.
        if (r.s32X > 0) {
            EXPECT_EQ(out.pixel(r.s32X - 1, r.s32Y), kBackground);
        }
        if (r.s32Y + r.u32Height < 1080) {
            EXPECT_EQ(out.pixel(r.s32X, r.s32Y + r.u32Height), kBackground);
        }
    }
}

TEST_F(ScreenTest, HiddenOrDisabledWindowsAndWindowsWithoutPictureShowTheBackground) {
    window(0, {0, 0, 960, 540});
    window(1, {960, 0, 960, 540});
    window(2, {0, 540, 960, 540});
    qelsim::setDecodedPicture(0, solid(0xFF0000));
    qelsim::setDecodedPicture(1, solid(0x00FF00));
    // Window 2 has no picture yet.
    qelsim::RgbPicture out = qelsim::screen(0);
    EXPECT_EQ(out.pixel(480, 270), 0xFF0000u);
    EXPECT_EQ(out.pixel(1440, 270), 0x00FF00u);
    // Window 2 is set up but has no picture, so it shows background. (1440,810) lies in no window
    // at all.
    EXPECT_EQ(out.pixel(480, 810), kBackground);
    EXPECT_EQ(out.pixel(1440, 810), kBackground);

    // A hidden channel and a disabled channel both show the background. ChnShow brings window 0
    // back.
    ASSERT_EQ(HI_MPI_VO_ChnHide(0, 0), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_VO_DisableChn(0, 1), HI_SUCCESS);
    out = qelsim::screen(0);
    EXPECT_EQ(out.pixel(480, 270), kBackground);
    EXPECT_EQ(out.pixel(1440, 270), kBackground);
    ASSERT_EQ(HI_MPI_VO_ChnShow(0, 0), HI_SUCCESS);
    EXPECT_EQ(qelsim::screen(0).pixel(480, 270), 0xFF0000u);

    // A decode channel that ends takes its picture along.
    ASSERT_EQ(HI_MPI_VDEC_StopRecvStream(0), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_VDEC_DestroyChn(0), HI_SUCCESS);
    EXPECT_EQ(qelsim::screen(0).pixel(480, 270), kBackground);

    // Without its video layer the output shows only the background; switched off, black.
    ASSERT_EQ(HI_MPI_VO_DisableVideoLayer(0), HI_SUCCESS);
    // (1440,270) is window 1, which was disabled earlier. Disabling the video layer still shows
    // the background there, while disabling the whole output gives black everywhere.
    EXPECT_EQ(qelsim::screen(0).pixel(1440, 270), kBackground);
    ASSERT_EQ(HI_MPI_VO_Disable(0), HI_SUCCESS);
    out = qelsim::screen(0);
    EXPECT_EQ(out.pixel(1440, 270), 0u);
    EXPECT_EQ(out.pixel(10, 10), 0u);
}

// Windows of a higher priority (the picture-in-picture layer) lie over the others whatever
// their numbers; among one priority the higher channel lies on top.
TEST_F(ScreenTest, OverlappingWindowsStackByPriorityThenChannel) {
    // Window 3 covers 400..1199 x 200..799 at priority 1. Window 5 covers the whole screen, and
    // window 6 covers 200..599 x 100..399, both at priority 0.
    window(3, {400, 200, 800, 600}, 1);
    window(5, {0, 0, 1920, 1080}, 0);
    window(6, {200, 100, 400, 300}, 0);
    qelsim::setDecodedPicture(3, solid(0x0000FF));
    qelsim::setDecodedPicture(5, solid(0xFF0000));
    qelsim::setDecodedPicture(6, solid(0x00FF00));
    qelsim::RgbPicture out = qelsim::screen(0);
    EXPECT_EQ(out.pixel(10, 10), 0xFF0000u);
    // (250,150) lies in windows 5 and 6, and the higher channel, 6, wins.
    EXPECT_EQ(out.pixel(250, 150), 0x00FF00u);
    // (500,350) lies in all three windows. Window 3 wins on priority despite its lower number.
    EXPECT_EQ(out.pixel(500, 350), 0x0000FFu);  // over both
    EXPECT_EQ(out.pixel(1100, 700), 0x0000FFu);
    EXPECT_EQ(out.pixel(1300, 900), 0xFF0000u);
}

TEST_F(ScreenTest, TheFramebufferLiesOnTopWhereItIsOpaque) {
    window(0, {0, 0, 1920, 1080});
    qelsim::setDecodedPicture(0, solid(0x00FF00));
    int fd = qelDev_open("/dev/fb0", O_RDWR);
    ASSERT_GE(fd, 0);
    fb_var_screeninfo var{};
    ASSERT_EQ(qelDev_ioctl(fd, FBIOGET_VSCREENINFO, &var), 0);
    fb_fix_screeninfo fix{};
    ASSERT_EQ(qelDev_ioctl(fd, FBIOGET_FSCREENINFO, &fix), 0);
    // The loop below writes 16-bit pixels. 0xFFFF has its top bit set and shows as opaque white,
    // and 0x7C00 has it clear and lets the window show through.
    ASSERT_EQ(var.bits_per_pixel, 16u);
    // The mapping covers line_length * yres_virtual bytes, the whole virtual screen.
    size_t bytes = static_cast<size_t>(fix.line_length) * var.yres_virtual;
    void* mem = qelDev_mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(mem, MAP_FAILED);
    auto* px = static_cast<uint16_t*>(mem);
    // An opaque white box at (100..199, 50..99), a transparent red one beside it.
    for (int y = 50; y < 100; ++y)
        for (int x = 100; x < 300; ++x)
            px[y * (fix.line_length / 2) + x] = x < 200 ? 0xFFFF : 0x7C00;
    qelsim::RgbPicture out = qelsim::screen(0);
    // The opaque 5-bit white expands to full 0xFFFFFF over the green window.
    EXPECT_EQ(out.pixel(150, 75), 0xFFFFFFu);
    EXPECT_EQ(out.pixel(250, 75), 0x00FF00u);
    EXPECT_EQ(out.pixel(150, 120), 0x00FF00u);
    // Only device 0 carries the framebuffer.
    EXPECT_EQ(qelsim::screen(1).pixel(150, 75), 0u);
    qelDev_munmap(mem, bytes);
    qelDev_close(fd);
}

// A JPEG of given colours (left half, right half), made with libavcodec.
std::vector<uint8_t> jpeg(uint32_t left, uint32_t right, int w, int h) {
    std::vector<uint8_t> out;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec) return out;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = w;
    ctx->height = h;
    ctx->pix_fmt = AV_PIX_FMT_YUVJ444P;
    ctx->time_base = AVRational{1, 25};
    // With QSCALE set, quality is fixed at quantiser 2 times FF_QP2LAMBDA. The frame's own quality
    // is set to the same value below.
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    ctx->global_quality = FF_QP2LAMBDA * 2;
    AVFrame* f = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    if (avcodec_open2(ctx, codec, nullptr) == 0) {
        f->width = w;
        f->height = h;
        f->format = ctx->pix_fmt;
        f->quality = ctx->global_quality;
        av_frame_get_buffer(f, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // For w = 320, columns 0..159 take left and the rest take right.
                uint32_t rgb = x < w / 2 ? left : right;
                // These are the full-range YCbCr formulas. For 0xE00000 (r = 224): Y = 67, Cb = 90
                // and Cr = 240 after truncating the +0.5 rounding.
                double r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
                f->data[0][y * f->linesize[0] + x] =
                    static_cast<uint8_t>(0.299 * r + 0.587 * g + 0.114 * b + 0.5);
                f->data[1][y * f->linesize[1] + x] =
                    static_cast<uint8_t>(128 - 0.168736 * r - 0.331264 * g + 0.5 * b + 0.5);
                f->data[2][y * f->linesize[2] + x] =
                    static_cast<uint8_t>(128 + 0.5 * r - 0.418688 * g - 0.081312 * b + 0.5);
            }
        // The single frame is sent and one packet is taken. If either step fails, the result stays
        // empty.
        if (avcodec_send_frame(ctx, f) == 0 && avcodec_receive_packet(ctx, pkt) == 0)
            out.assign(pkt->data, pkt->data + pkt->size);
    }
    av_packet_free(&pkt);
    av_frame_free(&f);
    avcodec_free_context(&ctx);
    return out;
}

// Each of the three colour bytes may differ by up to 24, which leaves room for JPEG loss and YUV
// round trips.
bool near(uint32_t a, uint32_t b) {
    for (int shift : {16, 8, 0})
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) -
                     static_cast<int>((b >> shift) & 0xFF)) > 24)
            return false;
    return true;
}

// With decoding on, what a channel is sent is what its window shows; without, nothing.
TEST_F(ScreenTest, TheDecoderShowsTheJpegItIsSentWhenDecodingIsOn) {
    std::vector<uint8_t> picture = jpeg(0xE00000, 0x0000E0, 320, 176);
    ASSERT_FALSE(picture.empty());
    // Each pass sets or clears QEL_SIM_DECODE and then reruns SetUp, so it starts from a fresh
    // reset with the chosen setting.
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "decoding on" : "decoding off");
        if (on)
            setenv("QEL_SIM_DECODE", "1", 1);
        else
            unsetenv("QEL_SIM_DECODE");
        SetUp();
        // Window 2 covers the bottom-right quarter, 960..1919 x 540..1079, and is fed JPEG.
        window(2, {960, 540, 960, 540}, 0, PT_JPEG);
        VDEC_STREAM_S st{picture.data(), static_cast<HI_U32>(picture.size()), 0};
        ASSERT_EQ(HI_MPI_VDEC_SendStream(2, &st, HI_IO_BLOCK), HI_SUCCESS);
        qelsim::RgbPicture out;
        // With decoding on, the loop polls every 20 ms until the window leaves the background, for
        // at most 10 s. With decoding off, it takes a single look after 20 ms.
        auto t0 = std::chrono::steady_clock::now();
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            out = qelsim::screen(0);
        } while (on && out.pixel(1200, 800) == kBackground &&
                 std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10));
        if (on) {
            // Window x 240 maps to picture x 240*320/960 = 80, in the left (red) half. 1700 gives
            // 740*320/960 = 246, in the right (blue) half.
            EXPECT_TRUE(near(out.pixel(1200, 800), 0xE00000)) << std::hex << out.pixel(1200, 800);
            EXPECT_TRUE(near(out.pixel(1700, 800), 0x0000E0)) << std::hex << out.pixel(1700, 800);
        } else {
            EXPECT_EQ(out.pixel(1200, 800), kBackground);
        }
        // (900,800) lies left of the window, so it is background whether or not decoding is on.
        EXPECT_EQ(out.pixel(900, 800), kBackground);
    }
    unsetenv("QEL_SIM_DECODE");
}

// n pictures of H.264 with two reordered pictures between references (B-frames), in
// start-code form, one packet each.
std::vector<std::vector<uint8_t>> h264WithBFrames(int n) {
    std::vector<std::vector<uint8_t>> out;
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) return out;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = 320;
    ctx->height = 176;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = AVRational{1, 25};
    ctx->max_b_frames = 2;
    ctx->gop_size = 25;
    AVFrame* f = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    f->format = ctx->pix_fmt;
    f->width = ctx->width;
    f->height = ctx->height;
    if (avcodec_open2(ctx, codec, nullptr) == 0 && av_frame_get_buffer(f, 0) == 0) {
        // take drains every packet ready so far. Unref between packets lets pkt be reused.
        auto take = [&] {
            while (avcodec_receive_packet(ctx, pkt) == 0) {
                out.emplace_back(pkt->data, pkt->data + pkt->size);
                av_packet_unref(pkt);
            }
        };
        for (int i = 0; i < n; i++) {
            // The encoder may still hold the previous buffer, so the frame is made writable before
            // it is overwritten.
            av_frame_make_writable(f);
            for (int p = 0; p < 3; p++)
                memset(f->data[p], (i * 7 + p * 40) & 0xFF,
                       static_cast<size_t>(f->linesize[p]) * (p ? ctx->height / 2 : ctx->height));
            f->pts = i;
            if (avcodec_send_frame(ctx, f) == 0) take();
        }
        // A null frame ends the stream and collects the packets the encoder still delays.
        if (avcodec_send_frame(ctx, nullptr) == 0) take();
    }
    av_packet_free(&pkt);
    av_frame_free(&f);
    avcodec_free_context(&ctx);
    return out;
}

// A stream's end drains the decoder: a stream with B-frames gives out every picture, the last
// ones its decoder held back included.
TEST_F(ScreenTest, TheEndOfAStreamGivesOutThePicturesTheDecoderHolds) {
    const std::vector<std::vector<uint8_t>> packets = h264WithBFrames(30);
    ASSERT_EQ(packets.size(), 30u);
    setenv("QEL_SIM_DECODE", "1", 1);
    SetUp();
    window(2, {0, 0, 960, 540});
    // Reads the decoded-frame count through Query on channel 2.
    auto decoded = [] {
        VDEC_CHN_STAT_S st{};
        HI_MPI_VDEC_Query(2, &st);
        return st.u32DecodeStreamFrames;
    };
    for (const std::vector<uint8_t>& p : packets) {
        // Every data packet carries HI_FALSE in the last field. Only the empty packet sent later
        // carries HI_TRUE.
        VDEC_STREAM_S st{const_cast<HI_U8*>(p.data()), static_cast<HI_U32>(p.size()), 0, HI_FALSE};
        ASSERT_EQ(HI_MPI_VDEC_SendStream(2, &st, HI_IO_BLOCK), HI_SUCCESS);
    }
    // settle polls every 30 ms, up to 100 times. It stops once the count is unchanged after more
    // than 10 polls and returns the last count seen.
    auto settle = [&] {
        uint32_t before = decoded();
        for (int i = 0; i < 100; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            uint32_t now = decoded();
            if (now == before && i > 10) break;
            before = now;
        }
        return before;
    };
    // The reordered pictures stay in the decoder, so fewer than 30 come out before the end marker.
    EXPECT_LT(settle(), 30u);  // held back until the end
    VDEC_STREAM_S end{nullptr, 0, 0, HI_TRUE};
    EXPECT_EQ(HI_MPI_VDEC_SendStream(2, &end, HI_IO_BLOCK), HI_SUCCESS);
    // The empty end packet drains the decoder, and all 30 pictures are counted.
    EXPECT_EQ(settle(), 30u);
    unsetenv("QEL_SIM_DECODE");
}

}  // namespace
