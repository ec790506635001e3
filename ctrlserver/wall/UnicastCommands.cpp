// The unicast screens: putting a decoder into a slot, the current slot's split and window
// sources, and placing and toggling unicast windows. One slot is current: the source command
// chooses it, the split and url commands act on its decoder.
#include <algorithm>
#include <cstdint>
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

// The source command's tokens fill 128-byte fields, the others 256-byte ones.
const size_t kSrcTokenMax = 127;
const size_t kTokenMax = 255;

// Returns -1 so the window handlers can hand its result straight back as their failure value.
int badParams() {
    printf("window params wrong!\n");
    return -1;
}

// Reads a stored unsigned coordinate as a signed 32-bit value, so 0xFFFFFFFF comes back as -1
// instead of a large positive place.
int32_t s32(uint32_t v) {
    return static_cast<int32_t>(v);
}

bool inUnicastWindows(int w) {
    return w >= 0 && w < VS_UNICAST_WINDOWS;
}

}  // namespace

bool UnicastCommands::cmdUnicastSetRXScreen(char* cmd, size_t keywordLength, unsigned wallCheck,
                                            unsigned) {
    // The tokens are cut from a writable copy, so cmd is left as it was passed. A null cmd is read
    // as an empty text.
    std::string copy(cmd ? cmd : "");
    std::vector<std::string> tokens;
    if (!model_.unicast.record || !model_.unicast.store ||
        !vsCommandTokens(&copy[0], keywordLength, kSrcTokenMax, tokens))
        return false;
    // Token 1 is the decoder's address. The slot given in token 0 is not read: the slot is chosen
    // below.
    const std::string address = tokens.size() > 1 ? tokens[1] : std::string();
    if (address.empty()) return false;

    ArrayList<Decoder> decoders;
    model_.devServer.iGetQelDecoderDevices(decoders);
    const Decoder* found = vsFindDecoder(decoders, address);
    if (!found) return false;
    const std::string ip = found->ip, name = found->name;
    // The decoder's status field is taken as its split number, both for the slot record and for
    // the split text sent below.
    const int split = found->status;

    // With wallCheck 0, a decoder that already fills a live-wall cell is refused before any record
    // or file changes.
    if (wallCheck == 0 && model_.liveWall.record) {
        const int cells = vsGridCells(iScreenRows, iScreenColumns);
        for (int c = 0; c < cells; ++c)
            if (model_.liveWall.record->ip[c] == ip) return false;
    }

    Unicast& rec = *model_.unicast.record;
    int slot = -1;
    bool placed = false;
    // A decoder already in a slot keeps that slot, and placed stays true so its windows are not
    // laid out again. Otherwise the first empty slot is taken.
    for (int s = 0; s < UNICAST_SLOTS && slot < 0; ++s)
        if (rec.ip[s] == ip) {
            slot = s;
            placed = true;
        }
    for (int s = 0; s < UNICAST_SLOTS && slot < 0; ++s)
        if (rec.ip[s].empty()) slot = s;
    // Every slot taken: the one after the current (a current slot out of range counts as
    // the last, so the scan starts again at 0).
    if (slot < 0)
        slot = rec.curIndex >= 0 && rec.curIndex < UNICAST_SLOTS - 1 ? rec.curIndex + 1 : 0;

    rec.curIndex = slot;
    // The process-wide copy must follow the record, because slotReady checks iUnicastCurIndex when
    // the split and window commands run.
    iUnicastCurIndex = slot;
    rec.width = iRScreenWidth;
    rec.height = iRScreenHeight;
    rec.ip[slot] = ip;
    rec.name[slot] = name;
    rec.splitnum[slot] = split;
    // true also stores the screen width and height, because the record has just taken the current
    // screen size.
    model_.unicast.writeSlotKeys(slot, true);

    VSTextBatch batch(model_);
    // Only a decoder new to its slot is sent the split text and an unused url for each of its
    // windows. The slot's windows are cleared, laid out at the decoder's split and saved. This
    // also wipes the windows of a previous decoder when every slot was taken.
    if (!placed) {
        const int first = VS_CELL_WINDOWS * slot;
        batch.sendAlways(ip, vsSplitText(ip, split, 0));
        model_.clearUnicastWin(0, 0, iRScreenWidth, iRScreenHeight, split, first);
        model_.createUnicastWinPos(0, 0, iRScreenWidth, iRScreenHeight, split, first);
        for (int k = 0; k < VS_CELL_WINDOWS; ++k) model_.saveIniUniWin(first + k);
        for (int k = 0; k < VS_CELL_WINDOWS; ++k)
            batch.sendAlways(ip, vsUrlText(ip, k, VS_UNUSED_WINDOW));
    }
    batch.sendAlways(ip, vsRxDisplayIpText(ip));
    return true;
}

bool UnicastCommands::cmdUnicastSetSplit(char* cmd, size_t keywordLength, unsigned direct) {
    const int cur = model_.unicast.slotReady();
    if (cur < 0) return false;
    std::vector<int> a;
    // Three numbers: slot, split and value. a[0] is not used, because the command always acts on
    // the current slot.
    if (!vsReadNumbers(cmd, keywordLength, kTokenMax, 3, a)) return false;
    const int split = a[1], value = a[2];
    if (!vsSplitValid(split)) return false;

    Unicast& rec = *model_.unicast.record;
    const std::string ip = rec.ip[cur];
    const std::string text =
        direct == 1 ? vsSplitText(ip, split, value) : vsSplitUndisText(ip, split, value);
    // An empty text is refused before the split is stored, so the record never holds a split its
    // decoder was not sent.
    if (text.empty()) return false;

    rec.splitnum[cur] = split;
    model_.unicast.writeSlotKeys(cur, false);
    const int first = VS_CELL_WINDOWS * cur;
    // The current slot's windows are laid out again for the new split and saved before the text
    // goes out.
    model_.createUnicastWin(0, 0, iRScreenWidth, iRScreenHeight, split, first);
    model_.createUnicastWinPos(0, 0, iRScreenWidth, iRScreenHeight, split, first);
    for (int k = 0; k < VS_CELL_WINDOWS; ++k) model_.saveIniUniWin(first + k);

    model_.envir() << "Send: \n" << text.c_str() << "\n";
    VSTextBatch batch(model_);
    batch.sendAlways(ip, text);
    model_.multicast.clear();
    return true;
}

bool UnicastCommands::cmdUnicastSetUrl(char* cmd, size_t keywordLength, unsigned) {
    // The record's current slot is copied first, so slotReady checks the slot the source command
    // chose.
    if (model_.unicast.record) iUnicastCurIndex = model_.unicast.record->curIndex;
    const int cur = model_.unicast.slotReady();
    if (cur < 0) return false;
    std::vector<int> a;
    std::vector<std::string> tokens;
    // Token 2 is the source name and token 3 its stream number. Only the window number is read as
    // a number.
    if (!vsReadNumbers(cmd, keywordLength, kTokenMax, 1, a, &tokens)) return false;
    const int w = a[0];
    // A negative window is logged. One past the last unicast window is refused without a log.
    if (w < 0) {
        model_.envir() << "wrong iWinID is " << w << "!\n";
        return false;
    }
    if (w >= VS_UNICAST_WINDOWS) return false;
    const std::string source = tokens.size() > 2 ? tokens[2] : std::string();
    int stream = 0;
    if (!vsTokenIntAt(tokens, 3, stream)) return false;

    // The decoder is told the url; the window record keeps it with the source's name.
    std::string url = VS_UNUSED_WINDOW, stored, name;
    // "CLEAR" sends VS_UNUSED_WINDOW and leaves the stored url and name empty. An unknown source
    // stores VS_UNUSED_WINDOW.
    if (source != "CLEAR") {
        if (vsFindSource(model_.devServer, source, SourceTables::Both, stream, url, name))
            stored = url;
        else
            stored = VS_UNUSED_WINDOW;
    }
    const std::string ip = model_.unicast.record->ip[cur];
    const std::string text = vsUrlText(ip, w % VS_CELL_WINDOWS, url);
    // A url longer than a window record can hold is refused before anything is sent or stored.
    if (text.empty() || url.size() > VS_WIN_URL_MAX) return false;

    VSTextBatch batch(model_);
    batch.sendAlways(ip, text);
    // The before-maximising copy gets the source too, so that restoring from the full window keeps
    // it.
    for (VWin* rec : {model_.unicast.win[w].get(), model_.unicast.winOrg[w].get()}) {
        rec->url = stored;
        rec->name = name;
    }
    model_.saveIniUniWin(w);
    model_.multicast.clear();
    return true;
}

int UnicastCommands::placeUnicastWindow(int w, long long h0, long long h1, long long v0,
                                        long long v1, ArrayList<VWin>& list) {
    VWin& live = *model_.unicast.win[w];
    vsPlaceLive(live, *model_.unicast.winOrg[w], w, h0, h1, v0, v1);

    // The texts go to the window's own slot, which need not be the current one.
    const int first = VS_CELL_WINDOWS * (w / VS_CELL_WINDOWS);
    const std::string ip = model_.unicast.record->ip[w / VS_CELL_WINDOWS];
    // From here on, winOrg holds each window's state from before this command and win holds its
    // new state. The two loops send hides first, then shows.
    model_.cmdVSSetUniWinState(w);
    VSTextBatch batch(model_);
    for (int k = 0; k < VS_CELL_WINDOWS; ++k)
        if (model_.unicast.winOrg[first + k]->visible && !model_.unicast.win[first + k]->visible)
            batch.send(ip, vsDisplayText(ip, k, false));
    for (int k = 0; k < VS_CELL_WINDOWS; ++k)
        if (!model_.unicast.winOrg[first + k]->visible && model_.unicast.win[first + k]->visible)
            batch.send(ip, vsDisplayText(ip, k, true));
    // Unicast windows show their whole source: never cropped.
    batch.send(ip, vsVideoText(ip, w % VS_CELL_WINDOWS, s32(live.hStart), s32(live.hEnd),
                               s32(live.vStart), s32(live.vEnd), 0, 100, 0, 100));

    // Stacking: a window that has just appeared goes above every visible window before it; a
    // hidden window falls back to its own number.
    long long top = 0;
    int changed = 0;
    for (int k = 0; k < VS_CELL_WINDOWS; ++k) {
        const int j = first + k;
        VWin& a = *model_.unicast.win[j];
        VWin& p = *model_.unicast.winOrg[j];
        const uint32_t stamp = a.winId;
        top = std::max<long long>(top, a.winId);
        if (a.visible) {
            if (!p.visible && p.winId < top) {
                ++top;
                a.winId = p.winId = static_cast<uint32_t>(top);
            }
        } else {
            a.winId = static_cast<uint32_t>(j);
        }
        // A window restacked is stored too, so that a restart finds the same order.
        if (a.visible != p.visible || a.winId != stamp) model_.saveIniUniWin(j);
        if (a.visible != p.visible) {
            // The placed window is left out here because it is added once, last, after its own
            // restacking.
            if (j != w) list.add(new VWin(a));
            ++changed;
        }
    }
    // The placed window goes above the highest id seen when its previous id was lower.
    if (model_.unicast.winOrg[w]->winId < top) live.winId = static_cast<uint32_t>(top + 1);
    list.add(new VWin(live));
    // The before copies now match the new state, so the next placement compares against it.
    for (int k = 0; k < VS_CELL_WINDOWS; ++k)
        *model_.unicast.winOrg[first + k] = *model_.unicast.win[first + k];
    model_.saveIniUniWin(w);
    // Gives the count of windows whose visibility changed, or -1 when the batch reports a failed
    // send.
    return batch.ok() ? changed : -1;
}

int UnicastCommands::cmdVSSetUniWin(char* cmd, size_t keywordLength, ArrayList<VWin>& list,
                                    unsigned) {
    if (model_.unicast.slotReady() < 0) return -1;
    std::vector<int> a;
    if (!vsReadNumbers(cmd, keywordLength, kTokenMax, 5, a)) return badParams();
    const int w = a[0];
    // Each span must be non-empty. For example, 0 960 0 540 is accepted, but hStart 960 with hEnd
    // 960 is refused.
    if (!inUnicastWindows(w) || a[2] <= a[1] || a[4] <= a[3]) return badParams();
    // Placing the maximised window directly drops its kept place, so the next dbl maximises again
    // instead of restoring.
    if (model_.unicast.dbl.used && model_.unicast.dblWin == w) model_.unicast.dbl.used = 0;
    return placeUnicastWindow(w, a[1], a[2], a[3], a[4], list);
}

int UnicastCommands::cmdVSSetUniDbl(char* cmd, size_t keywordLength, ArrayList<VWin>& list,
                                    unsigned) {
    if (model_.unicast.slotReady() < 0) return -1;
    std::vector<int> a;
    if (!vsReadNumbers(cmd, keywordLength, kTokenMax, 1, a)) return -1;
    const int w = a[0];
    if (!inUnicastWindows(w)) return -1;
    const VWin& live = *model_.unicast.win[w];

    long long h0, h1, v0, v1;
    // The second dbl on the same window restores the place kept by the first and forgets it.
    if (model_.unicast.dbl.used && model_.unicast.dblWin == w) {
        h0 = s32(model_.unicast.dbl.hStart);
        h1 = s32(model_.unicast.dbl.hEnd);
        v0 = s32(model_.unicast.dbl.vStart);
        v1 = s32(model_.unicast.dbl.vEnd);
        model_.unicast.dbl.used = 0;
        return placeUnicastWindow(w, h0, h1, v0, v1, list);
    }

    // The split places of the slot holding the window's corners. A window without a place of
    // its own, or a corner no place holds, has no full-window view: refused, nothing changed.
    const int first = VS_CELL_WINDOWS * (w / VS_CELL_WINDOWS);
    if (!model_.unicast.winPos[w]->used ||
        !vsCornerBox(live, &model_.unicast.winPos[first], VS_CELL_WINDOWS, h0, h1, v0, v1))
        return -1;
    // The current place is kept before maximising, so a later dbl on this window can restore it.
    vsKeepBeforeFull(model_.unicast.dbl, live, w);
    model_.unicast.dblWin = w;
    return placeUnicastWindow(w, h0, h1, v0, v1, list);
}

// --- the same handlers on a whole command text ------------------------------------------

bool UnicastCommands::cmdUnicastSetRXScreen(char* cmd, unsigned wallCheck, unsigned unused) {
    return cmdUnicastSetRXScreen(cmd, vsKeywordLength(cmd), wallCheck, unused);
}

bool UnicastCommands::cmdUnicastSetSplit(char* cmd, unsigned direct) {
    return cmdUnicastSetSplit(cmd, vsKeywordLength(cmd), direct);
}

bool UnicastCommands::cmdUnicastSetUrl(char* cmd, unsigned direct) {
    return cmdUnicastSetUrl(cmd, vsKeywordLength(cmd), direct);
}

int UnicastCommands::cmdVSSetUniWin(char* cmd, ArrayList<VWin>& list, unsigned direct) {
    return cmdVSSetUniWin(cmd, vsKeywordLength(cmd), list, direct);
}

int UnicastCommands::cmdVSSetUniDbl(char* cmd, ArrayList<VWin>& list, unsigned direct) {
    return cmdVSSetUniDbl(cmd, vsKeywordLength(cmd), list, direct);
}
