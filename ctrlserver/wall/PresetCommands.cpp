// Saving a scene preset: the live wall becomes the preset's scene wall and the first 16
// unicast slots its display screens. Nothing is sent to the decoders.
//
// What differs between the live state and the scene's three presets decides which preset
// files and windows are written: the preset saved into always, the other two when the wall's
// decoders, grid, cut edges or the scene's name changed (their display entries when the
// displays changed). Every preset key file is rebuilt whole and written once. The key files and
// the window blocks all go into the command's transaction, so they land together.
#include <cstring>
#include <vector>

#include "wall/VSServer.h"
#include "wall/VSServerHelpers.h"
#include "wall/VSServerUtil.h"
#include "wall/WallFiles.h"

namespace {

// Longest argument word: its 128-byte field less the terminator.
const size_t kPresetTokenMax = 127;

// The keys of one preset file, in the order the file holds them.
void writePresetKeys(QelConfig& conf, int curPreset, const std::string& name, int id, int valid,
                     const std::string& picSrc, const VSenceScreen& rec, int cells) {
    conf.WriteInt(VS_KEY_SCENE_CUR_PRESET, curPreset, false);
    conf.WriteString(VS_KEY_SCENE_NAME, name, false);
    conf.WriteInt(VS_KEY_SCENE_ID, id, false);
    conf.WriteInt(VS_KEY_SCENE_VALID, valid, false);
    conf.WriteString(VS_KEY_SCENE_PIC_SRC, picSrc, false);
    vsWriteSceneWallKeys(conf, rec, cells);
}

// The working state of one save: its arguments, the live wall's grid and what differs from the
// scene's presets.
struct PresetSave {
    int s = 0, p = 0;
    std::string name;
    int rows = 0, columns = 0, horCut = 0, verCut = 0;
    int cells = 0;
    int wallWidth = 0, wallHeight = 0;
    bool cellChange = false, sizeChange = false, cutChange = false, displayChange = false;
    bool otherPresets = false;  // the header and cells of all three presets are rewritten
    bool liveCells = false;     // every rewritten header takes the live cells too
    std::string sceneName;
    int valid = 0;
};

// Reads name, scene and preset from cmd and checks that every record and store the save
// touches is there.
bool readSaveArgs(const VSServer& m, char* cmd, size_t keywordLength, PresetSave& save) {
    std::string copy(cmd ? cmd : "");
    std::vector<std::string> tokens;
    if (!vsCommandTokens(&copy[0], keywordLength, kPresetTokenMax, tokens)) return false;
    save.name = tokens.empty() ? std::string() : tokens[0];
    if (save.name.size() > VS_SCENE_NAME_MAX) return false;
    if (!vsTokenIntAt(tokens, 1, save.s) || !vsTokenIntAt(tokens, 2, save.p)) return false;
    if (!vsScenePresetValid(save.s, save.p)) return false;
    if (!m.liveWall.record || !m.unicast.record || !m.scenes.record[save.s]) return false;
    for (int k : vsPresets())
        if (!m.scenes.presets[save.s][k] || !m.scenes.presetStores[save.s][k]) return false;
    return true;
}

// Takes the live wall's grid and finds what differs from any of the three presets, before
// anything is written.
void compareWithPresets(const VSServer& m, PresetSave& save) {
    const VScreen& live = *m.liveWall.record;
    const Unicast& uni = *m.unicast.record;
    const int s = save.s;
    save.rows = live.rows;
    save.columns = live.columns;
    save.horCut = live.horCut;
    save.verCut = live.verCut;
    save.cells = vsGridCells(save.rows, save.columns);
    save.wallWidth = vsWrapInt(1LL * save.columns * iRScreenWidth);
    save.wallHeight = vsWrapInt(1LL * save.rows * iRScreenHeight);
    for (int k : vsPresets()) {
        const VSenceScreen& rec = *m.scenes.presets[s][k];
        for (int i = 0; i < save.cells; ++i)
            if (live.ip[i] != rec.screenIP[i]) save.cellChange = true;
        if (rec.rows != save.rows || rec.columns != save.columns) save.sizeChange = true;
        if (rec.horCut != save.horCut || rec.verCut != save.verCut) save.cutChange = true;
        for (int d = 0; d < WALL_CELLS; ++d)
            if (uni.ip[d] != rec.disIP[d]) save.displayChange = true;
    }
    const bool newScene = iSenceScreenValid[s] == 0;
    const bool nameChange = save.name != sSenceScreenName[s] || newScene;
    save.otherPresets =
        save.cellChange || save.sizeChange || save.cutChange || nameChange || newScene;
    save.liveCells = save.cellChange || save.sizeChange || newScene;
    save.sceneName = nameChange ? save.name : sSenceScreenName[s];
    save.valid = newScene ? 1 : iSenceScreenValid[s];
}

// Preset k's new record: the header and cells (header) and the display entries (displays)
// taken from the live wall and the unicast slots.
void fillPresetRecord(const VSServer& m, const PresetSave& save, int k, bool header, bool displays,
                      VSenceScreen& rec) {
    const VScreen& live = *m.liveWall.record;
    const Unicast& uni = *m.unicast.record;
    if (header) {
        vsSetGrid(rec, VSGridKeys{save.rows, save.columns, save.horCut, save.verCut, save.wallWidth,
                                  save.wallHeight});
        for (int i = 0; i < save.cells; ++i) {
            if (save.liveCells || k == save.p) {
                rec.screenIP[i] = live.ip[i];
                rec.screenSplitnum[i] = live.splitnum[i];
                rec.screenName[i] = live.name[i];
            }
        }
    }
    if (header || displays) {
        rec.disWidth = static_cast<uint32_t>(iSenceRScreenWidth[save.s]);
        rec.disHeight = static_cast<uint32_t>(iSenceRScreenHeight[save.s]);
    }
    if (displays) {
        for (int d = 0; d < WALL_CELLS; ++d) {
            rec.disIP[d] = uni.ip[d];
            rec.disSplitnum[d] = uni.splitnum[d];
            rec.disName[d] = uni.name[d];
        }
    }
}

// Builds the new preset records into recs (null for a preset that keeps its record) and
// writes each preset's key file, rebuilt whole.
void writePresetFiles(VSServer& m, const PresetSave& save,
                      std::unique_ptr<VSenceScreen> (&recs)[VS_PRESETS]) {
    const int s = save.s, p = save.p;
    for (int k : vsPresets()) {
        // The header and cells are rewritten for the preset saved into and, when anything
        // of the wall or the name differs, for all three; the display entries for the preset
        // saved into and, when the displays differ, for all three.
        const bool header = save.otherPresets || k == p;
        const bool displays = save.displayChange || k == p;
        if (!header && !displays) {
            // Untouched but for the current preset, so that a restart, whichever file it
            // takes the scene's header from, keeps it.
            if (m.scenes.presetStores[s][k]->ReadInt(VS_KEY_SCENE_CUR_PRESET, -1) == p) continue;
            m.scenes.presetStores[s][k]->WriteInt(VS_KEY_SCENE_CUR_PRESET, p, true);
            continue;
        }
        recs[k].reset(new VSenceScreen(*m.scenes.presets[s][k]));
        VSenceScreen& rec = *recs[k];
        fillPresetRecord(m, save, k, header, displays, rec);
        QelConfig& conf = *m.scenes.presetStores[s][k];
        conf.Clear();
        writePresetKeys(conf, p, save.sceneName, iSenceScreenId[s], save.valid,
                        sSenceScreenPicSrc[s], rec,
                        header ? save.cells : vsGridCells(rec.rows, rec.columns));
        conf.Save();
    }
}

// The model follows the files: the scene's header, the new records and the grid globals.
void adoptPresetRecords(VSServer& m, const PresetSave& save,
                        std::unique_ptr<VSenceScreen> (&recs)[VS_PRESETS]) {
    const int s = save.s, p = save.p;
    m.scenes.record[s]->curPreset = static_cast<uint8_t>(p);
    iSenceScreenCurPreset[s] = p;
    iVScreenWidth = save.wallWidth;
    iVScreenHeight = save.wallHeight;
    sSenceScreenName[s] = save.sceneName;
    iSenceScreenValid[s] = save.valid;
    if (recs[p]) {
        m.scenes.record[s]->id = static_cast<uint8_t>(s);
        m.scenes.record[s]->valid = 1;
        m.scenes.record[s]->name = save.sceneName;
    }
    for (int k : vsPresets())
        if (recs[k]) m.scenes.presets[s][k] = std::move(recs[k]);
    // The scene's grid globals mirror its last preset, as a start reads them.
    const VSenceScreen& last = *m.scenes.presets[s][VS_PRESETS - 1];
    iSenceScreenRows[s] = last.rows;
    iSenceScreenColumns[s] = last.columns;
    iSenceScreenHorCut[s] = last.horCut;
    iSenceScreenVerCut[s] = last.verCut;
    iSenceVScreenWidth[s] = static_cast<int>(last.width);
    iSenceVScreenHeight[s] = static_cast<int>(last.height);
}

// Wall windows: every cell first gets the one-window layout at its place on the scene wall,
// then each window of a cell with a decoder takes the live window.
void savePresetWallWindows(VSServer& m, const PresetSave& save) {
    const VScreen& live = *m.liveWall.record;
    const int s = save.s;
    for (int k : vsPresets()) {
        if (!(save.cellChange || save.sizeChange) && k != save.p) continue;
        for (int cell = 0; cell < save.cells; ++cell) {
            const VSCellPoint o = vsCellOrigin(cell, save.columns, iRScreenWidth, iRScreenHeight);
            const int x = vsWrapInt(o.x), y = vsWrapInt(o.y);
            m.createScreenWinSence(s, k, x, y, iRScreenWidth, iRScreenHeight, 1,
                                   VS_CELL_WINDOWS * cell);
            m.createScreenWinPosSence(s, k, x, y, iRScreenWidth, iRScreenHeight, 1,
                                      VS_CELL_WINDOWS * cell);
        }
        for (int w = 0; w < VS_CELL_WINDOWS * save.cells; ++w) {
            if (!m.scenes.wallWin[s][k][w] || !m.scenes.wallWinOrg[s][k][w]) continue;
            if (!live.ip[w / VS_CELL_WINDOWS].empty() && m.liveWall.win[w] &&
                m.liveWall.winOrg[w]) {
                *m.scenes.wallWin[s][k][w] = *m.liveWall.win[w];
                *m.scenes.wallWinOrg[s][k][w] = *m.liveWall.winOrg[w];
            } else {
                *m.scenes.wallWin[s][k][w] = vsBlankWin(w);
                *m.scenes.wallWinOrg[s][k][w] = *m.scenes.wallWin[s][k][w];
            }
            m.saveIniWinSence(s, k, w);
        }
    }
}

// Display windows: each display laid out for its unicast slot's split, then the slot's windows
// copied; a display without a decoder is cleared in memory only.
void savePresetDisplayWindows(VSServer& m, const PresetSave& save) {
    const Unicast& uni = *m.unicast.record;
    const int s = save.s;
    for (int k : vsPresets()) {
        if (!save.displayChange && k != save.p) continue;
        for (int d = 0; d < WALL_CELLS; ++d) {
            m.createDisplayWinSence(s, k, 0, 0, iSenceRScreenWidth[s], iSenceRScreenHeight[s],
                                    uni.splitnum[d], VS_CELL_WINDOWS * d);
            m.createDisplayWinPosSence(s, k, 0, 0, iSenceRScreenWidth[s], iSenceRScreenHeight[s],
                                       uni.splitnum[d], VS_CELL_WINDOWS * d);
        }
        for (int w = 0; w < VS_WALL_WINDOWS; ++w) {
            VWin* dis = m.scenes.disWin[s][k][w].get();
            VWin* disOrg = m.scenes.disWinOrg[s][k][w].get();
            if (!dis || !disOrg) continue;
            for (VWin* x : {dis, disOrg}) {
                x->url.clear();
                x->name.clear();
                x->used = 0;
            }
            if (uni.ip[w / VS_CELL_WINDOWS].empty() || !m.unicast.win[w] || !m.unicast.winOrg[w])
                continue;
            *dis = *m.unicast.win[w];
            *disOrg = *m.unicast.winOrg[w];
            m.saveIniDisWin(s, k, w);
        }
    }
}

}  // namespace

bool PresetCommands::cmdVSSaveSencePreset(char* cmd, unsigned direct) {
    return cmdVSSaveSencePreset(cmd, vsKeywordLength(cmd), direct);
}

bool PresetCommands::cmdVSSaveSencePreset(char* cmd, size_t keywordLength, unsigned) {
    PresetSave save;
    if (!readSaveArgs(model_, cmd, keywordLength, save)) return false;
    compareWithPresets(model_, save);
    std::unique_ptr<VSenceScreen> recs[VS_PRESETS];
    writePresetFiles(model_, save, recs);
    adoptPresetRecords(model_, save, recs);
    savePresetWallWindows(model_, save);
    savePresetDisplayWindows(model_, save);
    return true;
}
