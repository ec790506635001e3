// The registration of the model's stored families: each family once, in the order the start
// loads them. Its start (loadAll) and its factory reset walk this list.
#include "wall/VSServer.h"
#include "wall/VSServerHelpers.h"
#include "wall/VSServerUtil.h"
#include "wall/WallFamily.h"
#include "wall/WallFiles.h"

void VSServer::registerFamily(WallFamily& family) {
    families_.push_back(&family);
}

namespace {

// Every store of a [scene][preset][window] family, scene by scene.
void forEachSceneStore(ConfStore (&stores)[VS_SCENES][VS_PRESETS][VS_WALL_WINDOWS],
                       const std::function<void(ConfStore&)>& each) {
    for (const auto [s, p] : vsScenePresets())
        for (int w = 0; w < VS_WALL_WINDOWS; ++w) each(stores[s][p][w]);
}

}  // namespace

void VSServer::registerFamilies() {
    auto steps = [this](WallFamilySteps::Steps s) {
        stepFamilies_.emplace_back(new WallFamilySteps(std::move(s)));
        registerFamily(*stepFamilies_.back());
    };
    registerFamily(unicast);
    registerFamily(multicast);
    registerFamily(ratio);
    registerFamily(modes);
    // The scenes with their presets: each preset's key file, scene-wall and display windows.
    steps({[this] { loadSceneKeys(); }, [this] { loadScenes(); },
           [this] {
               for (const auto [s, p] : vsScenePresets())
                   vsEmptyKeyFile(*this, confVSence[s][p], vsScenePath(VS_FILE_SCENE, s, p));
               for (const auto [s, p] : vsScenePresets())
                   for (int w = 0; w < VS_WALL_WINDOWS; ++w)
                       vsRemoveFile(*this, confVWinSence[s][p][w], vWinSencePath[s][p][w]);
               for (const auto [s, p] : vsScenePresets())
                   for (int w = 0; w < VS_WALL_WINDOWS; ++w)
                       vsRemoveFile(*this, confDisWin[s][p][w], disWinPath[s][p][w]);
           },
           [this](const std::function<void(ConfStore&)>& each) {
               for (const auto [s, p] : vsScenePresets()) each(confVSence[s][p]);
               forEachSceneStore(confVWinSence, each);
               forEachSceneStore(confDisWin, each);
           }});
    // The live wall: its key file and the 80 window blocks. It loads last: its layout reads
    // the sizes the other families' loads leave.
    steps({[this] { loadLiveWallKeys(); },
           [this] {
               loadLiveWall();
               vWinDbl = VWin(VS_WALL_WINDOWS, 0, 0, 0, 0, 0, 0, 0, 0, "", "");
           },
           [this] {
               for (int w = 0; w < VS_WALL_WINDOWS; ++w)
                   vsRemoveFile(*this, confVWin[w], vsNumbered(VS_FILE_WALL_WIN, w));
               vsEmptyKeyFile(*this, confVScreen, VS_FILE_SCREEN);
           },
           [this](const std::function<void(ConfStore&)>& each) {
               each(confVScreen);
               for (ConfStore& store : confVWin) each(store);
           }});
}
