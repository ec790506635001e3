// Decoders into and out of a scene named by its name: onto its display screens, off its
// display screens and wall cells, and off its wall with the wall repaired and the decoder
// reset. Decoders are named by alias or host name and handled in the order given.
#include <cstring>
#include <string>
#include <vector>

#include "device/DevServer.h"
#include "wall/VSServer.h"
#include "wall/VSServerHelpers.h"
#include "wall/VSServerTexts.h"
#include "wall/VSServerUtil.h"
#include "wall/WallFiles.h"

// Adds each decoder named after the scene to the scene's display screens and returns the last
// decoder's result. It returns -1 at once when the scene has no preset-0 record, when no decoder
// is named, or when a name resolves to no address or to no decoder device; decoders placed before
// such a failure stay placed. A decoder already in the scene sets the result to -1 and is passed
// over, so "A d1 d2" with d2 already present returns -1 even though d1 was placed.
int SceneCommands::cmdDisplaySetNewRXScreen(char* cmd, unsigned) {
    std::vector<std::string> w;
    if (!vsWords(cmd, strlen("scene rx add"), 200, w)) return -1;
    const int s = vsSceneByName(model_, w.empty() ? "" : w[0]);
    if (s < 0 || w.size() < 2 || !model_.scenes.presets[s][0]) return -1;
    ArrayList<Decoder> decoders;
    model_.devServer.iGetQelDecoderDevices(decoders);
    int result = -1;
    for (size_t t = 1; t < w.size(); ++t) {
        const std::string ip = vsDeviceAddress(model_, w[t]);
        if (ip.empty()) return -1;
        const Decoder* dec = vsFindDecoder(decoders, ip);
        if (!dec) return -1;
        // Out of the live wall and the other scenes first, also when this scene turns it away.
        model_.decoderUsage.checkRXisUsed(ip, s);
        // Membership is checked against preset 0 only, over the cells of the scene's stored grid
        // and over every display cell.
        const VSenceScreen& rec = *model_.scenes.presets[s][0];
        bool inScene = false;
        for (int c = 0; c < vsGridCells(iSenceScreenRows[s], iSenceScreenColumns[s]); ++c)
            inScene = inScene || rec.screenIP[c] == ip;
        for (int d = 0; d < WALL_CELLS; ++d) inScene = inScene || rec.disIP[d] == ip;
        if (inScene) {
            result = -1;
            continue;
        }
        // Each decoder gets its own text batch, and the placement is built from the decoder's name
        // and status as the device list reports them.
        VSTextBatch batch(model_);
        result = vsPlaceOnSceneDisplay(model_, s, ip, dec->name, dec->status, false, batch);
        if (result < 0) return -1;
    }
    return result;
}

// Takes each named decoder off every preset that has both a record and a file. In each such
// preset, the first wall cell and the first display cell holding its address are emptied, in the
// file and then in the record. Names that resolve to no address are skipped, and the result is
// true whenever the scene is found.
bool SceneCommands::cmdDisplaySetNewDelRX(char* cmd, unsigned) {
    std::vector<std::string> w;
    if (!vsWords(cmd, strlen("scene rx remove"), 200, w)) return false;
    const int s = vsSceneByName(model_, w.empty() ? "" : w[0]);
    if (s < 0) return false;
    const int cells = vsGridCells(iSenceScreenRows[s], iSenceScreenColumns[s]);
    // A display cell that is emptied gets the scene's cell size as its display size, in the file
    // and the record alike.
    const int width = iSenceRScreenWidth[s], height = iSenceRScreenHeight[s];
    for (size_t t = 1; t < w.size(); ++t) {
        const std::string ip = vsDeviceAddress(model_, w[t]);
        if (ip.empty()) continue;
        for (int p : vsPresets()) {
            if (!model_.scenes.presets[s][p] || !model_.scenes.presetStores[s][p]) continue;
            VSenceScreen& rec = *model_.scenes.presets[s][p];
            int c = 0, d = 0;
            while (c < cells && rec.screenIP[c] != ip) ++c;
            while (d < WALL_CELLS && rec.disIP[d] != ip) ++d;
            // A preset that holds the decoder in neither place keeps its file untouched and
            // unsaved.
            if (c == cells && d == WALL_CELLS) continue;
            QelConfig& conf = *model_.scenes.presetStores[s][p];
            if (c < cells) {
                conf.WriteString(vsNumbered(VS_KEY_CELL_IP, c), "", false);
                conf.WriteString(vsNumbered(VS_KEY_CELL_NAME, c), "", false);
                conf.WriteInt(vsNumbered(VS_KEY_CELL_SPLIT, c), 1, false);
            }
            if (d < WALL_CELLS) {
                conf.WriteInt(VS_KEY_DIS_WIDTH, width, false);
                conf.WriteInt(VS_KEY_DIS_HEIGHT, height, false);
                conf.WriteString(vsNumbered(VS_KEY_DIS_IP, d), "", false);
                conf.WriteString(vsNumbered(VS_KEY_DIS_NAME, d), "", false);
                conf.WriteInt(vsNumbered(VS_KEY_DIS_SPLIT, d), 1, false);
            }
            // One save per preset carries both the cell and the display changes.
            conf.Save();
            // The cell's windows stay as they are.
            if (c < cells) {
                rec.screenIP[c].clear();
                rec.screenName[c].clear();
                rec.screenSplitnum[c] = 1;
            }
            if (d < WALL_CELLS) {
                rec.disWidth = static_cast<uint32_t>(width);
                rec.disHeight = static_cast<uint32_t>(height);
                rec.disIP[d].clear();
                rec.disName[d].clear();
                rec.disSplitnum[d] = 1;
                // The display windows of cell d start at VS_CELL_WINDOWS * d. They are cleared,
                // one full-size window with split 1 is laid out again, and then each of the cell's
                // VS_CELL_WINDOWS window files is saved.
                model_.clearDisplayWinSence(s, p, 0, 0, width, height, 1, VS_CELL_WINDOWS * d);
                model_.createDisplayWinPosSence(s, p, 0, 0, width, height, 1, VS_CELL_WINDOWS * d);
                for (int k = 0; k < VS_CELL_WINDOWS; ++k)
                    model_.saveIniDisWin(s, p, VS_CELL_WINDOWS * d + k);
            }
        }
    }
    return true;
}

// Takes each named decoder off the wall cells of every preset, using each preset's own grid. Reset
// texts go to the decoder once, and only when it stood in some preset and is a known decoder
// device. The result is true whenever the scene and its record are found.
bool SceneCommands::cmdvwVSDelRXSenceScreen(char* cmd, unsigned) {
    std::vector<std::string> w;
    if (!vsWords(cmd, strlen("vw rx remove"), 20, w)) return false;
    const int s = vsSceneByName(model_, w.empty() ? "" : w[0]);
    if (s < 0 || !model_.scenes.record[s]) return false;
    const int cur = model_.scenes.record[s]->curPreset;
    ArrayList<Decoder> decoders;
    model_.devServer.iGetQelDecoderDevices(decoders);
    for (size_t t = 1; t < w.size(); ++t) {
        const std::string ip = vsDeviceAddress(model_, w[t]);
        if (ip.empty()) continue;
        bool stood = false;
        for (int p : vsPresets()) {
            if (!model_.scenes.presets[s][p]) continue;
            VSenceScreen& rec = *model_.scenes.presets[s][p];
            const int n = vsGridCells(rec.rows, rec.columns);
            int i = 0;
            while (i < n && rec.screenIP[i] != ip) ++i;
            if (i == n) continue;
            stood = true;
            // When the cell's windows cross others, the current preset gets the cell replaced and
            // any other preset gets a new layout; this runs while the cell still holds the
            // decoder.
            if (vsSceneCellCrossed(model_, s, p, i, rec.screenSplitnum[i])) {
                if (p == cur)
                    vsReplaceSceneCell(model_, s, cur, i, rec.screenSplitnum[i]);
                else
                    vsRelayoutScenePreset(model_, s, p);
            }
            // Without a file the record keeps the decoder too, because the clearing below is
            // skipped.
            if (!model_.scenes.presetStores[s][p]) continue;
            QelConfig& conf = *model_.scenes.presetStores[s][p];
            conf.WriteString(vsNumbered(VS_KEY_CELL_IP, i), "", false);
            conf.WriteInt(vsNumbered(VS_KEY_CELL_SPLIT, i), 1, false);
            conf.WriteString(vsNumbered(VS_KEY_CELL_NAME, i), "", true);
            rec.screenIP[i].clear();
            rec.screenName[i].clear();
            rec.screenSplitnum[i] = 1;
            // The removed window files run from VS_CELL_WINDOWS * i through VS_CELL_WINDOWS * i +
            // VS_CELL_WINDOWS - 1.
            for (int k = 0; k < VS_CELL_WINDOWS; ++k)
                model_.removeIniSenceWin(s, p, VS_CELL_WINDOWS * i + k);
        }
        // Once per decoder that stood in the wall of any preset.
        if (stood && vsFindDecoder(decoders, ip)) {
            VSTextBatch batch(model_);
            batch.sendAll(ip, vsResetTexts(ip));
        }
    }
    return true;
}
