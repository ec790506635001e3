// Clearing whole screen families: the live wall, the unicast screens and the multicast screen,
// each sending its known decoders back to their empty state; and the light "tx" forms that take
// only the sources out of the windows. Known decoders are those of the decoder table whose
// address equals a cell's or slot's exactly, visited in table order.
#include <string>
#include <vector>

#include "device/DevServer.h"
#include "wall/VSServer.h"
#include "wall/VSServerHelpers.h"
#include "wall/VSServerTexts.h"
#include "wall/VSServerUtil.h"
#include "wall/WallFiles.h"

namespace {

const int kDecoderKind = 1;

void emptyWin(VWin& live, VWin& org) {
    live.url.clear();
    live.name.clear();
    org.url.clear();
    org.name.clear();
}

// The addresses of the decoder table, in table order (a record without one reaches nothing,
// and would match every free cell).
std::vector<std::string> decoderAddresses(DevServer& dev, std::vector<std::string>* names) {
    ArrayList<Decoder> decoders;
    dev.iGetQelDecoderDevices(decoders);
    std::vector<std::string> ips;
    for (ArrayListNode<Decoder>* node = decoders.head->next; node && node->data;
         node = node->next) {
        if (node->data->ip.empty()) continue;
        ips.push_back(node->data->ip);
        if (names) names->push_back(node->data->name);
    }
    return ips;
}

// The source-only clear of one family of places (cells or slots): every known decoder's six
// url texts, and its places' windows emptied and saved.
void clearSources(VSServer& m, VSTextBatch& batch, const std::string* places, int count,
                  std::unique_ptr<VWin>* live, std::unique_ptr<VWin>* org,
                  int (VSServer::*save)(int)) {
    for (const std::string& ip : decoderAddresses(m.devServer, nullptr))
        for (int c = 0; c < count; ++c) {
            if (places[c] != ip) continue;
            batch.sendAll(ip, vsResetUrlTexts(ip));
            for (int k = 0; k < VS_CELL_WINDOWS; ++k) {
                const int w = VS_CELL_WINDOWS * c + k;
                emptyWin(*live[w], *org[w]);
                (m.*save)(w);
            }
        }
}

}  // namespace

void ScreenClears::resetWallCellWindows(int c) {
    const int columns = iScreenColumns > 0 ? iScreenColumns : 1;
    const VSCellPoint origin = vsCellOrigin(c, columns, iRScreenWidth, iRScreenHeight);
    const int left = vsWrapInt(origin.x), top = vsWrapInt(origin.y);
    const int first = VS_CELL_WINDOWS * c;
    model_.createScreenWin(left, top, iRScreenWidth, iRScreenHeight, 1, first);
    model_.createScreenWinPos(left, top, iRScreenWidth, iRScreenHeight, 1, first);
    for (int k = 0; k < VS_CELL_WINDOWS; ++k) {
        emptyWin(*model_.liveWall.win[first + k], *model_.liveWall.winOrg[first + k]);
        model_.saveIniWin(first + k);
    }
}

bool ScreenClears::cmdVSSetClearScreen(char*, unsigned) {
    if (!model_.liveWall.record) return true;
    const int cells = vsGridCells(iScreenRows, iScreenColumns);
    for (int c = 0; c < cells; ++c) resetWallCellWindows(c);

    std::vector<std::string> names;
    const std::vector<std::string> ips = decoderAddresses(model_.devServer, &names);
    VSTextBatch batch(model_);
    bool splitsChanged = false;
    for (size_t d = 0; d < ips.size(); ++d)
        for (int c = 0; c < cells; ++c) {
            if (model_.liveWall.record->ip[c] != ips[d]) continue;
            model_.devServer.iUpdateQelDevice(kDecoderKind, ips[d], names[d], 1);
            splitsChanged = true;
            batch.sendAll(ips[d], vsResetTexts(ips[d]));
        }
    // The decoders' split numbers are stored as set: the sender, finding them set already,
    // stores nothing.
    if (splitsChanged) model_.devServer.blNewSaveQelDeviceToConfig(kDecoderKind);

    for (int c = 0; c < cells; ++c) {
        model_.liveWall.record->ip[c].clear();
        model_.liveWall.record->splitnum[c] = 1;
        model_.liveWall.record->name[c].clear();
    }
    // The grid keys and the emptied cells, built whole and saved once.
    model_.liveWall.write(true);
    return true;
}

bool ScreenClears::cmdVSSetClearUnicast(char*, unsigned) {
    if (!model_.unicast.record) return true;
    for (int s = 0; s < UNICAST_SLOTS; ++s) {
        const int first = VS_CELL_WINDOWS * s;
        model_.createUnicastWinPos(0, 0, iRScreenWidth, iRScreenHeight, 1, first);
        for (int w = first; w < first + VS_CELL_WINDOWS; ++w) model_.removeIniUniWin(w);
    }

    std::vector<std::string> names;
    const std::vector<std::string> ips = decoderAddresses(model_.devServer, &names);
    VSTextBatch batch(model_);
    bool splitsChanged = false;
    for (size_t d = 0; d < ips.size(); ++d)
        for (int s = 0; s < UNICAST_SLOTS; ++s) {
            if (model_.unicast.record->ip[s] != ips[d]) continue;
            model_.unicast.record->ip[s].clear();
            model_.unicast.record->name[s].clear();
            model_.unicast.record->splitnum[s] = 1;
            vsWriteUnicastSlotKeys(*model_.unicast.store, s, "", "", 1, true);
            model_.devServer.iUpdateQelDevice(kDecoderKind, ips[d], names[d], 1);
            splitsChanged = true;
            batch.sendAll(ips[d], vsResetTexts(ips[d]));
        }
    if (splitsChanged) model_.devServer.blNewSaveQelDeviceToConfig(kDecoderKind);
    return true;
}

bool ScreenClears::cmdVSSetClearMulticast(char*, unsigned) {
    if (!model_.multicast.record || model_.multicast.record->winUrl.empty() ||
        !model_.liveWall.record || !model_.unicast.record)
        return true;
    const int cells = vsGridCells(iScreenRows, iScreenColumns);
    for (int c = 0; c < cells; ++c) resetWallCellWindows(c);

    // Every decoder, whatever screen holds it; the sending thread sets its split number when
    // it sends the split text.
    VSTextBatch batch(model_);
    for (const std::string& ip : decoderAddresses(model_.devServer, nullptr)) {
        batch.sendAll(ip, vsResetTexts(ip));
        for (int s = 0; s < UNICAST_SLOTS; ++s) {
            if (model_.unicast.record->ip[s] != ip) continue;
            for (int k = 0; k < VS_CELL_WINDOWS; ++k) {
                const int w = VS_CELL_WINDOWS * s + k;
                emptyWin(*model_.unicast.win[w], *model_.unicast.winOrg[w]);
                model_.saveIniUniWin(w);
            }
        }
    }
    model_.multicast.clear();
    return true;
}

bool ScreenClears::cmdVSSetClearScreenTX(char*, unsigned) {
    if (!model_.liveWall.record) return true;
    VSTextBatch batch(model_);
    clearSources(model_, batch, model_.liveWall.record->ip,
                 vsGridCells(iScreenRows, iScreenColumns), model_.liveWall.win,
                 model_.liveWall.winOrg, &VSServer::saveIniWin);
    return true;
}

bool ScreenClears::cmdVSSetClearUnicastTX(char*, unsigned) {
    if (!model_.unicast.record) return true;
    VSTextBatch batch(model_);
    clearSources(model_, batch, model_.unicast.record->ip, UNICAST_SLOTS, model_.unicast.win,
                 model_.unicast.winOrg, &VSServer::saveIniUniWin);
    return true;
}

bool ScreenClears::cmdVSSetClearMulticastTX(char* cmd, unsigned flag) {
    return cmdVSSetClearMulticast(cmd, flag);
}
