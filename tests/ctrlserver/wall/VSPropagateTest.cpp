// Carrying a device's new name and new address through the model.
#include "WallOpsFixture.h"

namespace {

const char kOld[] = "10.0.0.5";

}  // namespace

// Gives the device at kOld a place of each kind the rename reaches: decoder cells and slots,
// window sources on them, the multicast source, and decoder entries and windows in two scenes, one
// valid and one not.
class RenameTest : public WallOpsTest {
public:
    void SetUp() override {
        WallOpsTest::SetUp();
        // The model is not built when the base fixture skipped the test, so nothing below may
        // touch it.
        if (IsSkipped()) return;
        VSServer& m = start();
        // Cells 0, 1 and 3 get decoders and cell 2 gets none. At five windows per cell, windows 0,
        // 5, 10 and 15 fall in cells 0 to 3, so window 10 sits on the cell without a decoder.
        m.liveWall.record->ip[0] = kOld;
        m.liveWall.record->ip[1] = "10.0.0.50";
        m.liveWall.record->ip[3] = "10.0.0.53";
        showOn(m.liveWall.win[0], m.liveWall.winOrg[0], "rtsp://10.0.0.5/live");
        showOn(m.liveWall.win[5], m.liveWall.winOrg[5], "rtsp://10.0.0.50/live");  // another device
        showOn(m.liveWall.win[10], m.liveWall.winOrg[10],
               "rtsp://10.0.0.5/live");  // cell without decoder
        showOn(m.liveWall.win[15], m.liveWall.winOrg[15], "rtsp://10.0.0.5:554/live");
        // Slot 3 holds the decoder and slot 4 is left empty. Window 16 (16/5 = 3) is on a slot
        // with a decoder, and window 21 (21/5 = 4) is not.
        m.unicast.record->ip[3] = kOld;
        m.unicast.record->ip[4] = "";
        showOn(m.unicast.win[16], m.unicast.winOrg[16], "rtsp://10.0.0.5/live");
        showOn(m.unicast.win[21], m.unicast.winOrg[21],
               "rtsp://10.0.0.5/live");  // slot without decoder
        m.multicast.record->winUrl = "rtsp://10.0.0.5/live";
        m.multicast.record->winUrlName = "old";
        // Scene 1 is marked valid and scene 2 is not. Both get the same entries and windows in
        // preset 2, so a skipped invalid scene shows up. Wall window 5 falls under screen entry 1,
        // and display window 20 falls under display entry 4.
        for (int s : {1, 2}) {
            m.scenes.record[s]->valid = s == 1;
            VSenceScreen& rec = *m.scenes.presets[s][2];
            rec.screenIP[1] = kOld;
            rec.disIP[4] = kOld;
            showOn(m.scenes.wallWin[s][2][5], m.scenes.wallWinOrg[s][2][5], "rtsp://10.0.0.5/live");
            showOn(m.scenes.disWin[s][2][20], m.scenes.disWinOrg[s][2][20], "rtsp://10.0.0.5/live");
        }
    }

    // Sets the same URL and the name old on the live copy and its org copy, so a test can see
    // whether a rename reached both.
    static void showOn(std::unique_ptr<VWin>& cur, std::unique_ptr<VWin>& org,
                       const std::string& url) {
        cur->url = org->url = url;
        cur->name = org->name = "old";
    }
};

TEST_F(RenameTest, NewNameReachesEveryPlaceOfTheDevice) {
    VSServer& m = *model;
    EXPECT_TRUE(m.deviceLinks.blUpdateVScreenUnicastDevName(kOld, "Lobby"));
    // Renaming changes only stored names, so no command is sent to any device.
    EXPECT_TRUE(texts.empty());

    // Decoder places: exact address only.
    EXPECT_EQ(m.liveWall.record->name[0], "Lobby");
    EXPECT_EQ(m.liveWall.record->name[1], "");
    EXPECT_EQ(value("/mnt/qelconfVscreen.ini", "screenName_00"), "Lobby");
    EXPECT_EQ(value("/mnt/qelconfVscreen.ini", "screenName_01"), "");
    EXPECT_EQ(m.unicast.record->name[3], "Lobby");
    EXPECT_EQ(value("/mnt/qelconfUnicast.ini", "unicastname_03"), "Lobby");
    EXPECT_EQ(m.scenes.presets[1][2]->screenName[1], "Lobby");
    EXPECT_EQ(m.scenes.presets[1][2]->disName[4], "Lobby");
    EXPECT_EQ(value("/mnt/sence/qelconfVSence_01_02.ini", "screenName_01"), "Lobby");
    EXPECT_EQ(value("/mnt/sence/qelconfVSence_01_02.ini", "disName_04"), "Lobby");
    EXPECT_EQ(m.scenes.presets[2][2]->screenName[1], "");  // invalid scene skipped
    EXPECT_EQ(m.scenes.presets[2][2]->disName[4], "");

    // Window sources: the whole address in the URL, on a cell or slot with a decoder.
    struct Win {
        const char* what;
        VWin* cur;
        VWin* org;
        const char* name;
    };
    const Win wins[] = {
        {"live 0", m.liveWall.win[0].get(), m.liveWall.winOrg[0].get(), "Lobby"},
        {"live 5 shows 10.0.0.50", m.liveWall.win[5].get(), m.liveWall.winOrg[5].get(), "old"},
        {"live 10 on a cell without decoder", m.liveWall.win[10].get(), m.liveWall.winOrg[10].get(),
         "old"},
        {"live 15 with a port", m.liveWall.win[15].get(), m.liveWall.winOrg[15].get(), "Lobby"},
        {"unicast 16", m.unicast.win[16].get(), m.unicast.winOrg[16].get(), "Lobby"},
        {"unicast 21 on a slot without decoder", m.unicast.win[21].get(),
         m.unicast.winOrg[21].get(), "old"},
        {"scene wall", m.scenes.wallWin[1][2][5].get(), m.scenes.wallWinOrg[1][2][5].get(),
         "Lobby"},
        {"scene display", m.scenes.disWin[1][2][20].get(), m.scenes.disWinOrg[1][2][20].get(),
         "Lobby"},
        {"invalid scene wall", m.scenes.wallWin[2][2][5].get(), m.scenes.wallWinOrg[2][2][5].get(),
         "old"},
        {"invalid scene display", m.scenes.disWin[2][2][20].get(),
         m.scenes.disWinOrg[2][2][20].get(), "old"},
    };
    // Both copies of each window must carry the expected name, and what labels the row that fails.
    for (const Win& w : wins) {
        EXPECT_EQ(w.cur->name, w.name) << w.what;
        EXPECT_EQ(w.org->name, w.name) << w.what;
    }
    EXPECT_EQ(m.multicast.record->winUrlName, "Lobby");
    // The multicast file must hold exactly these two keys, with the URL unchanged.
    EXPECT_EQ(readKeys("/mnt/qelconfMulticast.ini"),
              (KeyList{{"winUrl", "rtsp://10.0.0.5/live"}, {"winUrlName", "Lobby"}}));

    // The block files hold the new names.
    VSServer& again = start();
    EXPECT_EQ(again.liveWall.win[0]->name, "Lobby");
    EXPECT_EQ(again.unicast.win[16]->name, "Lobby");
    EXPECT_EQ(again.scenes.wallWin[1][2][5]->name, "Lobby");
    EXPECT_EQ(again.scenes.disWin[1][2][20]->name, "Lobby");
    EXPECT_EQ(again.liveWall.win[10]->name, "");  // never saved
}

// An empty new name is replaced rather than stored as empty: decoder entries get RX and window
// sources get TX, as the checks below expect.
TEST_F(RenameTest, EmptyNameGivesTheDefaultNames) {
    VSServer& m = *model;
    EXPECT_TRUE(m.deviceLinks.blUpdateVScreenUnicastDevName(kOld, ""));
    EXPECT_EQ(m.liveWall.record->name[0], "RX");
    EXPECT_EQ(m.unicast.record->name[3], "RX");
    EXPECT_EQ(m.scenes.presets[1][2]->disName[4], "RX");
    EXPECT_EQ(m.liveWall.win[0]->name, "TX");
    EXPECT_EQ(m.unicast.win[16]->name, "TX");
    EXPECT_EQ(m.multicast.record->winUrlName, "TX");
}

// With file writes failing, the call still returns true and memory takes the new name, but the
// multicast file keeps its former keys.
TEST_F(RenameTest, FailedMulticastWriteKeepsTheOldFile) {
    VSServer& m = *model;
    const KeyList old = {{"winUrl", "rtsp://10.0.0.5/live"}, {"winUrlName", "old"}};
    writeKeys("/mnt/qelconfMulticast.ini", old);
    {
        // File writes fail only while this object lives, so the reads after the block work.
        FileWritesFail failing;
        EXPECT_TRUE(m.deviceLinks.blUpdateVScreenUnicastDevName(kOld, "Lobby"));
    }
    EXPECT_EQ(m.multicast.record->winUrlName, "Lobby");
    EXPECT_EQ(readKeys("/mnt/qelconfMulticast.ini"), old);
}

// Cell 2 and window 10 are given empty address text, so a plain text match on an empty address
// would find them. The call still returns true, but no file and no name changes.
TEST_F(RenameTest, EmptyAddressChangesNothing) {
    VSServer& m = *model;
    m.liveWall.record->ip[2] = "";
    m.liveWall.win[10]->url = "";
    const auto before = modelFiles();
    EXPECT_TRUE(m.deviceLinks.blUpdateVScreenUnicastDevName("", "Lobby"));
    EXPECT_EQ(modelFiles(), before);
    EXPECT_EQ(m.liveWall.record->name[2], "");
    EXPECT_EQ(m.liveWall.win[10]->name, "old");
}

class ReaddressTest : public WallOpsTest {
public:
    void SetUp() override {
        WallOpsTest::SetUp();
        if (IsSkipped()) return;
        loadDevices({{"Dec", "RX-1", "10.0.0.2", "00:dd", "1", "", ""}},
                    {{"Cam", "TX-1", "10.0.0.21", "00:aa", "1", kMain, kSub}}, {});
        VSServer& m = startWatched();
        m.liveWall.record->ip[0] = "10.0.0.2";
        m.liveWall.record->ip[1] = "10.0.0.3";
        m.liveWall.record->ip[2] = "10.0.0.4";
        m.liveWall.record->ip[3] = "";  // no decoder: nothing is sent there
        // Window 1 of cell 0 spreads over cells 1, 2 and 3.
        show(m.liveWall.win[1], m.liveWall.winOrg[1], kMain, 1000, 2500, 500, 1500);
        show(m.liveWall.win[6], m.liveWall.winOrg[6], kSub, 1920, 2000, 0, 100);
        // Window 11 shows a URL on the encoder's host that is neither its main nor its sub stream.
        show(m.liveWall.win[11], m.liveWall.winOrg[11], "rtsp://10.0.0.21/other", 0, 100, 1080,
             1200);
        // Slot 5 holds window 27 (27/5 = 5). Window 32 falls in slot 6, which has no decoder.
        m.unicast.record->ip[5] = "10.0.0.9";
        show(m.unicast.win[27], m.unicast.winOrg[27], kMain, 0, 100, 0, 100);
        show(m.unicast.win[32], m.unicast.winOrg[32], kMain, 0, 100, 0,
             100);  // slot without decoder
        m.scenes.record[1]->valid = 1;
        m.scenes.record[1]->curPreset = 0;
        m.scenes.presets[1][2]->screenIP[0] = "10.0.0.7";
        m.scenes.presets[1][2]->disIP[1] = "10.0.0.8";
        show(m.scenes.wallWin[1][2][0], m.scenes.wallWinOrg[1][2][0], kMain, 0, 100, 0, 100);
        show(m.scenes.disWin[1][2][7], m.scenes.disWinOrg[1][2][7], kSub, 0, 100, 0, 100);
    }

    // Places the window, copies every field into the org copy, then sets the same URL on both, so
    // the two copies start out equal.
    static void show(std::unique_ptr<VWin>& cur, std::unique_ptr<VWin>& org, const std::string& url,
                     uint32_t h0, uint32_t h1, uint32_t v0, uint32_t v1) {
        place(cur, h0, h1, v0, v1, 1);
        *org = *cur;
        cur->url = org->url = url;
    }

    static constexpr const char* kMain = "rtsp://10.0.0.21/main";
    static constexpr const char* kSub = "rtsp://10.0.0.21/sub";
};

// The list fixes both the commands and their order: live cells, unicast, scene wall, then scene
// display. The number after the address is the window's index within its cell or slot, e.g. 27 mod
// 5 = 2 and 7 mod 5 = 2. Cells that window 1 only spreads over get 16 instead.
TEST_F(ReaddressTest, EncoderAddressReachesEveryWindowShowingItsStreams) {
    VSServer& m = *model;
    EXPECT_TRUE(m.deviceLinks.blUpdateVScreenUnicastDevIp("00:aa", "10.0.0.121"));
    const std::string main = "rtsp://10.0.0.121/main", sub = "rtsp://10.0.0.121/sub";
    const std::vector<std::string> expected = {
        "config set url params 10.0.0.2 1 " + main,   // own cell
        "config set url params 10.0.0.3 16 " + main,  // the cells it spreads over
        "config set url params 10.0.0.4 16 " + main,
        "config set url params 10.0.0.3 1 " + sub,  // second stream
        "config set url params 10.0.0.9 2 " + main,
        "config set url params 10.0.0.7 0 " + main,  // preset that is not the current one
        "config set url params 10.0.0.8 2 " + sub,
    };
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(m.liveWall.win[1]->url, main);
    EXPECT_EQ(m.liveWall.winOrg[1]->url, main);
    // Window 11 and window 32, on the slot without a decoder, keep their URLs and get no command.
    EXPECT_EQ(m.liveWall.win[11]->url, "rtsp://10.0.0.21/other");
    EXPECT_EQ(m.unicast.win[32]->url, kMain);
    EXPECT_EQ(m.scenes.disWinOrg[1][2][7]->url, sub);
    // A new start reads only the files. Windows 6 and 27, checked above only through commands,
    // must show the new URLs here too.
    VSServer& again = start();
    EXPECT_EQ(again.liveWall.win[1]->url, main);
    EXPECT_EQ(again.liveWall.win[6]->url, sub);
    EXPECT_EQ(again.unicast.win[27]->url, main);
    EXPECT_EQ(again.scenes.wallWin[1][2][0]->url, main);
    EXPECT_EQ(again.scenes.disWin[1][2][7]->url, sub);
}

TEST_F(ReaddressTest, DecoderAddressMovesEveryDecoderPlace) {
    VSServer& m = *model;
    // Puts the decoder's address into a unicast slot and into presets 1 and 0 of scene 1, beyond
    // those SetUp filled, so every kind of decoder entry must move.
    m.unicast.record->ip[9] = "10.0.0.2";
    m.scenes.presets[1][1]->disIP[3] = "10.0.0.2";
    m.scenes.presets[1][0]->screenIP[2] = "10.0.0.2";
    EXPECT_TRUE(m.deviceLinks.blUpdateVScreenUnicastDevIp("00:dd", "10.0.0.102"));
    EXPECT_TRUE(texts.empty());  // a decoder has no stream URL
    EXPECT_EQ(m.liveWall.record->ip[0], "10.0.0.102");
    EXPECT_EQ(m.unicast.record->ip[9], "10.0.0.102");
    EXPECT_EQ(m.scenes.presets[1][1]->disIP[3], "10.0.0.102");
    EXPECT_EQ(m.scenes.presets[1][0]->screenIP[2], "10.0.0.102");
    EXPECT_EQ(value("/mnt/qelconfVscreen.ini", "screenIP_00"), "10.0.0.102");
    EXPECT_EQ(value("/mnt/qelconfUnicast.ini", "unicastip_09"), "10.0.0.102");
    EXPECT_EQ(value("/mnt/sence/qelconfVSence_01_01.ini", "disIP_03"), "10.0.0.102");
    EXPECT_EQ(value("/mnt/sence/qelconfVSence_01_00.ini", "screenIP_02"), "10.0.0.102");
}

// Each call returns false and changes nothing: an unknown device 00:ee, the encoder's current
// address, an empty device and an empty new address.
TEST_F(ReaddressTest, UnknownDeviceOrUnchangedAddressChangesNothing) {
    VSServer& m = *model;
    const auto before = modelFiles();
    EXPECT_FALSE(m.deviceLinks.blUpdateVScreenUnicastDevIp("00:ee", "10.0.0.121"));
    EXPECT_FALSE(m.deviceLinks.blUpdateVScreenUnicastDevIp("00:aa", "10.0.0.21"));
    EXPECT_FALSE(m.deviceLinks.blUpdateVScreenUnicastDevIp("", "10.0.0.121"));
    EXPECT_FALSE(m.deviceLinks.blUpdateVScreenUnicastDevIp("00:aa", ""));
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(modelFiles(), before);
    EXPECT_EQ(m.liveWall.win[1]->url, kMain);
}
