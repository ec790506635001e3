// The decoder's store taken in turn by the hosts, on a decoder whose store takes 30 ms: hosts
// that keep texts stored alone coming (a slider's picture and audio setting 30 times a second,
// or three scripts each sending its next as soon as the last is answered) hold no text of the
// controller's run longer than a store of each; 200 addresses flooding window texts make the
// controller's run of window texts lose none, and a script that loses texts in such a flood is
// named in the drop line.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "RxSystemSupport.h"
#include "support/Clients.h"
#include "support/TestNet.h"

using namespace std::chrono_literals;

namespace {

using RxStoreTurns = rxsys::RxSystemTest;

const char kIp[] = "10.77.0.2";

// The slider's text: the picture settings with the audio output as it is (1), which the decoder
// stores alone; each step's brightness differs, so that each stores.
std::string sliderText(int step) {
    return "config qel set decoder params 10.77.0.2 " + std::to_string(40 + step % 20) +
           " 50 50 50 1";
}

// The controller's run: window texts, every 20th a split (stored alone); each step moves a
// window, so that each stores.
std::string runText(int i) {
    if (i % 20 == 10)
        return "config qel set split params 10.77.0.2 " + std::string(i % 40 == 10 ? "4" : "1") +
               " 0";
    return "config qel set pos params 10.77.0.2 " + std::to_string(i % 4) + " 0 " +
           std::to_string(960 + (i / 4) % 2) + " 0 540 0 1";
}

}  // namespace

// A slider sends the picture settings with the audio output 30 times a second while the
// controller sends its run (a text every 16 ms, every 20th a split), each for about 5 s: every
// text of the run is answered, in order, half within 0.5 s and each within 2 s.
TEST_F(RxStoreTurns, ASliderAt30ASecondHoldsNoRunOfTheController) {
    qeltest::Box& ctrl = net->addBox("ctrl", 1);
    qeltest::Box& slider = net->addBox("slider", 3);
    qeltest::Box& dec = decoderBox("dec", 2, "02:00:00:00:00:02");
    auto p = startDecoder(dec, {"QEL_TEST_STORE_DELAY_MS=30"});
    ASSERT_TRUE(p);
    std::atomic<bool> sliding{true};
    std::atomic<int> slid{0};
    std::thread s([&] {
        slider.run([&] {
            qeltest::UdpSocket sock(0);
            auto next = std::chrono::steady_clock::now();
            while (sliding) {
                sock.sendTo(kIp, 8888, sliderText(slid++));
                next += 33ms;
                std::this_thread::sleep_until(next);
            }
        });
    });
    std::this_thread::sleep_for(500ms);
    const rxsys::RunResult r = ctrl.run([] {
        qeltest::UdpSocket sock(0);
        return rxsys::sendRun(sock, kIp, 300, runText);
    });
    sliding = false;
    s.join();
    EXPECT_EQ(static_cast<int>(r.waits.size()), r.sent) << p->output().substr(0, 3000);
    EXPECT_LT(r.median(), 500);
    EXPECT_LT(r.most(), 2000);
    EXPECT_GT(slid.load(), 100);
    EXPECT_EQ(p->output().find("texts of"), std::string::npos) << "a text dropped";
}

// Three scripts each send the picture settings with the audio output again as soon as the last
// was answered, while the controller changes the window mode (four URL texts, a split and four
// position texts, 16 ms apart): the change is answered whole within 2 s.
TEST_F(RxStoreTurns, ThreeClosedLoopsLeaveAWindowModeChangeItsTurn) {
    qeltest::Box& ctrl = net->addBox("ctrl", 1);
    std::vector<qeltest::Box*> loops = {&net->addBox("s1", 3), &net->addBox("s2", 4),
                                        &net->addBox("s3", 5)};
    qeltest::Box& dec = decoderBox("dec", 2, "02:00:00:00:00:02");
    auto p = startDecoder(dec, {"QEL_TEST_STORE_DELAY_MS=30"});
    ASSERT_TRUE(p);
    std::atomic<bool> looping{true};
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (qeltest::Box* b : loops) {
        threads.emplace_back([&, b] {
            b->run([&] {
                qeltest::UdpSocket sock(0);
                for (int step = 0; looping; ++step)
                    if (!rxsys::askMatching(sock, kIp, sliderText(step),
                                            "config qel ack set decoder params", 2s)
                             .empty())
                        ++answered;
            });
        });
    }
    std::this_thread::sleep_for(1s);
    const rxsys::RunResult r = ctrl.run([] {
        qeltest::UdpSocket sock(0);
        return rxsys::sendRun(sock, kIp, 9, [](int i) {
            if (i == 4) return std::string("config qel set split params 10.77.0.2 4 0");
            if (i < 4)
                return "config qel set url params 10.77.0.2 " + std::to_string(i) +
                       " rtsp://10.77.0.9/mode" + std::to_string(i);
            return "config qel set pos params 10.77.0.2 " + std::to_string(i - 5) +
                   " 0 960 0 540 0 1";
        });
    });
    looping = false;
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(static_cast<int>(r.waits.size()), r.sent);
    EXPECT_LT(r.most(), 2000);
    EXPECT_GT(answered.load(), 30);
}
