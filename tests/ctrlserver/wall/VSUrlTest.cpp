// Sources on live-wall windows, and the matrix and multiview adapter through the unicast
// handlers into the scenes.
#include "SourcesFixture.h"

namespace {

const char kMain[] = "rtsp://10.0.1.1/main";

}  // namespace

class WallUrlTest : public SourcesTest {
public:
    // Runs the live-wall url handler with the arguments after its command prefix and returns
    // whether it accepted them.
    bool vsUrl(const std::string& args) {
        return run(&VSServer::cmdVSSetUrl, "config set vs url params " + args);
    }
    // Window 7 (window 2 of cell 1) in use and visible, reaching into cell 0 or not.
    VSServer& wallWithWindow7(bool spill) {
        VSServer& m = wall();
        // A left edge of 1800 makes window 7 reach into cell 0 as well, while 2000 keeps it inside
        // cell 1, as the expected texts of the case table show.
        place(m.liveWall.win[7], spill ? 1800 : 2000, 2500, 0, 500);
        *m.liveWall.winOrg[7] = *m.liveWall.win[7];
        // The "old" url and name show afterwards whether the handler rewrote both records or left
        // them.
        m.liveWall.win[7]->url = m.liveWall.winOrg[7]->url = "old";
        m.liveWall.win[7]->name = m.liveWall.winOrg[7]->name = "old";
        // A non-empty multicast setting lets each test see whether the handler cleared it (on
        // success) or kept it (on refusal).
        setMulticast("rtsp://multi", "M");
        return m;
    }
};

TEST_F(WallUrlTest, SourceGoesToTheOwnCellAndEveryCellTheWindowReaches) {
    // Each case gives the texts in the order they must be sent, plus the url and name both window
    // records must end with.
    struct Case {
        bool spill;
        const char* args;
        std::vector<std::string> texts;
        const char* url;
        const char* name;
    } cases[] = {
        {false, "7 esource 10.0.1.1 0", {url(cellIp(1), 2, kMain)}, kMain, "ENC1"},
        {true,
         "7 esource 10.0.1.1 0",
         {url(cellIp(0), 16, kMain), url(cellIp(1), 2, kMain), vsMulHideText(3)},
         kMain,
         "ENC1"},
        {true,
         "7 esource CLEAR 0",
         {url(cellIp(0), 16, VS_UNUSED_WINDOW), url(cellIp(1), 2, VS_UNUSED_WINDOW),
          vsMulHideText(3)},
         "",
         ""},
        {false, "7 esource 10.0.1.2 2", {"config set url params 10.0.0.11 2 "}, "", "10.0.1.2"},
        {false,
         "7 ipsource 10.0.2.1 1",
         {url(cellIp(1), 2, "rtsp://10.0.2.1/cam1")},
         "rtsp://10.0.2.1/cam1",
         "CAM1"},
    };
    // Each case starts from a fresh wall, so no case sees what an earlier one wrote.
    for (const Case& c : cases) {
        VSServer& m = wallWithWindow7(c.spill);
        EXPECT_TRUE(vsUrl(c.args)) << c.args;
        // For a spilling window, cell 0's text comes first, then the own cell's window 2, then the
        // multiview hide text.
        EXPECT_EQ(take(), c.texts) << c.args;
        for (const VWin* rec : {m.liveWall.win[7].get(), m.liveWall.winOrg[7].get()}) {
            EXPECT_EQ(rec->url, c.url) << c.args;
            EXPECT_EQ(rec->name, c.name) << c.args;
        }
        // Success also rewrites window 7's own record file.
        EXPECT_TRUE(exists("/mnt/qelconfVWin_07.ini"));
        EXPECT_TRUE(multicastEmpty()) << c.args;
    }
}

// Wrong source type, unknown addresses and window numbers outside the wall must all leave texts,
// url and multicast as they were.
TEST_F(WallUrlTest, RefusedCommandsSendAndChangeNothing) {
    const char* cases[] = {
        "7 esource 10.0.2.1 0",   // a camera is no encoder
        "7 ipsource 10.0.1.1 0",  // an encoder is no camera
        "7 esource 10.0.9.9 0",   // nobody
        "-1 esource 10.0.1.1 0",
        "20 esource 10.0.1.1 0",  // past the 2 x 2 wall's windows
        "80 esource 10.0.1.1 0",
    };
    for (const char* args : cases) {
        VSServer& m = wallWithWindow7(true);
        EXPECT_FALSE(vsUrl(args)) << args;
        EXPECT_TRUE(take().empty()) << args;
        EXPECT_EQ(m.liveWall.win[7]->url, "old") << args;
        // Multicast is cleared only on success, so it must still be set here.
        EXPECT_FALSE(multicastEmpty()) << args;
    }
    // A url longer than the window record keeps, and a token longer than its field.
    VSServer& m = wallWithWindow7(true);
    // LONG's url is 137 bytes, more than the window record keeps; the server is restarted so it
    // reads the new device list.
    loadDevices({}, {src("LONG", "10.0.1.9", "rtsp://" + std::string(130, 'x'), "")}, {});
    startWatched();
    for (const std::string& args :
         {std::string("7 esource 10.0.1.9 0"), "7 esource " + std::string(256, '1') + " 0"})
        EXPECT_FALSE(vsUrl(args)) << args;
    EXPECT_TRUE(take().empty());
    (void)m;
}

class AdapterTest : public SourcesTest {
public:
    // The adapter takes writable char pointers, so both strings are copied into local buffers
    // first.
    bool adapt(const std::string& rx, const std::string& source, int split, int win, int layout) {
        std::string r(rx), s(source);
        return model->blSetVScreenUnicastSenceSrcUrlSplit(&r[0], &s[0], split, win, layout);
    }
    // These are the texts a decoder's first placement sends: split 1, an unused url for each of
    // its five windows, then its display address.
    static std::vector<std::string> placement(const std::string& ip) {
        std::vector<std::string> t{vsSplitText(ip, 1, 0)};
        for (int k = 0; k < 5; ++k) t.push_back(vsUrlText(ip, k, VS_UNUSED_WINDOW));
        t.push_back(vsRxDisplayIpText(ip));
        return t;
    }
};

// With a layout, CLEAR is sent before the split text and a real source after it; layout 0 sends no
// split text and leaves split 1.
TEST_F(AdapterTest, ClearComesBeforeTheSplitAndASourceAfterIt) {
    const std::string ip = freeIp(0);
    struct Case {
        const char* source;
        int layout;
        std::vector<std::string> after;  // what follows the placement
    } cases[] = {
        {"CLEAR", 1, {url(ip, 1, VS_UNUSED_WINDOW), vsSplitText(ip, 4, 0)}},
        {"10.0.1.1", 1, {vsSplitText(ip, 4, 0), url(ip, 1, kMain)}},
        {"10.0.1.1", 0, {url(ip, 1, kMain)}},
    };
    for (const Case& c : cases) {
        VSServer& m = wall();
        EXPECT_TRUE(adapt(ip, c.source, 4, 1, c.layout));
        std::vector<std::string> expected = placement(ip);
        append(expected, c.after);
        EXPECT_EQ(take(), expected) << c.source << " " << c.layout;
        EXPECT_EQ(m.unicast.record->curIndex, 0);
        EXPECT_EQ(m.unicast.record->splitnum[0], c.layout ? 4 : 1);
    }
}

TEST_F(AdapterTest, NullMakesTheDecodersSlotCurrent) {
    VSServer& m = wall();
    ASSERT_TRUE(adapt(freeIp(0), "10.0.1.1", 1, 0, 1));
    ASSERT_TRUE(adapt(freeIp(1), "10.0.1.1", 1, 0, 1));
    ASSERT_EQ(m.unicast.record->curIndex, 1);
    take();
    // "NULL" on an already placed decoder moves the current slot back to that decoder's slot (1 to
    // 0), both in memory and in the file.
    EXPECT_TRUE(adapt(freeIp(0), "NULL", 4, 2, 1));
    EXPECT_EQ(m.unicast.record->curIndex, 0);
    EXPECT_EQ(value("/mnt/qelconfUnicast.ini", "unicastCurIndex"), 0);
    // No source is named "NULL": the window shows nothing.
    EXPECT_EQ(take(), (std::vector<std::string>{vsSplitText(freeIp(0), 4, 0),
                                                url(freeIp(0), 2, VS_UNUSED_WINDOW)}));
    EXPECT_EQ(m.unicast.win[2]->url, VS_UNUSED_WINDOW);
}

TEST_F(AdapterTest, NullWithoutAnySlotClearsThatDecoderAloneAndTouchesNoScene) {
    VSServer& m = wall();
    // Both the global index and the record are set to "no slot", so no slot is current anywhere.
    iUnicastCurIndex = -1;
    m.unicast.record->curIndex = -1;
    // Scene 2 is made valid and holds the decoder in cell 0, so the test can show the scene is not
    // rewritten.
    m.scenes.record[2]->valid = 1;
    iSenceScreenRows[2] = iSenceScreenColumns[2] = 2;
    m.scenes.presets[2][m.scenes.record[2]->curPreset]->screenIP[0] = freeIp(0);
    EXPECT_TRUE(adapt(freeIp(0), "NULL", 4, 0, 1));
    EXPECT_EQ(take(), (std::vector<std::string>{vsSplitText(freeIp(0), 4, 0),
                                                url(freeIp(0), 0, VS_UNUSED_WINDOW)}));
    // Split 4 was asked for, yet the scene preset keeps its split of 1.
    EXPECT_EQ(m.scenes.presets[2][m.scenes.record[2]->curPreset]->screenSplitnum[0], 1);
}

// The slot routed last stays current, but it is another decoder's: it is not touched.
TEST_F(AdapterTest, NullOnADecoderInNoSlotLeavesTheCurrentSlotAlone) {
    VSServer& m = wall();
    ASSERT_TRUE(adapt(freeIp(1), "10.0.1.1", 1, 0, 1));
    take();
    // freeIp(0) sits in no slot; slot 0 holds freeIp(1) and stays current.
    EXPECT_TRUE(adapt(freeIp(0), "NULL", 1, 0, 1));
    EXPECT_EQ(take(), (std::vector<std::string>{vsSplitText(freeIp(0), 1, 0),
                                                url(freeIp(0), 0, VS_UNUSED_WINDOW)}));
    EXPECT_EQ(m.unicast.record->curIndex, 0);
    // The current slot's window 0 keeps its source because it belongs to freeIp(1).
    EXPECT_EQ(m.unicast.win[0]->url, kMain);
    // Asking for a split-1 carry-over of freeIp(0) changes nothing and returns 0.
    EXPECT_EQ(m.decoderUsage.checkUnicastRXisUsed(freeIp(0).c_str(), 1), 0);
    // A window outside the decoder's five is refused with nothing sent.
    EXPECT_FALSE(adapt(freeIp(1), "10.0.1.1", 1, 5, 1));
    EXPECT_TRUE(take().empty());
}

TEST_F(AdapterTest, TheChangeIsCarriedIntoTheScenesCurrentPreset) {
    VSServer& m = wall();
    const std::string rx = freeIp(0);
    m.scenes.record[2]->valid = 1;
    m.scenes.record[2]->curPreset = 1;
    iSenceScreenRows[2] = iSenceScreenColumns[2] = 2;
    VSenceScreen& screen = *m.scenes.presets[2][1];
    screen.screenIP[3] = rx;
    screen.screenSplitnum[3] = 1;
    // The decoder is both cell 3 and display 5 of scene 2's current preset 1.
    screen.disIP[5] = rx;
    screen.disSplitnum[5] = 4;         // already the split given: its keys stay
    *m.scenes.presets[2][0] = screen;  // another preset: not touched
    // Preset 0 is a copy with split 1 for cell 3, which must stay 1.
    m.scenes.presets[2][0]->screenSplitnum[3] = 1;

    const char kPreset[] = "/mnt/sence/qelconfVSence_02_01.ini";
    const Json::Value displayKey = value(kPreset, "disSplitnum_05");
    ASSERT_TRUE(adapt(rx, "10.0.1.1", 4, 1, 1));
    // Cell 3's keys in the preset file take split 4 and the decoder's address and table name.
    EXPECT_EQ(value(kPreset, "screenSplitnum_03"), 4);
    EXPECT_EQ(value(kPreset, "screenIP_03"), rx);
    EXPECT_EQ(value(kPreset, "screenName_03"), "FREE0");
    EXPECT_EQ(screen.screenSplitnum[3], 4);
    EXPECT_EQ(value(kPreset, "disSplitnum_05"), displayKey);
    // Window 1 of cell 3 is record 5 * 3 + 1 = 16; for display 5 it is 5 * 5 + 1 = 26.
    EXPECT_EQ(m.scenes.wallWin[2][1][16]->url, kMain);
    EXPECT_EQ(m.scenes.wallWin[2][1][16]->name, "ENC1");
    EXPECT_EQ(m.scenes.disWin[2][1][26]->url, kMain);
    EXPECT_EQ(m.scenes.disWin[2][1][26]->name, "ENC1");
    EXPECT_TRUE(exists("/mnt/sence/qelconfVWinSence_02_01_16.ini"));
    EXPECT_TRUE(exists("/mnt/sence/qelconfDisWin_02_01_26.ini"));
    // Only the current preset changes; preset 0's split and window 16 stay as they were.
    EXPECT_EQ(m.scenes.presets[2][0]->screenSplitnum[3], 1);
    EXPECT_EQ(m.scenes.wallWin[2][0][16]->url, "");
}
