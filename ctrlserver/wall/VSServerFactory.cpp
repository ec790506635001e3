// The factory reset of the wall model: every settings and window file of the model deleted or
// emptied, each named from the model's file table.
#include "wall/VSServer.h"
#include "wall/VSServerHelpers.h"
#include "wall/VSServerUtil.h"
#include "wall/WallFiles.h"

namespace {

// The store of a model file, or, should the model not have opened one, a passing store of
// the same file.
QelConfig& storeOf(VSServer& m, ConfStore& store, const std::string& file, int mode) {
    if (!store) m.openStore(store, file, mode);
    return *store;
}

void removeFile(VSServer& m, ConfStore& store, const std::string& file) {
    storeOf(m, store, file, QelConfig::MODE_BLOCK).Remove();
}

void emptyKeyFile(VSServer& m, ConfStore& store, const std::string& file) {
    QelConfig& conf = storeOf(m, store, file, QelConfig::MODE_KEYVALUE);
    conf.Erase();
    conf.Save();
}

}  // namespace

bool VSServer::blFactoryResetToDefault() {
    for (int w = 0; w < VS_WALL_WINDOWS; ++w)
        removeFile(*this, confVWin[w], vsNumbered(VS_FILE_WALL_WIN, w));
    for (int w = 0; w < VS_UNICAST_WINDOWS; ++w)
        removeFile(*this, confUWin[w], vsNumbered(VS_FILE_UNICAST_WIN, w));
    emptyKeyFile(*this, confVWinModeAll, VS_FILE_MODE_LIST);
    for (int m = 0; m < VS_WINMODES; ++m)
        removeFile(*this, confVWinMode[m], vsNumbered(VS_FILE_MODE, m));
    emptyKeyFile(*this, confVScreen, VS_FILE_SCREEN);
    emptyKeyFile(*this, confUnicast, VS_FILE_UNICAST);
    removeFile(*this, confMulticast, VS_FILE_MULTICAST);
    removeFile(*this, confHVratio, VS_FILE_RATIO);
    for (const auto [s, p] : vsScenePresets())
        emptyKeyFile(*this, confVSence[s][p], vsScenePath(VS_FILE_SCENE, s, p));
    for (const auto [s, p] : vsScenePresets())
        for (int w = 0; w < VS_WALL_WINDOWS; ++w)
            removeFile(*this, confVWinSence[s][p][w], vWinSencePath[s][p][w]);
    for (const auto [s, p] : vsScenePresets())
        for (int w = 0; w < VS_WALL_WINDOWS; ++w)
            removeFile(*this, confDisWin[s][p][w], disWinPath[s][p][w]);
    return true;
}
