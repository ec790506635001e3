// The decoder started on settings files an earlier version wrote: the main file is read a value a
// line, so a URL that version took with a blank in it keeps its own line, every other window its
// URL, and the layout and the output timing theirs; the window commands are answered afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "DeviceOpsSupport.h"
#include "RxSystemSupport.h"
#include "support/Clients.h"
#include "support/Process.h"
#include "support/TestNet.h"

using namespace std::chrono_literals;

namespace {

using RxIni = rxsys::RxSystemTest;

const char kIp[] = "10.77.0.2";
const std::string kUrlAck = "config qel ack get url params #SUCCEED #";

// The main file the earlier version wrote (files/config-url-with-blank.ini): its URLs by wire
// window (16 is the full window), as the decoder shows them.
const std::vector<std::pair<int, std::string>>& writtenUrls() {
    static const std::vector<std::pair<int, std::string>> urls = {
        {0, "udp://239.1.1.1:5000"},
        {1, "rtsp://10.77.9.50/front door"},
        {2,
         "rtsp://admin:pa55@10.77.9.51:554/Streaming/Channels/101?transportmode=unicast&"
         "profile=Profile_1"},
        {3, "rtsp://[fd00::51]:554/live%20view"},
        {4, "rtsp://10.77.9.54/h264"},  // written with a tab closing it
        {16, "udp://239.1.1.17:5000"},
    };
    return urls;
}

}  // namespace

TEST_F(RxIni, AMainFileWithAUrlHoldingABlankKeepsEveryWindowAndTheLayout) {
    qeltest::Box& ctrl = net->addBox("ctrl", 1);
    qeltest::Box& dec = decoderBox("dec", 2, "02:00:00:00:00:02");
    const std::string written =
        devops::readFile(QEL_SOURCE_DIR "/tests/system/rxcontrol/files/config-url-with-blank.ini");
    ASSERT_FALSE(written.empty());
    for (const char* file : {"/mnt/config.ini", "/mnt/config.bak"})
        devops::writeFile(dec.path(file), written);
    auto p = startDecoder(dec);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->waitForStdout("windows: 18 \n", 5s)) << p->output();

    auto udp = ctrl.run([] { return qeltest::UdpSocket(0); });
    auto ask = [&](const std::string& text, const std::string& ack) {
        return rxsys::askMatching(udp, kIp, text, ack, 5s);
    };
    auto urlOf = [&](int w) {
        return ask("config qel get url params 10.77.0.2 " + std::to_string(w),
                   "config qel ack get url params");
    };
    for (const auto& [w, url] : writtenUrls()) EXPECT_EQ(urlOf(w), kUrlAck + url) << w;
    // The output timing of the file (1080p50), not the default 1080p60.
    Json::Value vo = simState(dec)["vo"][0];
    EXPECT_EQ(vo["layer"]["h"].asInt(), 1080) << vo;
    EXPECT_EQ(vo["layer"]["frameRate"].asInt(), 50) << vo;

    // The window commands are served: a URL (one closing in a tab is taken without it), a split,
    // a position and a layer.
    const struct {
        std::string text, ack;
    } commands[] = {
        {"config qel set url params 10.77.0.2 1 rtsp://10.77.9.50/front%20door\t",
         "config qel ack set url params"},
        {"config qel set split params 10.77.0.2 4 0", "config qel ack set split params"},
        {"config qel set pos params 10.77.0.2 2 0 960 0 540 0 1", "config qel ack set pos params"},
        {"config qel set layer params 10.77.0.2 2 1", "config qel ack set layer params"},
    };
    for (const auto& c : commands) EXPECT_EQ(ask(c.text, c.ack), c.ack + " #SUCCEED ") << c.text;
    EXPECT_EQ(urlOf(1), kUrlAck + "rtsp://10.77.9.50/front%20door");

    // After a restart every window keeps its URL, window 1 its new one.
    ASSERT_TRUE(p->stop(5s));
    p = startDecoder(dec);
    ASSERT_TRUE(p);
    for (const auto& [w, url] : writtenUrls())
        EXPECT_EQ(urlOf(w), kUrlAck + (w == 1 ? "rtsp://10.77.9.50/front%20door" : url)) << w;
    EXPECT_EQ(ask("config qel set layer params 10.77.0.2 3 1", "config qel ack set layer params"),
              "config qel ack set layer params #SUCCEED ");
}

// The URL forms cameras use, each set over UDP or TCP, read back as sent after a restart.
TEST_F(RxIni, CameraUrlFormsAreKeptOverARestart) {
    qeltest::Box& ctrl = net->addBox("ctrl", 1);
    qeltest::Box& dec = decoderBox("dec", 2, "02:00:00:00:00:02");
    auto p = startDecoder(dec);
    ASSERT_TRUE(p);
    const std::vector<std::string> forms = {
        "rtsp://10.77.9.50/live",
        "rtsp://admin:pa55@10.77.9.50:554/Streaming/Channels/101",
        "rtsp://10.77.9.50:554/cam/realmonitor?channel=1&subtype=0",
        "rtsp://user:p%40ss@10.77.9.50/h264?profile=Profile_1&transport=tcp",
        "rtsp://[fd00::51]:554/stream1",
        "rtsp://admin:pa55@[fd00::51]/live%20view",
        "rtsp://10.77.9.50/%E5%89%8D%E9%97%A8",
        "rtsp://10.77.9.50/\xe5\x89\x8d\xe9\x97\xa8",
        "udp://239.1.1.1:5000",
        "udp://@239.1.1.2:5000?localaddr=10.77.0.2",
        "rtp://239.1.1.3:5004",
        "http://10.77.9.50:8080/video.mjpg?user=a&pwd=b",
        "rtmp://10.77.9.50/live/stream",
        "srt://10.77.9.50:9000?mode=caller",
        "rtsp://10.77.9.50/onvif-media/media.amp?profile=p1&sessiontimeout=60",
        "rtsp://10.77.9.50:8554/a;b=c",
    };
    const int windows[] = {0, 1, 2, 3, 4, 16};
    auto udp = ctrl.run([] { return qeltest::UdpSocket(0); });
    auto urlOf = [&](int w) {
        return rxsys::askMatching(udp, kIp,
                                  "config qel get url params 10.77.0.2 " + std::to_string(w),
                                  "config qel ack get url params", 5s);
    };
    const std::string ack = "config qel ack set url params";
    for (size_t i = 0; i < forms.size(); i += 6) {
        SCOPED_TRACE(forms[i]);
        const size_t n = std::min<size_t>(6, forms.size() - i);
        for (size_t k = 0; k < n; ++k) {
            const std::string text = "config qel set url params 10.77.0.2 " +
                                     std::to_string(windows[k]) + " " + forms[i + k];
            if ((i + k) % 2 == 0) {
                EXPECT_EQ(rxsys::askMatching(udp, kIp, text, ack, 5s), ack + " #SUCCEED ") << text;
            } else {
                ctrl.run([&] {
                    qeltest::TcpClient tcp;
                    ASSERT_TRUE(tcp.connect(kIp, 8888, 5s));
                    ASSERT_TRUE(tcp.send(text));
                    auto r = tcp.receiveUntil("#", 5s);
                    ASSERT_TRUE(r) << text;
                    EXPECT_EQ(*r + tcp.receiveUntil(" ", 2s).value_or(""), ack + " #SUCCEED ")
                        << text;
                });
            }
        }
        ASSERT_TRUE(p->stop(5s));
        p = startDecoder(dec);
        ASSERT_TRUE(p);
        for (size_t k = 0; k < n; ++k) EXPECT_EQ(urlOf(windows[k]), kUrlAck + forms[i + k]);
    }
}
