// Overlap and visibility tests. Every test compares rectangles with one predicate: strict,
// signed comparisons of the inclusive edges, so windows that meet only along one pixel
// column or row do not overlap, and a window reaches the cell on its right only from
// hEnd = the cell's left edge + 1 on.
#include <algorithm>
#include <cstdint>

#include "wall/VSServer.h"
#include "wall/VSServerHelpers.h"
#include "wall/VSServerUtil.h"

namespace {

// A rectangle as the predicate compares it: edges as the box's signed 32-bit numbers.
struct Rect {
    int32_t h0, h1, v0, v1;
};

// An edge above 2147483647 becomes negative in the signed conversion, so it compares as lying
// before the wall's origin rather than far past its end.
Rect rectOf(const VWin& w) {
    return Rect{static_cast<int32_t>(w.hStart), static_cast<int32_t>(w.hEnd),
                static_cast<int32_t>(w.vStart), static_cast<int32_t>(w.vEnd)};
}

// Strict on both sides: for a 0..1920 and b 1920..3840, 0 < 3840 holds but 1920 < 1920 fails, so
// windows that only meet at 1920 do not overlap.
bool overlaps(const Rect& a, const Rect& b) {
    return a.h0 < b.h1 && b.h0 < a.h1 && a.v0 < b.v1 && b.v0 < a.v1;
}

// Cell c of a rows x columns grid over a width x height wall: left and top edge, and the
// first pixel of the next cell as right and bottom edge. False when the grid has no cells or
// c lies outside it.
bool cellRect(uint32_t width, uint32_t height, int rows, int columns, int c, Rect& out) {
    if (c < 0 || c >= vsGridCells(rows, columns)) return false;
    // Whole-pixel quotients: 3840 over 3 columns gives 1280 per cell, and any remainder pixels at
    // the right or bottom belong to no cell.
    const uint32_t cw = width / static_cast<uint32_t>(columns);
    const uint32_t ch = height / static_cast<uint32_t>(rows);
    const VSCellPoint o = vsCellOrigin(c, columns, cw, ch);
    const uint32_t left = static_cast<uint32_t>(o.x), top = static_cast<uint32_t>(o.y);
    // With two columns on a 3840-pixel wall, cell 1 spans 1920..3840, so a window 0..1920 misses
    // it and a window 0..1921 reaches it.
    out = Rect{static_cast<int32_t>(left), static_cast<int32_t>(left + cw),
               static_cast<int32_t>(top), static_cast<int32_t>(top + ch)};
    return true;
}

// These select which windows the cell tests leave out: Excluded makes that case answer -1 without
// any rectangle test.
enum class Hidden { Excluded, Tested };
enum class OwnCell { Excluded, Tested };

// Window number `number` (record w) against cell c of a grid, with a test's exclusions.
int windowAgainstCell(const VWin* w, int number, uint32_t width, uint32_t height, int rows,
                      int columns, int c, OwnCell own, Hidden hidden) {
    // Returns 0 for an overlap and -1 for anything else, including a null record, an out-of-range
    // number or an unused window.
    if (!w || number < 0 || number >= VS_WALL_WINDOWS || !w->used) return -1;
    // Windows are numbered in blocks of VS_CELL_WINDOWS per cell, so number / VS_CELL_WINDOWS is
    // the window's own cell; leaving it out asks only whether the window spills into another cell.
    if (own == OwnCell::Excluded && number / VS_CELL_WINDOWS == c) return -1;
    // With hidden windows excluded, an invisible window never counts as reaching any cell.
    if (hidden == Hidden::Excluded && !w->visible) return -1;
    Rect cell;
    if (!cellRect(width, height, rows, columns, c, cell)) return -1;
    return overlaps(rectOf(*w), cell) ? 0 : -1;
}

// Windows on different layers never overlap, and an unused window overlaps nothing.
int windowAgainstWindow(const VWin* a, const VWin* b) {
    if (!a || !b || !a->used || !b->used || a->layer != b->layer) return -1;
    return overlaps(rectOf(*a), rectOf(*b)) ? 0 : -1;
}

// The visibility pass over windows first..first+n-1 of a family after window win was
// placed; overlap(a, b) is the family's window/window test. Flags change as the pass goes.
template <class Overlap>
void visibilityPass(std::unique_ptr<VWin>* wins, int first, int n, int win, Overlap overlap) {
    // First, each visible window that the placed window overlaps is hidden.
    for (int i = first; i < first + n; ++i) {
        if (i == win || !wins[i]) continue;
        if (overlap(win, i) == 0 && wins[i]->visible == 1) wins[i]->visible = 0;
    }
    // Then each used, hidden window that no visible window covers is shown again. Flags set
    // earlier in this loop count for later windows, so the order of i matters. A window never
    // covers itself here, because it is hidden while it is tested.
    for (int i = first; i < first + n; ++i) {
        if (i == win || !wins[i] || !wins[i]->used || wins[i]->visible != 0) continue;
        bool covered = false;
        for (int j = first; j < first + n && !covered; ++j)
            covered = wins[j] && overlap(j, i) == 0 && wins[j]->visible == 1;
        if (!covered) wins[i]->visible = 1;
    }
}

}  // namespace

// An index out of range answers -1, the same as no overlap, so callers cannot tell the two apart.
int VSServer::checkWhetherWindowIsOverlapWindow(int a, int b) {
    if (a < 0 || a >= VS_WALL_WINDOWS || b < 0 || b >= VS_WALL_WINDOWS) return -1;
    return windowAgainstWindow(liveWall.win[a].get(), liveWall.win[b].get());
}

int VSServer::checkWhetherUnicastWindowIsOverlapWindow(int a, int b) {
    if (a < 0 || a >= VS_UNICAST_WINDOWS || b < 0 || b >= VS_UNICAST_WINDOWS) return -1;
    return windowAgainstWindow(unicast.win[a].get(), unicast.win[b].get());
}

int VSServer::checkWhetherWindowIsOverlapScreen(int win, int cell) {
    // 0 only when the window is visible and reaches a cell other than its own.
    if (!liveWall.record || win < 0 || win >= VS_WALL_WINDOWS) return -1;
    return windowAgainstCell(liveWall.win[win].get(), win, liveWall.record->width,
                             liveWall.record->height, liveWall.record->rows,
                             liveWall.record->columns, cell, OwnCell::Excluded, Hidden::Excluded);
}

// Nothing is excluded here, so 0 means the rectangle reaches the cell at all, whether it is the
// own cell or not and whether the window is hidden or not.
int VSServer::checkWhetherWindowIsJumpOutScreen(int win, int cell) {
    if (!liveWall.record || win < 0 || win >= VS_WALL_WINDOWS) return -1;
    return windowAgainstCell(liveWall.win[win].get(), win, liveWall.record->width,
                             liveWall.record->height, liveWall.record->rows,
                             liveWall.record->columns, cell, OwnCell::Tested, Hidden::Tested);
}

// Tests winOrg, the copy that placement overwrites from the live records on commit, so this
// answers for the window as it was before the current change.
int VSServer::checkWhetherOrgWindowIsOverlapScreen(int win, int cell) {
    if (!liveWall.record || win < 0 || win >= VS_WALL_WINDOWS) return -1;
    return windowAgainstCell(liveWall.winOrg[win].get(), win, liveWall.record->width,
                             liveWall.record->height, liveWall.record->rows,
                             liveWall.record->columns, cell, OwnCell::Excluded, Hidden::Excluded);
}

// Same as the test above, but hidden windows are tested as well.
int VSServer::checkWhetherOrgWindowIsOverlapScreen_2(int win, int cell) {
    if (!liveWall.record || win < 0 || win >= VS_WALL_WINDOWS) return -1;
    return windowAgainstCell(liveWall.winOrg[win].get(), win, liveWall.record->width,
                             liveWall.record->height, liveWall.record->rows,
                             liveWall.record->columns, cell, OwnCell::Excluded, Hidden::Tested);
}

// The window is tested by value rather than from the wall's records. win only decides which cell
// is its own; it is range-checked inside windowAgainstCell.
int VSServer::checkWhetherLoadModeWindowIsOverlapScreen(VWin w, int win, int cell) {
    if (!liveWall.record) return -1;
    return windowAgainstCell(&w, win, liveWall.record->width, liveWall.record->height,
                             liveWall.record->rows, liveWall.record->columns, cell,
                             OwnCell::Excluded, Hidden::Excluded);
}

// Scene tests use the preset's own grid and size, not the live wall's.
int VSServer::checkWhetherWindowIsOverlapSenceScreen(int s, int p, int w, int cell) {
    if (!vsSceneWindowValid(s, p, w)) return -1;
    const VSenceScreen* rec = scenes.presets[s][p].get();
    if (!rec) return -1;
    return windowAgainstCell(scenes.wallWin[s][p][w].get(), w, rec->width, rec->height, rec->rows,
                             rec->columns, cell, OwnCell::Excluded, Hidden::Excluded);
}

void VSServer::cmdVSSetWinState(int win) {
    if (!liveWall.record || win < 0 || win >= VS_WALL_WINDOWS) return;
    // Only the windows of the current grid's cells take part; records past n keep their flags.
    const int n = vsGridCells(liveWall.record->rows, liveWall.record->columns) * VS_CELL_WINDOWS;
    if (n == 0) return;
    visibilityPass(liveWall.win, 0, n, win,
                   [this](int a, int b) { return checkWhetherWindowIsOverlapWindow(a, b); });
}

void VSServer::cmdVSSetUniWinState(int win) {
    if (win < 0 || win >= VS_UNICAST_WINDOWS) return;
    // The pass stays within the block of VS_CELL_WINDOWS windows that holds win, starting at the
    // multiple of VS_CELL_WINDOWS at or below it.
    const int first = VS_CELL_WINDOWS * (win / VS_CELL_WINDOWS);
    visibilityPass(unicast.win, first, VS_CELL_WINDOWS, win,
                   [this](int a, int b) { return checkWhetherUnicastWindowIsOverlapWindow(a, b); });
}

bool VSServer::cmdMulticastSetRXScreen(char*, unsigned) {
    return true;
}

// --- Scene walls and scene displays --------------------------------------------------------

namespace {}  // namespace

int VSServer::checkWhetherWindowIsOverlapSenceWindow(int s, int p, int a, int b) {
    // Both window numbers are validated against the same scene and preset before the records are
    // indexed.
    if (!vsSceneWindowValid(s, p, a) || !vsSceneWindowValid(s, p, b)) return -1;
    return windowAgainstWindow(scenes.wallWin[s][p][a].get(), scenes.wallWin[s][p][b].get());
}

int VSServer::checkWhetherDisplayWindowIsOverlapWindow(int s, int p, int a, int b) {
    if (!vsSceneWindowValid(s, p, a) || !vsSceneWindowValid(s, p, b)) return -1;
    return windowAgainstWindow(scenes.disWin[s][p][a].get(), scenes.disWin[s][p][b].get());
}

int VSServer::checkWhetherWindowIsJumpOutSenceScreen(int s, int p, int w, int cell) {
    // Without a preset record there is no grid to test against, so the answer is -1.
    if (!vsSceneWindowValid(s, p, w) || !scenes.presets[s][p]) return -1;
    const VSenceScreen& rec = *scenes.presets[s][p];
    return windowAgainstCell(scenes.wallWin[s][p][w].get(), w, rec.width, rec.height, rec.rows,
                             rec.columns, cell, OwnCell::Tested, Hidden::Tested);
}

int VSServer::checkWhetherOrgWindowIsOverlapSenceScreen(int s, int p, int w, int cell) {
    if (!vsSceneWindowValid(s, p, w) || !scenes.presets[s][p]) return -1;
    const VSenceScreen& rec = *scenes.presets[s][p];
    return windowAgainstCell(scenes.wallWinOrg[s][p][w].get(), w, rec.width, rec.height, rec.rows,
                             rec.columns, cell, OwnCell::Excluded, Hidden::Excluded);
}

int VSServer::checkWhetherOrgWindowIsOverlapSenceScreen_2(int s, int p, int w, int cell) {
    if (!vsSceneWindowValid(s, p, w) || !scenes.presets[s][p]) return -1;
    const VSenceScreen& rec = *scenes.presets[s][p];
    return windowAgainstCell(scenes.wallWinOrg[s][p][w].get(), w, rec.width, rec.height, rec.rows,
                             rec.columns, cell, OwnCell::Excluded, Hidden::Tested);
}

int VSServer::checkWhetherLoadPresetWindowIsOverlapSenceScreen(VWin win, int s, int p, int w,
                                                               int cell) {
    // The window index 0 checks only s and p. The number w is range-checked later, and hidden
    // windows still count.
    if (!vsSceneWindowValid(s, p, 0) || !scenes.presets[s][p]) return -1;
    const VSenceScreen& rec = *scenes.presets[s][p];
    return windowAgainstCell(&win, w, rec.width, rec.height, rec.rows, rec.columns, cell,
                             OwnCell::Excluded, Hidden::Tested);
}

void VSServer::cmdVSSetSenceWinState(int s, int p, int w) {
    if (!vsSceneWindowValid(s, p, w) || !scenes.presets[s][p]) return;
    // The count comes from the preset's grid, so a preset with no cells makes no pass.
    const int n =
        vsGridCells(scenes.presets[s][p]->rows, scenes.presets[s][p]->columns) * VS_CELL_WINDOWS;
    if (n == 0) return;
    // The lambda binds s and p, so the shared pass can call the scene test with two window indices
    // only.
    visibilityPass(scenes.wallWin[s][p], 0, n, w, [this, s, p](int a, int b) {
        return checkWhetherWindowIsOverlapSenceWindow(s, p, a, b);
    });
}

void VSServer::cmdVSSetDisWinState(int s, int p, int w) {
    if (!vsSceneWindowValid(s, p, w)) return;
    // Display windows are grouped per display, like the unicast slots, so only win's block is
    // re-evaluated.
    const int first = VS_CELL_WINDOWS * (w / VS_CELL_WINDOWS);
    visibilityPass(scenes.disWin[s][p], first, VS_CELL_WINDOWS, w, [this, s, p](int a, int b) {
        return checkWhetherDisplayWindowIsOverlapWindow(s, p, a, b);
    });
}
