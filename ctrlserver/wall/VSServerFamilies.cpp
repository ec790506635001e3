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

void VSServer::registerFamilies() {
    auto steps = [this](WallFamilySteps::Steps s) {
        stepFamilies_.emplace_back(new WallFamilySteps(std::move(s)));
        registerFamily(*stepFamilies_.back());
    };
    registerFamily(unicast);
    registerFamily(multicast);
    registerFamily(ratio);
    registerFamily(modes);
    registerFamily(scenes);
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
