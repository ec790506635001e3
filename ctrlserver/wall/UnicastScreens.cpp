// The unicast screens' records and files.
#include "wall/UnicastScreens.h"

#include "wall/VSServer.h"
#include "wall/VSServerHelpers.h"
#include "wall/VSServerUtil.h"
#include "wall/WallFiles.h"

void UnicastScreens::load() {
    // The key file comes first because it sets the current slot and the screen size. layout uses
    // both, after the windows have been read.
    loadFile();
    for (int w = 0; w < VS_UNICAST_WINDOWS; ++w) loadWindow(w);
    layout();
}

void UnicastScreens::factoryReset() {
    for (int w = 0; w < VS_UNICAST_WINDOWS; ++w)
        vsRemoveFile(model_, winStores[w], vsNumbered(VS_FILE_UNICAST_WIN, w));
    vsEmptyKeyFile(model_, store, VS_FILE_UNICAST);
}

void UnicastScreens::forEachStore(const std::function<void(ConfStore&)>& each) {
    each(store);
    for (ConfStore& s : winStores) each(s);
}

void UnicastScreens::loadFile() {
    model_.openStore(store, VS_FILE_UNICAST, QelConfig::MODE_KEYVALUE);
    QelConfig& conf = *store;
    UsageEnvironment& env = model_.envir();
    // -1 marks a file without the current-slot key. In that case slot 0 becomes current and every
    // slot is written empty with split 1.
    iUnicastCurIndex = conf.ReadInt(VS_KEY_UNI_CURRENT, -1);
    const bool stored = iUnicastCurIndex != -1;
    if (!stored) iUnicastCurIndex = 0;
    record.reset(new Unicast());
    record->curIndex = iUnicastCurIndex;
    // Without stored keys the screen size is 1920 by 1080, and the record copies the process-wide
    // values.
    iRScreenWidth = conf.ReadInt(VS_KEY_WIDTH, 1920);
    iRScreenHeight = conf.ReadInt(VS_KEY_HEIGHT, 1080);
    record->width = iRScreenWidth;
    record->height = iRScreenHeight;
    for (int i = 0; i < UNICAST_SLOTS; ++i) {
        if (stored) {
            record->ip[i] = vsReadKeyText(env, conf, vsNumbered(VS_KEY_UNI_IP, i), VS_KEY_NAME_MAX);
            // A free slot keeps its stored split too (a new file and a freed slot hold 1), so
            // that it answers the same after a restart.
            record->splitnum[i] = conf.ReadInt(vsNumbered(VS_KEY_UNI_SPLIT, i), 0);
            if (!record->ip[i].empty())
                record->name[i] =
                    vsReadKeyText(env, conf, vsNumbered(VS_KEY_UNI_NAME, i), VS_KEY_NAME_MAX);
        } else {
            vsWriteUnicastSlotKeys(conf, i, "", "", 1, false);
            record->splitnum[i] = 1;
        }
    }
    if (!stored) conf.WriteInt(VS_KEY_UNI_CURRENT, 0, true);
    // An out-of-range stored slot is kept as it is and only logged. layout then places nothing,
    // and slotReady refuses every slot command.
    if (iUnicastCurIndex < 0 || iUnicastCurIndex >= UNICAST_SLOTS)
        env << VS_FILE_UNICAST << ": " << VS_KEY_UNI_CURRENT << " " << iUnicastCurIndex
            << " names no slot; no unicast window laid out\n";
}

void UnicastScreens::loadWindow(int w) {
    model_.loadWin(winStores[w], vsNumbered(VS_FILE_UNICAST_WIN, w), winOrg[w], win[w], winPos[w],
                   w);
}

void UnicastScreens::layout() {
    const int cur = iUnicastCurIndex;
    if (cur >= 0 && cur < UNICAST_SLOTS)
        model_.createUnicastWinPos(0, 0, iRScreenWidth, iRScreenHeight, record->splitnum[cur],
                                   VS_CELL_WINDOWS * cur);
    // After a load, no window has a kept place from before maximising, so the first dbl always
    // maximises.
    dbl = VWin(VS_UNICAST_DBL_START, 0, 0, 0, 0, 0, 0, 0, 0, "", "");
}

int UnicastScreens::slotReady() const {
    const int cur = iUnicastCurIndex;
    // Ready means a record exists, the current slot is in range, and a decoder holds it. The slot
    // number is returned, else -1.
    if (!record || cur < 0 || cur >= UNICAST_SLOTS || record->ip[cur].empty()) return -1;
    return cur;
}

// Writes only one slot's keys and the current slot, passing true on the last write. write, below,
// rebuilds the whole file from the record instead.
void UnicastScreens::writeSlotKeys(int s, bool widthAndHeight) {
    QelConfig& conf = *store;
    if (widthAndHeight) {
        conf.WriteInt(VS_KEY_WIDTH, iRScreenWidth, false);
        conf.WriteInt(VS_KEY_HEIGHT, iRScreenHeight, false);
    }
    vsWriteUnicastSlotKeys(conf, s, record->ip[s], record->name[s], record->splitnum[s], false);
    conf.WriteInt(VS_KEY_UNI_CURRENT, record->curIndex, true);
}

int UnicastScreens::write() {
    const Unicast& rec = *record;
    return vsRebuildKeyFile(store, [&](QelConfig& conf) {
        conf.WriteInt(VS_KEY_WIDTH, rec.width, false);
        conf.WriteInt(VS_KEY_HEIGHT, rec.height, false);
        for (int s = 0; s < UNICAST_SLOTS; ++s)
            vsWriteUnicastSlotKeys(conf, s, rec.ip[s], rec.name[s], rec.splitnum[s], false);
        conf.WriteInt(VS_KEY_UNI_CURRENT, rec.curIndex, false);
    });
}

int UnicastScreens::query(ArrayList<Unicast>& list) const {
    if (!record) return -1;
    list.add(new Unicast(*record));
    return 1;
}

int UnicastScreens::queryWindow(int n, ArrayList<VWin>& list) const {
    if (n < 0 || n >= VS_UNICAST_WINDOWS) return -1;
    // With no ready slot nothing is listed and 0 is returned. An out-of-range number or a missing
    // window record gives -1.
    if (slotReady() < 0) return 0;
    if (!win[n]) return -1;
    list.add(vsNumberedCopy(*win[n], n));
    return 1;
}

int UnicastScreens::queryCurrentWindows(ArrayList<VWin>& list) const {
    if (slotReady() < 0) return 0;
    for (int k = 0; k < VS_CELL_WINDOWS; ++k) {
        const int w = VS_CELL_WINDOWS * iUnicastCurIndex + k;
        if (win[w]) list.add(vsNumberedCopy(*win[w], w));
    }
    // Gives VS_CELL_WINDOWS even when a missing window record was skipped and not listed.
    return VS_CELL_WINDOWS;
}
