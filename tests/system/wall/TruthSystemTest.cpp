// Answers that say what was stored, on the real controller with five fake decoders: a change
// the full device queue refuses leaves queries, files and decoders as they were, also after a
// SIGKILL restart; a factory reset on a read-only store answers failure and changes nothing; a
// command of several items keeps its good items; a preset load leaves the decoder table and
// the live wall agreeing.
#include <dirent.h>
#include <errno.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <thread>

#include "ScreensSystemFixture.h"
#include "support/UploadTexts.h"

using namespace screens;

namespace {

using qeltest::filesIn;
using qeltest::readAll;

using Files = std::map<std::string, std::string>;

class TruthSystem : public ScreensSystem {
protected:
    TruthSystem() {
        decoderCount = 5;
        encoders = {{"10.77.0.20",
                     "TX1",
                     "tx-1",
                     "00:11:22:33:55:20",
                     "1.0",
                     {{"url0", "rtsp://10.77.0.20/main"}}}};
    }

    // A live wall of two cells (decoders 0 and 3) and a scene "Hall"; decoders 1, 2 and 4
    // show nothing yet.
    void buildWalls() {
        for (const char* c :
             {"config set vs screen params 1 2 0 0", "config set vs src params 0 10.77.0.2",
              "config set vs src params 1 10.77.0.5", "config set sence params Hall"})
            ASSERT_TRUE(status(c)) << c;
        quiet();
    }

    // Waits until the decoders have had no text for a while, and forgets what they got.
    void quiet() {
        size_t last = static_cast<size_t>(-1);
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(200ms);
            const size_t now = wire->seen().size();
            if (now == last) break;
            last = now;
        }
        wire->clear();
    }

    // The model's files and the device tables.
    Files stores() {
        Files out = filesIn(ctrl->path("/mnt"));
        for (auto& f : filesIn(ctrl->path("/mnt/sence"))) out["sence/" + f.first] = f.second;
        return out;
    }

    // What the queries of the wall, the scenes, the matrix and multiview decoders, the
    // unicast screens and the decoder table answer.
    std::vector<Json::Value> queries() {
        std::vector<Json::Value> out;
        for (const char* q : {"config get vs all params", "vw get", "mv get", "mv getrxparams",
                              "matrix get", "config get unicast all params", "config get decoders",
                              "config get sence display list params 0 0"})
            for (const Json::Value& v : answers(q)) out.push_back(v);
        return out;
    }

    // The texts decoder d received.
    Texts received(int d) {
        Texts out;
        for (const qeltest::Seen& s : wire->seen())
            if (s.box.find("dec" + std::to_string(d)) != std::string::npos) out.push_back(s.text);
        return out;
    }
};

// A second operator keeps the device queue at its bound with one text after another to
// decoder 0. Meanwhile "vw add", a split and "mv set" each answer failure: their decoders hear
// nothing, and the queries and files are as before, also after SIGKILL and a restart. With
// the queue empty again the same commands succeed and are told.
TEST_F(TruthSystem, ARefusedChangeLeavesNothingBehindAcrossAKill) {
    buildWalls();
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<Json::Value> before = queries();
    const Files stored = stores();

    qeltest::TcpClient filler;
    ASSERT_TRUE(net->boxes().back()->run([&] { return filler.connect(ctrl->ip(), 8886, 3s); }));
    std::atomic<bool> stop{false};
    std::thread drain([&] {
        while (!stop) filler.receive(100ms);
    });
    std::string burst;
    for (int i = 0; i < 3000; ++i) burst += "config set hdmiout RX0 on;";
    ASSERT_TRUE(filler.send(burst));
    ASSERT_TRUE(server->waitForStderr("device command queue full", 20s)) << server->output();

    const std::string probes[] = {"vw add Hall x 1 2 TX1 RX1 RX2",
                                  "config set vs split params 1 4 0", "mv set RX4 4-1 1 TX1 2 TX1"};
    for (const std::string& p : probes) EXPECT_FALSE(status(p)) << p;
    EXPECT_TRUE(server->waitForStderr("the device queue refused the command's texts", 2s));
    std::this_thread::sleep_for(1500ms);
    for (int d : {1, 2, 3, 4}) EXPECT_EQ(received(d), Texts{}) << "decoder " << dec(d);
    EXPECT_EQ(queries(), before);
    EXPECT_EQ(stores(), stored);
    stop = true;
    drain.join();
    filler.close();

    restartAfter(SIGKILL);
    EXPECT_EQ(queries(), before);
    EXPECT_EQ(stores(), stored);
    wire->clear();
    for (const std::string& p : probes) EXPECT_TRUE(status(p)) << p;
    std::this_thread::sleep_for(1500ms);
    for (int d : {1, 2, 3, 4}) EXPECT_NE(received(d), Texts{}) << "decoder " << dec(d);
    EXPECT_NE(stores(), stored);
    EXPECT_EQ(server->stop(), 0);
}

// /mnt read-only (a read-only bind mount in a mount namespace of this test's own): both
// factory resets answer failure, the queries and files stay and so do they after SIGKILL and
// a restart on a writable store, where the reset then succeeds.
TEST_F(TruthSystem, AFactoryResetOnAReadOnlyStoreAnswersFailureAndChangesNothing) {
    buildWalls();
    ASSERT_FALSE(HasFatalFailure());
    server->stop();
    text.close();
    ASSERT_EQ(unshare(CLONE_NEWNS), 0) << strerror(errno);
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << strerror(errno);
    server = ctrl->start(qeltest::programPath("ctrlserver"));
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->waitForStderr("webServer Started", 10s)) << server->output();
    ASSERT_TRUE(net->boxes().back()->run([&] { return text.connect(ctrl->ip(), 8886, 3s); }));
    const std::vector<Json::Value> before = queries();
    const Files stored = stores();

    const std::string dir = ctrl->path("/mnt");
    ASSERT_EQ(mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr), 0) << strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{dir};
    ASSERT_EQ(mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << strerror(errno);

    EXPECT_EQ(answers("config set restorefactory"),
              std::vector<Json::Value>{qeltest::newAck("config set restorefactory", false)});
    EXPECT_EQ(answers("config set device factory default"),
              std::vector<Json::Value>{oldAck("config set device factory default", false)});
    EXPECT_EQ(queries(), before);
    EXPECT_EQ(stores(), stored);

    ASSERT_EQ(umount2(dir.c_str(), MNT_DETACH), 0) << strerror(errno);
    restartAfter(SIGKILL);
    EXPECT_EQ(queries(), before);
    EXPECT_EQ(stores(), stored);
    EXPECT_EQ(answers("config set restorefactory"),
              std::vector<Json::Value>{qeltest::newAck("config set restorefactory", true)});
    EXPECT_TRUE(fileKey(ctrl->path("/mnt/qeldevDecoder.ini"), "decoder_count").isNull());
    EXPECT_EQ(server->stop(), 0);
}

// Commands of several items with one bad item, on the real controller: each answers failure,
// the good items show in the queries and the files and reach their decoders, and a restart
// after SIGKILL shows the same. The window pairs of one decoder's multiview are items too.
TEST_F(TruthSystem, MultiItemCommandsKeepTheirGoodItems) {
    buildWalls();
    ASSERT_FALSE(HasFatalFailure());
    for (const char* c :
         {"vw add Hall x 1 2 NONE RX1", "mv set RX2 4-1 1 TX1 2 TX1", "matrix set TX1 RX4"})
        ASSERT_TRUE(status(c)) << c;
    quiet();
    struct Row {
        std::string command;
        std::string query;  // whose answer shows the good item
        int decoder;        // that the good item's texts reach; -1: no good item
    };
    const Row rows[] = {
        // The pair behind a bad window word is not applied; the one before it is.
        {"vw win source 1 1 TX1,x TX1", "config get sence vs wins params 0 0", 1},
        {"mv clear RX2 NOPE", "mv getrxparams RX2", 2},
        {"matrix clear RX4 NOPE", "matrix get RX4", 4},
        {"matrix set TX1 RX1,TX1 NOPE", "matrix get RX1", 1},
        {"scene rx add Hall RX2 NOPE", "config get sence display list params 0 0", 2},
        // A multiview's window pairs are items too.
        {"mv set RX1 4-1 1 TX1 9 TX1", "mv getrxparams RX1", 1},
    };
    for (const Row& row : rows) {
        const Files stored = stores();
        const std::vector<Json::Value> before = answers(row.query);
        EXPECT_FALSE(status(row.command)) << row.command;
        if (row.decoder >= 0) {
            EXPECT_NE(answers(row.query), before) << row.command;
            EXPECT_NE(stores(), stored) << row.command;
            std::this_thread::sleep_for(500ms);
            EXPECT_NE(received(row.decoder), Texts{}) << row.command;
        } else {
            EXPECT_EQ(answers(row.query), before) << row.command;
            EXPECT_EQ(stores(), stored) << row.command;
            std::this_thread::sleep_for(500ms);
            EXPECT_EQ(wire->seen().size(), 0u) << row.command;
        }
        quiet();
    }
    const std::vector<Json::Value> shown = queries();
    const Files stored = stores();
    restartAfter(SIGKILL);
    EXPECT_EQ(queries(), shown);
    EXPECT_EQ(stores(), stored);
    EXPECT_EQ(server->stop(), 0);
}

// A 2 x 2 live wall of decoders 0-3 saved as three presets of a scene (splits 1 1 1 1, then
// 4 5 5 1 twice). Each preset load leaves the splits of the live wall's cells and of the
// decoder table equal, also after SIGKILL and a restart: a load that tells a decoder a new
// split carries it into the live wall, one that tells none leaves the table alone.
TEST_F(TruthSystem, APresetLoadLeavesDecoderTableAndLiveWallAgreeing) {
    ASSERT_TRUE(status("config set vs screen params 2 2 0 0"));
    for (int c = 0; c < 4; ++c)
        ASSERT_TRUE(status("config set vs src params " + std::to_string(c) + " " + dec(c)));
    ASSERT_TRUE(status("config set sence params Hall"));
    ASSERT_TRUE(status("scene save preset Hall 1 1"));
    const int splits[] = {4, 5, 5, 1};
    for (int c = 0; c < 4; ++c)
        ASSERT_TRUE(status("config set vs split params " + std::to_string(c) + " " +
                           std::to_string(splits[c]) + " 0"));
    ASSERT_TRUE(status("scene save preset Hall 1 2"));
    ASSERT_TRUE(status("scene save preset Hall 1 3"));
    auto wallSplits = [&] {
        std::vector<int> out;
        const Json::Value v = answers("config get vs screen params")[0];
        for (int c = 0; c < 4; ++c) {
            const std::string key = "vssplitnum[" + std::to_string(c) + "]";
            out.push_back(v["vsscreeninfo"][0][key].asInt());
        }
        return out;
    };
    auto tableSplits = [&] {
        std::vector<int> out(4, -1);
        const Json::Value v = answers("config get decoders")[0];
        for (const Json::Value& d : v["devinfo"])
            for (int c = 0; c < 4; ++c)
                if (d["devaddr"] == dec(c)) out[c] = d["devsplitnum"].asInt();
        return out;
    };
    struct Step {
        std::string command;
        std::vector<int> splits;
    };
    const Step steps[] = {
        {"scene load preset 1 2", {4, 5, 5, 1}}, {"scene load preset 1 1", {1, 1, 1, 1}},
        {"scene load preset 1 3", {4, 5, 5, 1}}, {"config set vs split params 1 1 0", {4, 1, 5, 1}},
        {"scene load preset 1 2", {4, 1, 5, 1}},
    };
    for (const Step& step : steps) {
        EXPECT_TRUE(status(step.command)) << step.command;
        EXPECT_EQ(wallSplits(), step.splits) << step.command;
        EXPECT_EQ(tableSplits(), step.splits) << step.command;
    }
    restartAfter(SIGKILL);
    EXPECT_EQ(wallSplits(), steps[4].splits);
    EXPECT_EQ(tableSplits(), steps[4].splits);
    EXPECT_EQ(server->stop(), 0);
}

}  // namespace
