// The registration of the model's stored families: each family once, in the order the start
// loads them. Its start (loadAll) and its factory reset (below) walk this list.
#include "wall/VSServer.h"
#include "wall/WallFamily.h"

void VSServer::registerFamily(WallFamily& family) {
    families_.push_back(&family);
}

void VSServer::registerFamilies() {
    registerFamily(unicast);
    registerFamily(multicast);
    registerFamily(ratio);
    registerFamily(modes);
    registerFamily(scenes);
    // The live wall loads last: its layout reads the sizes the other families' loads leave.
    registerFamily(liveWall);
}

bool VSServer::blFactoryResetToDefault() {
    for (WallFamily* family : families_) family->factoryReset();
    return true;
}
