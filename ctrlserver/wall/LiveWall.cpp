// The live wall's records and files.
#include "wall/LiveWall.h"

#include "wall/VSServer.h"
#include "wall/VSServerHelpers.h"
#include "wall/VSServerUtil.h"
#include "wall/WallFiles.h"

void LiveWall::load() {
    // The record and windows are loaded first. dbl is then set to window number VS_WALL_WINDOWS,
    // which marks that no window is maximised.
    loadWall();
    dbl = VWin(VS_WALL_WINDOWS, 0, 0, 0, 0, 0, 0, 0, 0, "", "");
}

void LiveWall::factoryReset() {
    for (int w = 0; w < VS_WALL_WINDOWS; ++w)
        vsRemoveFile(model_, winStores[w], vsNumbered(VS_FILE_WALL_WIN, w));
    vsEmptyKeyFile(model_, store, VS_FILE_SCREEN);
}

void LiveWall::forEachStore(const std::function<void(ConfStore&)>& each) {
    each(store);
    for (ConfStore& s : winStores) each(s);
}

void LiveWall::loadKeys() {
    model_.openStore(store, VS_FILE_SCREEN, QelConfig::MODE_KEYVALUE);
    // A missing key reads as 0.
    iScreenRows = store->ReadInt(VS_KEY_ROWS, 0);
    iScreenColumns = store->ReadInt(VS_KEY_COLUMNS, 0);
}

void LiveWall::loadWall() {
    // A negative cell count marks a grid that cannot be held. The log line is skipped when both
    // numbers are 0, as they read from a file without grid keys.
    if (wallGridCells(iScreenRows, iScreenColumns) < 0) {
        if (iScreenRows != 0 || iScreenColumns != 0)
            model_.envir() << "/mnt/qelconfVscreen.ini: grid " << iScreenRows << " x "
                           << iScreenColumns << " cannot be held; live wall rebuilt\n";
        buildNew();
    } else {
        loadStored();
    }
}

namespace {

// A wall record as it is built, before its cells are filled: every split number 5.
VScreen* newVScreen() {
    VScreen* rec = new VScreen();
    // Split 5 is only a starting value: buildNew sets each cell of the grid to 1 and loadStored to
    // the stored split, so cells past the grid keep 5.
    for (int c = 0; c < WALL_CELLS; ++c) rec->splitnum[c] = 5;
    return rec;
}

}  // namespace

void LiveWall::buildNew() {
    QelConfig& conf = *store;
    const VSGridKeys grid = vsLiveWallGrid(2, 2, 2, 2);
    vsWriteGridKeys(conf, grid);
    record.reset(newVScreen());
    // setLiveWallGrid sets the working numbers, so it must run before the cell count is read from
    // iScreenRows and iScreenColumns.
    model_.setLiveWallGrid(grid);
    const int cells = iScreenRows * iScreenColumns;
    for (int c = 0; c < cells; ++c) {
        conf.WriteString(vsNumbered(VS_KEY_CELL_IP, c), "", false);
        conf.WriteInt(vsNumbered(VS_KEY_CELL_SPLIT, c), 1, false);
        // Only the last cell's name write saves, so the file is saved once, after every cell's
        // keys are written.
        conf.WriteString(vsNumbered(VS_KEY_CELL_NAME, c), "", c == cells - 1);
        record->ip[c].clear();
        record->splitnum[c] = 1;
        record->name[c].clear();
    }
    for (int w = 0; w < VS_WALL_WINDOWS; ++w) {
        // All VS_WALL_WINDOWS windows start blank, current and committed alike, with fresh
        // positions, before the grid's cells are laid out.
        const VWin blank = vsBlankWin(w);
        winOrg[w].reset(new VWin(blank));
        win[w].reset(new VWin(blank));
        winPos[w].reset(new WinPos());
    }
    for (int r = 0; r < iScreenRows; ++r) {
        for (int c = 0; c < iScreenColumns; ++c) {
            // Cell origins are computed in 64 bits and wrapped to int. Example: row 1, column 1 of
            // 2 columns gives first window 5 x 3 = 15, and x = iRScreenWidth + ScrLeft.
            const int x = vsWrapInt(1LL * iRScreenWidth * c + ScrLeft);
            const int y = vsWrapInt(1LL * iRScreenHeight * r + ScrTop);
            const int first = VS_CELL_WINDOWS * (r * iScreenColumns + c);
            // Each cell is created with split 1, matching the record.
            model_.createScreenWin(x, y, iRScreenWidth, iRScreenHeight, 1, first);
            model_.createScreenWinPos(x, y, iRScreenWidth, iRScreenHeight, 1, first);
        }
    }
    for (int w = 0; w < VS_WALL_WINDOWS; ++w) {
        // The block stores are opened only after the windows exist. Each window is then saved,
        // which writes all the window blocks.
        model_.openStore(winStores[w], vsNumbered(VS_FILE_WALL_WIN, w), QelConfig::MODE_BLOCK);
        model_.saveIniWin(w);
    }
}

void LiveWall::loadStored() {
    QelConfig& conf = *store;
    record.reset(newVScreen());
    // The working grid comes from the file's grid keys before the cells are read.
    model_.setLiveWallGrid(vsReadGridKeys(conf));
    // The grid was checked before this branch was chosen.
    const int cells = wallGridCells(iScreenRows, iScreenColumns);
    for (int c = 0; c < cells; ++c) {
        // Stored texts are read through vsReadKeyText, with VS_KEY_NAME_MAX as their limit.
        record->ip[c] =
            vsReadKeyText(model_.envir(), conf, vsNumbered(VS_KEY_CELL_IP, c), VS_KEY_NAME_MAX);
        // A cell without a decoder keeps its stored split too: a split command stores it for
        // empty cells, and the cell's windows are laid out by it.
        record->splitnum[c] = conf.ReadInt(vsNumbered(VS_KEY_CELL_SPLIT, c), 1);
        if (record->ip[c].empty()) continue;  // no name, as the record starts
        record->name[c] =
            vsReadKeyText(model_.envir(), conf, vsNumbered(VS_KEY_CELL_NAME, c), VS_KEY_NAME_MAX);
    }
    for (int w = 0; w < VS_WALL_WINDOWS; ++w)
        model_.loadWin(winStores[w], vsNumbered(VS_FILE_WALL_WIN, w), winOrg[w], win[w], winPos[w],
                       -1);
    // Laid out last, because the places follow the splits just read.
    layoutPositions();
}

void LiveWall::layoutPositions() {
    const int cells = wallGridCells(iScreenRows, iScreenColumns);
    const int columns = iScreenColumns;
    for (int c = 0; c < cells; ++c) {
        const VSCellPoint o = vsCellOrigin(c, columns, iRScreenWidth, iRScreenHeight);
        // Cell c's windows start at VS_CELL_WINDOWS * c.
        model_.createScreenWinPos(vsWrapInt(o.x), vsWrapInt(o.y), iRScreenWidth, iRScreenHeight,
                                  record->splitnum[c], VS_CELL_WINDOWS * c);
    }
}

void LiveWall::writeGridKeys(QelConfig& conf) {
    vsWriteGridKeys(conf, VSGridKeys{iScreenRows, iScreenColumns, iScreenHorCut, iScreenVerCut,
                                     iVScreenWidth, iVScreenHeight});
}

void LiveWall::writeCellKeys(int c, bool save) {
    store->WriteString(vsNumbered(VS_KEY_CELL_IP, c), record->ip[c], false);
    store->WriteInt(vsNumbered(VS_KEY_CELL_SPLIT, c), record->splitnum[c], false);
    // Only the name write carries save, so the three keys reach the file in one save.
    store->WriteString(vsNumbered(VS_KEY_CELL_NAME, c), record->name[c], save);
}

int LiveWall::write(bool byCell) {
    const VScreen& rec = *record;
    // Cells are counted from the record's rows and columns, while the grid keys come from the
    // working numbers.
    const int cells = vsGridCells(rec.rows, rec.columns);
    auto ipKey = [&](QelConfig& conf, int c) {
        conf.WriteString(vsNumbered(VS_KEY_CELL_IP, c), rec.ip[c], false);
    };
    auto splitKey = [&](QelConfig& conf, int c) {
        conf.WriteInt(vsNumbered(VS_KEY_CELL_SPLIT, c), rec.splitnum[c], false);
    };
    auto nameKey = [&](QelConfig& conf, int c) {
        conf.WriteString(vsNumbered(VS_KEY_CELL_NAME, c), rec.name[c], false);
    };
    return vsRebuildKeyFile(store, [&](QelConfig& conf) {
        writeGridKeys(conf);
        if (byCell) {
            for (int c = 0; c < cells; ++c) {
                ipKey(conf, c);
                splitKey(conf, c);
                nameKey(conf, c);
            }
            return;
        }
        for (int c = 0; c < cells; ++c) ipKey(conf, c);
        for (int c = 0; c < cells; ++c) splitKey(conf, c);
        for (int c = 0; c < cells; ++c) nameKey(conf, c);
    });
}

int LiveWall::query(ArrayList<VScreen>& list) const {
    if (!record) return -1;
    VScreen* copy = new VScreen();
    copy->rows = record->rows;
    copy->columns = record->columns;
    copy->horCut = record->horCut;
    copy->verCut = record->verCut;
    copy->width = record->width;
    copy->height = record->height;
    // Only cells inside the record's grid are copied; the rest keep a new VScreen's values.
    for (int k = 0; k < vsGridCells(record->rows, record->columns); ++k) {
        copy->ip[k] = record->ip[k];
        copy->name[k] = record->name[k];
        copy->splitnum[k] = record->splitnum[k];
    }
    list.add(copy);
    return 1;
}

int LiveWall::queryWindow(int n, ArrayList<VWin>& list) const {
    if (!record) return -1;
    // Example: a 2 x 2 grid holds 20 windows, so n = 20 returns -1.
    if (n < 0 || n >= vsGridCells(record->rows, record->columns) * VS_CELL_WINDOWS) return -1;
    if (!win[n] || !winOrg[n]) return -1;
    // A maximised window is reported at its place before the maximising.
    VWin* item = vsNumberedCopy(*winOrg[n], n);
    item->used = win[n]->used;
    list.add(item);
    return 1;
}

int LiveWall::queryPlacedWindows(ArrayList<VWin>& list) const {
    if (!record) return -1;
    int reported = 0;
    for (int c = 0; c < vsGridCells(record->rows, record->columns); ++c) {
        if (record->ip[c].empty()) continue;
        for (int k = 0; k < VS_CELL_WINDOWS; ++k) {
            const int w = VS_CELL_WINDOWS * c + k;
            // A cell whose windows are all null still counts as reported.
            if (win[w]) list.add(vsNumberedCopy(*win[w], w));
        }
        ++reported;
    }
    // Example: decoders in cells 0 and 2 give 2.
    return reported > 0 ? reported : -1;
}
