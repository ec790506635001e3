// What a command leaves behind when it is not wholly a success: a change the device queue
// refuses leaves nothing (answer, queries, files and queued texts as before), a command of
// several items keeps the items applied and answers failure, a factory reset that cannot be
// stored answers failure, and a preset load leaves the decoder table and the live wall with
// the same splits.
#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>

#include "DispatchFixture.h"

namespace {

using Files = std::map<std::string, std::string>;

class DispatchSettle : public DispatchTest {
public:
    void SetUp() override {
        DispatchTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        seed({{"10.77.0.2", "RXA", "rxa", "00:00:00:00:00:02"},
              {"10.77.0.3", "RXB", "rxb", "00:00:00:00:00:03"},
              {"10.77.0.4", "RXC", "rxc", "00:00:00:00:00:04"},
              {"10.77.0.5", "RXD", "rxd", "00:00:00:00:00:05"}},
             {{"10.77.0.9",
               "TXA",
               "txa",
               "00:00:00:00:00:09",
               "V",
               {{"url0", "rtsp://10.77.0.9/stream0"}}}});
        ctrl->loggedIn = 1;
    }

    void TearDown() override {
        if (server) server->clearDevTexts();
        DispatchTest::TearDown();
    }

    // Every regular file under /mnt and /mnt/sence, by box path.
    Files files() {
        Files out;
        for (const char* dir : {"/mnt", "/mnt/sence"}) {
            DIR* d = opendir(file(dir).c_str());
            if (!d) continue;
            while (dirent* e = readdir(d)) {
                const std::string path = std::string(dir) + "/" + e->d_name;
                struct stat st;
                if (stat(file(path.c_str()).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
                std::ifstream in(file(path.c_str()), std::ios::binary);
                std::stringstream ss;
                ss << in.rdbuf();
                out[path] = ss.str();
            }
            closedir(d);
        }
        return out;
    }

    // The status of a command's acknowledgement (its last reply).
    bool status(const std::string& command) {
        const std::vector<Reply> r = ask(command);
        std::string echo;
        const std::vector<std::string> s = shape(r, &echo);
        EXPECT_FALSE(s.empty()) << command;
        return !s.empty() && s.back() == "ack+";
    }

    // The parsed replies of queries that show the wall, the scenes, the matrix and multiview
    // decoders and the decoder table.
    std::vector<Json::Value> queries() {
        std::vector<Json::Value> out;
        for (const char* q :
             {"config get vs all params", "vw get", "matrix get", "mv get", "mv getrxparams",
              "config get decoders", "config get unicast all params", "scene get Hall",
              "config get sence display list params 0 0"})
            for (const Json::Value& v : jsonOf(ask(q))) out.push_back(v);
        return out;
    }

    // A live wall of one cell holding RXD and a scene "Hall" (scene 1).
    void buildWalls() {
        ASSERT_TRUE(status("config set vs screen params 1 1 0 0"));
        ASSERT_TRUE(status("config set vs src params 0 10.77.0.5"));
        ASSERT_TRUE(status("config set sence params Hall"));
        modelTexts.clear();
    }

    // Fills the device queue to its bound with texts to a decoder of no wall: the sending
    // thread frees a place each 15 ms only.
    void fillDeviceQueue() {
        const std::string text = "config set url params 10.77.0.4 4 rtsp://filler";
        server->clearDevTexts();
        ASSERT_EQ(
            server->cmdQelDevGroup(std::vector<std::string>(DevServer::QEL_DEV_QUEUE_MAX, text)),
            0);
    }
};

// "vw add", a split and "mv set" while the device queue is full: each answers failure, and the
// queries, the files and the queue are as before, also after a restart on the files.
TEST_F(DispatchSettle, ARefusedCommandLeavesNothingBehind) {
    buildWalls();
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<Json::Value> before = queries();
    const Files stored = files();
    for (const std::string command :
         {"vw add Hall x 1 2 TXA RXA RXB", "config set vs split params 0 4 0",
          "mv set RXC 4-1 1 TXA 2 TXA"}) {
        fillDeviceQueue();
        ASSERT_FALSE(HasFatalFailure());
        const int waiting = server->devTextsUnsent();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(status(command)) << command;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("the device queue refused the command's texts"), std::string::npos)
            << command << "\n"
            << log;
        // Nothing of the command was queued: the queue only drained since.
        EXPECT_LE(server->devTextsUnsent(), waiting) << command;
        server->clearDevTexts();
        EXPECT_EQ(queries(), before) << command;
        EXPECT_EQ(files(), stored) << command;
    }
    startController();
    EXPECT_EQ(queries(), before);
    // With room in the queue the same commands succeed.
    EXPECT_TRUE(status("vw add Hall x 1 2 TXA RXA RXB"));
    EXPECT_TRUE(status("config set vs split params 0 4 0"));
    EXPECT_TRUE(status("mv set RXC 4-1 1 TXA 2 TXA"));
    EXPECT_NE(files(), stored);
}

// A mode load the device queue refuses keeps nothing, the user mode (which no file holds)
// included: by index and by name.
TEST_F(DispatchSettle, ARefusedModeLoadKeepsTheUserMode) {
    buildWalls();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(status("config set vs usermode 3"));
    ASSERT_TRUE(status("config set add winmode Three"));
    ASSERT_TRUE(status("config set vs usermode 1"));
    const std::vector<Json::Value> before = jsonOf(ask("config get vs usermode"));
    for (const std::string command :
         {"config set load winmode 0 byIndex", "config set load winmode Three byName"}) {
        fillDeviceQueue();
        ASSERT_FALSE(HasFatalFailure());
        testing::internal::CaptureStderr();
        EXPECT_FALSE(status(command)) << command;
        testing::internal::GetCapturedStderr();
        server->clearDevTexts();
        EXPECT_EQ(jsonOf(ask("config get vs usermode")), before) << command;
    }
    // With room in the queue the load takes the mode's user mode.
    EXPECT_TRUE(status("config set load winmode 0 byIndex"));
    EXPECT_NE(jsonOf(ask("config get vs usermode")), before);
}

// Commands of several items with one bad item: the good items' change is in the queries, in
// the files (a restart shows it) and in the texts queued for their decoders, and the answer is
// failure.
TEST_F(DispatchSettle, MultiItemCommandsKeepTheirGoodItems) {
    buildWalls();
    ASSERT_FALSE(HasFatalFailure());
    // RXB shows a multiview, RXC a matrix source, before the rows run.
    ASSERT_TRUE(status("mv set RXB 4-1 1 TXA 2 TXA"));
    ASSERT_TRUE(status("matrix set TXA RXC"));
    // Scene 1's wall: one window over its two cells, RXA in the first, no source yet.
    ASSERT_TRUE(status("vw add Hall x 1 2 NONE RXA"));
    struct Row {
        std::string command;
        std::string query;    // whose answer shows the good item
        std::string decoder;  // that a good item's texts go to ("" for none)
        bool changes = true;  // whether the query's answer changes
    };
    const Row rows[] = {
        // The pair behind a bad window word is not applied; the one before it is.
        {"vw win source 1 1 TXA,x TXA", "config get sence vs wins params 0 0", "10.77.0.2"},
        {"matrix set TXA RXA,TXA NOPE", "matrix get RXA", "10.77.0.2"},
        {"matrix set NULL RXA,NOPE RXA", "matrix get RXA", "10.77.0.2"},
        {"matrix clear RXC NOPE", "matrix get RXC", "10.77.0.4"},
        {"mv clear RXB NOPE", "mv getrxparams RXB", "10.77.0.3"},
        {"scene rx add Hall RXB NOPE", "config get sence display list params 0 0", "10.77.0.3"},
        // A multiview's window pairs are items too.
        {"mv set RXC 4-1 1 TXA 9 TXA", "mv getrxparams RXC", "10.77.0.4"},
    };
    for (const Row& row : rows) {
        const Files stored = files();
        const std::vector<Json::Value> queryBefore = jsonOf(ask(row.query));
        modelTexts.clear();
        EXPECT_FALSE(status(row.command)) << row.command;
        const std::vector<Json::Value> after = jsonOf(ask(row.query));
        if (row.changes) {
            EXPECT_NE(after, queryBefore) << row.command;
            EXPECT_NE(files(), stored) << row.command;
        } else {
            EXPECT_EQ(after, queryBefore) << row.command;
            EXPECT_EQ(files(), stored) << row.command;
        }
        bool told = false;
        for (const std::string& t : modelTexts)
            told = told || (!row.decoder.empty() && t.find(row.decoder) != std::string::npos);
        EXPECT_EQ(told, !row.decoder.empty()) << row.command;
        server->clearDevTexts();
        // The files hold what the queries show.
        const std::vector<Json::Value> shown = queries();
        startController();
        ctrl->loggedIn = 1;
        EXPECT_EQ(queries(), shown) << row.command;
    }
}

// Each (window, source) pair of "mv set" and "mv change" is an item: a window word that is not
// "1" to "5", or not below the layout's count, fails that pair alone, wherever it stands. The
// command answers failure and leaves what the same command without the bad pair leaves, in
// memory and in the files.
TEST_F(DispatchSettle, MultiviewPairsAreItems) {
    buildWalls();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(status("mv set RXB 1-1 1 TXA"));
    struct Row {
        std::string bad, good;
        const char* query;
    };
    const Row rows[] = {
        {"mv set RXC 4-1 9 TXA 1 TXA 2 TXA", "mv set RXC 4-1 1 TXA 2 TXA", "mv getrxparams RXC"},
        {"mv set RXC 4-1 1 TXA x TXA 3 TXA", "mv set RXC 4-1 1 TXA 3 TXA", "mv getrxparams RXC"},
        {"mv set RXC 4-1 1 TXA 2 TXA 5 TXA", "mv set RXC 4-1 1 TXA 2 TXA", "mv getrxparams RXC"},
        {"mv change RXB 4-1 0 TXA 2 TXA", "mv change RXB 4-1 2 TXA", "mv getrxparams RXB"},
        {"mv change RXB 4-1 1 TXA 12 TXA 3 TXA", "mv change RXB 4-1 1 TXA 3 TXA",
         "mv getrxparams RXB"},
        {"mv change RXB 4-1 4 TXA 5 TXA", "mv change RXB 4-1 4 TXA", "mv getrxparams RXB"},
    };
    for (const Row& row : rows) {
        status("mv clear RXC");
        const std::vector<Json::Value> before = jsonOf(ask(row.query));
        const Files storedBefore = files();
        EXPECT_FALSE(status(row.bad)) << row.bad;
        const std::vector<Json::Value> after = jsonOf(ask(row.query));
        if (row.bad.compare(0, 6, "mv set") == 0) {
            EXPECT_NE(after, before) << row.bad;
        }
        EXPECT_TRUE(files() != storedBefore) << row.bad;
        EXPECT_TRUE(status(row.good)) << row.good;
        EXPECT_EQ(jsonOf(ask(row.query)), after) << row.bad;
        // What the files hold: a restart shows the good pairs.
        startController();
        ctrl->loggedIn = 1;
        EXPECT_EQ(jsonOf(ask(row.query)), after) << row.bad;
        server->clearDevTexts();
    }
}

// A factory reset whose files cannot be written answers failure, and the tables, the model and
// the files stay; the reset that can be written answers success. The store fails while the reset
// stages its files (a directory stands where a scene's key file is written), or only at the
// reset's commit, every file staged (a directory stands where the commit list is written): the
// answer is the reset's own.
TEST_F(DispatchSettle, AFactoryResetThatCannotBeStoredAnswersFailure) {
    struct Fault {
        const char* name;
        std::string path;  // where a directory stands while the reset runs
    };
    const Fault faults[] = {
        {"a scene's key file", file("/mnt/sence/qelconfVSence_04_02.ini")},
        {"the commit list", file(StoreTxn::kCommitList)},
    };
    struct Row {
        std::string command;
        Json::Value failure;
    };
    const Row rows[] = {
        {"config set restorefactory", newAck("config set restorefactory", false)},
        {"config set device factory default", oldAck("config set device factory default", false)},
    };
    buildWalls();
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<Json::Value> before = queries();
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        const std::string aside = fault.path + ".aside";
        const bool existed = rename(fault.path.c_str(), aside.c_str()) == 0;
        ASSERT_EQ(mkdir(fault.path.c_str(), 0755), 0);
        const Files stored = files();
        for (const Row& row : rows) {
            EXPECT_EQ(jsonOf(ask(row.command)), std::vector<Json::Value>{row.failure});
            EXPECT_EQ(files(), stored) << row.command;
            EXPECT_EQ(queries(), before) << row.command;
        }
        ASSERT_EQ(rmdir(fault.path.c_str()), 0);
        if (existed) {
            ASSERT_EQ(rename(aside.c_str(), fault.path.c_str()), 0);
        }
    }
    EXPECT_TRUE(status("config set device factory default"));
    EXPECT_TRUE(readFile("/mnt/qeldevDecoder.ini").empty());
}

// A preset load tells the scene's decoders the preset's splits where they differ from the
// preset that was current; the decoder table and a live-wall cell of the same decoder take
// those splits, and a decoder the load told no split keeps the one the live wall gave it.
TEST_F(DispatchSettle, APresetLoadLeavesTableAndLiveWallAgreeing) {
    ASSERT_TRUE(status("config set vs screen params 2 2 0 0"));
    for (int c = 0; c < 4; ++c)
        ASSERT_TRUE(status("config set vs src params " + std::to_string(c) + " 10.77.0." +
                           std::to_string(c + 2)));
    ASSERT_TRUE(status("config set sence params Hall"));
    ASSERT_TRUE(status("scene save preset Hall 1 1"));  // splits 1 1 1 1
    const int splits[] = {4, 5, 5, 1};
    for (int c = 0; c < 4; ++c)
        ASSERT_TRUE(status("config set vs split params " + std::to_string(c) + " " +
                           std::to_string(splits[c]) + " 0"));
    ASSERT_TRUE(status("scene save preset Hall 1 2"));  // splits 4 5 5 1, now current
    ASSERT_TRUE(status("scene save preset Hall 1 3"));  // splits 4 5 5 1, now current

    auto tableSplits = [&] {
        std::vector<int> out;
        ArrayList<Decoder> d;
        server->iGetQelDecoderDevices(d);
        for (auto* n = d.head->next; n && n->data; n = n->next) out.push_back(n->data->status);
        return out;
    };
    auto liveSplits = [&] {
        std::vector<int> out;
        for (int c = 0; c < 4; ++c) out.push_back(model->liveWall.record->splitnum[c]);
        return out;
    };
    struct Step {
        std::string command;
        std::vector<int> splits;  // of the table and the live wall afterwards
    };
    const Step steps[] = {
        // Preset 3 to 2: the same splits, none told; the table keeps the live wall's.
        {"scene load preset 1 2", {4, 5, 5, 1}},
        // Preset 2 to 1: the splits that differ are told, the live wall follows.
        {"scene load preset 1 1", {1, 1, 1, 1}},
        {"scene load preset 1 3", {4, 5, 5, 1}},
    };
    for (const Step& step : steps) {
        EXPECT_TRUE(status(step.command)) << step.command;
        EXPECT_EQ(tableSplits(), step.splits) << step.command;
        EXPECT_EQ(liveSplits(), step.splits) << step.command;
        server->clearDevTexts();
        startController();
        ctrl->loggedIn = 1;
        EXPECT_EQ(tableSplits(), step.splits) << step.command << " after a restart";
        EXPECT_EQ(liveSplits(), step.splits) << step.command << " after a restart";
    }
    // The live wall changed behind the scene, then a load that tells no split: still agreeing.
    ASSERT_TRUE(status("config set vs split params 1 1 0"));
    EXPECT_TRUE(status("scene load preset 1 2"));
    EXPECT_EQ(tableSplits(), (std::vector<int>{4, 1, 5, 1}));
    EXPECT_EQ(liveSplits(), (std::vector<int>{4, 1, 5, 1}));
}

// The same for a scene's display screen, whose decoder stands in a unicast slot: the split a
// load tells it reaches the decoder table and the unicast slot, also after a restart.
TEST_F(DispatchSettle, APresetLoadCarriesDisplaySplitsIntoTheUnicastSlots) {
    ASSERT_TRUE(status("config set sence params Hall"));
    ASSERT_TRUE(status("config set unicast src params 0 10.77.0.4"));
    ASSERT_TRUE(status("config set unicast split params 0 4 0"));
    ASSERT_TRUE(status("scene save preset Hall 1 1"));  // display 0: RXC on split 4
    ASSERT_TRUE(status("config set unicast split params 0 1 0"));
    ASSERT_TRUE(status("scene save preset Hall 1 2"));  // display 0: RXC on split 1, current
    auto splits = [&] {
        ArrayList<Decoder> d;
        server->iGetQelDecoderDevices(d);
        int table = -1;
        for (auto* n = d.head->next; n && n->data; n = n->next)
            if (n->data->ip == "10.77.0.4") table = n->data->status;
        return std::make_pair(table, model->unicast.record->splitnum[0]);
    };
    ASSERT_EQ(splits(), std::make_pair(1, 1));
    EXPECT_TRUE(status("scene load preset 1 1"));
    EXPECT_EQ(splits(), std::make_pair(4, 4));
    server->clearDevTexts();
    startController();
    ctrl->loggedIn = 1;
    EXPECT_EQ(splits(), std::make_pair(4, 4));
}

}  // namespace

// The live wall's grid, cuts and size and the aspect ratio are kept both in the model's
// records, which the queries and the files read, and in the numbers the wall's layout code
// reads. Whatever command runs, and after a restart on the files, the two agree.
TEST_F(DispatchSettle, TheWallsNumbersAgreeWithItsRecordsAfterEveryCommand) {
    const char* const commands[] = {
        "config set vs screen params 2 2 0 0",
        "config set vs screen params 1 2 4 3",
        "config set ratio params 1",
        "config set ratio userdef params 16 9",
        "config set unicast src params 0 10.77.0.4",
        "config set sence params Hall",
        "config set sence vs params 0 1 2 2 2",
        "scene save preset Hall 1 2",
        "config set vs screen params 2 1 0 4",
        "scene load preset Hall 2",
        "config set add winmode M1",
        "config set vs screen params 3 3 0 0",
        "config set load winmode M1 byName",
        "config set restorefactory",
    };
    auto agree = [&](const std::string& after) {
        ASSERT_TRUE(model->liveWall.record && model->ratio.record && model->unicast.record)
            << after;
        const VScreen& wall = *model->liveWall.record;
        EXPECT_EQ(iScreenRows, wall.rows) << after;
        EXPECT_EQ(iScreenColumns, wall.columns) << after;
        EXPECT_EQ(iScreenHorCut, wall.horCut) << after;
        EXPECT_EQ(iScreenVerCut, wall.verCut) << after;
        EXPECT_EQ(static_cast<uint32_t>(iVScreenWidth), wall.width) << after;
        EXPECT_EQ(static_cast<uint32_t>(iVScreenHeight), wall.height) << after;
        const HVratio& ratio = *model->ratio.record;
        EXPECT_EQ(iHVratioIndex, ratio.index) << after;
        EXPECT_EQ(iHVratioHor, ratio.hor) << after;
        EXPECT_EQ(iHVratioVer, ratio.ver) << after;
        EXPECT_EQ(iHVratioHorUserDef, ratio.horUserDef) << after;
        EXPECT_EQ(iHVratioVerUserDef, ratio.verUserDef) << after;
        EXPECT_EQ(iUnicastCurIndex, model->unicast.record->curIndex) << after;
    };
    agree("start");
    for (const char* c : commands) {
        EXPECT_TRUE(status(c)) << c;
        server->clearDevTexts();
        agree(c);
        startController();
        ctrl->loggedIn = 1;
        agree(std::string("restart after ") + c);
    }
}
