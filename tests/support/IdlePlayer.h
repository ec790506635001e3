// A stream player whose calls all succeed and do nothing, for the tests and fuzz targets of the
// decoder's verbs that do not look at the player (it checks its own arguments).
#pragma once

#include "control/qelDecode.h"

namespace qeltest {

inline PlayerOps idlePlayer() {
    PlayerOps p;
    p.show = [](int, const char*, int) { return 0; };
    p.stop = [](int) {};
    p.decodeJpg = [](int) {};
    p.detectVideoActive = [] {};
    p.getVideoWinMax = [] { return 18; };
    p.isVideoExisted = [](int, int*, int*, int*) { return 0; };
    p.detectFullScreen = [](int*, int*) { return 0; };
    p.resumeChn = [] {};
    p.suspendChn = [](int, int) { return 0; };
    p.updateChannelPre = [](int, int) {};
    p.checkWhetherNeedSetSplit = [](int, int) { return 1; };
    p.setSplitPara = [](int, int) { return 0; };
    p.layerWin = [](int, int) { return 0; };
    p.displayWin = [](int, int) { return 0; };
    p.clipWin = [](int, int, int, int, int, int, int) { return 0; };
    p.posWin = [](int, int, int, int, int, int, int) { return 0; };
    p.videoWin = [](int, const int*, const int*, int, int) { return 0; };
    p.setSync = [](int, int, int) {};
    p.setSyncOffset = [](int, int) {};
    p.setSyncClose = [](int) {};
    return p;
}

}  // namespace qeltest
