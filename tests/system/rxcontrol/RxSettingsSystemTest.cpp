// The decoder's settings files against a program killed in the middle of saving them: the real
// rxplayer has its settings rewritten over the device protocol and is killed at a random moment;
// every file then holds the values of one completed save, and the next start loads them.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <set>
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

using RxSettings = rxsys::RxSystemTest;

// One setting changed by turns to two values: the commands that set each, and the file texts
// a completed save of the first start (defaults), the first and the second value leave.
struct Setting {
    const char* file;
    const char* commands[2];
    std::set<std::string> texts;
};

const std::vector<Setting>& settings() {
    static const std::vector<Setting> s = {
        {"/mnt/csc.ini",
         {"config qel set decoder params 10.77.0.2 60 40 30 20 1",
          "config qel set decoder params 10.77.0.2 10 20 35 45 1"},
         {"50\n50\n50\n50\n", "60\n40\n30\n20\n", "10\n20\n35\n45\n"}},
        {"/mnt/cutedge.ini",
         {"config qel set cutedge params 10.77.0.2 2 3",
          "config qel set cutedge params 10.77.0.2 1 1"},
         {"0\n0\n", "16\n24\n", "8\n8\n"}},
        {"/mnt/decodername.ini",
         {"config qel set decoder name 10.77.0.2 HallA",
          "config qel set decoder name 10.77.0.2 HallB"},
         {"RX\n", "HallA\n", "HallB\n"}},
        {"/mnt/serialconfig.ini",
         {"config qel set serial params 10.77.0.2 9600 8 0 1 0 0 10.77.0.1",
          "config qel set serial params 10.77.0.2 4800 7 2 2 0 0 10.77.0.9"},
         {"115200\n8\n0\n1\n255.255.255.255\n0\n", "9600\n8\n0\n1\n10.77.0.1\n0\n",
          "4800\n7\n2\n2\n10.77.0.9\n0\n"}},
        // A split change also rewrites the window files.
        {"/mnt/spiltnum.ini",
         {"config qel set split params 10.77.0.2 4 0", "config qel set split params 10.77.0.2 1 0"},
         {"1\n", "4\n"}},
        {"/mnt/audiooutput.ini", {nullptr, nullptr}, {"1\n"}},
    };
    return s;
}

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (d) {
        struct dirent* e = readdir(d);
        if (!e) break;
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    if (d) closedir(d);
    return names;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The fields of a discovery answer, split at " #".
std::vector<std::string> discoveryFields(const std::string& text) {
    std::vector<std::string> out;
    size_t p = 0;
    for (;;) {
        size_t q = text.find(" #", p);
        out.push_back(text.substr(p, q == std::string::npos ? std::string::npos : q - p));
        if (q == std::string::npos) return out;
        p = q + 2;
    }
}

TEST_F(RxSettings, KilledWhileSavingEverySettingHoldsItsOldOrNewValue) {
    qeltest::Box& ctrl = net->addBox("ctrl", 1);
    qeltest::Box& dec = decoderBox("dec", 2, "02:00:00:00:00:02");
    auto asker = ctrl.run([] { return qeltest::UdpSocket(0); });
    ASSERT_TRUE(asker.ok());
    std::random_device seedSource;
    const unsigned seed = seedSource();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> killAfterMs(50, 900);

    const int kRounds = 6;
    std::vector<std::string> unfinished;  // temporary files a kill left beside the settings
    for (int round = 0; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto p = startDecoder(dec);
        ASSERT_TRUE(p);
        // Nothing half-saved is left from the kill before; the start named what it removed.
        for (const std::string& name : filesIn(dec.path("/mnt")))
            EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
        // A commit of several files that the kill cut short is finished or dropped whole, in one
        // line for the change; any other temporary is named as it is removed.
        const bool cutCommit =
            !unfinished.empty() && p->waitForOutput("store change a stop cut short", 500ms);
        for (const std::string& name : unfinished)
            EXPECT_TRUE(cutCommit || p->waitForOutput("/mnt/" + name, 2s)) << name << "\n"
                                                                           << p->output();
        unfinished.clear();

        // What the start loaded is what the files hold.
        std::map<std::string, std::vector<std::string>> held;
        for (const Setting& s : settings()) held[s.file] = lines(readFile(dec.path(s.file)));
        ASSERT_TRUE(asker.sendTo(dec.ip(), 8888, "config qel get decoders"));
        auto r = asker.receiveMatching("config qel ack get decoders", 5s);
        ASSERT_TRUE(r) << p->output();
        std::vector<std::string> f = discoveryFields(r->text);
        ASSERT_EQ(f.size(), 19u) << r->text;
        const auto& csc = held["/mnt/csc.ini"];
        ASSERT_EQ(csc.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(f.begin() + 5, f.begin() + 9), csc) << r->text;
        const auto& serial = held["/mnt/serialconfig.ini"];
        ASSERT_EQ(serial.size(), 6u);
        EXPECT_EQ(std::vector<std::string>(f.begin() + 10, f.begin() + 16),
                  (std::vector<std::string>{serial[0], serial[1], serial[2], serial[3], serial[5],
                                            serial[4]}))
            << r->text;
        EXPECT_EQ(f[17], held["/mnt/decodername.ini"].at(0));
        EXPECT_EQ(f[18], held["/mnt/spiltnum.ini"].at(0));
        const auto& cut = held["/mnt/cutedge.ini"];
        ASSERT_EQ(cut.size(), 2u);
        if (round > 0) {  // the first start writes the defaults instead
            EXPECT_NE(
                p->stdoutText().find("Read CutEdgeHor: " + cut[0] + "   CutEdgeVer: " + cut[1]),
                std::string::npos);
        }
        if (round == kRounds) break;

        // Settings rewritten back and forth as fast as the decoder takes them, then a kill.
        auto killAt =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(killAfterMs(random));
        for (int turn = 0; std::chrono::steady_clock::now() < killAt; ++turn) {
            for (const Setting& s : settings()) {
                // A split rewrites eighteen window files and drives the whole display: now and
                // then, so that the quick saves fill the time.
                bool split = std::string(s.file) == "/mnt/spiltnum.ini";
                if (split && turn % 64 != 0) continue;
                const char* c = s.commands[(split ? turn / 64 : turn) % 2];
                if (c) asker.sendTo(dec.ip(), 8888, c);
            }
            if (turn % 8 == 7) std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(p->signal(SIGKILL));
        ASSERT_TRUE(p->waitExit(10s));
        asker.drain(50ms, 1s);

        for (const std::string& name : filesIn(dec.path("/mnt")))
            if (name.find(".tmp-") != std::string::npos) unfinished.push_back(name);
        for (const Setting& s : settings()) {
            std::string text = readFile(dec.path(s.file));
            EXPECT_EQ(s.texts.count(text), 1u) << s.file << " holds \"" << text << "\"";
        }
        // Every window file holds a whole record of twelve values.
        for (int w = 0; w < 18; ++w) {
            char name[32];
            snprintf(name, sizeof name, "/mnt/winpara_%02d.ini", w);
            std::string text = readFile(dec.path(name));
            EXPECT_EQ(lines(text).size(), 12u) << name << " holds \"" << text << "\"";
            EXPECT_TRUE(!text.empty() && text.back() == '\n') << name;
        }
    }
}

}  // namespace
