// Sources the decoder can and cannot play, on the real rxplayer: its box (.2) decodes what it
// is fed in software (QEL_SIM_DECODE=1), so sim/screen.ppm shows each window's picture; the
// source box (.3) serves streams that ffmpeg makes in the test. A window playing colour bars
// is switched to another source: one the decoder cannot play gives way to the loss picture,
// the others play. Each source that does not play says why in the log, once.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "DriverClient.h"
#include "ScreenReader.h"
#include "SimControl.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Solid colours of the sources and of the loss picture, as 0xRRGGBB.
constexpr uint32_t kLogo = 0xff8000;
constexpr uint32_t kMp4 = 0x00a0a0;
constexpr uint32_t kSdpOnly = 0x8040c0;

using screenreader::readPpm;

// The whole screen (window 0 as start-up makes it) shows colour c: a grid of points agrees.
bool showsColour(const qelsim::RgbPicture& pic, uint32_t c) {
    for (uint32_t y = 100; y < 1000; y += 200)
        for (uint32_t x = 100; x < 1900; x += 300)
            if (!playerdrive::nearColour(pic.pixel(x, y), c)) return false;
    return true;
}

// FFmpeg's colour bars across the upper part of the screen: yellow second, blue last.
bool showsBars(const qelsim::RgbPicture& pic) {
    return playerdrive::nearColour(pic.pixel(1920 * 3 / 14, 300), 0xc0c000) &&
           playerdrive::nearColour(pic.pixel(1920 * 13 / 14, 300), 0x0000c0);
}

class PlayerSources : public playerdrive::DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        if (!ready()) return;
        media = src->path("/media");
        std::filesystem::create_directories(media);
        ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=0xff8000:size=320x240", "-frames:v", "1",
                            dec->path("/mnt/logo.jpg")}));
        decoder = dec->start(qeltest::programPath("rxplayer"), {}, {"QEL_SIM_DECODE=1"});
        ASSERT_TRUE(decoder);
        ASSERT_TRUE(decoder->waitForStdout("setup udp with port: 8887!", 20s)) << decoder->output();
        sock = std::make_unique<qeltest::UdpSocket>(src->run([] { return qeltest::UdpSocket(0); }));
        ASSERT_TRUE(sock->ok());
    }
    void TearDown() override {
        if (decoder) decoder->stop(15s);
        for (auto& s : servers) s->stop();
    }

public:
    // Runs ffmpeg with args (after its quiet options); false with its output as a failure.
    bool ffmpeg(std::vector<std::string> args) {
        args.insert(args.begin(), {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"});
        std::string out;
        int rc = qeltest::runCommand(args, &out, 120s);
        if (rc != 0) ADD_FAILURE() << out;
        return rc == 0;
    }
    // 40 s of video from the lavfi source into the media folder, encoded by x264 with extra
    // options; the file's path.
    std::string encode(const std::string& lavfi, const std::string& name,
                       std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"-f",   "lavfi",   "-i",       lavfi,       "-t", "40",
                                         "-c:v", "libx264", "-preset",  "ultrafast", "-g", "25",
                                         "-bf",  "0",       "-pix_fmt", "yuv420p"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(media + "/" + name);
        return ffmpeg(args) ? media + "/" + name : "";
    }
    // An RTSP server of the file on port; its URL.
    std::string serve(const std::string& file, int port, std::vector<std::string> more = {}) {
        auto p = rtspServer(file, more, 10s, port);
        if (!p) return "";
        servers.push_back(std::move(p));
        return rtspUrl(port);
    }

protected:
    void setUrl(int win, const std::string& url) {
        ASSERT_TRUE(sock->sendTo(
            dec->ip(), 8888,
            "config qel set url params " + dec->ip() + " " + std::to_string(win) + " " + url));
    }
    bool screenUntil(std::chrono::seconds limit,
                     const std::function<bool(const qelsim::RgbPicture&)>& ok) {
        auto end = Clock::now() + limit;
        qelsim::RgbPicture pic;
        while (Clock::now() < end) {
            if (readPpm(dec->path("/sim/screen.ppm"), &pic) && ok(pic)) return true;
            std::this_thread::sleep_for(300ms);
        }
        return false;
    }
    std::string log() const { return decoder->output(); }

public:
    std::string media;

protected:
    std::unique_ptr<qeltest::Process> decoder;
    std::unique_ptr<qeltest::UdpSocket> sock;
    std::vector<std::unique_ptr<qeltest::Process>> servers;
};

struct SwitchCase {
    const char* name;
    // Makes the source in the fixture; its URL.
    std::function<std::string(PlayerSources&)> source;
    uint32_t shown;  // what the window shows then
};

void PrintTo(const SwitchCase& c, std::ostream* os) {
    *os << c.name;
}

class SourceSwitch : public PlayerSources, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SourceSwitch, PlayingWindowShowsTheNewSourceOrTheLossPicture) {
    const SwitchCase& c = GetParam();
    const std::string bars = encode("smptebars=size=640x360:rate=25", "bars.ts", {"-f", "mpegts"});
    const std::string next = c.source(*this);
    ASSERT_FALSE(next.empty());
    setUrl(0, serve(bars, 8554));
    ASSERT_TRUE(screenUntil(40s, showsBars)) << log().substr(0, 4000);

    setUrl(0, next);
    // The old stream is no longer fed: the loss check (every 5 s) stops it at its second look
    // at the latest, and the window shows the loss picture unless the new source plays.
    EXPECT_TRUE(screenUntil(40s, [&](const qelsim::RgbPicture& p) {
        return showsColour(p, c.shown);
    })) << log().substr(0, 8000);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, SourceSwitch,
    ::testing::Values(
        SwitchCase{
            "H265CameraGivesTheLossPicture",
            [](PlayerSources& f) {
                std::string file = f.media + "/hevc.ts";
                if (!f.ffmpeg(
                        {"-f",       "lavfi",     "-i",           "testsrc=size=640x360:rate=25",
                         "-t",       "40",        "-c:v",         "libx265",
                         "-preset",  "ultrafast", "-x265-params", "log-level=error",
                         "-g",       "25",        "-bf",          "0",
                         "-pix_fmt", "yuv420p",   "-f",           "mpegts",
                         file}))
                    return std::string();
                return f.serve(file, 8555, {"--codec", "h265"});
            },
            kLogo},
        SwitchCase{"Mp4FilePlays",
                   [](PlayerSources& f) {
                       return f.encode("color=c=0x00a0a0:size=640x360:rate=25", "clip.mp4");
                   },
                   kMp4},
        // x264 with custom quantiser matrices: about 300 bytes of parameter sets, sent only in
        // the SDP's sprop-parameter-sets.
        SwitchCase{"LargeParameterSetsOnlyInTheSdpPlay",
                   [](PlayerSources& f) {
                       auto cqm = [](int n, int k) {
                           std::string s;
                           for (int i = 0; i < n; i++)
                               s += (i ? "," : "") + std::to_string((i * k + 11) % 240 + 8);
                           return s;
                       };
                       std::string file =
                           f.encode("color=c=0x8040c0:size=800x448:rate=25", "cqm.mp4",
                                    {"-x264-params",
                                     "8x8dct=1:cqm4i=" + cqm(16, 37) + ":cqm4p=" + cqm(16, 53) +
                                         ":cqm8i=" + cqm(64, 97) + ":cqm8p=" + cqm(64, 71)});
                       return file.empty() ? file : f.serve(file, 8555);
                   },
                   kSdpOnly}),
    [](const ::testing::TestParamInfo<SwitchCase>& i) { return std::string(i.param.name); });

TEST_F(PlayerSources, EachReasonASourceDoesNotPlayIsLoggedOnce) {
    // Five windows, each given a source it cannot play; the main loop retries them at every
    // pass (at least every 5 s).
    ASSERT_TRUE(sock->sendTo(dec->ip(), 8888, "config qel set split params " + dec->ip() + " 5 0"));
    const std::string hevc = media + "/hevc.ts";
    ASSERT_TRUE(
        ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "2", "-c:v", "libx265",
                "-preset", "ultrafast", "-x265-params", "log-level=error", "-f", "mpegts", hevc}));
    const std::string large =
        encode("testsrc=size=2560x1440:rate=25", "large.ts", {"-t", "1", "-f", "mpegts"});
    const std::string audio = media + "/audio.ts";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440", "-t", "2", "-c:a", "mp2", "-f",
                        "mpegts", audio}));
    const std::string junk = media + "/junk.bin";
    {
        std::ofstream out(junk);
        for (int i = 0; i < 200; i++) out << "no stream here\n";
    }
    auto silent = rtspServer("", {"--silent"}, 10s, 8556);
    ASSERT_TRUE(silent);
    struct Row {
        std::string url, why;
    };
    const std::vector<Row> rows = {
        {hevc, "video codec hevc not taken by the decoder"},
        {large, "picture 2560x1440 larger than the channel takes"},
        {rtspUrl(8556), "open timed out"},
        {audio, "no video stream"},
        {junk, "format not playable (Invalid data found when processing input)"},
    };
    for (size_t w = 0; w < rows.size(); w++) setUrl(static_cast<int>(w), rows[w].url);
    auto count = [&](size_t w) {
        const std::string line =
            "stream " + std::to_string(w) + " " + rows[w].url + ": " + rows[w].why + "\n";
        const std::string out = log();
        size_t n = 0;
        for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) n++;
        return n;
    };
    auto end = Clock::now() + 60s;
    auto allSaid = [&] {
        for (size_t w = 0; w < rows.size(); w++)
            if (count(w) == 0) return false;
        return true;
    };
    while (!allSaid() && Clock::now() < end) std::this_thread::sleep_for(500ms);
    // Two more passes of the main loop retry every source.
    std::this_thread::sleep_for(12s);
    for (size_t w = 0; w < rows.size(); w++)
        EXPECT_EQ(count(w), 1u) << rows[w].why << "\n" << log().substr(0, 6000);
    silent->stop();
}

}  // namespace
