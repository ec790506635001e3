// Model queries for the replies. Each appends new copies to the caller's list and changes
// nothing in the model. Results: a count or 1 when something was appended, 0 for a
// successful empty answer, -1 for a refused one.
#include <algorithm>
#include <cstring>
#include <vector>

#include "wall/VSServer.h"
#include "wall/VSServerHelpers.h"

namespace {

// A window-number argument is read through a buffer of this size on the box.
const size_t kWindowTokenMax = 1279;

// The window number after a query's keyword of keywordLength characters: the first token
// (none reads 0). False for a token too long for its buffer or a number outside the int range.
bool windowArgument(char* cmd, size_t keywordLength, int& n) {
    std::vector<std::string> tokens;
    if (!vsCommandTokens(cmd, keywordLength, kWindowTokenMax, tokens)) return false;
    return vsTokenIntAt(tokens, 0, n);
}

int wallCells(const VScreen& screen) {
    return vsGridCells(screen.rows, screen.columns);
}

}  // namespace

int VSServer::cmdVSGetScreen(char*, ArrayList<VScreen>& list, unsigned) {
    if (!pVScreen) return -1;
    VScreen* copy = new VScreen();
    copy->rows = pVScreen->rows;
    copy->columns = pVScreen->columns;
    copy->horCut = pVScreen->horCut;
    copy->verCut = pVScreen->verCut;
    copy->width = pVScreen->width;
    copy->height = pVScreen->height;
    for (int k = 0; k < wallCells(*pVScreen); ++k) {
        copy->ip[k] = pVScreen->ip[k];
        copy->name[k] = pVScreen->name[k];
        copy->splitnum[k] = pVScreen->splitnum[k];
    }
    list.add(copy);
    return 1;
}

int VSServer::cmdVSGetUnicast(char*, ArrayList<Unicast>& list, unsigned) {
    return unicast.query(list);
}

int VSServer::cmdVSGetMulWin(ArrayList<VWin>& list, unsigned) {
    const std::string url = multicast.record ? multicast.record->winUrl : "";
    const std::string name = multicast.record ? multicast.record->winUrlName : "";
    list.add(new VWin(0, 1, 0, 1, 0, 0, 0, 0, 0, url, name));
    return 1;
}

int VSServer::cmdVSGetWin(char* cmd, size_t keywordLength, ArrayList<VWin>& list, unsigned) {
    int n = 0;
    if (!windowArgument(cmd, keywordLength, n) || !pVScreen) return -1;
    if (n < 0 || n >= wallCells(*pVScreen) * VS_CELL_WINDOWS) return -1;
    if (!pVWin[n] || !pVWinOrg[n]) return -1;
    // A maximised window is reported at its place before the maximising.
    VWin* item = vsNumberedCopy(*pVWinOrg[n], n);
    item->used = pVWin[n]->used;
    list.add(item);
    return 1;
}

int VSServer::cmdVSGetUniWin(char* cmd, size_t keywordLength, ArrayList<VWin>& list, unsigned) {
    int n = 0;
    if (!windowArgument(cmd, keywordLength, n)) return -1;
    return unicast.queryWindow(n, list);
}

int VSServer::cmdVSGetAllWin(char*, ArrayList<VWin>& list, unsigned) {
    if (!pVScreen) return -1;
    int reported = 0;
    for (int c = 0; c < wallCells(*pVScreen); ++c) {
        if (pVScreen->ip[c].empty()) continue;
        for (int k = 0; k < VS_CELL_WINDOWS; ++k) {
            const int w = VS_CELL_WINDOWS * c + k;
            if (pVWin[w]) list.add(vsNumberedCopy(*pVWin[w], w));
        }
        ++reported;
    }
    return reported > 0 ? reported : -1;
}

int VSServer::cmdVSGetUniAllWin(char*, ArrayList<VWin>& list, unsigned) {
    return unicast.queryCurrentWindows(list);
}

// --- the same queries on a whole command text -------------------------------------------

int VSServer::cmdVSGetWin(char* cmd, ArrayList<VWin>& list, unsigned len) {
    return cmdVSGetWin(cmd, vsKeywordLength(cmd), list, len);
}

int VSServer::cmdVSGetUniWin(char* cmd, ArrayList<VWin>& list, unsigned len) {
    return cmdVSGetUniWin(cmd, vsKeywordLength(cmd), list, len);
}
