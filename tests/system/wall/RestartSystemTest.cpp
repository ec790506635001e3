// What the live wall and the unicast screens answer after a change that succeeded, they answer
// after a restart too: the real controller on the test network with four decoders in the
// wall's cells' reach, a fifth for the unicast screens and an encoder for the sources. Each
// test makes its change, asks its queries, ends the controller with SIGKILL, starts it again
// on the same files and asks the same queries: the parsed replies must be equal.
#include <dirent.h>

#include <filesystem>
#include <set>

#include "ScreensSystemFixture.h"
#include "wall/ModeFile.h"

using namespace screens;

namespace {

const char kEncoder[] = "10.77.0.20";

}  // namespace

class RestartSystem : public ScreensSystem {
protected:
    RestartSystem() {
        decoderCount = 5;
        encoders = {{kEncoder,
                     "TX1",
                     "tx-1",
                     "00:11:22:33:55:20",
                     "1.0",
                     {{"url0", "rtsp://10.77.0.20/main"}}}};
    }

    void expectSuccess(const std::vector<std::string>& commands) {
        for (const std::string& c : commands) {
            const std::vector<Json::Value> got = answers(c);
            ASSERT_FALSE(got.empty()) << c;
            const Json::Value& a = got.back()["ack"];
            const Json::Value& one = a.isArray() ? a[0] : a;
            EXPECT_EQ(one["status"], Json::Value("success")) << c;
        }
        datagrams(0);
    }

    // The replies of every query, in order.
    std::vector<std::vector<Json::Value>> ask(const std::vector<std::string>& queries) {
        std::vector<std::vector<Json::Value>> out;
        for (const std::string& q : queries) out.push_back(answers(q));
        return out;
    }

    // The queries answer the same before and after a SIGKILL and a restart.
    void expectSameAfterRestart(const std::vector<std::string>& queries) {
        const auto before = ask(queries);
        restartAfter(SIGKILL);
        const auto after = ask(queries);
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < queries.size(); ++i) EXPECT_EQ(after[i], before[i]) << queries[i];
    }

    void expectFactoryResetAsARestart(const std::string& reset);

    static std::vector<std::string> numbered(const std::string& query, int first, int last) {
        std::vector<std::string> out;
        for (int n = first; n <= last; ++n) out.push_back(query + " " + std::to_string(n));
        return out;
    }
};

// A factory reset answered success: the controller then answers what a restart on the reset
// files answers (no decoder in the wall, no scene, no mode, the user mode of a start), and the
// next change writes nothing of the old wall or scenes back.
void RestartSystem::expectFactoryResetAsARestart(const std::string& reset) {
    expectSuccess({"config set vs src params 0 " + dec(0), "scene create Hall",
                   "config set add winmode Old", "config set vs usermode 3"});
    const std::vector<std::string> queries = {"config get vs screen params", "scene get",
                                              "config get winmodes", "config get vs usermode",
                                              "config get vs win params 0"};
    const auto before = ask(queries);
    expectSuccess({reset});
    const auto reset1 = ask(queries);
    for (size_t i = 0; i < queries.size(); ++i)
        if (queries[i] != "config get vs win params 0")
            EXPECT_NE(reset1[i], before[i]) << reset << ": " << queries[i];
    restartAfter(SIGKILL);
    EXPECT_EQ(ask(queries), reset1) << reset;

    // The same reset again, then a change before the restart.
    restartAfter(SIGKILL);
    expectSuccess({"scene create Hall", "config set add winmode Old"});
    expectSuccess({reset});
    EXPECT_EQ(ask(queries), reset1) << reset;
    expectSuccess({"scene create Lobby"});
    const auto changed = ask(queries);
    expectSameAfterRestart(queries);
    const std::string scenes = changed[1].back().toStyledString();
    EXPECT_NE(scenes.find("Lobby"), std::string::npos) << scenes;
    EXPECT_EQ(scenes.find("Hall"), std::string::npos) << scenes;
    EXPECT_EQ(changed[2], reset1[2]) << reset;
}

TEST_F(RestartSystem, RestoreFactoryAnswersAsARestartWould) {
    expectFactoryResetAsARestart("config set restorefactory");
    EXPECT_EQ(server->stop(), 0);
}

TEST_F(RestartSystem, DeviceFactoryDefaultAnswersAsARestartWould) {
    expectFactoryResetAsARestart("config set device factory default");
    EXPECT_EQ(server->stop(), 0);
}

// A mode stored on an empty wall, then a decoder with a source in cell 0 and another in
// unicast slot 0: loading the mode empties the cell and the slot, and a restart keeps them
// empty, the matrix without the route the load cleared.
TEST_F(RestartSystem, AWindowModeLoadIsKeptOverARestart) {
    expectSuccess({"config set add winmode Empty", "config set vs src params 0 " + dec(0),
                   std::string("config set vs url params 0 esource ") + kEncoder + " 0",
                   "config set unicast src params 0 " + dec(4),
                   std::string("config set unicast url params 0 esource ") + kEncoder + " 0"});
    std::vector<std::string> queries = {"config get vs screen params",
                                        "config get unicast screen params", "matrix get",
                                        "config get multicast win params"};
    for (const std::string& q : numbered("config get vs win params", 0, 19)) queries.push_back(q);
    const auto placed = ask(queries);
    expectSuccess({"config set load winmode 0 byIndex"});
    EXPECT_NE(ask(queries), placed);
    expectSameAfterRestart(queries);
    EXPECT_EQ(server->stop(), 0);
}

// A decoder put into a unicast slot gets its slot's five windows laid out for its split; the
// windows answer the same after a restart.
TEST_F(RestartSystem, UnicastScreenWindowsAreKeptOverARestart) {
    expectSuccess({"config set unicast src params 0 " + dec(4)});
    std::vector<std::string> queries = numbered("config get unicast win params", 0, 4);
    queries.push_back("config get unicast all params");
    expectSameAfterRestart(queries);
    EXPECT_EQ(server->stop(), 0);
}

// A split over every cell and one over a single cell, none of them holding a decoder: the
// cells keep the split, and their windows its layout, over a restart.
TEST_F(RestartSystem, TheSplitOfAnEmptyCellIsKeptOverARestart) {
    expectSuccess({"config set vs split params 255 4 0", "config set vs src params 1 " + dec(1),
                   "config set vs split params 2 5 0"});
    std::vector<std::string> queries = numbered("config get vs win params", 0, 19);
    queries.push_back("config get vs screen params");
    expectSameAfterRestart(queries);
    // A change of one cell writes the wall file again from what the restart loaded.
    expectSuccess({"config set vs src params 3 " + dec(3)});
    expectSameAfterRestart({"config get vs screen params"});
    EXPECT_EQ(server->stop(), 0);
}

// A grid change empties the cells and deletes their window files: the windows of the old and
// the new grid answer the same before and after a restart.
TEST_F(RestartSystem, WindowsEmptiedByAGridChangeAnswerTheSameAfterARestart) {
    expectSuccess({"config set vs src params 0 " + dec(0), "config set vs split params 1 4 0",
                   "config set vs screen params 2 1 0 4"});
    std::vector<std::string> queries = numbered("config get vs win params", 0, 9);
    queries.push_back("config get vs screen params");
    queries.push_back("config get vs all wins");
    expectSameAfterRestart(queries);
    expectSuccess({"config set vs screen params 3 3 0 4"});
    expectSameAfterRestart(numbered("config get vs win params", 0, 44));
    EXPECT_EQ(server->stop(), 0);
}

// A box whose files an earlier version wrote from scripts' commands (`echo ... | nc`), which
// kept the line end in what they named: a scene, a scene's picture, two window modes and the
// master switch ("0\n"). This version finds each by the name without it, and removes it so; a
// name whose plain form another already holds keeps its line end.
TEST_F(RestartSystem, NamesAnEarlierVersionStoredWithALineEndAreFoundWithoutIt) {
    expectSuccess({"scene create Hall", "config set sence params Pier pier.jpg",
                   "scene create Gate", "scene create Gatex", "config set add winmode Dusk",
                   "config set add winmode Dawn", "config set controller master 10.77.0.5 0"});
    ASSERT_FALSE(status("config get controller master"));
    // Text replaced in every file of a folder of the box.
    auto replaceIn = [&](const std::string& folder, const std::string& from,
                         const std::string& to) {
        int replaced = 0;
        DIR* d = opendir(ctrl->path(folder).c_str());
        for (struct dirent* e = d ? readdir(d) : nullptr; e; e = readdir(d)) {
            const std::string file = ctrl->path(folder + "/" + e->d_name);
            std::stringstream all;
            all << std::ifstream(file, std::ios::binary).rdbuf();
            std::string bytes = all.str();
            size_t at = 0, here = 0;
            while ((at = bytes.find(from, here)) != std::string::npos) {
                bytes.replace(at, from.size(), to);
                here = at + to.size();
                ++replaced;
            }
            if (here > 0) std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        }
        if (d) closedir(d);
        return replaced;
    };
    restartAfter(SIGKILL, [&] {
        // Key files: JSON strings. Mode files: a name field padded with zeros.
        EXPECT_GT(replaceIn("/mnt/sence", "\"Hall\"", "\"Hall\\n\""), 0);
        EXPECT_GT(replaceIn("/mnt/sence", "\"pier.jpg\"", "\"pier.jpg\\n\""), 0);
        EXPECT_GT(replaceIn("/mnt/sence", "\"Gatex\"", "\"Gate\\n\""), 0);
        EXPECT_EQ(replaceIn("/mnt", std::string("Dusk\0", 5), std::string("Dusk\n", 5)), 1);
        EXPECT_EQ(replaceIn("/mnt", std::string("Dawn\0", 5), std::string("Dawn\n", 5)), 1);
        EXPECT_EQ(replaceIn("/mnt", "\"master_en\" : \"0\"", "\"master_en\" : \"0\\n\""), 1);
    });
    EXPECT_FALSE(status("config get controller master"));
    EXPECT_TRUE(status("scene get Hall"));
    EXPECT_TRUE(status("config set load winmode Dusk byName"));
    std::set<std::string> names, pictures;
    for (const Json::Value& r : answers("config get sence list params"))
        for (const Json::Value& scene : r["vssenceinfo"]) {
            names.insert(scene["sencename"].asString());
            pictures.insert(scene["sencepicsrc"].asString());
        }
    EXPECT_EQ(names, (std::set<std::string>{"Hall", "Pier", "Gate", "Gate\n"}));
    EXPECT_TRUE(pictures.count("pier.jpg")) << testing::PrintToString(pictures);
    EXPECT_TRUE(status("scene remove Hall"));
    EXPECT_TRUE(status("config set del winmode Dawn byName"));
    EXPECT_FALSE(status("scene get Hall"));
}

// A box whose files an earlier version wrote from a control system's driver that ends every
// command with a lone CR ("scene create Hall", "config set add winmode Noon", "config set
// controller master 10.77.9.1 0"), kept as a fixture: the scene, its picture, the mode and the
// master switch ("0\r") are found by their names without it.
TEST_F(RestartSystem, NamesAnEarlierVersionStoredWithALoneCrAreFoundWithoutIt) {
    restartAfter(SIGKILL, [&] {
        namespace fs = std::filesystem;
        std::error_code failed;
        fs::copy(QEL_LONE_CR_FIXTURE "/mnt", ctrl->path("/mnt"),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing, failed);
        EXPECT_FALSE(failed) << failed.message();
        // The mode's file: valid, its name, a wall of no cells and no devices.
        std::string mode(MODE_BLOCK_SIZE, '\0');
        mode[0] = 1;
        mode.replace(MODE_OFFSET_NAME, 5, "Noon\r");
        std::ofstream(ctrl->path("/mnt/qelconfVWinMode_00.ini"), std::ios::binary) << mode;
    });
    EXPECT_FALSE(status("config get controller master"));
    std::set<std::string> names, pictures;
    for (const Json::Value& r : answers("config get sence list params"))
        for (const Json::Value& scene : r["vssenceinfo"]) {
            names.insert(scene["sencename"].asString());
            pictures.insert(scene["sencepicsrc"].asString());
        }
    EXPECT_EQ(names, std::set<std::string>{"Hall"});
    EXPECT_EQ(pictures, std::set<std::string>{"hall.jpg"});
    const std::vector<Json::Value> modes = answers("config get winmodes");
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(modes[0]["winmode"][0]["modename"], Json::Value("Noon")) << modes[0];
    EXPECT_TRUE(status("scene remove Hall"));
    EXPECT_FALSE(status("scene get Hall"));
    EXPECT_TRUE(status("config set del winmode Noon byName"));
    EXPECT_EQ(server->stop(), 0);
}
