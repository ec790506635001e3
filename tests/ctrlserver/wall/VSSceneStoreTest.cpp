// Scene rebuilds: the records, layouts, key files and block files they leave.
#include "WallModelFixture.h"

namespace {

std::string sceneFile(const char* format, int s, int p, int w = 0) {
    char text[80];
    snprintf(text, sizeof text, format, s, p, w);
    return text;
}

}  // namespace

TEST_F(WallModelTest, SceneRebuildLaysOutTheGridAndDeletesItsBlocks) {
    VSServer& m = start();
    for (int p = 0; p < 3; ++p) {
        writeBytes(sceneFile("/mnt/sence/qelconfVWinSence_%02d_%02d_%02d.ini", 2, p, 79), "x");
        writeBytes(sceneFile("/mnt/sence/qelconfDisWin_%02d_%02d_%02d.ini", 2, p, 0), "x");
    }
    writeBytes(sceneFile("/mnt/sence/qelconfVWinSence_%02d_%02d_%02d.ini", 3, 0, 0), "other");
    *m.scenes.wallWin[2][1][30] = VWin(30, 1, 0, 1, 5, 6, 7, 8, 30, "u", "n");

    EXPECT_TRUE(m.sceneCommands.removeSenceData(2, 1, 2, "hall", "pic", 1, 4, 3, 1));
    EXPECT_TRUE(m.sceneCommands.removeSenceDisplayData(2));

    EXPECT_EQ(iSenceScreenRows[2], 1);
    EXPECT_EQ(iSenceScreenColumns[2], 4);
    EXPECT_EQ(iSenceVScreenWidth[2], 7680);
    EXPECT_EQ(iSenceVScreenHeight[2], 1080);
    EXPECT_EQ(sSenceScreenName[2], "hall");
    EXPECT_EQ(m.scenes.record[2]->name, "hall");
    EXPECT_EQ(int(m.scenes.record[2]->curPreset), 2);
    EXPECT_EQ(int(m.scenes.record[2]->valid), 1);
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        const std::string keys = sceneFile("/mnt/sence/qelconfVSence_%02d_%02d.ini", 2, p);
        EXPECT_EQ(value(keys, "screenWidth"), Json::Value(7680));
        EXPECT_EQ(value(keys, "screenHeight"), Json::Value(1080));
        EXPECT_EQ(value(keys, "screensenceName"), Json::Value("hall"));
        EXPECT_EQ(value(keys, "screensenceCurPreset"), Json::Value(2));
        EXPECT_EQ(value(keys, "screenIP_03"), Json::Value(""));
        // The first start wrote a 2 x 2 grid: 4 cells either way, nothing past cell 3.
        EXPECT_TRUE(value(keys, "screenIP_04").isNull());
        EXPECT_EQ(int(m.scenes.presets[2][p]->columns), 4);

        // The window files are gone, and the records are what a start loads without them;
        // the places follow the 1 x 4 grid.
        for (int w : {5, 6, 30}) {
            EXPECT_TRUE(sameWin(*m.scenes.wallWin[2][p][w], VWin())) << w;
            EXPECT_TRUE(sameWin(*m.scenes.wallWinOrg[2][p][w], VWin())) << w;
        }
        EXPECT_EQ(m.scenes.wallWinPos[2][p][15]->x0, 5760);
        EXPECT_EQ(m.scenes.wallWinPos[2][p][30]->used, 0);

        // Displays: no file, no record, split-1 positions of the cell size.
        EXPECT_TRUE(sameWin(*m.scenes.disWin[2][p][5], VWin()));
        const WinPos& d = *m.scenes.disWinPos[2][p][75];
        EXPECT_EQ(std::vector<int>({d.used, d.x0, d.y0, d.x1, d.y1}),
                  std::vector<int>({1, 0, 0, 1919, 1079}));
        EXPECT_EQ(m.scenes.disWinPos[2][p][76]->used, 0);

        EXPECT_FALSE(exists(sceneFile("/mnt/sence/qelconfVWinSence_%02d_%02d_%02d.ini", 2, p, 79)));
        EXPECT_FALSE(exists(sceneFile("/mnt/sence/qelconfDisWin_%02d_%02d_%02d.ini", 2, p, 0)));
    }
    EXPECT_TRUE(exists(sceneFile("/mnt/sence/qelconfVWinSence_%02d_%02d_%02d.ini", 3, 0, 0)));
    EXPECT_TRUE(
        m.sceneCommands.removeSenceData(5, 1, 0, "", "", 2, 2, 2, 2));  // no scene 5: nothing
    EXPECT_TRUE(m.sceneCommands.removeSenceDisplayData(-1));
}
