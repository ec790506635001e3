// Split geometry over the four window families: the rectangles of splits 1, 4 and 5, which
// record sets each operation writes, and what it leaves alone.
#include <array>
#include <functional>

#include "WallModelFixture.h"

namespace {

using Rect = std::array<int, 5>;  // used, hStart, hEnd, vStart, vEnd
using Op = std::function<void(VSServer&, int, int, int, int, int, int)>;
using Slot = std::function<std::unique_ptr<VWin>&(VSServer&, int)>;
using PosSlot = std::function<std::unique_ptr<WinPos>&(VSServer&, int)>;

// Ties one window family to accessors for its current, original and position records and to up to
// four layout operations, all aimed at the five consecutive windows that start at first.
struct Family {
    const char* name;
    // Index of the first of the five windows checked. It is passed as the last argument of every
    // operation, so the results must land at first to first + 4.
    int first;
    Slot cur, org;
    PosSlot pos;
    // Each operation takes the cell's x, y, width, height, the split count and the first window
    // index, in that order. A null reset or clear is skipped by the test loop, so a family is
    // checked only on the operations it provides.
    Op full, position, reset, clear;  // reset and clear may be null
};

// The live wall provides full, position and reset. The scene wall and display families provide
// full and position only. Unicast provides full, position and clear. The scene and display lambdas
// pin their scene indices (2/1 and 4/2) so that the operations write the same slots the accessors
// read.
const Family kFamilies[] = {
    {"live wall", 15, [](VSServer& m, int i) -> auto& {return m.liveWall.win[i];
}  // namespace
, [](VSServer& m, int i) -> auto& {
    return m.liveWall.winOrg[i];
}
, [](VSServer& m, int i) -> auto& {
    return m.liveWall.winPos[i];
}
,
    [](VSServer& m, int x, int y, int w, int h, int s, int f) {
        m.createScreenWin(x, y, w, h, s, f);
    },
    [](VSServer& m, int x, int y, int w, int h, int s, int f) {
        m.createScreenWinPos(x, y, w, h, s, f);
    },
    [](VSServer& m, int x, int y, int w, int h, int s, int f) {
        m.resetScreenWin(x, y, w, h, s, f);
    },
    nullptr
}
, {"scene wall 2/1", 40, [](VSServer& m, int i) -> auto& {return m.scenes.wallWin[2][1][i];
}
, [](VSServer& m, int i) -> auto& {
    return m.scenes.wallWinOrg[2][1][i];
}
, [](VSServer& m, int i) -> auto& {
    return m.scenes.wallWinPos[2][1][i];
}
,
    [](VSServer& m, int x, int y, int w, int h, int s, int f) {
        m.createScreenWinSence(2, 1, x, y, w, h, s, f);
    },
    [](VSServer& m, int x, int y, int w, int h, int s, int f) {
        m.createScreenWinPosSence(2, 1, x, y, w, h, s, f);
    },
    nullptr, nullptr
}
, {"display 4/2", 75, [](VSServer& m, int i) -> auto& {return m.scenes.disWin[4][2][i];
}
, [](VSServer& m, int i) -> auto& {
    return m.scenes.disWinOrg[4][2][i];
}
, [](VSServer& m, int i) -> auto& {
    return m.scenes.disWinPos[4][2][i];
}
,
    [](VSServer& m, int x, int y, int w, int h, int s, int f) {
        m.createDisplayWinSence(4, 2, x, y, w, h, s, f);
    },
    [](VSServer& m, int x, int y, int w, int h, int s, int f) {
        m.createDisplayWinPosSence(4, 2, x, y, w, h, s, f);
    },
    nullptr, nullptr
}
, {"unicast", 995, [](VSServer& m, int i) -> auto& {return m.unicast.win[i];
}
, [](VSServer& m, int i) -> auto& {
    return m.unicast.winOrg[i];
}
, [](VSServer& m, int i) -> auto& {
    return m.unicast.winPos[i];
}
,
    [](VSServer& m, int x, int y, int w, int h, int s, int f) {
        m.createUnicastWin(x, y, w, h, s, f);
    },
    [](VSServer& m, int x, int y, int w, int h, int s, int f) {
        m.createUnicastWinPos(x, y, w, h, s, f);
    },
    nullptr, [](VSServer& m, int x, int y, int w, int h, int s, int f) {
        m.clearUnicastWin(x, y, w, h, s, f);
    }
}
,
}
;

// When changes is false, windows is never read: the expected value becomes kOld and placed() is
// not called.
struct Case {
    int x, y, w, h, split;
    std::array<Rect, 5> windows;  // empty for a split that changes nothing
    bool changes;
};

// Unused windows collapse to the cell's top-left pixel.
Rect unused(int x, int y) {
    // Example: unused(1000, 2000) gives {0, 1000, 1000, 2000, 2000}, a zero-size rectangle at the
    // cell's corner with used cleared.
    return {0, x, x, y, y};
}

// clang-format off
const Case kCases[] = {
    {0, 0, 1920, 1080, 1, {{{1, 0, 1919, 0, 1079}, unused(0, 0), unused(0, 0), unused(0, 0),
                            unused(0, 0)}}, true},
    {0, 0, 1920, 1080, 4, {{{1, 0, 959, 0, 535}, {1, 960, 1919, 0, 535}, {1, 0, 959, 536, 1079},
                            {1, 960, 1919, 536, 1079}, unused(0, 0)}}, true},
    {0, 0, 1920, 1080, 5, {{{1, 0, 1919, 0, 807}, {1, 0, 479, 808, 1079}, {1, 480, 959, 808, 1079},
                            {1, 960, 1439, 808, 1079}, {1, 1440, 1919, 808, 1079}}}, true},
    // Cell 3 of a 2 x 2 wall.
    {1920, 1080, 1920, 1080, 5, {{{1, 1920, 3839, 1080, 1887}, {1, 1920, 2399, 1888, 2159},
                                  {1, 2400, 2879, 1888, 2159}, {1, 2880, 3359, 1888, 2159},
                                  {1, 3360, 3839, 1888, 2159}}}, true},
    // A cell whose size is not a multiple of 16: the cuts and far edges of splits 4 and 5 come
    // from 1920 x 1080, split 1 keeps the exact size.
    {1000, 2000, 1925, 1085, 1, {{{1, 1000, 2924, 2000, 3084}, unused(1000, 2000),
                                  unused(1000, 2000), unused(1000, 2000), unused(1000, 2000)}},
     true},
    {1000, 2000, 1925, 1085, 4, {{{1, 1000, 1959, 2000, 2535}, {1, 1960, 2919, 2000, 2535},
                                  {1, 1000, 1959, 2536, 3079}, {1, 1960, 2919, 2536, 3079},
                                  unused(1000, 2000)}}, true},
    {1000, 2000, 1925, 1085, 5, {{{1, 1000, 2919, 2000, 2807}, {1, 1000, 1479, 2808, 3079},
                                  {1, 1480, 1959, 2808, 3079}, {1, 1960, 2439, 2808, 3079},
                                  {1, 2440, 2919, 2808, 3079}}}, true},
    {0, 0, 1920, 1080, 0, {}, false},
    {0, 0, 1920, 1080, 2, {}, false},
    {0, 0, 1920, 1080, 3, {}, false},
    {0, 0, 1920, 1080, 16, {}, false},
};
// clang-format on

const VWin kOld(99, 7, 7, 7, 7, 7, 7, 7, 7777, "keep", "me");
// Every field is 7, which isOldPos tests, so any write by an operation to a position record shows
// up.
const WinPos kOldPos{7, 7, 7, 7, 7};

// Sets the family's five windows to the sentinels in all three records. It writes through each
// accessor's unique_ptr, so every slot must already hold an object.
void putOld(VSServer& m, const Family& f) {
    for (int k = 0; k < 5; ++k) {
        *f.cur(m, f.first + k) = kOld;
        *f.org(m, f.first + k) = kOld;
        *f.pos(m, f.first + k) = kOldPos;
    }
}

// Builds the window expected after a write. used fills the second and fourth arguments, the
// rectangle fills the four bounds, and n fills the first and ninth. Example: n = 15 with {1, 0,
// 959, 0, 535} gives VWin(15, 1, 0, 1, 0, 959, 0, 535, 15, "keep", "me"). clearTexts empties both
// texts, matching what the clear operation does.
VWin placed(const Rect& r, int n, bool clearTexts) {
    return VWin(uint8_t(n), uint8_t(r[0]), 0, uint8_t(r[0]), uint32_t(r[1]), uint32_t(r[2]),
                uint32_t(r[3]), uint32_t(r[4]), uint32_t(n), clearTexts ? "" : "keep",
                clearTexts ? "" : "me");
}

::testing::AssertionResult samePos(const WinPos& p, const Rect& r) {
    // The position record orders its corners x0, y0, x1, y1.
    if (p.used == r[0] && p.x0 == r[1] && p.x1 == r[2] && p.y0 == r[3] && p.y1 == r[4])
        return ::testing::AssertionSuccess();
    // The failure message prints the record in its own x0 y0 x1 y1 order, not in Rect order, so it
    // reads against the WinPos fields.
    return ::testing::AssertionFailure()
           << "pos {" << p.used << " " << p.x0 << " " << p.y0 << " " << p.x1 << " " << p.y1 << "}";
}

// True only when the position record still holds every sentinel field from kOldPos.
bool isOldPos(const WinPos& p) {
    return p.used == 7 && p.x0 == 7 && p.y0 == 7 && p.x1 == 7 && p.y1 == 7;
}

}  // namespace

// Runs every family, case and provided variant. Full writes current and original. Position writes
// only the position record. Reset writes only current. Clear writes current and original with
// empty texts. A case with changes false writes nothing.
TEST_F(WallModelTest, SplitGeometryOverEveryFamily) {
    VSServer& m = start();
    enum Variant { FULL, POSITION, RESET, CLEAR };
    for (const Family& f : kFamilies) {
        for (const Case& c : kCases) {
            for (Variant v : {FULL, POSITION, RESET, CLEAR}) {
                const Op& op = v == FULL       ? f.full
                               : v == POSITION ? f.position
                               : v == RESET    ? f.reset
                                               : f.clear;
                // An empty std::function marks an operation the family lacks.
                if (!op) continue;
                SCOPED_TRACE(::testing::Message()
                             << f.name << " variant " << v << " cell " << c.x << "," << c.y << " "
                             << c.w << "x" << c.h << " split " << c.split);
                // The sentinels are restored before every run, so each expectation is independent
                // of the runs before it.
                putOld(m, f);
                op(m, c.x, c.y, c.w, c.h, c.split, f.first);
                for (int k = 0; k < 5; ++k) {
                    const int n = f.first + k;
                    // Example: reset on the live wall with split 4 writes the four quarters to
                    // current windows 15 to 18 and unused(0, 0) to window 19. Original and
                    // position stay kOld, because writesOrg and writesPos are false for RESET.
                    const bool writesCur = c.changes && v != POSITION;
                    const bool writesOrg = c.changes && (v == FULL || v == CLEAR);
                    const bool writesPos = c.changes && v == POSITION;
                    const VWin want = c.changes ? placed(c.windows[k], n, v == CLEAR) : kOld;
                    EXPECT_TRUE(sameWin(*f.cur(m, n), writesCur ? want : kOld)) << "current " << k;
                    EXPECT_TRUE(sameWin(*f.org(m, n), writesOrg ? want : kOld)) << "org " << k;
                    // The position record is compared only on used and its four corners.
                    if (writesPos)
                        EXPECT_TRUE(samePos(*f.pos(m, n), c.windows[k])) << k;
                    else
                        EXPECT_TRUE(isOldPos(*f.pos(m, n))) << "position " << k;
                }
            }
        }
    }
}

// Calls whose first index or scene indices fall outside the slots the fixture laid out must leave
// those slots as start() left them.
TEST_F(WallModelTest, LayoutOutsideTheFamilyChangesNothing) {
    VSServer& m = start();
    const VWin w76 = *m.liveWall.win[76], w79 = *m.liveWall.win[79];
    // A live-wall first index of 76 leaves windows 76 and 79 unchanged, and a negative first index
    // leaves position slot 0 unchanged.
    m.createScreenWin(0, 0, 1920, 1080, 1, 76);
    m.createScreenWinPos(0, 0, 1920, 1080, 1, -5);
    // A unicast first index of 996 leaves windows 996 and 999 unused, and a clear with first index
    // -1 changes nothing checked.
    m.createUnicastWin(0, 0, 1920, 1080, 4, 996);
    m.clearUnicastWin(0, 0, 1920, 1080, 4, -1);
    m.createScreenWinSence(5, 0, 0, 0, 1920, 1080, 1, 0);
    m.createScreenWinPosSence(0, 3, 0, 0, 1920, 1080, 1, 0);
    m.createDisplayWinSence(-1, 0, 0, 0, 1920, 1080, 1, 0);
    m.createDisplayWinPosSence(0, 0, 0, 0, 1920, 1080, 1, 80);
    EXPECT_TRUE(sameWin(*m.liveWall.win[76], w76));
    EXPECT_TRUE(sameWin(*m.liveWall.win[79], w79));
    // Position slot 0 keeps the x1 of 1919 it had after start(), despite the -5 call above.
    EXPECT_EQ(m.liveWall.winPos[0]->x1, 1919);
    EXPECT_EQ(m.unicast.win[996]->used, 0);
    EXPECT_EQ(m.unicast.win[999]->used, 0);
    EXPECT_EQ(m.unicast.winPos[0]->used, 1);  // slot 0 as the start laid it out
    // Sizes from a file may be anything: the wide arithmetic neither traps nor crashes.
    m.createScreenWin(2147483000, 2147483000, 2147483647, 2147483647, 5, 0);
    // Negative sizes with split 4 must not trap either.
    m.createUnicastWinPos(-2147483647, 0, -2147483647, -16, 4, 0);
}
