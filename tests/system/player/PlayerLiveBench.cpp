// player_live_bench: how far behind a live source the decoder's picture is, and how fast it
// plays a file, each beside ffmpeg on the same stream (printed, never asserted; run by
// "scripts/bench-player live|stall|rates|file|http|rtsp|hls|blocks|gop|join" as root).
//   player_live_bench [SECONDS]             60 fps on 1080P60 after SECONDS (default 60)
//   player_live_bench stall                 60 fps on 1080P60, 10 s after a 2 s stall
//   player_live_bench rate FPS TIMING SECS  FPS on output timing TIMING (ZURIR_VO_OUTPUT_*)
//   player_live_bench file                  a 40 s MP4 of 30 fps over HTTP: playback speed
//   player_live_bench http [BURST]          60 fps live TS over HTTP (a server that sends its
//                                           last BURST s first, 3 by default): behind steady
//                                           and after 8, 10 and 20 s stalls
//   player_live_bench rtsp                  a camera's steady 25 fps over RTSP from its PLAY:
//                                           behind in the first 3 s and 10-15 s after the show
//   player_live_bench hls SEGMENT [event|stall]
//                                           30 fps live HLS with SEGMENT s segments, a sliding
//                                           window of 6 (or an EVENT playlist): pictures shown
//                                           of the source's and how far behind, over 36 s;
//                                           joined with 3 listed, 6 for 10 s segments; stall:
//                                           first 6-12 s after the source stopped 10 s, then
//                                           20 s, and sent what it owed
//   player_live_bench blocks MS             30 fps live TS over HTTP from a server that writes
//                                           what came in each MS at its end: the same
//   player_live_bench gop [INTERVAL] [camera]
//                                           25 fps with a key picture every INTERVAL s
//                                           (default 10): 25 s good, 20 s undecodable, good
//                                           again: when a picture of the good packets shows
//                                           (camera: their parameter sets only in their key
//                                           pictures, else in every packet)
//   player_live_bench join INTERVAL OFFSET  a camera sending 25 fps with a key picture every
//                                           INTERVAL s, joined OFFSET s after one: when its
//                                           next key picture comes and when each side shows it
//
// ffmpeg in box .3 sends a numbered pattern live as MPEG-TS over UDP (through a relay that
// holds it for the stall) to two ports of box .2: rxplayer_playerdrive (software decoding on)
// shows the first in window 0, ffmpeg decodes the second to raw pictures. Each side's delay is
// the source's time at the moment a picture is seen (the screen file written; for ffmpeg the
// moment of the sample, its newest raw picture) less the time of the frame it shows; the medians
// over the last 5 s (the 2 s up to 10 s after the stall) are printed:
//   P7 mode=live|stall|rate fps=F timing=T seconds=S ours_s=X ffmpeg_s=Y
//   P7 mode=http burst_s=B phase=steady|stall8|stall10|stall20 ours_s=X ffmpeg_s=Y
// (steady 10-15 s after the start, each stall's 3-5 s after the stall ends),
//   P7 mode=rtsp phase=start|steady fps=25 ours_s=X ffmpeg_s=Y [ours_max_s= ffmpeg_max_s=]
// (start: the first 3 s after the show, with each side's largest delay in it), and
//   P9 mode=gop interval_s=I sets=every|key key_s=K ours_s=X ffmpeg_s=Y lines=...
// the seconds from the good packets' return to their key picture and to the first of their
// pictures on each side, and
//   P9 mode=join interval_s=I joined_s=O key_s=K ours_s=X ours_frame=N ffmpeg_s=Y
//      ffmpeg_frame=M lines=...
// the seconds from the join to the next key picture and to each side's first picture (and the
// frame it showed: a later key picture's when the first was missed). In both the decoder runs
// its loss check every 5 s as the real decoder's main loop does, and lines= counts its lines
// that wait for a key picture, that say "not playable" or "timed out", and its opens of the
// input.
// For HLS and block-wise HTTP, the pictures each side showed of the source's over 36 s (ours
// as the decode channel counts them, ffmpeg's the distinct frames it gave out of the source's
// last 36 s) and the medians of their delays:
//   P10 mode=hls|blocks span_ms=S playlist=sliding|event|- ours_shown=N ffmpeg_shown=M
//       source=K ours_s=X ffmpeg_s=Y ours_p98_s=X98 ffmpeg_p98_s=Y98
//   P10 mode=hls span_ms=S phase=stall10|stall20 ours_s=X ffmpeg_s=Y ours_p98_s=.. ffmpeg_p98_s=..
// (ffmpeg gives out each segment as it comes: its median is half a segment less than its
// delay at each segment's first picture, its 98th percentile, which a player that shows every
// picture of a segment cannot be ahead of)
// For the file, both sides' frame numbers against the time they were seen give the speed
// (ffmpeg reads the file at its pace, -re, as ffplay plays it):
//   P8 fps=30 ours_speed=X ffmpeg_speed=Y
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "HttpLiveRelay.h"
#include "PatternFiles.h"
#include "ScreenReader.h"
#include "StallRelay.h"
#include "support/Clients.h"
#include "support/ScreenModel.h"
#include "support/TestNet.h"

using namespace std::chrono_literals;
using Wall = std::chrono::system_clock;

namespace {

constexpr int kFps = 60;

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The delay 98 of 100 samples are within: a player that shows each segment as it comes is that
// far behind at its segment's first picture.
double p98(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * 98 / 100)];
}

// ffmpeg decoding url (with its input options before it) to 320 x 240 grey pictures on a pipe,
// started in the calling thread's network namespace; the newest picture's frame number and
// when it came, and every picture's.
class ReferencePlayer {
public:
    ReferencePlayer(const std::string& url, const std::vector<std::string>& inputOptions) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "fatal"};
            args.insert(args.end(), inputOptions.begin(), inputOptions.end());
            for (const char* a : {"-i", url.c_str(), "-f", "rawvideo", "-pix_fmt", "gray", "-"})
                args.push_back(a);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv("/usr/bin/ffmpeg", argv.data());
            _exit(127);
        }
        close(fds[1]);
        fd_ = fds[0];
        reader_ = std::thread([this] { read(); });
    }
    ~ReferencePlayer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) close(fd_);
    }
    long newest(Wall::time_point* at) {
        std::lock_guard<std::mutex> g(mu_);
        *at = at_;
        return frame_;
    }
    std::vector<std::pair<long, Wall::time_point>> all() {
        std::lock_guard<std::mutex> g(mu_);
        return all_;
    }

private:
    void read() {
        const size_t size = screenreader::kPatternW * screenreader::kPatternH;
        std::vector<uint8_t> grey(size);
        qelsim::RgbPicture pic;
        pic.width = screenreader::kPatternW;
        pic.height = screenreader::kPatternH;
        pic.rgb.resize(size * 3);
        for (;;) {
            size_t got = 0;
            while (got < size) {
                ssize_t n = ::read(fd_, grey.data() + got, size - got);
                if (n <= 0) return;
                got += static_cast<size_t>(n);
            }
            Wall::time_point now = Wall::now();
            for (size_t i = 0; i < size; ++i)
                pic.rgb[3 * i] = pic.rgb[3 * i + 1] = pic.rgb[3 * i + 2] = grey[i];
            long n = screenreader::readFrameNumber(
                pic, screenreader::Rect{0, 0, screenreader::kPatternW, screenreader::kPatternH});
            if (n < 0) continue;
            std::lock_guard<std::mutex> g(mu_);
            frame_ = n;
            at_ = now;
            all_.emplace_back(n, now);
        }
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::thread reader_;
    std::mutex mu_;
    long frame_ = -1;
    Wall::time_point at_;
    std::vector<std::pair<long, Wall::time_point>> all_;
};

// Playback speed from frame numbers of an fps file against the time they were seen: from the
// first to the last new one before the file ends or starts again. The file's last frame is
// left out: it stays on screen, and is seen up to a screen picture after it came.
double speed(const std::vector<std::pair<long, Wall::time_point>>& seen, int fps, long lastFrame) {
    if (seen.size() < 2) return -1;
    size_t last = 0;
    while (last + 1 < seen.size() && seen[last + 1].first > seen[last].first &&
           seen[last + 1].first < lastFrame)
        last++;
    double took = std::chrono::duration<double>(seen[last].second - seen[0].second).count();
    if (took <= 0) return -1;
    return static_cast<double>(seen[last].first - seen[0].first) / fps / took;
}

// A camera's stream for join: the pattern at 25 fps with a key picture every `interval` s (at 0,
// I, 2I and 3I s), three intervals and 5 s long, its parameter sets only in its key pictures.
// The file's path; "" with ffmpeg's output in *err on failure.
std::string cameraFile(const std::string& path, int interval, std::string* err) {
    const int fps = screenreader::kGopFps;
    const std::string group = std::to_string(interval * fps);
    const bool ok =
        screenreader::encodePattern(path, fps, 0, (3 * interval + 5) * fps, 0,
                                    {"-g", group, "-keyint_min", group, "-sc_threshold", "0", "-bf",
                                     "0", "-pix_fmt", "yuv420p", "-f", "mpegts"},
                                    err);
    return ok ? path : "";
}

// The decoder's lines about a source that waits for its key picture: those that say it waits,
// that it is not playable or that its open timed out, and how often it opened the input (each
// probe opens it anew).
std::string keyLines(const std::string& out) {
    auto count = [&](const std::string& line) {
        size_t n = 0;
        for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) n++;
        return n;
    };
    return "wait:" + std::to_string(count("waits for a key picture")) +
           ",notplayable:" + std::to_string(count("not playable")) +
           ",timedout:" + std::to_string(count("timed out")) +
           ",opens:" + std::to_string(count("Start read_thread 1:"));
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode =
        argc > 1 && !isdigit(static_cast<unsigned char>(argv[1][0])) ? argv[1] : "live";
    int fps = 60, timing = 10, seconds = 60;  // 10: ZURIR_VO_OUTPUT_1080P60
    if (mode == "live" && argc > 1) seconds = atoi(argv[1]);
    if (mode == "stall") seconds = 25;
    if (mode == "rate") {
        if (argc < 5) {
            fprintf(stderr, "usage: player_live_bench rate FPS TIMING SECONDS\n");
            return 2;
        }
        fps = atoi(argv[2]);
        timing = atoi(argv[3]);
        seconds = atoi(argv[4]);
    }
    if (mode == "file" || mode == "hls" || mode == "blocks") fps = 30;
    if (mode == "rtsp") fps = 25;
    // For http: the seconds the server sends first, at once.
    const int burst = mode == "http" && argc > 2 ? atoi(argv[2]) : 3;
    // The segment or block length in milliseconds; an EVENT playlist rather than a sliding one.
    const int span = mode == "hls"      ? (argc > 2 ? atoi(argv[2]) : 6) * 1000
                     : mode == "blocks" ? (argc > 2 ? atoi(argv[2]) : 1000)
                                        : 0;
    const bool event = mode == "hls" && argc > 3 && std::string(argv[3]) == "event";
    // For hls: the source stops for 10 s and then for 20 s, and sends what it owes at once.
    const bool stalls = mode == "hls" && argc > 3 && std::string(argv[3]) == "stall";
    int interval = 10;  // the long-GOP source's key-picture interval, in seconds
    int joinAfter = 0;  // for join: seconds after a key picture the players join
    const bool camera = mode == "gop" && argc > 3 && std::string(argv[3]) == "camera";
    if (mode == "gop" || mode == "join") {
        fps = screenreader::kGopFps;
        if (argc > 2) interval = atoi(argv[2]);
        if (mode == "join") joinAfter = argc > 3 ? atoi(argv[3]) : interval / 2;
    }
    const std::string why = qeltest::testNetworkUnavailable();
    if (!why.empty()) {
        fprintf(stderr, "player_live_bench: %s\n", why.c_str());
        return 1;
    }
    qeltest::TestNet net;
    if (!net.ok()) {
        fprintf(stderr, "%s\n", net.error().c_str());
        return 1;
    }
    qeltest::Box& dec = net.addBox("dec", 2);
    qeltest::Box& src = net.addBox("src", 3);
    // The player stores its window files before it shows them.
    std::filesystem::create_directories(dec.path("/mnt"));
    // The long key-picture intervals are played under the loss check of the real decoder's
    // main loop: its stop and reopen are what loses a key picture.
    std::vector<std::string> driveArgs = {"--timing", std::to_string(timing)};
    if (mode == "gop" || mode == "join") driveArgs.push_back("--watch");
    auto drive =
        dec.start(qeltest::programPath("rxplayer_playerdrive"), driveArgs, {"QEL_SIM_DECODE=1"});
    if (!drive || !drive->waitForStdout("playerdrive ready", 20s)) {
        fprintf(stderr, "player_live_bench: the player did not start\n");
        return 1;
    }
    qeltest::UdpSocket sock = src.run([] { return qeltest::UdpSocket(0); });
    auto ask = [&](const std::string& cmd) {
        sock.sendTo(dec.ip(), 9901, cmd);
        auto r = sock.receive(20s);
        return r ? r->text : std::string();
    };
    ask("split 4 0");

    // The file, or the live source with its relay.
    std::unique_ptr<qeltest::Process> source, server;
    std::unique_ptr<StallRelay> relay;
    std::unique_ptr<HttpLiveRelay> httpRelay;
    std::string url = "udp://0.0.0.0:5000", referenceUrl = "udp://0.0.0.0:5001";
    std::vector<std::string> referenceOptions;
    Wall::time_point origin;
    if (mode == "file") {
        const std::string dir = src.path("/www");
        std::string out;
        if (!std::filesystem::create_directories(dir) ||
            !screenreader::encodePattern(
                dir + "/clip.mp4", fps, 0, 40 * fps, 0,
                {"-g", "30", "-bf", "0", "-pix_fmt", "yuv420p", "-movflags", "+faststart"}, &out)) {
            fprintf(stderr, "player_live_bench: no file: %s\n", out.c_str());
            return 1;
        }
        server = src.start("/usr/bin/python3", {"-u", "-m", "http.server", "--bind", src.ip(),
                                                "--directory", dir, "8080"});
        if (!server || !server->waitForStdout("Serving HTTP", 10s)) {
            fprintf(stderr, "player_live_bench: the file server did not start\n");
            return 1;
        }
        url = referenceUrl = "http://" + src.ip() + ":8080/clip.mp4";
        referenceOptions = {"-re"};
    } else if (mode == "http") {
        httpRelay = std::make_unique<HttpLiveRelay>(src, 6000, 8090, std::chrono::seconds(burst));
        source =
            src.start("/usr/bin/ffmpeg", screenreader::liveSourceArgs(fps, {"127.0.0.1:6000"}));
        if (!httpRelay->ok() || !source || !source->waitForStdout("frame=", 20s)) {
            fprintf(stderr, "player_live_bench: the source did not start\n");
            return 1;
        }
        origin = screenreader::sourceOrigin(source->stdoutText(), Wall::now(), fps);
        url = referenceUrl = "http://" + src.ip() + ":8090/live.ts";
        // The server has its last seconds to send first.
        std::this_thread::sleep_for(std::chrono::seconds(burst + 1));
    } else if (mode == "rtsp") {
        // The live pattern over UDP to the RTSP server of the source box, which relays it to
        // each client from its PLAY on, as a camera does.
        // Each picture one slice, as a camera sends it: the test server's relay passes
        // pictures of several slices on torn.
        std::vector<std::string> args = screenreader::liveSourceArgs(fps, {"127.0.0.1:6000"});
        const auto bf = std::find(args.begin(), args.end(), "-bf");
        args.insert(bf, {"-x264-params", "sliced-threads=0"});
        source = src.start("/usr/bin/ffmpeg", args);
        server = src.start(QEL_SOURCE_DIR "/tests/support/rtsp_server.py",
                           {"--address", src.ip(), "--port", "8554", "--udp", "6000"});
        if (!source || !source->waitForStdout("frame=", 20s) || !server ||
            !server->waitForStdout("ready", 10s)) {
            fprintf(stderr, "player_live_bench: the source did not start\n");
            return 1;
        }
        origin = screenreader::sourceOrigin(source->stdoutText(), Wall::now(), fps);
        url = referenceUrl = "rtsp://" + src.ip() + ":8554/main";
        std::this_thread::sleep_for(2s);
    } else if (mode == "hls" || mode == "blocks") {
        std::vector<std::string> args = screenreader::liveSourceArgs(fps, {"127.0.0.1:6000"});
        if (mode == "hls") {
            const std::string dir = src.path("/www");
            std::filesystem::create_directories(dir);
            args.resize(args.size() - 3);  // "-f tee OUT"
            for (size_t i = 0; i + 1 < args.size(); i++)
                if (args[i] == "-g") args[i + 1] = std::to_string(fps * span / 1000);
            for (const std::string& a :
                 {std::string("-f"), std::string("hls"), std::string("-hls_time"),
                  std::to_string(span / 1000), std::string("-hls_list_size"), std::string("6")})
                args.push_back(a);
            if (event) {
                args.insert(args.end(), {"-hls_playlist_type", "event"});
            } else {
                args.insert(args.end(), {"-hls_flags", "delete_segments"});
            }
            args.push_back(dir + "/live.m3u8");
            server = src.start("/usr/bin/python3", {"-u", "-m", "http.server", "--bind", src.ip(),
                                                    "--directory", dir, "8080"});
            if (!server || !server->waitForStdout("Serving HTTP", 10s)) {
                fprintf(stderr, "player_live_bench: the playlist server did not start\n");
                return 1;
            }
            url = referenceUrl = "http://" + src.ip() + ":8080/live.m3u8";
        } else {
            httpRelay = std::make_unique<HttpLiveRelay>(src, 6000, 8090, 0s,
                                                        std::chrono::milliseconds(span));
            url = referenceUrl = "http://" + src.ip() + ":8090/live.ts";
        }
        source = src.start("/usr/bin/ffmpeg", args);
        if ((httpRelay && !httpRelay->ok()) || !source || !source->waitForStdout("frame=", 20s)) {
            fprintf(stderr, "player_live_bench: the source did not start\n");
            return 1;
        }
        origin = screenreader::sourceOrigin(source->stdoutText(), Wall::now(), fps);
        // The playlist lists three segments when the players join, six for segments of 10 s
        // and more (a camera's long segments, its list full).
        const int listed = span >= 10000 ? 6 : 3;
        std::this_thread::sleep_for(
            std::chrono::milliseconds(mode == "hls" ? listed * span + 1000 : 0));
    } else if (mode == "gop" || mode == "join") {
        std::string out;
        const std::string loop =
            mode == "gop" ? screenreader::longGopLoop(src.path("/media"), interval, &out, !camera)
                          : cameraFile(src.path("/camera.ts"), interval, &out);
        if (loop.empty()) {
            fprintf(stderr, "player_live_bench: %s\n", out.c_str());
            return 1;
        }
        relay = std::make_unique<StallRelay>(
            src, 6000, std::vector<std::string>{dec.ip() + ":5000", dec.ip() + ":5001"});
        source = src.start("/usr/bin/ffmpeg",
                           {"-hide_banner", "-loglevel", "error", "-re", "-i", loop, "-c", "copy",
                            "-f", "mpegts", "udp://127.0.0.1:6000?pkt_size=1316"});
        if (!relay->ok() || !source) {
            fprintf(stderr, "player_live_bench: the source did not start\n");
            return 1;
        }
        origin = Wall::now();
    } else {
        relay = std::make_unique<StallRelay>(
            src, 6000, std::vector<std::string>{dec.ip() + ":5000", dec.ip() + ":5001"});
        source =
            src.start("/usr/bin/ffmpeg", screenreader::liveSourceArgs(fps, {"127.0.0.1:6000"}));
        if (!relay->ok() || !source || !source->waitForStdout("frame=", 20s)) {
            fprintf(stderr, "player_live_bench: the source did not start\n");
            return 1;
        }
        origin = screenreader::sourceOrigin(source->stdoutText(), Wall::now(), fps);
    }
    if (mode == "join") std::this_thread::sleep_until(origin + std::chrono::seconds(joinAfter));
    const Wall::time_point joined = Wall::now();
    std::unique_ptr<ReferencePlayer> reference;
    {
        qeltest::InNamespace in(dec.netns());
        reference = std::make_unique<ReferencePlayer>(referenceUrl, referenceOptions);
    }
    bool shown = false;
    std::string answer;
    for (int attempt = 0; attempt < 5 && !shown; attempt++) {
        answer = ask("show 0 " + url + " 2");
        shown = answer.rfind("show 0 0 ", 0) == 0;
    }
    if (!shown) {
        fprintf(stderr, "player_live_bench: the player refused the stream (\"%s\")\n%s\n",
                answer.c_str(), drive->output().c_str());
        return 1;
    }
    // Window 0's place on the screen, from a fresh snapshot of the stand-in.
    const Json::Value state = qeltest::screenModel(dec);
    const screenreader::Rect w = screenreader::outputRect(state, 0);
    const std::string screen = dec.path("/sim/screen.ppm");

    // The delays behind the live source of each side, read every 250 ms from `from` to `end`.
    // Ours is the screen's picture at the moment it was drawn; ffmpeg's its newest picture at
    // the moment of the sample, not when that picture came: a source that delivers a segment
    // at a time leaves ffmpeg on the segment's last picture until the next comes, later with
    // every sample.
    auto sample = [&](Wall::time_point from, Wall::time_point end, std::vector<double>* ours,
                      std::vector<double>* theirs) {
        std::this_thread::sleep_until(from);
        while (Wall::now() < end) {
            std::this_thread::sleep_for(250ms);
            Wall::time_point at;
            long n = screenreader::shownFrame(screen, w, &at);
            if (n >= 0) ours->push_back(screenreader::secondsBehind(origin, at, n, fps));
            n = reference->newest(&at);
            if (n >= 0) theirs->push_back(screenreader::secondsBehind(origin, Wall::now(), n, fps));
        }
    };
    int rc = 0;
    if (mode == "file") {
        std::vector<std::pair<long, Wall::time_point>> ours;
        const auto end = Wall::now() + 50s;
        while (Wall::now() < end) {
            std::this_thread::sleep_for(250ms);
            Wall::time_point at;
            long n = screenreader::shownFrame(screen, w, &at);
            if (n < 0 || (!ours.empty() && at == ours.back().second)) continue;
            if (!ours.empty() && n < ours.back().first) break;
            ours.emplace_back(n, at);
        }
        const long lastFrame = 40L * fps - 1;
        printf("P8 fps=%d ours_speed=%.3f ffmpeg_speed=%.3f\n", fps, speed(ours, fps, lastFrame),
               speed(reference->all(), fps, lastFrame));
        rc = ours.size() < 2 ? 1 : 0;
    } else if (mode == "http") {
        auto measure = [&](const char* phase, Wall::time_point from, Wall::time_point end) {
            std::vector<double> ours, theirs;
            sample(from, end, &ours, &theirs);
            printf("P7 mode=http burst_s=%d phase=%s fps=%d ours_s=%.2f ffmpeg_s=%.2f\n", burst,
                   phase, fps, median(ours), median(theirs));
            fflush(stdout);
            if (ours.empty() || theirs.empty()) rc = 1;
        };
        const Wall::time_point started = Wall::now();
        measure("steady", started + 10s, started + 15s);
        for (int stall : {8, 10, 20}) {
            httpRelay->hold(true);
            std::this_thread::sleep_for(std::chrono::seconds(stall));
            httpRelay->hold(false);
            const Wall::time_point released = Wall::now();
            measure(("stall" + std::to_string(stall)).c_str(), released + 3s, released + 5s);
        }
    } else if (mode == "rtsp") {
        const Wall::time_point started = Wall::now();
        std::vector<double> ours, theirs;
        sample(started, started + 3s, &ours, &theirs);
        auto largest = [](const std::vector<double>& v) {
            return v.empty() ? -1 : *std::max_element(v.begin(), v.end());
        };
        printf(
            "P7 mode=rtsp phase=start fps=%d ours_s=%.2f ffmpeg_s=%.2f ours_max_s=%.2f "
            "ffmpeg_max_s=%.2f\n",
            fps, median(ours), median(theirs), largest(ours), largest(theirs));
        fflush(stdout);
        std::vector<double> steadyOurs, steadyTheirs;
        sample(started + 10s, started + 15s, &steadyOurs, &steadyTheirs);
        printf("P7 mode=rtsp phase=steady fps=%d ours_s=%.2f ffmpeg_s=%.2f\n", fps,
               median(steadyOurs), median(steadyTheirs));
        rc = steadyOurs.empty() || steadyTheirs.empty() ? 1 : 0;

    } else if (mode == "hls" || mode == "blocks") {
        // Watched from 15 s after the start (the players have settled) for 36 s.
        auto shownOf0 = [&] {
            const Json::Value v = qeltest::screenModel(dec);
            for (const Json::Value& c : v["vdec"])
                if (c["chn"].asInt() == 0) return c["shown"].asInt64();
            return static_cast<Json::Int64>(-1);
        };
        std::this_thread::sleep_for(15s);
        if (stalls) {
            for (int stall : {10, 20}) {
                source->signal(SIGSTOP);
                std::this_thread::sleep_for(std::chrono::seconds(stall));
                source->signal(SIGCONT);
                const Wall::time_point released = Wall::now();
                std::vector<double> ours, theirs;
                sample(released + 6s, released + 12s, &ours, &theirs);
                printf(
                    "P10 mode=hls span_ms=%d phase=stall%d ours_s=%.2f ffmpeg_s=%.2f "
                    "ours_p98_s=%.2f ffmpeg_p98_s=%.2f\n",
                    span, stall, median(ours), median(theirs), p98(ours), p98(theirs));
                fflush(stdout);
                if (ours.empty() || theirs.empty()) rc = 1;
            }
            std::this_thread::sleep_for(5s);
        }
        const Wall::time_point from = Wall::now();
        const auto before = shownOf0();
        std::vector<double> ours, theirs;
        sample(from, from + 36s, &ours, &theirs);
        const auto after = shownOf0();
        // ffmpeg's: the distinct pictures it gave out of the source's 36 s up to its newest at
        // the end (it gives out a segment's pictures at once: the pictures that came within
        // the 36 s are whole segments, more or fewer than the source made in that time).
        std::set<long> frames;
        Wall::time_point newestAt;
        const long newest = reference->newest(&newestAt);
        for (const auto& [n, at] : reference->all())
            if (n > newest - 36 * fps && n <= newest) frames.insert(n);
        printf(
            "P10 mode=%s span_ms=%d playlist=%s ours_shown=%lld ffmpeg_shown=%zu source=%d "
            "ours_s=%.2f ffmpeg_s=%.2f ours_p98_s=%.2f ffmpeg_p98_s=%.2f\n",
            mode.c_str(), span,
            mode == "blocks" ? "-"
            : event          ? "event"
                             : "sliding",
            static_cast<long long>(after - before), frames.size(), 36 * fps, median(ours),
            median(theirs), p98(ours), p98(theirs));
        if (ours.empty() || theirs.empty()) rc = 1;
    } else if (mode == "gop") {
        // The good packets come again 45 s into the stream; their key picture comes nearly an
        // interval later.
        const long first = screenreader::kGopGoodAgain;
        const Wall::time_point good = origin + std::chrono::seconds(first / fps);
        const Wall::time_point last = origin + std::chrono::seconds(screenreader::kGopFrames / fps);
        double ours = -1, theirs = -1;
        while (Wall::now() < last && (ours < 0 || theirs < 0)) {
            std::this_thread::sleep_for(100ms);
            Wall::time_point at;
            long n = screenreader::shownFrame(screen, w, &at);
            if (ours < 0 && n >= first) ours = std::chrono::duration<double>(at - good).count();
            n = reference->newest(&at);
            if (theirs < 0 && n >= first) theirs = std::chrono::duration<double>(at - good).count();
        }
        const double key = static_cast<double>(first - 1 + interval * fps - first) / fps;
        printf("P9 mode=gop interval_s=%d sets=%s key_s=%.2f ours_s=%.2f ffmpeg_s=%.2f lines=%s\n",
               interval, camera ? "key" : "every", key, ours, theirs,
               keyLines(drive->output()).c_str());
        rc = ours < 0 ? 1 : 0;
    } else if (mode == "join") {
        // Each side's first picture, up to the file's end.
        const Wall::time_point last = origin + std::chrono::seconds(3 * interval + 5);
        double ours = -1, theirs = -1;
        long ourFrame = -1, theirFrame = -1;
        while (Wall::now() < last && (ours < 0 || theirs < 0)) {
            std::this_thread::sleep_for(100ms);
            Wall::time_point at;
            long n = screenreader::shownFrame(screen, w, &at);
            if (ours < 0 && n >= 0) {
                ours = std::chrono::duration<double>(at - joined).count();
                ourFrame = n;
            }
            n = reference->newest(&at);
            if (theirs < 0 && n >= 0) {
                theirs = std::chrono::duration<double>(at - joined).count();
                theirFrame = n;
            }
        }
        const double joinedAt = std::chrono::duration<double>(joined - origin).count();
        const double key = (joinAfter / interval + 1) * interval - joinedAt;
        printf(
            "P9 mode=join interval_s=%d joined_s=%.2f key_s=%.2f ours_s=%.2f ours_frame=%ld "
            "ffmpeg_s=%.2f ffmpeg_frame=%ld lines=%s\n",
            interval, joinedAt, key, ours, ourFrame, theirs, theirFrame,
            keyLines(drive->output()).c_str());
        rc = ours < 0 ? 1 : 0;
    } else {
        Wall::time_point from = origin + std::chrono::seconds(seconds - 5);
        Wall::time_point end = origin + std::chrono::seconds(seconds);
        if (mode == "stall") {
            std::this_thread::sleep_until(origin + 13s);
            relay->hold(true);
            std::this_thread::sleep_for(2s);
            relay->hold(false);
            const Wall::time_point released = Wall::now();
            from = released + 8s;
            end = released + 10s;
        }
        std::vector<double> ours, theirs;
        sample(from, end, &ours, &theirs);
        printf("P7 mode=%s fps=%d timing=%d seconds=%d ours_s=%.2f ffmpeg_s=%.2f\n", mode.c_str(),
               fps, timing, seconds, median(ours), median(theirs));
        rc = ours.empty() || theirs.empty() ? 1 : 0;
    }
    reference.reset();
    if (source) source->stop();
    if (server) server->stop();
    drive->stop();
    return rc;
}
