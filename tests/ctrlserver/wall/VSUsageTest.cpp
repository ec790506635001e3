// Decoder roles, the carry-over of a decoder's unicast state into the walls, and the free
// decoders.
#include "WallOpsFixture.h"

namespace {

const char* const A = "10.0.2.1";  // live-wall cell and matrix slot
const char* const B = "10.0.2.2";  // display of a valid scene, multiview slot
const char* const C = "10.0.2.3";  // cell of an invalid scene, matrix slot
const char* const D = "10.0.2.4";  // live-wall cell only
const char* const E = "10.0.2.5";  // multiview slot only
const char* const F = "10.0.2.6";  // cell of a valid scene's second preset only

// Builds a decoder entry whose host and mac strings come from its name, so the six entries differ
// in every field they fill.
DevSpec decoder(const char* ip, const char* name) {
    return DevSpec{name, std::string("host-") + name, ip, std::string("mac-") + name, "1", "", ""};
}

}  // namespace

TEST_F(WallOpsTest, DecoderRolesAndFreeDecoders) {
    // Only decoders are loaded; their list positions 0 to 5 are the indexes the free list reports.
    loadDevices({decoder(A, "A"), decoder(B, "B"), decoder(C, "C"), decoder(D, "D"),
                 decoder(E, "E"), decoder(F, "F")},
                {}, {});
    VSServer& m = start();
    m.liveWall.record->ip[0] = A;
    m.liveWall.record->ip[3] = D;
    // Slots 10 to 13 give A and C split 1, B split 4 and E split 5.
    m.unicast.record->ip[10] = A;
    m.unicast.record->splitnum[10] = 1;
    m.unicast.record->ip[11] = B;
    m.unicast.record->splitnum[11] = 4;
    m.unicast.record->ip[12] = C;
    m.unicast.record->splitnum[12] = 1;
    m.unicast.record->ip[13] = E;
    m.unicast.record->splitnum[13] = 5;
    // Scene 1 is valid with B as a display, scene 2 is invalid with C as a cell, and scene 3 is
    // valid with F only in preset 1.
    m.scenes.record[1]->valid = 1;
    m.scenes.presets[1][0]->disIP[15] = B;
    m.scenes.record[2]->valid = 0;
    m.scenes.presets[2][0]->screenIP[3] = C;
    m.scenes.record[3]->valid = 1;
    m.scenes.presets[3][1]->screenIP[2] = F;

    struct Role {
        const char* ip;
        int inside, matrix, multiview, split;  // split: -1 when none is written
    };
    const Role roles[] = {
        {A, 1, 0, 0, -1}, {B, 0, 0, 1, 4},  {C, 0, 1, 0, -1},  {D, 1, 0, 0, -1},
        {E, 0, 0, 1, 5},  {F, 1, 0, 0, -1}, {"", 0, 0, 0, -1},
    };
    for (const Role& r : roles) {
        // -1 is kept unless blCheckRXisMultiView writes a split; only B (4) and E (5) get one.
        int split = -1;
        // A sits in a split-1 slot but reports no matrix role, while C, in a split-1 slot and an
        // invalid scene's cell, does; F counts as inside through preset 1 alone.
        EXPECT_EQ(m.decoderUsage.checkWhetherRXisInsideVideoWall(r.ip), r.inside) << r.ip;
        EXPECT_EQ(m.decoderUsage.blCheckRXisMatrix(r.ip), r.matrix) << r.ip;
        EXPECT_EQ(m.decoderUsage.blCheckRXisMultiView(r.ip, split), r.multiview) << r.ip;
        EXPECT_EQ(split, r.split) << r.ip;
    }

    // Free: no scene's preset 0 holds it; live wall and unicast slots do not count.
    ArrayList<Device> free;
    // B and C are left out because preset 0 of scenes 1 and 2 holds them, even though scene 2 is
    // invalid; each entry keeps its list index.
    EXPECT_EQ(m.decoderUsage.cmdVSGetFreeRX(free), 4);
    std::vector<std::pair<std::string, int>> got;
    for (int i = 0; i < free.count; ++i) got.emplace_back(free.get(i)->ip, free.get(i)->index);
    const std::vector<std::pair<std::string, int>> expected = {{A, 0}, {D, 3}, {E, 4}, {F, 5}};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(free.get(0)->name, "A");
}

class CarryOverTest : public WallOpsTest {
public:
    void SetUp() override {
        WallOpsTest::SetUp();
        if (IsSkipped()) return;
        VSServer& m = start();
        // The global current index, not the record's, selects slot 7.
        iUnicastCurIndex = 7;
        m.unicast.record->ip[7] = X;
        m.unicast.record->name[7] = "Matrix7";
        // Slot 7's five windows are records 5 * 7 = 35 to 39.
        for (int k = 0; k < 5; ++k) {
            m.unicast.win[35 + k]->url = "rtsp://10.0.0.9/" + std::to_string(k);
            m.unicast.win[35 + k]->name = "src" + std::to_string(k);
        }
    }
    const char* const X = "10.0.3.7";
};

TEST_F(CarryOverTest, EveryLiveWallCellOfTheDecoderTakesTheSlot) {
    VSServer& m = *model;
    m.liveWall.record->ip[1] = X;
    m.liveWall.record->ip[2] = X;
    m.liveWall.record->ip[3] = "10.0.3.8";
    const VWin before5 = *m.liveWall.win[5];
    // The call returns 0 yet copies slot 7 into each live-wall cell that holds X.
    EXPECT_EQ(m.decoderUsage.checkUnicastRXisUsed(X, 4), 0);
    for (int cell : {1, 2}) {
        EXPECT_EQ(m.liveWall.record->splitnum[cell], 4);
        EXPECT_EQ(m.liveWall.record->name[cell], "Matrix7");
        EXPECT_EQ(value("/mnt/qelconfVscreen.ini", "screenName_0" + std::to_string(cell)),
                  "Matrix7");
        EXPECT_EQ(value("/mnt/qelconfVscreen.ini", "screenSplitnum_0" + std::to_string(cell)), 4);
        for (int k = 0; k < 5; ++k) {
            // Cell window 5 * cell + k takes the url and name of slot window 35 + k.
            const VWin& w = *m.liveWall.win[5 * cell + k];
            EXPECT_EQ(w.url, "rtsp://10.0.0.9/" + std::to_string(k));
            EXPECT_EQ(w.name, "src" + std::to_string(k));
        }
    }
    // Rectangles and flags stay; the block file holds the new source.
    VWin expected5 = before5;
    expected5.url = "rtsp://10.0.0.9/0";
    expected5.name = "src0";
    EXPECT_TRUE(sameWin(*m.liveWall.win[5], expected5));
    // After a restart the block file gives back the same window 5.
    VSServer& again = start();
    EXPECT_TRUE(sameWin(*again.liveWall.win[5], expected5));
    // Cell 3 holds another decoder, so its first window, record 15, is untouched.
    EXPECT_EQ(again.liveWall.win[15]->url, "");
}

TEST_F(CarryOverTest, ScenesTakeOnlyTheirFirstCellAndFirstDisplayInTheCurrentPreset) {
    VSServer& m = *model;
    // Preset 1 is current, but X is placed only in preset 0: cells 0 and 3, displays 2 and 5.
    m.scenes.record[0]->curPreset = 1;
    m.scenes.presets[0][0]->screenIP[0] = X;
    m.scenes.presets[0][0]->screenIP[3] = X;
    m.scenes.presets[0][0]->disIP[2] = X;
    m.scenes.presets[0][0]->disIP[5] = X;
    const VWin cellWin = *m.scenes.wallWin[0][1][1];
    // Only the first cell (0) and the first display (2) where preset 0 holds X are filled in
    // preset 1.
    EXPECT_EQ(m.decoderUsage.checkUnicastRXisUsed(X, 4), 0);

    const VSenceScreen& p1 = *m.scenes.presets[0][1];
    EXPECT_EQ(p1.screenIP[0], X);
    EXPECT_EQ(p1.screenSplitnum[0], 4);
    EXPECT_EQ(p1.screenName[0], "Matrix7");
    EXPECT_EQ(p1.screenIP[3], "");
    EXPECT_EQ(p1.disIP[2], X);
    EXPECT_EQ(p1.disName[2], "Matrix7");
    EXPECT_EQ(p1.disSplitnum[2], 4);
    EXPECT_EQ(p1.disIP[5], "");
    EXPECT_EQ(m.scenes.presets[0][0]->screenName[0], "");  // preset 0 is only looked at
    const std::string file = "/mnt/sence/qelconfVSence_00_01.ini";
    EXPECT_EQ(value(file, "screenName_00"), "Matrix7");
    EXPECT_EQ(value(file, "disSplitnum_02"), 4);
    EXPECT_EQ(value(file, "disIP_02"), X);
    // Display 5 gets no address, so its key is absent or empty.
    EXPECT_TRUE(value(file, "disIP_05").isNull() || value(file, "disIP_05") == "");

    // Cell windows keep their places; display windows are laid out anew for the split.
    VWin expectedCell = cellWin;
    expectedCell.url = "rtsp://10.0.0.9/1";
    expectedCell.name = "src1";
    // Cell 0's window 1 keeps its rectangle and gets slot window 36's source.
    EXPECT_TRUE(sameWin(*m.scenes.wallWin[0][1][1], expectedCell));
    EXPECT_EQ(m.scenes.wallWin[0][1][16]->url, "");
    // Display 2's window 1 is record 5 * 2 + 1 = 11, laid out anew for split 4 at x 960 to 1919.
    EXPECT_TRUE(sameWin(*m.scenes.disWin[0][1][11],
                        VWin(11, 1, 0, 1, 960, 1919, 0, 535, 11, "rtsp://10.0.0.9/1", "src1")));
    EXPECT_EQ(m.scenes.disWinPos[0][1][11]->x0, 960);
    EXPECT_EQ(m.scenes.disWin[0][1][25]->url, "");
    EXPECT_EQ(m.scenes.disWin[0][0][11]->url, "");
}

TEST_F(CarryOverTest, NothingChangesWithoutADecoderAddressOrACurrentSlot) {
    VSServer& m = *model;
    m.liveWall.record->ip[0] = X;
    // A snapshot of all model files checks that none of the calls below writes anything.
    const auto before = modelFiles();
    EXPECT_EQ(m.decoderUsage.checkUnicastRXisUsed("", 4), 0);
    // Neither 200 nor -1 names a slot, so X's live-wall cell stays empty.
    iUnicastCurIndex = 200;
    EXPECT_EQ(m.decoderUsage.checkUnicastRXisUsed(X, 4), 0);
    iUnicastCurIndex = -1;
    EXPECT_EQ(m.decoderUsage.checkUnicastRXisUsed(X, 4), 0);
    EXPECT_EQ(modelFiles(), before);
    EXPECT_EQ(m.liveWall.record->name[0], "");
    EXPECT_EQ(m.liveWall.win[0]->url, "");
}
