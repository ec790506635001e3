// What waits in the decoder is bounded in all, however many addresses send: 200 flooding
// addresses keep its memory within a bound and make another host's change wait one round of
// one store; and each window keeps its own URL, whatever a TCP text carries.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "RxSystemSupport.h"
#include "support/Clients.h"
#include "support/Installation.h"
#include "support/Process.h"
#include "support/TestNet.h"

using namespace std::chrono_literals;

namespace {

using RxBound = rxsys::RxSystemTest;
// The controller's run beside a flood: its answer times are its own figures, for a decoder
// built as shipped or with AddressSanitizer (not ThreadSanitizer's pace).
using RxFloodRun = rxsys::RxSystemTest;

const char kIp[] = "10.77.0.2";

// A window text the decoder stores in a group, padded to about 1,000 bytes (the last field is
// read as its number; the rest of the text is not the verb's); texts of odd and even steps
// differ, so that each moves its window and stores.
// The same of "set decoder params" (picture settings only, which the decoder also groups).
std::string paddedPicture(int step) {
    std::string t =
        "config qel set decoder params 10.77.0.2 " + std::to_string(50 + step % 2) + " 50 50 50 9 ";
    return t + std::string(1000 - t.size(), 'p');
}

std::string paddedPos(int window, int step = 0) {
    std::string t = "config qel set pos params 10.77.0.2 " + std::to_string(window) + " 0 " +
                    std::to_string(960 + step % 2) + " 0 540 0 1 ";
    return t + std::string(1000 - t.size(), 'p');
}

// The decoder's environment for a memory figure: under AddressSanitizer the freed blocks it
// holds back to catch a use after free would count as the program's, so it holds few.
std::vector<std::string> memoryEnv(std::vector<std::string> env) {
#if defined(__SANITIZE_ADDRESS__)
    const char* asan = getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                  "quarantine_size_mb=8");
#endif
    return env;
}

// The drop lines in out ("udp 8888: N texts of H hosts dropped: ...") and their counts' sum.
long dropLines(const std::string& out, int* lines) {
    const std::string mark = "udp 8888: ";
    long sum = 0;
    *lines = 0;
    for (size_t at = 0; (at = out.find(mark, at)) != std::string::npos; at += mark.size()) {
        const size_t end = out.find('\n', at);
        if (out.substr(at, end - at).find(" hosts dropped:") == std::string::npos) continue;
        sum += strtol(out.c_str() + at + mark.size(), nullptr, 10);
        ++*lines;
    }
    return sum;
}

// A flood's text of the address numbered n (from 1), at step (0 or 1).
using FloodText = std::string (*)(size_t n, int step);

// Window texts from half the addresses, picture settings from the others.
std::string groupedText(size_t n, int step) {
    return n % 2 == 0 ? paddedPicture(step) : paddedPos(n % 5, step);
}

// A text the decoder stores alone (outside a round's commit), each step's storing anew.
std::string storedAloneText(size_t, int step) {
    return "config qel set cutedge params 10.77.0.2 " + std::to_string(1 + step) + " 1";
}

// Sends least texts (2,100) from each of the addresses, one every pace (3 ms: about six seconds),
// from box b, and on (20,000 at most) until until is set, so that what is measured meanwhile is
// measured during the flood however slow a loaded machine makes it.
void flood(qeltest::Box& b, const std::vector<std::string>& addresses, std::atomic<bool>& done,
           FloodText textOf = groupedText, const std::atomic<bool>* until = nullptr,
           std::chrono::milliseconds pace = 3ms, int least = 2100) {
    b.run([&] {
        std::vector<qeltest::UdpSocket> socks;
        std::vector<std::string> texts[2];
        for (const std::string& a : addresses) {
            socks.emplace_back(0, a);
            for (int step : {0, 1}) texts[step].push_back(textOf(socks.size(), step));
        }
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < least || (until && !*until && i < 20000); ++i) {
            for (size_t s = 0; s < socks.size(); ++s) socks[s].sendTo(kIp, 8888, texts[i % 2][s]);
            next += pace;
            std::this_thread::sleep_until(next);
        }
    });
    done = true;
}

// The datagrams the decoder's drop lines in out say the kernel dropped for want of room.
long kernelDrops(const std::string& out) {
    const std::string why = " datagrams dropped (no room in the receive buffer)";
    long sum = 0;
    for (size_t at = 0; (at = out.find(why, at)) != std::string::npos; at += why.size()) {
        size_t start = out.rfind(' ', at - 1);
        sum += strtol(out.c_str() + start + 1, nullptr, 10);
    }
    return sum;
}

// Sends text from udp and waits within for the answer beginning start; when none came and the
// decoder (its output read by outputOf) says the kernel dropped datagrams meanwhile, the text
// may have been one of them: it is sent again, five times at most. Returns the answer and the time
// from the last send to it.
std::pair<std::string, std::chrono::steady_clock::duration> askResending(
    qeltest::UdpSocket& udp, const std::string& text, const std::string& start,
    std::chrono::seconds within, const std::function<std::string()>& outputOf) {
    for (int tries = 0;; ++tries) {
        const long dropped = kernelDrops(outputOf());
        const auto sent = std::chrono::steady_clock::now();
        const std::string got = rxsys::askMatching(udp, kIp, text, start, within);
        if (!got.empty()) return {got, std::chrono::steady_clock::now() - sent};
        // The drops are said once a second.
        std::this_thread::sleep_for(1200ms);
        if (tries == 5 || kernelDrops(outputOf()) == dropped) return {"", {}};
        printf("no answer to \"%s\" within %lld s, the kernel dropped datagrams: sent again\n",
               text.c_str(), static_cast<long long>(within.count()));
    }
}

// Changes window 1's URL from udp every 0.5 s, 8 times: each answered #SUCCEED within within,
// in order, and the question behind it sees it (a text the kernel dropped sent again).
void changeUrls(qeltest::UdpSocket& udp, std::chrono::seconds within,
                const std::function<std::string()>& outputOf) {
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string url = "rtsp://10.77.0.9/bound" + std::to_string(round);
        const auto sent = std::chrono::steady_clock::now();
        const auto answer = askResending(udp, "config qel set url params 10.77.0.2 1 " + url,
                                         "config qel ack set url params", within, outputOf);
        EXPECT_EQ(answer.first, "config qel ack set url params #SUCCEED ");
        const std::string got = askResending(udp, "config qel get url params 10.77.0.2 1",
                                             "config qel ack get url params", within, outputOf)
                                    .first;
        EXPECT_NE(got.find("#" + url), std::string::npos) << got;
        std::this_thread::sleep_until(sent + 500ms);
    }
}

}  // namespace

// 200 addresses each send 2,100 window or picture texts of about 1,000 bytes to a decoder whose
// store takes 30 ms, while another host changes a URL every 0.5 s and asks for it: each change
// is answered within a round of one store (3 s here, for a loaded machine; one store per address
// would take 6 s), in order, and its question sees it; the decoder's resident memory stays within
// 64 MB of its idle figure; the drops come in one line a second at most and never name the other
// host.
TEST_F(RxBound, TwoHundredFloodingAddressesKeepMemoryAndTurnsBounded) {
    qeltest::Box& flooder = net->addBox("flood", 1);
    qeltest::Box& changer = net->addBox("changer", 3);
    qeltest::Box& dec = decoderBox("dec", 2, "02:00:00:00:00:02");
    const std::vector<std::string> addresses = net->addSenderAddresses(flooder, dec, 200);
    ASSERT_EQ(addresses.size(), 200u);
    auto p = startDecoder(dec, memoryEnv({"QEL_TEST_STORE_DELAY_MS=30"}));
    ASSERT_TRUE(p);
    auto udp = changer.run([] { return qeltest::UdpSocket(0); });
    ASSERT_EQ(rxsys::askMatching(udp, kIp, paddedPos(2, 1), "config qel ack set pos params"),
              "config qel ack set pos params #SUCCEED ");
    std::this_thread::sleep_for(1s);
    const long idleKb = qeltest::residentKb(p->pid());
    ASSERT_GT(idleKb, 0);
    std::atomic<bool> flooded{false}, changed{false};
    std::atomic<long> mostKb{0};
    std::thread sender([&] { flood(flooder, addresses, flooded, groupedText, &changed); });
    std::thread watch([&] {
        while (!flooded) {
            mostKb = std::max(mostKb.load(), qeltest::residentKb(p->pid()));
            std::this_thread::sleep_for(100ms);
        }
    });
    std::this_thread::sleep_for(1s);
    const auto started = std::chrono::steady_clock::now();
    changeUrls(udp, 3s, [&] { return p->output(); });
    const bool duringFlood = !flooded;
    changed = true;
    sender.join();
    watch.join();
    EXPECT_TRUE(duringFlood) << "the flood ended before the changes";
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - started);
    std::this_thread::sleep_for(1500ms);
    EXPECT_LT(mostKb - idleKb, 64 * 1024) << "idle " << idleKb << " kB, most " << mostKb << " kB";
    printf("decoder RSS idle %ld kB, most %ld kB during the flood\n", idleKb, mostKb.load());
    const std::string out = p->output();
    int lines = 0;
    EXPECT_GT(dropLines(out, &lines), 0);
    EXPECT_LE(lines, seconds.count() + 10) << "drop lines";
    EXPECT_EQ(out.find(" 10.77.0.3 "), std::string::npos) << "the changer lost a text";
    ASSERT_TRUE(p->signal(SIGKILL));
    ASSERT_TRUE(p->waitExit(10s));
}

// 200 addresses each send 2,100 texts the decoder stores alone (cut edge, each storing anew) to a
// decoder whose store takes 30 ms, while another host changes a URL every 0.5 s and asks for it:
// each change is answered within 2 s (a round takes one such text, one store beside the round's
// commit; a store per address would take 6 s), in order, and its question sees it.
TEST_F(RxBound, TwoHundredAddressesFloodingTextsStoredAloneLeaveOthersARound) {
    qeltest::Box& flooder = net->addBox("flood", 1);
    qeltest::Box& changer = net->addBox("changer", 3);
    qeltest::Box& dec = decoderBox("dec", 2, "02:00:00:00:00:02");
    const std::vector<std::string> addresses = net->addSenderAddresses(flooder, dec, 200);
    ASSERT_EQ(addresses.size(), 200u);
    auto p = startDecoder(dec, {"QEL_TEST_STORE_DELAY_MS=30"});
    ASSERT_TRUE(p);
    auto udp = changer.run([] { return qeltest::UdpSocket(0); });
    std::atomic<bool> flooded{false}, changed{false};
    std::thread sender([&] { flood(flooder, addresses, flooded, storedAloneText, &changed); });
    std::this_thread::sleep_for(1s);
    changeUrls(udp, 2s, [&] { return p->output(); });
    const bool duringFlood = !flooded;
    changed = true;
    sender.join();
    EXPECT_TRUE(duringFlood) << "the flood ended before the changes";
    EXPECT_EQ(p->output().find(" 10.77.0.3 "), std::string::npos) << "the changer lost a text";
    ASSERT_TRUE(p->signal(SIGKILL));
    ASSERT_TRUE(p->waitExit(10s));
}

// A URL the settings file cannot keep as one value (a blank, a control character), sent over
// TCP, is refused and changes nothing, in memory or after a restart: windows 0 and 10 keep
// theirs, the full window (wire window 16) its own, and the settings file its lines. Two texts
// written back to back and read as one are refused rather than make the second part of the
// first's URL. A URL with a line end closing the text is taken without it. The client's
// leaving is said on a line of its own.
TEST_F(RxBound, AUrlWithABlankOverTcpIsRefusedAndChangesNothing) {
    qeltest::Box& ctrl = net->addBox("ctrl", 1);
    qeltest::Box& dec = decoderBox("dec", 2, "02:00:00:00:00:02");
    auto p = startDecoder(dec);
    ASSERT_TRUE(p);
    const std::string base = "udp://239.1.1.1:5000";
    auto udp = ctrl.run([] { return qeltest::UdpSocket(0); });
    auto urlOf = [&](int w) {
        return rxsys::askMatching(udp, kIp,
                                  "config qel get url params 10.77.0.2 " + std::to_string(w),
                                  "config qel ack get url params");
    };
    const std::string mainFile = dec.path("/mnt/config.ini");
    // The slots' lines of the settings file (without its save counter).
    auto urlLines = [&] {
        const std::string t = devops::readFile(mainFile);
        return t.substr(t.find('\n') + 1);
    };
    std::string full, lines;
    ctrl.run([&] {
        qeltest::TcpClient tcp;
        ASSERT_TRUE(tcp.connect(kIp, 8888, 5s));
        auto ask = [&](const std::string& text) {
            if (!tcp.send(text)) return std::string("<not sent>");
            auto r = tcp.receiveUntil("#", 3s);
            return r ? *r + tcp.receiveUntil(" ", 1s).value_or("") : std::string();
        };
        for (int w : {0, 10})
            EXPECT_EQ(ask("config qel set url params 10.77.0.2 " + std::to_string(w) + " " + base),
                      "config qel ack set url params #SUCCEED ");
        full = urlOf(16);
        lines = urlLines();
        const struct {
            const char* why;
            std::string text;
        } refused[] = {
            {"a blank", "config qel set url params 10.77.0.2 16 " + base + " and more words"},
            {"a blank", "config qel set url params 10.77.0.2 15 rtsp://10.77.9.50/a b"},
            {"a tab", "config qel set url params 10.77.0.2 0 rtsp://10.77.9.50/a\tb"},
            {"two texts read as one",
             "config qel set url params 10.77.0.2 16 rtsp://10.77.9.50/c\n"
             "config qel set url params 10.77.0.2 0 rtsp://10.77.9.50/d"},
        };
        for (const auto& r : refused) {
            SCOPED_TRACE(r.why);
            EXPECT_EQ(ask(r.text), "config qel ack set url params #FAILED ");
            EXPECT_EQ(urlOf(0), "config qel ack get url params #SUCCEED #" + base);
            EXPECT_EQ(urlOf(16), full);
            EXPECT_EQ(urlLines(), lines);
        }
        EXPECT_EQ(ask("config qel set url params 10.77.0.2 1 rtsp://10.77.9.50/e\r\n"),
                  "config qel ack set url params #SUCCEED ");
        EXPECT_EQ(urlOf(1), "config qel ack get url params #SUCCEED #rtsp://10.77.9.50/e");
    });
    lines = urlLines();
    EXPECT_EQ(lines.find(' '), std::string::npos) << lines;
    // The client's leaving is said on a line of its own.
    EXPECT_TRUE(p->waitForStdout("goto tcp_relisten\n", 3s)) << p->output();
    ASSERT_TRUE(p->stop(5s));
    p = startDecoder(dec);
    ASSERT_TRUE(p);
    EXPECT_EQ(urlOf(0), "config qel ack get url params #SUCCEED #" + base);
    EXPECT_EQ(urlOf(1), "config qel ack get url params #SUCCEED #rtsp://10.77.9.50/e");
    EXPECT_EQ(urlOf(16), full);
    EXPECT_EQ(urlLines(), lines);
}

namespace {

// A window text of the controller's run, about 100 bytes: each step moves a window, so that
// each stores.
std::string windowText(int i) {
    return "config qel set pos params 10.77.0.2 " + std::to_string(i % 4) + " 0 " +
           std::to_string(960 + (i / 4) % 2) + " 0 540 0 1 " + std::string(50, 'w');
}

// The texts the text drop lines in out say host lost.
long textsLostBy(const std::string& out, const std::string& host) {
    long sum = 0;
    for (size_t at = 0; (at = out.find(" " + host + " ", at)) != std::string::npos; ++at) {
        const size_t line = out.rfind('\n', at);
        const size_t head = line == std::string::npos ? 0 : line + 1;
        if (out.compare(head, 10, "udp 8888: ") != 0 ||
            out.find(" hosts dropped:", head) > out.find('\n', head))
            continue;
        sum += strtol(out.c_str() + at + host.size() + 2, nullptr, 10);
    }
    return sum;
}

// Pins a's address in b's neighbour table and b's in a's, so that no answer waits for (or is
// lost to) a resolution while the flood keeps both busy.
void pinEachOther(qeltest::Box& a, qeltest::Box& b) {
    auto macOf = [](qeltest::Box& box) {
        std::string out;
        qeltest::runCommand({"ip", "-n", box.netns(), "-o", "link", "show", "eth0"}, &out);
        const size_t at = out.find("link/ether ");
        return at == std::string::npos ? std::string() : out.substr(at + 11, 17);
    };
    const std::pair<qeltest::Box*, qeltest::Box*> both[] = {{&a, &b}, {&b, &a}};
    for (const auto& pair : both) {
        std::string out;
        const std::vector<std::string> argv = {"ip",
                                               "-n",
                                               pair.second->netns(),
                                               "neigh",
                                               "replace",
                                               pair.first->ip(),
                                               "lladdr",
                                               macOf(*pair.first),
                                               "dev",
                                               "eth0",
                                               "nud",
                                               "permanent"};
        EXPECT_EQ(qeltest::runCommand(argv, &out), 0) << out;
    }
}

}  // namespace

// 200 addresses flood texts at a decoder whose store takes 30 ms (window texts of about 1,000
// bytes, or half of the addresses short texts it stores alone), 50 a second each, while the
// controller sends its run of window texts, one every 16 ms for 4 s: a round takes its whole
// group, so where the decoder keeps up it drops none of them (what is not answered the kernel
// dropped, as it counts) and answers them in time; where it cannot (a loaded machine), each it
// drops is named. Then a script sends 32 window texts at once: if the decoder drops any of them,
// its drop line names the script.
TEST_F(RxFloodRun, TwoHundredFloodingAddressesDropNoneOfTheRun) {
    qeltest::Box& flooder = net->addBox("flood", 1);
    qeltest::Box& ctrl = net->addBox("ctrl", 3);
    qeltest::Box& script = net->addBox("script", 4);
    qeltest::Box& dec = decoderBox("dec", 2, "02:00:00:00:00:02");
    const std::vector<std::string> addresses = net->addSenderAddresses(flooder, dec, 200);
    ASSERT_EQ(addresses.size(), 200u);
    pinEachOther(ctrl, dec);
    pinEachOther(script, dec);
    const struct {
        const char* name;
        FloodText text;
    } floods[] = {
        {"window texts", [](size_t n, int step) { return paddedPos(n % 5, step); }},
        {"half stored alone",
         [](size_t n, int step) {
             return n % 2 == 0 ? storedAloneText(n, step) : paddedPos(n % 5, step);
         }},
    };
    for (const auto& f : floods) {
        SCOPED_TRACE(f.name);
        auto p = startDecoder(dec, {"QEL_TEST_STORE_DELAY_MS=30"});
        ASSERT_TRUE(p);
        // The datagrams the kernel dropped in the decoder's and the controller's namespaces
        // (for want of room, or in error), counted from here.
        auto inErrors = [&] {
            return dec.run(qeltest::udpCounters)["InErrors"] +
                   ctrl.run(qeltest::udpCounters)["InErrors"];
        };
        const long errorsBefore = inErrors();
        std::atomic<bool> flooded{false}, measured{false};
        std::thread sender([&] { flood(flooder, addresses, flooded, f.text, &measured, 20ms, 0); });
        std::this_thread::sleep_for(1s);
        const rxsys::RunResult r = ctrl.run([] {
            qeltest::UdpSocket sock(0);
            return rxsys::sendRun(sock, kIp, 250, windowText);
        });
        // The kernel's drops said from the burst on, which may be the script's.
        const size_t burstFrom = p->output().size();
        int burstAnswered = 0;
        script.run([&] {
            qeltest::UdpSocket sock(0);
            for (int i = 0; i < 32; ++i) sock.sendTo(kIp, 8888, windowText(i + 1));
            while (burstAnswered < 32 && sock.receiveMatching("config qel ack set pos params", 10s))
                ++burstAnswered;
        });
        const bool duringFlood = !flooded;
        measured = true;
        sender.join();
        EXPECT_TRUE(duringFlood) << "the flood ended before the run";
        std::this_thread::sleep_for(1500ms);
        const std::string out = p->output();
        const long kernel = kernelDrops(out) + inErrors() - errorsBefore;
        // Where the decoder keeps up with the flood (it dropped no text of any host), the run
        // loses none and is answered in time; where a loaded machine leaves it behind, every text
        // of the run it drops is named in its drop line, as those the kernel drops are counted.
        const bool keptUp = out.find(" hosts dropped:") == std::string::npos;
        const long lost = r.sent - static_cast<long>(r.waits.size());
        EXPECT_LE(lost, textsLostBy(out, "10.77.0.3") + kernel) << out.substr(0, 3000);
        if (keptUp) {
            EXPECT_EQ(lost, kernel);
            EXPECT_LT(r.median(), 1000);
            EXPECT_LT(r.most(), 3000);
        }
        // What the script lost the decoder names it with, or the kernel dropped.
        EXPECT_LE(32 - burstAnswered,
                  textsLostBy(out, "10.77.0.4") + kernelDrops(out.substr(burstFrom)))
            << out.substr(0, 3000);
        printf(
            "%s: run %zu of %d answered (named for %ld), p50 %ld ms, max %ld ms; script %d of "
            "32, named for %ld; kernel drops %ld; %s\n",
            f.name, r.waits.size(), r.sent, textsLostBy(out, "10.77.0.3"), r.median(), r.most(),
            burstAnswered, textsLostBy(out, "10.77.0.4"), kernel,
            keptUp ? "the decoder kept up" : "the decoder dropped texts");
        ASSERT_TRUE(p->signal(SIGKILL));
        ASSERT_TRUE(p->waitExit(10s));
    }
}
