// player_live_bench [SECONDS]: how far behind a live 60 fps source the decoder's picture is
// after SECONDS (default 60), beside ffmpeg playing the same stream (P7; printed, never
// asserted; run by "scripts/bench-player live" as root).
//
// ffmpeg in box .3 sends a numbered pattern live at 60 frames a second as MPEG-TS over UDP to
// two ports of box .2: rxplayer_playerdrive (software decoding on) shows the first in window 0,
// ffmpeg decodes the second to raw pictures. Each side's delay is the source's time at the
// moment a picture is seen (the screen file written, the raw picture read) less the time of the
// frame it shows; the medians over the last 5 s are printed:
//   P7 fps=60 seconds=S ours_s=X ffmpeg_s=Y
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "ScreenReader.h"
#include "support/Clients.h"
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

// ffmpeg decoding udp://0.0.0.0:PORT to 320 x 240 grey pictures on a pipe, started in the
// calling thread's network namespace; the newest picture's frame number and when it came.
class ReferencePlayer {
public:
    explicit ReferencePlayer(int port) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            std::string url = "udp://0.0.0.0:" + std::to_string(port);
            execl("/usr/bin/ffmpeg", "ffmpeg", "-hide_banner", "-loglevel", "fatal", "-i",
                  url.c_str(), "-f", "rawvideo", "-pix_fmt", "gray", "-",
                  static_cast<char*>(nullptr));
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
        }
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::thread reader_;
    std::mutex mu_;
    long frame_ = -1;
    Wall::time_point at_;
};

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? atoi(argv[1]) : 60;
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
    auto drive = dec.start(qeltest::programPath("rxplayer_playerdrive"), {}, {"QEL_SIM_DECODE=1"});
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

    auto source = src.start("/usr/bin/ffmpeg", screenreader::liveSourceArgs(
                                                   kFps, {dec.ip() + ":5000", dec.ip() + ":5001"}));
    if (!source || !source->waitForStdout("frame=", 20s)) {
        fprintf(stderr, "player_live_bench: the source did not start\n");
        return 1;
    }
    const Wall::time_point origin =
        screenreader::sourceOrigin(source->stdoutText(), Wall::now(), kFps);
    std::unique_ptr<ReferencePlayer> reference;
    {
        qeltest::InNamespace in(dec.netns());
        reference = std::make_unique<ReferencePlayer>(5001);
    }
    bool shown = false;
    for (int attempt = 0; attempt < 5 && !shown; attempt++)
        shown = ask("show 0 udp://0.0.0.0:5000 2").rfind("show 0 0 ", 0) == 0;
    if (!shown) {
        fprintf(stderr, "player_live_bench: the player refused the stream\n");
        return 1;
    }
    // Window 0's place on the screen, from a fresh snapshot of the stand-in.
    Json::Value state;
    {
        std::string path = dec.path("/sim/snap");
        FILE* f = fopen(path.c_str(), "w");
        if (f) fclose(f);
        for (int i = 0; i < 200 && access(path.c_str(), F_OK) == 0; i++)
            std::this_thread::sleep_for(10ms);
        std::ifstream in(dec.path("/sim/state.json"));
        std::stringstream ss;
        ss << in.rdbuf();
        Json::Reader().parse(ss.str(), state);
    }
    const screenreader::Rect w = screenreader::outputRect(state, 0);

    std::this_thread::sleep_until(origin + std::chrono::seconds(seconds - 5));
    std::vector<double> ours, theirs;
    const auto end = origin + std::chrono::seconds(seconds);
    while (Wall::now() < end) {
        std::this_thread::sleep_for(500ms);
        Wall::time_point at;
        long n = screenreader::shownFrame(dec.path("/sim/screen.ppm"), w, &at);
        if (n >= 0) ours.push_back(screenreader::secondsBehind(origin, at, n, kFps));
        n = reference->newest(&at);
        if (n >= 0) theirs.push_back(screenreader::secondsBehind(origin, at, n, kFps));
    }
    printf("P7 fps=%d seconds=%d ours_s=%.2f ffmpeg_s=%.2f\n", kFps, seconds, median(ours),
           median(theirs));
    reference.reset();
    source->stop();
    drive->stop();
    return ours.empty() || theirs.empty() ? 1 : 0;
}
