// The real rxplayer's picture over time, read back from sim/screen.ppm (software decoding on)
// with the numbered pattern's frame counter: a live source that stalls and then sends what it
// owes is caught up, a live source faster than the output stays live, a file plays at its own
// pace and says when it ends, a source whose packets never decode gets the loss picture, and a
// window hidden for a while and shown again never shows its old picture.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <functional>
#include <thread>

#include <sys/stat.h>

#include "DriverClient.h"
#include "HttpLiveRelay.h"
#include "PatternFiles.h"
#include "ScreenReader.h"
#include "StallRelay.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Wall = std::chrono::system_clock;
using screenreader::Rect;

namespace {

// The output timings of config.ini, as the decoder numbers them.
constexpr int k1080P25 = 3, k1080P50 = 9, k1080P60 = 10;
constexpr uint32_t kLogo = 0xff8000;

double seconds(Wall::duration d) {
    return std::chrono::duration<double>(d).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 1e9;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

class PlayerPace : public playerdrive::DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        if (!ready()) return;
        ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=0xff8000:size=320x240", "-frames:v", "1",
                            dec->path("/mnt/logo.jpg")}));
        sock = std::make_unique<qeltest::UdpSocket>(src->run([] { return qeltest::UdpSocket(0); }));
        ASSERT_TRUE(sock->ok());
    }
    void TearDown() override {
        if (decoder) decoder->stop(15s);
        for (auto& p : helpers) p->stop();
    }

    bool ffmpeg(std::vector<std::string> args) {
        args.insert(args.begin(), {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"});
        std::string out;
        int rc = qeltest::runCommand(args, &out, 120s);
        if (rc != 0) ADD_FAILURE() << out;
        return rc == 0;
    }
    // The decoder (the 18-window model, window 0 on the whole screen) with urls in its first
    // windows, the output timing, and software decoding on.
    void startDecoder(const std::vector<std::string>& urls, int timing) {
        std::string t = "1\n";
        for (size_t i = 0; i < 32; ++i) t += (i < urls.size() ? urls[i] : "unused_window") + "\n";
        t += "18\n" + std::to_string(timing) + "\n";
        FILE* f = fopen(dec->path("/mnt/config.ini").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(t.c_str(), f);
        fclose(f);
        decoder = dec->start(qeltest::programPath("rxplayer"), {}, {"QEL_SIM_DECODE=1"});
        ASSERT_TRUE(decoder);
        ASSERT_TRUE(decoder->waitForStdout("setup udp with port: 8887!", 20s)) << decoder->output();
        client = std::make_unique<playerdrive::DriverClient>(*dec, *src);
    }
    // ffmpeg in the source box sending the pattern live at fps to each destination.
    std::unique_ptr<qeltest::Process> liveSource(int fps, const std::vector<std::string>& to) {
        auto p = src->start("/usr/bin/ffmpeg", screenreader::liveSourceArgs(fps, to));
        if (p && !p->waitForStdout("frame=", 20s)) ADD_FAILURE() << p->output();
        return p;
    }
    Rect windowRect(int w) { return screenreader::outputRect(client->snapshot(), w); }
    long shownFrame(const Rect& r, Wall::time_point* at) {
        return screenreader::shownFrame(dec->path("/sim/screen.ppm"), r, at);
    }
    // The frame shown, read again for up to a second while the screen file is rewritten as it
    // is read (a busy machine) or shows no whole picture.
    long readFrame(const Rect& r, Wall::time_point* at) {
        long n = shownFrame(r, at);
        for (int i = 0; i < 20 && n < 0; i++) {
            std::this_thread::sleep_for(50ms);
            n = shownFrame(r, at);
        }
        return n;
    }
    // Waits up to limit for window rectangle r to show a numbered picture.
    bool firstPicture(const Rect& r, std::chrono::seconds limit) {
        const auto end = Clock::now() + limit;
        Wall::time_point at;
        while (Clock::now() < end) {
            if (shownFrame(r, &at) >= 0) return true;
            std::this_thread::sleep_for(300ms);
        }
        return false;
    }
    // The delays behind the live source (its frame 0 at origin) read for `span`, every 300 ms.
    std::vector<double> lags(const Rect& r, Wall::time_point origin, int fps,
                             std::chrono::milliseconds span) {
        std::vector<double> out;
        const auto end = Clock::now() + span;
        while (Clock::now() < end) {
            std::this_thread::sleep_for(300ms);
            Wall::time_point at;
            long n = shownFrame(r, &at);
            if (n >= 0) out.push_back(screenreader::secondsBehind(origin, at, n, fps));
        }
        return out;
    }
    // Plays url in window 0 on the 1080P60 output and reads how far behind the live source (its
    // frame 0 at origin) the picture is, for 4 s, and again `settle` after `hold` held the
    // source back for `stall`: the medians in *before and *after.
    void lagsAroundStall(const std::string& url, Wall::time_point origin, int fps,
                         const std::function<void(bool)>& hold, std::chrono::seconds stall,
                         std::chrono::seconds settle, double* before, double* after) {
        startDecoder({url}, k1080P60);
        const Rect w = windowRect(0);
        ASSERT_GT(w.w, 0);
        ASSERT_TRUE(firstPicture(w, 40s)) << log();
        std::this_thread::sleep_for(4s);
        *before = median(lags(w, origin, fps, 4s));
        hold(true);
        std::this_thread::sleep_for(stall);
        hold(false);
        std::this_thread::sleep_for(settle);
        *after = median(lags(w, origin, fps, 4s));
    }
    // Whether window rectangle r shows the loss picture.
    bool showsLogo(const Rect& r) {
        qelsim::RgbPicture pic;
        return screenreader::readPpm(dec->path("/sim/screen.ppm"), &pic) &&
               playerdrive::nearColour(pic.pixel(static_cast<uint32_t>(r.x + r.w / 2),
                                                 static_cast<uint32_t>(r.y + r.h / 2)),
                                       kLogo);
    }
    // Encodes the numbered pattern at fps, frames [first, first + n) with their own time
    // stamps less `back` seconds, into the source box's file name; more goes before the name.
    std::string pattern(const std::string& name, int fps, int first, int n, double back,
                        const std::vector<std::string>& more) {
        const std::string file = src->path("/" + name);
        std::string out;
        if (screenreader::encodePattern(file, fps, first, n, back, more, &out)) return file;
        ADD_FAILURE() << out;
        return "";
    }
    size_t count(const std::string& line) {
        const std::string out = decoder->output();
        size_t n = 0;
        for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) n++;
        return n;
    }
    std::string log() { return decoder->output().substr(0, 6000); }

    // The pictures decode channel 0 (window 0's) has shown, and how often it was created.
    struct ChannelCount {
        uint64_t shown = 0;
        int creations = -1;
    };
    ChannelCount channel0() {
        const Json::Value v = client->snapshot();
        for (const Json::Value& c : v["vdec"])
            if (c["chn"].asInt() == 0) return {c["shown"].asUInt64(), c["creations"].asInt()};
        return {};
    }
    // Window 0 (rectangle w) watched for `span` while a source of fps pictures a second plays
    // (its frame 0 at origin): the share of the source's pictures it showed, and how far behind
    // the source it was (the median). A channel created again meanwhile (the source reopened)
    // counts as no picture shown.
    struct Watched {
        double share = 0, lag = 1e9;
    };
    Watched watch(const Rect& w, Wall::time_point origin, int fps, std::chrono::seconds span) {
        const ChannelCount a = channel0();
        const auto t0 = Clock::now();
        const std::vector<double> l = lags(w, origin, fps, span);
        const ChannelCount b = channel0();
        Watched out;
        const double took = std::chrono::duration<double>(Clock::now() - t0).count();
        if (a.creations == b.creations && b.shown >= a.shown)
            out.share = static_cast<double>(b.shown - a.shown) / (took * fps);
        out.lag = median(l);
        return out;
    }
    // An HTTP server in the source box on port 8080 serving dir; chunked: every file sent
    // chunked without a length (as servers of live recorders do), otherwise Python's server
    // (a length, no ranges).
    // ffmpeg's live HLS of the test pattern at fps into dir/live.m3u8: segments of `segment` s,
    // six listed, the oldest deleted; with keyed, a key picture starts every segment.
    static std::vector<std::string> liveHlsArgs(int fps, int segment, bool keyed,
                                                const std::string& dir) {
        std::filesystem::create_directories(dir);
        std::vector<std::string> args = screenreader::liveSourceArgs(fps, {});
        args.resize(args.size() - 3);  // "-f tee OUT"
        for (size_t i = 0; keyed && i + 1 < args.size(); i++)
            if (args[i] == "-g") args[i + 1] = std::to_string(fps * segment);
        for (const std::string& a :
             {std::string("-f"), std::string("hls"), std::string("-hls_time"),
              std::to_string(segment), std::string("-hls_list_size"), std::string("6"),
              std::string("-hls_flags"), std::string("delete_segments"), dir + "/live.m3u8"})
            args.push_back(a);
        return args;
    }
    void serve(const std::string& dir, bool chunked) {
        std::vector<std::string> args = {"-u",      "-m",          "http.server", "--bind",
                                         src->ip(), "--directory", dir,           "8080"};
        if (chunked) args = {"-u", "-c", kChunkedServer, dir, src->ip(), "8080"};
        auto server = src->start("/usr/bin/python3", args);
        ASSERT_TRUE(server);
        ASSERT_TRUE(server->waitForStdout("Serving HTTP", 10s)) << server->output();
        helpers.push_back(std::move(server));
    }
    static constexpr const char* kChunkedServer = R"(import http.server, os, sys
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        data = open(os.path.join(sys.argv[1], self.path.lstrip("/")), "rb").read()
        self.send_response(200)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        for i in range(0, len(data), 65536):
            c = data[i:i + 65536]
            self.wfile.write(b"%x\r\n" % len(c) + c + b"\r\n")
        self.wfile.write(b"0\r\n\r\n")
    def log_message(self, *a):
        pass
s = http.server.ThreadingHTTPServer((sys.argv[2], int(sys.argv[3])), H)
print("Serving HTTP", flush=True)
s.serve_forever()
)";

    // Python's server of dir on port 8080 of the source box, sending each file at `factor`
    // times its own rate (a recording of `seconds`) with its length, and taking ranges when
    // ranges: a recording on a server behind a link just faster than the recording. It answers
    // each request `late` seconds late. The bytes of its first `burst` seconds go at once, as a
    // recorder's playback or a rate-limited server sends them.
    void serveAt(const std::string& dir, double factor, int seconds, bool ranges, double late = 0,
                 int burst = 0) {
        auto server = src->start("/usr/bin/python3",
                                 {"-u", "-c", kRateServer, dir, src->ip(), "8080",
                                  std::to_string(factor), std::to_string(seconds),
                                  ranges ? "1" : "0", std::to_string(late), std::to_string(burst)});
        ASSERT_TRUE(server);
        ASSERT_TRUE(server->waitForStdout("Serving HTTP", 10s)) << server->output();
        helpers.push_back(std::move(server));
    }
    static constexpr const char* kRateServer = R"(import http.server, os, sys, time
factor, seconds, ranges = float(sys.argv[4]), float(sys.argv[5]), sys.argv[6] == "1"
late, burst = float(sys.argv[7]), float(sys.argv[8])
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        time.sleep(late)
        data = open(os.path.join(sys.argv[1], self.path.lstrip("/")), "rb").read()
        rate, start, r = factor * len(data) / seconds, 0, self.headers.get("Range")
        if ranges and r and r.startswith("bytes="):
            start = int(r[6:].split("-")[0] or 0)
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))
        else:
            self.send_response(200)
        if ranges:
            self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(len(data) - start))
        self.end_headers()
        t0, sent, first = time.monotonic(), 0, len(data) * burst / seconds
        try:
            for i in range(start, len(data), 4096):
                self.wfile.write(data[i:i + 4096])
                sent += len(data[i:i + 4096])
                ahead = (sent - first) / rate - (time.monotonic() - t0)
                if ahead > 0:
                    time.sleep(ahead)
        except OSError:
            pass
    def log_message(self, *a):
        pass
s = http.server.ThreadingHTTPServer((sys.argv[2], int(sys.argv[3])), H)
print("Serving HTTP", flush=True)
s.serve_forever()
)";

    // A recording's pass: its pace and the share of its pictures shown, read over a few
    // seconds; after its end, how soon its first seconds showed again (-1: never).
    struct Pass {
        double rate = 0, share = 0, gap = -1;
        double frozen = 0;  // the longest its picture stood still up to its end being said
        // From the first picture watched to its end against the time its pictures after it
        // take: its end said that much later (or, below zero, sooner, the pass hurried).
        double late = 0;
        size_t ends = 0;  // "ended" lines by then
    };
    // Window rectangle w playing url, a recording of `frames` pictures at fps a second, watched
    // through `ends` ends: the pace of each pass from the moment it is watched, how long it took
    // up to its end, and each start again.
    std::vector<Pass> watchPasses(const Rect& w, const std::string& url, int fps, int frames,
                                  int ends, std::chrono::milliseconds span) {
        const std::string ended = "stream 0 " + url + ": ended\n";
        std::vector<Pass> out;
        for (int k = 0;; ++k) {
            Pass p;
            const ChannelCount a = channel0();
            Wall::time_point at0, at1;
            client->snapshot();  // the screen file written afresh
            const long n0 = readFrame(w, &at0);
            std::this_thread::sleep_for(span);
            client->snapshot();
            const long n1 = readFrame(w, &at1);
            const ChannelCount b = channel0();
            if (n0 >= 0 && n1 > n0) {
                p.rate = static_cast<double>(n1 - n0) / fps / seconds(at1 - at0);
                if (a.creations == b.creations)
                    p.share = static_cast<double>(b.shown - a.shown) / (n1 - n0);
            }
            // Up to its end: the longest its picture stood still (the loss picture too).
            const auto until = Clock::now() + 40s;
            auto changed = Clock::now();
            long last = n1;
            while (k < ends && count(ended) <= static_cast<size_t>(k) && Clock::now() < until) {
                client->snapshot();
                Wall::time_point at;
                const long n = shownFrame(w, &at);
                if (n >= 0 && n != last) changed = Clock::now();
                if (n >= 0) last = n;
                p.frozen = std::max(p.frozen, seconds(Clock::now() - changed));
                std::this_thread::sleep_for(50ms);
            }
            p.frozen = std::max(p.frozen, seconds(Clock::now() - changed));
            if (n0 >= 0 && k < ends && count(ended) > static_cast<size_t>(k))
                p.late = seconds(Wall::now() - at0) - static_cast<double>(frames - n0) / fps;
            if (k == ends || count(ended) <= static_cast<size_t>(k)) {
                p.ends = count(ended);
                out.push_back(p);
                return out;
            }
            const auto endedAt = Clock::now();
            while (Clock::now() < endedAt + 20s) {
                client->snapshot();  // the screen file written afresh
                Wall::time_point at;
                const long n = shownFrame(w, &at);
                if (n >= 0 && n < 2 * fps) {
                    p.gap = seconds(Clock::now() - endedAt);
                    break;
                }
                std::this_thread::sleep_for(50ms);
            }
            p.ends = count(ended);
            out.push_back(p);
            if (p.gap < 0) return out;
            std::this_thread::sleep_for(1s);
        }
    }
    // Checks each pass: at 1x with every picture, its end said once and at its time, no picture
    // (its last, or the loss picture) standing still past 2 s up to it, and its start shown
    // again within 2 s.
    void expectPasses(const char* name, const std::vector<Pass>& passes, int ends) {
        for (size_t k = 0; k < passes.size(); ++k)
            printf(
                "%s, pass %zu: %.2fx, %.0f %% of the pictures shown, its end %+.1f s from its "
                "time, a picture still %.1f s at most up to it, start again %.1f s after it, "
                "%zu ends\n",
                name, k + 1, passes[k].rate, 100 * passes[k].share, passes[k].late,
                passes[k].frozen, passes[k].gap, passes[k].ends);
        ASSERT_EQ(passes.size(), static_cast<size_t>(ends + 1)) << log();
        for (size_t k = 0; k < passes.size(); ++k) {
            EXPECT_NEAR(passes[k].rate, 1.0, 0.12) << name << " pass " << k + 1 << "\n" << log();
            EXPECT_GE(passes[k].share, 0.85) << name << " pass " << k + 1;
            EXPECT_EQ(passes[k].ends, std::min(k + 1, static_cast<size_t>(ends))) << name;
            if (k < static_cast<size_t>(ends)) {
                EXPECT_LE(passes[k].gap, 2.0) << name;
                // The whole pass at its pace up to its end and no longer: its end said within
                // 3 s of its last picture's time (1.2-1.3 s over RTSP, whose end is a wait with
                // nothing; the 2 s at the end are held below). Pictures that came late are made
                // up: up to 1.7 s sooner here, a 10-s MP4 whose first seconds come slower than
                // they play; a pass at a 1.2x delivery's pace ends 5 s early in 30 s.
                EXPECT_GE(passes[k].late, -3.0) << name << " pass " << k + 1;
                EXPECT_LE(passes[k].late, 3.0) << name << " pass " << k + 1 << "\n" << log();
                // (Its last picture shows a picture's time, then up to a second more while
                // nothing comes, and the screen is read every 50 ms on a busy machine. An end
                // left to the loss check stood still for it, whatever played after.)
                EXPECT_LE(passes[k].frozen, 2.0) << name;
            }
        }
    }

    // An 8-s recording (file: its name, .ts or .mp4) served over RTSP by GStreamer's server,
    // which takes a seek, watched past `ends` ends (expectPasses).
    void playOverRtsp(const char* name, const std::string& file, int ends) {
        constexpr int kFps = 25, kSeconds = 8;
        std::vector<std::string> more = {"-g", "25", "-bf", "0", "-pix_fmt", "yuv420p"};
        if (file.find(".mp4") != std::string::npos)
            more.insert(more.end(), {"-movflags", "+faststart"});
        const std::string path = pattern(file, kFps, 0, kSeconds * kFps, 0, more);
        ASSERT_FALSE(path.empty());
        auto server = rtspServer(path);
        ASSERT_TRUE(server);
        helpers.push_back(std::move(server));
        startDecoder({rtspUrl()}, k1080P50);
        const Rect w = windowRect(0);
        ASSERT_GT(w.w, 0);
        ASSERT_TRUE(firstPicture(w, 40s)) << log();
        expectPasses(name, watchPasses(w, rtspUrl(), kFps, kSeconds * kFps, ends, 3s), ends);
    }

    std::unique_ptr<qeltest::Process> decoder;
    std::unique_ptr<qeltest::UdpSocket> sock;
    std::vector<std::unique_ptr<qeltest::Process>> helpers;
};

// 60 frames a second on the 1080P60 output: the source stalls for 2 s and then sends the 120
// frames it owes at once. Within 5 s the picture is as close to the source as before.
TEST_F(PlayerPace, ALiveSourceThatStallsIsCaughtUp) {
    constexpr int kFps = 60;
    StallRelay relay(*src, 6000, {dec->ip() + ":5000"});
    ASSERT_TRUE(relay.ok());
    auto source = liveSource(kFps, {"127.0.0.1:6000"});
    ASSERT_TRUE(source);
    const Wall::time_point origin =
        screenreader::sourceOrigin(source->stdoutText(), Wall::now(), kFps);
    double before = 1e9, after = 1e9;
    ASSERT_NO_FATAL_FAILURE(lagsAroundStall(
        "udp://0.0.0.0:5000", origin, kFps, [&](bool on) { relay.hold(on); }, 2s, 5s, &before,
        &after));
    printf("60 fps on 1080P60: %.2f s behind before a 2 s stall, %.2f s 5 s after it\n", before,
           after);
    // A backlog kept stays 2 s behind for good; caught up, the picture is as live as before.
    EXPECT_LE(after, 1.0) << log();
    EXPECT_LE(after, before + 0.7);
    source->stop();
}

struct RateCase {
    const char* name;
    int fps, timing;
};
void PrintTo(const RateCase& c, std::ostream* os) {
    *os << c.name;
}

class PlayerPaceRate : public PlayerPace, public ::testing::WithParamInterface<RateCase> {};

// A source faster than the output (cameras at 60 or 30 frames a second on a 50 Hz output) stays
// live: held to the output's pace it fell about 9 s behind a minute. Watched for 45 s here
// (the fault shows in the first 30 s); scripts/bench runs it for two minutes.
TEST_P(PlayerPaceRate, AFasterSourceStaysLive) {
    const RateCase& c = GetParam();
    auto source = liveSource(c.fps, {dec->ip() + ":5000"});
    ASSERT_TRUE(source);
    const Wall::time_point origin =
        screenreader::sourceOrigin(source->stdoutText(), Wall::now(), c.fps);
    startDecoder({"udp://0.0.0.0:5000"}, c.timing);
    const Rect w = windowRect(0);
    ASSERT_GT(w.w, 0);
    ASSERT_TRUE(firstPicture(w, 40s)) << log();
    std::this_thread::sleep_for(35s);
    const double lag = median(lags(w, origin, c.fps, 10s));
    printf("%s: %.2f s behind after 45 s\n", c.name, lag);
    EXPECT_LE(lag, 1.0) << log();
    source->stop();
}

INSTANTIATE_TEST_SUITE_P(Rates, PlayerPaceRate,
                         ::testing::Values(RateCase{"Fps60On1080P50", 60, k1080P50},
                                           RateCase{"Fps30On1080P25", 30, k1080P25}),
                         [](const ::testing::TestParamInfo<RateCase>& i) {
                             return std::string(i.param.name);
                         });

// A 12 s MP4 of 30 frames a second over HTTP plays at its own pace (it played at the output's,
// twice as fast), and its end is logged before the loss check takes the window over.
TEST_F(PlayerPace, AFileOverHttpPlaysAtItsOwnPaceAndSaysWhenItEnds) {
    const std::string dir = src->path("/www");
    std::filesystem::create_directories(dir);
    ASSERT_FALSE(pattern("www/clip.mp4", 30, 0, 360, 0,
                         {"-g", "30", "-bf", "0", "-pix_fmt", "yuv420p", "-movflags", "+faststart"})
                     .empty());
    auto server = src->start("/usr/bin/python3", {"-u", "-m", "http.server", "--bind", src->ip(),
                                                  "--directory", dir, "8080"});
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->waitForStdout("Serving HTTP", 10s)) << server->output();
    helpers.push_back(std::move(server));
    const std::string url = "http://" + src->ip() + ":8080/clip.mp4";
    startDecoder({url}, k1080P60);
    const Rect w = windowRect(0);
    ASSERT_GT(w.w, 0);

    // Frame numbers and when they were seen, up to the first time the file starts again.
    struct Seen {
        long n;
        Wall::time_point at;
    };
    std::vector<Seen> seen;
    const auto end = Clock::now() + 60s;
    while (Clock::now() < end) {
        std::this_thread::sleep_for(250ms);
        Wall::time_point at;
        long n = shownFrame(w, &at);
        if (n < 0 || (!seen.empty() && at == seen.back().at)) continue;
        if (!seen.empty() && n < seen.back().n) break;
        seen.push_back({n, at});
        if (n >= 330) break;
    }
    ASSERT_GE(seen.size(), 2u) << log();
    const double played = static_cast<double>(seen.back().n - seen.front().n) / 30;
    const double took = seconds(seen.back().at - seen.front().at);
    printf("frames %ld to %ld: %.2f s of the file in %.2f s (%.2fx)\n", seen.front().n,
           seen.back().n, played, took, played / took);
    ASSERT_GE(played, 5.0) << log();
    EXPECT_GE(played / took, 0.8);
    EXPECT_LE(played / took, 1.25);

    const std::string ended = "stream 0 " + url + ": ended\n";
    const auto until = Clock::now() + 30s;
    while (count(ended) == 0 && Clock::now() < until) std::this_thread::sleep_for(300ms);
    EXPECT_GE(count(ended), 1u) << log();
}

// A Matroska source whose packets hold no picture (ffmpeg decodes none of them) gets the loss
// picture and its reason; it counted as playing, black, without a word.
TEST_F(PlayerPace, ASourceWhosePacketsDoNotDecodeGetsTheLossPicture) {
    const std::string file = src->path("/empty-pictures.mkv");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10", "-t", "120", "-c:v",
                        "libx264", "-preset", "ultrafast", "-x264-params", "aud=1", "-bf", "0",
                        "-g", "10", "-bsf:v", "filter_units=remove_types=1-5", file}));
    startDecoder({file}, k1080P60);
    const std::string line = "stream 0 " + file + ": packets do not decode\n";
    bool logo = false;
    const auto end = Clock::now() + 60s;
    qelsim::RgbPicture pic;
    while (Clock::now() < end && !(logo && count(line) > 0)) {
        std::this_thread::sleep_for(500ms);
        logo = screenreader::readPpm(dec->path("/sim/screen.ppm"), &pic) &&
               playerdrive::nearColour(pic.pixel(960, 540), kLogo) &&
               playerdrive::nearColour(pic.pixel(200, 200), kLogo);
    }
    EXPECT_TRUE(logo) << log();
    EXPECT_GE(count(line), 1u) << log();
}

// Split 4, then 1 for 15 s (long enough for the loss check to stop the hidden windows'
// streams), then 4 again: a window shown again shows the loss picture or a new picture of its
// stream, never the picture it showed 15 s before.
TEST_F(PlayerPace, AWindowShownAgainShowsNoOldPicture) {
    constexpr int kFps = 25;
    std::vector<std::string> to, urls;
    for (int i = 0; i < 4; i++) {
        to.push_back(dec->ip() + ":" + std::to_string(5000 + i));
        urls.push_back("udp://0.0.0.0:" + std::to_string(5000 + i));
    }
    auto source = liveSource(kFps, to);
    ASSERT_TRUE(source);
    const Wall::time_point origin =
        screenreader::sourceOrigin(source->stdoutText(), Wall::now(), kFps);
    startDecoder(urls, k1080P60);
    auto split = [&](int n) {
        ASSERT_TRUE(sock->sendTo(
            dec->ip(), 8888,
            "config qel set split params " + dec->ip() + " " + std::to_string(n) + " 0"));
        ASSERT_TRUE(sock->receiveMatching("set split params", 5s));
    };
    split(4);
    std::this_thread::sleep_for(1s);
    const Rect w1 = windowRect(1);
    ASSERT_GT(w1.w, 0);
    ASSERT_TRUE(firstPicture(w1, 60s)) << log();
    split(1);
    std::this_thread::sleep_for(15s);
    split(4);
    std::vector<double> seen = lags(w1, origin, kFps, 8s);
    double worst = seen.empty() ? 0 : *std::max_element(seen.begin(), seen.end());
    printf("window 1 shown again: %zu numbered pictures, at most %.2f s behind\n", seen.size(),
           worst);
    EXPECT_LE(worst, 5.0) << log();
    // And its stream comes back.
    const double live = median(lags(w1, origin, kFps, 20s));
    EXPECT_LE(live, 2.0) << log();
    source->stop();
}

// What the decoder drops without showing it is logged once each: AAC sound (it plays G.711
// and 16-bit PCM) and a window of a 16-window split that has no decode channel.
TEST_F(PlayerPace, SilentDropsAreLoggedOnce) {
    const std::string file = src->path("/aac.mp4");
    ASSERT_TRUE(ffmpeg({"-f",       "lavfi",     "-i",   "testsrc=size=320x240:rate=25",
                        "-f",       "lavfi",     "-i",   "sine=frequency=440",
                        "-t",       "30",        "-c:v", "libx264",
                        "-preset",  "ultrafast", "-g",   "25",
                        "-pix_fmt", "yuv420p",   "-c:a", "aac",
                        file}));
    std::vector<std::string> urls(6, "unused_window");
    urls[0] = urls[5] = file;
    startDecoder(urls, k1080P60);
    ASSERT_TRUE(
        sock->sendTo(dec->ip(), 8888, "config qel set split params " + dec->ip() + " 16 0"));
    const std::vector<std::string> lines = {
        "stream 0 " + file + ": sound aac dropped (the decoder plays G.711 and 16-bit PCM)\n",
        "stream 5 " + file + ": window 5 has no decode channel in this layout\n"};
    auto allSaid = [&] {
        for (const std::string& l : lines)
            if (count(l) == 0) return false;
        return true;
    };
    const auto end = Clock::now() + 40s;
    while (!allSaid() && Clock::now() < end) std::this_thread::sleep_for(500ms);
    // Further passes of the main loop, and window 0's stream opened again.
    std::this_thread::sleep_for(12s);
    for (const std::string& l : lines) EXPECT_EQ(count(l), 1u) << l << log();
}

// H.264 that the box's channels cannot take (they take 8-bit 4:2:0) is refused as H.265 is:
// the loss picture and one line saying why. It played on the PC and would be black on a box.
TEST_F(PlayerPace, H264TheChannelsCannotTakeGetsTheLossPicture) {
    struct Row {
        const char* name;
        const char* pixFmt;
        const char* why;
    } rows[] = {
        {"high10.mp4", "yuv420p10le", "video codec h264 (High 10, 10-bit 4:2:0)"},
        {"high422.mp4", "yuv422p", "video codec h264 (High 4:2:2, 8-bit 4:2:2)"},
    };
    std::vector<std::string> urls;
    for (const Row& r : rows) {
        urls.push_back(src->path(std::string("/") + r.name));
        ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "20", "-c:v",
                            "libx264", "-preset", "ultrafast", "-pix_fmt", r.pixFmt, urls.back()}));
    }
    startDecoder(urls, k1080P60);
    ASSERT_TRUE(sock->sendTo(dec->ip(), 8888, "config qel set split params " + dec->ip() + " 4 0"));
    ASSERT_TRUE(sock->receiveMatching("set split params", 5s));
    std::this_thread::sleep_for(1s);
    std::vector<Rect> rects = {windowRect(0), windowRect(1)};
    auto shows = [&](const qelsim::RgbPicture& pic, const Rect& r) {
        return playerdrive::nearColour(
            pic.pixel(static_cast<uint32_t>(r.x + r.w / 2), static_cast<uint32_t>(r.y + r.h / 2)),
            kLogo);
    };
    auto line = [&](size_t i) {
        return "stream " + std::to_string(i) + " " + urls[i] + ": " + rows[i].why +
               " not taken by the decoder\n";
    };
    bool logos = false;
    const auto end = Clock::now() + 40s;
    qelsim::RgbPicture pic;
    while (Clock::now() < end && !(logos && count(line(0)) > 0 && count(line(1)) > 0)) {
        std::this_thread::sleep_for(500ms);
        logos = screenreader::readPpm(dec->path("/sim/screen.ppm"), &pic) && shows(pic, rects[0]) &&
                shows(pic, rects[1]);
    }
    EXPECT_TRUE(logos) << log();
    // Retried at every pass of the main loop, said once; the loss picture stays.
    std::this_thread::sleep_for(11s);
    for (size_t i = 0; i < 2; i++) EXPECT_EQ(count(line(i)), 1u) << line(i) << log();
    EXPECT_TRUE(screenreader::readPpm(dec->path("/sim/screen.ppm"), &pic) && shows(pic, rects[0]) &&
                shows(pic, rects[1]));
}

// Live MPEG-TS over HTTP, served with no length to every client, the last 3 s first: read as
// it arrives, the burst caught up, and caught up again after a 10 s stall. Paced as a file it
// stayed as far behind as the burst for good.
TEST_F(PlayerPace, LiveTsOverHttpIsReadAsItArrives) {
    constexpr int kFps = 60;
    HttpLiveRelay relay(*src, 6000, 8090, 3s);
    ASSERT_TRUE(relay.ok());
    auto source = liveSource(kFps, {"127.0.0.1:6000"});
    ASSERT_TRUE(source);
    const Wall::time_point origin =
        screenreader::sourceOrigin(source->stdoutText(), Wall::now(), kFps);
    std::this_thread::sleep_for(4s);  // the server has its 3 s to send first
    double steady = 1e9, after = 1e9;
    ASSERT_NO_FATAL_FAILURE(lagsAroundStall(
        "http://" + src->ip() + ":8090/live.ts", origin, kFps, [&](bool on) { relay.hold(on); },
        10s, 6s, &steady, &after));
    printf("live TS over HTTP at 60 fps: %.2f s behind, %.2f s 6 s after a 10 s stall\n", steady,
           after);
    EXPECT_LE(steady, 1.0) << log();
    EXPECT_LE(after, 1.5) << log();
    source->stop();
}

// Live HLS from ffmpeg's muxer (1 s segments, no end marker) is read as it arrives: paced as a
// file from the first of the segments the playlist lists, it ran their length behind.
TEST_F(PlayerPace, LiveHlsIsReadAsItArrives) {
    constexpr int kFps = 25;
    const std::string dir = src->path("/www");
    auto source = src->start("/usr/bin/ffmpeg", liveHlsArgs(kFps, 1, false, dir));
    ASSERT_TRUE(source);
    ASSERT_TRUE(source->waitForStdout("frame=", 20s)) << source->output();
    const Wall::time_point origin =
        screenreader::sourceOrigin(source->stdoutText(), Wall::now(), kFps);
    ASSERT_NO_FATAL_FAILURE(serve(dir, false));
    std::this_thread::sleep_for(5s);  // the playlist lists several segments
    startDecoder({"http://" + src->ip() + ":8080/live.m3u8"}, k1080P50);
    const Rect w = windowRect(0);
    ASSERT_GT(w.w, 0);
    ASSERT_TRUE(firstPicture(w, 40s)) << log();
    std::this_thread::sleep_for(10s);
    const double lag = median(lags(w, origin, kFps, 6s));
    printf("live HLS (1 s segments) at 25 fps: %.2f s behind\n", lag);
    EXPECT_LE(lag, 2.8) << log();
    source->stop();
}

// Live HLS of 2 s segments whose source stops 10 s, twice, 10 s apart: 6 s after the second
// stall every picture shows again, no further behind than a player that shows each segment as
// it comes (a segment and how late it is fetched, at most a segment more) and half a second,
// and a second for the screen's sampling on a busy machine. Each stall's backlog was taken for
// the span the source delivers at once, and the decoder stayed 8-10 s behind.
TEST_F(PlayerPace, LiveHlsIsAtItsEdgeAfterTwoStalls) {
    constexpr int kFps = 25, kSegment = 2;
    const std::string dir = src->path("/www");
    auto source = src->start("/usr/bin/ffmpeg", liveHlsArgs(kFps, kSegment, true, dir));
    ASSERT_TRUE(source);
    ASSERT_TRUE(source->waitForStdout("frame=", 20s)) << source->output();
    const Wall::time_point origin =
        screenreader::sourceOrigin(source->stdoutText(), Wall::now(), kFps);
    ASSERT_NO_FATAL_FAILURE(serve(dir, false));
    std::this_thread::sleep_for(7s);  // the playlist lists three segments
    startDecoder({"http://" + src->ip() + ":8080/live.m3u8"}, k1080P50);
    const Rect w = windowRect(0);
    ASSERT_GT(w.w, 0);
    ASSERT_TRUE(firstPicture(w, 40s)) << log();
    std::this_thread::sleep_for(8s);
    for (auto after : {10s, 6s}) {
        ASSERT_TRUE(source->signal(SIGSTOP));
        std::this_thread::sleep_for(10s);
        ASSERT_TRUE(source->signal(SIGCONT));
        std::this_thread::sleep_for(after);
    }
    const Watched seen = watch(w, origin, kFps, 8s);
    printf(
        "live HLS (2 s segments) after two stalls: %.0f %% of the pictures shown, %.2f s behind\n",
        100 * seen.share, seen.lag);
    EXPECT_GE(seen.share, 0.85) << log();
    EXPECT_LE(seen.lag, 2 * kSegment + 0.5 + 1.0) << log();
    source->stop();
}

// Two recordings joined, the second's stamps 3 s behind the first's end: every part of the
// file shows at 1x. The clock kept through the step made the 3 s after it late, rushed through
// and never shown.
TEST_F(PlayerPace, AFileWhoseStampsStepBackPlaysWhole) {
    constexpr int kFps = 30;
    const std::vector<std::string> gop = {"-g", "30", "-bf", "0", "-pix_fmt", "yuv420p"};
    const std::string a = pattern("a.ts", kFps, 0, 300, 0, gop);
    const std::string b = pattern("b.ts", kFps, 300, 300, 3, gop);
    ASSERT_FALSE(a.empty() || b.empty());
    const std::string file = src->path("/joined.ts");
    ASSERT_TRUE(screenreader::joinFiles({a, b}, file));
    startDecoder({file}, k1080P60);
    const Rect w = windowRect(0);
    ASSERT_GT(w.w, 0);
    std::vector<long> seen;
    const auto end = Clock::now() + 60s;
    while (Clock::now() < end) {
        std::this_thread::sleep_for(200ms);
        Wall::time_point at;
        long n = shownFrame(w, &at);
        if (n < 0 || (!seen.empty() && n == seen.back())) continue;
        if (!seen.empty() && n < seen.back()) break;  // the file again
        seen.push_back(n);
    }
    const long afterStep =
        std::count_if(seen.begin(), seen.end(), [](long n) { return n >= 300 && n < 390; });
    printf("joined file: %zu pictures seen, %ld of frames 300-389, last %ld\n", seen.size(),
           afterStep, seen.empty() ? -1 : seen.back());
    EXPECT_GE(afterStep, 2) << log();
    ASSERT_FALSE(seen.empty());
    EXPECT_GE(seen.back(), 560) << log();
}

// At a file's end the loss picture shows (not the last picture, frozen until the loss check),
// and stays until the file, opened again, shows a picture.
TEST_F(PlayerPace, AFilesEndShowsTheLossPictureThenTheFileAgain) {
    const std::string file =
        pattern("clip.ts", 25, 0, 125, 0, {"-g", "25", "-bf", "2", "-pix_fmt", "yuv420p"});
    ASSERT_FALSE(file.empty());
    startDecoder({file}, k1080P60);
    const Rect w = windowRect(0);
    ASSERT_GT(w.w, 0);
    ASSERT_TRUE(firstPicture(w, 40s)) << log();
    const std::string ended = "stream 0 " + file + ": ended\n";
    auto until = Clock::now() + 30s;
    while (count(ended) == 0 && Clock::now() < until) std::this_thread::sleep_for(100ms);
    ASSERT_GE(count(ended), 1u) << log();
    const auto endedAt = Clock::now();
    // Soon after the end the loss picture (the last picture stayed frozen for 7-10 s, until the
    // loss check), never an old numbered picture after it until the file starts again from its
    // first pictures.
    double logoAfter = -1;
    long again = -1;
    until = Clock::now() + 40s;
    while (Clock::now() < until && again < 0) {
        std::this_thread::sleep_for(200ms);
        Wall::time_point at;
        long n = shownFrame(w, &at);
        if (logoAfter < 0 && showsLogo(w)) logoAfter = seconds(Clock::now() - endedAt);
        if (logoAfter >= 0 && n >= 0) again = n;
    }
    printf("file end: the loss picture %.1f s after the end was said, then picture %ld\n",
           logoAfter, again);
    ASSERT_GE(logoAfter, 0) << log();
    EXPECT_LE(logoAfter, 4.0) << log();
    EXPECT_GE(again, 0) << log();
    EXPECT_LT(again, 60) << log();
}

// A short file with B-frames at 2 frames a second, read off the screen at every fresh picture
// until its end: every picture shows for its time, the last ones too. The decoder was never
// drained at the end, so the pictures it held back for reordering never showed; then, drained,
// they left it together and all but the newest were dropped or shown for one output frame.
TEST_F(PlayerPace, EveryPictureOfAFileWithBFramesIsShown) {
    constexpr int kFrames = 24;
    const std::string file =
        pattern("bframes.ts", 2, 0, kFrames, 0, {"-g", "6", "-bf", "2", "-pix_fmt", "yuv420p"});
    ASSERT_FALSE(file.empty());
    startDecoder({file}, k1080P60);
    const Rect w = windowRect(0);
    ASSERT_GT(w.w, 0);
    std::set<long> seen;
    const auto until = Clock::now() + 60s;
    while (Clock::now() < until) {
        client->snapshot();  // the screen file written afresh
        Wall::time_point at;
        const long n = shownFrame(w, &at);
        if (n >= 0) seen.insert(n);
        if (!seen.empty() && n >= 0 && n < *seen.rbegin()) break;  // the file again
        if (seen.count(kFrames - 1) && showsLogo(w)) break;
    }
    std::string missing;
    for (long n = 0; n < kFrames; n++)
        if (!seen.count(n)) missing += " " + std::to_string(n);
    printf("B-frame file: %zu of its %d pictures seen, missing:%s\n", seen.size(), kFrames,
           missing.c_str());
    EXPECT_TRUE(missing.empty()) << missing << "\n" << log();
}

class PlayerPaceGop : public PlayerPace, public ::testing::WithParamInterface<int> {};

// A source with a long key-picture interval (5 or 10 s): 25 s of good packets, 20 s of pictures
// that do not decode, and good packets again from just after a key picture (its parameter sets
// in every packet, so each open finds the picture size at once and probes for a picture; its
// next key picture nearly an interval on). The loss picture comes with its reason, the probe
// waits for the key picture rather than being stopped as undecodable while good packets come,
// and the picture comes back within one interval and a few seconds of the good packets: each
// reopen was stopped again after two loss checks, before a key picture came.
TEST_P(PlayerPaceGop, ALongGroupOfPicturesComesBackAfterUndecodablePackets) {
    const int interval = GetParam();
    std::string out;
    const std::string file = screenreader::longGopLoop(src->path("/gop"), interval, &out);
    ASSERT_FALSE(file.empty()) << out;
    auto source = src->start("/usr/bin/ffmpeg",
                             {"-hide_banner", "-loglevel", "error", "-re", "-i", file, "-c", "copy",
                              "-f", "mpegts", "udp://" + dec->ip() + ":5000?pkt_size=1316"});
    ASSERT_TRUE(source);
    const auto started = Clock::now();
    startDecoder({"udp://0.0.0.0:5000"}, k1080P50);
    const Rect w = windowRect(0);
    ASSERT_GT(w.w, 0);
    const std::string line = "stream 0 udp://0.0.0.0:5000: packets do not decode\n";
    const auto goodAgain =
        started + std::chrono::seconds(screenreader::kGopGoodAgain / screenreader::kGopFps);
    while (count(line) == 0 && Clock::now() < goodAgain) std::this_thread::sleep_for(300ms);
    EXPECT_GE(count(line), 1u) << log();
    long back = -1;
    while (back < screenreader::kGopGoodAgain &&
           Clock::now() < goodAgain + std::chrono::seconds(interval + 12)) {
        std::this_thread::sleep_for(300ms);
        Wall::time_point at;
        back = shownFrame(w, &at);
    }
    printf("key picture every %d s: picture %ld %.1f s after the good packets came again\n",
           interval, back, seconds(Clock::now() - goodAgain));
    EXPECT_GE(back, screenreader::kGopGoodAgain) << log();
    EXPECT_EQ(count(line), 1u) << "good packets taken for undecodable\n" << log();
    source->stop();
}

INSTANTIATE_TEST_SUITE_P(KeyIntervals, PlayerPaceGop, ::testing::Values(5, 10),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return "Every" + std::to_string(i.param) + "s";
                         });

// A live stream that turns to High 10 mid-stream gets the loss picture and its line: it
// decoded to a black window counted as playing.
TEST_F(PlayerPace, AStreamTurningToAFormatTheChannelCannotTakeIsRefused) {
    const std::string a =
        pattern("eight.ts", 25, 0, 250, 0, {"-g", "25", "-bf", "0", "-pix_fmt", "yuv420p"});
    const std::string b =
        pattern("ten.ts", 25, 250, 500, 0, {"-g", "25", "-bf", "0", "-pix_fmt", "yuv420p10le"});
    ASSERT_FALSE(a.empty() || b.empty());
    const std::string file = src->path("/turns.ts");
    ASSERT_TRUE(screenreader::joinFiles({a, b}, file));
    auto source = src->start("/usr/bin/ffmpeg",
                             {"-hide_banner", "-loglevel", "error", "-re", "-i", file, "-c", "copy",
                              "-f", "mpegts", "udp://" + dec->ip() + ":5000?pkt_size=1316"});
    ASSERT_TRUE(source);
    const std::string url = "udp://0.0.0.0:5000";
    startDecoder({url}, k1080P60);
    const Rect w = windowRect(0);
    ASSERT_GT(w.w, 0);
    ASSERT_TRUE(firstPicture(w, 40s)) << log();
    const std::string line =
        "stream 0 " + url + ": video codec h264 (High 10, 10-bit 4:2:0) not taken by the decoder\n";
    const auto until = Clock::now() + 40s;
    bool logo = false;
    while (!(logo && count(line) > 0) && Clock::now() < until) {
        std::this_thread::sleep_for(300ms);
        logo = count(line) > 0 && showsLogo(w);
    }
    EXPECT_GE(count(line), 1u) << log();
    EXPECT_TRUE(logo) << log();
    source->stop();
}

// A live TS whose video turns into H.265 (new tables naming a new video stream) shows the loss
// picture within 3 s of its last H.264 picture: its last picture stayed frozen until the loss
// check had seen no picture twice (5-10 s).
TEST_F(PlayerPace, AStreamTurningToH265ShowsTheLossPictureAtOnce) {
    const std::string a =
        pattern("avc.ts", 25, 0, 200, 0, {"-g", "25", "-bf", "0", "-pix_fmt", "yuv420p"});
    const std::string b = src->path("/hevc.ts");
    ASSERT_FALSE(a.empty());
    ASSERT_TRUE(ffmpeg({"-f",       "lavfi",     "-i",           "testsrc=size=640x360:rate=25",
                        "-t",       "20",        "-c:v",         "libx265",
                        "-preset",  "ultrafast", "-x265-params", "log-level=error",
                        "-g",       "25",        "-bf",          "0",
                        "-pix_fmt", "yuv420p",   "-f",           "mpegts",
                        b}));
    // Each part sent as it is made; the second with new tables and another stream's PID.
    auto send = [&](const std::string& file, std::vector<std::string> more) {
        std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-re", "-i",
                                         file,           "-c",        "copy",  "-f",  "mpegts"};
        args.insert(args.end(), more.begin(), more.end());
        args.push_back("udp://" + dec->ip() + ":5000?pkt_size=1316");
        return src->start("/usr/bin/ffmpeg", args);
    };
    auto first = send(a, {});
    ASSERT_TRUE(first);
    startDecoder({"udp://0.0.0.0:5000"}, k1080P60);
    const Rect w = windowRect(0);
    ASSERT_GT(w.w, 0);
    ASSERT_TRUE(firstPicture(w, 40s)) << log();
    std::unique_ptr<qeltest::Process> second;
    long last = -1;
    auto lastAt = Clock::now();
    double gap = -1;
    for (const auto until = Clock::now() + 40s; gap < 0 && Clock::now() < until;) {
        std::this_thread::sleep_for(100ms);
        if (!second && !first->running()) {
            second = send(b, {"-tables_version", "1", "-mpegts_start_pid", "512"});
            ASSERT_TRUE(second);
        }
        Wall::time_point at;
        const long n = shownFrame(w, &at);
        if (n >= 0 && n != last) {
            last = n;
            lastAt = Clock::now();
        } else if (second && n < 0 && showsLogo(w)) {
            gap = seconds(Clock::now() - lastAt);
        }
    }
    printf("H.264 to H.265: last picture %ld, loss picture %.2f s after it\n", last, gap);
    EXPECT_GE(last, 150) << log();
    EXPECT_GE(gap, 0) << log();
    EXPECT_LE(gap, 3.0) << log();
    if (second) second->stop();
}

// Live TS over UDP that does not play says why, not only that the open timed out: one with
// sound only, and one whose slices all fail to decode (their parameter sets never come).
TEST_F(PlayerPace, ALiveUdpSourceThatDoesNotPlaySaysWhy) {
    const std::string slices =
        pattern("slices.ts", 25, 0, 250, 0,
                {"-g", "25", "-bf", "0", "-pix_fmt", "yuv420p", "-x264-params", "aud=1:sps-id=5",
                 "-bsf:v", "filter_units=remove_types=7-8", "-f", "mpegts"});
    ASSERT_FALSE(slices.empty());
    struct Row {
        std::vector<std::string> input;
        const char* why;
    };
    const std::vector<Row> rows = {
        {{"-f", "lavfi", "-i", "sine=frequency=440", "-c:a", "aac"}, "no video stream"},
        {{"-stream_loop", "-1", "-i", slices, "-c", "copy"},
         "format not playable (no picture size)"},
    };
    std::vector<std::string> urls;
    for (size_t i = 0; i < rows.size(); i++) {
        const std::string port = std::to_string(5000 + i);
        std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-re"};
        args.insert(args.end(), rows[i].input.begin(), rows[i].input.end());
        args.insert(args.end(),
                    {"-f", "mpegts", "udp://" + dec->ip() + ":" + port + "?pkt_size=1316"});
        auto source = src->start("/usr/bin/ffmpeg", args);
        ASSERT_TRUE(source);
        helpers.push_back(std::move(source));
        urls.push_back("udp://0.0.0.0:" + port);
    }
    startDecoder(urls, k1080P60);
    ASSERT_TRUE(sock->sendTo(dec->ip(), 8888, "config qel set split params " + dec->ip() + " 4 0"));
    ASSERT_TRUE(sock->receiveMatching("set split params", 5s));
    auto line = [&](size_t i) {
        return "stream " + std::to_string(i) + " " + urls[i] + ": " + rows[i].why + "\n";
    };
    auto allSaid = [&] {
        for (size_t i = 0; i < rows.size(); i++)
            if (count(line(i)) == 0) return false;
        return true;
    };
    const auto until = Clock::now() + 60s;
    while (!allSaid() && Clock::now() < until) std::this_thread::sleep_for(300ms);
    for (size_t i = 0; i < rows.size(); i++) EXPECT_GE(count(line(i)), 1u) << line(i) << log();
    EXPECT_EQ(count("open timed out"), 0u) << log();
}

// A window's URL changed four times, to sources that play and to one that does not: each
// change gives at most one line, every line names window 0 (its standby slot played every
// second source), and none says the window has no decode channel.
TEST_F(PlayerPace, UrlChangesGiveOneTrueLineEach) {
    auto source = liveSource(25, {dec->ip() + ":5000", dec->ip() + ":5001"});
    ASSERT_TRUE(source);
    startDecoder({"udp://0.0.0.0:5000"}, k1080P60);
    const Rect w = windowRect(0);
    ASSERT_GT(w.w, 0);
    ASSERT_TRUE(firstPicture(w, 40s)) << log();
    const std::string missing = src->path("/missing.ts");
    const std::vector<std::string> urls = {"udp://0.0.0.0:5001", missing, "udp://0.0.0.0:5000",
                                           "udp://0.0.0.0:5001"};
    for (const std::string& url : urls) {
        ASSERT_TRUE(
            sock->sendTo(dec->ip(), 8888, "config qel set url params " + dec->ip() + " 0 " + url));
        ASSERT_TRUE(sock->receiveMatching("set url params", 5s));
        if (url == missing) {
            const auto until = Clock::now() + 30s;
            while (count("stream 0 " + missing + ": ") == 0 && Clock::now() < until)
                std::this_thread::sleep_for(300ms);
        } else {
            ASSERT_TRUE(firstPicture(w, 40s)) << log();
            std::this_thread::sleep_for(12s);  // more passes of the main loop and loss checks
        }
    }
    EXPECT_EQ(count("has no decode channel"), 0u) << log();
    for (int slot = 1; slot <= 17; slot++)
        EXPECT_EQ(count("stream " + std::to_string(slot) + " "), 0u) << slot << log();
    // The source that does not open said so once; the next one's playing said once after it.
    EXPECT_EQ(count("stream 0 " + missing + ": "), 1u) << log();
    EXPECT_EQ(count("stream 0 udp://0.0.0.0:5000: plays\n"), 1u) << log();
    source->stop();
}

// The newest segment a playlist file lists ("" for none).
std::string newestSegment(const std::string& playlist) {
    std::ifstream in(playlist);
    std::string line, newest;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') newest = line;
    return newest;
}

// Sources that deliver a segment or a block at a time, live: HLS with 1 s segments in a sliding
// window, HLS with 2 s segments in an EVENT playlist, MPEG-TS over HTTP from a server that
// writes what came in each second at its end, and HLS with 10 s segments joined with six listed
// (the three it starts with, 30 s, were played as a file, 31-36 s behind). Every
// picture shows (85 % and more of the source's under the sanitizers), at most two segments or
// blocks and a second behind (a playlist's at most as far behind as ffmpeg shows a segment's
// first picture and 1.5 s), and the source is never reopened between segments. Read as they
// arrived, each segment or block rushed by and its newest picture stood for its length (10-30 %
// shown), and the loss check stopped the reader between segments.
struct SegmentCase {
    const char* name;
    int segment;           // seconds
    const char* playlist;  // "" for TS over HTTP in blocks
    int listed;            // segments listed when the decoder joins
    double maxLag;         // seconds behind the source at most
};
void PrintTo(const SegmentCase& c, std::ostream* os) {
    *os << c.name;
}

class PlayerPaceSegments : public PlayerPace, public ::testing::WithParamInterface<SegmentCase> {};

TEST_P(PlayerPaceSegments, EveryPictureShowsASegmentBehind) {
    const SegmentCase& c = GetParam();
    constexpr int kFps = 25;
    std::unique_ptr<HttpLiveRelay> relay;
    std::vector<std::string> args = screenreader::liveSourceArgs(kFps, {"127.0.0.1:6000"});
    std::string url = "http://" + src->ip() + ":8090/live.ts";
    if (*c.playlist != '\0') {
        const std::string dir = src->path("/www");
        std::filesystem::create_directories(dir);
        args.resize(args.size() - 3);  // "-f tee OUT"
        const std::string seg = std::to_string(c.segment);
        for (const char* a : {"-f", "hls", "-hls_time", seg.c_str(), "-hls_list_size", "6"})
            args.push_back(a);
        if (std::string(c.playlist) == "event") {
            args.insert(args.end(), {"-hls_playlist_type", "event"});
        } else {
            args.insert(args.end(), {"-hls_flags", "delete_segments"});
        }
        // Key pictures at the segments' starts, as encoders for HLS make them.
        for (size_t i = 0; i + 1 < args.size(); i++)
            if (args[i] == "-g") args[i + 1] = std::to_string(kFps * c.segment);
        args.push_back(dir + "/live.m3u8");
        ASSERT_NO_FATAL_FAILURE(serve(dir, false));
        url = "http://" + src->ip() + ":8080/live.m3u8";
    } else {
        relay =
            std::make_unique<HttpLiveRelay>(*src, 6000, 8090, 0s, std::chrono::seconds(c.segment));
        ASSERT_TRUE(relay->ok());
    }
    auto source = src->start("/usr/bin/ffmpeg", args);
    ASSERT_TRUE(source);
    ASSERT_TRUE(source->waitForStdout("frame=", 20s)) << source->output();
    const Wall::time_point origin =
        screenreader::sourceOrigin(source->stdoutText(), Wall::now(), kFps);
    std::this_thread::sleep_for(std::chrono::seconds(c.listed * c.segment + 1));
    double maxLag = c.maxLag;
    if (*c.playlist != '\0') {
        // A player reloads a live playlist a segment's time after it read it first, so each
        // segment comes to it as late after the segment was made as its join came after the
        // newest one listed then (to ffmpeg as to the decoder). ffmpeg shows a segment's
        // first picture that late and a segment behind; the decoder does it as well, at most
        // half a second later and a second for the screen's sampling on a busy machine.
        const std::string playlist = src->path("/www/live.m3u8");
        const std::string before = newestSegment(playlist);
        const auto until = Clock::now() + std::chrono::seconds(2 * c.segment + 5);
        while (newestSegment(playlist) == before && Clock::now() < until)
            std::this_thread::sleep_for(20ms);
        const auto listed = Clock::now();
        startDecoder({url}, k1080P50);
        ASSERT_TRUE(helpers.back()->waitForStderr("GET /live.m3u8", 40s)) << log();
        const double late =
            std::fmod(std::chrono::duration<double>(Clock::now() - listed).count(), c.segment);
        maxLag = std::min(maxLag, c.segment + late + 0.5 + 1.0);
        printf("%s: joined %.2f s after a segment came\n", c.name, late);
    } else {
        startDecoder({url}, k1080P50);
    }
    const Rect w = windowRect(0);
    ASSERT_GT(w.w, 0);
    ASSERT_TRUE(firstPicture(w, 40s)) << log();
    std::this_thread::sleep_for(std::chrono::seconds(3 * c.segment + 2));
    const Watched seen = watch(w, origin, kFps, 10s);
    printf("%s: %.0f %% of the pictures shown, %.2f s behind\n", c.name, 100 * seen.share,
           seen.lag);
    EXPECT_GE(seen.share, 0.85) << log();
    EXPECT_LE(seen.lag, maxLag) << log();
    source->stop();
}

INSTANTIATE_TEST_SUITE_P(Sources, PlayerPaceSegments,
                         ::testing::Values(SegmentCase{"HlsSliding1s", 1, "sliding", 3, 3.0},
                                           SegmentCase{"HlsEvent2s", 2, "event", 3, 5.0},
                                           SegmentCase{"TsInBlocksOf1s", 1, "", 3, 3.0},
                                           SegmentCase{"HlsSliding10s", 10, "sliding", 6, 21.0}),
                         [](const ::testing::TestParamInfo<SegmentCase>& i) {
                             return std::string(i.param.name);
                         });

// Recordings that say nothing of their length or their time: a TS on a web server that takes
// no ranges, an MP4 served chunked, and raw H.264 files (no container, no stamps) of 25 and 50
// pictures a second from a path; a TS whose stamps cross their wrap at its start (its first
// ones below zero). Each plays at 1x with every picture, says when it ends, and starts again
// within 2 s. Read as they came, each rushed through in a third of its time; the TS across the
// wrap started again a second in. An MKV from a web server that takes no ranges cannot go back
// to its start: at its end the loss picture shows and it is opened again, never showing its
// last seconds again, and its end is said once; its start shows again within 2 s (the loss
// picture showed 5-8.5 s, until the loss check had it opened again). Past the input's read buffer
// (a cluster a second, its index at its end), its seek back gives no error and lands on the last
// clusters still buffered: 10 s showed their last 4 s again, then froze their last picture 5 s with
// no loss picture; 3 s showed their last second again (within 2 s of their start, but past half of
// it). A recording written from between key pictures (its first 3 s of pictures wait for a key
// picture) goes back to its first key picture: an MKV's seek lands there, a good seek that was
// taken for one that missed; an MP4 has no key picture at or before its start to seek to. Both were
// opened again, their start 10 s after their end.
struct RecordingCase {
    const char* name;
    const char* file;
    bool chunked;  // over HTTP chunked; false: over Python's server, or a path when not HTTP
    bool http;
    int fps;
    const char* more;  // more encoding options, space-separated
    bool reopened;     // the input cannot go back: opened again, the loss picture between
    int seconds = 10;  // its length as encoded
    // Frames cut from its head by a copy that keeps the pictures before the next key picture
    // (as a recorder joining a camera writes them), and the first frame it shows.
    int cut = 0, firstShown = 0;
};
void PrintTo(const RecordingCase& c, std::ostream* os) {
    *os << c.name;
}

// A steady rate, filled where the pictures need less: 125 kB for the 10 s.
constexpr const char* kSteady100k =
    "-b:v 100k -minrate 100k -maxrate 100k -bufsize 100k -x264-params nal-hrd=cbr:filler=1";
// 3 s with a key picture every 12 pictures: 110 kB.
constexpr const char* kShort300k =
    "-g 12 -b:v 300k -minrate 300k -maxrate 300k -bufsize 300k -x264-params nal-hrd=cbr:filler=1";

class PlayerPaceRecording : public PlayerPace,
                            public ::testing::WithParamInterface<RecordingCase> {};

TEST_P(PlayerPaceRecording, PlaysWholeAt1xAndAgain) {
    const RecordingCase& c = GetParam();
    const int kFps = c.fps, kFrames = c.seconds * c.fps;
    const std::string dir = src->path("/www");
    std::filesystem::create_directories(dir);
    std::vector<std::string> more = {"-g", "25", "-bf", "0", "-pix_fmt", "yuv420p"};
    std::istringstream extra(c.more);
    for (std::string word; extra >> word;) more.push_back(word);
    if (std::string(c.file).find(".mp4") != std::string::npos)
        more.insert(more.end(), {"-movflags", "+faststart"});
    const std::string file = pattern(std::string("www/") + c.file, kFps, 0, kFrames, 0, more);
    ASSERT_FALSE(file.empty());
    if (c.cut > 0) {
        const std::string whole = src->path("/whole-") + c.file;
        std::filesystem::rename(file, whole);
        char from[32];
        snprintf(from, sizeof from, "%.3f", static_cast<double>(c.cut) / kFps);
        std::string out;
        ASSERT_EQ(qeltest::runCommand({"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error",
                                       "-i", whole, "-ss", from, "-c", "copy", "-copyinkf", file},
                                      &out),
                  0)
            << out;
    }
    // Up to its start again a picture of its first 2 s (its first half when it is shorter)
    // shows; after the loss picture, never one after those.
    const int start = c.firstShown, again0 = start + std::min(2 * kFps, (kFrames - start) / 2);
    const auto watched = std::chrono::milliseconds(std::min(6000, 500 * (kFrames - start) / kFps));
    std::string url = file;
    if (c.http) {
        ASSERT_NO_FATAL_FAILURE(serve(dir, c.chunked));
        url = "http://" + src->ip() + ":8080/" + c.file;
    }
    startDecoder({url}, k1080P50);
    const Rect w = windowRect(0);
    ASSERT_GT(w.w, 0);
    ASSERT_TRUE(firstPicture(w, 40s)) << log();
    // Frame numbers over 6 s of the first pass (its first half when it is shorter), and the
    // pictures the channel showed meanwhile.
    const ChannelCount a = channel0();
    Wall::time_point at0, at1;
    const long n0 = readFrame(w, &at0);
    std::this_thread::sleep_for(watched);
    const long n1 = readFrame(w, &at1);
    const ChannelCount b = channel0();
    ASSERT_GE(n0, 0);
    ASSERT_GT(n1, n0) << log();
    const double rate = static_cast<double>(n1 - n0) / kFps / seconds(at1 - at0);
    const double share =
        a.creations == b.creations ? static_cast<double>(b.shown - a.shown) / (n1 - n0) : 0;
    const std::string ended = "stream 0 " + url + ": ended\n";
    auto until = Clock::now() + 20s;
    while (count(ended) == 0 && Clock::now() < until) std::this_thread::sleep_for(50ms);
    ASSERT_GE(count(ended), 1u) << log();
    const auto endedAt = Clock::now();
    // Up to its start again: the loss picture, never its last seconds again.
    long again = -1;
    bool logo = false, endAgain = false;
    until = endedAt + (c.reopened ? 20s : 10s);
    while (Clock::now() < until) {
        client->snapshot();  // the screen file written afresh
        logo = logo || showsLogo(w);
        Wall::time_point at;
        const long n = shownFrame(w, &at);
        if (n >= start && n < again0) {
            again = n;
            break;
        }
        endAgain = endAgain || (logo && n >= again0);
        std::this_thread::sleep_for(100ms);
    }
    const double gap = seconds(Clock::now() - endedAt);
    const size_t ends = count(ended);
    printf("%s: %.2fx, %.0f %% of the pictures shown, picture %ld %.1f s after the end, %zu ends\n",
           c.name, rate, 100 * share, again, gap, ends);
    if (watched >= 3s) {
        // (A shorter file's pace is printed: a second and a half is too short to tell on a
        // busy machine.)
        EXPECT_NEAR(rate, 1.0, 0.2) << log();
        EXPECT_GE(share, 0.85) << log();
    }
    EXPECT_GE(again, 0) << log();
    EXPECT_FALSE(endAgain) << log();
    EXPECT_EQ(ends, 1u) << log();
    if (c.reopened) {
        EXPECT_TRUE(logo) << log();
    }
    // (Opened again, 1.1-1.3 s here; a second more for a busy machine's open and probe, far
    // under the loss check's 5-10 s.)
    EXPECT_LE(gap, c.reopened ? 3.0 : 2.0) << log();
}

INSTANTIATE_TEST_SUITE_P(
    Sources, PlayerPaceRecording,
    ::testing::Values(RecordingCase{"TsWithoutRanges", "rec.ts", false, true, 25, "", false},
                      RecordingCase{"Mp4Chunked", "rec.mp4", true, true, 25, "", false},
                      RecordingCase{"RawH264", "rec.h264", false, false, 25, "", false},
                      RecordingCase{"RawH264At50", "rec50.h264", false, false, 50, "", false},
                      RecordingCase{"TsAcrossTheWrap", "wrap.ts", false, false, 25,
                                    "-bf 2 -output_ts_offset 95442.3", false},
                      RecordingCase{"MkvWithoutRanges", "rec.mkv", false, true, 25, "", true},
                      RecordingCase{"MkvPastItsBufferWithoutRanges", "rec100.mkv", false, true, 25,
                                    kSteady100k, true},
                      RecordingCase{"ShortMkvPastItsBufferWithoutRanges", "short.mkv", false, true,
                                    25, kShort300k, true, 3},
                      RecordingCase{"MkvFromBetweenKeyPictures", "cut.mkv", false, false, 25,
                                    "-g 125", false, 14, 50, 125},
                      RecordingCase{"Mp4FromBetweenKeyPictures", "cut.mp4", false, false, 25,
                                    "-g 125", false, 14, 50, 125}),
    [](const ::testing::TestParamInfo<RecordingCase>& i) { return std::string(i.param.name); });

class PlayerPaceJoin : public PlayerPace, public ::testing::WithParamInterface<int> {};

// A camera with a long key-picture interval (10, 20 and 30 s; cameras use 20-60 s), joined
// between key pictures: the decoder says it waits for a key picture, shows the loss picture,
// and shows the camera within 2 s of its key picture, never saying it is not playable. Its open
// gave up after 3 s, again every 5 s, each time before the key picture, and said "format not
// playable"; a wait of 12 s for the key picture after the open gave up on the 30 s interval
// (the open itself takes some of a shorter one) and said it was not playable.
TEST_P(PlayerPaceJoin, ALongGopCameraJoinedBetweenKeyPicturesShowsAtItsKeyPicture) {
    constexpr int kFps = 25;
    const int kGop = GetParam();
    const std::string file =
        pattern("gop.ts", kFps, 0, 2 * kGop * kFps, 0,
                {"-g", std::to_string(kGop * kFps), "-keyint_min", std::to_string(kGop * kFps),
                 "-sc_threshold", "0", "-bf", "0", "-pix_fmt", "yuv420p", "-f", "mpegts"});
    ASSERT_FALSE(file.empty());
    auto source =
        src->start("/usr/bin/ffmpeg",
                   {"-hide_banner", "-loglevel", "error", "-re", "-stream_loop", "-1", "-i", file,
                    "-c", "copy", "-f", "mpegts", "udp://" + dec->ip() + ":5000?pkt_size=1316"});
    ASSERT_TRUE(source);
    const auto started = Clock::now();
    std::this_thread::sleep_for(2s);  // joined 2 s after a key picture
    const std::string url = "udp://0.0.0.0:5000";
    startDecoder({url}, k1080P50);
    const Rect w = windowRect(0);
    ASSERT_GT(w.w, 0);
    ASSERT_TRUE(firstPicture(w, std::chrono::seconds(kGop + 20))) << log();
    const double shownAt = seconds(Clock::now() - started);
    printf("%d s key-picture interval: first picture %.1f s after the source began\n", kGop,
           shownAt);
    // The key picture comes one interval in; shown within 2 s of it.
    EXPECT_LE(shownAt, kGop + 2.5) << log();
    EXPECT_GE(count("stream 0 " + url + ": waits for a key picture\n"), 1u) << log();
    EXPECT_EQ(count("not playable"), 0u) << log();
    EXPECT_EQ(count("timed out"), 0u) << log();
    EXPECT_EQ(count("do not decode"), 0u) << log();
    source->stop();
}

INSTANTIATE_TEST_SUITE_P(KeyIntervals, PlayerPaceJoin, ::testing::Values(10, 20, 30),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return "Every" + std::to_string(i.param) + "s";
                         });

// A camera that sends live MPEG-TS over HTTP with "Content-Length: 2147483647" and
// "Accept-Ranges: bytes", answering every request, a range too, with its live stream: it is
// shown live, as ffmpeg shows it.
TEST_F(PlayerPace, ACameraThatGivesItselfALengthIsShownLive) {
    constexpr int kFps = 25;
    HttpLiveRelay relay(*src, 6000, 8090, 1s, 0s, true);
    ASSERT_TRUE(relay.ok());
    auto source = liveSource(kFps, {"127.0.0.1:6000"});
    ASSERT_TRUE(source);
    const Wall::time_point origin =
        screenreader::sourceOrigin(source->stdoutText(), Wall::now(), kFps);
    std::this_thread::sleep_for(2s);
    startDecoder({"http://" + src->ip() + ":8090/live.ts"}, k1080P50);
    const Rect w = windowRect(0);
    ASSERT_GT(w.w, 0);
    ASSERT_TRUE(firstPicture(w, 30s)) << log();
    std::this_thread::sleep_for(4s);
    const Watched seen = watch(w, origin, kFps, 6s);
    printf("camera with a fixed length: %.0f %% of the pictures shown, %.2f s behind\n",
           100 * seen.share, seen.lag);
    EXPECT_GE(seen.share, 0.85) << log();
    EXPECT_LE(seen.lag, 1.5) << log();
    source->stop();
}

// A live relay over HTTP that restarts: it ends every chunked body cleanly, sends each new client
// its last 2 s first, and then stalls 3 s. Read again after its end, it is live as its open says:
// at its edge again within seconds, and the stall moves it no further behind. It was read again as
// a recording: 2 s behind for good, and each stall added its length.
TEST_F(PlayerPace, ALiveRelayThatRestartsIsAtItsEdgeAgain) {
    constexpr int kFps = 25;
    HttpLiveRelay relay(*src, 6000, 8090, 2s, 0s, false, true);
    ASSERT_TRUE(relay.ok());
    auto source = liveSource(kFps, {"127.0.0.1:6000"});
    ASSERT_TRUE(source);
    const Wall::time_point origin =
        screenreader::sourceOrigin(source->stdoutText(), Wall::now(), kFps);
    std::this_thread::sleep_for(3s);
    const std::string url = "http://" + src->ip() + ":8090/live.ts";
    startDecoder({url}, k1080P50);
    const Rect w = windowRect(0);
    ASSERT_GT(w.w, 0);
    ASSERT_TRUE(firstPicture(w, 30s)) << log();
    std::this_thread::sleep_for(6s);
    const double before = median(lags(w, origin, kFps, 4s));
    relay.endClients();
    std::this_thread::sleep_for(8s);
    const Watched again = watch(w, origin, kFps, 4s);
    relay.hold(true);
    std::this_thread::sleep_for(3s);
    relay.hold(false);
    std::this_thread::sleep_for(6s);
    const Watched stalled = watch(w, origin, kFps, 4s);
    printf(
        "relay restarted: %.2f s behind before, %.2f s after (%.0f %% of the pictures), %.2f s "
        "after a 3-s stall (%.0f %%)\n",
        before, again.lag, 100 * again.share, stalled.lag, 100 * stalled.share);
    EXPECT_EQ(count("stream 0 " + url + ": ended\n"), 1u) << log();
    EXPECT_LE(again.lag, before + 0.5) << log();
    EXPECT_LE(stalled.lag, before + 0.5) << log();
    EXPECT_GE(again.share, 0.85) << log();
    EXPECT_GE(stalled.share, 0.85) << log();
    source->stop();
}

// A live RTSP camera (GStreamer's server relaying the live pattern) stopped and started again:
// read again after its end, it is live as its open says, at its edge again as before. It was
// read again as a recording: 1.6 s behind for good.
TEST_F(PlayerPace, ALiveRtspCameraThatRestartsIsAtItsEdgeAgain) {
    constexpr int kFps = 25;
    std::vector<std::string> args = screenreader::liveSourceArgs(kFps, {"127.0.0.1:6000"});
    // Each picture one slice, as a camera sends it (the relay passes several on torn).
    args.insert(std::find(args.begin(), args.end(), "-bf"), {"-x264-params", "sliced-threads=0"});
    auto source = src->start("/usr/bin/ffmpeg", args);
    ASSERT_TRUE(source);
    ASSERT_TRUE(source->waitForStdout("frame=", 20s)) << source->output();
    const Wall::time_point origin =
        screenreader::sourceOrigin(source->stdoutText(), Wall::now(), kFps);
    auto server = rtspServer("", {"--udp", "6000"});
    ASSERT_TRUE(server);
    startDecoder({rtspUrl()}, k1080P50);
    const Rect w = windowRect(0);
    ASSERT_GT(w.w, 0);
    ASSERT_TRUE(firstPicture(w, 30s)) << log();
    std::this_thread::sleep_for(4s);
    const double before = median(lags(w, origin, kFps, 4s));
    server->stop();
    server = rtspServer("", {"--udp", "6000"});
    ASSERT_TRUE(server);
    helpers.push_back(std::move(server));
    std::this_thread::sleep_for(8s);
    const Watched again = watch(w, origin, kFps, 6s);
    printf("camera restarted: %.2f s behind before, %.2f s after (%.0f %% of the pictures)\n",
           before, again.lag, 100 * again.share);
    EXPECT_LE(again.lag, before + 0.5) << log();
    EXPECT_GE(again.share, 0.85) << log();
    source->stop();
}

// A relay that sends a new client the last seconds of a camera at once, then the camera as it
// comes: within seconds the decoder is as close to the camera as ffmpeg (0.44 s) and shows
// every picture. 12 s of a 6.6 Mbit/s camera filled the read-ahead, which was taken for a file:
// 13.9 s behind; 25 s of it (more than the read-ahead holds, longer than 20 s) was held up to
// the read-ahead's bound, read at 1x behind it and taken for a file: 25.2 s behind for good;
// 6 s at 25 Mbit/s (18.75 MB, more than the read-ahead's 16 MiB) the same: 6.0 s behind.
struct BurstCase {
    const char* name;
    int seconds;  // the burst
    int kbits;    // the camera's rate
    // The camera's picture size, the pattern scaled to it (none: the pattern's 320x240). A
    // channel's stream buffer holds a picture's worth of bytes (width x height x 1.5), as the
    // box's decoder does: 25 Mbit/s of 320x240 pictures (125 kB each with its filler, more
    // than the picture itself) is refused there and shows nothing; a camera at that rate
    // sends larger pictures.
    const char* scale = nullptr;
};
void PrintTo(const BurstCase& c, std::ostream* os) {
    *os << c.name;
}

class PlayerPaceBurst : public PlayerPace, public ::testing::WithParamInterface<BurstCase> {};

TEST_P(PlayerPaceBurst, ARelaysStartBurstIsCaughtUp) {
    const BurstCase& c = GetParam();
    constexpr int kFps = 25;
    HttpLiveRelay relay(*src, 6000, 8090, std::chrono::seconds(c.seconds));
    ASSERT_TRUE(relay.ok());
    std::vector<std::string> args = screenreader::liveSourceArgs(kFps, {"127.0.0.1:6000"});
    const std::string rate = std::to_string(c.kbits) + "k";
    for (size_t i = 0; c.scale != nullptr && i + 1 < args.size(); i++)
        if (args[i] == "-vf") args[i + 1] += std::string(",scale=") + c.scale;
    for (size_t i = 0; i < args.size(); i++)
        if (args[i] == "-tune") {
            args.insert(args.begin() + static_cast<long>(i) + 2,
                        {"-b:v", rate, "-minrate", rate, "-maxrate", rate, "-bufsize", "1M",
                         "-x264-params", "nal-hrd=cbr:filler=1"});
            break;
        }
    auto source = src->start("/usr/bin/ffmpeg", args);
    ASSERT_TRUE(source);
    ASSERT_TRUE(source->waitForStdout("frame=", 20s)) << source->output();
    const Wall::time_point origin =
        screenreader::sourceOrigin(source->stdoutText(), Wall::now(), kFps);
    std::this_thread::sleep_for(std::chrono::seconds(c.seconds + 1));
    startDecoder({"http://" + src->ip() + ":8090/live.ts"}, k1080P50);
    const Rect w = windowRect(0);
    ASSERT_GT(w.w, 0);
    ASSERT_TRUE(firstPicture(w, 30s)) << log();
    std::this_thread::sleep_for(8s);
    const Watched seen = watch(w, origin, kFps, 8s);
    printf(
        "relay with a %d s start burst at %d kbit/s: %.0f %% of the pictures shown, %.2f s "
        "behind\n",
        c.seconds, c.kbits, 100 * seen.share, seen.lag);
    EXPECT_GE(seen.share, 0.85) << log();
    EXPECT_LE(seen.lag, 1.5) << log();
    source->stop();
}

INSTANTIATE_TEST_SUITE_P(Bursts, PlayerPaceBurst,
                         ::testing::Values(BurstCase{"Of12sAt6600k", 12, 6600},
                                           BurstCase{"Of25sAt6600k", 25, 6600},
                                           BurstCase{"Of6sAt25000k", 6, 25000, "1280:720"}),
                         [](const ::testing::TestParamInfo<BurstCase>& i) {
                             return std::string(i.param.name);
                         });

// Recordings over HTTP from servers that give their length, behind links 1.2-1.3x as fast as
// the recording: each plays at 1x with every picture, pass after pass, its end said once and
// its start shown again within 2 s. They played at the delivery's pace, dropping pictures:
// taken for live sources, as anything over HTTP that came under 1.5x (a 30-s MP4 at a camera's
// rate at 1.25x, its end 5 s early; a 10-s one is mostly over before it is told); the TS
// without ranges stopped playing after its first end (fragments between loss pictures).
struct FasterCase {
    const char* name;
    const char* file;
    bool ranges;
    double factor;
    int ends;
    int seconds = 10;       // its length
    const char* more = "";  // how it is encoded
    int burst = 0;          // the seconds its server sends at once first
    // Its first heavySeconds encoded so (a heavy start), the rest as `more`.
    int heavySeconds = 0;
    const char* heavy = "";
    int span = 4;  // the seconds each pass is watched from its start
};
void PrintTo(const FasterCase& c, std::ostream* os) {
    *os << c.name;
}

// A camera's steady 2 Mbit/s (filled where the pictures need less): 7.5 MB for 30 s.
constexpr const char* kCamera2M =
    "-b:v 2M -minrate 2M -maxrate 2M -bufsize 2M -x264-params nal-hrd=cbr:filler=1";

class PlayerPaceFaster : public PlayerPace, public ::testing::WithParamInterface<FasterCase> {};

TEST_P(PlayerPaceFaster, ARecordingPlaysAt1xPassAfterPass) {
    const FasterCase& c = GetParam();
    constexpr int kFps = 25;
    const int kSeconds = c.seconds;
    const std::string dir = src->path("/www");
    std::filesystem::create_directories(dir);
    const std::vector<std::string> base = {"-g", "25", "-bf", "0", "-pix_fmt", "yuv420p"};
    auto encoding = [&](const char* words) {
        std::vector<std::string> more = base;
        std::istringstream extra(words);
        for (std::string word; extra >> word;) more.push_back(word);
        if (std::string(c.file).find(".mp4") != std::string::npos)
            more.insert(more.end(), {"-movflags", "+faststart"});
        return more;
    };
    const int light = c.heavySeconds * kFps;
    const std::string file = pattern(std::string("www/") + c.file, kFps, light,
                                     kSeconds * kFps - light, 0, encoding(c.more));
    ASSERT_FALSE(file.empty());
    if (c.heavySeconds > 0) {
        // The heavy start, then the rest with its own stamps: one TS, its stamps running on.
        const std::string head = pattern("head.ts", kFps, 0, light, 0, encoding(c.heavy));
        ASSERT_FALSE(head.empty());
        std::ifstream a(head, std::ios::binary), b(file, std::ios::binary);
        std::stringstream whole;
        whole << a.rdbuf() << b.rdbuf();
        a.close();
        b.close();
        std::ofstream(file, std::ios::binary | std::ios::trunc) << whole.str();
    }
    ASSERT_NO_FATAL_FAILURE(serveAt(dir, c.factor, kSeconds, c.ranges, 0, c.burst));
    const std::string url = "http://" + src->ip() + ":8080/" + c.file;
    startDecoder({url}, k1080P50);
    const Rect w = windowRect(0);
    ASSERT_GT(w.w, 0);
    ASSERT_TRUE(firstPicture(w, 40s)) << log();
    expectPasses(c.name,
                 watchPasses(w, url, kFps, kSeconds * kFps, c.ends, std::chrono::seconds(c.span)),
                 c.ends);
}

// A camera's 1.9 Mbit/s, and 1 Mbit/s: a recording with its first 8 s at the one and 12 s at
// the other, served at 1.4x its average rate, comes at its own pace for its first 8 s.
constexpr const char* kHeavy1900k =
    "-b:v 1900k -minrate 1900k -maxrate 1900k -bufsize 1M -x264-params nal-hrd=cbr:filler=1";
constexpr const char* kLight1000k =
    "-b:v 1000k -minrate 1000k -maxrate 1000k -bufsize 1M -x264-params nal-hrd=cbr:filler=1";

INSTANTIATE_TEST_SUITE_P(
    Links, PlayerPaceFaster,
    ::testing::Values(
        FasterCase{"TsWithRangesAt1_3x", "rec.ts", true, 1.3, 1},
        FasterCase{"Mp4WithRangesAt1_2x", "rec.mp4", true, 1.2, 1},
        FasterCase{"Mp4Of30sWithRangesAt1_2x", "rec.mp4", true, 1.2, 1, 30, kCamera2M},
        FasterCase{"TsWithoutRangesAt1_3x", "rec.ts", false, 1.3, 2},
        // A server that honours ranges declares a recording, however it delivers:
        // these were taken for live once they came at 1x for 5 s, and skipped.
        FasterCase{"VbrWithRangesHeavyStartAt1_4x", "rec.ts", true, 1.4, 1, 20, kLight1000k, 0, 8,
                   kHeavy1900k, 8},
        FasterCase{"WithRanges3sAtOnceThen1x", "rec.ts", true, 1.0, 1, 20, kCamera2M, 3, 0, "", 8}),
    [](const ::testing::TestParamInfo<FasterCase>& i) { return std::string(i.param.name); });

// A recording of 30 s sent chunked at full speed, more than the read-ahead holds of a source that
// says nothing of itself: each pass, its open's too, is told a file by its delivery and plays
// whole at 1x from its start.
TEST_F(PlayerPace, ALongChunkedRecordingPlaysWholePassAfterPass) {
    constexpr int kFps = 25, kSeconds = 30;
    const std::string dir = src->path("/www");
    std::filesystem::create_directories(dir);
    ASSERT_FALSE(pattern("www/rec.ts", kFps, 0, kSeconds * kFps, 0,
                         {"-g", "25", "-bf", "0", "-pix_fmt", "yuv420p"})
                     .empty());
    ASSERT_NO_FATAL_FAILURE(serve(dir, true));
    const std::string url = "http://" + src->ip() + ":8080/rec.ts";
    startDecoder({url}, k1080P50);
    const Rect w = windowRect(0);
    ASSERT_GT(w.w, 0);
    ASSERT_TRUE(firstPicture(w, 40s)) << log();
    expectPasses("long chunked recording", watchPasses(w, url, kFps, kSeconds * kFps, 1, 4s), 1);
}

// An HLS EVENT playlist (2 s segments) joined while it is made, which then ends: after its end
// it is replayed whole at 1x from its start. Its replay was taken for the live playlist it had
// been, and skipped to its newest pictures.
TEST_F(PlayerPace, AnEventPlaylistThatEndsIsReplayedWholeAt1x) {
    constexpr int kFps = 25, kSegment = 2, kSeconds = 20;
    const std::string dir = src->path("/www");
    std::filesystem::create_directories(dir);
    std::vector<std::string> args = screenreader::liveSourceArgs(kFps, {});
    args.resize(args.size() - 3);  // "-f tee OUT"
    for (size_t i = 0; i + 1 < args.size(); i++)
        if (args[i] == "-g") args[i + 1] = std::to_string(kFps * kSegment);
    for (const std::string& a :
         {std::string("-t"), std::to_string(kSeconds), std::string("-f"), std::string("hls"),
          std::string("-hls_time"), std::to_string(kSegment), std::string("-hls_playlist_type"),
          std::string("event"), dir + "/live.m3u8"})
        args.push_back(a);
    ASSERT_NO_FATAL_FAILURE(serve(dir, false));
    auto source = src->start("/usr/bin/ffmpeg", args);
    ASSERT_TRUE(source);
    ASSERT_TRUE(source->waitForStdout("frame=", 20s)) << source->output();
    std::this_thread::sleep_for(8s);
    const std::string url = "http://" + src->ip() + ":8080/live.m3u8";
    startDecoder({url}, k1080P50);
    const Rect w = windowRect(0);
    ASSERT_GT(w.w, 0);
    ASSERT_TRUE(firstPicture(w, 40s)) << log();
    expectPasses("event playlist", watchPasses(w, url, kFps, kSeconds * kFps, 2, 4s), 2);
}

// A recording served over RTSP (GStreamer's server, which takes a seek), past three ends: each
// is said once, at its time, and shows the start again within 2 s. After a seek the input never
// reports its end: each end after the first stood still 8.5-9.6 s (its last picture, then the
// loss picture), unsaid, until the loss check opened the source again, and only that open's
// first end was said, 15-16 s after the pass's.
TEST_F(PlayerPace, ARecordingOverRtspIsSeenToEndEveryPass) {
    playOverRtsp("recording over RTSP", "rec.ts", 3);
}

// A recording over RTSP whose session gives its duration (an MP4: GStreamer's server gives its
// range's end) is one from its first packet: each pass whole at 1x, each end said at its time.
TEST_F(PlayerPace, ARecordingOverRtspThatGivesItsDurationPlaysWholeEveryPass) {
    playOverRtsp("recording with its duration over RTSP", "rec.mp4", 2);
}

}  // namespace

namespace {

// A recording replaced under its name while it plays is read anew at its next pass: the new
// one's pictures within 2 s of the end. The old one went on looping until the window's URL was
// sent again: a file renamed over it (the input still read the old one); an MP4 written anew in
// place or replaced on its server, with ranges or without (its seek back went by the old one's
// index into the new bytes: pictures that do not decode, or the old one's); a TS replaced on a
// server without ranges (the old one's pictures again). A TS written anew in place or on a
// server with ranges was read anew by its seek back to its first byte. The server sends at 2x
// the recording's rate, a slow link: fewer of its first bytes come than are asked for in the
// time the check waits. A new one of another picture size cannot go on in the channel set up for
// the old one: the window's source is opened again at once (it was left to the loss check, and
// showed 9.3 s after the end). On a server that answers each request later than the check
// waits, what the recording is now is not known at its end: sought back, its old index led into
// the new bytes and nothing decoded, the loss picture for good; it is opened again in place.
enum class Replace { RenamedOver, InPlace, OnServer };
struct ReplacedCase {
    const char* name;
    const char* file;
    Replace how;
    bool ranges = false;    // on the server: it takes ranges
    const char* size = "";  // the new one's picture size, when not the old one's
    double late = 0;        // the server answers each request this late (seconds)
};
void PrintTo(const ReplacedCase& c, std::ostream* os) {
    *os << c.name;
}

class PlayerPaceReplaced : public PlayerPace, public ::testing::WithParamInterface<ReplacedCase> {};

TEST_P(PlayerPaceReplaced, ARecordingReplacedWhileItPlaysIsReadAnew) {
    const ReplacedCase& c = GetParam();
    constexpr int kFps = 25, kFrames = 150, kFirst = 1000;
    const std::string dir = src->path("/www");
    std::filesystem::create_directories(dir);
    std::vector<std::string> more = {"-g", "25", "-bf", "0", "-pix_fmt", "yuv420p"};
    if (std::string(c.file).find(".mp4") != std::string::npos)
        more.insert(more.end(), {"-movflags", "+faststart"});
    const std::string file = pattern(std::string("www/") + c.file, kFps, 0, kFrames, 0, more);
    // The new one: other pictures (numbered from kFirst) with the same stamps.
    std::vector<std::string> freshMore = more;
    if (*c.size != 0) freshMore.insert(freshMore.end(), {"-s", c.size});
    const std::string fresh = pattern(std::string("fresh-") + c.file, kFps, kFirst, kFrames,
                                      static_cast<double>(kFirst) / kFps, freshMore);
    ASSERT_FALSE(file.empty() || fresh.empty());
    std::string url = file;
    if (c.how == Replace::OnServer) {
        ASSERT_NO_FATAL_FAILURE(serveAt(dir, 2.0, kFrames / kFps, c.ranges, c.late));
        url = "http://" + src->ip() + ":8080/" + c.file;
    }
    startDecoder({url}, k1080P50);
    const Rect w = windowRect(0);
    ASSERT_GT(w.w, 0);
    ASSERT_TRUE(firstPicture(w, 40s)) << log();
    if (c.how == Replace::InPlace) {
        // Truncated and written anew, as a copy over it does: the same file.
        struct stat before {
        }, after{};
        ASSERT_EQ(stat(file.c_str(), &before), 0);
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            << std::ifstream(fresh, std::ios::binary).rdbuf();
        ASSERT_EQ(stat(file.c_str(), &after), 0);
        ASSERT_EQ(after.st_ino, before.st_ino);
    } else {
        std::filesystem::rename(fresh, file);
    }
    const std::string ended = "stream 0 " + url + ": ended\n";
    auto until = Clock::now() + 20s;
    while (count(ended) == 0 && Clock::now() < until) std::this_thread::sleep_for(50ms);
    ASSERT_GE(count(ended), 1u) << log();
    const auto endedAt = Clock::now();
    long shown = -1;
    until = endedAt + 15s;
    while (Clock::now() < until && !(shown >= kFirst && shown < kFirst + 2 * kFps)) {
        client->snapshot();
        Wall::time_point at;
        shown = shownFrame(w, &at);
        std::this_thread::sleep_for(50ms);
    }
    const double gap = seconds(Clock::now() - endedAt);
    printf("%s: picture %ld %.1f s after the end\n", c.name, shown, gap);
    EXPECT_GE(shown, kFirst) << log();
    // (Opened again over the network, 1.2-1.7 s here; a second more for a busy machine's open
    // and probe, as for the recordings opened again above; the same for a window whose source
    // is opened again from the start.)
    // A slow server: the check's wait, its seek back (one late answer), 1.5 s of what that
    // gives seen not to decode and its open again (late answers too): 4.0 s here.
    const double within = c.late > 0 ? 6.0 : c.how == Replace::OnServer || *c.size != 0 ? 3.0 : 2.0;
    EXPECT_LE(gap, within) << log();
}

INSTANTIATE_TEST_SUITE_P(
    Replaced, PlayerPaceReplaced,
    ::testing::Values(
        ReplacedCase{"RenamedOver", "rec.ts", Replace::RenamedOver},
        ReplacedCase{"TsInPlace", "rec.ts", Replace::InPlace},
        ReplacedCase{"Mp4InPlace", "rec.mp4", Replace::InPlace},
        ReplacedCase{"TsOnAServerWithRanges", "rec.ts", Replace::OnServer, true},
        ReplacedCase{"Mp4OnAServerWithRanges", "rec.mp4", Replace::OnServer, true},
        ReplacedCase{"TsOnAServerWithoutRanges", "rec.ts", Replace::OnServer},
        ReplacedCase{"Mp4OnAServerWithoutRanges", "rec.mp4", Replace::OnServer},
        ReplacedCase{"OtherSizeRenamedOver", "rec.ts", Replace::RenamedOver, false, "640x480"},
        ReplacedCase{"Mp4OnASlowServer", "rec.mp4", Replace::OnServer, true, "", 0.6}),
    [](const ::testing::TestParamInfo<ReplacedCase>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// A relay in the source box serving the live TS ffmpeg sends to its UDP port 6000 over HTTP on
// port 8090, from each client's join on, with a length it never reaches (as some cameras give):
// when the file named by its third argument appears, it closes every connection short of it, as
// a camera or relay that restarts does, and says "cut".
constexpr const char* kCutRelay = R"(import os, select, socket, sys
udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
udp.bind(("127.0.0.1", 6000))
tcp = socket.socket()
tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
tcp.bind((sys.argv[1], int(sys.argv[2])))
tcp.listen(8)
clients = []
print("Serving HTTP", flush=True)
while True:
    ready = select.select([udp, tcp], [], [], 0.02)[0]
    if tcp in ready:
        c = tcp.accept()[0]
        c.settimeout(2)
        req = b""
        while b"\r\n\r\n" not in req:
            d = c.recv(4096)
            if not d:
                break
            req += d
        c.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: video/mp2t\r\nContent-Length: 2147483647\r\n\r\n")
        clients.append(c)
    if udp in ready:
        d = udp.recv(65536)
        for c in list(clients):
            try:
                c.sendall(d)
            except OSError:
                clients.remove(c)
                c.close()
    if os.path.exists(sys.argv[3]):
        os.remove(sys.argv[3])
        for c in clients:
            c.close()
        print("cut", len(clients), flush=True)
        clients = []
)";

// A live source over HTTP that gives itself a length, its connection closed short of it: its
// end is said with its reason at once, its last picture gives way to the loss picture or to the
// source again within 2 s, and it plays again. ffmpeg reports the short body as an error, and
// the read that failed ended the reader with nothing said: its last picture stood 9.1-9.6 s,
// until the loss check's second look found no packet.
TEST_F(PlayerPace, ALiveSourceWithALengthClosedShortIsSeenToEndAtOnce) {
    constexpr int kFps = 25;
    const std::string cut = src->path("/cut");
    auto relay = src->start("/usr/bin/python3", {"-u", "-c", kCutRelay, src->ip(), "8090", cut});
    ASSERT_TRUE(relay);
    ASSERT_TRUE(relay->waitForStdout("Serving HTTP", 10s)) << relay->output();
    qeltest::Process& cutter = *relay;
    helpers.push_back(std::move(relay));
    auto source = liveSource(kFps, {"127.0.0.1:6000"});
    ASSERT_TRUE(source);
    const std::string url = "http://" + src->ip() + ":8090/live.ts";
    startDecoder({url}, k1080P50);
    const Rect w = windowRect(0);
    ASSERT_GT(w.w, 0);
    ASSERT_TRUE(firstPicture(w, 30s)) << log();
    std::this_thread::sleep_for(6s);
    std::ofstream(cut) << "now";
    ASSERT_TRUE(cutter.waitForStdout("cut 1", 10s)) << cutter.output();
    // From the cut: how long one of the source's pictures stood still at most (the loss
    // picture standing while the source opens again is no frozen picture), and when the
    // end was said.
    const auto cutAt = Clock::now();
    const std::string ended = "stream 0 " + url + ": ended";
    double frozen = 0, said = -1;
    long last = -1;
    auto since = cutAt;
    while (Clock::now() < cutAt + 8s) {
        client->snapshot();
        Wall::time_point at;
        const long n = shownFrame(w, &at);
        const bool logo = n < 0 && showsLogo(w);
        if ((n >= 0 && n != last) || logo) {
            last = logo ? -1 : n;
            since = Clock::now();
        }
        if (last >= 0) frozen = std::max(frozen, seconds(Clock::now() - since));
        if (said < 0 && count(ended) > 0) said = seconds(Clock::now() - cutAt);
        std::this_thread::sleep_for(50ms);
    }
    // And it plays again, its pictures moving.
    Wall::time_point a0, a1;
    const long n0 = readFrame(w, &a0);
    std::this_thread::sleep_for(1s);
    client->snapshot();
    const long n1 = readFrame(w, &a1);
    printf(
        "live source with a length closed short: said %.1f s after, a picture still %.1f s "
        "at most, then pictures %ld, %ld\n",
        said, frozen, n0, n1);
    EXPECT_GE(said, 0) << log();
    EXPECT_LE(said, 2.0) << log();
    EXPECT_LE(frozen, 2.0) << log();
    EXPECT_GE(n0, 0) << log();
    EXPECT_GT(n1, n0) << log();
    source->stop();
}

}  // namespace
