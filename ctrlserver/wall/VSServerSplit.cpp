// A live-wall cell's split and its decoder: setting the split, placing a decoder into a cell,
// freeing a cell, and the repair of the windows that spill into or out of a cell whose layout
// is rebuilt.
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

const size_t kSplitTokenMax = 255;
const size_t kSrcTokenMax = 127;

}  // namespace

// Re-applies window w by running its stored rectangle through cmdVSSetWin, the same path a client
// request takes. It returns that call's result and drops the reply list. liveWall.win[w] must
// exist, because it is dereferenced.
int VSServer::resendWallWindow(int w) {
    const VWin& rec = *liveWall.win[w];
    char text[128];
    snprintf(text, sizeof text, "config set vs win params %d %d %d %d %d", w,
             static_cast<int>(rec.hStart), static_cast<int>(rec.hEnd), static_cast<int>(rec.vStart),
             static_cast<int>(rec.vEnd));
    ArrayList<VWin> discarded;
    return cmdVSSetWin(text, discarded, 1);
}

// kOld is the split the cell had before the change, and own clamps it to 0..VS_CELL_WINDOWS (for
// example, -1 gives 0). The repair runs in two cases: one of the cell's first own windows overlaps
// any cell, or any wall window overlaps cell s. A check result of 0 counts as overlap. The repair
// rebuilds the cell from the old split and re-sends those windows.
void VSServer::repairCellOverlap(int s, int kOld) {
    const int cells = vsGridCells(iScreenRows, iScreenColumns);
    const int own = std::min(std::max(kOld, 0), VS_CELL_WINDOWS);
    bool entangled = false;
    for (int k = 0; k < own && !entangled; ++k)
        for (int t = 0; t < cells && !entangled; ++t)
            entangled = checkWhetherOrgWindowIsOverlapScreen_2(VS_CELL_WINDOWS * s + k, t) == 0;
    for (int j = 0; j < VS_CELL_WINDOWS * cells && !entangled; ++j)
        entangled = checkWhetherOrgWindowIsOverlapScreen_2(j, s) == 0;
    if (!entangled) return;
    int x, y, w, h;
    wallCellRect(s, x, y, w, h);
    resetScreenWin(x, y, w, h, kOld, VS_CELL_WINDOWS * s);
    for (int k = 0; k < own; ++k) resendWallWindow(VS_CELL_WINDOWS * s + k);
}

bool VSServer::cmdVSSetSplit(char* cmd, size_t keywordLength, unsigned flag) {
    std::vector<int> a;
    // The command takes three numbers: the cell, the split and a third value that must be 0.
    if (!liveWall.record || !vsReadNumbers(cmd, keywordLength, kSplitTokenMax, 3, a)) return false;
    const int screen = a[0], split = a[1], x = a[2];
    const int cells = liveWallCells();
    if (!vsSplitValid(split) || x != 0) return false;
    // VS_ALL_CELLS is the only accepted value outside 0..cells-1.
    if (screen != VS_ALL_CELLS && (screen < 0 || screen >= cells)) return false;
    if (!wallTextsFit()) return false;

    VScreen& rec = *liveWall.record;
    // kOld stays 0 in the all-cells case, where no overlap repair runs.
    int kOld = 0;
    if (screen == VS_ALL_CELLS) {
        // Decoders and the stored layout carry the new split, so every cell records it.
        for (int c = 0; c < cells; ++c) rec.splitnum[c] = split;
    } else {
        kOld = rec.splitnum[screen];
        rec.splitnum[screen] = split;
    }
    // The record is stored before any text goes out, so the saved layout already holds the new
    // split.
    liveWall.write(true);
    liveWall.dbl.win = VS_WALL_WINDOWS;
    liveWall.dbl.used = 0;

    VSTextBatch batch(*this);
    int x0, y0, w, h;
    if (screen == VS_ALL_CELLS) {
        // Each cell's decoder gets the split text, and then the cell's windows and their positions
        // are rebuilt inside its rectangle.
        for (int c = 0; c < cells; ++c) {
            batch.sendAlways(rec.ip[c], vsSplitText(rec.ip[c], split, 0));
            wallCellRect(c, x0, y0, w, h);
            createScreenWin(x0, y0, w, h, split, VS_CELL_WINDOWS * c);
            createScreenWinPos(x0, y0, w, h, split, VS_CELL_WINDOWS * c);
        }
        for (int i = 0; i < VS_CELL_WINDOWS * cells; ++i) saveIniWin(i);
    } else {
        const std::string ip = rec.ip[screen];
        std::string text;
        // With flag set, the overlap repair runs from the old split before the windows are
        // rebuilt, and the normal split text is sent. Without flag, the "Undis" split text is sent
        // and no repair runs.
        if (flag) {
            repairCellOverlap(screen, kOld);
            text = vsSplitText(ip, split, 0);
        } else {
            text = vsSplitUndisText(ip, split, 0);
        }
        envir() << "Send: \n" << text.c_str() << "\n";
        batch.sendAlways(ip, text);
        wallCellRect(screen, x0, y0, w, h);
        createScreenWin(x0, y0, w, h, split, VS_CELL_WINDOWS * screen);
        createScreenWinPos(x0, y0, w, h, split, VS_CELL_WINDOWS * screen);
        for (int k = 0; k < VS_CELL_WINDOWS; ++k) saveIniWin(VS_CELL_WINDOWS * screen + k);
        // Only the first split windows are re-sent; the windows above the split are stored but not
        // re-applied.
        if (flag)
            for (int k = 0; k < split; ++k) resendWallWindow(VS_CELL_WINDOWS * screen + k);
    }
    // Every accepted split clears the multicast state.
    multicast.clear();
    return true;
}

bool VSServer::cmdVSSetRXScreen(char* cmd, size_t keywordLength, unsigned) {
    std::vector<int> a;
    std::vector<std::string> tokens;
    // The command takes the cell number followed by the decoder address as the second token.
    if (!liveWall.record || !vsReadNumbers(cmd, keywordLength, kSrcTokenMax, 1, a, &tokens))
        return false;
    const int s = a[0];
    const std::string address = tokens.size() > 1 ? tokens[1] : std::string();
    if (s < 0 || s >= vsGridCells(iScreenRows, iScreenColumns) || address.empty()) return false;
    if (!wallTextsFit()) return false;

    ArrayList<Decoder> decoders;
    devServer.iGetQelDecoderDevices(decoders);
    const Decoder* found = vsFindDecoder(decoders, address);
    if (!found) return false;
    // The decoder's status, as the decoder list reports it, becomes the cell's split.
    const int splitDec = found->status;
    const std::string name = found->name;

    VScreen& rec = *liveWall.record;
    const int kOld = rec.splitnum[s];
    const bool newDecoder = rec.ip[s] != address;
    const int cells = vsGridCells(iScreenRows, iScreenColumns);
    // A decoder occupies one place only. Any other cell holding this address is emptied with split
    // 0, and any unicast slot holding it is emptied with split 1.
    for (int i = 0; i < cells; ++i) {
        if (i == s || rec.ip[i] != address) continue;
        rec.ip[i].clear();
        rec.name[i].clear();
        rec.splitnum[i] = 0;
        liveWall.writeCellKeys(i, false);
    }
    for (int j = 0; j < UNICAST_SLOTS; ++j) {
        if (unicast.record->ip[j] != address) continue;
        unicast.record->ip[j].clear();
        unicast.record->name[j].clear();
        unicast.record->splitnum[j] = 1;
        vsWriteUnicastSlotKeys(*unicast.store, j, "", "", 1, true);
    }
    rec.ip[s] = address;
    rec.splitnum[s] = splitDec;
    rec.name[s] = name;
    liveWall.writeCellKeys(s, true);

    // The repair must use kOld before createScreenWin rebuilds the cell, because the windows that
    // need repairing are laid out by the old split.
    repairCellOverlap(s, kOld);
    VSTextBatch batch(*this);
    batch.sendAlways(address, vsSplitText(address, splitDec, 0));
    batch.sendAlways(address, vsRxDisplayIpText(address));
    const int first = VS_CELL_WINDOWS * s;
    const VSCellPoint o = vsCellOrigin(s, iScreenColumns, iRScreenWidth, iRScreenHeight);
    const int x = vsWrapInt(o.x), y = vsWrapInt(o.y);
    createScreenWin(x, y, iRScreenWidth, iRScreenHeight, splitDec, first);
    createScreenWinPos(x, y, iRScreenWidth, iRScreenHeight, splitDec, first);
    for (int k = 0; k < VS_CELL_WINDOWS; ++k) saveIniWin(first + k);
    batch.sendAlways(address, vsCutEdgeText(address, iScreenHorCut, iScreenVerCut));
    // Windows below the decoder's split are re-applied. A decoder new to this cell also has all of
    // its windows set to the unused source, with the URL and name cleared in both the current and
    // pre-maximise copies.
    for (int k = 0; k < VS_CELL_WINDOWS; ++k) {
        if (k < splitDec) resendWallWindow(first + k);
        if (newDecoder) {
            batch.sendAlways(address, vsUrlText(address, k, VS_UNUSED_WINDOW));
            for (VWin* win : {liveWall.win[first + k].get(), liveWall.winOrg[first + k].get()}) {
                win->url.clear();
                win->name.clear();
            }
        }
    }
    // The windows are saved again because the clearing above changes them after the first save.
    for (int k = 0; k < VS_CELL_WINDOWS; ++k) saveIniWin(first + k);
    return true;
}

bool VSServer::cmdVSDelRXScreen(char* cmd, size_t keywordLength, unsigned) {
    std::vector<int> a;
    if (!liveWall.record || !vsReadNumbers(cmd, keywordLength, kSrcTokenMax, 1, a)) return false;
    const int s = a[0];
    if (s < 0 || s >= vsGridCells(iScreenRows, iScreenColumns)) return false;
    VScreen& rec = *liveWall.record;
    // A cell with no decoder, or with split 0, is already free, so this counts as success and
    // nothing changes.
    if (rec.ip[s].empty() || rec.splitnum[s] == 0) return true;
    if (!wallTextsFit()) return false;
    // The overlap repair runs on the current split before the cell falls back to a single window.
    // No text is sent to the decoder being removed.
    repairCellOverlap(s, rec.splitnum[s]);
    int x, y, w, h;
    wallCellRect(s, x, y, w, h);
    createScreenWin(x, y, w, h, 1, VS_CELL_WINDOWS * s);
    for (int k = 0; k < VS_CELL_WINDOWS; ++k) saveIniWin(VS_CELL_WINDOWS * s + k);
    rec.ip[s].clear();
    rec.splitnum[s] = 1;
    rec.name[s].clear();
    liveWall.writeCellKeys(s, true);
    return true;
}

// --- the same handlers on a whole command text ------------------------------------------

bool VSServer::cmdVSSetSplit(char* cmd, unsigned flag) {
    // These whole-text forms take the keyword length from the command text itself.
    return cmdVSSetSplit(cmd, vsKeywordLength(cmd), flag);
}

bool VSServer::cmdVSSetRXScreen(char* cmd, unsigned flag) {
    return cmdVSSetRXScreen(cmd, vsKeywordLength(cmd), flag);
}

bool VSServer::cmdVSDelRXScreen(char* cmd, unsigned flag) {
    return cmdVSDelRXScreen(cmd, vsKeywordLength(cmd), flag);
}
