// Tests of the reader's audio framing: G.711 headers, blocks that fit and PCM byte swapping.
#include <gtest/gtest.h>

#include <cstring>

#include "PlayerTestEnv.h"

using namespace std::chrono_literals;
using playertest::fixture;
using playertest::waitFor;

namespace {

// One block handed to the send callback: the output channel and a copy of its bytes.
struct Block {
    int chn;
    std::vector<uint8_t> data;
};

std::vector<Block> frame(int noHeader, int channels, const std::vector<uint8_t>& in,
                         std::vector<uint8_t>& scratch) {
    std::vector<Block> out;
    // Byte 2 is the count of 16-bit words per channel, mod 256. For 160 mono bytes that is 160 / 2
    // = 80 = 0x50, which the first G.711 case expects.
    const uint8_t header[4] = {0, 1, static_cast<uint8_t>(in.size() / (channels * 2) % 256), 0};
    frameAudioPacket(noHeader, channels, in.data(), static_cast<int>(in.size()), header, scratch,
                     [&](int chn, const uint8_t* d, int n) {
                         // The bytes are copied so that each block outlives the callback.
                         out.push_back({chn, std::vector<uint8_t>(d, d + n)});
                     });
    return out;
}

std::vector<uint8_t> ramp(size_t n) {
    std::vector<uint8_t> v(n);
    // Byte i is i*7+3 mod 256, so neighbouring bytes differ and any swap, shift or dropped byte
    // changes the result.
    for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(i * 7 + 3);
    return v;
}

TEST(AudioFraming, G711GetsTheFrameHeaderInScratchNotInThePacket) {
    std::vector<uint8_t> in = ramp(160), copy = in, scratch;
    auto out = frame(0, 1, in, scratch);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].chn, 0);
    // 164 = a 4-byte header + 160 payload bytes. The input is compared unchanged afterwards, so
    // the header is joined in scratch and not written into the packet.
    ASSERT_EQ(out[0].data.size(), 164u);
    EXPECT_EQ(std::vector<uint8_t>(out[0].data.begin(), out[0].data.begin() + 4),
              (std::vector<uint8_t>{0, 1, 0x50, 0}));
    EXPECT_TRUE(std::equal(in.begin(), in.end(), out[0].data.begin() + 4));
    EXPECT_EQ(in, copy);
}

// G.711 packets larger than the audio output's frame go out in equal blocks that fit, each
// behind a header that counts its own 16-bit words.
TEST(AudioFraming, G711PacketsLargerThanAnOutputFrameGoOutInBlocksThatFit) {
    // size is the packet's bytes and points the output frame passed to audioBlockBytes. Blocks are
    // equal and the remainder goes to the first: 1500 in 682 gives 3 × 500, 1021 gives 511 + 510,
    // and 1024 in 4096 stays whole.
    struct Case {
        int size, points;
        std::vector<int> blocks;
    } cases[] = {{160, 682, {160}},
                 {1024, 682, {512, 512}},
                 {1024, 4096, {1024}},
                 {1500, 682, {500, 500, 500}},
                 {1021, 682, {511, 510}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " in " + std::to_string(c.points));
        std::vector<uint8_t> in = ramp(c.size), scratch;
        const uint8_t header[4] = {0, 1, 0x50, 0};
        int frame = audioBlockBytes(c.size, c.points);
        std::vector<std::vector<uint8_t>> out;
        frameAudioPacket(
            0, 1, in.data(), c.size, header, scratch,
            [&](int chn, const uint8_t* d, int n) {
                EXPECT_EQ(chn, 0);
                out.emplace_back(d, d + n);
            },
            frame);
        ASSERT_EQ(out.size(), c.blocks.size());
        int at = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            int n = c.blocks[i];
            ASSERT_EQ(static_cast<int>(out[i].size()), n + 4);
            // Split blocks get a new header whose bytes 2 and 3 hold the block's word count, low
            // byte first. A 500-byte block gives 250, a 512-byte block gives 0 and 1. A single
            // block keeps the caller's header as given.
            if (out.size() > 1) {
                EXPECT_EQ(out[i][0], 0);
                EXPECT_EQ(out[i][1], 1);
                EXPECT_EQ(out[i][2] + 256 * out[i][3], n / 2);
            } else {
                EXPECT_TRUE(std::equal(header, header + 4, out[i].begin()));
            }
            // Blocks are consecutive slices of the input with no gap or overlap; at advances by
            // each block's size.
            EXPECT_TRUE(std::equal(in.begin() + at, in.begin() + at + n, out[i].begin() + 4));
            at += n;
        }
    }
}

TEST(AudioFraming, StereoPcmIsSplitIntoTwoSwappedBlocksOfAnyPacketSize) {
    for (size_t size : {640u, 4096u}) {
        std::vector<uint8_t> in = ramp(size), copy = in, scratch;
        auto out = frame(1, 2, in, scratch);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].chn, 0);
        EXPECT_EQ(out[1].chn, 1);
        ASSERT_EQ(out[0].data.size(), size / 2);
        ASSERT_EQ(out[1].data.size(), size / 2);
        // Each 4-byte input frame holds two 16-bit samples. Channel 0 gets bytes 0 and 1 swapped,
        // channel 1 bytes 2 and 3 swapped, so each output is half the input.
        for (size_t f = 0; f < size / 4; f++) {
            ASSERT_EQ(out[0].data[2 * f], in[4 * f + 1]) << size << " frame " << f;
            ASSERT_EQ(out[0].data[2 * f + 1], in[4 * f]);
            ASSERT_EQ(out[1].data[2 * f], in[4 * f + 3]) << size << " frame " << f;
            ASSERT_EQ(out[1].data[2 * f + 1], in[4 * f + 2]);
        }
        EXPECT_EQ(in, copy);
    }
}

TEST(AudioFraming, MonoPcmIsSwappedAndOtherFramingsSendNothing) {
    std::vector<uint8_t> in = ramp(320), scratch;
    auto out = frame(1, 1, in, scratch);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].data.size(), 320u);
    EXPECT_EQ(out[0].data[0], in[1]);
    EXPECT_EQ(out[0].data[1], in[0]);
    // A noHeader of -1, and PCM with 6 channels, both give no block at all.
    EXPECT_TRUE(frame(-1, 1, in, scratch).empty());
    EXPECT_TRUE(frame(1, 6, in, scratch).empty());
}

// The audio packets of a file after the first packet read (which the feed gate holds back).
std::vector<int> audioPacketsAfterFirst(const std::string& file) {
    std::vector<int> sizes;
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, file.c_str(), nullptr, nullptr) < 0) return sizes;
    avformat_find_stream_info(ic, nullptr);
    int a = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    AVPacket* p = av_packet_alloc();
    // The first packet read is dropped whatever its stream; only later audio packets are counted.
    bool first = true;
    while (av_read_frame(ic, p) >= 0) {
        if (!first && p->stream_index == a) sizes.push_back(p->size);
        first = false;
        av_packet_unref(p);
    }
    av_packet_free(&p);
    avformat_close_input(&ic);
    return sizes;
}

std::vector<std::string> audioSends() {
    std::vector<std::string> out;
    for (const std::string& c : qelsim::calls())
        if (c.rfind("HI_MPI_ADEC_SendStream(", 0) == 0) out.push_back(c);
    return out;
}

struct AudioCase {
    const char* name;
    const char* file;
    PAYLOAD_TYPE_E type;
    // G.711 carries a 4-byte header on each block; stereo PCM carries none and sends one block per
    // channel, hence blocksPerPacket 2.
    int headerBytes;  // added to each block
    int blocksPerPacket;
};

class ReaderAudio : public ::testing::TestWithParam<AudioCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(playertest::startFreshPlayer());
        // Window 0 hidden: no video is fed; the file plays at its own pace (16 s and 9 s) and its
        // audio flows.
        shown = sample_vo_win_s[0].u8DisplayEn;
        sample_vo_win_s[0].u8DisplayEn = 0;
        // Start-up calls are cleared so that only this case's sends are counted.
        qelsim::clearCalls();
    }
    void TearDown() override {
        playertest::resetSlots();
        sample_vo_win_s[0].u8DisplayEn = shown;
    }
    HI_U8 shown = 1;
};

TEST_P(ReaderAudio, Window0AudioIsFramedFromItsFirstPacketOn) {
    const AudioCase& c = GetParam();
    const std::vector<int> sizes = audioPacketsAfterFirst(fixture(c.file));
    const int packets = static_cast<int>(sizes.size());
    ASSERT_GT(packets, 10);
    const int size = sizes[0];  // the first one sent
    VideoState* is = vsm[0];
    ASSERT_EQ(stream_start(is, fixture(c.file).c_str(), nullptr), 0);
    // Every audio packet after the gated first one must reach the decoder, each as blocksPerPacket
    // sends. The 100 ms extra wait shows no sends arrive beyond that.
    const size_t expected = static_cast<size_t>(packets) * c.blocksPerPacket;
    EXPECT_TRUE(waitFor([&] { return audioSends().size() >= expected; }, 40s))
        << audioSends().size() << " of " << expected;
    std::this_thread::sleep_for(100ms);
    std::vector<std::string> sends = audioSends();
    EXPECT_EQ(sends.size(), expected);
    qelsim::State st = qelsim::state();
    EXPECT_TRUE(st.adec[0].exists);
    EXPECT_EQ(st.adec[0].type, c.type);
    ASSERT_FALSE(sends.empty());
    std::string first =
        "HI_MPI_ADEC_SendStream(0,len=" + std::to_string(size / c.blocksPerPacket + c.headerBytes) +
        ",";
    EXPECT_EQ(sends[0].rfind(first, 0), 0u) << sends[0];
    // No audio was skipped, and audioPts moved past 0, so timestamps were taken from the packets.
    EXPECT_EQ(is->iSkipAudioCnt, 0);
    EXPECT_GT(is->audioPts, 0u);
    EXPECT_EQ(stream_stop(is), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReaderAudio,
    ::testing::Values(AudioCase{"G711InNut", "g711.nut", PT_G711U, 4, 1},
                      AudioCase{"StereoS16beInMov", "s16be.mov", PT_LPCM, 0, 2}),
    [](const ::testing::TestParamInfo<AudioCase>& i) { return std::string(i.param.name); });

}  // namespace
