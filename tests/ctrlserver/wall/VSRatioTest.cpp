// Aspect ratio, user mode and the model's factory reset.
#include <set>

#include "WallOpsFixture.h"

namespace {

// Builds the five keys the ratio file must hold, in the order readKeys is compared against.
KeyList ratioKeys(int index, int hor, int ver, int horUserDef, int verUserDef) {
    return {{"HVratioCurIndex", index},
            {"HVratioHor", hor},
            {"HVratioVer", ver},
            {"HVratioHorUserDef", horUserDef},
            {"HVratioVerUserDef", verUserDef}};
}

const char kRatioFile[] = "/mnt/qelconfHVratio.ini";

}  // namespace

// The getter reads the file written before start. Each set case checks the return value, the
// record, the globals and the file together. Index runs 0 to 4, hor and ver must both be 0 or both
// be positive, a missing token reads 0, and a refused change keeps the last stored values.
TEST_F(WallOpsTest, RatioChangesAreCheckedAndStoredAsFiveKeys) {
    writeKeys(kRatioFile, ratioKeys(3, 4, 3, 5, 4));
    VSServer& m = start();
    ArrayList<HVratio> got;
    char get[] = "config get ratio params";
    ASSERT_EQ(m.ratio.cmdVSGetRatio(get, got, 0), 1);
    EXPECT_EQ(got.get(0)->index, 3);
    EXPECT_EQ(got.get(0)->verUserDef, 4);

    struct Case {
        const char* args;  // after "config set ratio params"
        bool expected;
        int index, hor, ver;  // what is stored afterwards
    };
    // Rows run in sequence on one model, so a refused row expects what the row before it left,
    // e.g. 5 16 9 keeps 4 16 9.
    const Case cases[] = {
        {" 4 16 9", true, 4, 16, 9},
        {" 5 16 9", false, 4, 16, 9},
        {" -1 16 9", false, 4, 16, 9},
        {" 2 0 0", true, 2, 0, 0},
        {" 2 16 0", false, 2, 0, 0},
        {" 2 0 9", false, 2, 0, 0},
        {" 1 16", false, 2, 0, 0},  // ver missing reads 0
        {" 1", true, 1, 0, 0},
        {" 0 -16 -9", false, 1, 0, 0},
        {" 0 16 99999999999", false, 1, 0, 0},  // outside the int range
        {" 3  21   9", true, 3, 21, 9},         // several blanks between tokens
        {"", true, 0, 0, 0},                    // every token missing
    };
    for (const Case& c : cases) {
        std::string text = std::string("config set ratio params") + c.args;
        const bool done = m.ratio.cmdVSSetRatio(&text[0], 0);
        EXPECT_EQ(done, c.expected) << c.args;
        EXPECT_EQ(m.ratio.record->index, c.index) << c.args;
        EXPECT_EQ(m.ratio.record->hor, c.hor) << c.args;
        EXPECT_EQ(m.ratio.record->ver, c.ver) << c.args;
        EXPECT_EQ(iHVratioIndex, c.index) << c.args;
        EXPECT_EQ(iHVratioHor, c.hor) << c.args;
        EXPECT_EQ(iHVratioVer, c.ver) << c.args;
        // Each set writes all five keys. The user values 5 and 4 from the first file stay as they
        // were.
        EXPECT_EQ(readKeys(kRatioFile), ratioKeys(c.index, c.hor, c.ver, 5, 4)) << c.args;
    }
    // A token of 200 digits is refused, like any value outside the int range.
    std::string longToken = "config set ratio params 1 " + std::string(200, '1') + " 9";
    EXPECT_FALSE(m.ratio.cmdVSSetRatio(&longToken[0], 0));

    struct UserCase {
        const char* args;
        bool expected;
        int hor, ver;
    };
    // The first loop ended at 0 0 0, which the file checks below expect. A lone 7 fails because
    // ver reads 0 while hor does not.
    const UserCase userCases[] = {
        {" 21 9", true, 21, 9}, {" 21 0", false, 21, 9}, {" -2 -1", false, 21, 9},
        {" 0 0", true, 0, 0},   {" 7", false, 0, 0},
    };
    for (const UserCase& c : userCases) {
        std::string text = std::string("config set ratio userdef params") + c.args;
        const bool done = m.ratio.cmdVSSetRatioUserDef(&text[0], 0);
        EXPECT_EQ(done, c.expected) << c.args;
        EXPECT_EQ(m.ratio.record->horUserDef, c.hor) << c.args;
        EXPECT_EQ(iHVratioVerUserDef, c.ver) << c.args;
        EXPECT_EQ(readKeys(kRatioFile), ratioKeys(0, 0, 0, c.hor, c.ver)) << c.args;
    }
}

// Keys the model does not own are dropped, and missing ratio keys are filled in. The file comes
// out with exactly the five keys, the user values at 0.
TEST_F(WallOpsTest, RatioFileIsRebuiltWholeFromStrayKeys) {
    KeyList stray = {{"other", 1}, {"HVratioVer", 9}, {"HVratioCurIndex", 1}};
    writeKeys(kRatioFile, stray);
    VSServer& m = start();
    char cmd[] = "config set ratio params 2 4 3";
    ASSERT_TRUE(m.ratio.cmdVSSetRatio(cmd, 0));
    EXPECT_EQ(readKeys(kRatioFile), ratioKeys(2, 4, 3, 0, 0));
}

TEST_F(WallOpsTest, FailedRatioWriteKeepsTheOldFile) {
    VSServer& m = start();
    char first[] = "config set ratio params 1 4 3";
    ASSERT_TRUE(m.ratio.cmdVSSetRatio(first, 0));
    const std::string before = readBytes(kRatioFile);
    {
        // File writes fail only inside this block.
        FileWritesFail failing;
        char second[] = "config set ratio params 2 16 9";
        EXPECT_TRUE(m.ratio.cmdVSSetRatio(second, 0));  // a failed write is not reported
    }
    // Memory holds the new index although the file kept its former bytes.
    EXPECT_EQ(m.ratio.record->index, 2);
    EXPECT_EQ(readBytes(kRatioFile), before);
    // The next change is written whole again.
    char third[] = "config set ratio userdef params 5 4";
    ASSERT_TRUE(m.ratio.cmdVSSetRatioUserDef(third, 0));
    // The user change writes the ratio values held in memory, 2 16 9, alongside 5 4, so the file
    // again matches memory.
    EXPECT_EQ(readKeys(kRatioFile), ratioKeys(2, 16, 9, 5, 4));
}

// The mode is kept only in the model: set to 3 it reads back 3, and a fresh start reads 0 again.
TEST_F(WallOpsTest, UserModeLivesInMemoryOnly) {
    VSServer& m = start();
    int mode = -1;
    EXPECT_TRUE(m.blGetUserMode(mode));
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(m.blSetUserMode(3), 1);
    EXPECT_TRUE(m.blGetUserMode(mode));
    EXPECT_EQ(mode, 3);
    VSServer& again = start();
    again.blGetUserMode(mode);
    EXPECT_EQ(mode, 0);
}

// Adds files a running model can create, namely a unicast window file and scene window files, plus
// multicast and mode files and one unrelated file. It then resets.
TEST_F(WallOpsTest, FactoryResetDeletesOrEmptiesExactlyTheModelFiles) {
    VSServer& m = start();
    // Files a running model makes beside those of the first start.
    m.unicast.win[123]->url = "rtsp://10.0.0.9/live";
    ASSERT_EQ(m.saveIniUniWin(123), 1);
    m.scenes.wallWin[4][2][79]->url = "x";
    ASSERT_EQ(m.saveIniWinSence(4, 2, 79), 1);
    m.scenes.disWin[0][0][0]->url = "x";
    ASSERT_EQ(m.saveIniDisWin(0, 0, 0), 1);
    writeKeys("/mnt/qelconfMulticast.ini", {{"winUrl", "u"}, {"winUrlName", "n"}});
    writeBytes("/mnt/qelconfVWinMode_02.ini", std::string(300, 'm'));
    writeKeys("/mnt/qelconfVWinModeAll.ini", {{"modeMax", 4}});
    writeBytes("/mnt/keep.txt", "not the model's");
    m.liveWall.record->ip[0] = "10.0.0.7";

    EXPECT_EQ(m.blFactoryResetToDefault(), 1);

    // These files are kept and reset to an empty config document, and names must equal this set,
    // so every other qelconf file must be gone. Scene files cover scenes 0 to 4 and presets 0 to
    // 2.
    std::set<std::string> emptied = {"/mnt/qelconfVWinModeAll.ini", "/mnt/qelconfVscreen.ini",
                                     "/mnt/qelconfUnicast.ini"};
    for (int s = 0; s < 5; ++s)
        for (int p = 0; p < 3; ++p)
            emptied.insert("/mnt/sence/qelconfVSence_0" + std::to_string(s) + "_0" +
                           std::to_string(p) + ".ini");
    Json::Value emptyDoc(Json::objectValue);
    emptyDoc["config"] = Json::Value(Json::arrayValue);
    const auto after = modelFiles();
    std::set<std::string> names;
    for (const auto& f : after) {
        // Only qelconf files are checked here; keep.txt is checked on its own below.
        if (f.first.find("/qelconf") == std::string::npos) continue;
        names.insert(f.first);
        Json::Value doc;
        ASSERT_TRUE(Json::Reader().parse(f.second.bytes, doc)) << f.first;
        EXPECT_EQ(doc, emptyDoc) << f.first;
    }
    EXPECT_EQ(names, emptied);
    EXPECT_TRUE(exists("/mnt/keep.txt"));

    // Memory stays as it was until the next start.
    ArrayList<VScreen> screen;
    char cmd[] = "config get vs screen params";
    m.cmdVSGetScreen(cmd, screen, 0);
    EXPECT_EQ(screen.get(0)->ip[0], "10.0.0.7");
    EXPECT_EQ(m.unicast.win[123]->url, "rtsp://10.0.0.9/live");

    // Destroying the model writes nothing back.
    model.reset();
    EXPECT_EQ(modelFiles(), after);
}
