// Sources on windows: a live-wall window's source, and the matrix and multiview adapter that
// routes a decoder through the unicast handlers and carries the result into the scenes.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "wall/VSServer.h"
#include "wall/VSServerArgs.h"
#include "wall/VSServerHelpers.h"
#include "wall/VSServerSources.h"
#include "wall/VSServerTexts.h"
#include "wall/VSServerUtil.h"
#include "wall/WallFiles.h"

namespace {

// Passed to vsReadNumbers as its token limit.
const size_t kTokenMax = 255;

}  // namespace

// Finds the url of the named source and puts it on the cell window that owns w, and on window 16
// of every other cell the window overlaps. It then stores the url and name in both of w's records,
// saves w's file and clears the multicast screen.
bool VSServer::cmdVSSetUrl(char* cmd, size_t keywordLength, unsigned) {
    std::vector<int> a;
    std::vector<std::string> tokens;
    // Needs a live wall record; one number (the window) is read, and the raw tokens are kept for
    // the type, source and stream.
    if (!liveWall.record || !vsReadNumbers(cmd, keywordLength, kTokenMax, 1, a, &tokens))
        return false;
    const int w = a[0];
    if (w < 0) {
        envir() << "wrong iWinID is " << w << "!\n";
        return false;
    }
    const int cells = liveWallCells();
    // Windows are numbered cell by cell. With five windows a cell, window 7 is window 2 of cell 1,
    // and a 2 x 2 wall takes windows 0 to 19.
    if (w >= VS_CELL_WINDOWS * cells) return false;
    // A missing type or source token reads as empty, which then fails the source lookup unless it
    // is CLEAR.
    const std::string type = tokens.size() > 1 ? tokens[1] : std::string();
    const std::string source = tokens.size() > 2 ? tokens[2] : std::string();
    int stream = 0;
    if (!vsTokenIntAt(tokens, 3, stream)) return false;

    // For CLEAR, decoders get unused_window, while the records keep an empty url and name.
    std::string url = VS_UNUSED_WINDOW, stored, name;
    if (source != "CLEAR") {
        if (!vsFindSource(devServer, source, vsSourceTablesOfType(type), stream, url, name))
            return false;
        stored = url;
    }
    if (url.size() > VS_WIN_URL_MAX) return false;

    // The texts are built before anything is queued, so that a text that does not fit
    // refuses the command whole.
    std::vector<std::pair<std::string, std::string>> texts;  // address, text
    bool spilled = false;
    for (int c = 0; c < cells; ++c) {
        const std::string& ip = liveWall.record->ip[c];
        // The owning cell is w / VS_CELL_WINDOWS. The other cells are tested for overlap, and a
        // result of 0 gives them the spill-window text.
        if (c == w / VS_CELL_WINDOWS) {
            texts.emplace_back(ip, vsUrlText(ip, w % VS_CELL_WINDOWS, url));
        } else if (checkWhetherWindowIsOverlapScreen(w, c) == 0) {
            texts.emplace_back(ip, vsUrlText(ip, VS_SPILL_WINDOW, url));
            spilled = true;
        }
    }
    // Any text that did not fit refuses the whole command before anything is queued or stored.
    for (const auto& t : texts)
        if (t.second.empty()) return false;
    VSTextBatch batch(*this);
    for (const auto& t : texts) batch.sendAlways(t.first, t.second);
    // The multi-hide text goes after all window texts, and only when some cell got a spill text.
    if (spilled) batch.sendAlways("255.255.255.255", vsMulHideText(MUL_HIDE_SECONDS));

    // The live record and the original record get the same source.
    for (VWin* rec : {liveWall.win[w].get(), liveWall.winOrg[w].get()}) {
        rec->url = stored;
        rec->name = name;
    }
    saveIniWin(w);
    multicast.clear();
    return true;
}

bool VSServer::blSetVScreenUnicastSenceSrcUrlSplit(char* rx, char* source, int split, int win,
                                                   int layout) {
    // A null decoder or source reads as empty; win must be one of a cell's windows.
    const std::string ip(rx ? rx : ""), src(source ? source : "");
    if (ip.empty() || win < 0 || win >= VS_CELL_WINDOWS) return false;
    // For a NULL source, the slot holding this decoder becomes current in the record, in the
    // process-wide index and in the unicast file, which is saved now.
    if (src == "NULL") {
        int slot = -1;
        for (int s = 0; unicast.record && s < UNICAST_SLOTS; ++s) {
            if (unicast.record->ip[s] != ip) continue;
            slot = s;
            unicast.record->curIndex = s;
            iUnicastCurIndex = s;
            unicast.store->WriteInt(VS_KEY_UNI_CURRENT, s, true);
            break;
        }
        // A decoder in no unicast slot has no window record to empty: it gets its own clear,
        // and the current slot, another decoder's, is left alone.
        if (slot < 0) return clearUnslottedDecoder(ip, split, win, layout);
    } else {
        // Any other source first places the decoder through the unicast screen command, which is
        // expected to leave its slot current; the check that follows confirms it.
        std::string text = "config set unicast src params 0 " + ip;
        // A refused placement leaves another decoder's slot current: nothing more is sent.
        if (!unicastCommands.cmdUnicastSetRXScreen(&text[0], 1, 1) || !unicast.record ||
            iUnicastCurIndex < 0 || iUnicastCurIndex >= UNICAST_SLOTS ||
            unicast.record->ip[iUnicastCurIndex] != ip)
            return false;
    }
    // The unicast window of the current slot: slot 2, window 3 gives 2 * VS_CELL_WINDOWS + 3.
    const int window = iUnicastCurIndex * VS_CELL_WINDOWS + win;
    auto setUrl = [&](const std::string& what) {
        std::string text =
            "config set unicast url params " + std::to_string(window) + " esource " + what + " 0";
        unicastCommands.cmdUnicastSetUrl(&text[0], 1);
    };
    // CLEAR is sent before the split, and any other source (NULL included) after it. The results
    // of the url and split calls are not checked.
    if (src == "CLEAR") setUrl(src);
    if (layout == 1) {
        std::string text = "config set unicast split params 0 " + std::to_string(split) + " 0";
        unicastCommands.cmdUnicastSetSplit(&text[0], 1);
    }
    if (src != "CLEAR") setUrl(src);
    carryUnicastIntoScenes(ip, src, split, win);
    return true;
}

bool VSServer::clearUnslottedDecoder(const std::string& ip, int split, int win, int layout) {
    std::vector<std::string> texts;
    if (layout == 1) {
        // Only splits 1, 4 and 5 are sent; any other split refuses before anything is built.
        if (!vsSplitValid(split)) return false;
        texts.push_back(vsSplitText(ip, split, 0));
    }
    texts.push_back(vsUrlText(ip, win, VS_UNUSED_WINDOW));
    for (const std::string& t : texts)
        if (t.empty()) return false;
    VSTextBatch batch(*this);
    // Both texts are built and checked before either is queued, so a text that does not fit sends
    // nothing.
    for (const std::string& t : texts) batch.sendAlways(ip, t);
    return batch.ok();
}

void VSServer::carryUnicastIntoScenes(const std::string& rx, const std::string& source, int split,
                                      int win) {
    // Without a current slot there is no unicast window to copy from; a window outside the
    // decoder's five would land in a neighbouring cell.
    const int cur = iUnicastCurIndex;
    if (cur < 0 || cur >= UNICAST_SLOTS || win < 0 || win >= VS_CELL_WINDOWS) return;
    // The current slot's window for win is the one copied into every matching scene place.
    const VWin& from = *unicast.win[VS_CELL_WINDOWS * cur + win];
    const std::string slotIp = unicast.record->ip[cur], slotName = unicast.record->name[cur];
    // One family of places: scene-wall cells or display slots, with their keys and windows.
    auto carry = [&](QelConfig& conf, std::string* ips, std::string* names, int* splits, int count,
                     const char* ipKey, const char* nameKey, const char* splitKey,
                     std::unique_ptr<VWin>* wins, const std::function<void(int)>& save) {
        // Only places whose decoder is rx are touched. A different split rewrites the place's
        // address, name and split to the slot's; the split write saves the preset file.
        for (int c = 0; c < count; ++c) {
            if (ips[c] != rx) continue;
            if (split != splits[c]) {
                conf.WriteString(vsNumbered(ipKey, c), slotIp, false);
                conf.WriteString(vsNumbered(nameKey, c), slotName, false);
                conf.WriteInt(vsNumbered(splitKey, c), split, true);
                ips[c] = slotIp;
                names[c] = slotName;
                splits[c] = split;
            }
            // The place's window for win, numbered cell by cell as on the live wall.
            const int j = VS_CELL_WINDOWS * c + win;
            // A window already naming this source keeps its url. Otherwise it takes the slot
            // window's url and name and is saved to its own file.
            if (wins[j] && wins[j]->name != source) {
                wins[j]->url = from.url;
                wins[j]->name = from.name;
                save(j);
            }
        }
    };
    // Only valid scenes are visited, and in each only the current preset, when it is in range and
    // its record and store are loaded.
    for (int s = 0; s < VS_SCENES; ++s) {
        if (!vsSceneValid(*this, s)) continue;
        const int p = scenes.record[s]->curPreset;
        if (p < 0 || p >= VS_PRESETS || !scenes.presets[s][p] || !scenes.presetStores[s][p])
            continue;
        VSenceScreen& screen = *scenes.presets[s][p];
        QelConfig& conf = *scenes.presetStores[s][p];
        // Scene-wall cells are counted from the scene's own grid; display slots are always
        // WALL_CELLS.
        carry(conf, screen.screenIP, screen.screenName, screen.screenSplitnum,
              vsGridCells(iSenceScreenRows[s], iSenceScreenColumns[s]), VS_KEY_CELL_IP,
              VS_KEY_CELL_NAME, VS_KEY_CELL_SPLIT, scenes.wallWin[s][p],
              [&](int j) { saveIniWinSence(s, p, j); });
        carry(conf, screen.disIP, screen.disName, screen.disSplitnum, WALL_CELLS, VS_KEY_DIS_IP,
              VS_KEY_DIS_NAME, VS_KEY_DIS_SPLIT, scenes.disWin[s][p],
              [&](int j) { saveIniDisWin(s, p, j); });
    }
}

// --- the same handlers on a whole command text ------------------------------------------

bool VSServer::cmdVSSetUrl(char* cmd, unsigned flag) {
    // The keyword length is worked out from the command text itself.
    return cmdVSSetUrl(cmd, vsKeywordLength(cmd), flag);
}
