// The video wall model: live wall, unicast and multicast screens, scenes, presets and modes.
#include "wall/VSServer.h"

#include <cstdio>
#include <exception>

#include "box/Box.h"
#include "box/StoreTxn.h"
#include "wall/VSServerHelpers.h"
#include "wall/WallFiles.h"

// Process-wide working settings that the layout code reads. resetWallSettings gives them their
// start values: a 2x2 grid, 1920x1080 outputs and a 3840x2160 wall, which is two outputs across
// and two down.
int iScreenRows, iScreenColumns;
int iScreenHorCut, iScreenVerCut;
int iRScreenWidth, iRScreenHeight;
int iVScreenWidth, iVScreenHeight;
// Per-scene copies of the live-wall settings, indexed 0..VS_SCENES-1.
int iSenceScreenRows[VS_SCENES], iSenceScreenColumns[VS_SCENES];
int iSenceScreenHorCut[VS_SCENES], iSenceScreenVerCut[VS_SCENES];
int iSenceRScreenWidth[VS_SCENES], iSenceRScreenHeight[VS_SCENES];
int iSenceVScreenWidth[VS_SCENES], iSenceVScreenHeight[VS_SCENES];
int iSenceCurrent;
int iSenceScreenCurPreset[VS_SCENES], iSenceScreenId[VS_SCENES];
int iSenceScreenValid[VS_SCENES];
std::string sSenceScreenName[VS_SCENES], sSenceScreenPicSrc[VS_SCENES];
int iUnicastCurIndex;
std::string sUnicastIP, sUnicastName;
int iUnicastSplitNum;
int iHVratioIndex, iHVratioHor, iHVratioVer, iHVratioHorUserDef, iHVratioVerUserDef;
int ScrLeft, ScrTop;

namespace {
// Every setting starts as resetWallSettings leaves it, before any model is built.
const bool gWallSettingsReady = (resetWallSettings(), true);
}  // namespace

// Puts every global back to its start value. The static gWallSettingsReady runs it before any
// model exists, and each reload or restart runs it first, so values the files do not set never
// carry over from the previous model.
void resetWallSettings() {
    iScreenRows = iScreenColumns = 2;
    iScreenHorCut = iScreenVerCut = 2;
    iRScreenWidth = 1920;
    iRScreenHeight = 1080;
    iVScreenWidth = 3840;
    iVScreenHeight = 2160;
    for (int s = 0; s < VS_SCENES; ++s) {
        iSenceScreenRows[s] = iSenceScreenColumns[s] = 2;
        iSenceScreenHorCut[s] = iSenceScreenVerCut[s] = 2;
        iSenceRScreenWidth[s] = 1920;
        iSenceRScreenHeight[s] = 1080;
        iSenceVScreenWidth[s] = 3840;
        iSenceVScreenHeight[s] = 2160;
        iSenceScreenCurPreset[s] = iSenceScreenId[s] = iSenceScreenValid[s] = 0;
        sSenceScreenName[s].clear();
        sSenceScreenPicSrc[s].clear();
    }
    // -1 means no scene is recalled, the same value as MemoryOnly's sceneRecalled default.
    iSenceCurrent = -1;
    iUnicastCurIndex = 0;
    sUnicastIP.clear();
    sUnicastName.clear();
    iUnicastSplitNum = 0;
    iHVratioIndex = iHVratioHor = iHVratioVer = iHVratioHorUserDef = iHVratioVerUserDef = 0;
    ScrLeft = ScrTop = 0;
}

// Each side is checked against 1..WALL_CELLS before multiplying, which keeps the product small
// enough not to overflow. A 0-row grid gives -1, and 3x3 gives 9 when WALL_CELLS is at least 9.
int wallGridCells(int rows, int columns) {
    if (rows < 1 || columns < 1 || rows > WALL_CELLS || columns > WALL_CELLS) return -1;
    const int cells = rows * columns;
    return cells <= WALL_CELLS ? cells : -1;
}

// Turning off save-on-destroy first means that freeing a store writes no file, which is how the
// model is destroyed without writing. A null store is ignored.
void QelConfigRelease::operator()(QelConfig* store) const {
    if (!store) return;
    store->SetSaveOnDestroy(false);
    delete store;
}

// If the constructor throws, the members built so far are destroyed by the language before null is
// returned.
VSServer* VSServer::createNew(UsageEnvironment& env, DevServer& devServer) {
    try {
        return new VSServer(env, devServer);
    } catch (const std::exception&) {  // out of memory: what was built is freed again
        return nullptr;
    }
}

VSServer::VSServer(UsageEnvironment& e, DevServer& dev)
    : QelServer(e, Port(0), 0),
      unicast(*this),
      multicast(*this),
      ratio(*this),
      modes(*this),
      scenes(*this),
      liveWall(*this),
      devServer(dev),
      scratchWin5(),
      scratchWin16(),
      userMode(0) {
    running = 1;
    // families_ must be filled before restartFromFiles, because loadAll walks it. The directories
    // are made before any store opens a file under them.
    registerFamilies();
    box::makeDirs("/mnt");
    box::makeDirs("/mnt/sence");
    restartFromFiles();
}

void VSServer::loadInOneChange() {
    // The defaults a first start (or a reload) writes land together, in one transaction of
    // their own unless a command's is open.
    StoreTxn own;
    // A caller's open transaction receives the load's writes and commits them itself. Only a
    // transaction bound here is committed here, and a failed commit is logged, not returned.
    const bool mine = writes.forCaller() == nullptr;
    if (mine) writes.bind(&own);
    loadAll();
    if (!mine) return;
    writes.unbind(&own);
    if (!own.commit()) envir() << "the wall's default files could not be written\n";
}

void VSServer::loadAll() {
    // Every family's keys are read before any family's full load runs.
    for (WallFamily* family : families_) family->loadKeys();
    for (WallFamily* family : families_) family->load();
}

void VSServer::openStore(ConfStore& store, const std::string& path, int mode) {
    store.reset(new QelConfig(path, mode, &writes));
}

VSServer::MemoryOnly VSServer::memoryOnly() const {
    MemoryOnly m;
    m.sceneRecalled = iSenceCurrent;
    m.userMode = userMode;
    m.vWinDbl = liveWall.dbl;
    m.uWinDbl = unicast.dbl;
    m.uWinDblWin = unicast.dblWin;
    for (int s = 0; s < VS_SCENES; ++s) m.senceSpareWin[s] = senceSpareWin[s];
    return m;
}

// The fields are restored after the load because the load itself sets the maximised windows to
// none.
void VSServer::reloadFromFiles(const MemoryOnly& kept) {
    resetWallSettings();
    loadInOneChange();
    restoreMemoryOnly(kept);
}

void VSServer::restoreMemoryOnly(const MemoryOnly& kept) {
    iSenceCurrent = kept.sceneRecalled;
    userMode = kept.userMode;
    liveWall.dbl = kept.vWinDbl;
    unicast.dbl = kept.uWinDbl;
    unicast.dblWin = kept.uWinDblWin;
    for (int s = 0; s < VS_SCENES; ++s) senceSpareWin[s] = kept.senceSpareWin[s];
}

// Unlike a reload, nothing is kept. A default MemoryOnly supplies the start values, and
// modes.counts starts empty with modeMax 4.
void VSServer::restartFromFiles() {
    resetWallSettings();
    modes.counts = VWMode();
    modes.counts.modeMax = 4;
    const MemoryOnly start;
    userMode = start.userMode;
    unicast.dblWin = start.uWinDblWin;
    for (int s = 0; s < VS_SCENES; ++s) senceSpareWin[s] = start.senceSpareWin[s];
    // The loader sets the maximised windows to none.
    loadInOneChange();
}

VSServer::~VSServer() {
    // Records and stores are freed by the members' own destructors.
    running = 0;
}

bool VSServer::blSetUserMode(int mode) {
    // Any value is accepted, without a range check.
    userMode = mode;
    return true;
}

bool VSServer::blGetUserMode(int& mode) {
    mode = userMode;
    return true;
}
