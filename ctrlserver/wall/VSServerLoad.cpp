// Loading a window block at start, for every family with windows. The families' loads
// (LiveWall, UnicastScreens, ScenePresets, ...) read every key with a fixed default; a first
// start (no files) writes the unicast, aspect-ratio, scene preset and live-wall files and the
// 80 live-wall window blocks, each file once; a later start writes nothing. Nothing is sent to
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
