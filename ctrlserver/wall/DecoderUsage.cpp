// Which roles a decoder serves (live-wall cell, scene-wall cell, scene display, unicast
// slot), the carrying of a decoder's unicast state into the walls that show it, and the
// decoders no scene uses. Decoders are known by their IP address text, compared exactly.
// Nothing here queues a decoder command.
#include <algorithm>

#include "device/DevServer.h"
#include "wall/VSServer.h"
#include "wall/VSServerHelpers.h"
#include "wall/VSServerUtil.h"
#include "wall/WallFiles.h"

namespace {

// The first unicast slot of ip among those whose split is 1 (matrix) or is not (multiview),
// or -1.
int unicastSlot(const Unicast* u, const std::string& ip, bool matrix) {
    // Without a unicast table, no slot matches.
    if (!u) return -1;
    for (int k = 0; k < UNICAST_SLOTS; ++k) {
        // With matrix true, only slots whose split is exactly 1 are compared; a slot with split 4
        // is skipped. With matrix false, only the others are compared.
        if ((u->splitnum[k] == 1) != matrix) continue;
        if (u->ip[k] == ip) return k;
    }
    return -1;
}

// Copies url and name of the five source windows into dest[first..first+4].
void copySources(std::unique_ptr<VWin>* dest, int first, std::unique_ptr<VWin>* source,
                 int sourceFirst) {
    // Only url and name move. The target windows keep their rectangles, and a window missing on
    // either side is skipped.
    for (int k = 0; k < VS_CELL_WINDOWS; ++k) {
        VWin* to = dest[first + k].get();
        const VWin* from = source[sourceFirst + k].get();
        if (!to || !from) continue;
        to->url = from->url;
        to->name = from->name;
    }
}

}  // namespace

int DecoderUsage::checkWhetherRXisInsideVideoWall(const char* ip) {
    // A null or empty address is never looked up and counts as not in a wall.
    if (!ip || !*ip) return 0;
    const std::string key(ip);
    // Invalid scenes are skipped. Each preset is scanned only within the scene's rows-by-columns
    // grid, so stale addresses beyond that grid do not count.
    for (int s = 0; s < VS_SCENES; ++s) {
        if (!vsSceneValid(model_, s)) continue;
        const int cells = vsGridCells(iSenceScreenRows[s], iSenceScreenColumns[s]);
        for (int p : vsPresets()) {
            const VSenceScreen* rec = model_.scenes.presets[s][p].get();
            if (!rec) continue;
            for (int i = 0; i < cells; ++i)
                if (rec->screenIP[i] == key) return 1;
        }
    }
    // Without a live-wall record, only the scenes are checked.
    if (model_.liveWall.record) {
        const int cells = vsGridCells(iScreenRows, iScreenColumns);
        for (int i = 0; i < cells; ++i)
            if (model_.liveWall.record->ip[i] == key) return 1;
    }
    return 0;
}

int DecoderUsage::blCheckRXisMultiView(const char* ip, int& split) {
    if (!ip || !*ip) return 0;
    const int k = unicastSlot(model_.unicast.record.get(), ip, false);
    if (k < 0) return 0;
    // split is written before the wall test, so the caller gets the slot's split even when the
    // result is 0 because the decoder is in a wall.
    split = model_.unicast.record->splitnum[k];
    return checkWhetherRXisInsideVideoWall(ip) == 0 ? 1 : 0;
}

int DecoderUsage::blCheckRXisMatrix(const char* ip) {
    if (!ip || !*ip) return 0;
    if (unicastSlot(model_.unicast.record.get(), ip, true) < 0) return 0;
    return checkWhetherRXisInsideVideoWall(ip) == 0 ? 1 : 0;
}

int DecoderUsage::checkUnicastRXisUsed(const char* ip, int split) {
    if (!ip || !*ip || !model_.unicast.record) return 0;
    // An out-of-range current slot changes nothing.
    const int cur = iUnicastCurIndex;
    if (cur < 0 || cur >= UNICAST_SLOTS) return 0;
    const std::string key(ip);
    // The current slot must be this decoder's: another decoder's name and sources would be
    // copied into the places that show this one.
    if (model_.unicast.record->ip[cur] != key) return 0;
    const std::string name = model_.unicast.record->name[cur];
    // The source windows of slot cur start at window VS_CELL_WINDOWS * cur of the unicast table.
    const int source = VS_CELL_WINDOWS * cur;

    // Every live-wall cell that shows the decoder.
    if (model_.liveWall.record) {
        const int cells = vsGridCells(iScreenRows, iScreenColumns);
        for (int i = 0; i < cells; ++i) {
            if (model_.liveWall.record->ip[i] != key) continue;
            // The keys are written before the record changes. Without an open store, the record
            // and windows are still updated, but no keys are written.
            if (model_.liveWall.store) {
                model_.liveWall.store->WriteString(vsNumbered(VS_KEY_CELL_IP, i), key, false);
                model_.liveWall.store->WriteInt(vsNumbered(VS_KEY_CELL_SPLIT, i), split, false);
                model_.liveWall.store->WriteString(vsNumbered(VS_KEY_CELL_NAME, i), name, true);
            }
            model_.liveWall.record->ip[i] = key;
            model_.liveWall.record->splitnum[i] = split;
            model_.liveWall.record->name[i] = name;
            copySources(model_.liveWall.win, VS_CELL_WINDOWS * i, model_.unicast.win, source);
            // Every window of the cell is saved, including any whose source was not copied.
            for (int k = 0; k < VS_CELL_WINDOWS; ++k) model_.saveIniWin(VS_CELL_WINDOWS * i + k);
        }
    }

    // In each scene, its current preset: only the first wall cell and the first display
    // that preset 0 gives the decoder.
    for (int s = 0; s < VS_SCENES; ++s) {
        // Scenes are skipped when they have no record, when the current preset is out of range, or
        // when preset 0 or the current preset is not loaded.
        const int p = model_.scenes.record[s] ? model_.scenes.record[s]->curPreset : -1;
        if (p < 0 || p >= VS_PRESETS || !model_.scenes.presets[s][0] ||
            !model_.scenes.presets[s][p])
            continue;
        const VSenceScreen& first = *model_.scenes.presets[s][0];
        VSenceScreen& rec = *model_.scenes.presets[s][p];
        QelConfig* conf = model_.scenes.presetStores[s][p].get();

        const int cells = vsGridCells(iSenceScreenRows[s], iSenceScreenColumns[s]);
        for (int i = 0; i < cells; ++i) {
            // The match is tested against preset 0 but written into the current preset p, so a
            // cell that shows the decoder only in p is not updated.
            if (first.screenIP[i] != key) continue;
            // Without the preset's file, no cell is changed. The display loop below still runs.
            if (!conf) break;  // the preset's file is not open: its cells are skipped
            conf->WriteString(vsNumbered(VS_KEY_CELL_IP, i), key, false);
            conf->WriteInt(vsNumbered(VS_KEY_CELL_SPLIT, i), split, false);
            conf->WriteString(vsNumbered(VS_KEY_CELL_NAME, i), name, true);
            rec.screenIP[i] = key;
            rec.screenSplitnum[i] = split;
            rec.screenName[i] = name;
            copySources(model_.scenes.wallWin[s][p], VS_CELL_WINDOWS * i, model_.unicast.win,
                        source);
            for (int k = 0; k < VS_CELL_WINDOWS; ++k)
                model_.saveIniWinSence(s, p, VS_CELL_WINDOWS * i + k);
            // Only the first matching cell is updated; later cells with the same address keep
            // their old state.
            break;
        }

        for (int d = 0; d < WALL_CELLS; ++d) {
            if (first.disIP[d] != key) continue;
            // The display record and its windows are updated even when the preset's file is not
            // open; only the key writes are skipped.
            if (conf) {
                conf->WriteInt(VS_KEY_DIS_WIDTH, iSenceRScreenWidth[s], false);
                conf->WriteInt(VS_KEY_DIS_HEIGHT, iSenceRScreenHeight[s], false);
                conf->WriteString(vsNumbered(VS_KEY_DIS_IP, d), key, false);
                conf->WriteString(vsNumbered(VS_KEY_DIS_NAME, d), name, false);
                conf->WriteInt(vsNumbered(VS_KEY_DIS_SPLIT, d), split, true);
            }
            rec.disWidth = static_cast<uint32_t>(iSenceRScreenWidth[s]);
            rec.disHeight = static_cast<uint32_t>(iSenceRScreenHeight[s]);
            rec.disIP[d] = key;
            rec.disName[d] = name;
            rec.disSplitnum[d] = split;
            const int firstWin = VS_CELL_WINDOWS * d;
            // The display's window layout is rebuilt for the new split over the scene's full
            // display size before the unicast sources are copied into its first windows.
            model_.createDisplayWinSence(s, p, 0, 0, iSenceRScreenWidth[s], iSenceRScreenHeight[s],
                                         split, firstWin);
            model_.createDisplayWinPosSence(s, p, 0, 0, iSenceRScreenWidth[s],
                                            iSenceRScreenHeight[s], split, firstWin);
            copySources(model_.scenes.disWin[s][p], firstWin, model_.unicast.win, source);
            for (int k = 0; k < VS_CELL_WINDOWS; ++k) model_.saveIniDisWin(s, p, firstWin + k);
            break;
        }
    }
    return 0;
}

int DecoderUsage::cmdVSGetFreeRX(ArrayList<Device>& list) {
    ArrayList<Device> decoders;
    model_.devServer.iGetQelDevicesDecoders(decoders);
    int appended = 0;
    int j = 0;
    // The head node holds no data, so the walk starts at head->next and stops at the first null
    // node or empty entry. j counts every decoder, used or not: a free third decoder gets index 2.
    for (ArrayListNode<Device>* node = decoders.head->next; node && node->data;
         node = node->next, ++j) {
        const Device& d = *node->data;
        bool used = false;
        // A decoder with an empty address is never tested, so it is always listed as free. Only
        // preset 0 of each scene is read, using that preset's own rows and columns.
        for (int s = 0; s < VS_SCENES && !used && !d.ip.empty(); ++s) {
            const VSenceScreen* rec = model_.scenes.presets[s][0].get();
            if (!rec) continue;
            const int cells = vsGridCells(rec->rows, rec->columns);
            for (int i = 0; i < cells && !used; ++i) used = rec->screenIP[i] == d.ip;
            for (int k = 0; k < WALL_CELLS && !used; ++k) used = rec->disIP[k] == d.ip;
        }
        if (used) continue;
        // The copy records j as its index, so callers see the decoder's position in the full
        // decoder list.
        list.add(new Device(Device::entryCopy(d, j)));
        ++appended;
    }
    return appended;
}
