// Loading and recalling a scene preset: the preset becomes the scene's current one and its
// decoders are brought to its layout. What changes against the preset that was current is
// hidden first; the scene split and window handlers are re-entered to place the windows, and
// every window's source is sent. A recall then copies the scene into the live wall and the
// first 16 unicast slots, with their files; that copy sends nothing.
//
// The decoders receive the texts queued here and those of the re-entered handlers in the
// order the steps run. No text goes to a cell or display without a decoder.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/DevServer.h"
#include "wall/VSServer.h"
#include "wall/VSServerHelpers.h"
#include "wall/DecoderReplay.h"
#include "wall/VSServerTexts.h"
#include "wall/VSServerUtil.h"
#include "wall/WallFiles.h"

namespace {

const size_t kPresetTokenMax = 127;

// Reads scene and preset from cmd, behind its keyword.
bool readPresetArgs(const char* cmd, size_t keywordLength, int& s, int& p) {
    std::string copy(cmd ? cmd : "");
    std::vector<std::string> tokens;
    if (!vsCommandTokens(&copy[0], keywordLength, kPresetTokenMax, tokens)) return false;
    if (!vsTokenIntAt(tokens, 0, s) || !vsTokenIntAt(tokens, 1, p)) return false;
    return vsScenePresetValid(s, p);
}

// 1. The current preset, in memory and in the scene's three key files.
void storeCurrentPreset(VSServer& m, int s, int p, bool recall) {
    m.scenes.record[s]->curPreset = static_cast<uint8_t>(p);
    iSenceScreenCurPreset[s] = p;
    if (recall) iSenceCurrent = s;
    for (int k : vsPresets())
        if (!m.scenes.presetStores[s][k] ||
            !m.scenes.presetStores[s][k]->WriteInt(VS_KEY_SCENE_CUR_PRESET, p, true))
            m.envir() << "scene " << s << ": current preset not written to preset file " << k
                      << "\n";
}

// 8. The stored windows back into the scene wall (the org records are copies of their own).
void restorePresetWallWindows(VSServer& m, int s, int p, const VSenceScreen& rec,
                              const std::vector<VWin>& wall) {
    for (int w = 0; w < static_cast<int>(wall.size()); ++w) {
        if (rec.screenIP[w / VS_CELL_WINDOWS].empty()) continue;
        if (!m.scenes.wallWin[s][p][w] || !m.scenes.wallWinOrg[s][p][w]) continue;
        *m.scenes.wallWin[s][p][w] = wall[w];
        *m.scenes.wallWinOrg[s][p][w] = wall[w];
        m.saveIniWinSence(s, p, w);
    }
}

}  // namespace

// 2. The working copy of one load or recall: the preset's record and windows as stored (the
// re-entered handlers rewrite the live records of (s, p)), judged against the preset that was
// current.
struct PresetCommands::PresetRun {
    PresetRun(const VSServer& m, int scene, int preset, int current)
        : s(scene),
          p(preset),
          old(current),
          rec(m.scenes.presets[s][p].get()),
          before(*m.scenes.presets[s][old]),
          cells(vsGridCells(rec.rows, rec.columns)),
          n(VS_CELL_WINDOWS * cells),
          wall(static_cast<size_t>(n)),
          dis(VS_WALL_WINDOWS) {
        for (int w = 0; w < n; ++w)
            if (m.scenes.wallWin[s][p][w]) wall[w] = *m.scenes.wallWin[s][p][w];
        for (int w = 0; w < VS_WALL_WINDOWS; ++w)
            if (m.scenes.disWin[s][p][w]) dis[w] = *m.scenes.disWin[s][p][w];
    }
    // Whether scene-wall window w (display window w) shows differently from the preset that
    // was current.
    bool wallChanged(const VSServer& m, int w) const {
        const VWin* o = m.scenes.wallWin[s][old][w].get();
        return !o || vsShownDiffers(wall[w], *o, false);
    }
    bool disChanged(const VSServer& m, int w) const {
        const VWin* o = m.scenes.disWin[s][old][w].get();
        return !o || vsShownDiffers(dis[w], *o, true);
    }
    const std::string& cellIp(int c) const { return rec.screenIP[c]; }
    // Whether the load tells cell c's (display d's) decoder a new split: its split differs
    // from the preset that was current.
    bool cellSplitSent(int c) const {
        return !rec.screenIP[c].empty() && rec.screenSplitnum[c] != before.screenSplitnum[c];
    }
    bool displaySplitSent(int d) const {
        return !rec.disIP[d].empty() && rec.disSplitnum[d] != before.disSplitnum[d];
    }

    const int s, p, old;
    const VSenceScreen rec;
    const VSenceScreen& before;
    const int cells, n;
    std::vector<VWin> wall, dis;
    ArrayList<VWin> scratch;
};

int PresetCommands::updateDecoderSplit(const std::string& ip, const std::string& name, int split) {
    ArrayList<Decoder> decoders;
    model_.devServer.iGetQelDecoderDevices(decoders);
    for (ArrayListNode<Decoder>* n = decoders.head->next; n && n->data; n = n->next) {
        if (n->data->ip != ip || n->data->status == split) continue;
        model_.devServer.iUpdateQelDevice(1, ip, name, split);
        return 1;
    }
    return 0;
}

PresetApply PresetCommands::cmdVSLoadSencePreset(char* cmd, unsigned direct) {
    return cmdVSLoadSencePreset(cmd, vsKeywordLength(cmd), direct);
}

PresetApply PresetCommands::cmdVSRecallSencePreset(char* cmd, unsigned direct) {
    return cmdVSRecallSencePreset(cmd, vsKeywordLength(cmd), direct);
}

PresetApply PresetCommands::cmdVSLoadSencePreset(char* cmd, size_t keywordLength, unsigned) {
    return applyPreset(cmd, keywordLength, false);
}

PresetApply PresetCommands::cmdVSRecallSencePreset(char* cmd, size_t keywordLength, unsigned) {
    return applyPreset(cmd, keywordLength, true);
}

PresetApply PresetCommands::applyPreset(char* cmd, size_t keywordLength, bool recall) {
    int s = 0, p = 0;
    if (!readPresetArgs(cmd, keywordLength, s, p)) return PresetApply::Refused;
    if (!model_.scenes.record[s]) return PresetApply::Refused;
    for (int k : vsPresets())
        if (!model_.scenes.presets[s][k]) return PresetApply::Refused;
    const int old =
        model_.scenes.record[s]->curPreset < VS_PRESETS ? model_.scenes.record[s]->curPreset : 0;
    if (!recall && p == old) return PresetApply::AlreadyCurrent;

    storeCurrentPreset(model_, s, p, recall);
    PresetRun run(model_, s, p, old);
    hidePresetChanges(run);
    restorePresetWallWindows(model_, s, p, run.rec, run.wall);
    replayPresetWall(run);
    replayPresetDisplays(run);
    if (recall) {
        recallIntoLive(run.rec, run.wall, run.dis);
        return PresetApply::Applied;
    }
    updatePresetDecoders(run);
    return PresetApply::Applied;
}

void PresetCommands::hidePresetChanges(PresetRun& run) {
    const VSenceScreen& rec = run.rec;
    const VSenceScreen& before = run.before;
    // 3. Hide the changing windows of cells whose split stays.
    for (int i = 0; i < run.cells; ++i) {
        if (run.cellIp(i).empty() || rec.screenSplitnum[i] != before.screenSplitnum[i]) continue;
        for (int k = 0; k < VS_CELL_WINDOWS; ++k) {
            if (!run.wallChanged(model_, VS_CELL_WINDOWS * i + k)) continue;
            model_.replay.replayDisplayOff(run.cellIp(i), k);
            model_.replay.replayHide(run.cellIp(i), k, NORMAL_HIDE_SECONDS_LONG);
        }
    }
    // 4. New splits.
    for (int i = 0; i < run.cells; ++i) {
        if (run.cellIp(i).empty() || rec.screenSplitnum[i] == before.screenSplitnum[i]) continue;
        std::string t = vsFormatText("config set sence vs split params %d %d %d %d %d \n", run.s,
                                     run.p, i, rec.screenSplitnum[i], 0);
        model_.sceneCommands.cmdVSSetSenceSplit(&t[0], 0);
    }
    // 5. Window 16 of the other cells a changing window reaches, or reached.
    for (int w = 0; w < run.n; ++w) {
        const int c = w / VS_CELL_WINDOWS;
        if (run.cellIp(c).empty() || !run.wallChanged(model_, w)) continue;
        for (int j = 0; j < run.cells; ++j) {
            if (j == c) continue;
            if (model_.checkWhetherWindowIsOverlapSenceScreen(run.s, run.p, w, j) == 0)
                model_.replay.replayHide(run.cellIp(j), VS_SPILL_WINDOW, NORMAL_HIDE_SECONDS_LONG);
            else if (model_.checkWhetherLoadPresetWindowIsOverlapSenceScreen(run.wall[w], run.s,
                                                                             run.p, w, j) == 0)
                model_.replay.replayDisplayOff(run.cellIp(j), VS_SPILL_WINDOW);
        }
    }
    // 6. Display screens: a new split, or hides for the changing windows.
    for (int i = 0; i < WALL_CELLS; ++i) {
        const std::string& ip = rec.disIP[i];
        if (ip.empty()) continue;
        if (rec.disSplitnum[i] != before.disSplitnum[i]) {
            model_.replay.replayText(ip, vsFormatText("config set split params %s %d %d",
                                                      ip.c_str(), rec.disSplitnum[i], 0));
            continue;
        }
        for (int w = VS_CELL_WINDOWS * i; w < VS_CELL_WINDOWS * (i + 1); ++w) {
            if (!run.disChanged(model_, w)) continue;
            model_.replay.replayDisplayOff(ip, w % VS_CELL_WINDOWS);
            model_.replay.replayHide(ip, w % VS_CELL_WINDOWS, NORMAL_HIDE_SECONDS_LONG);
        }
    }
    // 7.
    model_.replay.replayAllHide(MUL_HIDE_SECONDS_LONG);
}

void PresetCommands::replayPresetWall(PresetRun& run) {
    const std::vector<VWin>& wall = run.wall;
    // 9. Wall sources: every window on its own cell, and on window 16 of each cell it reaches.
    for (int w = 0; w < run.n; ++w) {
        const int c = w / VS_CELL_WINDOWS;
        if (run.cellIp(c).empty()) continue;
        for (int j = 0; j < run.cells; ++j) {
            if (j == c)
                model_.replay.replaySource(run.cellIp(c), w % VS_CELL_WINDOWS, wall[w]);
            else if (model_.checkWhetherWindowIsOverlapSenceScreen(run.s, run.p, w, j) == 0)
                model_.replay.replaySource(run.cellIp(j), VS_SPILL_WINDOW, wall[w]);
        }
    }
    // 10.
    model_.replay.replayAllHide(MUL_HIDE_SECONDS_LONG);
    // 11. Wall windows placed again.
    for (int w = 0; w < run.n; ++w) {
        if (run.cellIp(w / VS_CELL_WINDOWS).empty() || wall[w].used != 1 || wall[w].visible != 1)
            continue;
        std::string t =
            vsFormatText("config set sence vs win params %d %d %d %d %d %d %d", run.s, run.p, w,
                         static_cast<int>(wall[w].hStart), static_cast<int>(wall[w].hEnd),
                         static_cast<int>(wall[w].vStart), static_cast<int>(wall[w].vEnd));
        model_.sceneCommands.cmdVSSetSenceWin(&t[0], run.scratch, 0);
    }
    // 12.
    model_.replay.replayAllHide(MUL_HIDE_SECONDS_LONG);
}

void PresetCommands::replayPresetDisplays(PresetRun& run) {
    const VSenceScreen& rec = run.rec;
    const std::vector<VWin>& dis = run.dis;
    // 13. Display sources.
    for (int w = 0; w < VS_WALL_WINDOWS; ++w)
        model_.replay.replaySource(rec.disIP[w / VS_CELL_WINDOWS], w % VS_CELL_WINDOWS, dis[w]);
    // 14. Display windows placed again.
    for (int w = 0; w < VS_WALL_WINDOWS; ++w) {
        if (rec.disIP[w / VS_CELL_WINDOWS].empty() || dis[w].used != 1 || dis[w].visible != 1)
            continue;
        std::string t =
            vsFormatText("config set sence display win params %d %d %d %d %d %d %d %d", run.s,
                         run.p, w / VS_CELL_WINDOWS, w % VS_CELL_WINDOWS,
                         static_cast<int>(dis[w].hStart), static_cast<int>(dis[w].hEnd),
                         static_cast<int>(dis[w].vStart), static_cast<int>(dis[w].vEnd));
        model_.sceneCommands.cmdVSSetDisWin(&t[0], run.scratch, 1);
    }
    // 15.
    model_.replay.replayAllHide(MUL_HIDE_SECONDS);
}

// 16. Decoder records of the cells and displays whose split count changed. Only a decoder the
// load told a new split takes it: a decoder whose split the load left alone (its preset split
// did not change, though the live wall gave it another since) keeps its split in the table as
// on the screen. A live-wall cell or a unicast slot of a decoder told a new split is laid out
// for it, so that the live wall, the unicast screens, the decoder table and the decoder agree,
// now and after a restart.
void PresetCommands::updatePresetDecoders(const PresetRun& run) {
    const VSenceScreen& rec = run.rec;
    std::vector<std::pair<std::string, int>> told;
    bool changed = false;
    for (int i = 0; i < run.cells; ++i) {
        if (!run.cellSplitSent(i)) continue;
        told.emplace_back(rec.screenIP[i], rec.screenSplitnum[i]);
        if (updateDecoderSplit(rec.screenIP[i], rec.screenName[i], rec.screenSplitnum[i]))
            changed = true;
    }
    for (int i = 0; i < WALL_CELLS; ++i) {
        if (!run.displaySplitSent(i)) continue;
        told.emplace_back(rec.disIP[i], rec.disSplitnum[i]);
        if (updateDecoderSplit(rec.disIP[i], rec.disName[i], rec.disSplitnum[i])) changed = true;
    }
    if (changed) model_.devServer.blNewSaveQelDeviceToConfig(1);
    if (!model_.liveWall.record) return;
    VScreen& live = *model_.liveWall.record;
    bool relaid = false;
    for (const auto& t : told) {
        for (int k = 0; k < model_.liveWallCells(); ++k) {
            if (live.ip[k] != t.first || live.splitnum[k] == t.second) continue;
            live.splitnum[k] = t.second;
            int x, y, w, h;
            model_.wallCellRect(k, x, y, w, h);
            model_.createScreenWin(x, y, w, h, t.second, VS_CELL_WINDOWS * k);
            model_.createScreenWinPos(x, y, w, h, t.second, VS_CELL_WINDOWS * k);
            for (int j = 0; j < VS_CELL_WINDOWS; ++j) model_.saveIniWin(VS_CELL_WINDOWS * k + j);
            relaid = true;
        }
    }
    if (relaid) model_.liveWall.write(true);
    if (!model_.unicast.record || !model_.unicast.store) return;
    for (const auto& t : told) {
        for (int k = 0; k < UNICAST_SLOTS; ++k) {
            if (model_.unicast.record->ip[k] != t.first ||
                model_.unicast.record->splitnum[k] == t.second)
                continue;
            model_.unicast.record->splitnum[k] = t.second;
            model_.unicast.writeSlotKeys(k, false);
            const int first = VS_CELL_WINDOWS * k;
            model_.createUnicastWin(0, 0, iRScreenWidth, iRScreenHeight, t.second, first);
            model_.createUnicastWinPos(0, 0, iRScreenWidth, iRScreenHeight, t.second, first);
            for (int j = 0; j < VS_CELL_WINDOWS; ++j) model_.saveIniUniWin(first + j);
        }
    }
}

void PresetCommands::recallIntoLive(const VSenceScreen& rec, const std::vector<VWin>& wall,
                                    const std::vector<VWin>& dis) {
    if (!model_.liveWall.record || !model_.unicast.record) return;
    const bool wallDecoders = recallWall(rec, wall);
    const bool displayDecoders = recallDisplays(rec, dis);
    if (wallDecoders || displayDecoders) model_.devServer.blNewSaveQelDeviceToConfig(1);
}

bool PresetCommands::recallWall(const VSenceScreen& rec, const std::vector<VWin>& wall) {
    const int cells = vsGridCells(rec.rows, rec.columns);
    const int rows = rec.rows, columns = rec.columns;
    bool changed = false;

    // The live wall takes the scene's grid, globals included: the live-wall handlers read
    // those.
    model_.setLiveWallGrid(vsLiveWallGrid(rows, columns, rec.horCut, rec.verCut));
    VScreen& v = *model_.liveWall.record;
    for (int i = 0; i < cells; ++i) {
        v.ip[i] = rec.screenIP[i];
        v.splitnum[i] = rec.screenSplitnum[i];
        v.name[i] = rec.screenName[i];
        if (updateDecoderSplit(rec.screenIP[i], rec.screenName[i], rec.screenSplitnum[i]))
            changed = true;
    }
    // One write of the whole file, geometry keys also for a wall without cells.
    if (!vsRebuildKeyFile(model_.liveWall.store, [&](QelConfig& conf) {
            vsWriteGridKeys(conf, vsGridOf(v));
            for (int i = 0; i < cells; ++i) {
                conf.WriteString(vsNumbered(VS_KEY_CELL_IP, i), v.ip[i], false);
                conf.WriteInt(vsNumbered(VS_KEY_CELL_SPLIT, i), v.splitnum[i], false);
                conf.WriteString(vsNumbered(VS_KEY_CELL_NAME, i), v.name[i], false);
            }
        }))
        model_.envir() << "recall: cannot write /mnt/qelconfVscreen.ini\n";

    // Each cell laid out for its split, then its windows taken from the scene (blank for a cell
    // without a decoder).
    for (int k = 0; k < cells; ++k) {
        const VSCellPoint o = vsCellOrigin(k, columns, iRScreenWidth, iRScreenHeight);
        const int x = vsWrapInt(o.x), y = vsWrapInt(o.y);
        model_.createScreenWin(x, y, iRScreenWidth, iRScreenHeight, v.splitnum[k],
                               VS_CELL_WINDOWS * k);
        model_.createScreenWinPos(x, y, iRScreenWidth, iRScreenHeight, v.splitnum[k],
                                  VS_CELL_WINDOWS * k);
    }
    for (int w = 0; w < VS_CELL_WINDOWS * cells; ++w) {
        if (!model_.liveWall.win[w] || !model_.liveWall.winOrg[w]) continue;
        const VWin win = rec.screenIP[w / VS_CELL_WINDOWS].empty() ? vsBlankWin(w) : wall[w];
        *model_.liveWall.win[w] = win;
        *model_.liveWall.winOrg[w] = win;
        model_.saveIniWin(w);
    }
    return changed;
}

bool PresetCommands::recallDisplays(const VSenceScreen& rec, const std::vector<VWin>& dis) {
    bool changed = false;
    Unicast& u = *model_.unicast.record;
    u.width = iRScreenWidth;
    u.height = iRScreenHeight;
    u.curIndex = 0;
    iUnicastCurIndex = 0;
    iUnicastSplitNum = rec.disSplitnum[0];
    for (int i = 0; i < WALL_CELLS; ++i) {
        u.ip[i] = rec.disIP[i];
        u.name[i] = rec.disName[i];
        u.splitnum[i] = rec.disSplitnum[i];
        if (updateDecoderSplit(rec.disIP[i], rec.disName[i], rec.disSplitnum[i])) changed = true;
    }
    // One write of the whole file; slots 16 and on keep their keys.
    if (!vsRebuildKeyFile(model_.unicast.store, [&](QelConfig& conf) {
            conf.WriteInt(VS_KEY_WIDTH, iRScreenWidth, false);
            conf.WriteInt(VS_KEY_HEIGHT, iRScreenHeight, false);
            conf.WriteInt(VS_KEY_UNI_CURRENT, 0, false);
            for (int i = 0; i < UNICAST_SLOTS; ++i)
                vsWriteUnicastSlotKeys(conf, i, u.ip[i], u.name[i], u.splitnum[i], false);
        }))
        model_.envir() << "recall: cannot write /mnt/qelconfUnicast.ini\n";

    for (int w = 0; w < VS_UNICAST_WINDOWS; ++w) {
        for (VWin* x : {model_.unicast.win[w].get(), model_.unicast.winOrg[w].get()}) {
            if (!x) continue;
            x->url.clear();
            x->name.clear();
            x->used = 0;
        }
        // Stored as emptied: a restart must not bring the old sources back.
        model_.saveIniUniWin(w);
    }
    for (int i = 0; i < WALL_CELLS; ++i) {
        if (rec.disIP[i].empty()) continue;
        model_.createUnicastWin(0, 0, iRScreenWidth, iRScreenHeight, rec.disSplitnum[i],
                                VS_CELL_WINDOWS * i);
        model_.createUnicastWinPos(0, 0, iRScreenWidth, iRScreenHeight, rec.disSplitnum[i],
                                   VS_CELL_WINDOWS * i);
    }
    for (int w = 0; w < VS_WALL_WINDOWS; ++w) {
        if (rec.disIP[w / VS_CELL_WINDOWS].empty() || !model_.unicast.win[w] ||
            !model_.unicast.winOrg[w])
            continue;
        *model_.unicast.win[w] = dis[w];
        *model_.unicast.winOrg[w] = dis[w];
        model_.saveIniUniWin(w);
    }
    return changed;
}
