// The live wall's grid, cut edge, split and decoder placement: files, records and the decoder
// texts in order.
#include <algorithm>

#include "ScreensFixture.h"
#include "wall/VSServerUtil.h"

namespace {

// The live wall's settings file. Several tests compare its raw bytes before and after a refused
// command.
const char kWallFile[] = "/mnt/qelconfVscreen.ini";

// Keeps the keys in the order the file stores them, so key order is checked, not just values.
std::vector<std::string> keyNames(const KeyList& keys) {
    std::vector<std::string> names;
    for (const auto& k : keys) names.push_back(k.first);
    return names;
}

DevSpec decoder(const std::string& ip, const std::string& name) {
    return DevSpec{
        name, "host-" + name, ip, "00:11:22:33:44:" + ip.substr(ip.size() - 2), "1.0", "", ""};
}

}  // namespace

// Each helper sends one live-wall command in its text form and returns whether it succeeded. The
// decoder texts it causes are read back with take().
class GridTest : public ScreensTest {
public:
    // Decoders 10.0.0.10 to 10.0.0.18 known to the device server.
    void SetUp() override {
        ScreensTest::SetUp();
        // A skipped base fixture has no server, so the decoders are not loaded.
        if (IsSkipped()) return;
        std::vector<DevSpec> decoders;
        for (int c = 0; c < 9; ++c)
            decoders.push_back(decoder(cellIp(c), "RX" + std::to_string(c)));
        loadDevices(decoders, {}, {});
    }
    // The first two numbers give the grid and the last two the cut. Example: "2 2 4 3" keeps the 2
    // x 2 grid and sends cutedge 4 3.
    bool screen(const std::string& args) {
        return run(&VSServer::cmdVSSetScreen, "config set vs screen params " + args);
    }
    // The cut is kept even when it answers failure (a free cell), as the dispatcher keeps it:
    // 0 done, -1 refused, -2 when the staged writes did not land.
    int cut(const std::string& args) {
        std::string text = "config set vs rowcolumncutedge params " + args;
        // The transaction is bound before the command so that its file writes are staged, and
        // unbound before commit. The result therefore reflects both the answer and whether the
        // writes landed. Example: with a free cell the command answers failure yet commits, giving
        // -1.
        StoreTxn txn;
        model->writes.bind(&txn);
        const bool done = model->cmdVSSetRowColumnCutEdge(&text[0], 1);
        model->writes.unbind(&txn);
        return txn.commit() ? (done ? 0 : -1) : -2;
    }
    // The flag is passed to the command unchanged. With 0, a split of one cell sends only a
    // splitundis text.
    bool split(const std::string& args, unsigned flag = 1) {
        return run(&VSServer::cmdVSSetSplit, "config set vs split params " + args, flag);
    }
    bool src(const std::string& args) {
        return run(&VSServer::cmdVSSetRXScreen, "config set vs src params " + args);
    }
    bool del(const std::string& args) {
        return run(&VSServer::cmdVSDelRXScreen, "config del vs src params " + args);
    }
    // Takes a by value and appends b, so expected text lists are built up cell by cell in order.
    static std::vector<std::string> withAll(std::vector<std::string> a,
                                            const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
};

// A grid equal to the current one is accepted but sends nothing and leaves the file byte for byte
// unchanged.
TEST_F(GridTest, RefusedAndUnchangedGridsTouchNothing) {
    VSServer& m = wall();
    const std::string before = readBytes(kWallFile);
    // Every refused grid, including an empty argument list and a number beyond int, leaves the
    // grid and file untouched.
    for (const char* args : {"5 2 2 2", "0 2 2 2", "2 5 2 2", "", "2 99999999999 2 2"})
        EXPECT_FALSE(screen(args)) << args;
    EXPECT_TRUE(screen("2 2 2 2"));
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(readBytes(kWallFile), before);
    EXPECT_EQ(m.liveWall.record->rows, 2);
    // The global row count mirrors the record.
    EXPECT_EQ(iScreenRows, 2);
}

// Cell 1 is freed, so the cut goes only to cells 0, 2 and 3, in cell order, and the command still
// succeeds.
TEST_F(GridTest, NewCutGoesToEveryPlacedCell) {
    VSServer& m = wall();
    m.liveWall.record->ip[1].clear();
    EXPECT_TRUE(screen("2 2 4 3"));
    EXPECT_EQ(take(),
              (std::vector<std::string>{"config set cutedge params " + cellIp(0) + " 4 3 \n",
                                        "config set cutedge params " + cellIp(2) + " 4 3 \n",
                                        "config set cutedge params " + cellIp(3) + " 4 3 \n"}));
    EXPECT_EQ(value(kWallFile, "screenHorCut"), 4);
    EXPECT_EQ(value(kWallFile, "screenVerCut"), 3);
    EXPECT_EQ(m.liveWall.record->horCut, 4);
}

// Shrinking from 3 x 3 sends reset texts to each placed cell whose decoder is known. It clears all
// nine addresses, sets every split to 1, and deletes window files 00 to 44 while 45 stays.
TEST_F(GridTest, ThreeByThreeToTwoByTwoResetsTheOldDecoders) {
    VSServer& m = wall();
    ASSERT_TRUE(screen("3 3 2 2"));
    for (int c = 0; c < 9; ++c) m.liveWall.record->ip[c] = cellIp(c);
    // This address has no decoder, so cell 4 gets no reset texts.
    m.liveWall.record->ip[4] = "10.0.0.99";  // no known decoder
    for (int w = 0; w < 45; ++w) m.saveIniWin(w);
    // Drains the texts from the setup, so the expectation below sees only the grid change.
    take();
    EXPECT_TRUE(screen("2 2 2 2"));
    std::vector<std::string> expected;
    for (int c = 0; c < 9; ++c)
        if (c != 4) expected = withAll(expected, vsResetTexts(cellIp(c)));
    EXPECT_EQ(take(), expected);
    for (int w = 0; w < 45; ++w)
        EXPECT_FALSE(exists(vsNumbered("/mnt/qelconfVWin_%02d.ini", w))) << w;
    EXPECT_TRUE(exists("/mnt/qelconfVWin_45.ini"));
    for (int c = 0; c < 9; ++c) {
        EXPECT_EQ(m.liveWall.record->ip[c], "") << c;
        EXPECT_EQ(m.liveWall.record->splitnum[c], 1) << c;
        char key[32];
        snprintf(key, sizeof key, "screenSplitnum_%02d", c);
        EXPECT_EQ(value(kWallFile, key), 1) << key;
    }
    // The grid keys are saved too: a restart keeps the new grid.
    EXPECT_EQ(value(kWallFile, "screenRows"), 2);
    // 3840 is two columns of 1920.
    EXPECT_EQ(value(kWallFile, "screenWidth"), 3840);
    // A fresh start reads the saved keys, showing that the new grid survives a restart.
    VSServer& again = start();
    EXPECT_EQ(again.liveWall.record->rows, 2);
    EXPECT_EQ(again.liveWall.record->columns, 2);
}

// Growing from the default 2 x 2 resets the four old cells. The width becomes 5760, three columns
// of 1920, and new cell 8 starts with no address.
TEST_F(GridTest, TwoByTwoToThreeByThreeResetsTheFourCells) {
    VSServer& m = wall();
    EXPECT_TRUE(screen("3 3 2 2"));
    std::vector<std::string> expected;
    for (int c = 0; c < 4; ++c) expected = withAll(expected, vsResetTexts(cellIp(c)));
    EXPECT_EQ(take(), expected);
    EXPECT_EQ(m.liveWall.record->width, 5760u);
    EXPECT_EQ(value(kWallFile, "screenColumns"), 3);
    EXPECT_EQ(value(kWallFile, "screenIP_08"), "");
}

TEST_F(GridTest, CutEdgeRewritesTheFileAndSendsPastAFreeCell) {
    VSServer& m = wall();
    m.liveWall.record->ip[1].clear();
    // A free cell makes the cut answer -1, but the placed cells still get the cut texts and the
    // file is rewritten.
    EXPECT_EQ(cut("4 3"), -1);
    EXPECT_EQ(take(),
              (std::vector<std::string>{"config set cutedge params " + cellIp(0) + " 4 3 \n",
                                        "config set cutedge params " + cellIp(2) + " 4 3 \n",
                                        "config set cutedge params " + cellIp(3) + " 4 3 \n"}));
    // The file is rewritten with the grid keys first, then four keys of each per-cell kind, in
    // cell order.
    const std::vector<std::string> keys = {
        "screenRows",        "screenColumns",     "screenHorCut",      "screenVerCut",
        "screenWidth",       "screenHeight",      "screenIP_00",       "screenIP_01",
        "screenIP_02",       "screenIP_03",       "screenSplitnum_00", "screenSplitnum_01",
        "screenSplitnum_02", "screenSplitnum_03", "screenName_00",     "screenName_01",
        "screenName_02",     "screenName_03"};
    EXPECT_EQ(keyNames(readKeys(kWallFile)), keys);
    EXPECT_EQ(value(kWallFile, "screenHorCut"), 4);
    EXPECT_EQ(value(kWallFile, "screenIP_02"), cellIp(2));
    // With every cell placed again, the cut answers 0.
    m.liveWall.record->ip[1] = cellIp(1);
    EXPECT_EQ(cut("2 2"), 0);
}

// A decoder takes a cut only in 0..8 and ignores any other while answering success, so the
// controller refuses it before anything changes or is sent.
TEST_F(GridTest, CutsTheDecodersIgnoreAreRefused) {
    VSServer& m = wall();
    const std::string before = readBytes(kWallFile);
    for (const char* args : {"9 2", "2 9", "32 18", "-1 2", "2 -8"}) {
        EXPECT_EQ(cut(args), -1) << args;
        EXPECT_FALSE(screen(std::string("2 2 ") + args)) << args;
        EXPECT_FALSE(screen(std::string("3 3 ") + args)) << args;
        EXPECT_TRUE(take().empty()) << args;
        EXPECT_EQ(readBytes(kWallFile), before) << args;
        EXPECT_EQ(m.liveWall.record->horCut, 2) << args;
        EXPECT_EQ(m.liveWall.record->rows, 2) << args;
        EXPECT_EQ(iScreenVerCut, 2) << args;
    }
    // 8 and 0 lie in the accepted range, so the cut applies and one text goes to each of the four
    // cells.
    EXPECT_EQ(cut("8 0"), 0);
    EXPECT_EQ(take().size(), 4u);
    EXPECT_EQ(value(kWallFile, "screenHorCut"), 8);
}

// Arguments are cell, split and flag. Split 3, flag 1, cell -1 and cell 4 of a 2 x 2 grid are each
// refused with no text or file change.
TEST_F(GridTest, RefusedSplitsChangeNothing) {
    VSServer& m = wall();
    const std::string before = readBytes(kWallFile);
    for (const char* args : {"0 3 0", "0 4 1", "-1 4 0", "4 4 0", "0 4 0 extra-is-fine"}) {
        const bool done = split(args);
        // A trailing extra word is ignored and the split applies, so this entry only checks
        // success.
        if (std::string(args).find("extra") != std::string::npos) {
            EXPECT_TRUE(done);
            continue;
        }
        EXPECT_FALSE(done) << args;
        EXPECT_TRUE(take().empty()) << args;
        EXPECT_EQ(readBytes(kWallFile), before) << args;
        EXPECT_EQ(m.liveWall.record->splitnum[0], 1) << args;
    }
}

// Cell 255 splits every cell. Texts go only to placed cells, but the record and file change for
// all four, and the multicast URL is cleared in memory and on file.
TEST_F(GridTest, SplitOfEveryCellSendsSplitTextsOnly) {
    VSServer& m = wall();
    m.multicast.record->winUrl = "rtsp://10.0.0.50/live";
    m.liveWall.record->ip[3].clear();
    EXPECT_TRUE(split("255 4 0"));
    EXPECT_EQ(take(),
              (std::vector<std::string>{"config set split params " + cellIp(0) + " 4 0 \n",
                                        "config set split params " + cellIp(1) + " 4 0 \n",
                                        "config set split params " + cellIp(2) + " 4 0 \n"}));
    for (int c = 0; c < 4; ++c) EXPECT_EQ(m.liveWall.record->splitnum[c], 4);
    EXPECT_EQ(value(kWallFile, "screenSplitnum_03"), 4);
    // Window 6 is cell 1's second quarter. Cell 1 starts at x 1920, so that quarter spans 1920 +
    // 960 = 2880 to 3839, rows 0 to 535.
    EXPECT_EQ(m.liveWall.win[6]->used, 1);
    EXPECT_TRUE(rectIs(*m.liveWall.win[6], 2880, 3839, 0, 535));
    EXPECT_EQ(m.multicast.record->winUrl, "");
    EXPECT_EQ(value("/mnt/qelconfMulticast.ini", "winUrl"), "");
}

// A split of one cell sends the split text first, then one video text for each of the four new
// windows.
TEST_F(GridTest, SplitOfOneCellResendsItsWindowsUnlessReplayed) {
    VSServer& m = wall();
    EXPECT_TRUE(split("1 4 0"));
    std::vector<std::string> t = take();
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t[0], "config set split params " + cellIp(1) + " 4 0 \n");
    int videos = 0;
    // rfind at position 0 tests only for a prefix; the bool adds 1 per match.
    for (const std::string& s : t)
        videos += s.rfind("config set video params " + cellIp(1), 0) == 0;
    EXPECT_EQ(videos, 4);
    EXPECT_EQ(m.liveWall.record->splitnum[1], 4);
    EXPECT_EQ(value(kWallFile, "screenSplitnum_01"), 4);

    EXPECT_TRUE(split("1 5 0", 0));
    EXPECT_EQ(take(),
              std::vector<std::string>{"config set splitundis params " + cellIp(1) + " 5 0 \n"});
}

// Window 0 is first moved so it spills into cell 1. The split must bring it back into cell 0's
// first quarter, 0..959 by 0..535, and make window 5 visible again.
TEST_F(GridTest, SplitRepairsAWindowSpillingIntoTheCell) {
    VSServer& m = wall();
    ASSERT_EQ(move(0, 0, 2500, 0, 500), 1);  // covers window 5 of cell 1
    take();
    EXPECT_TRUE(split("0 4 0"));
    // Window 0 went back into its cell before the new split: cell 1 no longer shows it.
    const std::vector<std::string> t = take();
    // The split sends cell 1 a display text, which this expectation requires.
    EXPECT_NE(std::find(t.begin(), t.end(), "config set display params " + cellIp(1) + " 16 0 \n"),
              t.end());
    EXPECT_EQ(m.liveWall.win[5]->visible, 1);
    EXPECT_TRUE(rectIs(*m.liveWall.win[0], 0, 959, 0, 535));
}

// Placing cell 2's decoder into cell 0 empties cell 2 with split 0 and gives cell 0 the decoder's
// address, split and name. It clears cell 0's old source and sends the full text sequence to the
// new decoder only.
TEST_F(GridTest, DecoderMovedFromAnotherCell) {
    VSServer& m = wall();
    m.liveWall.record->ip[0] = "10.0.0.30";  // an old decoder is dropped, sent nothing
    m.liveWall.record->splitnum[0] = 5;
    m.liveWall.winOrg[0]->url = m.liveWall.win[0]->url = "rtsp://10.0.0.50/live";
    EXPECT_TRUE(src("0 " + cellIp(2)));
    // The vacated cell keeps split 0 here, whereas freeing a cell with del sets 1.
    EXPECT_EQ(m.liveWall.record->ip[2], "");
    EXPECT_EQ(m.liveWall.record->splitnum[2], 0);
    EXPECT_EQ(value(kWallFile, "screenSplitnum_02"), 0);
    EXPECT_EQ(m.liveWall.record->ip[0], cellIp(2));
    EXPECT_EQ(m.liveWall.record->splitnum[0], 1);  // the decoder's own split
    EXPECT_EQ(m.liveWall.record->name[0], "RX2");
    EXPECT_EQ(value(kWallFile, "screenName_00"), "RX2");
    const std::string ip = cellIp(2);
    const std::vector<std::string> expected = {
        "config set split params " + ip + " 1 0 \n",
        "config set rx display ip " + ip + " \n",
        "config set cutedge params " + ip + " 2 2 \n",
        "config set video params " + ip + " 0 0 1919 0 1079 0 100 0 100 0 1 \n",
        "config set url params " + ip + " 0 unused_window",
        "config set url params " + ip + " 1 unused_window",
        "config set url params " + ip + " 2 unused_window",
        "config set url params " + ip + " 3 unused_window",
        "config set url params " + ip + " 4 unused_window",
    };
    EXPECT_EQ(take(), expected);
    EXPECT_EQ(m.liveWall.winOrg[0]->url, "");
    // texts holds every text sent in the test, drained or not.
    for (const std::string& t : texts) EXPECT_EQ(t.find("10.0.0.30"), std::string::npos);
}

// When the decoder is already the cell's own, the stored sources stay and no unused_window text is
// sent.
TEST_F(GridTest, DecoderPlacedIntoItsOwnCellKeepsTheSources) {
    VSServer& m = wall();
    m.liveWall.winOrg[5]->url = m.liveWall.win[5]->url = "rtsp://10.0.0.50/live";
    EXPECT_TRUE(src("1 " + cellIp(1)));
    for (const std::string& t : take()) EXPECT_EQ(t.find("unused_window"), std::string::npos) << t;
    EXPECT_EQ(m.liveWall.winOrg[5]->url, "rtsp://10.0.0.50/live");
}

// A decoder taken from unicast slot 7 frees that slot: its address is emptied and its split reset
// to 1, in memory and in the unicast file.
TEST_F(GridTest, DecoderTakenFromAUnicastSlot) {
    VSServer& m = wall();
    m.unicast.record->ip[7] = cellIp(5);
    m.unicast.record->splitnum[7] = 4;
    EXPECT_TRUE(src("3 " + cellIp(5)));
    EXPECT_EQ(m.unicast.record->ip[7], "");
    EXPECT_EQ(m.unicast.record->splitnum[7], 1);
    EXPECT_EQ(value("/mnt/qelconfUnicast.ini", "unicastsplitnum_07"), 1);
    EXPECT_EQ(value("/mnt/qelconfUnicast.ini", "unicastip_07"), "");
}

// An unknown address, a missing address, and cell 4 or -1 in a 2 x 2 grid are refused. Freeing an
// already free cell succeeds, sends nothing and writes nothing.
TEST_F(GridTest, RefusedPlacementsAndFreeing) {
    VSServer& m = wall();
    const std::string before = readBytes(kWallFile);
    for (const char* args : {"0 10.0.0.99", "0", "4 10.0.0.10", "-1 10.0.0.10"})
        EXPECT_FALSE(src(args)) << args;
    EXPECT_FALSE(del("4"));
    EXPECT_FALSE(del("-1"));
    m.liveWall.record->ip[3].clear();
    EXPECT_TRUE(del("3"));  // already free
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(readBytes(kWallFile), before);

    // Freeing a placed cell sends no text, but it empties the address and resets the split to 1 in
    // memory and on file.
    m.liveWall.record->splitnum[2] = 4;
    EXPECT_TRUE(del("2"));
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(m.liveWall.record->ip[2], "");
    EXPECT_EQ(m.liveWall.record->splitnum[2], 1);
    EXPECT_EQ(value(kWallFile, "screenIP_02"), "");
    EXPECT_EQ(value(kWallFile, "screenSplitnum_02"), 1);
}
