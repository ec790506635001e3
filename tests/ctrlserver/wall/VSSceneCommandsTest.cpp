// The scene display screens, the commands that name scenes and devices ("vw", "scene rx",
// "scene tx") and the decoder usage checks: the texts they queue, the records and key files
// they leave, and what they refuse.
#include "ScenesFixture.h"

namespace {

using Texts = std::vector<std::string>;

const char kRxc[] = "10.77.0.4";
const char kRxd[] = "10.77.0.5";

}  // namespace

// Each test starts from the devices that SetUp loads. The two cmd overloads pick the handler kind
// by its pointer type: an int-returning Handler or a bool-returning Setter.
class SceneCommandsTest : public SceneWallTest {
public:
    // Runs ScenesTest::SetUp and then loads the devices. The early return keeps a skipped test
    // from loading anything.
    void SetUp() override {
        ScenesTest::SetUp();
        if (IsSkipped()) return;
        loadDevices({{"RXA", "host-RXA", "10.77.0.2", "00:11:22:33:44:02", "1.0", "", ""},
                     {"RXB", "host-RXB", "10.77.0.3", "00:11:22:33:44:03", "1.0", "", ""},
                     {"RXC", "host-RXC", kRxc, "00:11:22:33:44:04", "1.0", "", ""},
                     {"RXD", "host-RXD", kRxd, "00:11:22:33:44:05", "1.0", "", ""}},
                    {{"TXA", "host-TXA", "10.77.0.9", "00:11:22:33:44:09", "1.0",
                      "rtsp://10.77.0.9/stream0", ""}},
                    {});
    }
    // Handlers answer a number, such as a display slot, or -1 on refusal. Setters answer done or
    // refused. Both forward to the fixture's scene().
    int cmd(Handler h, const std::string& text) { return scene(h, text); }
    bool cmd(Setter h, const std::string& text) { return scene(h, text); }
    // Puts the fixed command text in front, so a case lists only scene, preset, display slot,
    // window and the bounds x0 x1 y0 y1. The answer is -1 on refusal. In the case below it is 2,
    // the number of windows the new one hid.
    int displayWin(const std::string& args) {
        return run(&SceneCommands::cmdVSSetDisWin, "config set sence display win params " + args);
    }
};

// --- display screens ----------------------------------------------------------------------

TEST_F(SceneCommandsTest, ADecoderOnADisplayScreenGetsItsTextsInOrder) {
    // A fresh model has no scenes, so the three creates below land in slots 0, 1 and 2.
    VSServer& m = fresh();
    // Registers RXC with 4 as the last argument. That 4 is the split its display takes, as both
    // the queued "split params ... 4 0" text and every preset's disSplitnum_02 show.
    m.devServer.iUpdateQelDevice(1, kRxc, "RXC", 4);
    ASSERT_EQ(scene(&SceneCommands::cmdVSSetSence, "config set sence params Lobby"), 0);
    ASSERT_EQ(scene(&SceneCommands::cmdVSSetSence, "config set sence params Hall"), 1);
    ASSERT_EQ(scene(&SceneCommands::cmdVSSetSence, "config set sence params Yard"), 2);
    // Display slots 0 and 1 of scene 2 are taken in preset 0. The new decoder therefore gets slot
    // 2, which is both the handler's answer and the _02 suffix of its keys.
    m.scenes.presets[2][0]->disIP[0] = "10.0.0.70";
    m.scenes.presets[2][0]->disIP[1] = "10.0.0.71";
    // Drops the texts the creates queued, so the next take() holds only the display command's
    // texts.
    take();
    EXPECT_EQ(cmd(&SceneCommands::cmdDisplaySetRXScreen,
                  std::string("config set sence display src params 2 ") + kRxc),
              2);
    // Expected order: the split text, then the five "unused_window" url texts for windows 0..4
    // once per preset (15 in all), then the rx display text.
    Texts want = {std::string("config set split params ") + kRxc + " 4 0 \n"};
    for (int p = 0; p < 3; ++p)
        for (int k = 0; k < 5; ++k)
            want.push_back(std::string("config set url params ") + kRxc + " " + std::to_string(k) +
                           " unused_window");
    want.push_back(std::string("config set rx display ip ") + kRxc + " \n");
    EXPECT_EQ(take(), want);
    // Every preset records the display, not only preset 0.
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(value(keyFile(2, p), "disIP_02"), Json::Value(kRxc));
        EXPECT_EQ(value(keyFile(2, p), "disName_02"), Json::Value("RXC"));
        EXPECT_EQ(value(keyFile(2, p), "disSplitnum_02"), Json::Value(4));
        // Display slot 2's windows start at 10, five per slot. Window 13 is therefore the fourth
        // window of the split-4 layout: the bottom-right quarter 960..1919 by 536..1079 of a
        // 1920x1080 screen.
        EXPECT_TRUE(rectIs(*m.scenes.disWin[2][p][13], 960, 1919, 536, 1079));
    }

    // Already used: a display of another scene, a cell of a scene's preset 0; preset 1 only
    // is no use. An unknown address queues nothing.
    m.scenes.presets[3][0]->disIP[5] = kRxd;
    // kRxd on a display of scene 3 counts as used, so placing it on scene 0 is refused.
    EXPECT_EQ(cmd(&SceneCommands::cmdDisplaySetRXScreen,
                  std::string("config set sence display src params 0 ") + kRxd),
              -1);
    m.scenes.presets[3][0]->disIP[5].clear();
    // A wall cell in scene 1's preset 0 also counts as used.
    m.scenes.presets[1][0]->screenIP[1] = kRxd;
    EXPECT_EQ(cmd(&SceneCommands::cmdDisplaySetRXScreen,
                  std::string("config set sence display src params 0 ") + kRxd),
              -1);
    m.scenes.presets[1][0]->screenIP[1].clear();
    // With kRxd only in preset 1, scene 5 is still refused because there is no scene 5. The final
    // call to scene 0 succeeds with preset 1 unchanged, so a preset-1 cell does not block.
    m.scenes.presets[1][1]->screenIP[1] = kRxd;
    EXPECT_EQ(cmd(&SceneCommands::cmdDisplaySetRXScreen,
                  "config set sence display src params 5 10.77.0.5"),
              -1);
    // An address with no device is refused, and so is a 256-character address below.
    EXPECT_EQ(cmd(&SceneCommands::cmdDisplaySetRXScreen,
                  "config set sence display src params 0 10.77.0.99"),
              -1);
    EXPECT_EQ(cmd(&SceneCommands::cmdDisplaySetRXScreen,
                  "config set sence display src params 0 " + std::string(256, 'a')),
              -1);
    // None of the five refusals queued a text.
    EXPECT_TRUE(take().empty());
    // Once kRxd is free, slot 0 of scene 0 takes it, so the answer is 0.
    EXPECT_EQ(cmd(&SceneCommands::cmdDisplaySetRXScreen,
                  std::string("config set sence display src params 0 ") + kRxd),
              0);
}

TEST_F(SceneCommandsTest, DisplaySplitsWindowsSourcesListsAndRemoval) {
    VSServer& m = fresh();
    ASSERT_EQ(scene(&SceneCommands::cmdVSSetSence, "config set sence params Lobby"), 0);
    ASSERT_EQ(cmd(&SceneCommands::cmdDisplaySetRXScreen,
                  std::string("config set sence display src params 0 ") + kRxc),
              0);
    // Drops the texts of the create and the display add.
    take();
    // The fields after the prefix are scene, preset, display slot, split, and a last number that
    // is echoed after the split in the queued text.
    const std::string split = "config set sence display split params ";
    // Refused in turn: split 3, slot 1 with no decoder, preset 3, scene 5 and slot 16.
    for (const char* bad : {"0 0 0 3 0", "0 0 1 4 0", "0 3 0 4 0", "5 0 0 4 0", "0 0 16 4 0"})
        EXPECT_FALSE(cmd(&SceneCommands::cmdDisplaySetSplit, split + bad)) << bad;
    EXPECT_TRUE(
        cmd(&SceneCommands::cmdDisplaySetSplit, split + "0 1 0 4 7"));  // not the current one
    // The queued text carries the split and the last number as given: 4, then 7.
    EXPECT_EQ(take(), Texts{std::string("config set split params ") + kRxc + " 4 7 \n"});
    // Only preset 1's key file takes the split; preset 0 keeps 1.
    EXPECT_EQ(value(keyFile(0, 1), "disSplitnum_00"), Json::Value(4));
    EXPECT_EQ(value(keyFile(0, 0), "disSplitnum_00"), Json::Value(1));

    // Window 2 over windows 0 and 1 of the split-4 screen: two hides, then the video text.
    EXPECT_EQ(displayWin("0 1 0 2 0 1919 0 535"), 2);
    EXPECT_EQ(take(), (Texts{std::string("config set display params ") + kRxc + " 0 0 \n",
                             std::string("config set display params ") + kRxc + " 1 0 \n",
                             std::string("config set video params ") + kRxc +
                                 " 2 0 1919 0 535 0 100 0 100 0 1 \n"}));
    // listed holds the two hidden windows first and the placed one last. A winId over 3 puts
    // window 2 above layout windows 0..3.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(int(listed[0].win), 0);
    EXPECT_EQ(int(listed[1].win), 1);
    EXPECT_EQ(int(listed[2].win), 2);
    EXPECT_GT(listed[2].winId, 3u);
    // Captures stdout to check the refusal message, since x0 is 100 and x1 is 0.
    testing::internal::CaptureStdout();
    EXPECT_EQ(displayWin("0 1 0 2 100 0 0 100"), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("window params wrong!"),
              std::string::npos);
    EXPECT_EQ(displayWin("0 1 1 0 0 100 0 100"), -1);  // no decoder

    // The fields are scene, preset, slot, window, source kind, encoder address and a last number.
    // The esource address is looked up among the encoders, and that encoder's url goes to the
    // decoder.
    const std::string url = "config set sence display url params ";
    EXPECT_TRUE(cmd(&SceneCommands::cmdDisplaySetUrl, url + "0 1 0 3 esource 10.77.0.9 0"));
    EXPECT_EQ(take(),
              Texts{std::string("config set url params ") + kRxc + " 3 rtsp://10.77.0.9/stream0"});
    // The window records the encoder's name as well as its url.
    EXPECT_EQ(m.scenes.disWin[0][1][3]->name, "TXA");
    // Refused in turn: window 5, which is outside slot 0's windows 0..4; an address with no
    // encoder; the ipsource kind; slot 2, which has no decoder.
    for (const char* bad : {"0 1 0 5 esource 10.77.0.9 0", "0 1 0 3 esource 10.77.0.8 0",
                            "0 1 0 3 ipsource 10.77.0.9 0", "0 1 2 0 esource 10.77.0.9 0"})
        EXPECT_FALSE(cmd(&SceneCommands::cmdDisplaySetUrl, url + bad)) << bad;

    ArrayList<VWin> wins;
    std::string list = "config get sence display wins params 0 1 x";
    // The answer 4 and windows 0..3 are the split-4 layout of slot 0 in preset 1.
    EXPECT_EQ(m.sceneCommands.cmdVSGetDisWins(&list[0], wins, 1), 4);
    std::vector<int> numbers;
    // head is a sentinel node. The walk starts at head->next and stops at a null node or at a node
    // without data.
    for (ArrayListNode<VWin>* n = wins.head->next; n && n->data; n = n->next)
        numbers.push_back(n->data->win);
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 3}));
    ArrayList<VSenceScreen> screens;
    std::string none = "config get sence display list params";
    // With no scene number the answer is -1. With "0 2", one display record is listed.
    EXPECT_EQ(m.sceneCommands.cmdVSGetSenceDisplay(&none[0], screens, 1), -1);
    std::string one = "config get sence display list params 0 2";
    EXPECT_EQ(m.sceneCommands.cmdVSGetSenceDisplay(&one[0], screens, 1), 1);

    // Slot 1 holds no decoder, so removing it is refused.
    EXPECT_FALSE(cmd(&SceneCommands::cmdDisplaySetDelRX, "config del sence display params 0 1"));
    // Removing slot 0 resets the decoder to split 1. In every preset it also empties the address,
    // clears window 3's url and puts window 0 back over the whole 1920x1080 screen.
    EXPECT_TRUE(cmd(&SceneCommands::cmdDisplaySetDelRX, "config del sence display params 0 0"));
    EXPECT_EQ(take(), Texts{std::string("config set split params ") + kRxc + " 1 0 \n"});
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(value(keyFile(0, p), "disIP_00"), Json::Value(""));
        EXPECT_EQ(m.scenes.disWin[0][p][3]->url, "");
        EXPECT_TRUE(rectIs(*m.scenes.disWin[0][p][0], 0, 1919, 0, 1079));
    }
}

// --- "vw" layout and sources ----------------------------------------------------------------

TEST_F(SceneCommandsTest, VwAddBuildsTheWallThenTheSourceThenTheFullWindow) {
    VSServer& m = fresh();
    // scene create answers the slot, which is 0 on a fresh model.
    ASSERT_EQ(scene(&SceneCommands::cmdVSSetNewSence, "scene create Hall"), 0);
    m.scenes.presets[1][0]->screenIP[2] = "10.77.0.3";  // RXB stands in another scene
    take();
    // The fields are scene name, an x token, 1 row, 2 columns, the encoder, then the decoders for
    // cells 0 and 1. Two 1920x1080 cells side by side make a 3840x1080 wall.
    EXPECT_TRUE(cmd(&SceneCommands::cmdvwVSSetSence, "vw add Hall x 1 2 TXA RXA RXB"));
    const Texts t = take();
    ASSERT_GE(t.size(), 18u);
    EXPECT_EQ(t[0], "config set split params 10.77.0.2 1 0 \n");
    EXPECT_EQ(t[9], "config set split params 10.77.0.3 1 0 \n");
    EXPECT_EQ(t[18], "config set url params 10.77.0.2 0 rtsp://10.77.0.9/stream0");
    EXPECT_EQ(t.back(), "config set mul hide params 255.255.255.255 3 ");
    // Window 0 of preset 0 spans the whole 3840x1080 wall.
    EXPECT_TRUE(rectIs(*m.scenes.wallWin[0][0][0], 0, 3839, 0, 1079));
    // Taking RXB clears it from scene 1's cell and puts it in Hall's cell 1, in preset 2's key
    // file as well.
    EXPECT_EQ(m.scenes.presets[1][0]->screenIP[2], "");
    EXPECT_EQ(value(keyFile(0, 2), "screenIP_01"), Json::Value("10.77.0.3"));

    // The same wall again: no geometry, no src texts; the url and the full window still.
    EXPECT_TRUE(cmd(&SceneCommands::cmdvwVSSetSence, "vw add Hall x 1 2 TXA RXA RXB"));
    const Texts again = take();
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again[0], "config set url params 10.77.0.2 0 rtsp://10.77.0.9/stream0");
    // Only a new cut: the cut-edge texts alone before the url.
    EXPECT_TRUE(cmd(&SceneCommands::cmdvwVSSetSence, "vw add Hall x 1 2 cutedge 4 4 TXA RXA RXB"));
    const Texts cut = take();
    ASSERT_GE(cut.size(), 3u);
    EXPECT_EQ(cut[0], "config set cutedge params 10.77.0.2 4 4 \n");
    EXPECT_EQ(cut[1], "config set cutedge params 10.77.0.3 4 4 \n");

    // Snapshot of the scene files, to show that the refusals write nothing.
    const auto before = sceneFiles();
    // Refused: 5 rows, the token "02", cut 9, an unknown scene, an empty name, and an overlong
    // name. The two adjacent literals join into one string, so "RXB" and the run of a's form a
    // single token.
    for (const char* bad :
         {"vw add Hall x 5 2 TXA", "vw add Hall x 1 02 TXA", "vw add Hall x 1 2 cutedge 9 0 TXA",
          "vw add Nope x 1 2 TXA", "vw add  x 1 2 TXA",
          "vw add Hall x 1 2 TXA RXA RXB"
          "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})
        EXPECT_FALSE(cmd(&SceneCommands::cmdvwVSSetSence, bad)) << bad;
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(sceneFiles(), before);
}

TEST_F(SceneCommandsTest, VwSourceCommandsPlaceTheirWindows) {
    VSServer& m = fresh();
    ASSERT_EQ(scene(&SceneCommands::cmdVSSetNewSence, "scene create Hall"), 0);
    // 2 rows by 3 columns make a 5760x2160 wall.
    ASSERT_TRUE(cmd(&SceneCommands::cmdvwVSSetSence, "vw add Hall x 2 3 TXA RXA RXB"));
    // vw set puts the encoder on window 0, spread over the whole wall.
    EXPECT_TRUE(cmd(&SceneCommands::cmdvwVSSetSenceTX, "vw set Hall TXA"));
    EXPECT_TRUE(rectIs(*m.scenes.wallWin[0][0][0], 0, 5759, 0, 2159));
    EXPECT_EQ(m.scenes.wallWin[0][0][0]->url, "rtsp://10.77.0.9/stream0");
    // An unknown encoder name is still answered true; an unknown scene is not.
    EXPECT_TRUE(cmd(&SceneCommands::cmdvwVSSetSenceTX, "vw set Hall NOPE"));
    EXPECT_FALSE(cmd(&SceneCommands::cmdvwVSSetSenceTX, "vw set Nope TXA"));

    // Rebuilt as 2 x 2, a 3840x2160 wall, for the per-cell commands.
    ASSERT_TRUE(cmd(&SceneCommands::cmdvwVSSetSence, "vw add Hall x 2 2 TXA RXA RXB"));
    EXPECT_TRUE(cmd(&SceneCommands::cmdvwVSSetSenceEachTX, "vw each source Hall 0 TXA 4 TXA"));
    // Window 15 is the first window of the bottom-right cell, 1920..3839 by 1080..2159.
    EXPECT_TRUE(rectIs(*m.scenes.wallWin[0][0][15], 1920, 3839, 1080, 2159));
    EXPECT_EQ(m.scenes.wallWin[0][0][15]->url, "rtsp://10.77.0.9/stream0");
    // Window 0 over the whole wall hid cell 1's windows; the pairs leave it visible.
    EXPECT_EQ(int(m.scenes.wallWin[0][0][0]->visible), 1);
    // 99999999999 does not fit a 32-bit int and is refused. 2147483647, the largest int, is
    // accepted.
    EXPECT_FALSE(cmd(&SceneCommands::cmdvwVSSetSenceEachTX, "vw each source Hall 99999999999 TXA"));
    EXPECT_TRUE(cmd(&SceneCommands::cmdvwVSSetSenceEachTX, "vw each source Hall 2147483647 TXA"));

    const Setter rowTx = &SceneCommands::cmdvwVSSetSenceRowTX;
    const Setter columnTx = &SceneCommands::cmdvwVSSetSenceColumnTX;
    // Each row gives the handler, the command, the window checked and its expected bounds on the
    // 3840x2160 wall.
    struct Band {
        Setter h;
        const char* cmd;
        int w;
        uint32_t h0, h1, v0, v1;
    } bands[] = {
        {rowTx, "vw row source Hall 1 TXA 1 TXA", 10, 0, 3839, 1080, 2159},
        {rowTx, "vw row source Hall 2 TXA", 0, 0, 3839, 0, 2159},
        {rowTx, "vw row source Hall 2 TXA 1 TXA", 0, 0, 3839, 0, 2159},  // the second is off
        {columnTx, "vw column source Hall 1 TXA 1 TXA", 5, 1920, 3839, 0, 2159},
    };
    // The bands run in order on one model, so each one starts from the windows the previous one
    // left.
    for (const Band& b : bands) {
        SCOPED_TRACE(b.cmd);
        EXPECT_TRUE(cmd(b.h, b.cmd));
        EXPECT_TRUE(rectIs(*m.scenes.wallWin[0][0][b.w], b.h0, b.h1, b.v0, b.v1));
    }
    // Window 0 hidden by cell 1's full window: "vw each source" puts it back on cell 1.
    EXPECT_TRUE(cmd(&SceneCommands::cmdvwVSSetSenceRowTX, "vw row source Hall 2 TXA"));
    EXPECT_TRUE(cmd(&SceneCommands::cmdvwVSSetSenceEachTX, "vw each source Hall 2 TXA"));
    EXPECT_TRUE(rectIs(*m.scenes.wallWin[0][0][0], 0, 1919, 0, 1079));
}

TEST_F(SceneCommandsTest, SourceByOrdinalCountsTheScenesOwnWindows) {
    VSServer& m = lobby();
    clearLiveWall();  // the live wall holds no window: the scene's own ones count
    EXPECT_EQ(win("0 0 0 0 2879 0 1079"), 1);  // window 5 hidden, window 0 spills into cell 1
    take();
    // The arguments are scene 0, ordinal 1, the encoder's address and 1. The first visible window
    // is 0, so RXA gets the url on window 0 and RXB gets it on window 16, where window 0 spills
    // onto its screen. One broadcast hide follows.
    EXPECT_TRUE(m.sceneCommands.cmdVSNewSetSenceUrl(0, 1, "10.77.0.9", 1));
    EXPECT_EQ(take(), (Texts{"config set url params 10.77.0.2 0 rtsp://10.77.0.9/stream0",
                             "config set url params 10.77.0.3 16 rtsp://10.77.0.9/stream0",
                             "config set mul hide params 255.255.255.255 3 "}));
    // The source name is also kept in the wallWinOrg record.
    EXPECT_EQ(m.scenes.wallWinOrg[0][0][0]->name, "TXA");
    // Window 5 is hidden: the second visible window is 10, of a cell without a decoder.
    EXPECT_TRUE(m.sceneCommands.cmdVSNewSetSenceUrl(0, 2, "10.77.0.9", 1));
    EXPECT_EQ(m.scenes.wallWin[0][0][10]->url, "rtsp://10.77.0.9/stream0");
    EXPECT_TRUE(take().empty());
    // The cells' first windows are 0, 5, 10 and 15, and 5 is hidden. Only three are visible, so
    // ordinal 4 finds none.
    EXPECT_FALSE(m.sceneCommands.cmdVSNewSetSenceUrl(0, 4, "10.77.0.9", 1));
    EXPECT_FALSE(m.sceneCommands.cmdVSNewSetSenceUrl(0, 1, "10.77.0.2", 1));  // a decoder
    // There is no scene 5.
    EXPECT_FALSE(m.sceneCommands.cmdVSNewSetSenceUrl(5, 1, "10.77.0.9", 1));
    EXPECT_TRUE(take().empty());
}

TEST_F(SceneCommandsTest, SceneTxSetNamesTheCurrentPreset) {
    VSServer& m = fresh();
    ASSERT_EQ(scene(&SceneCommands::cmdVSSetNewSence, "scene create Hall 2"), 0);  // preset 1
    ASSERT_TRUE(cmd(&SceneCommands::cmdvwVSSetSence, "vw add Hall x 1 2 TXA RXA"));
    ASSERT_EQ(cmd(&SceneCommands::cmdDisplaySetRXScreen,
                  std::string("config set sence display src params 0 ") + kRxc),
              0);
    take();
    // Sets TXA on the current preset, 1, of both the wall and the display screens. Only the url
    // texts are kept below.
    EXPECT_TRUE(m.sceneCommands.cmdVSSetSceneTXToVWAndDisplay("Hall", "10.77.0.9", 1));
    Texts urls;
    for (const std::string& t : take())
        if (t.find("config set url params") == 0) urls.push_back(t);
    ASSERT_EQ(urls.size(), 6u);  // RXA's five windows, the display's one
    EXPECT_EQ(urls[0], "config set url params 10.77.0.2 0 rtsp://10.77.0.9/stream0");
    EXPECT_EQ(urls[5],
              std::string("config set url params ") + kRxc + " 0 rtsp://10.77.0.9/stream0");
    // Window 4 of preset 1 and display window 0 both record the url.
    EXPECT_EQ(m.scenes.wallWin[0][1][4]->url, "rtsp://10.77.0.9/stream0");
    EXPECT_EQ(m.scenes.disWin[0][1][0]->url, "rtsp://10.77.0.9/stream0");
    // An empty scene name is refused.
    EXPECT_FALSE(m.sceneCommands.cmdVSSetSceneTXToVWAndDisplay("", "10.77.0.9", 1));
}

TEST_F(SceneCommandsTest, VwRemoveResetsTheWallAndKeepsTheDisplays) {
    VSServer& m = lobby();
    ASSERT_EQ(cmd(&SceneCommands::cmdDisplaySetRXScreen,
                  std::string("config set sence display src params 0 ") + kRxc),
              0);
    take();
    // Each wall decoder gets the reset sequence, RXA's before RXB's. Every preset's window files
    // go, while the display and the scene itself stay.
    EXPECT_TRUE(cmd(&SceneCommands::cmdvwVSDelSenceScreen, "vw remove Lobby"));
    Texts want = vsResetTexts("10.77.0.2");
    for (const std::string& t : vsResetTexts("10.77.0.3")) want.push_back(t);
    EXPECT_EQ(take(), want);
    for (int p = 0; p < 3; ++p) {
        for (int w = 0; w < 80; ++w) EXPECT_FALSE(exists(winFile(0, p, w))) << w;
        EXPECT_EQ(value(keyFile(0, p), "disIP_00"), Json::Value(kRxc));
        EXPECT_EQ(value(keyFile(0, p), "screenIP_00"), Json::Value(""));
    }
    EXPECT_EQ(int(m.scenes.record[0]->valid), 1);

    ArrayList<VSence> scenes;
    ArrayList<VSenceScreen> walls;
    std::string all = "vw get";
    // "vw get" with no name answers 0 and lists the one valid scene. An unknown name answers -1.
    EXPECT_EQ(m.sceneCommands.cmdvwVSGetSence(&all[0], scenes, walls, 1), 0);
    EXPECT_EQ(scenes.count, 1);
    std::string named = "vw get Nope";
    EXPECT_EQ(m.sceneCommands.cmdvwVSGetSence(&named[0], scenes, walls, 1), -1);
    EXPECT_FALSE(cmd(&SceneCommands::cmdvwVSDelSenceScreen, "vw remove"));  // no empty-named slot
    EXPECT_EQ(int(m.scenes.record[1]->valid), 0);
}

// --- "scene rx" and "vw rx remove" --------------------------------------------------------

TEST_F(SceneCommandsTest, SceneRxAddAndRemove) {
    VSServer& m = lobby();
    ASSERT_EQ(scene(&SceneCommands::cmdVSSetSence, "config set sence params Yard"), 1);
    // kRxc stands in live-wall cell 2 and kRxd in cell 0 of scene 1. Adding them to Lobby's
    // displays must take them out of both.
    m.liveWall.record->ip[2] = kRxc;
    m.scenes.presets[1][0]->screenIP[0] = kRxd;
    take();
    // RXC takes display 0 and RXD takes display 1. The answer, 1, is the slot RXD took, and each
    // decoder gets a split-1 text.
    EXPECT_EQ(cmd(&SceneCommands::cmdDisplaySetNewRXScreen, "scene rx add Lobby RXC RXD"), 1);
    EXPECT_EQ(take(), (Texts{std::string("config set split params ") + kRxc + " 1 0 \n",
                             std::string("config set split params ") + kRxd + " 1 0 \n"}));
    EXPECT_EQ(m.liveWall.record->ip[2], "");
    EXPECT_EQ(m.scenes.presets[1][0]->screenIP[0], "");
    for (int p = 0; p < 3; ++p) EXPECT_EQ(value(keyFile(0, p), "disIP_01"), Json::Value(kRxd));

    // Refusals: a decoder already in a wall cell, an unknown device or scene, no decoder at all,
    // and an encoder.
    struct Case {
        const char* cmd;
        int result;
    } cases[] = {
        {"scene rx add Lobby RXA", -1},      // stands in cell 0
        {"scene rx add Lobby RXA RXC", -1},  // the last one stands there too
        {"scene rx add Lobby", -1},         {"scene rx add Lobby NOPE RXA", -1},
        {"scene rx add Nope RXA", -1},      {"scene rx add Lobby TXA", -1},  // not a decoder
    };
    for (const Case& c : cases)
        EXPECT_EQ(cmd(&SceneCommands::cmdDisplaySetNewRXScreen, c.cmd), c.result) << c.cmd;
    EXPECT_TRUE(take().empty());

    // Display 1 off in every preset, laid out as one window with no source; nothing is sent.
    m.scenes.disWin[0][2][5]->url = "rtsp://x";
    // The unknown name after RXD is skipped rather than refused.
    EXPECT_TRUE(cmd(&SceneCommands::cmdDisplaySetNewDelRX, "scene rx remove Lobby RXD NOPE"));
    EXPECT_TRUE(take().empty());
    for (int p = 0; p < 3; ++p) EXPECT_EQ(value(keyFile(0, p), "disIP_01"), Json::Value(""));
    EXPECT_EQ(m.scenes.disWin[0][2][5]->url, "");
    // No names at all answers true; an unknown scene answers false.
    EXPECT_TRUE(cmd(&SceneCommands::cmdDisplaySetNewDelRX, "scene rx remove Lobby"));
    EXPECT_FALSE(cmd(&SceneCommands::cmdDisplaySetNewDelRX, "scene rx remove Nope RXA"));
    // A wall cell: emptied with split 1, its windows kept.
    EXPECT_TRUE(cmd(&SceneCommands::cmdDisplaySetNewDelRX, "scene rx remove Lobby RXB"));
    EXPECT_EQ(value(keyFile(0, 1), "screenIP_01"), Json::Value(""));
    EXPECT_TRUE(exists(winFile(0, 0, 5)));
    EXPECT_TRUE(take().empty());
}

TEST_F(SceneCommandsTest, VwRxRemoveResetsADecoderOnceWhereverItStood) {
    // Three layouts of RXB across Lobby's presets. The model is rebuilt for each one.
    struct Case {
        std::vector<int> presets;  // where RXB stands in cell 1
    } cases[] = {{{0, 1, 2}}, {{0, 1}}, {{2}}};
    for (const Case& c : cases) {
        VSServer& m = lobby();
        for (int p = 0; p < 3; ++p) m.scenes.presets[0][p]->screenIP[1].clear();
        for (int p : c.presets) m.scenes.presets[0][p]->screenIP[1] = "10.77.0.3";
        take();
        // However many presets hold RXB, the reset sequence is queued once. Each of those presets
        // loses the cell and window file 5, cell 1's first window.
        EXPECT_TRUE(cmd(&SceneCommands::cmdvwVSDelRXSenceScreen, "vw rx remove Lobby RXB"));
        EXPECT_EQ(take(), vsResetTexts("10.77.0.3")) << c.presets.size();
        for (int p : c.presets) {
            EXPECT_EQ(m.scenes.presets[0][p]->screenIP[1], "");
            EXPECT_FALSE(exists(winFile(0, p, 5)));
        }
    }
    // No name answers true; an unknown scene answers false.
    EXPECT_TRUE(cmd(&SceneCommands::cmdvwVSDelRXSenceScreen, "vw rx remove Lobby"));
    EXPECT_FALSE(cmd(&SceneCommands::cmdvwVSDelRXSenceScreen, "vw rx remove Nope RXA"));

    // A window of cell 0 reaching into RXB's cell: placed again for the current preset.
    VSServer& m = lobby();
    // Window 0, widened to 2879, reaches 960 columns into cell 1.
    EXPECT_EQ(win("0 0 0 0 2879 0 1079"), 1);
    take();
    EXPECT_TRUE(cmd(&SceneCommands::cmdvwVSDelRXSenceScreen, "vw rx remove Lobby RXB"));
    const Texts t = take();
    // Cell 1's window placed again ends the spill of window 0 on RXB, then the reset.
    ASSERT_GE(t.size(), 8u);
    EXPECT_EQ(t[0], "config set display params 10.77.0.3 16 0 \n");
    // vsResetTexts gives seven texts, and they close the sequence after the hide of window 16.
    EXPECT_EQ(Texts(t.end() - 7, t.end()), vsResetTexts("10.77.0.3"));
    EXPECT_EQ(m.scenes.presets[0][0]->screenIP[1], "");
}

// --- usage checks -------------------------------------------------------------------------

TEST_F(SceneCommandsTest, UsageLookupsAndClearings) {
    VSServer& m = lobby();
    ASSERT_EQ(scene(&SceneCommands::cmdVSSetSence, "config set sence params Yard"), 1);
    // An empty address is found nowhere and clears nothing.
    EXPECT_EQ(m.decoderUsage.iGetRXisInsideSenceId(""), -1);
    EXPECT_EQ(m.decoderUsage.iGetRXisInsideVideoWallId(""), -1);
    EXPECT_EQ(m.decoderUsage.checkRXisUsed("", 0), 0);
    // RXB stands in Lobby, scene 0.
    EXPECT_EQ(m.decoderUsage.iGetRXisInsideSenceId("10.77.0.3"), 0);
    m.scenes.presets[1][2]->screenIP[0] = kRxd;  // preset 2 only: found, not cleared
    EXPECT_EQ(m.decoderUsage.iGetRXisInsideSenceId(kRxd), 1);
    // An invalid scene is not searched, so the same lookup gives -1 until valid is restored.
    m.scenes.record[1]->valid = 0;
    EXPECT_EQ(m.decoderUsage.iGetRXisInsideSenceId(kRxd), -1);
    m.scenes.record[1]->valid = 1;

    // Scene 1: kRxc twice in preset 0's wall and on two displays; preset 1 holds another
    // decoder in cell 3.
    m.scenes.presets[1][0]->screenIP[3] = kRxc;
    m.scenes.presets[1][0]->screenIP[2] = kRxc;
    m.scenes.presets[1][1]->screenIP[2] = "10.0.0.99";
    m.scenes.presets[1][0]->disIP[4] = kRxc;
    m.scenes.presets[1][0]->disIP[9] = kRxc;
    m.liveWall.record->ip[1] = kRxc;
    // kRxc stands in live-wall cell 1, so the live-wall lookup answers 1.
    EXPECT_EQ(m.decoderUsage.iGetRXisInsideVideoWallId(kRxc), 1);
    // Clearing with scene 0 empties live-wall cell 1, sets its split key to 0 and removes window
    // file 05, cell 1's first window at five per cell. In scene 1, cell 2 empties with split 1 in
    // every preset, and displays 4 and 9 empty too.
    EXPECT_EQ(m.decoderUsage.checkRXisUsed(kRxc, 0), 0);
    EXPECT_EQ(m.liveWall.record->ip[1], "");
    EXPECT_EQ(value("/mnt/qelconfVscreen.ini", "screenSplitnum_01"), Json::Value(0));
    EXPECT_FALSE(exists("/mnt/qelconfVWin_05.ini"));
    EXPECT_EQ(m.scenes.presets[1][0]->screenIP[2], "");
    EXPECT_EQ(m.scenes.presets[1][0]->screenIP[3], kRxc);  // only the lower cell
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(m.scenes.presets[1][p]->screenIP[2], "") << p;
        EXPECT_EQ(value(keyFile(1, p), "screenSplitnum_02"), Json::Value(1));
    }
    EXPECT_EQ(m.scenes.presets[1][0]->disIP[4], "");
    EXPECT_EQ(m.scenes.presets[1][0]->disIP[9], "");
    EXPECT_EQ(m.scenes.presets[1][2]->screenIP[0], kRxd);

    // The scene itself is left alone; its own displays go with the display clearing.
    m.scenes.presets[0][0]->disIP[3] = "10.77.0.2";
    m.scenes.presets[1][0]->disIP[3] = "10.77.0.2";
    // The display clearing with scene 0 empties scene 0's display 3. It keeps scene 0's wall cell
    // 0 and scene 1's display 3.
    EXPECT_EQ(m.decoderUsage.checkRXisUsedInCurSenceDisplayScreen("10.77.0.2", 0), 0);
    EXPECT_EQ(m.scenes.presets[0][0]->disIP[3], "");
    EXPECT_EQ(m.scenes.presets[0][0]->screenIP[0], "10.77.0.2");
    EXPECT_EQ(m.scenes.presets[1][0]->disIP[3], "10.77.0.2");
}

TEST_F(SceneCommandsTest, AFailedKeyWriteOfADisplayCommandChangesNothing) {
    VSServer& m = lobby();
    ASSERT_EQ(cmd(&SceneCommands::cmdDisplaySetRXScreen,
                  std::string("config set sence display src params 0 ") + kRxc),
              0);
    take();
    // Snapshot taken after slot 0 holds kRxc.
    const auto before = sceneFiles();
    // The handlers that answer a display number, and those that answer done or refused.
    struct Case {
        Handler h;
        const char* cmd;
    } cases[] = {
        {&SceneCommands::cmdDisplaySetRXScreen, "config set sence display src params 0 10.77.0.5"},
        {&SceneCommands::cmdDisplaySetNewRXScreen, "scene rx add Lobby RXD"},
    };
    // FileWritesFail lives only in the loop body, so each command runs with failing writes and the
    // next one starts clean.
    for (const Case& c : cases) {
        FileWritesFail full;
        EXPECT_EQ(cmd(c.h, c.cmd), -1) << c.cmd;
    }
    struct SetterCase {
        Setter h;
        const char* cmd;
    } setterCases[] = {
        {&SceneCommands::cmdDisplaySetDelRX, "config del sence display params 0 0"},
        {&SceneCommands::cmdDisplaySetSplit, "config set sence display split params 0 0 0 4 0"},
    };
    for (const SetterCase& c : setterCases) {
        FileWritesFail full;
        EXPECT_FALSE(cmd(c.h, c.cmd)) << c.cmd;
    }
    // After the four failures there is no text and the files are unchanged. The records also hold:
    // kRxc is still in slot 0, RXD did not reach slot 1, and the split is still 1.
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(sceneFiles(), before);
    EXPECT_EQ(m.scenes.presets[0][0]->disIP[0], kRxc);
    EXPECT_EQ(m.scenes.presets[0][0]->disIP[1], "");
    EXPECT_EQ(m.scenes.presets[0][0]->disSplitnum[0], 1);
}
