// Loading the stored model at start. Every key is read with a fixed default; a first start
// (no files) writes the unicast, aspect-ratio, scene preset and live-wall files and the 80
// live-wall window blocks, each file once; a later start writes nothing. Nothing is sent to
// the decoders: they keep what they show.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "box/Box.h"
#include "wall/ModeFile.h"
#include "wall/VSServer.h"
#include "wall/VSServerHelpers.h"
#include "wall/VSServerUtil.h"
#include "wall/WallFiles.h"
#include "wall/WinBlock.h"

bool VSServer::storedBlockUsable(const QelConfig& store) {
    const std::string name = store.fileName();
    struct stat st;
    if (stat(box::path(name).c_str(), &st) != 0) {
        if (errno != ENOENT) envir() << name.c_str() << ": " << strerror(errno) << "\n";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        envir() << name.c_str() << ": not a regular file; window loaded as missing\n";
        return false;
    }
    if (st.st_size < WIN_BLOCK_SIZE) {
        envir() << name.c_str() << ": " << static_cast<int>(st.st_size)
                << " bytes, a window block has 204; window loaded as missing\n";
        return false;
    }
    return true;
}

void VSServer::loadWin(ConfStore& store, const std::string& path, std::unique_ptr<VWin>& org,
                       std::unique_ptr<VWin>& cur, std::unique_ptr<WinPos>& pos,
                       int unicastNumber) {
    openStore(store, path, QelConfig::MODE_BLOCK);
    unsigned char block[WIN_BLOCK_SIZE] = {};
    // A unicast window without a stored block keeps its own number: the word -1 marks "not
    // read".
    if (unicastNumber >= 0) putBlockU32(block, 0, 0xFFFFFFFFu);
    if (storedBlockUsable(*store)) store->LoadBlock(0, block, WIN_BLOCK_SIZE);
    VWin win = decodeWinBlock(block);
    if (unicastNumber >= 0 && getBlockU32(block, 0) == 0xFFFFFFFFu)
        win.win = static_cast<uint8_t>(unicastNumber);
    org.reset(new VWin(win));
    cur.reset(new VWin(win));
    pos.reset(new WinPos());
}

void VSServer::loadLiveWallKeys() {
    openStore(confVScreen, VS_FILE_SCREEN, QelConfig::MODE_KEYVALUE);
    iScreenRows = confVScreen->ReadInt(VS_KEY_ROWS, 0);
    iScreenColumns = confVScreen->ReadInt(VS_KEY_COLUMNS, 0);
}

void VSServer::loadSceneKeys() {
    for (const auto [s, p] : vsScenePresets()) {
        openStore(confVSence[s][p], vsScenePath(VS_FILE_SCENE, s, p), QelConfig::MODE_KEYVALUE);
        // The last preset's grid decides whether the scene is stored.
        iSenceScreenRows[s] = confVSence[s][p]->ReadInt(VS_KEY_ROWS, 0);
        iSenceScreenColumns[s] = confVSence[s][p]->ReadInt(VS_KEY_COLUMNS, 0);
    }
}

void VSServer::loadScenes() {
    for (int s = 0; s < VS_SCENES; ++s) loadScene(s);
}

void VSServer::loadScene(int s) {
    if (wallGridCells(iSenceScreenRows[s], iSenceScreenColumns[s]) < 0) {
        if (iSenceScreenRows[s] != 0 || iSenceScreenColumns[s] != 0)
            envir() << confVSence[s][VS_PRESETS - 1]->fileName().c_str() << ": grid "
                    << iSenceScreenRows[s] << " x " << iSenceScreenColumns[s]
                    << " cannot be held; scene " << s << " rebuilt\n";
        removeSenceData(s, 0, 0, "", "", 2, 2, 2, 2);
        removeSenceDisplayData(s);
        return;
    }
    for (int p : vsPresets()) loadScenePreset(s, p);
    pVSence[s].reset(new VSence());
    pVSence[s]->id = static_cast<uint8_t>(iSenceScreenId[s]);
    pVSence[s]->valid = static_cast<uint8_t>(iSenceScreenValid[s]);
    pVSence[s]->curPreset = static_cast<uint8_t>(iSenceScreenCurPreset[s]);
    pVSence[s]->name = sSenceScreenName[s];
    pVSence[s]->picSrc = sSenceScreenPicSrc[s];
}

void VSServer::loadScenePreset(int s, int p) {
    QelConfig& conf = *confVSence[s][p];
    // The scene's header: the last preset's values remain.
    sSenceScreenName[s] = vsReadKeyText(envir(), conf, VS_KEY_SCENE_NAME, VS_SCENE_NAME_MAX);
    iSenceScreenId[s] = conf.ReadInt(VS_KEY_SCENE_ID, 0);
    iSenceScreenValid[s] = conf.ReadInt(VS_KEY_SCENE_VALID, 0);
    sSenceScreenPicSrc[s] = vsReadKeyText(envir(), conf, VS_KEY_SCENE_PIC_SRC, VS_KEY_URL_MAX);
    iSenceScreenCurPreset[s] = conf.ReadInt(VS_KEY_SCENE_CUR_PRESET, 0);
    const VSGridKeys grid = vsReadGridKeys(conf);
    iSenceScreenRows[s] = grid.rows;
    iSenceScreenColumns[s] = grid.columns;
    iSenceScreenHorCut[s] = grid.horCut;
    iSenceScreenVerCut[s] = grid.verCut;
    iSenceVScreenWidth[s] = grid.width;
    iSenceVScreenHeight[s] = grid.height;

    pVSenceScreen[s][p].reset(new VSenceScreen());
    VSenceScreen& rec = *pVSenceScreen[s][p];
    vsSetGrid(rec, grid);

    // An earlier preset's grid that cannot be held counts as no grid: no cell is read or laid
    // out. (The last preset's grid was checked before the scene was loaded.)
    int cells = wallGridCells(iSenceScreenRows[s], iSenceScreenColumns[s]);
    if (cells < 0) {
        if (iSenceScreenRows[s] != 0 || iSenceScreenColumns[s] != 0)
            envir() << conf.fileName().c_str() << ": grid " << iSenceScreenRows[s] << " x "
                    << iSenceScreenColumns[s] << " cannot be held; no cell loaded\n";
        cells = 0;
    }
    for (int c = 0; c < cells; ++c) {
        rec.screenIP[c] =
            vsReadKeyText(envir(), conf, vsNumbered(VS_KEY_CELL_IP, c), VS_KEY_NAME_MAX);
        // A cell without a decoder keeps its stored split too: a split command for all
        // cells stores it, and the cell's windows are laid out by it.
        rec.screenSplitnum[c] = conf.ReadInt(vsNumbered(VS_KEY_CELL_SPLIT, c), 1);
        if (rec.screenIP[c].empty()) continue;  // no name, as the record starts
        rec.screenName[c] =
            vsReadKeyText(envir(), conf, vsNumbered(VS_KEY_CELL_NAME, c), VS_KEY_NAME_MAX);
    }
    iRScreenWidth = conf.ReadInt(VS_KEY_DIS_WIDTH, 1920);
    iRScreenHeight = conf.ReadInt(VS_KEY_DIS_HEIGHT, 1080);
    rec.disWidth = static_cast<uint32_t>(iRScreenWidth);
    rec.disHeight = static_cast<uint32_t>(iRScreenHeight);
    for (int d = 0; d < WALL_CELLS; ++d) {
        rec.disIP[d] = vsReadKeyText(envir(), conf, vsNumbered(VS_KEY_DIS_IP, d), VS_KEY_NAME_MAX);
        if (rec.disIP[d].empty()) continue;
        rec.disSplitnum[d] = conf.ReadInt(vsNumbered(VS_KEY_DIS_SPLIT, d), 1);
        rec.disName[d] =
            vsReadKeyText(envir(), conf, vsNumbered(VS_KEY_DIS_NAME, d), VS_KEY_NAME_MAX);
    }

    for (int w = 0; w < VS_WALL_WINDOWS; ++w)
        loadWin(confVWinSence[s][p][w], vWinSencePath[s][p][w], pVWinSenceOrg[s][p][w],
                pVWinSence[s][p][w], pVWinSencePos[s][p][w], -1);
    const int columns = rec.columns;
    for (int c = 0; c < cells; ++c) {
        const VSCellPoint o =
            vsCellOrigin(c, columns, iSenceRScreenWidth[s], iSenceRScreenHeight[s]);
        createScreenWinPosSence(s, p, vsWrapInt(o.x), vsWrapInt(o.y), iRScreenWidth, iRScreenHeight,
                                rec.screenSplitnum[c], VS_CELL_WINDOWS * c);
    }
    for (int w = 0; w < VS_WALL_WINDOWS; ++w)
        loadWin(confDisWin[s][p][w], disWinPath[s][p][w], pDisWinOrg[s][p][w], pDisWin[s][p][w],
                pDisWinPos[s][p][w], -1);
    for (int d = 0; d < WALL_CELLS; ++d)
        createDisplayWinPosSence(s, p, 0, 0, iRScreenWidth, iRScreenHeight, rec.disSplitnum[d],
                                 VS_CELL_WINDOWS * d);
}

void VSServer::loadLiveWall() {
    if (wallGridCells(iScreenRows, iScreenColumns) < 0) {
        if (iScreenRows != 0 || iScreenColumns != 0)
            envir() << "/mnt/qelconfVscreen.ini: grid " << iScreenRows << " x " << iScreenColumns
                    << " cannot be held; live wall rebuilt\n";
        buildNewLiveWall();
    } else {
        loadStoredLiveWall();
    }
}

namespace {

// A wall record as it is built, before its cells are filled: every split number 5.
VScreen* newVScreen() {
    VScreen* rec = new VScreen();
    for (int c = 0; c < WALL_CELLS; ++c) rec->splitnum[c] = 5;
    return rec;
}

}  // namespace

void VSServer::buildNewLiveWall() {
    QelConfig& conf = *confVScreen;
    const VSGridKeys grid = vsLiveWallGrid(2, 2, 2, 2);
    vsWriteGridKeys(conf, grid);
    pVScreen.reset(newVScreen());
    setLiveWallGrid(grid);
    const int cells = iScreenRows * iScreenColumns;
    for (int c = 0; c < cells; ++c) {
        conf.WriteString(vsNumbered(VS_KEY_CELL_IP, c), "", false);
        conf.WriteInt(vsNumbered(VS_KEY_CELL_SPLIT, c), 1, false);
        conf.WriteString(vsNumbered(VS_KEY_CELL_NAME, c), "", c == cells - 1);
        pVScreen->ip[c].clear();
        pVScreen->splitnum[c] = 1;
        pVScreen->name[c].clear();
    }
    for (int w = 0; w < VS_WALL_WINDOWS; ++w) {
        const VWin blank = vsBlankWin(w);
        pVWinOrg[w].reset(new VWin(blank));
        pVWin[w].reset(new VWin(blank));
        pVWinPos[w].reset(new WinPos());
    }
    for (int r = 0; r < iScreenRows; ++r) {
        for (int c = 0; c < iScreenColumns; ++c) {
            const int x = vsWrapInt(1LL * iRScreenWidth * c + ScrLeft);
            const int y = vsWrapInt(1LL * iRScreenHeight * r + ScrTop);
            const int first = VS_CELL_WINDOWS * (r * iScreenColumns + c);
            createScreenWin(x, y, iRScreenWidth, iRScreenHeight, 1, first);
            createScreenWinPos(x, y, iRScreenWidth, iRScreenHeight, 1, first);
        }
    }
    for (int w = 0; w < VS_WALL_WINDOWS; ++w) {
        openStore(confVWin[w], vsNumbered(VS_FILE_WALL_WIN, w), QelConfig::MODE_BLOCK);
        saveIniWin(w);
    }
}

void VSServer::loadStoredLiveWall() {
    QelConfig& conf = *confVScreen;
    pVScreen.reset(newVScreen());
    setLiveWallGrid(vsReadGridKeys(conf));
    // The grid was checked before this branch was chosen.
    const int cells = wallGridCells(iScreenRows, iScreenColumns);
    for (int c = 0; c < cells; ++c) {
        pVScreen->ip[c] =
            vsReadKeyText(envir(), conf, vsNumbered(VS_KEY_CELL_IP, c), VS_KEY_NAME_MAX);
        // A cell without a decoder keeps its stored split too: a split command stores it for
        // empty cells, and the cell's windows are laid out by it.
        pVScreen->splitnum[c] = conf.ReadInt(vsNumbered(VS_KEY_CELL_SPLIT, c), 1);
        if (pVScreen->ip[c].empty()) continue;  // no name, as the record starts
        pVScreen->name[c] =
            vsReadKeyText(envir(), conf, vsNumbered(VS_KEY_CELL_NAME, c), VS_KEY_NAME_MAX);
    }
    for (int w = 0; w < VS_WALL_WINDOWS; ++w)
        loadWin(confVWin[w], vsNumbered(VS_FILE_WALL_WIN, w), pVWinOrg[w], pVWin[w], pVWinPos[w],
                -1);
    layoutLiveWallPositions();
}

void VSServer::layoutLiveWallPositions() {
    const int cells = wallGridCells(iScreenRows, iScreenColumns);
    const int columns = iScreenColumns;
    for (int c = 0; c < cells; ++c) {
        const VSCellPoint o = vsCellOrigin(c, columns, iRScreenWidth, iRScreenHeight);
        createScreenWinPos(vsWrapInt(o.x), vsWrapInt(o.y), iRScreenWidth, iRScreenHeight,
                           pVScreen->splitnum[c], VS_CELL_WINDOWS * c);
    }
}
