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
