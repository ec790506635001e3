// The live wall: its grid of decoder cells (at most 16), cut edges and size, each cell's
// decoder, split and name, its 80 windows, and their files (/mnt/qelconfVscreen.ini: the grid
// keys, then the cells' keys; /mnt/qelconfVWin_NN.ini: one window block each). The
// process-wide iScreen* and iVScreen* numbers (VSServer.h) are the layout's copies of the
// grid, set with the record through VSServer::setLiveWallGrid.
//
// Window w (0..79) belongs to cell w / 5, window w % 5 of its decoder. Placing windows and
// decoders crosses into the unicast screens, the scenes and the multicast screen and stays
// in the model (VSServerPlace.cpp, VSServerGrid.cpp, VSServerSplit.cpp).
#pragma once

#include <functional>
#include <memory>

#include "core/ArrayList.h"
#include "core/WallRecords.h"
#include "wall/WallFamily.h"
#include "wall/WallSizes.h"

class LiveWall : public WallFamily {
public:
    explicit LiveWall(VSServer& model) : model_(model) {}

    // Opens the key file and reads the grid (rows and columns).
    void loadKeys() override;
    // loadWall, and no window maximised. Registered last: the layout reads the one-output size
    // (iRScreenWidth, iRScreenHeight) the other families' loads leave.
    void load() override;
    // Deletes the window blocks and empties the key file.
    void factoryReset() override;
    void forEachStore(const std::function<void(ConfStore&)>& each) override;

    // The record, windows and places from the files, after loadKeys: a grid that cannot be
    // held (logged when the file held one) is rebuilt as a new 2 x 2 wall, written with its 80
    // window blocks.
    void loadWall();
    // The window places of the cells from the working grid and the cells' splits, as a start
    // lays them out.
    void layoutPositions();

    // The six grid keys from the working numbers into conf, not saved.
    static void writeGridKeys(QelConfig& conf);
    // Cell c's keys written into the key file, saved when save.
    void writeCellKeys(int c, bool save);
    // Rebuilds the key file from the working grid and the record, saved once: the cell keys
    // cell by cell (byCell) or all addresses, then all splits, then all names. The save's
    // result.
    int write(bool byCell);

    // A copy of the grid and of the cells inside it appended: 1, or -1 without a record.
    int query(ArrayList<VScreen>& list) const;
    // Window n as committed (a maximised window at its place before the maximising, its used
    // flag as it is now), numbered n: 1, or -1 for a window outside the grid or not loaded.
    int queryWindow(int n, ArrayList<VWin>& list) const;
    // The windows of every cell that holds a decoder: the number of such cells, or -1 for
    // none or without a record.
    int queryPlacedWindows(ArrayList<VWin>& list) const;

    ConfStore store;                       // qelconfVscreen.ini
    ConfStore winStores[VS_WALL_WINDOWS];  // qelconfVWin_NN.ini (blocks)
    std::unique_ptr<VScreen> record;       // null until the first load
    // Windows: current, committed (what the decoders were last told), and position.
    std::unique_ptr<VWin> win[VS_WALL_WINDOWS];
    std::unique_ptr<VWin> winOrg[VS_WALL_WINDOWS];
    std::unique_ptr<WinPos> winPos[VS_WALL_WINDOWS];
    VWin dbl;  // the maximised window; window 80: none

private:
    void buildNew();
    void loadStored();

    VSServer& model_;
};
