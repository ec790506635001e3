// The window-mode store: list, add, modify and delete results and files, a failed write, the
// restore of a stored mode, and the files it refuses.
#include <sys/stat.h>

#include <algorithm>

#include "ScreensFixture.h"
#include "wall/ModeFile.h"
#include "wall/VSServerUtil.h"
#include "wall/WinBlock.h"

namespace {

// The list file, which holds the capacity key modeMax and the count key modeActive that listKeys
// builds and readKeys compares.
const char kList[] = "/mnt/qelconfVWinModeAll.ini";
// Gives one mode file per slot, counted from 0; the slot number fills the two-digit field of the
// pattern.
std::string slotFile(int i) {
    return vsNumbered("/mnt/qelconfVWinMode_%02d.ini", i);
}

}  // namespace

// Wraps the mode commands, which take a writable char buffer, so that tests can pass plain strings
// and compare the 1 or 0 results.
class ModesTest : public ScreensTest {
public:
    // The 2 x 2 live wall with decoders, three known decoders and two encoders, no mode stored.
    VSServer& fresh() {
        // Loads three decoders and two encoders with stream urls; the third list is left empty.
        loadDevices({{"RXA", "rxa", "10.0.0.10", "00:00:00:00:00:10", "1", "", ""},
                     {"RXB", "rxb", "10.0.0.11", "00:00:00:00:00:11", "1", "", ""},
                     {"RXC", "rxc", "10.0.0.12", "00:00:00:00:00:12", "1", "", ""}},
                    {{"TXA", "txa", "10.0.0.9", "00:00:00:00:00:09", "1", "rtsp://10.0.0.9/a", ""},
                     {"TXB", "txb", "10.0.0.8", "00:00:00:00:00:08", "1", "rtsp://10.0.0.8/a", ""}},
                    {});
        // On a fatal load failure this returns before the wall is built, so each caller must
        // assert HasFatalFailure is false right after calling it.
        if (HasFatalFailure()) return *model;
        VSServer& m = wall();
        return m;
    }
    // The command gets a local copy through &t[0], so the caller's string stays as it was whatever
    // the parser does to the buffer.
    int add(const std::string& name) {
        std::string t(name);
        return model->modeCommands.blAddWinMode(&t[0]);
    }
    int modify(const std::string& args) {
        std::string t(args);
        return model->modeCommands.blSetWinMode(&t[0]);
    }
    int del(const std::string& args) {
        std::string t(args);
        return model->modeCommands.blDelWinMode(&t[0]);
    }
    // Asks for four names by presetting modeMax to 4; the listing must succeed, and a slot with no
    // stored mode reads "Model-Name".
    std::vector<std::string> names() {
        VWMode mode;
        mode.modeMax = 4;
        EXPECT_EQ(model->modeCommands.blGetWinMode(mode), 1);
        return std::vector<std::string>(mode.modeName, mode.modeName + mode.modeMax);
    }
    // Reads the name back from the bytes of the slot's file rather than from the model, so the
    // file itself is checked.
    std::string storedName(int slot) {
        const std::string b = readBytes(slotFile(slot));
        std::string name;
        modeFileName(reinterpret_cast<const unsigned char*>(b.data()), b.size(), name);
        return name;
    }
    // The two keys in file order, since readKeys results are compared as ordered lists.
    KeyList listKeys(int max, int active) {
        return KeyList{{"modeMax", max}, {"modeActive", active}};
    }
};

TEST_F(ModesTest, AddModifyDeleteAndList) {
    VSServer& m = fresh();
    ASSERT_FALSE(HasFatalFailure());
    // With nothing stored, all four listed names are the placeholder.
    EXPECT_EQ(names(), (std::vector<std::string>(4, "Model-Name")));

    // The first add writes slot 0 and sets the count in the list file to 1, with capacity 4.
    EXPECT_EQ(add("Evening"), 1);
    EXPECT_EQ(readKeys(kList), listKeys(4, 1));
    // The block and one entry per known decoder and encoder.
    EXPECT_EQ(readBytes(slotFile(0)).size(), 229456u);
    EXPECT_EQ(add("Late night"), 1);  // blanks and all
    // A repeated name is accepted and takes the next free slot (2), so the count becomes 3.
    EXPECT_EQ(add("Evening"), 1);
    EXPECT_EQ(storedName(1), "Late night");
    EXPECT_EQ(m.modes.counts.modeActive, 3);
    EXPECT_EQ(names(),
              (std::vector<std::string>{"Evening", "Late night", "Evening", "Model-Name"}));

    struct Case {
        const char* what;
        // A member pointer lets add, del and modify share one table of refused cases.
        int (ModesTest::*op)(const std::string&);
        std::string args;
        int result;
    };
    // Delete needs the name or index first and the selector word after it. An index must be a
    // plain number from 0 to count-1, so "3 byIndex" is refused at count 3. The oversized names
    // and words are all refused too.
    const Case refused[] = {
        {"empty add name", &ModesTest::add, "", 0},
        {"add name of 40 bytes", &ModesTest::add, std::string(40, 'x'), 0},
        {"selector first", &ModesTest::del, "byName Evening", 0},
        {"no selector", &ModesTest::del, "Evening", 0},
        {"unknown name", &ModesTest::del, "Morning byName", 0},
        {"index past the count", &ModesTest::del, "3 byIndex", 0},
        {"negative index", &ModesTest::del, "-1 byIndex", 0},
        {"index with letters", &ModesTest::del, "1x byIndex", 0},
        {"modify without name", &ModesTest::modify, "1 byIndex", 0},
        {"modify name of 32 bytes", &ModesTest::modify, "1 byIndex " + std::string(32, 'y'), 0},
        {"word of 128 bytes", &ModesTest::del, std::string(128, '1') + " byIndex", 0},
    };
    // The file set is taken before the loop, so a single comparison after it shows that no refused
    // command wrote anything.
    const auto before = modelFiles();
    // c.what labels which case failed.
    for (const Case& c : refused) EXPECT_EQ((this->*c.op)(c.args), c.result) << c.what;
    EXPECT_TRUE(modelFiles() == before) << "a refused command changes no file";
    EXPECT_EQ(m.modes.counts.modeActive, 3);

    // Modify stores the wall of now under the new name.
    m.liveWall.record->ip[0] = "10.0.0.20";
    // Index 1 held "Late night"; it is rewritten under the new name while the count stays at 3.
    EXPECT_EQ(modify("1 byIndex Late"), 1);
    EXPECT_EQ(storedName(1), "Late");
    std::unique_ptr<ModeSnapshot> snap(new ModeSnapshot());
    const std::string b1 = readBytes(slotFile(1));
    // decodeModeFile must report None before snap's cells mean anything.
    ASSERT_EQ(decodeModeFile(reinterpret_cast<const unsigned char*>(b1.data()), b1.size(), *snap),
              ModeFileError::None);
    EXPECT_EQ(snap->cells[0].ip, "10.0.0.20");
    EXPECT_EQ(readKeys(kList), listKeys(4, 3)) << "modify leaves the list file";

    // The lower of two equal names is found; deleting slot 0 moves the later ones down.
    EXPECT_EQ(del("Evening byName"), 1);
    EXPECT_FALSE(exists(slotFile(2)));
    EXPECT_EQ(storedName(0), "Late");
    EXPECT_EQ(storedName(1), "Evening");
    EXPECT_EQ(readKeys(kList), listKeys(4, 2));
    // Freed slots show the placeholder again.
    EXPECT_EQ(names(), (std::vector<std::string>{"Late", "Evening", "Model-Name", "Model-Name"}));
    // Two more adds bring the count to 4, equal to the capacity, so the fifth add is refused and
    // writes nothing.
    EXPECT_EQ(add("Night"), 1);
    EXPECT_EQ(add("Dawn"), 1);
    const auto full = modelFiles();
    EXPECT_EQ(add("Fifth"), 0);
    EXPECT_TRUE(modelFiles() == full);
    EXPECT_EQ(m.modes.counts.modeActive, 4);
}

TEST_F(ModesTest, AFailedWriteKeepsTheCountAndTheFiles) {
    VSServer& m = fresh();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(add("Evening"), 1);
    const auto before = modelFiles();
    {
        // While writes fail, both add and modify return 0.
        FileWritesFail fail(4096);  // no mode file fits
        EXPECT_EQ(add("Late"), 0);
        EXPECT_EQ(modify("0 byIndex Late"), 0);
    }
    // Neither the count nor any file reflects the failed commands.
    EXPECT_TRUE(modelFiles() == before);
    EXPECT_EQ(m.modes.counts.modeActive, 1);
    {
        // A delete whose list-file write fails is refused and leaves slot 0's file and the count
        // as they were.
        FileWritesFail fail(20);  // not even the list file
        EXPECT_EQ(del("0 byIndex"), 0);
    }
    EXPECT_TRUE(modelFiles() == before);
    EXPECT_EQ(m.modes.counts.modeActive, 1);
    EXPECT_EQ(storedName(0), "Evening");
}

// A capacity outside the four slots is taken as four; a count outside the capacity as the
// slots up to the last valid mode file (none here). A count within it is kept.
TEST_F(ModesTest, StoredCountsAreHeldToTheFourSlots) {
    fresh();
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        int max, active;
        int wantMax, wantActive;
    };
    // Traces: {7, 9} gives capacity 4 and, with no valid mode file, count 0; {-3, 2} gives 4 and
    // keeps 2; {2, 5} keeps capacity 2 but 5 exceeds it, so 0; {4, -1} gives 0; {3, 1} is kept as
    // it is.
    const Case cases[] = {{7, 9, 4, 0}, {-3, 2, 4, 2}, {2, 5, 2, 0}, {4, -1, 4, 0}, {3, 1, 3, 1}};
    for (const Case& c : cases) {
        writeKeys(kList, listKeys(c.max, c.active));
        // start rebuilds the server from the files, so each case reads the list file just written.
        VSServer& m = start();
        EXPECT_EQ(m.modes.counts.modeMax, c.wantMax) << c.max;
        EXPECT_EQ(m.modes.counts.modeActive, c.wantActive) << c.active;
    }
    // The listing shows the capacity taken and writes nothing.
    writeKeys(kList, listKeys(7, 1));
    start();
    VWMode mode;
    EXPECT_EQ(model->modeCommands.blGetWinMode(mode), 1);
    // The listing reports the capacity in use (4) while the file still says 7.
    EXPECT_EQ(mode.modeMax, 4);
    EXPECT_EQ(readKeys(kList), listKeys(7, 1));
}

TEST_F(ModesTest, RestoreTakesTheStoredModeAndRefusesCorruptFiles) {
    VSServer& m = fresh();
    ASSERT_FALSE(HasFatalFailure());
    // Distinct values are set in the user mode, the live wall, the unicast and multicast records
    // and a decoder name, so the restore can be checked for each part.
    m.userMode = 3;
    m.liveWall.win[0]->url = "rtsp://10.0.0.9/a";
    m.unicast.record->ip[7] = "10.0.0.12";
    m.unicast.record->splitnum[7] = 4;
    m.unicast.win[35]->url = "rtsp://10.0.0.8/a";
    m.multicast.record->winUrl = "rtsp://10.0.0.9/m";
    server->decoders[0]->name = "Wall A";
    ASSERT_EQ(add("Evening"), 1);

    // The live state moves on.
    m.userMode = 0;
    m.liveWall.record->ip[0] = "";
    m.liveWall.record->rows = 1;
    m.liveWall.win[0]->url = "";
    m.unicast.record->ip[7] = "";
    m.unicast.win[35]->url = "";
    m.multicast.record->winUrl = "";
    server->decoders[0]->name = "RXA";
    // The valid bytes are kept to build the damaged variants and to be written back at the end.
    const std::string stored = readBytes(slotFile(0));

    struct Corrupt {
        const char* what;
        std::string bytes;
    };
    // Each variant changes one or two bytes of the valid file or truncates it.
    std::string valid2 = stored, grid = stored;
    valid2[0] = 2;
    grid[48] = 5;  // 5 x 2 cells
    grid[52] = 4;
    const Corrupt corrupt[] = {
        {"short", stored.substr(0, 229255)},
        {"empty", ""},
        {"valid 2", valid2},
        {"5 x 4 grid", grid},
    };
    // Each damaged file is refused before anything is applied: the name stays "none", no field is
    // restored and the multicast file gains no url.
    for (const Corrupt& c : corrupt) {
        writeBytes(slotFile(0), c.bytes);
        std::string name = "none";
        EXPECT_EQ(m.modeCommands.loadModeIni(0, name), 0) << c.what;
        EXPECT_EQ(name, "none") << c.what;
        EXPECT_EQ(m.userMode, 0) << c.what;
        EXPECT_EQ(m.liveWall.record->ip[0], "") << c.what;
        EXPECT_EQ(readBytes("/mnt/qelconfMulticast.ini").find("rtsp"), std::string::npos);
    }
    std::string name;
    // Only slot 0 is counted, so slot 1 is refused even though it is in range of the capacity.
    EXPECT_EQ(m.modeCommands.loadModeIni(1, name), 0) << "a slot past the count";

    writeBytes(slotFile(0), stored);
    // With the valid file back, every value set before the add returns, including the decoder name
    // in the server's table.
    ASSERT_EQ(m.modeCommands.loadModeIni(0, name), 1);
    EXPECT_EQ(name, "Evening");
    EXPECT_EQ(m.userMode, 3);
    EXPECT_EQ(m.liveWall.record->ip[0], "10.0.0.10");
    EXPECT_EQ(int(m.liveWall.record->rows), 2);
    // The global row count follows the restored record.
    EXPECT_EQ(iScreenRows, 2);
    EXPECT_EQ(m.liveWall.win[0]->url, "rtsp://10.0.0.9/a");
    // The original-window copy is restored along with the window.
    EXPECT_EQ(m.liveWall.winOrg[0]->url, "rtsp://10.0.0.9/a");
    EXPECT_EQ(m.unicast.record->ip[7], "10.0.0.12");
    EXPECT_EQ(m.unicast.win[35]->url, "rtsp://10.0.0.8/a");
    EXPECT_EQ(m.multicast.record->winUrl, "rtsp://10.0.0.9/m");
    EXPECT_EQ(server->decoders[0]->name, "Wall A");
    // The wall window files follow the model.
    const std::string block = readBytes("/mnt/qelconfVWin_00.ini");
    // The wall window file is rewritten as a 204-byte block whose decoded url matches the restored
    // window 0.
    ASSERT_EQ(block.size(), 204u);
    EXPECT_EQ(decodeWinBlock(reinterpret_cast<const unsigned char*>(block.data())).url,
              "rtsp://10.0.0.9/a");
    // The multicast file is rewritten with the restored url.
    EXPECT_NE(readBytes("/mnt/qelconfMulticast.ini").find("rtsp://10.0.0.9/m"), std::string::npos);
}

class ModeLoadTest : public ModesTest {
public:
    // The name reported by the load is discarded; only the result is checked.
    int loadMode(const std::string& args) {
        std::string t(args), name;
        return model->modeCommands.blLoadWinMode(&t[0], name);
    }
    // The texts of these kinds, in order.
    static std::vector<std::string> ofKind(const std::vector<std::string>& t,
                                           const std::vector<std::string>& prefixes) {
        std::vector<std::string> out;
        for (const auto& x : t)
            for (const auto& p : prefixes)
                if (x.rfind(p, 0) == 0) out.push_back(x);
        return out;
    }
    static std::vector<std::string> allHides(const std::vector<std::string>& t) {
        std::vector<std::string> out;
        for (const auto& x : ofKind(t, {"config set mul hide params"}))
            if (x.back() != ' ') out.push_back(x);  // the re-entered handlers' end in a blank
        return out;
    }
};

TEST_F(ModeLoadTest, TheModeOfTheLiveStateChangesNothingButPlaysItAgain) {
    VSServer& m = fresh();
    ASSERT_FALSE(HasFatalFailure());
    m.unicast.record->ip[2] = "10.0.0.12";
    m.unicast.record->splitnum[2] = 1;
    m.unicast.win[10]->url = "rtsp://10.0.0.9/a";
    ASSERT_EQ(add("Same"), 1);
    // Drains the texts recorded so far, so only those of the load are inspected.
    take();
    ASSERT_EQ(loadMode("0 byIndex"), 1);
    const std::vector<std::string> t = take();
    // When the stored mode matches the live state, no cut edge, display, hide or split text is
    // sent.
    EXPECT_TRUE(ofKind(t, {"config set cutedge", "config set display params",
                           "config set normal hide", "config set splitundis", "config set split "})
                    .empty());
    EXPECT_EQ(allHides(t),
              (std::vector<std::string>{"config set mul hide params 255.255.255.255 30",
                                        "config set mul hide params 255.255.255.255 30",
                                        "config set mul hide params 255.255.255.255 3",
                                        "config set mul hide params 255.255.255.255 3"}));
    // Every wall window's own source, "unused_window" where there is none, and the unicast
    // slot's five.
    const auto sources = ofKind(t, {"config set url params"});
    // Counting, rather than comparing the whole list, checks that each expected source is sent
    // exactly once.
    EXPECT_EQ(std::count(sources.begin(), sources.end(),
                         "config set url params 10.0.0.10 1 unused_window"),
              1);
    EXPECT_EQ(std::count(sources.begin(), sources.end(),
                         "config set url params 10.0.0.12 0 rtsp://10.0.0.9/a"),
              1);
    // Loading does not change the stored count.
    EXPECT_EQ(m.modes.counts.modeActive, 1);
}

TEST_F(ModeLoadTest, ChangesAreHiddenAndSplitsSentBeforeTheSources) {
    VSServer& m = fresh();
    ASSERT_FALSE(HasFatalFailure());
    m.liveWall.win[0]->url = "rtsp://10.0.0.9/a";
    m.unicast.record->ip[2] = "10.0.0.12";
    m.unicast.record->splitnum[2] = 1;
    ASSERT_EQ(add("Evening"), 1);
    // Now: other cut edges, cell 3 with another decoder, window 0 without its source, the
    // unicast decoder moved to slot 5 with the same split.
    m.liveWall.record->horCut = 4;
    iScreenHorCut = 4;
    m.liveWall.record->ip[3] = "10.0.0.99";
    m.liveWall.win[0]->url = "";
    m.unicast.record->ip[2] = "";
    m.unicast.record->ip[5] = "10.0.0.12";
    m.unicast.record->splitnum[5] = 1;
    // Drains earlier texts so that the refused loads can be shown to send nothing.
    take();
    const auto noMode = modelFiles();
    // Index 1 is past the count of 1, and "Morning" is not stored; neither sends a text or writes
    // a file.
    EXPECT_EQ(loadMode("1 byIndex"), 0);
    EXPECT_EQ(loadMode("Morning byName"), 0);
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(modelFiles() == noMode);

    ASSERT_EQ(loadMode("Evening byName"), 1);
    const std::vector<std::string> t = take();
    // min keeps the iterator in range if fewer than seven texts were sent.
    const std::vector<std::string> head(t.begin(), t.begin() + std::min<size_t>(t.size(), 7));
    // The cut edges go to every cell with a decoder, then window 0's change is hidden; cell 3's
    // returning decoder gets its split and no hide of its own.
    EXPECT_EQ(head, (std::vector<std::string>{"config set cutedge params 10.0.0.10 2 2 \n",
                                              "config set cutedge params 10.0.0.11 2 2 \n",
                                              "config set cutedge params 10.0.0.12 2 2 \n",
                                              "config set cutedge params 10.0.0.13 2 2 \n",
                                              "config set display params 10.0.0.10 0 0",
                                              "config set normal hide params 10.0.0.10 0 30",
                                              "config set splitundis params 10.0.0.13 1 0 \n"}));
    // The unicast decoder was in the table with the same split: no unicast split.
    for (const auto& x : t) EXPECT_EQ(x.find("splitundis params 10.0.0.12"), std::string::npos);
    // Cell 3 gets back the decoder it held when the mode was stored.
    EXPECT_EQ(m.liveWall.record->ip[3], "10.0.0.13");
    EXPECT_EQ(m.unicast.record->ip[2], "10.0.0.12");
    EXPECT_EQ(m.liveWall.win[0]->url, "rtsp://10.0.0.9/a");
    // The global cut edge follows the restored record.
    EXPECT_EQ(iScreenHorCut, 2);
}
