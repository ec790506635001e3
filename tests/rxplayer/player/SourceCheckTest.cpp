// What a decode channel takes of a source's video and sound: the H.264 profiles, bit depths
// and chroma formats of its channels, the words the log gives a refused one, and the sound
// codecs the sound decoder plays.
#include <gtest/gtest.h>

#include "DecodeState.h"

namespace {

struct FormatCase {
    const char* name;
    AVCodecID codec;
    int profile;
    AVPixelFormat format;
    bool taken;
    const char* words;  // describeFormat, for a refused case
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class ChannelFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ChannelFormat, H264IsTakenOnlyAs8Bit420) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(channelTakesFormat(c.codec, c.profile, c.format), c.taken);
    if (!c.taken) {
        EXPECT_EQ(describeFormat(c.codec, c.profile, c.format), c.words);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChannelFormat,
    ::testing::Values(
        FormatCase{"Baseline", AV_CODEC_ID_H264, FF_PROFILE_H264_BASELINE, AV_PIX_FMT_YUV420P, true,
                   ""},
        FormatCase{"ConstrainedBaseline", AV_CODEC_ID_H264, FF_PROFILE_H264_CONSTRAINED_BASELINE,
                   AV_PIX_FMT_YUV420P, true, ""},
        FormatCase{"Main", AV_CODEC_ID_H264, FF_PROFILE_H264_MAIN, AV_PIX_FMT_YUV420P, true, ""},
        FormatCase{"High", AV_CODEC_ID_H264, FF_PROFILE_H264_HIGH, AV_PIX_FMT_YUV420P, true, ""},
        FormatCase{"HighFullRange", AV_CODEC_ID_H264, FF_PROFILE_H264_HIGH, AV_PIX_FMT_YUVJ420P,
                   true, ""},
        FormatCase{"ProfileNotProbed", AV_CODEC_ID_H264, FF_PROFILE_UNKNOWN, AV_PIX_FMT_YUV420P,
                   true, ""},
        FormatCase{"NothingProbed", AV_CODEC_ID_H264, FF_PROFILE_UNKNOWN, AV_PIX_FMT_NONE, true,
                   ""},
        FormatCase{"High10", AV_CODEC_ID_H264, FF_PROFILE_H264_HIGH_10, AV_PIX_FMT_YUV420P10LE,
                   false, "h264 (High 10, 10-bit 4:2:0)"},
        FormatCase{"High10Intra", AV_CODEC_ID_H264, FF_PROFILE_H264_HIGH_10_INTRA, AV_PIX_FMT_NONE,
                   false, "h264 (High 10 Intra)"},
        FormatCase{"High422", AV_CODEC_ID_H264, FF_PROFILE_H264_HIGH_422, AV_PIX_FMT_YUV422P, false,
                   "h264 (High 4:2:2, 8-bit 4:2:2)"},
        FormatCase{"High444", AV_CODEC_ID_H264, FF_PROFILE_H264_HIGH_444_PREDICTIVE,
                   AV_PIX_FMT_YUV444P, false, "h264 (High 4:4:4 Predictive, 8-bit 4:4:4)"},
        FormatCase{"Cavlc444", AV_CODEC_ID_H264, FF_PROFILE_H264_CAVLC_444, AV_PIX_FMT_NONE, false,
                   "h264 (CAVLC 4:4:4)"},
        // A profile the stream header gets wrong is caught by its pictures' format.
        FormatCase{"HighWith10BitPictures", AV_CODEC_ID_H264, FF_PROFILE_H264_HIGH,
                   AV_PIX_FMT_YUV420P10LE, false, "h264 (High, 10-bit 4:2:0)"},
        FormatCase{"HighWith422Pictures", AV_CODEC_ID_H264, FF_PROFILE_UNKNOWN, AV_PIX_FMT_YUV422P,
                   false, "h264 (8-bit 4:2:2)"},
        FormatCase{"Monochrome", AV_CODEC_ID_H264, FF_PROFILE_H264_HIGH, AV_PIX_FMT_GRAY8, false,
                   "h264 (High, 8-bit 4:0:0)"},
        // JPEG pictures come in every chroma format; the channel takes them all.
        FormatCase{"Jpeg422", AV_CODEC_ID_MJPEG, FF_PROFILE_UNKNOWN, AV_PIX_FMT_YUVJ422P, true,
                   ""}),
    [](const ::testing::TestParamInfo<FormatCase>& i) { return std::string(i.param.name); });

TEST(SoundCodec, OnlyG711At8kHzAnd16BitPcmArePlayed) {
    struct Case {
        const char* codec;
        int rate, channels;
        bool taken;
    } cases[] = {{"pcm_mulaw", 8000, 1, true},   {"pcm_alaw", 8000, 1, true},
                 {"pcm_alaw", 16000, 1, false},  {"pcm_s16be", 48000, 2, true},
                 {"pcm_s16be", 48000, 6, false}, {"pcm_s16le", 48000, 2, false},
                 {"aac", 48000, 2, false},       {"mp2", 44100, 2, false},
                 {"opus", 48000, 2, false},      {nullptr, 8000, 1, false}};
    for (const Case& c : cases)
        EXPECT_EQ(soundTaken(c.codec, c.rate, c.channels), c.taken)
            << (c.codec ? c.codec : "(none)") << " " << c.rate << " " << c.channels;
}

// The lines of a standby slot (5..9 for windows 0..4, 10 for window 17) are its window's, and
// a window keeps one last line whichever of its slots said it.
TEST(SourceNotes, AreKeptAndSaidByWindow) {
    forgetSourceNotes();
    testing::internal::CaptureStdout();
    noteSource(5, "a", false, "open timed out");
    noteSource(0, "a", false, "open timed out");  // the same line of window 0: not again
    noteSource(0, "a", true, "plays");
    noteSource(10, "b", false, "no video stream");
    noteSource(12, "c", false, "ended");
    noteSound(7, "d", "sound aac dropped");
    noteWindow(5, "e", false, "window 5 has no decode channel in this layout");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "stream 0 a: open timed out\n"
              "stream 0 a: plays\n"
              "stream 17 b: no video stream\n"
              "stream 12 c: ended\n"
              "stream 2 d: sound aac dropped\n"
              "stream 5 e: window 5 has no decode channel in this layout\n");
    forgetSourceNotes();
}

}  // namespace
