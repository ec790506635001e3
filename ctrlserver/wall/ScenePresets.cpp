// The scenes' records and files.
#include "wall/ScenePresets.h"

#include <string>
#include <vector>

#include "box/Text.h"
#include "wall/VSServer.h"
#include "wall/VSServerHelpers.h"
#include "wall/VSServerUtil.h"
#include "wall/WallFiles.h"

ScenePresets::ScenePresets(VSServer& model) : model_(model) {
    for (const auto [s, p] : vsScenePresets()) {
        for (int w = 0; w < VS_WALL_WINDOWS; ++w) {
            wallWinPath[s][p][w] = vsScenePath(VS_FILE_SCENE_WIN, s, p, w);
            disWinPath[s][p][w] = vsScenePath(VS_FILE_DISPLAY_WIN, s, p, w);
        }
    }
}

void ScenePresets::loadKeys() {
    for (const auto [s, p] : vsScenePresets()) {
        model_.openStore(presetStores[s][p], vsScenePath(VS_FILE_SCENE, s, p),
                         QelConfig::MODE_KEYVALUE);
        // The last preset's grid decides whether the scene is stored.
        iSenceScreenRows[s] = presetStores[s][p]->ReadInt(VS_KEY_ROWS, 0);
        iSenceScreenColumns[s] = presetStores[s][p]->ReadInt(VS_KEY_COLUMNS, 0);
    }
}

void ScenePresets::load() {
    for (int s = 0; s < VS_SCENES; ++s) loadScene(s);
    // An earlier version kept the line end of a script's command in the names it stored: such a
    // scene is found by the name as typed, and its picture by its name.
    std::vector<std::string> names(VS_SCENES);
    for (int s = 0; s < VS_SCENES; ++s)
        if (record[s]) names[s] = record[s]->name;
    box::dropStoredLineEnds(names);
    for (int s = 0; s < VS_SCENES; ++s) {
        if (!record[s]) continue;
        record[s]->name = sSenceScreenName[s] = names[s];
        record[s]->picSrc = sSenceScreenPicSrc[s] = box::withoutStoredLineEnd(record[s]->picSrc);
    }
}

void ScenePresets::loadScene(int s) {
    if (wallGridCells(iSenceScreenRows[s], iSenceScreenColumns[s]) < 0) {
        if (iSenceScreenRows[s] != 0 || iSenceScreenColumns[s] != 0)
            model_.envir() << presetStores[s][VS_PRESETS - 1]->fileName().c_str() << ": grid "
                           << iSenceScreenRows[s] << " x " << iSenceScreenColumns[s]
                           << " cannot be held; scene " << s << " rebuilt\n";
        model_.sceneCommands.removeSenceData(s, 0, 0, "", "", 2, 2, 2, 2);
        model_.sceneCommands.removeSenceDisplayData(s);
        return;
    }
    for (int p : vsPresets()) loadPreset(s, p);
    record[s].reset(new VSence());
    record[s]->id = static_cast<uint8_t>(iSenceScreenId[s]);
    record[s]->valid = static_cast<uint8_t>(iSenceScreenValid[s]);
    record[s]->curPreset = static_cast<uint8_t>(iSenceScreenCurPreset[s]);
    record[s]->name = sSenceScreenName[s];
    record[s]->picSrc = sSenceScreenPicSrc[s];
}

void ScenePresets::loadPreset(int s, int p) {
    QelConfig& conf = *presetStores[s][p];
    // The scene's header: the last preset's values remain.
    sSenceScreenName[s] = vsReadKeyText(model_.envir(), conf, VS_KEY_SCENE_NAME, VS_SCENE_NAME_MAX);
    iSenceScreenId[s] = conf.ReadInt(VS_KEY_SCENE_ID, 0);
    iSenceScreenValid[s] = conf.ReadInt(VS_KEY_SCENE_VALID, 0);
    sSenceScreenPicSrc[s] =
        vsReadKeyText(model_.envir(), conf, VS_KEY_SCENE_PIC_SRC, VS_KEY_URL_MAX);
    iSenceScreenCurPreset[s] = conf.ReadInt(VS_KEY_SCENE_CUR_PRESET, 0);
    const VSGridKeys grid = vsReadGridKeys(conf);
    iSenceScreenRows[s] = grid.rows;
    iSenceScreenColumns[s] = grid.columns;
    iSenceScreenHorCut[s] = grid.horCut;
    iSenceScreenVerCut[s] = grid.verCut;
    iSenceVScreenWidth[s] = grid.width;
    iSenceVScreenHeight[s] = grid.height;

    presets[s][p].reset(new VSenceScreen());
    VSenceScreen& rec = *presets[s][p];
    vsSetGrid(rec, grid);

    // An earlier preset's grid that cannot be held counts as no grid: no cell is read or laid
    // out. (The last preset's grid was checked before the scene was loaded.)
    int cells = wallGridCells(iSenceScreenRows[s], iSenceScreenColumns[s]);
    if (cells < 0) {
        if (iSenceScreenRows[s] != 0 || iSenceScreenColumns[s] != 0)
            model_.envir() << conf.fileName().c_str() << ": grid " << iSenceScreenRows[s] << " x "
                           << iSenceScreenColumns[s] << " cannot be held; no cell loaded\n";
        cells = 0;
    }
    for (int c = 0; c < cells; ++c) {
        rec.screenIP[c] =
            vsReadKeyText(model_.envir(), conf, vsNumbered(VS_KEY_CELL_IP, c), VS_KEY_NAME_MAX);
        // A cell without a decoder keeps its stored split too: a split command for all
        // cells stores it, and the cell's windows are laid out by it.
        rec.screenSplitnum[c] = conf.ReadInt(vsNumbered(VS_KEY_CELL_SPLIT, c), 1);
        if (rec.screenIP[c].empty()) continue;  // no name, as the record starts
        rec.screenName[c] =
            vsReadKeyText(model_.envir(), conf, vsNumbered(VS_KEY_CELL_NAME, c), VS_KEY_NAME_MAX);
    }
    iRScreenWidth = conf.ReadInt(VS_KEY_DIS_WIDTH, 1920);
    iRScreenHeight = conf.ReadInt(VS_KEY_DIS_HEIGHT, 1080);
    rec.disWidth = static_cast<uint32_t>(iRScreenWidth);
    rec.disHeight = static_cast<uint32_t>(iRScreenHeight);
    for (int d = 0; d < WALL_CELLS; ++d) {
        rec.disIP[d] =
            vsReadKeyText(model_.envir(), conf, vsNumbered(VS_KEY_DIS_IP, d), VS_KEY_NAME_MAX);
        if (rec.disIP[d].empty()) continue;
        rec.disSplitnum[d] = conf.ReadInt(vsNumbered(VS_KEY_DIS_SPLIT, d), 1);
        rec.disName[d] =
            vsReadKeyText(model_.envir(), conf, vsNumbered(VS_KEY_DIS_NAME, d), VS_KEY_NAME_MAX);
    }

    for (int w = 0; w < VS_WALL_WINDOWS; ++w)
        model_.loadWin(wallStores[s][p][w], wallWinPath[s][p][w], wallWinOrg[s][p][w],
                       wallWin[s][p][w], wallWinPos[s][p][w], -1);
    const int columns = rec.columns;
    for (int c = 0; c < cells; ++c) {
        const VSCellPoint o =
            vsCellOrigin(c, columns, iSenceRScreenWidth[s], iSenceRScreenHeight[s]);
        model_.createScreenWinPosSence(s, p, vsWrapInt(o.x), vsWrapInt(o.y), iRScreenWidth,
                                       iRScreenHeight, rec.screenSplitnum[c], VS_CELL_WINDOWS * c);
    }
    for (int w = 0; w < VS_WALL_WINDOWS; ++w)
        model_.loadWin(displayStores[s][p][w], disWinPath[s][p][w], disWinOrg[s][p][w],
                       disWin[s][p][w], disWinPos[s][p][w], -1);
    for (int d = 0; d < WALL_CELLS; ++d)
        model_.createDisplayWinPosSence(s, p, 0, 0, iRScreenWidth, iRScreenHeight,
                                        rec.disSplitnum[d], VS_CELL_WINDOWS * d);
}

void ScenePresets::factoryReset() {
    for (const auto [s, p] : vsScenePresets())
        vsEmptyKeyFile(model_, presetStores[s][p], vsScenePath(VS_FILE_SCENE, s, p));
    for (const auto [s, p] : vsScenePresets())
        for (int w = 0; w < VS_WALL_WINDOWS; ++w)
            vsRemoveFile(model_, wallStores[s][p][w], wallWinPath[s][p][w]);
    for (const auto [s, p] : vsScenePresets())
        for (int w = 0; w < VS_WALL_WINDOWS; ++w)
            vsRemoveFile(model_, displayStores[s][p][w], disWinPath[s][p][w]);
}

void ScenePresets::forEachStore(const std::function<void(ConfStore&)>& each) {
    for (const auto [s, p] : vsScenePresets()) each(presetStores[s][p]);
    for (const auto [s, p] : vsScenePresets())
        for (int w = 0; w < VS_WALL_WINDOWS; ++w) each(wallStores[s][p][w]);
    for (const auto [s, p] : vsScenePresets())
        for (int w = 0; w < VS_WALL_WINDOWS; ++w) each(displayStores[s][p][w]);
}

int ScenePresets::query(ArrayList<VSence>& list) const {
    for (int s = 0; s < VS_SCENES; ++s) list.add(new VSence(record[s] ? *record[s] : VSence()));
    return 1;
}

int ScenePresets::queryScene(int s, ArrayList<VSence>& sceneList,
                             ArrayList<VSenceScreen>& walls) const {
    if (!vsSceneIndexValid(s)) return -1;
    sceneList.add(new VSence(record[s] ? *record[s] : VSence()));
    walls.add(new VSenceScreen(presets[s][0].get()));
    return 1;
}

int ScenePresets::queryOtherScenes(ArrayList<VSenceScreen>& list) const {
    if (iSenceCurrent == -1) return -1;
    for (int s = 0; s < VS_SCENES; ++s)
        if (s != iSenceCurrent) list.add(new VSenceScreen(presets[s][0].get()));
    return 0;
}

int ScenePresets::idOf(const std::string& wanted) const {
    for (int s = 0; s < VS_SCENES; ++s) {
        const std::string have = record[s] ? record[s]->name : std::string();
        if (have == wanted) return s;
    }
    return -1;
}

std::string ScenePresets::name(int s) const {
    if (!vsSceneIndexValid(s) || !record[s]) return std::string();
    return record[s]->name;
}
