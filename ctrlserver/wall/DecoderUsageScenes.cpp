// Where a decoder stands in the scenes and the live wall, and taking it out of the places a
// command is about to give up for it. Records, key files and window files change; no decoder
// text is queued: the caller tells the decoder what it needs. Each place is cleared with its
// key writes made first: when a key file cannot be written that place stays as it was.
#include "wall/VSServer.h"
#include "wall/VSServerHelpers.h"
#include "wall/VSServerUtil.h"
#include "wall/WallFiles.h"

// Display screen d of scene s, preset 0, becomes free: one full-size window, its window
// files deleted.
static void clearSceneDisplay(VSServer& m, int s, int d) {
    VSenceScreen* rec = m.scenes.presets[s][0].get();
    if (!rec || !m.scenes.presetStores[s][0]) return;
    const int w = iSenceRScreenWidth[s], h = iSenceRScreenHeight[s];
    QelConfig& conf = *m.scenes.presetStores[s][0];
    conf.WriteInt(VS_KEY_DIS_WIDTH, w, false);
    conf.WriteInt(VS_KEY_DIS_HEIGHT, h, false);
    conf.WriteString(vsNumbered(VS_KEY_DIS_IP, d), "", false);
    conf.WriteString(vsNumbered(VS_KEY_DIS_NAME, d), "", false);
    conf.WriteInt(vsNumbered(VS_KEY_DIS_SPLIT, d), 1, true);
    rec->disWidth = static_cast<uint32_t>(w);
    rec->disHeight = static_cast<uint32_t>(h);
    rec->disIP[d].clear();
    rec->disName[d].clear();
    rec->disSplitnum[d] = 1;
    const int first = VS_CELL_WINDOWS * d;
    m.createDisplayWinSence(s, 0, 0, 0, w, h, 1, first);
    m.createDisplayWinPosSence(s, 0, 0, 0, w, h, 1, first);
    for (int k = 0; k < VS_CELL_WINDOWS; ++k) m.removeIniDisWin(s, 0, first + k);
}

// Wall cell c of scene s becomes free in every preset that has a key file.
static void clearSceneCell(VSServer& m, int s, int c) {
    for (int p : vsPresets()) {
        if (!m.scenes.presetStores[s][p] || !m.scenes.presets[s][p]) continue;
        QelConfig& conf = *m.scenes.presetStores[s][p];
        conf.WriteString(vsNumbered(VS_KEY_CELL_IP, c), "", false);
        conf.WriteInt(vsNumbered(VS_KEY_CELL_SPLIT, c), 1, false);
        conf.WriteString(vsNumbered(VS_KEY_CELL_NAME, c), "", true);
    }
    for (int p : vsPresets()) {
        if (!m.scenes.presetStores[s][p] || !m.scenes.presets[s][p]) continue;
        VSenceScreen& rec = *m.scenes.presets[s][p];
        rec.screenIP[c].clear();
        rec.screenSplitnum[c] = 1;
        rec.screenName[c].clear();
        for (int k = 0; k < VS_CELL_WINDOWS; ++k)
            m.removeIniSenceWin(s, p, VS_CELL_WINDOWS * c + k);
    }
}

// Live-wall cell c becomes free; a free live cell has split 0.
static void clearLiveCell(VSServer& m, int c) {
    if (!m.liveWall.record || !m.liveWall.store) return;
    QelConfig& conf = *m.liveWall.store;
    conf.WriteString(vsNumbered(VS_KEY_CELL_IP, c), "", false);
    conf.WriteInt(vsNumbered(VS_KEY_CELL_SPLIT, c), 0, false);
    conf.WriteString(vsNumbered(VS_KEY_CELL_NAME, c), "", true);
    m.liveWall.record->ip[c].clear();
    m.liveWall.record->splitnum[c] = 0;
    m.liveWall.record->name[c].clear();
    for (int k = 0; k < VS_CELL_WINDOWS; ++k) m.removeIniWin(VS_CELL_WINDOWS * c + k);
}

int DecoderUsage::iGetRXisInsideSenceId(std::string ip) {
    if (ip.empty()) return -1;
    for (int s = 0; s < VS_SCENES; ++s) {
        if (!vsSceneValid(model_, s)) continue;
        const int cells = vsGridCells(iSenceScreenRows[s], iSenceScreenColumns[s]);
        for (int p : vsPresets()) {
            const VSenceScreen* rec = model_.scenes.presets[s][p].get();
            for (int c = 0; rec && c < cells; ++c)
                if (rec->screenIP[c] == ip) return s;
        }
    }
    return -1;
}

int DecoderUsage::iGetRXisInsideVideoWallId(std::string ip) {
    if (ip.empty() || !model_.liveWall.record) return -1;
    const int cells = vsGridCells(iScreenRows, iScreenColumns);
    for (int c = 0; c < cells; ++c)
        if (model_.liveWall.record->ip[c] == ip) return c;
    return -1;
}

int DecoderUsage::checkRXisUsedInCurSenceDisplayScreen(std::string ip, int s) {
    if (ip.empty() || !vsSceneIndexValid(s) || !model_.scenes.presets[s][0]) return 0;
    for (int d = 0; d < WALL_CELLS; ++d)
        if (model_.scenes.presets[s][0]->disIP[d] == ip) clearSceneDisplay(model_, s, d);
    return 0;
}

int DecoderUsage::checkRXisUsedInOtherSence(std::string ip, int s) {
    if (ip.empty()) return 0;
    for (int t = 0; t < VS_SCENES; ++t) {
        if (t == s || !model_.scenes.presets[t][0]) continue;
        const int cells = vsGridCells(iSenceScreenRows[t], iSenceScreenColumns[t]);
        for (int c = 0; c < cells; ++c) {
            if (model_.scenes.presets[t][0]->screenIP[c] != ip) continue;
            clearSceneCell(model_, t, c);
            break;
        }
        checkRXisUsedInCurSenceDisplayScreen(ip, t);
    }
    return 0;
}

int DecoderUsage::checkRXisUsed(std::string ip, int s) {
    if (ip.empty()) return 0;
    if (model_.liveWall.record) {
        const int cells = vsGridCells(iScreenRows, iScreenColumns);
        for (int c = 0; c < cells; ++c)
            if (model_.liveWall.record->ip[c] == ip) clearLiveCell(model_, c);
    }
    return checkRXisUsedInOtherSence(ip, s);
}
