// The decoder's answers against what it stored: a verb's " #SUCCEED " leaves after its files are
// written (a kill right after it loses nothing); a store that cannot be written (read-only or
// full) answers " #FAILED " and leaves the old value in force; two clients commanding one window
// at once leave the screen, the file and the last answer agreeing; SIGTERM ends it cleanly.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DeviceOpsSupport.h"
#include "RxSystemSupport.h"
#include "support/Clients.h"
#include "support/Process.h"
#include "support/TestNet.h"

using namespace std::chrono_literals;
using devops::readFile;

namespace {

using RxStore = rxsys::RxSystemTest;

const char kIp[] = "10.77.0.2";

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::string winFile(int w) {
    char name[32];
    snprintf(name, sizeof name, "/mnt/winpara_%02d.ini", w);
    return name;
}

// The rectangle, clip, layer and shown lines of a window file ("xs xe ys ye cxs cxe cys cye l s").
std::string winValues(qeltest::Box& b, int w) {
    std::vector<std::string> l = lines(readFile(b.path(winFile(w))));
    std::string out;
    for (size_t i = 2; i < l.size(); ++i) out += (i > 2 ? " " : "") + l[i];
    return out;
}

// Every file of the box's /mnt with its text.
std::map<std::string, std::string> mntFiles(qeltest::Box& b) {
    std::map<std::string, std::string> out;
    for (const char* name :
         {"/mnt/csc.ini", "/mnt/cutedge.ini", "/mnt/decodername.ini", "/mnt/serialconfig.ini",
          "/mnt/spiltnum.ini", "/mnt/config.ini", "/mnt/config.bak", "/mnt/audiooutput.ini",
          "/mnt/ifconfig.sh", "/mnt/gateway.sh", "/mnt/IPConfig", "/mnt/NetmaskConfig",
          "/mnt/GatewayConfig"})
        out[name] = readFile(b.path(name));
    for (int w = 0; w < 18; ++w) out[winFile(w)] = readFile(b.path(winFile(w)));
    return out;
}

// The output channels shown, each with its rectangle and layer.
std::string shownWindows(const Json::Value& vo) {
    std::string out;
    for (const Json::Value& ch : vo["chns"]) {
        if (!ch["enabled"].asBool() || ch["hidden"].asBool()) continue;
        const Json::Value& r = ch["rect"];
        out += std::to_string(ch["chn"].asInt()) + ":" + std::to_string(r["x"].asInt()) + "," +
               std::to_string(r["y"].asInt()) + "," + std::to_string(r["w"].asInt()) + "," +
               std::to_string(r["h"].asInt()) + "/" + std::to_string(ch["priority"].asInt()) + " ";
    }
    return out;
}

std::string askFor(qeltest::UdpSocket& sock, const std::string& text, const std::string& answer) {
    if (!sock.sendTo(kIp, 8888, text)) return "<not sent>";
    auto r = sock.receiveMatching(answer, 3s);
    return r ? r->text : "";
}

// One stored verb: its text, the start of its answer, the file it changes and what that file
// then holds (for a window file: its values as winValues gives them).
struct StoredVerb {
    const char* text;
    const char* answer;
    bool tcp;
    const char* file;
    int window;  // >= 0: the file is this window's and `holds` its values
    const char* holds;
};

const std::vector<StoredVerb>& storedVerbs() {
    static const std::vector<StoredVerb> v = {
        {"config qel set decoder params 10.77.0.2 60 40 30 20 1",
         "config qel ack set decoder params", false, "/mnt/csc.ini", -1, "60\n40\n30\n20\n"},
        {"config qel set cutedge params 10.77.0.2 2 3", "config qel ack set cutedge params", false,
         "/mnt/cutedge.ini", -1, "16\n24\n"},
        {"config qel set decoder name 10.77.0.2 HallA", "config qel ack set decoder name", false,
         "/mnt/decodername.ini", -1, "HallA\n"},
        {"config qel set serial params 10.77.0.2 9600 8 0 1 0 0 10.77.0.1",
         "config qel ack set serial params", false, "/mnt/serialconfig.ini", -1,
         "9600\n8\n0\n1\n10.77.0.1\n0\n"},
        {"config qel set split params 10.77.0.2 4 0", "config qel ack set split params", false,
         "/mnt/spiltnum.ini", -1, "4\n"},
        {"config qel set split params 10.77.0.2 4 0", "config qel ack set split params", false,
         nullptr, 1, "960 1919 0 535 0 100 0 100 0 1"},
        {"config qel set splitundis params 10.77.0.2 16 0", "config qel ack set splitundis params",
         false, nullptr, 5, "480 960 270 540 0 100 0 100 0 1"},
        {"config qel set splitundis params 10.77.0.2 5 0", "config qel ack set splitundis params",
         false, "/mnt/spiltnum.ini", -1, "5\n"},
        {"config qel set pos params 10.77.0.2 2 100 700 200 600 0 1",
         "config qel ack set pos params", false, nullptr, 2, "100 700 200 600 0 100 0 100 0 1"},
        {"config qel set clip params 10.77.0.2 3 10 90 20 80 0 1", "config qel ack set clip params",
         false, nullptr, 3, "960 1439 808 1079 10 90 20 80 0 1"},
        {"config qel set video params 10.77.0.2 4 0 960 0 540 0 50 0 50 0 1",
         "config qel ack set video params", false, nullptr, 4, "0 960 0 540 0 50 0 50 0 1"},
        {"config qel set url params 10.77.0.2 1 rtsp://10.77.0.9/a",
         "config qel ack set url params", false, "/mnt/config.ini", -1, nullptr},
        {"config qel set url params 10.77.0.2 2 rtsp://10.77.0.9/b",
         "config qel ack set url params", true, "/mnt/config.ini", -1, nullptr},
        {"config qel set split params 10.77.0.2 4 0", "config qel ack set split params", true,
         nullptr, 3, "960 1919 536 1079 0 100 0 100 0 1"},
        // Window 4 parked and hidden by that split: its layer, then window 6 shown where it is.
        {"config qel set layer params 10.77.0.2 4 1", "config qel ack set layer params", false,
         nullptr, 4, "0 480 270 540 0 100 0 100 1 0"},
        {"config qel set display params 10.77.0.2 6 1", "config qel ack set display params", false,
         nullptr, 6, "960 1440 270 540 0 100 0 100 0 1"},
    };
    return v;
}

// Sends a verb by UDP or on a new TCP connection and returns its answer ("" for none).
std::string send(qeltest::Box& from, const StoredVerb& v) {
    return from.run([&] {
        if (!v.tcp) {
            qeltest::UdpSocket s(0);
            return askFor(s, v.text, v.answer);
        }
        qeltest::TcpClient c;
        if (!c.connect(kIp, 8888, 5s) || !c.send(v.text)) return std::string("<not sent>");
        // Both answers end in "#SUCCEED " or "#FAILED ".
        auto r = c.receiveUntil("D ", 3s);
        return r ? *r : std::string();
    });
}

// What a verb's file must hold once it answered success.
void expectStored(qeltest::Box& dec, const StoredVerb& v) {
    if (v.window >= 0) {
        EXPECT_EQ(winValues(dec, v.window), v.holds) << v.text;
    } else if (v.holds) {
        EXPECT_EQ(readFile(dec.path(v.file)), v.holds) << v.text;
    } else {
        std::string url = strrchr(v.text, ' ') + 1;
        EXPECT_NE(readFile(dec.path(v.file)).find(url), std::string::npos) << v.text;
    }
}

// A SIGKILL as soon as the success answer is read: the file holds the change, as the next start
// loads it.
TEST_F(RxStore, AKillRightAfterEachSuccessLosesNothing) {
    qeltest::Box& ctrl = net->addBox("ctrl", 1);
    qeltest::Box& dec = decoderBox("dec", 2, "02:00:00:00:00:02");
    for (const StoredVerb& v : storedVerbs()) {
        SCOPED_TRACE(v.text + std::string(v.tcp ? " (tcp)" : ""));
        auto p = startDecoder(dec);
        ASSERT_TRUE(p);
        std::string answer = send(ctrl, v);
        ASSERT_NE(answer.find(std::string(v.answer) + " #SUCCEED "), std::string::npos)
            << answer << "\n"
            << p->output();
        ASSERT_TRUE(p->signal(SIGKILL));
        ASSERT_TRUE(p->waitExit(10s));
        expectStored(dec, v);
    }
}

// The net verbs store every file of their change before they answer: a SIGKILL as soon as the
// answer is read finds the scripts, the start-up files and the name all new, as the next start
// loads them.
TEST_F(RxStore, AKillRightAfterANetVerbsAnswerFindsAllItsFilesNew) {
    qeltest::Box& ctrl = net->addBox("ctrl", 1);
    qeltest::Box& dec = decoderBox("dec", 2, "02:00:00:00:00:02");
    const struct {
        StoredVerb verb;
        const char* gateway;
        const char* name;  // nullptr: the verb carries none
    } cases[] = {
        {{"config qel set net params 02:00:00:00:00:02 10.77.0.2 255.255.0.0 10.77.0.250",
          "config qel ack set net params", false, nullptr, -1, nullptr},
         "10.77.0.250",
         nullptr},
        {{"config qel set netandname params 02:00:00:00:00:02 10.77.0.2 255.255.248.0 "
          "10.77.0.251 HallC",
          "config qel ack set netandname params", true, nullptr, -1, nullptr},
         "10.77.0.251",
         "HallC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verb.text);
        auto p = startDecoder(dec);
        ASSERT_TRUE(p);
        const std::string answer = send(ctrl, c.verb);
        ASSERT_NE(answer.find(std::string(c.verb.answer) + " #SUCCEED "), std::string::npos)
            << answer << "\n"
            << p->output();
        ASSERT_TRUE(p->signal(SIGKILL));
        ASSERT_TRUE(p->waitExit(10s));
        const std::string text = c.verb.text;
        const std::string mask =
            text.find("255.255.0.0") != std::string::npos ? "255.255.0.0" : "255.255.248.0";
        const std::vector<std::string> script = lines(readFile(dec.path("/mnt/ifconfig.sh")));
        ASSERT_GE(script.size(), 2u);
        EXPECT_EQ(script[1], "ifconfig eth0 10.77.0.2 netmask " + mask);
        const std::vector<std::string> gw = lines(readFile(dec.path("/mnt/gateway.sh")));
        ASSERT_GE(gw.size(), 1u);
        EXPECT_EQ(gw[0], std::string("route add default gw ") + c.gateway);
        EXPECT_EQ(readFile(dec.path("/mnt/NetmaskConfig")), "ifconfig eth0 netmask " + mask);
        EXPECT_EQ(readFile(dec.path("/mnt/GatewayConfig")),
                  std::string("route add default gw ") + c.gateway);
        if (c.name) {
            EXPECT_EQ(readFile(dec.path("/mnt/decodername.ini")), c.name + std::string("\n"));
        }
    }
}

// The decoder's /mnt on a 4 MB flash of its own, mounted in a mount namespace of the test's
// own; it is taken away when the guard goes.
struct SmallFlash {
    std::string at;
    ~SmallFlash() {
        if (!at.empty()) umount2(at.c_str(), MNT_DETACH);
    }
};

::testing::AssertionResult mountSmallFlash(qeltest::Box& dec, SmallFlash& flash) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return ::testing::AssertionFailure() << "private mounts: " << strerror(errno);
    const std::string mnt = dec.path("/mnt");
    if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=4m") != 0)
        return ::testing::AssertionFailure() << "tmpfs on " << mnt << ": " << strerror(errno);
    flash.at = mnt;
    return ::testing::AssertionSuccess();
}

// A factory reset on a read-only flash: it cannot be stored, so it is answered " #FAILED ", the
// box is not restarted and keeps its files; the decoder goes on answering.
TEST_F(RxStore, AFactoryResetOnAReadOnlyFlashAnswersFailedAndDoesNotRestart) {
    qeltest::Box& ctrl = net->addBox("ctrl", 1);
    qeltest::Box& dec = decoderBox("dec", 2, "02:00:00:00:00:02");
    SmallFlash flash;
    ASSERT_TRUE(mountSmallFlash(dec, flash));
    const std::string mnt = flash.at;
    mkdir(dec.path("/usr").c_str(), 0755);
    mkdir(dec.path("/usr/backup").c_str(), 0755);
    devops::writeFile(dec.path("/usr/backup/csc.ini"), "10\n20\n30\n40\n");
    auto p = startDecoder(dec);
    ASSERT_TRUE(p);
    const auto files = mntFiles(dec);
    ASSERT_EQ(mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << strerror(errno);
    auto udp = ctrl.run([] { return qeltest::UdpSocket(0); });
    EXPECT_EQ(askFor(udp, "config qel set device restorefactory 10.77.0.2",
                     "config qel ack set device restorefactory"),
              "config qel ack set device restorefactory #FAILED ");
    std::this_thread::sleep_for(2s);
    EXPECT_FALSE(p->exitStatus()) << p->output();
    EXPECT_EQ(readFile(dec.path("/var/log/commands.log")).find("\nreboot\n"), std::string::npos);
    EXPECT_EQ(mntFiles(dec), files);
    EXPECT_EQ(askFor(udp, "connect", "connected"), "connected");
    ASSERT_TRUE(p->signal(SIGKILL));
    ASSERT_TRUE(p->waitExit(10s));
}

// The windows of a split stored layout: windows 0 to split-1 shown, the others hidden.
std::string shownInFiles(qeltest::Box& b) {
    std::string out;
    for (int w = 0; w < 18; ++w) {
        std::vector<std::string> l = lines(readFile(b.path(winFile(w))));
        if (!l.empty() && l.back() == "1") out += std::to_string(w) + " ";
    }
    return out;
}

std::string shownBySplit(int split) {
    std::string out;
    for (int w = 0; w < split; ++w) out += std::to_string(w) + " ";
    return out;
}

// A client switching between the 4- and the 16-split as fast as it is answered, by turns with
// the split and the splitundis verbs, the decoder killed at random moments: after each kill the
// window files hold wholly one layout, and the split number file names that one; the next start
// shows it.
TEST_F(RxStore, AKillDuringASplitStormLeavesOneWholeLayout) {
    qeltest::Box& ctrl = net->addBox("ctrl", 1);
    qeltest::Box& dec = decoderBox("dec", 2, "02:00:00:00:00:02");
    std::mt19937 random(64);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto p = startDecoder(dec);
        ASSERT_TRUE(p);
        std::atomic<bool> stop{false};
        std::atomic<int> answered{0};
        std::thread storm([&] {
            ctrl.run([&] {
                qeltest::UdpSocket s(0);
                for (int i = 0; !stop; ++i) {
                    const std::string split = i % 2 ? "16" : "4";
                    const std::string verb = i % 4 < 2 ? "split" : "splitundis";
                    s.sendTo(kIp, 8888,
                             "config qel set " + verb + " params 10.77.0.2 " + split + " 0");
                    if (s.receiveMatching("config qel ack set " + verb + " params", 1s)) ++answered;
                }
            });
        });
        // The kill falls at a random moment once the storm's first layout is stored (on a loaded
        // machine the first answer may take longer than the random wait).
        for (int i = 0; i < 200 && answered == 0; ++i) std::this_thread::sleep_for(50ms);
        EXPECT_GT(answered.load(), 0) << p->output();
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + random() % 700));
        EXPECT_TRUE(p->signal(SIGKILL));
        stop = true;
        storm.join();
        ASSERT_TRUE(p->waitExit(10s));
        // The layout in the files as the next start finds them (a cut change finished first).
        p = startDecoder(dec);
        ASSERT_TRUE(p);
        const int split = atoi(readFile(dec.path("/mnt/spiltnum.ini")).c_str());
        ASSERT_TRUE(split == 4 || split == 16) << split;
        EXPECT_EQ(shownInFiles(dec), shownBySplit(split)) << answered << " answered";
        ASSERT_TRUE(p->signal(SIGKILL));
        ASSERT_TRUE(p->waitExit(10s));
    }
}

// A factory reset killed at random moments, while it runs: the next start finds the box wholly
// as it was (its name, picture, cut edge and split) or wholly reset (the factory copies, the split
// file gone and made again with its default), never part of each.
TEST_F(RxStore, AKillDuringAFactoryResetLeavesTheBoxAsItWasOrWhollyReset) {
    qeltest::Box& ctrl = net->addBox("ctrl", 1);
    qeltest::Box& dec = decoderBox("dec", 2, "02:00:00:00:00:02");
    mkdir(dec.path("/usr").c_str(), 0755);
    mkdir(dec.path("/usr/backup").c_str(), 0755);
    devops::writeFile(dec.path("/usr/backup/csc.ini"), "11\n22\n33\n44\n");
    devops::writeFile(dec.path("/usr/backup/decodername.ini"), "Factory\n");
    devops::writeFile(dec.path("/usr/backup/cutedge.ini"), "64\n64\n");
    devops::writeFile(dec.path("/usr/backup/serialconfig.ini"), "4800\n8\n0\n1\n10.77.0.5\n0\n");
    auto state = [&] {
        return readFile(dec.path("/mnt/decodername.ini")) + readFile(dec.path("/mnt/csc.ini")) +
               readFile(dec.path("/mnt/cutedge.ini")) + readFile(dec.path("/mnt/spiltnum.ini")) +
               readFile(dec.path("/mnt/serialconfig.ini"));
    };
    const std::string reset = "Factory\n11\n22\n33\n44\n64\n64\n1\n4800\n8\n0\n1\n10.77.0.5\n0\n";
    std::mt19937 random(71);
    int before = 0, after = 0;
    // Each store takes 8 ms more, as on a slow flash, so that the kills spread over the reset.
    const std::vector<std::string> slow = {"QEL_TEST_STORE_DELAY_MS=8"};
    auto p = startDecoder(dec, slow);
    ASSERT_TRUE(p);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto udp = ctrl.run([] { return qeltest::UdpSocket(0); });
        const std::string name = "Hall" + std::to_string(round);
        for (const std::string& verb :
             {"config qel set decoder name 10.77.0.2 " + name,
              std::string("config qel set decoder params 10.77.0.2 60 40 30 20 1"),
              std::string("config qel set cutedge params 10.77.0.2 2 3"),
              std::string("config qel set serial params 10.77.0.2 9600 8 0 1 0 0 10.77.0.1"),
              std::string("config qel set split params 10.77.0.2 4 0")})
            ASSERT_NE(askFor(udp, verb, "#").find(" #SUCCEED "), std::string::npos) << verb;
        const std::string old = state();
        ASSERT_TRUE(udp.sendTo(kIp, 8888, "config qel set device restorefactory 10.77.0.2"));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 16000));
        ASSERT_TRUE(p->signal(SIGKILL));
        ASSERT_TRUE(p->waitExit(10s));
        // The next start finishes a commit the kill cut short, or drops one cut before it stood.
        p = startDecoder(dec, slow);
        ASSERT_TRUE(p);
        const std::string now = state();
        EXPECT_TRUE(now == old || now == reset) << now;
        before += now == old;
        after += now == reset;
    }
    ASSERT_TRUE(p->signal(SIGKILL));
    ASSERT_TRUE(p->waitExit(10s));
    std::printf("kills during a factory reset: %d left it as it was, %d wholly reset\n", before,
                after);
}

// A store that cannot be written: /mnt on a tmpfs of this test's own mount namespace, made
// read-only or filled up once the decoder has started. Every settings verb answers failure,
// nothing on disk changes, the values the decoder answers with and its screen keep the old
// values, and a restart on a writable store brings back the same.
class RxStoreUnwritable : public RxStore, public ::testing::WithParamInterface<bool> {};

TEST_P(RxStoreUnwritable, EverySettingsVerbAnswersFailedAndKeepsTheOldValue) {
    const bool readOnly = GetParam();
    qeltest::Box& ctrl = net->addBox("ctrl", 1);
    qeltest::Box& dec = decoderBox("dec", 2, "02:00:00:00:00:02");
    SmallFlash flash;
    ASSERT_TRUE(mountSmallFlash(dec, flash));
    const std::string mnt = flash.at;

    auto p = startDecoder(dec);
    ASSERT_TRUE(p);
    auto udp = ctrl.run([] { return qeltest::UdpSocket(0); });
    auto discovery = [&] {
        return askFor(udp, "config qel get decoders", "config qel ack get decoders");
    };
    const std::string found = discovery();
    ASSERT_EQ(found.rfind("config qel ack get decoders", 0), 0u) << found;
    ASSERT_FALSE(found.empty()) << p->output();
    const auto files = mntFiles(dec);
    const Json::Value before = simState(dec)["vo"][0];

    if (readOnly) {
        ASSERT_EQ(mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
            << strerror(errno);
    } else {
        struct statvfs vfs;
        ASSERT_EQ(statvfs(mnt.c_str(), &vfs), 0);
        const int fd = open((mnt + "/zz-filler").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(posix_fallocate(fd, 0, static_cast<off_t>(vfs.f_bavail) * vfs.f_bsize), 0);
        close(fd);
    }

    std::vector<StoredVerb> verbs = storedVerbs();
    verbs.push_back({"config qel set serialbynet 10.77.0.2 1 0 10.77.0.7",
                     "config qel ack set serialbynet", false, nullptr, -1, nullptr});
    verbs.push_back(
        {"config qel set net params 02:00:00:00:00:02 10.77.0.2 255.255.0.0 10.77.0.250",
         "config qel ack set net params", false, nullptr, -1, nullptr});
    verbs.push_back(
        {"config qel set netandname params 02:00:00:00:00:02 10.77.0.2 255.255.0.0 "
         "10.77.0.251 HallB",
         "config qel ack set netandname params", true, nullptr, -1, nullptr});
    for (const StoredVerb& v : verbs) {
        std::string answer = send(ctrl, v);
        EXPECT_NE(answer.find(std::string(v.answer) + " #FAILED "), std::string::npos)
            << v.text << (v.tcp ? " (tcp)" : "") << ": \"" << answer << "\"";
    }
    // Window, URL and name verbs back to back, which the decoder stores in groups: each is
    // refused, and none of them moves a window, gives a window a URL or renames the decoder.
    for (int i = 0; i < 18; ++i) {
        const std::string w = std::to_string(i % 4);
        std::string text = "config qel set pos params 10.77.0.2 " + w + " " +
                           std::to_string(100 + i * 10) + " 900 100 700 1 1";
        if (i % 3 == 1) text = "config qel set url params 10.77.0.2 " + w + " rtsp://10.77.0.9/no";
        if (i % 3 == 2) text = "config qel set decoder name 10.77.0.2 Burst" + w;
        ASSERT_TRUE(udp.sendTo(kIp, 8888, text));
    }
    for (int i = 0; i < 18; ++i) {
        auto a = udp.receive(3s);
        ASSERT_TRUE(a) << i << " answered of 18";
        EXPECT_NE(a->text.find(" #FAILED "), std::string::npos) << a->text;
    }
    for (const char* slot : {"0", "1", "2", "3", "5", "6", "7", "8"})
        EXPECT_EQ(askFor(udp, std::string("config qel get url params 10.77.0.2 ") + slot,
                         "config qel ack get url params"),
                  "config qel ack get url params #SUCCEED #unused_window")
            << "slot " << slot;
    EXPECT_EQ(mntFiles(dec), files);
    EXPECT_EQ(discovery(), found);
    const Json::Value after = simState(dec)["vo"][0];
    EXPECT_EQ(after["csc"], before["csc"]);
    EXPECT_EQ(shownWindows(after), shownWindows(before));
    EXPECT_EQ(askFor(udp, "config qel get url params 10.77.0.2 1", "config qel ack get url params"),
              "config qel ack get url params #SUCCEED #unused_window");

    // Killed and started again with room: the old values are what it loads.
    ASSERT_TRUE(p->signal(SIGKILL));
    ASSERT_TRUE(p->waitExit(10s));
    if (readOnly)
        ASSERT_EQ(mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT, nullptr), 0) << strerror(errno);
    else
        ASSERT_EQ(unlink((mnt + "/zz-filler").c_str()), 0);
    p = startDecoder(dec);
    ASSERT_TRUE(p);
    EXPECT_EQ(discovery(), found);
}

INSTANTIATE_TEST_SUITE_P(Stores, RxStoreUnwritable, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "ReadOnly" : "Full");
                         });

// A full flash and a store slow enough to leave a window: each change is refused, and the
// questions sent right behind it, by its own host and by another, show the value stored before
// it, never the refused one.
TEST_F(RxStore, QuestionsRightBehindARefusedChangeNeverSeeIt) {
    qeltest::Box& ctrl = net->addBox("ctrl", 1);
    qeltest::Box& other = net->addBox("other", 3);
    qeltest::Box& dec = decoderBox("dec", 2, "02:00:00:00:00:02");
    SmallFlash flash;
    ASSERT_TRUE(mountSmallFlash(dec, flash));
    auto p = startDecoder(dec, {"QEL_TEST_STORE_DELAY_MS=80"});
    ASSERT_TRUE(p);
    auto udp = ctrl.run([] { return qeltest::UdpSocket(0); });
    ASSERT_EQ(askFor(udp, "config qel set decoder name 10.77.0.2 Before",
                     "config qel ack set decoder name"),
              "config qel ack set decoder name #SUCCEED ");
    ASSERT_EQ(askFor(udp, "config qel set url params 10.77.0.2 1 rtsp://10.77.0.9/before",
                     "config qel ack set url params"),
              "config qel ack set url params #SUCCEED ");
    struct statvfs vfs;
    ASSERT_EQ(statvfs(flash.at.c_str(), &vfs), 0);
    const int fd = open((flash.at + "/zz-filler").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(posix_fallocate(fd, 0, static_cast<off_t>(vfs.f_bavail) * vfs.f_bsize), 0);
    close(fd);

    const std::string oldUrl = "config qel ack get url params #SUCCEED #rtsp://10.77.0.9/before";
    int seen = 0;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool url = round % 2 == 0;
        const std::string change =
            url ? "config qel set url params 10.77.0.2 1 rtsp://10.77.0.9/refused"
                : "config qel set decoder name 10.77.0.2 Refused";
        const std::string question =
            url ? "config qel get url params 10.77.0.2 1" : "config qel get decoders";
        std::vector<std::string> theirs;
        std::thread others([&] {
            other.run([&] {
                qeltest::UdpSocket s(0);
                for (int i = 0; i < 4; ++i) {
                    std::this_thread::sleep_for(15ms);
                    s.sendTo(kIp, 8888, question);
                    auto a = s.receiveMatching(url ? "get url params" : "get decoders", 2s);
                    theirs.push_back(a ? a->text : "");
                }
            });
        });
        ASSERT_TRUE(udp.sendTo(kIp, 8888, change));
        ASSERT_TRUE(udp.sendTo(kIp, 8888, question));
        others.join();
        auto refused = udp.receive(3s);
        auto mine = udp.receive(3s);
        ASSERT_TRUE(refused && mine);
        EXPECT_NE(refused->text.find(" #FAILED "), std::string::npos) << refused->text;
        theirs.push_back(mine->text);
        for (const std::string& a : theirs) {
            ++seen;
            if (url)
                EXPECT_EQ(a, oldUrl);
            else
                EXPECT_NE(a.find(" #Before #"), std::string::npos) << a;
        }
    }
    EXPECT_EQ(seen, 40);
    ASSERT_TRUE(p->signal(SIGKILL));
    ASSERT_TRUE(p->waitExit(10s));
}

// A UDP and a TCP client move one window for 30 s, each sending its next rectangle when the
// last was answered. At the end the screen shows what the window file holds, and that is the
// rectangle of one of the two last answered commands.
TEST_F(RxStore, TwoClientsOnOneWindowLeaveScreenFileAndAnswerAgreeing) {
    qeltest::Box& ctrl = net->addBox("ctrl", 1);
    qeltest::Box& dec = decoderBox("dec", 2, "02:00:00:00:00:02");
    auto p = startDecoder(dec);
    ASSERT_TRUE(p);
    qeltest::InNamespace inCtrl(ctrl.netns());
    qeltest::UdpSocket udp(0);
    qeltest::TcpClient tcp;
    ASSERT_TRUE(tcp.connect(kIp, 8888, 5s));

    struct Rect {
        int xs, xe, ys, ye;
    };
    // Even edges, so that the output shows them unrounded; each client its own series.
    auto rectOf = [](int client, int n) {
        int x = (n * 38 + client * 500) % 1400 / 2 * 2, y = (n * 22 + client * 300) % 700 / 2 * 2;
        return Rect{x, x + 400 + client * 20, y, y + 300 + client * 10};
    };
    auto command = [](const Rect& r, int shown) {
        return "config qel set pos params 10.77.0.2 1 " + std::to_string(r.xs) + " " +
               std::to_string(r.xe) + " " + std::to_string(r.ys) + " " + std::to_string(r.ye) +
               " 0 " + std::to_string(shown);
    };
    const auto end = std::chrono::steady_clock::now() + 30s;
    Rect last[2] = {};
    int answered[2] = {0, 0};
    std::atomic<bool> failed{false};
    std::thread udpClient([&] {
        for (int n = 0; std::chrono::steady_clock::now() < end; ++n) {
            Rect r = rectOf(0, n);
            if (!udp.sendTo(kIp, 8888, command(r, 1))) failed = true;
            auto a = udp.receiveMatching("config qel ack set pos params", 3s);
            if (!a || a->text != "config qel ack set pos params #SUCCEED ") {
                failed = true;
                return;
            }
            last[0] = r;
            ++answered[0];
        }
    });
    for (int n = 0; std::chrono::steady_clock::now() < end; ++n) {
        Rect r = rectOf(1, n);
        ASSERT_TRUE(tcp.send(command(r, 1)));
        auto a = tcp.receiveUntil("#SUCCEED ", 3s);
        ASSERT_TRUE(a) << p->output();
        last[1] = r;
        ++answered[1];
    }
    udpClient.join();
    ASSERT_FALSE(failed);
    EXPECT_GT(answered[0], 10);
    EXPECT_GT(answered[1], 10);

    std::vector<std::string> file = lines(readFile(dec.path(winFile(1))));
    ASSERT_EQ(file.size(), 12u);
    Rect stored{std::stoi(file[2]), std::stoi(file[3]), std::stoi(file[4]), std::stoi(file[5])};
    Json::Value ch = voChannel(dec, 1);
    EXPECT_TRUE(ch["enabled"].asBool());
    EXPECT_EQ(ch["rect"]["x"].asInt(), stored.xs);
    EXPECT_EQ(ch["rect"]["y"].asInt(), stored.ys);
    EXPECT_EQ(ch["rect"]["w"].asInt(), stored.xe - stored.xs);
    EXPECT_EQ(ch["rect"]["h"].asInt(), stored.ye - stored.ys);
    auto same = [](const Rect& a, const Rect& b) {
        return a.xs == b.xs && a.xe == b.xe && a.ys == b.ys && a.ye == b.ye;
    };
    EXPECT_TRUE(same(stored, last[0]) || same(stored, last[1]))
        << file[2] << " " << file[3] << " " << file[4] << " " << file[5];
}

// How many threads of process pid take SIGTERM or SIGINT (do not block it), from /proc.
int threadsTakingStopSignals(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    int taking = 0;
    DIR* d = opendir(tasks.c_str());
    if (!d) return -1;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::istringstream status(readFile(tasks + "/" + e->d_name + "/status"));
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigBlk:", 0) != 0) continue;
            const unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
            const unsigned long long stop = (1ull << (SIGTERM - 1)) | (1ull << (SIGINT - 1));
            if ((blocked & stop) != stop) ++taking;
        }
    }
    closedir(d);
    return taking;
}

// SIGTERM right behind a split: the decoder ends with status 0 within 2 s, every window file is
// whole, no half-written file is left, and a split it answered is stored. The signal is taken
// by the stop watcher alone.
TEST_F(RxStore, SigtermEndsTheDecoderCleanlyWithinTwoSeconds) {
    qeltest::Box& ctrl = net->addBox("ctrl", 1);
    qeltest::Box& dec = decoderBox("dec", 2, "02:00:00:00:00:02");
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
        auto p = startDecoder(dec);
        ASSERT_TRUE(p);
        // One thread, the stop watcher, takes the stop signals: no other thread's call is cut
        // short by them, and the stop never waits for a thread busy in a call.
        EXPECT_EQ(threadsTakingStopSignals(p->pid()), 1);
        auto udp = ctrl.run([] { return qeltest::UdpSocket(0); });
        const std::string split = sig == SIGTERM ? "16" : "4";
        ASSERT_TRUE(udp.sendTo(kIp, 8888, "config qel set split params 10.77.0.2 " + split + " 0"));
        std::this_thread::sleep_for(2ms);
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_TRUE(p->signal(sig));
        ASSERT_TRUE(p->waitExit(2s)) << p->output();
        EXPECT_LT(std::chrono::steady_clock::now() - sent, 2s);
        EXPECT_EQ(p->exitStatus(), 0) << p->output();
        auto answer = udp.receiveMatching("config qel ack set split params", 300ms);
        if (answer) {
            EXPECT_EQ(readFile(dec.path("/mnt/spiltnum.ini")), split + "\n");
        }
        for (int w = 0; w < 18; ++w) EXPECT_EQ(lines(readFile(dec.path(winFile(w)))).size(), 12u);
        std::string out;
        qeltest::runCommand({"sh", "-c", "ls -a " + dec.path("/mnt")}, &out);
        EXPECT_EQ(out.find(".tmp-"), std::string::npos) << out;
    }
}

}  // namespace
