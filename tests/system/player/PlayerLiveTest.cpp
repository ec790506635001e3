// Real sources on the decoder's screen: rxplayer_playerdrive with software decoding on
// (QEL_SIM_DECODE=1) in one box, ffmpeg in the source box making a numbered pattern, and each
// picture read back from sim/screen.ppm. A live source at 30 or 60 frames a second stays in
// real time on the 1080P60 output; a source whose key pictures come 10 s apart shows its first
// picture at once.
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "DriverClient.h"
#include "PatternFiles.h"
#include "ScreenReader.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Wall = std::chrono::system_clock;
using screenreader::Rect;

namespace {

class PlayerLive : public playerdrive::DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        if (!ready()) return;
        startDriver({}, {"QEL_SIM_DECODE=1"});
        ASSERT_EQ(ask("split 4 0").size(), 3u);
    }

    // "show 0 url", asked again while a start gives up (a live source's first key picture may
    // take longer than a start waits on a loaded machine); the moment the successful one was
    // sent.
    ::testing::AssertionResult show0(const std::string& url, Wall::time_point* sent) {
        std::vector<std::string> r;
        for (int attempt = 0; attempt < 5; attempt++) {
            *sent = Wall::now();
            r = ask("show 0 " + url + " 2");
            if (r.size() == 4 && r[2] == "0") return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "show refused\n" << drive->output().substr(0, 3000);
    }

    // The frame number window 0 shows on the newest screen picture, and when that picture was
    // written; -1 when it shows none.
    long shownFrame(const Rect& w, Wall::time_point* at) {
        return screenreader::shownFrame(dec->path("/sim/screen.ppm"), w, at);
    }
};

double seconds(Wall::duration d) {
    return std::chrono::duration<double>(d).count();
}

struct RateCase {
    const char* name;
    int fps;
};
void PrintTo(const RateCase& c, std::ostream* os) {
    *os << c.name;
}

class PlayerLiveRate : public PlayerLive, public ::testing::WithParamInterface<RateCase> {};

// ffmpeg sends the pattern live (at its own pace) as MPEG-TS over UDP to the decoder's box; for
// a minute, the picture on screen is at most a second behind the frame the source sent at that
// moment.
TEST_P(PlayerLiveRate, ALiveSourceStaysInRealTimeForAMinute) {
    const int fps = GetParam().fps;
    auto source =
        src->start("/usr/bin/ffmpeg", screenreader::liveSourceArgs(fps, {dec->ip() + ":5000"}));
    ASSERT_TRUE(source);
    ASSERT_TRUE(source->waitForStdout("frame=", 20s)) << source->output();
    const Wall::time_point origin =
        screenreader::sourceOrigin(source->stdoutText(), Wall::now(), fps);

    Wall::time_point sent;
    ASSERT_TRUE(show0("udp://0.0.0.0:5000", &sent));
    const Rect w = screenreader::outputRect(client->snapshot(), 0);
    ASSERT_GT(w.w, 0);

    int reads = 0;
    double lag = 1e9, worstLate = 0;
    const auto end = Clock::now() + 60s;
    const auto lateFrom = Clock::now() + 30s;
    while (Clock::now() < end) {
        std::this_thread::sleep_for(700ms);
        Wall::time_point at;
        long n = shownFrame(w, &at);
        if (n < 0) continue;
        reads++;
        lag = screenreader::secondsBehind(origin, at, n, fps);
        if (Clock::now() >= lateFrom) worstLate = std::max(worstLate, lag);
    }
    printf(
        "%d fps: %.2f s behind after a minute, at most %.2f s in its second half (%d pictures "
        "read)\n",
        fps, lag, worstLate, reads);
    EXPECT_GT(reads, 40) << drive->output().substr(0, 3000);
    EXPECT_LE(lag, 1.0);
    EXPECT_LE(worstLate, 1.0);
    EXPECT_GT(lag, -0.5);  // never ahead of the source: the clocks agree
    source->stop();
}

INSTANTIATE_TEST_SUITE_P(Rates, PlayerLiveRate,
                         ::testing::Values(RateCase{"Fps30", 30}, RateCase{"Fps60", 60}),
                         [](const ::testing::TestParamInfo<RateCase>& i) {
                             return std::string(i.param.name);
                         });

// A file served over RTSP with a key picture every 10 s (as file servers and many cameras
// send): every client starts at its first key picture, and that picture is on screen within
// 2 s of the show, not one group of pictures later.
TEST_F(PlayerLive, TheFirstKeyPictureIsShownAtOnce) {
    const std::string file = src->path("/gop10.ts");
    std::string out;
    ASSERT_TRUE(
        screenreader::encodePattern(file, 25, 0, 500, 0,
                                    {"-g", "250", "-keyint_min", "250", "-sc_threshold", "0", "-bf",
                                     "0", "-pix_fmt", "yuv420p", "-f", "mpegts"},
                                    &out))
        << out;
    auto server = rtspServer(file);
    ASSERT_TRUE(server);

    Wall::time_point sent;
    ASSERT_TRUE(show0(rtspUrl(), &sent));
    const Rect w = screenreader::outputRect(client->snapshot(), 0);
    ASSERT_GT(w.w, 0);
    long n = -1;
    Wall::time_point at;
    const auto end = Clock::now() + 15s;
    while (Clock::now() < end && (n = shownFrame(w, &at)) < 0) std::this_thread::sleep_for(100ms);
    ASSERT_GE(n, 0) << drive->output().substr(0, 3000);
    printf("first picture: frame %ld, %.2f s after the show\n", n, seconds(at - sent));
    EXPECT_LT(n, 250);  // from the first group of pictures
    EXPECT_LE(seconds(at - sent), 2.0);
}

}  // namespace
