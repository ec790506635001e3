// Scene display screens: sixteen single decoders per scene and preset, outside the wall grid,
// each with five windows in its own pixels. A decoder goes onto the first free screen of all
// three presets at once; split, windows and sources may then differ per preset. Key writes
// are made first, so a key file that cannot be written refuses the command with nothing
// changed or queued.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/DevServer.h"
#include "wall/VSServer.h"
#include "wall/VSServerArgs.h"
#include "wall/VSServerHelpers.h"
#include "wall/VSServerSources.h"
#include "wall/VSServerTexts.h"
#include "wall/VSServerUtil.h"
#include "wall/WallFiles.h"

namespace {

// Each token of these commands is held in 256 bytes.
const size_t kTokenMax = 255;

// One unsigned comparison checks 0 <= v < bound: a negative v becomes a very large unsigned value
// and fails, so v = -1 with bound 16 is refused.
bool below(int v, int bound) {
    return static_cast<unsigned>(v) < static_cast<unsigned>(bound);
}

// A scene and preset pass only when their numbers are valid and the preset's record exists; the
// handlers dereference that record afterwards.
bool sceneAndPreset(const VSServer& m, int s, int p) {
    return vsScenePresetValid(s, p) && m.scenes.presets[s][p];
}

// The display keys of screen d in one preset file, in their order.
void writeDisplayKeys(QelConfig& conf, int s, int d, const std::string& ip, const std::string& name,
                      int split) {
    conf.WriteInt(VS_KEY_DIS_WIDTH, iSenceRScreenWidth[s], false);
    conf.WriteInt(VS_KEY_DIS_HEIGHT, iSenceRScreenHeight[s], false);
    conf.WriteString(vsNumbered(VS_KEY_DIS_IP, d), ip, false);
    conf.WriteString(vsNumbered(VS_KEY_DIS_NAME, d), name, false);
    conf.WriteInt(vsNumbered(VS_KEY_DIS_SPLIT, d), split, false);
}

// Mirrors writeDisplayKeys in the in-memory record. Width and height come from the scene, so every
// display screen of a scene has the same size.
void setDisplayRecord(VSenceScreen& rec, int s, int d, const std::string& ip,
                      const std::string& name, int split) {
    rec.disWidth = static_cast<uint32_t>(iSenceRScreenWidth[s]);
    rec.disHeight = static_cast<uint32_t>(iSenceRScreenHeight[s]);
    rec.disIP[d] = ip;
    rec.disName[d] = name;
    rec.disSplitnum[d] = split;
}

// Whether a scene's preset 0 already holds ip in a wall cell or on a display screen.
bool sceneHolds(const VSServer& m, int s, const std::string& ip) {
    // Only preset 0 is searched. Display placement and removal write the same ip into all three
    // presets, so preset 0 is enough for the display screens.
    const VSenceScreen* rec = m.scenes.presets[s][0].get();
    if (!rec) return false;
    // Only the cells of the scene's current rows x columns grid count; entries past the grid are
    // ignored.
    const int cells = vsGridCells(iSenceScreenRows[s], iSenceScreenColumns[s]);
    for (int c = 0; c < cells; ++c)
        if (rec->screenIP[c] == ip) return true;
    for (int d = 0; d < WALL_CELLS; ++d)
        if (rec->disIP[d] == ip) return true;
    return false;
}

}  // namespace

// Puts decoder ip on scene s's first empty display screen and answers its number d, or -1 with
// nothing changed. The free screen is chosen by preset 0 alone. All three records and stores are
// checked before any key is written, so a refusal never leaves some presets written and others
// not. Keys are then written and saved, the split is sent, and each preset's record and windows
// are updated. If VS_CELL_WINDOWS is 5, d = 3 owns windows 15 to 19.
int vsPlaceOnSceneDisplay(VSServer& m, int s, const std::string& ip, const std::string& name,
                          int split, bool emptySources, VSTextBatch& batch) {
    if (!vsSceneIndexValid(s) || !m.scenes.presets[s][0]) return -1;
    int d = 0;
    while (d < WALL_CELLS && !m.scenes.presets[s][0]->disIP[d].empty()) ++d;
    // Every display screen is taken: refused before any write.
    if (d == WALL_CELLS) return -1;
    for (int p : vsPresets())
        if (!m.scenes.presets[s][p] || !m.scenes.presetStores[s][p]) return -1;
    for (int p : vsPresets()) {
        writeDisplayKeys(*m.scenes.presetStores[s][p], s, d, ip, name, split);
        m.scenes.presetStores[s][p]->Save();
    }
    batch.sendAlways(ip, vsSplitText(ip, split, 0));
    const int w = iSenceRScreenWidth[s], h = iSenceRScreenHeight[s];
    const int first = VS_CELL_WINDOWS * d;
    for (int p : vsPresets()) {
        setDisplayRecord(*m.scenes.presets[s][p], s, d, ip, name, split);
        // With emptySources the screen's windows start without sources; otherwise
        // createDisplayWinSence builds them.
        if (emptySources)
            m.clearDisplayWinSence(s, p, 0, 0, w, h, split, first);
        else
            m.createDisplayWinSence(s, p, 0, 0, w, h, split, first);
        m.createDisplayWinPosSence(s, p, 0, 0, w, h, split, first);
        for (int k = 0; k < VS_CELL_WINDOWS; ++k) {
            // Only blank windows are told to show no source, one text per window of the screen.
            if (emptySources) batch.sendAlways(ip, vsUrlText(ip, k, VS_UNUSED_WINDOW));
            m.saveIniDisWin(s, p, first + k);
        }
    }
    return d;
}

// The first number is the scene and the second token is the decoder's ip. The decoder must be one
// the device server lists, and no scene may already hold it in a wall cell or on a display, so a
// decoder sits in at most one scene. The decoder's name and status are passed as the screen's name
// and split.
int SceneCommands::cmdDisplaySetRXScreen(char* cmd, size_t keywordLength, unsigned) {
    std::vector<int> a;
    std::vector<std::string> tokens;
    if (!vsReadNumbers(cmd, keywordLength, kTokenMax, 1, a, &tokens)) return -1;
    const int s = a[0];
    const std::string ip = tokens.size() > 1 ? tokens[1] : std::string();
    if (!vsSceneIndexValid(s) || !model_.scenes.presets[s][0] || ip.empty()) return -1;
    ArrayList<Decoder> decoders;
    model_.devServer.iGetQelDecoderDevices(decoders);
    const Decoder* found = vsFindDecoder(decoders, ip);
    if (!found) return -1;
    for (int k = 0; k < VS_SCENES; ++k)
        if (sceneHolds(model_, k, ip)) return -1;
    VSTextBatch batch(model_);
    const int d = vsPlaceOnSceneDisplay(model_, s, ip, found->name, found->status, true, batch);
    if (d < 0) return -1;
    batch.sendAlways(ip, vsRxDisplayIpText(ip));
    return d;
}

// Five numbers: scene, preset, display, split, and a last value that goes only into the split
// text. Only this preset changes, and the display must already hold a decoder. When the preset has
// no store, the record and windows still change but no key is written.
bool SceneCommands::cmdDisplaySetSplit(char* cmd, size_t keywordLength, unsigned) {
    std::vector<int> a;
    if (!vsReadNumbers(cmd, keywordLength, kTokenMax, 5, a)) return false;
    const int s = a[0], p = a[1], d = a[2], split = a[3];
    if (!sceneAndPreset(model_, s, p) || !below(d, WALL_CELLS)) return false;
    if (!vsSplitValid(split)) return false;
    VSenceScreen& rec = *model_.scenes.presets[s][p];
    if (rec.disIP[d].empty()) return false;
    if (model_.scenes.presetStores[s][p]) {
        QelConfig& conf = *model_.scenes.presetStores[s][p];
        conf.WriteString(vsNumbered(VS_KEY_DIS_IP, d), rec.disIP[d], false);
        conf.WriteString(vsNumbered(VS_KEY_DIS_NAME, d), rec.disName[d], false);
        // Only this last write passes true. The ip and name keys are rewritten with their current
        // values together with the new split.
        conf.WriteInt(vsNumbered(VS_KEY_DIS_SPLIT, d), split, true);
    }
    rec.disSplitnum[d] = split;
    const int w = iSenceRScreenWidth[s], h = iSenceRScreenHeight[s];
    const int first = VS_CELL_WINDOWS * d;
    // The screen's windows and their positions are rebuilt for the new split in this preset only,
    // and each of its windows is saved.
    model_.createDisplayWinSence(s, p, 0, 0, w, h, split, first);
    model_.createDisplayWinPosSence(s, p, 0, 0, w, h, split, first);
    for (int k = 0; k < VS_CELL_WINDOWS; ++k) model_.saveIniDisWin(s, p, first + k);
    VSTextBatch batch(model_);
    batch.sendAlways(rec.disIP[d], vsSplitText(rec.disIP[d], split, a[4]));
    return batch.ok();
}

// Four numbers (scene, preset, display, window k), then token 4 is the source kind, token 5 its
// address and token 6 the stream. The source is looked up in the device server's tables for that
// kind. A window with no decoder on its display, or k out of range, is refused before the lookup.
bool SceneCommands::cmdDisplaySetUrl(char* cmd, size_t keywordLength, unsigned) {
    std::vector<int> a;
    std::vector<std::string> tokens;
    if (!vsReadNumbers(cmd, keywordLength, kTokenMax, 4, a, &tokens)) return false;
    const int s = a[0], p = a[1], d = a[2], k = a[3];
    int stream = 0;
    if (!vsTokenIntAt(tokens, 6, stream)) return false;
    if (!sceneAndPreset(model_, s, p) || !below(d, WALL_CELLS)) return false;
    const std::string ip = model_.scenes.presets[s][p]->disIP[d];
    if (ip.empty() || !below(k, VS_CELL_WINDOWS)) return false;
    const std::string kind = tokens.size() > 4 ? tokens[4] : "";
    const std::string addr = tokens.size() > 5 ? tokens[5] : "";
    std::string url, name;
    if (!vsFindSource(model_.devServer, addr, vsSourceTablesOfType(kind), stream, url, name))
        return false;
    // A longer url would come back cut from the window block.
    if (url.size() > VS_WIN_URL_MAX) return false;

    VSTextBatch batch(model_);
    batch.sendAlways(ip, vsUrlText(ip, k, url));
    // A window's global index is its display's first window plus k; if VS_CELL_WINDOWS is 5,
    // display 2 window 3 is 13.
    const int w = VS_CELL_WINDOWS * d + k;
    // Both copies get the source. cmdVSSetDisWin takes url and name from disWinOrg, so moving the
    // window later keeps this source.
    for (VWin* rw : {model_.scenes.disWin[s][p][w].get(), model_.scenes.disWinOrg[s][p][w].get()}) {
        rw->url = url;
        rw->name = name;
    }
    model_.saveIniDisWin(s, p, w);
    return batch.ok();
}

// Eight numbers: scene, preset, display, window k, then x0, x1, y0, y1, in that order. The window
// becomes visible on layer 0 at that rectangle and keeps its source. It answers the count
// vsStampWindows gives, or -1 when a text could not be sent.
int SceneCommands::cmdVSSetDisWin(char* cmd, size_t keywordLength, ArrayList<VWin>& list,
                                  unsigned) {
    std::vector<int> a;
    if (!vsReadNumbers(cmd, keywordLength, kTokenMax, 8, a)) return -1;
    const int s = a[0], p = a[1], d = a[2], k = a[3];
    if (!sceneAndPreset(model_, s, p) || !below(d, WALL_CELLS) || !below(k, VS_CELL_WINDOWS))
        return -1;
    const int x0 = a[4], x1 = a[5], y0 = a[6], y1 = a[7];
    // Empty or inverted rectangles are refused: x0 = x1 is as wrong as x0 > x1.
    if (x0 >= x1 || y0 >= y1) {
        printf("window params wrong!\n");
        return -1;
    }
    const std::string ip = model_.scenes.presets[s][p]->disIP[d];
    if (ip.empty()) return -1;
    const int first = VS_CELL_WINDOWS * d, w = first + k;
    VWin& win = *model_.scenes.disWin[s][p][w];
    const VWin& old = *model_.scenes.disWinOrg[s][p][w];
    win.win = static_cast<uint8_t>(w);
    win.layer = 0;
    win.visible = 1;
    win.hStart = static_cast<uint32_t>(x0);
    win.hEnd = static_cast<uint32_t>(x1);
    win.vStart = static_cast<uint32_t>(y0);
    win.vEnd = static_cast<uint32_t>(y1);
    win.url = old.url;
    win.name = old.name;
    model_.cmdVSSetDisWinState(s, p, w);

    VSTextBatch batch(model_);
    // disWinOrg still holds the state from before this command. Windows that went from visible to
    // hidden are sent first, then those that became visible. i % VS_CELL_WINDOWS turns the global
    // index into the decoder's own window number.
    for (int i = first; i < first + VS_CELL_WINDOWS; ++i)
        if (model_.scenes.disWinOrg[s][p][i]->visible && !model_.scenes.disWin[s][p][i]->visible)
            batch.send(ip, vsDisplayText(ip, i % VS_CELL_WINDOWS, false));
    for (int i = first; i < first + VS_CELL_WINDOWS; ++i)
        if (!model_.scenes.disWinOrg[s][p][i]->visible && model_.scenes.disWin[s][p][i]->visible)
            batch.send(ip, vsDisplayText(ip, i % VS_CELL_WINDOWS, true));
    // The moved window's rectangle goes to the decoder last, after the visibility changes.
    batch.send(ip, vsVideoText(ip, k, x0, x1, y0, y1, 0, 100, 0, 100));

    const int changed =
        vsStampWindows(model_.scenes.disWin[s][p], model_.scenes.disWinOrg[s][p], first,
                       VS_CELL_WINDOWS, w, list, [&](int i) { model_.saveIniDisWin(s, p, i); });
    return batch.ok() ? changed : -1;
}

// Two numbers: scene and display; the decoder's ip is read from preset 0. As with placement, all
// three presets are checked before any key is written. The screen is then blanked in every preset
// with split 1, and the decoder is told to go back to split 1.
bool SceneCommands::cmdDisplaySetDelRX(char* cmd, size_t keywordLength, unsigned) {
    std::vector<int> a;
    if (!vsReadNumbers(cmd, keywordLength, kTokenMax, 2, a)) return false;
    const int s = a[0], d = a[1];
    if (!vsSceneIndexValid(s) || !below(d, WALL_CELLS) || !model_.scenes.presets[s][0])
        return false;
    const std::string ip = model_.scenes.presets[s][0]->disIP[d];
    if (ip.empty()) return false;
    for (int p : vsPresets())
        if (!model_.scenes.presets[s][p] || !model_.scenes.presetStores[s][p]) return false;
    for (int p : vsPresets()) {
        writeDisplayKeys(*model_.scenes.presetStores[s][p], s, d, "", "", 1);
        model_.scenes.presetStores[s][p]->Save();
    }
    VSTextBatch batch(model_);
    batch.sendAlways(ip, vsSplitText(ip, 1, 0));
    const int w = iSenceRScreenWidth[s], h = iSenceRScreenHeight[s];
    const int first = VS_CELL_WINDOWS * d;
    for (int p : vsPresets()) {
        setDisplayRecord(*model_.scenes.presets[s][p], s, d, "", "", 1);
        model_.clearDisplayWinSence(s, p, 0, 0, w, h, 1, first);
        model_.createDisplayWinPosSence(s, p, 0, 0, w, h, 1, first);
        for (int k = 0; k < VS_CELL_WINDOWS; ++k) model_.saveIniDisWin(s, p, first + k);
    }
    return batch.ok();
}

int SceneCommands::cmdVSGetSenceDisplay(char* cmd, size_t keywordLength,
                                        ArrayList<VSenceScreen>& list, unsigned) {
    std::vector<int> a;
    std::vector<std::string> tokens;
    // Besides the scene and preset numbers, the command must have at least one token or it is
    // refused.
    if (!vsReadNumbers(cmd, keywordLength, kTokenMax, 2, a, &tokens) || tokens.empty()) return -1;
    if (!sceneAndPreset(model_, a[0], a[1])) return -1;
    // The whole preset record, display screens included, is answered as a single entry, so the
    // count is always 1.
    list.add(new VSenceScreen(model_.scenes.presets[a[0]][a[1]].get()));
    return 1;
}

// Lists only displays that hold a decoder, and for each only its first disSplitnum windows, at
// most VS_CELL_WINDOWS. If that is 5, display 2 with split 4 lists windows 10 to 13. Each copy
// carries its global index in win.
int SceneCommands::cmdVSGetDisWins(char* cmd, size_t keywordLength, ArrayList<VWin>& list,
                                   unsigned) {
    std::vector<int> a;
    if (!vsReadNumbers(cmd, keywordLength, kTokenMax, 2, a)) return -1;
    const int s = a[0], p = a[1];
    if (!sceneAndPreset(model_, s, p)) return -1;
    const VSenceScreen& rec = *model_.scenes.presets[s][p];
    int listed = 0;
    for (int d = 0; d < WALL_CELLS; ++d) {
        if (rec.disIP[d].empty()) continue;
        for (int k = 0; k < rec.disSplitnum[d] && k < VS_CELL_WINDOWS; ++k) {
            const int w = VS_CELL_WINDOWS * d + k;
            VWin* copy = new VWin(*model_.scenes.disWin[s][p][w]);
            copy->win = static_cast<uint8_t>(w);
            list.add(copy);
            ++listed;
        }
    }
    return listed;
}

// --- the same handlers on a whole command text ------------------------------------------

int SceneCommands::cmdDisplaySetRXScreen(char* cmd, unsigned direct) {
    // The keyword length comes from the text itself, through vsKeywordLength; the arguments are
    // read after it.
    return cmdDisplaySetRXScreen(cmd, vsKeywordLength(cmd), direct);
}

bool SceneCommands::cmdDisplaySetSplit(char* cmd, unsigned direct) {
    return cmdDisplaySetSplit(cmd, vsKeywordLength(cmd), direct);
}

bool SceneCommands::cmdDisplaySetUrl(char* cmd, unsigned direct) {
    return cmdDisplaySetUrl(cmd, vsKeywordLength(cmd), direct);
}

int SceneCommands::cmdVSSetDisWin(char* cmd, ArrayList<VWin>& list, unsigned direct) {
    return cmdVSSetDisWin(cmd, vsKeywordLength(cmd), list, direct);
}

bool SceneCommands::cmdDisplaySetDelRX(char* cmd, unsigned direct) {
    return cmdDisplaySetDelRX(cmd, vsKeywordLength(cmd), direct);
}

int SceneCommands::cmdVSGetSenceDisplay(char* cmd, ArrayList<VSenceScreen>& list, unsigned direct) {
    return cmdVSGetSenceDisplay(cmd, vsKeywordLength(cmd), list, direct);
}

int SceneCommands::cmdVSGetDisWins(char* cmd, ArrayList<VWin>& list, unsigned direct) {
    return cmdVSGetDisWins(cmd, vsKeywordLength(cmd), list, direct);
}
