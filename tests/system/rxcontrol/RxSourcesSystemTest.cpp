// The decoder program with its stored sources: sound from a camera-like RTSP source with
// G.711 in GStreamer's 1024-byte packets, and a stored table of 16 URLs of which only the
// streams a window can show are opened.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "RxSystemSupport.h"
#include "hi_comm_sys.h"

using namespace std::chrono_literals;
using devops::writeFile;

namespace {

// /mnt/config.ini with urls in the first slots, the others unused, and the window count.
std::string configText(const std::vector<std::string>& urls, int windows) {
    std::string t = "1\n";
    for (size_t i = 0; i < 32; ++i) t += (i < urls.size() ? urls[i] : "unused_window") + "\n";
    return t + std::to_string(windows) + "\n10\n";
}

using RxSources = rxsys::RxSystemTest;

// The sound goes to the HDMI output (the decoder's default), where 8 kHz is resampled one to
// six: a 1024-sample packet is more than one output frame takes, so it goes in two blocks of
// 512 samples, and the sound starts with the first packets.
TEST_F(RxSources, G711InLargePacketsPlaysOnTheHdmiOutputFromTheStart) {
    qeltest::Box& dec = decoderBox("dec", 2, "02:00:00:00:00:02");
    qeltest::Box& src = net->addBox("src", 3);
    ASSERT_TRUE(src.ok());
    auto server =
        src.start(QEL_SOURCE_DIR "/tests/support/rtsp_server.py",
                  {"--address", src.ip(), "--port", "8554", "--pattern", "smpte", "--audio"});
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->waitForStdout("ready", 10s)) << server->output();
    writeFile(dec.path("/mnt/config.ini"), configText({"rtsp://" + src.ip() + ":8554/main"}, 18));
    writeFile(dec.path("/mnt/audiooutput.ini"), "1\n");
    auto decoder = startDecoder(dec);
    ASSERT_TRUE(decoder);

    Json::Value ao, adec;
    auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end) {
        Json::Value st = simState(dec);
        ao = st["ao"][5];
        adec = st["adec"][0];
        if (adec["streams"].asInt64() >= 4 && ao["ptNumPerFrm"].asInt() == 512 * 6) break;
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_TRUE(ao["enabled"].asBool()) << decoder->output().substr(0, 4000);
    EXPECT_EQ(ao["rate"].asInt(), 48000);
    EXPECT_EQ(ao["ptNumPerFrm"].asInt(), 512 * 6);
    EXPECT_TRUE(ao["resample"][0].asBool());
    EXPECT_EQ(adec["type"].asInt(), PT_G711U);
    ASSERT_GE(adec["streams"].asInt64(), 4);
    // Every block: the 4-byte frame header and 512 samples.
    EXPECT_EQ(adec["bytes"].asInt64(), adec["streams"].asInt64() * 516);
    EXPECT_EQ(decoder->output().find("failed with"), std::string::npos)
        << decoder->output().substr(0, 4000);
}

struct LayoutCase {
    const char* name;
    int windows;
    std::set<int> opened;  // slots whose source is connected to
};
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class RxLayout : public rxsys::RxSystemTest, public ::testing::WithParamInterface<LayoutCase> {};

// Sixteen stored URLs, one source port each. The source box takes every connection and
// closes it at once, so an open fails fast and the decoder tries again and again: a slot no
// window can show is never connected to.
TEST_P(RxLayout, OnlyStreamsAWindowCanShowAreOpened) {
    const LayoutCase& c = GetParam();
    qeltest::Box& dec = decoderBox("dec", 2, "02:00:00:00:00:02");
    qeltest::Box& src = net->addBox("src", 3);
    ASSERT_TRUE(src.ok());
    constexpr int kSlots = 16, kPort = 7100;
    std::vector<int> listeners;
    {
        qeltest::InNamespace in(src.netns());
        for (int s = 0; s < kSlots; ++s) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            int one = 1;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(kPort + s));
            ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << s;
            ASSERT_EQ(listen(fd, 16), 0);
            listeners.push_back(fd);
        }
    }
    std::vector<std::string> urls;
    for (int s = 0; s < kSlots; ++s)
        urls.push_back("http://" + src.ip() + ":" + std::to_string(kPort + s) + "/s" +
                       std::to_string(s));
    writeFile(dec.path("/mnt/config.ini"), configText(urls, c.windows));

    // The source box takes and closes connections from before the decoder starts, so that the
    // opens of its start-up fail fast too rather than wait for an answer.
    std::mutex openedLock;
    std::set<int> opened;
    std::atomic<bool> serving{true};
    std::thread source([&] {
        while (serving) {
            std::vector<pollfd> fds;
            for (int fd : listeners) fds.push_back(pollfd{fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), 200) <= 0) continue;
            for (int s = 0; s < kSlots; ++s) {
                if (!(fds[s].revents & POLLIN)) continue;
                int conn;
                while ((conn = accept(listeners[s], nullptr, nullptr)) >= 0) {
                    std::lock_guard<std::mutex> g(openedLock);
                    opened.insert(s);
                    close(conn);
                }
            }
        }
    });
    auto decoder = startDecoder(dec);
    if (!decoder) {
        serving = false;
        source.join();
        for (int fd : listeners) close(fd);
        FAIL() << "the decoder did not start";
    }

    // Start-up opens every stream once and the loop tries the failed ones again every few
    // seconds: 15 s holds several rounds. A slow start (a loaded machine, the sanitizers) gets
    // up to a minute to reach every slot a window shows.
    const auto start = std::chrono::steady_clock::now();
    auto reachedAll = [&] {
        std::lock_guard<std::mutex> g(openedLock);
        return std::includes(opened.begin(), opened.end(), c.opened.begin(), c.opened.end());
    };
    while (std::chrono::steady_clock::now() < start + 15s ||
           (!reachedAll() && std::chrono::steady_clock::now() < start + 60s))
        std::this_thread::sleep_for(200ms);
    serving = false;
    source.join();
    for (int fd : listeners) close(fd);
    EXPECT_EQ(opened, c.opened) << decoder->output().substr(0, 4000);
}

INSTANTIATE_TEST_SUITE_P(Layouts, RxLayout,
                         ::testing::Values(LayoutCase{"SixteenWindows", 16, {0, 1, 2, 3, 4}},
                                           LayoutCase{"FourWindows", 4, {0, 1, 2, 3}}),
                         [](const ::testing::TestParamInfo<LayoutCase>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
