// The live wall's grid and cut edge.
#include <algorithm>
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

// Each token is held in a 128-byte field.
const size_t kTokenMax = 127;
// A decoder takes a cut only in 0..8 (8-pixel steps) and answers success for any other while
// ignoring it, so a cut outside that range would be a change reported done that never happens.
const unsigned kCutEdgeMax = 8;

bool cutEdgeTaken(int horCut, int verCut) {
    return static_cast<unsigned>(horCut) <= kCutEdgeMax &&
           static_cast<unsigned>(verCut) <= kCutEdgeMax;
}

}  // namespace

VSGridKeys vsLiveWallGrid(int rows, int columns, int horCut, int verCut) {
    return VSGridKeys{rows,
                      columns,
                      horCut,
                      verCut,
                      vsWrapInt(1LL * columns * iRScreenWidth),
                      vsWrapInt(1LL * rows * iRScreenHeight)};
}

void VSServer::setLiveWallGrid(const VSGridKeys& grid) {
    iScreenRows = grid.rows;
    iScreenColumns = grid.columns;
    iScreenHorCut = grid.horCut;
    iScreenVerCut = grid.verCut;
    iVScreenWidth = grid.width;
    iVScreenHeight = grid.height;
    if (!liveWall.record) liveWall.record.reset(new VScreen());
    vsSetGrid(*liveWall.record, grid);
}

bool VSServer::cmdVSSetScreen(char* cmd, size_t keywordLength, unsigned) {
    std::vector<int> a;
    if (!liveWall.record || !vsReadNumbers(cmd, keywordLength, kTokenMax, 4, a)) return false;
    const int rows = a[0], columns = a[1], horCut = a[2], verCut = a[3];
    if (rows < 1 || rows > 4 || columns < 1 || columns > 4) return false;
    if (!cutEdgeTaken(horCut, verCut)) return false;
    if (!wallTextsFit()) return false;
    const int oldRows = iScreenRows, oldColumns = iScreenColumns;
    const int oldHorCut = iScreenHorCut, oldVerCut = iScreenVerCut;
    const int oldCells = liveWallCells();

    setLiveWallGrid(vsLiveWallGrid(rows, columns, horCut, verCut));
    VScreen& rec = *liveWall.record;
    const int cells = rows * columns;
    VSTextBatch batch(*this);

    if (rows == oldRows && columns == oldColumns) {
        if (horCut == oldHorCut && verCut == oldVerCut) return true;
        liveWall.store->WriteInt(VS_KEY_HOR_CUT, horCut, false);
        liveWall.store->WriteInt(VS_KEY_VER_CUT, verCut, true);
        for (int c = 0; c < cells; ++c)
            batch.send(rec.ip[c], vsCutEdgeText(rec.ip[c], horCut, verCut));
        return true;
    }

    // The old grid's decoders go back to their empty state, in cell order.
    for (int c = 0; c < oldCells; ++c) {
        if (rec.ip[c].empty()) continue;
        ArrayList<Decoder> decoders;
        devServer.iGetQelDecoderDevices(decoders);
        for (ArrayListNode<Decoder>* node = decoders.head->next; node && node->data;
             node = node->next)
            if (node->data->ip == rec.ip[c]) batch.sendAll(rec.ip[c], vsResetTexts(rec.ip[c]));
    }
    // The windows of the emptied cells lose their files and their places, as a start finds
    // them.
    const int n = std::max(oldCells, cells);
    for (int w = 0; w < VS_CELL_WINDOWS * n; ++w) {
        removeIniWin(w);
        liveWall.winPos[w].reset(new WinPos());
    }
    // The grid keys go with the emptied cells, so that a restart does not bring the old grid
    // back over the deleted window files; one save after the last cell.
    LiveWall::writeGridKeys(*liveWall.store);
    for (int c = 0; c < n; ++c) {
        rec.ip[c].clear();
        rec.splitnum[c] = 1;
        rec.name[c].clear();
        liveWall.writeCellKeys(c, c == n - 1);
    }
    liveWall.layoutPositions();
    return true;
}

bool VSServer::cmdVSSetRowColumnCutEdge(char* cmd, size_t keywordLength, unsigned) {
    std::vector<int> a;
    if (!liveWall.record || !vsReadNumbers(cmd, keywordLength, kTokenMax, 2, a)) return false;
    if (!cutEdgeTaken(a[0], a[1])) return false;
    if (!wallTextsFit()) return false;
    iScreenHorCut = a[0];
    iScreenVerCut = a[1];
    liveWall.record->horCut = static_cast<uint8_t>(a[0]);
    liveWall.record->verCut = static_cast<uint8_t>(a[1]);
    liveWall.write(false);
    // Every placed cell gets the cut, even past a free one, so that no decoder is left on the
    // old cut; a free cell still fails the command.
    bool allPlaced = true;
    VSTextBatch batch(*this);
    const int cells = liveWallCells();
    for (int c = 0; c < cells; ++c) {
        const std::string& ip = liveWall.record->ip[c];
        if (ip.empty()) allPlaced = false;
        batch.send(ip, vsCutEdgeText(ip, iScreenHorCut, iScreenVerCut));
    }
    return batch.ok() && allPlaced;
}

// --- the same handlers on a whole command text ------------------------------------------

bool VSServer::cmdVSSetScreen(char* cmd, unsigned flag) {
    return cmdVSSetScreen(cmd, vsKeywordLength(cmd), flag);
}

bool VSServer::cmdVSSetRowColumnCutEdge(char* cmd, unsigned flag) {
    return cmdVSSetRowColumnCutEdge(cmd, vsKeywordLength(cmd), flag);
}
