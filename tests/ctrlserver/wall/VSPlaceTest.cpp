// Window placement on the live wall and the full-window toggle: snapping, refusals, the
// decoder texts of each change, stacking and the committed records.
#include "ScreensFixture.h"

namespace {

// Checks window placement on a 2 x 2 live wall of 1920 x 1080 cells, each with a decoder address
// from cellIp, and the full-window toggle. Each test resets the model with wall(), acts through
// move or dbl, then compares the decoder texts drained by take(), the records gathered in listed
// and the committed winOrg records, at times after a restart with start(). The expected codes run:
// 0 for a move inside its own cell, 1 for a spill or a refusal, -1 for rejected arguments or texts
// the device queue refuses.
const std::string c0 = ScreensTest::cellIp(0), c1 = ScreensTest::cellIp(1);
const std::string c2 = ScreensTest::cellIp(2);

}  // namespace

// Worked numbers: 1920 - 1889 = 31, so a start of 1889 moves on to 1920 while 1888, 32 short,
// stays; an end of 1951 is 31 past the border and moves back to 1920, while 1952 stays.
TEST_F(ScreensTest, SnapsEdgesNearACellBorder) {
    struct Case {
        int w, h0, h1;
        uint32_t snapped0, snapped1;
    } cases[] = {
        {5, 1889, 3840, 1920, 3840},  // a start in a cell's last 31 pixels moves on
        {5, 1888, 3840, 1888, 3840},
        {0, 0, 1951, 0, 1920},  // an end within 31 pixels past a border moves back
        {0, 0, 1952, 0, 1952},
        {0, 0, 1920, 0, 1920},
    };
    // A fresh wall for each case, so an earlier snap cannot change the next case's start.
    for (const Case& c : cases) {
        wall();
        EXPECT_GE(move(c.w, c.h0, c.h1, 0, 1080), 0) << c.w << " " << c.h0 << ".." << c.h1;
        ASSERT_FALSE(listed.empty());
        EXPECT_TRUE(rectIs(listed.back(), c.snapped0, c.snapped1, 0, 1080));
        EXPECT_TRUE(rectIs(*model->liveWall.winOrg[c.w], c.snapped0, c.snapped1, 0, 1080));
    }
}

// In order: a window outside the family, a negative window, an empty width, an end row before the
// start row, a span that snaps to nothing, and an end too large for 32 bits.
TEST_F(ScreensTest, BadArgumentsChangeNothing) {
    const char* bad[] = {
        "config set vs win params 80 0 100 0 100",        "config set vs win params -1 0 100 0 100",
        "config set vs win params 0 100 100 0 100",       "config set vs win params 0 0 100 100 50",
        "config set vs win params 0 1890 1925 0 100",  // snapped to 1920..1920
        "config set vs win params 0 0 99999999999 0 100",
    };
    // Each command runs on a fresh wall and must leave window 0 equal to its snapshot, with
    // nothing listed or sent.
    for (const char* cmd : bad) {
        VSServer& m = wall();
        const VWin before = *m.liveWall.win[0];
        EXPECT_EQ(run(&VSServer::cmdVSSetWin, cmd), -1) << cmd;
        EXPECT_TRUE(listed.empty()) << cmd;
        EXPECT_TRUE(take().empty()) << cmd;
        EXPECT_TRUE(sameWin(*m.liveWall.win[0], before)) << cmd;
    }
}

// A refusal still answers 1 and lists the committed record, so the caller gets the place that
// stands.
TEST_F(ScreensTest, RefusalsListTheCommittedRecordAndSendNothing) {
    VSServer& m = wall();
    // Leaves its own cell.
    EXPECT_EQ(move(0, 1920, 3000, 0, 500), 1);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(sameWin(listed[0], *m.liveWall.winOrg[0]));
    EXPECT_TRUE(rectIs(*m.liveWall.win[0], 0, 1919, 0, 1079));
    // Outside the 2 x 2 grid's 20 windows, and an unused window.
    EXPECT_EQ(move(20, 0, 100, 0, 100), 1);
    EXPECT_EQ(listed[0].win, 20);
    EXPECT_EQ(move(1, 0, 100, 0, 100), 1);
    // Window 2 of cell 0 already spills into cell 1, so window 0 may not.
    place(m.liveWall.win[2], 1800, 2100, 600, 900, 1, 1);
    *m.liveWall.winOrg[2] = *m.liveWall.win[2];
    // The same spill that the cross-spill test below allows is refused here, because the window
    // already spilling comes from window 0's own cell.
    EXPECT_EQ(move(0, 0, 2000, 0, 500), 1);
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(rectIs(*m.liveWall.win[0], 0, 1919, 0, 1079));
}

TEST_F(ScreensTest, CrossSpillOfTwoCellsIsAllowed) {
    VSServer& m = wall();
    // Window 7 of cell 1 spills back into cell 0 on a layer of its own.
    place(m.liveWall.win[7], 1800, 2400, 600, 900, 1, 1);
    *m.liveWall.winOrg[7] = *m.liveWall.win[7];
    // Window 7 spills from cell 1 into cell 0 while window 0 spills from cell 0 into cell 1, and
    // this is accepted.
    EXPECT_GE(move(0, 0, 2000, 0, 500), 0);
    EXPECT_TRUE(rectIs(*m.liveWall.winOrg[0], 0, 2000, 0, 500));
}

// Both flag values run the same move; only the hide time in the texts changes, 3 for flag 1 and 30
// for flag 0.
TEST_F(ScreensTest, SpillTextsCropsAndStacking) {
    for (unsigned flag : {1u, 0u}) {
        VSServer& m = wall();
        const std::string hide = flag ? "3" : "30";
        // Rows 540..1620 span cells 0 and 2, half in each. So cell 0's video text crops rows 0..50
        // percent at local 540..1080, and cell 2's crops 50..100 percent at local 0..540.
        EXPECT_EQ(move(0, 0, 1920, 540, 1620, flag), 1);  // window 10 of cell 2 is covered
        const std::vector<std::string> expected = {
            "config set display params " + c2 + " 0 0 \n",
            "config set url params " + c2 + " 16 ",
            "config set display params " + c2 + " 16 1 \n",
            "config set normal hide params " + c0 + " 0 " + hide,
            "config set normal hide params " + c2 + " 16 " + hide,
            "config set video params " + c0 + " 0 0 1920 540 1080 0 100 0 50 0 1 \n",
            "config set video params " + c2 + " 16 0 1920 0 540 0 100 50 100 0 1 \n",
            "config set mul hide params 255.255.255.255 " + hide + " ",
        };
        EXPECT_EQ(take(), expected) << "flag " << flag;
        // The hidden window first, the moved one last and on top: windows 16-19 hold ids up to
        // 19.
        ASSERT_EQ(listed.size(), 2u);
        EXPECT_EQ(listed[0].win, 10);
        EXPECT_EQ(listed[0].visible, 0);
        EXPECT_EQ(listed[1].win, 0);
        EXPECT_EQ(listed[1].winId, 20u);
        EXPECT_EQ(m.liveWall.winOrg[10]->visible, 0);
        EXPECT_TRUE(rectIs(*m.liveWall.winOrg[0], 0, 1920, 540, 1620));
        // Window 10's block file was saved with its new state.
        VSServer& again = start();
        EXPECT_EQ(again.liveWall.win[10]->visible, 0);
        EXPECT_TRUE(rectIs(*again.liveWall.win[0], 0, 1920, 540, 1620));
    }
}

// Moving window 0 back into its cell switches off the spill in slot 16 of cell 2 and shows slot 0
// of cell 2 again.
TEST_F(ScreensTest, MovingBackHidesTheSpillAndShowsTheCoveredWindow) {
    wall();
    move(0, 0, 1920, 540, 1620);
    take();
    EXPECT_EQ(move(0, 0, 1919, 0, 1079), 1);
    const std::vector<std::string> expected = {
        "config set display params " + c2 + " 16 0 \n",
        "config set display params " + c2 + " 0 1 \n",
        "config set video params " + c0 + " 0 0 1919 0 1079 0 100 0 100 0 1 \n",
    };
    EXPECT_EQ(take(), expected);
}

TEST_F(ScreensTest, AMoveInsideTheOwnCellSendsOnlyItsVideoTextEveryTime) {
    wall();
    const std::vector<std::string> expected = {"config set video params " + c0 +
                                               " 0 100 1800 100 1000 0 100 0 100 0 1 \n"};
    // The second identical move yields the same single video text, so a repeated placement still
    // sends its text.
    for (int repeat = 0; repeat < 2; ++repeat) {
        EXPECT_EQ(move(0, 100, 1800, 100, 1000), 0);
        EXPECT_EQ(take(), expected);
    }
}

TEST_F(ScreensTest, AFreeCellGetsNoText) {
    VSServer& m = wall();
    // With its address cleared, cell 2 counts as free, and no text may name its decoder.
    m.liveWall.record->ip[2].clear();
    EXPECT_EQ(move(0, 0, 1920, 540, 1620), 1);
    for (const std::string& t : take()) EXPECT_EQ(t.find(c2), std::string::npos) << t;
}

// Split 4 on cell 0 gives its quarter, 0..959 by 0..535, as the toggle's target; a second toggle
// restores 100..500 by 100..400.
TEST_F(ScreensTest, ToggleEnlargesToTheQuarterAndBack) {
    VSServer& m = wall();
    ASSERT_TRUE(run(&VSServer::cmdVSSetSplit, "config set vs split params 0 4 0"));
    ASSERT_GE(move(0, 100, 500, 100, 400), 0);
    take();
    EXPECT_GE(dbl(0), 0);
    EXPECT_TRUE(rectIs(*m.liveWall.winOrg[0], 0, 959, 0, 535));
    EXPECT_EQ(take(), std::vector<std::string>{"config set video params " + c0 +
                                               " 0 0 959 0 535 0 100 0 100 0 1 \n"});
    EXPECT_EQ(m.liveWall.dbl.used, 1);
    EXPECT_GE(dbl(0), 0);
    EXPECT_TRUE(rectIs(*m.liveWall.winOrg[0], 100, 500, 100, 400));
    EXPECT_EQ(m.liveWall.dbl.used, 0);
    // 80 lies outside the window family, so the toggle names no window.
    EXPECT_EQ(m.liveWall.dbl.win, 80);
}

// A smaller grid leaves the larger one's place records behind (cell 4 of a 3 x 3 wall lies
// where cell 3 of a 2 x 2 one does): only the current grid's places count.
TEST_F(ScreensTest, ToggleAfterASmallerGridTakesTheQuarter) {
    VSServer& m = wall();
    ASSERT_TRUE(run(&VSServer::cmdVSSetScreen, "config set vs screen params 3 3 0 0"));
    for (int c = 0; c < 9; ++c) m.liveWall.record->ip[c] = cellIp(c);
    ASSERT_TRUE(run(&VSServer::cmdVSSetSplit, "config set vs split params 255 1 0"));
    ASSERT_TRUE(run(&VSServer::cmdVSSetScreen, "config set vs screen params 2 2 0 0"));
    for (int c = 0; c < 4; ++c) m.liveWall.record->ip[c] = cellIp(c);
    ASSERT_TRUE(run(&VSServer::cmdVSSetSplit, "config set vs split params 3 4 0"));
    // Rect 2000..2500 by 1100..1400 lies in cell 3, so the toggle must pick that cell's quarter
    // from the 2 x 2 records.
    ASSERT_GE(move(15, 2000, 2500, 1100, 1400), 0);
    take();
    EXPECT_GE(dbl(15), 0);
    EXPECT_TRUE(rectIs(*m.liveWall.winOrg[15], 1920, 2879, 1080, 1615));
}

TEST_F(ScreensTest, ToggleAcrossABorderTakesThePlacesOfBothCells) {
    VSServer& m = wall();
    ASSERT_GE(move(0, 1000, 2500, 100, 900), 0);
    take();
    EXPECT_GE(dbl(0), 0);
    // The window crosses the 1920 border, so the toggle covers both cells, 0..3839 by 0..1079, and
    // hides nothing.
    EXPECT_TRUE(rectIs(*m.liveWall.winOrg[0], 0, 3839, 0, 1079));
    for (const std::string& t : take()) EXPECT_EQ(t.find("hide"), std::string::npos) << t;
}

TEST_F(ScreensTest, ToggleOfAnotherWindowLeavesTheFirstEnlarged) {
    VSServer& m = wall();
    ASSERT_TRUE(run(&VSServer::cmdVSSetSplit, "config set vs split params 0 4 0"));
    ASSERT_TRUE(run(&VSServer::cmdVSSetSplit, "config set vs split params 1 4 0"));
    ASSERT_GE(move(3, 1000, 1800, 600, 1000), 0);
    ASSERT_GE(move(7, 2000, 2500, 600, 1000), 0);
    EXPECT_GE(dbl(3), 0);
    EXPECT_GE(dbl(7), 0);
    EXPECT_TRUE(rectIs(*m.liveWall.winOrg[3], 960, 1919, 536, 1079));
    EXPECT_TRUE(rectIs(*m.liveWall.winOrg[7], 1920, 2879, 536, 1079));
    // The toggle state follows the last toggled window; undoing window 7 leaves window 3 in its
    // quarter.
    EXPECT_EQ(m.liveWall.dbl.win, 7);
    EXPECT_GE(dbl(7), 0);
    EXPECT_TRUE(rectIs(*m.liveWall.winOrg[7], 2000, 2500, 600, 1000));
    EXPECT_TRUE(rectIs(*m.liveWall.winOrg[3], 960, 1919, 536, 1079));
    EXPECT_EQ(m.liveWall.dbl.used, 0);
}

TEST_F(ScreensTest, ToggleWithoutAnOwnPlaceIsRefusedButRemembered) {
    VSServer& m = wall();
    // Without a place record for window 0, the toggle answers 1 and sends nothing, yet dbl
    // remembers window 0 as toggled.
    m.liveWall.winPos[0]->used = 0;
    EXPECT_EQ(dbl(0), 1);
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(rectIs(*m.liveWall.win[0], 0, 1919, 0, 1079));
    EXPECT_EQ(m.liveWall.dbl.win, 0);
    EXPECT_EQ(m.liveWall.dbl.used, 1);
    EXPECT_EQ(dbl(-1), -1);
    EXPECT_EQ(dbl(80), -1);
}

TEST_F(ScreensTest, APlacementOfTheEnlargedWindowEndsTheToggle) {
    VSServer& m = wall();
    move(0, 100, 500, 100, 400);
    dbl(0);
    EXPECT_EQ(m.liveWall.dbl.used, 1);
    // A plain placement of the toggled window ends the toggle and resets dbl.win to 80.
    EXPECT_EQ(move(0, 200, 600, 100, 400), 0);
    EXPECT_EQ(m.liveWall.dbl.used, 0);
    EXPECT_EQ(m.liveWall.dbl.win, 80);
}

TEST_F(ScreensTest, CutWindowCoversTheWallLessItsCut) {
    VSServer& m = wall();
    ArrayList<VWin> list;
    // Window 0 then spans 2..3838 by 2..2158, two pixels in from each edge of the 3840 x 2160
    // wall.
    EXPECT_EQ(m.cmdVSSetCutWin(list, 1), 3);  // windows 5, 10 and 15 are covered
    EXPECT_TRUE(rectIs(*m.liveWall.winOrg[0], 2, 3838, 2, 2158));
    m.liveWall.record->horCut = 200;
    m.liveWall.record->width = 400;
    // A cut of 200 on a wall 400 wide is refused.
    EXPECT_EQ(m.cmdVSSetCutWin(list, 1), -1);
}

// A placement whose texts the device queue refuses answers failure however many windows
// changed their visibility (here window 10, covered by the spill), and keeps nothing.
TEST_F(ScreensTest, APlacementWhoseTextsAreRefusedFails) {
    VSServer& m = wall();
    const VWin before = *m.liveWall.winOrg[0];
    const std::string filler = "config set url params 10.0.0.99 4 rtsp://filler";
    // Filling the device queue to QEL_DEV_QUEUE_MAX with filler texts leaves no room for the
    // placement's texts.
    ASSERT_EQ(
        server->cmdQelDevGroup(std::vector<std::string>(DevServer::QEL_DEV_QUEUE_MAX, filler)), 0);
    EXPECT_EQ(move(0, 0, 1920, 540, 1620), -1);
    // The filler texts are dropped, so the second move finds room.
    server->clearDevTexts();
    EXPECT_TRUE(sameWin(*m.liveWall.winOrg[0], before));
    // Window 10 stays visible: the refused placement committed no hide.
    EXPECT_EQ(m.liveWall.winOrg[10]->visible, 1);
    // With room in the queue the same placement succeeds and hides window 10.
    EXPECT_EQ(move(0, 0, 1920, 540, 1620), 1);
}
