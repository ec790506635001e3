// Scene rebuilds: a scene's records, windows and key files made anew. Each preset file gets
// its keys in one fixed order and is written once, on its last key. The four rebuilds share
// one road; they differ in what happens to the scene-wall block files (saved or deleted) and
// in whether the display entries of the wall records survive.
#include <cstdio>

#include "wall/VSServer.h"
#include "wall/VSServerHelpers.h"
#include "wall/VSServerUtil.h"
#include "wall/WallFiles.h"

namespace {

// Scene-level values that writeSceneKeys puts into every preset file; id carries the scene index.
struct SceneKeys {
    std::string name;
    int id, valid;
    std::string picSrc;
    int curPreset;
};

// Writes the scene keys of one preset file from the scene's values and rec; the last key
// saves the file when save is set. The result is that last write's.
int writeSceneKeys(QelConfig& conf, const SceneKeys& k, const VSenceScreen& rec, int cells,
                   bool save) {
    conf.WriteString(VS_KEY_SCENE_NAME, k.name, false);
    conf.WriteInt(VS_KEY_SCENE_ID, k.id, false);
    conf.WriteInt(VS_KEY_SCENE_VALID, k.valid, false);
    conf.WriteString(VS_KEY_SCENE_PIC_SRC, k.picSrc, false);
    conf.WriteInt(VS_KEY_SCENE_CUR_PRESET, k.curPreset, false);
    vsWriteSceneWallKeys(conf, rec, cells);
    return save ? conf.Save() : 1;
}

}  // namespace

// Writes the grid keys, then the ip, split and name of cells 0 to cells - 1, then the display size
// and the ip, split and name of every display cell, all without saving. Keys of cells at or past
// cells keep whatever the file already holds.
void vsWriteSceneWallKeys(QelConfig& conf, const VSenceScreen& rec, int cells) {
    vsWriteGridKeys(conf, vsGridOf(rec));
    for (int c = 0; c < cells; ++c) {
        conf.WriteString(vsNumbered(VS_KEY_CELL_IP, c), rec.screenIP[c], false);
        conf.WriteInt(vsNumbered(VS_KEY_CELL_SPLIT, c), rec.screenSplitnum[c], false);
        conf.WriteString(vsNumbered(VS_KEY_CELL_NAME, c), rec.screenName[c], false);
    }
    conf.WriteInt(VS_KEY_DIS_WIDTH, static_cast<int>(rec.disWidth), false);
    conf.WriteInt(VS_KEY_DIS_HEIGHT, static_cast<int>(rec.disHeight), false);
    for (int d = 0; d < WALL_CELLS; ++d) {
        conf.WriteString(vsNumbered(VS_KEY_DIS_IP, d), rec.disIP[d], false);
        conf.WriteInt(vsNumbered(VS_KEY_DIS_SPLIT, d), rec.disSplitnum[d], false);
        conf.WriteString(vsNumbered(VS_KEY_DIS_NAME, d), rec.disName[d], false);
    }
}

// Rebuilds scene s in five steps. It first builds new wall records for every preset while the old
// ones are still readable, then writes the keys of each preset file. Next it swaps in the scene
// arrays and records, then sets blank wall windows with one window per laid-out cell, and last it
// saves or removes the wall block files. An invalid index does nothing, and the result is true in
// every case.
bool SceneCommands::rebuildScene(int s, int valid, int curPreset, const std::string& name,
                                 const std::string& picSrc, int rows, int columns, int horCut,
                                 int verCut, SceneRebuild how) {
    if (!vsSceneIndexValid(s)) return true;
    // Callers pass a grid they checked; one that cannot be held lays out no cell.
    int cells = wallGridCells(rows, columns);
    // wallGridCells gives a negative count for a grid it cannot hold.
    if (cells < 0) cells = 0;
    const int cellW = iSenceRScreenWidth[s], cellH = iSenceRScreenHeight[s];
    const SceneKeys keys{name, s, valid, picSrc, curPreset};

    // The new wall records, built before anything of the model changes.
    std::unique_ptr<VSenceScreen> recs[VS_PRESETS];
    for (int p : vsPresets()) {
        recs[p].reset(new VSenceScreen());
        VSenceScreen& rec = *recs[p];
        // Virtual sizes are multiplied in 64 bits before vsWrapInt, so 4 columns of 1920 give
        // 7680.
        vsSetGrid(rec, VSGridKeys{rows, columns, horCut, verCut, vsWrapInt(1LL * columns * cellW),
                                  vsWrapInt(1LL * rows * cellH)});
        // The display size starts as the cell size and is replaced by the old record's size when
        // displays are kept.
        rec.disWidth = static_cast<uint32_t>(cellW);
        rec.disHeight = static_cast<uint32_t>(cellH);
        // A rebuild of the wall alone keeps the display screens, whose windows, files and
        // decoders it leaves as they are.
        const VSenceScreen* old = model_.scenes.presets[s][p].get();
        if (how.keepDisplays && old) {
            rec.disWidth = old->disWidth;
            rec.disHeight = old->disHeight;
            for (int d = 0; d < WALL_CELLS; ++d) {
                rec.disIP[d] = old->disIP[d];
                rec.disName[d] = old->disName[d];
                rec.disSplitnum[d] = old->disSplitnum[d];
            }
        }
        // Missing preset files are opened here so that the write loop below has a store for every
        // preset.
        if (!model_.scenes.presetStores[s][p])
            model_.openStore(model_.scenes.presetStores[s][p], vsScenePath(VS_FILE_SCENE, s, p),
                             QelConfig::MODE_KEYVALUE);
    }

    for (int p : vsPresets()) {
        // A fresh file holds exactly the rebuilt keys.
        if (how.freshFiles) model_.scenes.presetStores[s][p]->Clear();
        writeSceneKeys(*model_.scenes.presetStores[s][p], keys, *recs[p], cells, true);
    }

    iSenceScreenRows[s] = rows;
    iSenceScreenColumns[s] = columns;
    iSenceScreenHorCut[s] = horCut;
    iSenceScreenVerCut[s] = verCut;
    iSenceVScreenWidth[s] = static_cast<int>(1LL * columns * cellW);
    iSenceVScreenHeight[s] = static_cast<int>(1LL * rows * cellH);
    sSenceScreenName[s] = name;
    iSenceScreenId[s] = s;
    iSenceScreenValid[s] = valid;
    sSenceScreenPicSrc[s] = picSrc;
    iSenceScreenCurPreset[s] = curPreset;
    // The new records replace the old ones only after every preset file is written.
    for (int p : vsPresets()) model_.scenes.presets[s][p] = std::move(recs[p]);

    // The scene record is made new, so fields not set below keep VSence's defaults; the uint8_t
    // casts keep only the low eight bits, so a curPreset of 256 is stored as 0.
    model_.scenes.record[s].reset(new VSence());
    model_.scenes.record[s]->id = static_cast<uint8_t>(s);
    model_.scenes.record[s]->valid = static_cast<uint8_t>(valid);
    model_.scenes.record[s]->curPreset = static_cast<uint8_t>(curPreset);
    model_.scenes.record[s]->name = name;
    model_.scenes.record[s]->picSrc = picSrc;

    for (int p : vsPresets()) {
        // Every wall window of every preset is blanked in the live, original and position tables
        // before the cells get their own windows.
        for (int w = 0; w < VS_WALL_WINDOWS; ++w) {
            model_.scenes.wallWin[s][p][w].reset(new VWin(vsBlankWin(w)));
            model_.scenes.wallWinOrg[s][p][w].reset(new VWin(vsBlankWin(w)));
            model_.scenes.wallWinPos[s][p][w].reset(new WinPos());
        }
        for (int c = 0; c < cells; ++c) {
            // Cell c gets one window with split 1, numbered VS_CELL_WINDOWS * c, covering cellW x
            // cellH from the cell's origin.
            const VSCellPoint o = vsCellOrigin(c, columns, cellW, cellH);
            const int x = vsWrapInt(o.x), y = vsWrapInt(o.y);
            model_.createScreenWinSence(s, p, x, y, cellW, cellH, 1, VS_CELL_WINDOWS * c);
            model_.createScreenWinPosSence(s, p, x, y, cellW, cellH, 1, VS_CELL_WINDOWS * c);
        }
    }
    for (int p : vsPresets()) {
        // When saving, only the windows of laid-out cells are opened and saved: with 4 cells,
        // windows 0 to 4 * VS_CELL_WINDOWS - 1 are written and higher window files are left alone.
        // Otherwise every wall window file is opened and removed.
        const int last = how.saveBlocks ? VS_CELL_WINDOWS * cells : VS_WALL_WINDOWS;
        for (int w = 0; w < last; ++w) {
            model_.openStore(model_.scenes.wallStores[s][p][w], model_.scenes.wallWinPath[s][p][w],
                             QelConfig::MODE_BLOCK);
            if (how.saveBlocks)
                model_.saveIniWinSence(s, p, w);
            else
                model_.removeIniSenceWin(s, p, w);
        }
    }
    return true;
}

// Rebuilds with all three options false; true is returned whatever the rebuild does.
bool SceneCommands::removeSenceData(int s, int valid, int curPreset, std::string name,
                                    std::string picSrc, int rows, int columns, int horCut,
                                    int verCut) {
    rebuildScene(s, valid, curPreset, name, picSrc, rows, columns, horCut, verCut,
                 SceneRebuild{false, false, false});
    return true;
}

// Same as removeSenceData, but with the first rebuild option set.
bool SceneCommands::clearSenceData(int s, int valid, int curPreset, std::string name,
                                   std::string picSrc, int rows, int columns, int horCut,
                                   int verCut) {
    rebuildScene(s, valid, curPreset, name, picSrc, rows, columns, horCut, verCut,
                 SceneRebuild{true, false, false});
    return true;
}

// Same as removeSenceData, but with the last rebuild option set.
bool SceneCommands::removeSenceVWData(int s, int valid, int curPreset, std::string name,
                                      std::string picSrc, int rows, int columns, int horCut,
                                      int verCut) {
    rebuildScene(s, valid, curPreset, name, picSrc, rows, columns, horCut, verCut,
                 SceneRebuild{false, false, true});
    return true;
}

// For every preset, gives each display window a blank entry and an opened block store, then saves
// or removes its file. Afterwards each display cell gets one position entry of split 1 covering
// the global iRScreenWidth x iRScreenHeight, not the scene's cell size. An invalid index does
// nothing.
void SceneCommands::resetSceneDisplays(int s, bool save) {
    if (!vsSceneIndexValid(s)) return;
    for (int p : vsPresets()) {
        for (int w = 0; w < VS_WALL_WINDOWS; ++w) {
            model_.openStore(model_.scenes.displayStores[s][p][w],
                             model_.scenes.disWinPath[s][p][w], QelConfig::MODE_BLOCK);
            model_.scenes.disWin[s][p][w].reset(new VWin(vsBlankWin(w)));
            model_.scenes.disWinOrg[s][p][w].reset(new VWin(vsBlankWin(w)));
            model_.scenes.disWinPos[s][p][w].reset(new WinPos());
            if (save)
                model_.saveIniDisWin(s, p, w);
            else
                model_.removeIniDisWin(s, p, w);
        }
        for (int d = 0; d < WALL_CELLS; ++d)
            model_.createDisplayWinPosSence(s, p, 0, 0, iRScreenWidth, iRScreenHeight, 1,
                                            VS_CELL_WINDOWS * d);
    }
}

// Display reset that saves the blank display windows.
bool SceneCommands::clearSenceDisplayData(int s) {
    resetSceneDisplays(s, true);
    return true;
}

// Display reset that removes the display window files.
bool SceneCommands::removeSenceDisplayData(int s) {
    resetSceneDisplays(s, false);
    return true;
}
