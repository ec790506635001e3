// Window block files: one 204-byte block per window, rewritten only when its content changes.
#include <memory>

#include "wall/VSServer.h"
#include "wall/WinBlock.h"

namespace {

int removeBlock(QelConfig* store, std::unique_ptr<VWin>& cur, std::unique_ptr<VWin>& org,
                int number = 0) {
    VWin unloaded;
    unloaded.win = static_cast<uint8_t>(number);
    for (std::unique_ptr<VWin>* rec : {&cur, &org})
        if (*rec) **rec = unloaded;
    if (!store) return 0;
    return store->Remove();
}

}  // namespace

int VSServer::saveWinBlock(QelConfig* store, const VWin* win) {
    if (!store || !win) return 0;
    // One byte more than a block, so that a file longer than a block is seen as not one.
    unsigned char stored[WIN_BLOCK_SIZE + 1] = {};
    int got = 0;
    // A missing file (or one the store does not read) counts as a zero block, as it loads.
    const bool opened = store->LoadBlock(0, stored, WIN_BLOCK_SIZE + 1, &got) == 1;
    if (!opened) got = WIN_BLOCK_SIZE;
    unsigned char block[WIN_BLOCK_SIZE];
    encodeWinBlock(*win, block);
    // Only a whole stored block counts as unchanged (got == WIN_BLOCK_SIZE): a short file
    // loads as missing, so comparing against its zero-padded bytes would leave it unrepaired
    // for good. What the command's transaction staged counts as stored.
    if (got == WIN_BLOCK_SIZE && sameWinBlock(stored, block)) return 0;
    return store->SaveBlock(0, block, WIN_BLOCK_SIZE);
}

int VSServer::saveIniWin(int w) {
    if (w < 0 || w >= VS_WALL_WINDOWS) return 0;
    return saveWinBlock(liveWall.winStores[w].get(), liveWall.win[w].get());
}

int VSServer::saveIniUniWin(int w) {
    if (w < 0 || w >= VS_UNICAST_WINDOWS) return 0;
    return saveWinBlock(unicast.winStores[w].get(), unicast.win[w].get());
}

int VSServer::saveIniWinSence(int s, int p, int w) {
    if (!vsSceneWindowValid(s, p, w)) return 0;
    return saveWinBlock(scenes.wallStores[s][p][w].get(), scenes.wallWin[s][p][w].get());
}

int VSServer::saveIniDisWin(int s, int p, int w) {
    if (!vsSceneWindowValid(s, p, w)) return 0;
    return saveWinBlock(scenes.displayStores[s][p][w].get(), scenes.disWin[s][p][w].get());
}

int VSServer::removeIniWin(int w) {
    if (w < 0 || w >= VS_WALL_WINDOWS) return 0;
    return removeBlock(liveWall.winStores[w].get(), liveWall.win[w], liveWall.winOrg[w]);
}

int VSServer::removeIniUniWin(int w) {
    if (w < 0 || w >= VS_UNICAST_WINDOWS) return 0;
    return removeBlock(unicast.winStores[w].get(), unicast.win[w], unicast.winOrg[w], w);
}

int VSServer::removeIniSenceWin(int s, int p, int w) {
    if (!vsSceneWindowValid(s, p, w)) return 0;
    return removeBlock(scenes.wallStores[s][p][w].get(), scenes.wallWin[s][p][w],
                       scenes.wallWinOrg[s][p][w]);
}

int VSServer::removeIniDisWin(int s, int p, int w) {
    if (!vsSceneWindowValid(s, p, w)) return 0;
    return removeBlock(scenes.displayStores[s][p][w].get(), scenes.disWin[s][p][w],
                       scenes.disWinOrg[s][p][w]);
}
