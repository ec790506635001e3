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

}  // namespace

int VSServer::cmdVSGetScreen(char*, ArrayList<VScreen>& list, unsigned) {
    return liveWall.query(list);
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
    if (!windowArgument(cmd, keywordLength, n)) return -1;
    return liveWall.queryWindow(n, list);
}

int VSServer::cmdVSGetUniWin(char* cmd, size_t keywordLength, ArrayList<VWin>& list, unsigned) {
    int n = 0;
    if (!windowArgument(cmd, keywordLength, n)) return -1;
    return unicast.queryWindow(n, list);
}

int VSServer::cmdVSGetAllWin(char*, ArrayList<VWin>& list, unsigned) {
    return liveWall.queryPlacedWindows(list);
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
