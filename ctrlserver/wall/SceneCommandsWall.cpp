// Scene video walls: grid, cut edge, decoders in cells, window placement, splits, sources and
// the window list. Every command acts on a scene's current preset unless it says otherwise;
// decoder texts leave through one batch per call. A window of one cell that reaches into a
// neighbour is shown there on the neighbour's window 16, so a cell shows at most one.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/DevServer.h"
#include "wall/VSServer.h"
#include "wall/VSServerArgs.h"
#include "wall/VSServerHelpers.h"
#include "wall/VSServerTexts.h"
#include "wall/VSServerUtil.h"
#include "wall/WallFiles.h"

namespace {

// Longest token a command takes: each reads its words into buffers of 128 or of 256 bytes.
const size_t kToken128Max = 127;
const size_t kToken256Max = 255;

int32_t s32(uint32_t v) {
    return static_cast<int32_t>(v);
}

}  // namespace

// --- helpers over one scene wall ----------------------------------------------------------

namespace {

struct SceneWall {
    VSServer& m;
    int s, p;
    VSenceScreen& rec() const { return *m.scenes.presets[s][p]; }
    int cells() const { return vsGridCells(rec().rows, rec().columns); }
    VWin& win(int w) const { return *m.scenes.wallWin[s][p][w]; }
    VWin& org(int w) const { return *m.scenes.wallWinOrg[s][p][w]; }
    const std::string& ip(int c) const { return rec().screenIP[c]; }
};

std::string winText(int s, int p, int w, const VWin& win) {
    char text[160];
    snprintf(text, sizeof text, "config set sence vs win params %d %d %d %d %d %d %d", s, p, w,
             s32(win.hStart), s32(win.hEnd), s32(win.vStart), s32(win.vEnd));
    return text;
}

}  // namespace

static bool sceneCurrent(VSServer& m, int s, int p) {
    return vsScenePresetValid(s, p) && m.scenes.record[s] && m.scenes.presets[s][p] &&
           m.scenes.record[s]->curPreset == p;
}

// Re-enters the placement with the window's own edges (direct 1, scratch list).
static void replaceSceneWindow(VSServer& m, int s, int p, int w) {
    std::string text = winText(s, p, w, *m.scenes.wallWin[s][p][w]);
    ArrayList<VWin> scratch;
    m.sceneCommands.cmdVSSetSenceWin(&text[0], scratch, 1);
}

bool vsSceneCellCrossed(VSServer& m, int s, int q, int cell, int nOwn) {
    const VSenceScreen& rec = *m.scenes.presets[s][q];
    const int cells = vsGridCells(rec.rows, rec.columns);
    for (int j = 0; j < cells; ++j) {
        const int n =
            std::min(std::max(j == cell ? nOwn : rec.screenSplitnum[j], 0), VS_CELL_WINDOWS);
        for (int k = 0; k < n; ++k)
            if (m.checkWhetherOrgWindowIsOverlapSenceScreen_2(s, q, VS_CELL_WINDOWS * cell + k,
                                                              j) == 0)
                return true;
    }
    for (int w = 0; w < VS_CELL_WINDOWS * cells; ++w)
        if (m.checkWhetherOrgWindowIsOverlapSenceScreen_2(s, q, w, cell) == 0) return true;
    return false;
}

void vsReplaceSceneCell(VSServer& m, int s, int p, int cell, int split) {
    const VSenceScreen& rec = *m.scenes.presets[s][p];
    const VSCellPoint o =
        vsCellOrigin(cell, rec.columns, iSenceRScreenWidth[s], iSenceRScreenHeight[s]);
    m.resetScreenWinSence(s, p, vsWrapInt(o.x), vsWrapInt(o.y), iRScreenWidth, iRScreenHeight,
                          split, VS_CELL_WINDOWS * cell);
    for (int k = 0; k < std::min(std::max(split, 0), VS_CELL_WINDOWS); ++k)
        replaceSceneWindow(m, s, p, VS_CELL_WINDOWS * cell + k);
}

void vsRelayoutScenePreset(VSServer& m, int s, int q) {
    const VSenceScreen& rq = *m.scenes.presets[s][q];
    const int cells = vsGridCells(rq.rows, rq.columns);
    for (int j = 0; j < cells; ++j) {
        const VSCellPoint o =
            vsCellOrigin(j, rq.columns, iSenceRScreenWidth[s], iSenceRScreenHeight[s]);
        m.resetScreenWinSence(s, q, vsWrapInt(o.x), vsWrapInt(o.y), iRScreenWidth, iRScreenHeight,
                              rq.screenSplitnum[j], VS_CELL_WINDOWS * j);
        for (int k = 0; k < VS_CELL_WINDOWS; ++k) m.saveIniWinSence(s, q, VS_CELL_WINDOWS * j + k);
    }
}

// The cell's windows laid out again for its old split and re-placed, so the decoders that
// showed their spill-overs are told what changed.
static void repairSceneCell(VSServer& m, int s, int p, int cell, int oldSplit) {
    if (vsSceneCellCrossed(m, s, p, cell, oldSplit)) vsReplaceSceneCell(m, s, p, cell, oldSplit);
}

// The reset sequence for each table decoder at ip.
static void resetDecoder(VSServer& m, const std::string& ip, VSTextBatch& batch) {
    if (ip.empty()) return;
    ArrayList<Decoder> decoders;
    m.devServer.iGetQelDecoderDevices(decoders);
    for (ArrayListNode<Decoder>* n = decoders.head->next; n && n->data; n = n->next)
        if (n->data->ip == ip) batch.sendAll(ip, vsResetTexts(ip));
}

bool SceneCommands::cmdVSSetSenceScreen(char* cmd, size_t keywordLength, unsigned) {
    std::vector<int> a;
    if (!vsReadNumbers(cmd, keywordLength, kToken128Max, 5, a)) return false;
    const int s = a[0], rows = a[1], columns = a[2];
    if (!vsSceneIndexValid(s) || rows < 1 || rows > 4 || columns < 1 || columns > 4 ||
        !model_.scenes.record[s] || !model_.scenes.presets[s][0])
        return false;
    // Only preset 0's decoders are reset: the first round of the rebuild empties the cells
    // of every preset.
    const VSenceScreen before(model_.scenes.presets[s][0].get());
    const int oldCells = vsGridCells(before.rows, before.columns);
    const VSence scene = *model_.scenes.record[s];
    if (!rebuildScene(s, 1, scene.curPreset, scene.name, scene.picSrc, rows, columns, a[3], a[4],
                      SceneRebuild{true, true, true}))
        return false;
    VSTextBatch batch(model_);
    for (int c = 0; c < oldCells; ++c) resetDecoder(model_, before.screenIP[c], batch);
    return true;
}

bool SceneCommands::cmdVSSetSenceRowColumnCutEdge(char* cmd, size_t keywordLength, unsigned) {
    std::vector<int> a;
    if (!vsReadNumbers(cmd, keywordLength, kToken128Max, 3, a)) return false;
    const int s = a[0], hor = a[1], ver = a[2];
    if (!vsSceneIndexValid(s) || static_cast<unsigned>(hor) > 8 || static_cast<unsigned>(ver) > 8)
        return false;
    for (int p : vsPresets()) {
        if (!model_.scenes.presets[s][p] || !model_.scenes.presetStores[s][p]) continue;
        QelConfig& conf = *model_.scenes.presetStores[s][p];
        conf.WriteInt(VS_KEY_HOR_CUT, hor, false);
        conf.WriteInt(VS_KEY_VER_CUT, ver, true);
    }
    iSenceScreenHorCut[s] = hor;
    iSenceScreenVerCut[s] = ver;
    for (int p : vsPresets()) {
        if (!model_.scenes.presets[s][p]) continue;
        model_.scenes.presets[s][p]->horCut = static_cast<uint8_t>(hor);
        model_.scenes.presets[s][p]->verCut = static_cast<uint8_t>(ver);
    }
    VSTextBatch batch(model_);
    const VSenceScreen& rec = *model_.scenes.presets[s][0];
    for (int c = 0; c < vsGridCells(rec.rows, rec.columns); ++c)
        batch.sendAlways(rec.screenIP[c], vsCutEdgeText(rec.screenIP[c], hor, ver));
    return batch.ok();
}

namespace {

// A decoder taking a cell of scene s's wall: the live-wall cells and the other cells of this
// wall it leaves.
struct CellTake {
    int s, cell;
    const std::string& ip;
    const std::string& name;
    int split;
    const std::vector<int>& liveLeft;
    const std::vector<int>& sceneLeft;
};

// The key files, then the records: the decoder in the cell of every preset, the cells it
// leaves emptied (their scene-wall block files deleted).
void storeCellTake(VSServer& m, const CellTake& t) {
    const int s = t.s;
    for (int i : t.liveLeft) {
        QelConfig& conf = *m.liveWall.store;
        conf.WriteString(vsNumbered(VS_KEY_CELL_IP, i), "", false);
        conf.WriteInt(vsNumbered(VS_KEY_CELL_SPLIT, i), 0, false);
        conf.WriteString(vsNumbered(VS_KEY_CELL_NAME, i), "", true);
    }
    for (int q : vsPresets()) {
        QelConfig& conf = *m.scenes.presetStores[s][q];
        conf.WriteString(vsNumbered(VS_KEY_CELL_IP, t.cell), t.ip, false);
        conf.WriteInt(vsNumbered(VS_KEY_CELL_SPLIT, t.cell), t.split, false);
        conf.WriteString(vsNumbered(VS_KEY_CELL_NAME, t.cell), t.name, false);
        for (int j : t.sceneLeft) {
            conf.WriteString(vsNumbered(VS_KEY_CELL_IP, j), "", false);
            conf.WriteInt(vsNumbered(VS_KEY_CELL_SPLIT, j), 1, false);
            conf.WriteString(vsNumbered(VS_KEY_CELL_NAME, j), "", false);
        }
        conf.Save();
    }

    for (int i : t.liveLeft) {
        m.liveWall.record->ip[i].clear();
        m.liveWall.record->splitnum[i] = 0;
        m.liveWall.record->name[i].clear();
    }
    for (int q : vsPresets()) {
        VSenceScreen& rec = *m.scenes.presets[s][q];
        rec.screenIP[t.cell] = t.ip;
        rec.screenSplitnum[t.cell] = t.split;
        rec.screenName[t.cell] = t.name;
        for (int j : t.sceneLeft) {
            rec.screenIP[j].clear();
            rec.screenSplitnum[j] = 1;
            rec.screenName[j].clear();
            for (int k = 0; k < VS_CELL_WINDOWS; ++k)
                m.removeIniSenceWin(s, q, VS_CELL_WINDOWS * j + k);
        }
    }
}

}  // namespace

bool SceneCommands::cmdVSSetRXSenceScreen(char* cmd, size_t keywordLength, unsigned) {
    std::vector<int> a;
    std::vector<std::string> tokens;
    if (!vsReadNumbers(cmd, keywordLength, kToken128Max, 3, a, &tokens)) return false;
    const int s = a[0], p = a[1], cell = a[2];
    const std::string ip = tokens.size() > 3 ? tokens[3] : std::string();
    if (!sceneCurrent(model_, s, p)) return false;
    SceneWall wall{model_, s, p};
    const int cells = wall.cells();
    // A cell no loop over the grid reaches could never be shown or freed again.
    if (static_cast<unsigned>(cell) >= static_cast<unsigned>(cells)) return false;
    if (ip.empty() || ip.size() > 127) return false;

    ArrayList<Decoder> decoders;
    model_.devServer.iGetQelDecoderDevices(decoders);
    const Decoder* found = nullptr;
    for (ArrayListNode<Decoder>* n = decoders.head->next; n && n->data && !found; n = n->next)
        if (n->data->ip == ip) found = n->data;
    if (!found) return false;
    const std::string name = found->name;
    const int split = found->status;

    VSenceScreen& rec = wall.rec();
    const bool changed = rec.screenIP[cell] != ip;
    const int oldSplit = rec.screenSplitnum[cell];
    // The live-wall cells the decoder leaves, and the other cells of this wall it leaves.
    std::vector<int> liveLeft, sceneLeft;
    if (model_.liveWall.record && model_.liveWall.store)
        for (int i = 0; i < vsGridCells(iScreenRows, iScreenColumns); ++i)
            if (model_.liveWall.record->ip[i] == ip) liveLeft.push_back(i);
    for (int j = 0; j < cells; ++j)
        if (j != cell && rec.screenIP[j] == ip) sceneLeft.push_back(j);

    storeCellTake(model_, CellTake{s, cell, ip, name, split, liveLeft, sceneLeft});

    for (int q : vsPresets()) {
        if (q == p) {
            repairSceneCell(model_, s, p, cell, oldSplit);
            continue;
        }
        if (vsSceneCellCrossed(model_, s, q, cell,
                               model_.scenes.presets[s][q]->screenSplitnum[cell]))
            vsRelayoutScenePreset(model_, s, q);
    }

    VSTextBatch batch(model_);
    batch.sendAlways(ip, vsSplitText(ip, split, 0));
    batch.sendAlways(ip, vsRxDisplayIpText(ip));
    const VSenceScreen& r0 = *model_.scenes.presets[s][0];
    const int first = VS_CELL_WINDOWS * cell;
    const VSCellPoint o =
        vsCellOrigin(cell, r0.columns, iSenceRScreenWidth[s], iSenceRScreenHeight[s]);
    const int x0 = vsWrapInt(o.x), y0 = vsWrapInt(o.y);
    for (int q : vsPresets()) {
        model_.createScreenWinSence(s, q, x0, y0, iRScreenWidth, iRScreenHeight, split, first);
        model_.createScreenWinPosSence(s, q, x0, y0, iRScreenWidth, iRScreenHeight, split, first);
        for (int k = 0; k < VS_CELL_WINDOWS; ++k) model_.saveIniWinSence(s, q, first + k);
    }
    batch.sendAlways(ip, vsCutEdgeText(ip, r0.horCut, r0.verCut));
    for (int k = 0; k < VS_CELL_WINDOWS; ++k) {
        const int w = first + k;
        // Only the current preset takes the placement; the others are refused unchanged.
        if (k < split) replaceSceneWindow(model_, s, p, w);
        if (changed) {
            batch.sendAlways(ip, vsUrlText(ip, k, VS_UNUSED_WINDOW));
            for (int q : vsPresets())
                for (VWin* rw : {model_.scenes.wallWin[s][q][w].get(),
                                 model_.scenes.wallWinOrg[s][q][w].get()}) {
                    rw->url.clear();
                    rw->name.clear();
                }
        }
    }
    for (int k = 0; k < VS_CELL_WINDOWS; ++k)
        for (int q : vsPresets()) model_.saveIniWinSence(s, q, first + k);
    return batch.ok();
}

bool SceneCommands::cmdVSDelSenceScreen(char* cmd, size_t keywordLength, unsigned) {
    std::vector<int> a;
    if (!vsReadNumbers(cmd, keywordLength, kToken256Max, 1, a)) return false;
    const int s = a[0];
    if (!vsSceneValid(model_, s) || !model_.scenes.presets[s][0]) return false;
    const VSenceScreen before(model_.scenes.presets[s][0].get());
    const int oldCells = vsGridCells(before.rows, before.columns);
    const VSence scene = *model_.scenes.record[s];
    if (!rebuildScene(s, 1, scene.curPreset, scene.name, scene.picSrc, 2, 2, 2, 2,
                      SceneRebuild{false, true, true}))
        return false;
    VSTextBatch batch(model_);
    for (int c = 0; c < oldCells; ++c) resetDecoder(model_, before.screenIP[c], batch);
    return true;
}

int SceneCommands::cmdVSGetSenceScreen(char* cmd, size_t keywordLength,
                                       ArrayList<VSenceScreen>& list, unsigned) {
    std::vector<int> a;
    std::vector<std::string> tokens;
    if (!vsReadNumbers(cmd, keywordLength, kToken256Max, 2, a, &tokens) || tokens.empty())
        return -1;
    if (!vsScenePresetValid(a[0], a[1]) || !model_.scenes.presets[a[0]][a[1]]) return -1;
    list.add(new VSenceScreen(model_.scenes.presets[a[0]][a[1]].get()));
    return 1;
}

// --- windows ------------------------------------------------------------------------------

namespace {

// Kept: an edge within 31 pixels of a cell border snaps onto it, as stored scenes were made.
long long snapStart(long long v, long long size) {
    return v % size >= size - 31 ? (v / size + 1) * size : v;
}
long long snapEnd(long long v, long long size) {
    const long long r = v % size;
    return r >= 1 && r <= 31 ? (v / size) * size : v;
}

// The decoder texts of a placement of window w: what stopped and began spilling, what was
// hidden and shown, and w's part on every cell it covers.
void scenePlacementTexts(VSServer& m, const SceneWall& wall, int w, unsigned direct,
                         VSTextBatch& batch) {
    const int cells = wall.cells();
    const int n = cells * VS_CELL_WINDOWS;
    const int s = wall.s, p = wall.p;
    auto now = [&](int k, int j) {
        return m.checkWhetherWindowIsOverlapSenceScreen(s, p, k, j) == 0;
    };
    auto before = [&](int k, int j) {
        return m.checkWhetherOrgWindowIsOverlapSenceScreen(s, p, k, j) == 0;
    };
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < cells; ++j)
            if (before(k, j) && !now(k, j))
                batch.send(wall.ip(j), vsDisplayText(wall.ip(j), VS_SPILL_WINDOW, false));
    for (int k = 0; k < n; ++k)
        if (wall.org(k).visible && !wall.win(k).visible)
            batch.send(wall.ip(k / VS_CELL_WINDOWS),
                       vsDisplayText(wall.ip(k / VS_CELL_WINDOWS), k % VS_CELL_WINDOWS, false));
    std::vector<bool> marked(n, false);
    bool anyMarked = false;
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < cells; ++j) {
            if (before(k, j) || !now(k, j)) continue;
            batch.send(wall.ip(j), vsUrlText(wall.ip(j), VS_SPILL_WINDOW, wall.org(k).url));
            batch.send(wall.ip(j), vsDisplayText(wall.ip(j), VS_SPILL_WINDOW, true));
            marked[k] = anyMarked = true;
        }
    const int seconds = direct ? NORMAL_HIDE_SECONDS : NORMAL_HIDE_SECONDS_LONG;
    for (int k = 0; k < n; ++k) {
        if (!marked[k]) continue;
        for (int j = 0; j < cells; ++j) {
            // The own cell's hide ends with a blank and a newline, the spill-over one not.
            if (j == k / VS_CELL_WINDOWS) {
                std::string text = vsNormalHideText(wall.ip(j), k % VS_CELL_WINDOWS, seconds);
                if (!text.empty() && text.size() + 2 <= static_cast<size_t>(VS_TEXT_MAX))
                    text += " \n";
                else
                    text.clear();
                batch.send(wall.ip(j), text);
            } else if (now(k, j)) {
                batch.send(wall.ip(j), vsNormalHideText(wall.ip(j), VS_SPILL_WINDOW, seconds));
            }
        }
    }
    for (int k = 0; k < n; ++k)
        if (!wall.org(k).visible && wall.win(k).visible)
            batch.send(wall.ip(k / VS_CELL_WINDOWS),
                       vsDisplayText(wall.ip(k / VS_CELL_WINDOWS), k % VS_CELL_WINDOWS, true));

    const VWin& mv = wall.win(w);
    const long long h0 = s32(mv.hStart), h1 = s32(mv.hEnd), v0 = s32(mv.vStart), v1 = s32(mv.vEnd);
    const long long width = h1 - h0, height = v1 - v0;
    const VSenceScreen& rec = wall.rec();
    const long long cw = rec.width / rec.columns, ch = rec.height / rec.rows;
    for (int j = 0; j < cells && width > 0 && height > 0; ++j) {
        const bool own = j == w / VS_CELL_WINDOWS;
        if (!own && !now(w, j)) continue;
        const VSCellPoint o = vsCellOrigin(j, rec.columns, cw, ch);
        const long long cx = o.x, cy = o.y;
        long long xs = std::max(h0 - cx, 0LL), xe = std::min(h1 - cx, cw);
        long long ys = std::max(v0 - cy, 0LL), ye = std::min(v1 - cy, ch);
        if (xs >= xe) xs = 0;
        if (ys >= ye) ys = 0;
        batch.send(wall.ip(j), vsVideoText(wall.ip(j), own ? w % VS_CELL_WINDOWS : VS_SPILL_WINDOW,
                                           vsWrapInt(xs), vsWrapInt(xe), vsWrapInt(ys),
                                           vsWrapInt(ye), vsWrapInt((xs + cx - h0) * 100 / width),
                                           vsWrapInt((xe + cx - h0) * 100 / width),
                                           vsWrapInt((ys + cy - v0) * 100 / height),
                                           vsWrapInt((ye + cy - v0) * 100 / height)));
    }
    if (anyMarked)
        batch.sendAlways("255.255.255.255",
                         vsMulHideText(direct ? MUL_HIDE_SECONDS_WIN : MUL_HIDE_SECONDS_LONG));
}

}  // namespace

int SceneCommands::cmdVSSetSenceWin(char* cmd, size_t keywordLength, ArrayList<VWin>& list,
                                    unsigned direct) {
    std::vector<int> a;
    if (!vsReadNumbers(cmd, keywordLength, kToken256Max, 7, a)) return -1;
    const int s = a[0], p = a[1], w = a[2];
    if (!sceneCurrent(model_, s, p)) return -1;
    if (w < 0 || w >= VS_WALL_WINDOWS || a[4] <= a[3] || a[6] <= a[5]) {
        printf("window params wrong!\n");
        return -1;
    }
    const long long cw = iSenceRScreenWidth[s], ch = iSenceRScreenHeight[s];
    if (cw <= 0 || ch <= 0) return -1;
    SceneWall wall{model_, s, p};
    const int cells = wall.cells();
    const int n = VS_CELL_WINDOWS * cells;

    VWin& mv = wall.win(w);
    mv.win = static_cast<uint8_t>(w);
    mv.layer = 0;
    mv.visible = 1;
    mv.hStart = static_cast<uint32_t>(snapStart(a[3], cw));
    mv.vStart = static_cast<uint32_t>(snapStart(a[5], ch));
    mv.hEnd = static_cast<uint32_t>(snapEnd(a[4], cw));
    mv.vEnd = static_cast<uint32_t>(snapEnd(a[6], ch));

    // A window of a missing cell, one that does not reach its own cell (a snap to no width
    // included), or one that would give a cell a second window of another cell is undone.
    bool undo =
        w >= n || model_.checkWhetherWindowIsJumpOutSenceScreen(s, p, w, w / VS_CELL_WINDOWS) < 0;
    for (int j = 0; j < cells && !undo; ++j) {
        if (j == w / VS_CELL_WINDOWS ||
            model_.checkWhetherWindowIsOverlapSenceScreen(s, p, w, j) != 0)
            continue;
        for (int k = 0; k < n && !undo; ++k)
            undo = k != w && model_.checkWhetherWindowIsOverlapSenceScreen(s, p, k, j) == 0;
    }
    if (undo) {
        VWin* copy = new VWin(wall.org(w));
        copy->win = static_cast<uint8_t>(w);
        list.add(copy);
        mv = wall.org(w);
        return 1;
    }

    model_.cmdVSSetSenceWinState(s, p, w);
    VSTextBatch batch(model_);
    scenePlacementTexts(model_, wall, w, direct, batch);

    const int changedCount =
        vsStampWindows(model_.scenes.wallWin[s][p], model_.scenes.wallWinOrg[s][p], 0, n, w, list,
                       [&](int k) { model_.saveIniWinSence(s, p, k); });
    return batch.ok() ? changedCount : -1;
}

bool SceneCommands::cmdVSSetSenceSplit(char* cmd, size_t keywordLength, unsigned direct) {
    std::vector<int> a;
    if (!vsReadNumbers(cmd, keywordLength, kToken256Max, 5, a)) return false;
    const int s = a[0], p = a[1], cell = a[2], split = a[3];
    if (!sceneCurrent(model_, s, p)) return false;
    SceneWall wall{model_, s, p};
    VSenceScreen& rec = wall.rec();
    const int cells = wall.cells();
    if (!vsSplitValid(split) || a[4] != 0) return false;
    if (cell != VS_ALL_CELLS && static_cast<unsigned>(cell) >= static_cast<unsigned>(cells))
        return false;

    QelConfig& conf = *model_.scenes.presetStores[s][p];
    // Every cell records its split, so a restart lays the cells out as the decoders are.
    for (int j = 0; j < cells; ++j)
        if (cell == VS_ALL_CELLS || j == cell)
            conf.WriteInt(vsNumbered(VS_KEY_CELL_SPLIT, j), split, false);
    for (int q : vsPresets()) {
        QelConfig& cq = *model_.scenes.presetStores[s][q];
        const VSenceScreen& rq = *model_.scenes.presets[s][q];
        cq.WriteInt(VS_KEY_DIS_WIDTH, static_cast<int>(rq.disWidth), false);
        cq.WriteInt(VS_KEY_DIS_HEIGHT, static_cast<int>(rq.disHeight), false);
        for (int d = 0; d < WALL_CELLS; ++d) {
            cq.WriteString(vsNumbered(VS_KEY_DIS_IP, d), rq.disIP[d], false);
            cq.WriteInt(vsNumbered(VS_KEY_DIS_SPLIT, d), rq.disSplitnum[d], false);
            cq.WriteString(vsNumbered(VS_KEY_DIS_NAME, d), rq.disName[d], false);
        }
        cq.Save();
    }
    const int oldSplit = cell == VS_ALL_CELLS ? 0 : rec.screenSplitnum[cell];
    for (int j = 0; j < cells; ++j)
        if (cell == VS_ALL_CELLS || j == cell) rec.screenSplitnum[j] = split;
    model_.senceSpareWin[s].win = VS_WALL_WINDOWS;
    model_.senceSpareWin[s].used = 0;

    const int cellW = static_cast<int>(rec.width / std::max<int>(rec.columns, 1));
    const int cellH = static_cast<int>(rec.height / std::max<int>(rec.rows, 1));
    auto origin = [&](int j, int& x, int& y) {
        const VSCellPoint o = vsCellOrigin(j, rec.columns, cellW, cellH);
        x = vsWrapInt(o.x);
        y = vsWrapInt(o.y);
    };
    VSTextBatch batch(model_);
    int x, y;
    if (cell == VS_ALL_CELLS) {
        for (int j = 0; j < cells; ++j) {
            batch.sendAlways(wall.ip(j), vsSplitText(wall.ip(j), split, 0));
            origin(j, x, y);
            model_.createScreenWinSence(s, p, x, y, cellW, cellH, split, VS_CELL_WINDOWS * j);
            model_.createScreenWinPosSence(s, p, x, y, cellW, cellH, split, VS_CELL_WINDOWS * j);
        }
        for (int w = 0; w < VS_CELL_WINDOWS * cells; ++w) model_.saveIniWinSence(s, p, w);
        return batch.ok();
    }
    const std::string ip = wall.ip(cell);
    if (direct == 1) {
        repairSceneCell(model_, s, p, cell, oldSplit);
        batch.sendAlways(ip, vsSplitText(ip, split, 0));
    } else {
        batch.sendAlways(ip, vsSplitUndisText(ip, split, 0));
    }
    origin(cell, x, y);
    const int first = VS_CELL_WINDOWS * cell;
    model_.createScreenWinSence(s, p, x, y, cellW, cellH, split, first);
    model_.createScreenWinPosSence(s, p, x, y, cellW, cellH, split, first);
    for (int k = 0; k < VS_CELL_WINDOWS; ++k) model_.saveIniWinSence(s, p, first + k);
    if (direct == 1)
        for (int k = 0; k < split; ++k) replaceSceneWindow(model_, s, p, first + k);
    return batch.ok();
}

bool SceneCommands::cmdVSSetSenceUrl(char* cmd, size_t keywordLength, unsigned) {
    std::vector<int> a;
    std::vector<std::string> tokens;
    if (!vsReadNumbers(cmd, keywordLength, kToken256Max, 3, a, &tokens)) return false;
    const int s = a[0], p = a[1], w = a[2];
    if (!sceneCurrent(model_, s, p)) return false;
    if (w < 0) {
        model_.envir() << "wrong iWinID is " << w << "!\n";
        return false;
    }
    if (w >= VS_WALL_WINDOWS) return false;
    const std::string kind = tokens.size() > 3 ? tokens[3] : "";
    const std::string addr = tokens.size() > 4 ? tokens[4] : "";
    ArrayList<Encoder> sources;
    if (kind.find("esource") != std::string::npos)
        model_.devServer.iGetQelEncoderDevices(sources);
    else
        model_.devServer.iGetQelIPSource(sources);
    Encoder* found = nullptr;
    for (ArrayListNode<Encoder>* n = sources.head->next; n && n->data && !found; n = n->next)
        if (n->data->ip == addr) found = n->data;
    if (!found) return false;
    std::string url = found->getUrl(0);
    if (url.empty()) url = found->ip;
    // The window block holds 127 bytes of url; a longer one would come back cut.
    if (url.size() > 127) return false;

    SceneWall wall{model_, s, p};
    VSTextBatch batch(model_);
    bool spill = false;
    for (int j = 0; j < wall.cells(); ++j) {
        if (j == w / VS_CELL_WINDOWS) {
            batch.sendAlways(wall.ip(j), vsUrlText(wall.ip(j), w % VS_CELL_WINDOWS, url));
        } else if (model_.checkWhetherWindowIsOverlapSenceScreen(s, p, w, j) == 0) {
            batch.sendAlways(wall.ip(j), vsUrlText(wall.ip(j), VS_SPILL_WINDOW, url));
            spill = true;
        }
    }
    if (spill) batch.sendAlways("255.255.255.255", vsMulHideText(MUL_HIDE_SECONDS));
    for (VWin* rw : {&wall.win(w), &wall.org(w)}) {
        rw->url = url;
        rw->name = found->name;
    }
    model_.saveIniWinSence(s, p, w);
    return batch.ok();
}

int SceneCommands::cmdVSGetSenceWins(char* cmd, size_t keywordLength, ArrayList<VWin>& list,
                                     unsigned) {
    std::vector<int> a;
    if (!vsReadNumbers(cmd, keywordLength, kToken128Max, 2, a)) return -1;
    const int s = a[0], p = a[1];
    if (!vsScenePresetValid(s, p) || !model_.scenes.presets[s][p]) return -1;
    const VSenceScreen& rec = *model_.scenes.presets[s][p];
    const int cells = vsGridCells(rec.rows, rec.columns);
    if (cells == 0) return -1;
    int listed = 0;
    for (int j = 0; j < cells; ++j) {
        if (rec.screenIP[j].empty()) continue;
        ++listed;
        for (int k = 0; k < VS_CELL_WINDOWS; ++k) {
            VWin* copy = new VWin(*model_.scenes.wallWin[s][p][VS_CELL_WINDOWS * j + k]);
            copy->win = static_cast<uint8_t>(VS_CELL_WINDOWS * j + k);
            list.add(copy);
        }
    }
    return listed ? listed : -1;
}

// --- the same handlers on a whole command text ------------------------------------------

bool SceneCommands::cmdVSSetSenceScreen(char* cmd, unsigned direct) {
    return cmdVSSetSenceScreen(cmd, vsKeywordLength(cmd), direct);
}

bool SceneCommands::cmdVSSetSenceRowColumnCutEdge(char* cmd, unsigned direct) {
    return cmdVSSetSenceRowColumnCutEdge(cmd, vsKeywordLength(cmd), direct);
}

bool SceneCommands::cmdVSSetRXSenceScreen(char* cmd, unsigned direct) {
    return cmdVSSetRXSenceScreen(cmd, vsKeywordLength(cmd), direct);
}

bool SceneCommands::cmdVSDelSenceScreen(char* cmd, unsigned direct) {
    return cmdVSDelSenceScreen(cmd, vsKeywordLength(cmd), direct);
}

int SceneCommands::cmdVSGetSenceScreen(char* cmd, ArrayList<VSenceScreen>& list, unsigned direct) {
    return cmdVSGetSenceScreen(cmd, vsKeywordLength(cmd), list, direct);
}

int SceneCommands::cmdVSSetSenceWin(char* cmd, ArrayList<VWin>& list, unsigned direct) {
    return cmdVSSetSenceWin(cmd, vsKeywordLength(cmd), list, direct);
}

bool SceneCommands::cmdVSSetSenceSplit(char* cmd, unsigned direct) {
    return cmdVSSetSenceSplit(cmd, vsKeywordLength(cmd), direct);
}

bool SceneCommands::cmdVSSetSenceUrl(char* cmd, unsigned direct) {
    return cmdVSSetSenceUrl(cmd, vsKeywordLength(cmd), direct);
}

int SceneCommands::cmdVSGetSenceWins(char* cmd, ArrayList<VWin>& list, unsigned direct) {
    return cmdVSGetSenceWins(cmd, vsKeywordLength(cmd), list, direct);
}
