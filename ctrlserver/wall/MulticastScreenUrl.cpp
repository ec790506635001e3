// The multicast screen: one source on every decoder at once, split 1 with the source in
// window 0. Wall cells first in cell order, then unicast slots in slot order, then every other
// decoder in table order; the wall and unicast records follow what the decoders now show.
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

// Passed to vsReadNumbers as its token limit.
const size_t kTokenMax = 255;

// Split 1, the url in window 0, nothing in windows 1 to 4.
std::vector<std::string> multicastTexts(const std::string& ip, const std::string& url) {
    // The texts come in the order the decoder gets them: the split, then window 0's source, then
    // the unused marker in every other window. An empty text means one could not be built.
    std::vector<std::string> texts{vsSplitText(ip, 1, 0), vsUrlText(ip, 0, url)};
    for (int k = 1; k < VS_CELL_WINDOWS; ++k) texts.push_back(vsUrlText(ip, k, VS_UNUSED_WINDOW));
    return texts;
}

// Window first shows the source, the other four of its cell nothing.
void showInFirstWindow(std::unique_ptr<VWin>* live, std::unique_ptr<VWin>* org, int first,
                       const std::string& url, const std::string& name) {
    // Both the live and the original record of each window in the cell are changed, and all of
    // them must already exist.
    for (int k = 0; k < VS_CELL_WINDOWS; ++k)
        for (VWin* rec : {live[first + k].get(), org[first + k].get()}) {
            rec->url = k == 0 ? url : std::string();
            rec->name = k == 0 ? name : std::string();
        }
}

}  // namespace

// The flag is not used here.
bool MulticastScreen::cmdMulticastSetUrl(char* cmd, size_t keywordLength, unsigned) {
    std::vector<int> a;
    std::vector<std::string> tokens;
    if (!model_.liveWall.record || !vsReadNumbers(cmd, keywordLength, kTokenMax, 1, a, &tokens))
        return false;
    // The window number is only checked for sign; it chooses nothing below.
    if (a[0] < 0) {
        model_.envir() << "wrong iWinID is " << a[0] << "!\n";
        return false;
    }
    // A missing type or source reads as empty; the stream is the fourth token.
    const std::string type = tokens.size() > 1 ? tokens[1] : std::string();
    const std::string source = tokens.size() > 2 ? tokens[2] : std::string();
    int stream = 0;
    if (!vsTokenIntAt(tokens, 3, stream)) return false;
    // "CLEAR" skips the source lookup and sends the unused marker with an empty name, while the
    // stored record gets an empty url.
    std::string url = VS_UNUSED_WINDOW, name;
    if (source != "CLEAR" &&
        !vsFindSource(model_.devServer, source, vsSourceTablesOfType(type), stream, url, name))
        return false;
    if (url.size() > VS_WIN_URL_MAX) return false;

    // Which decoders get the texts, in order: a free cell has no decoder to reach.
    const int cells = vsGridCells(iScreenRows, iScreenColumns);
    // Every grid cell adds its address even when empty, so targets lines up with the cell loop
    // below through next; unicast slots add only non-empty addresses, matching the slot loop's
    // skip.
    std::vector<std::string> targets;
    for (int c = 0; c < cells; ++c) targets.push_back(model_.liveWall.record->ip[c]);
    for (int s = 0; s < UNICAST_SLOTS; ++s)
        if (!model_.unicast.record->ip[s].empty()) targets.push_back(model_.unicast.record->ip[s]);
    ArrayList<Decoder> decoders;
    model_.devServer.iGetQelDecoderDevices(decoders);
    for (ArrayListNode<Decoder>* node = decoders.head->next; node && node->data;
         node = node->next) {
        const std::string& ip = node->data->ip;
        bool shown = false;
        // A decoder already in a cell or slot is not added again; any other known decoder is added
        // once, in table order.
        for (int c = 0; c < cells && !shown; ++c) shown = model_.liveWall.record->ip[c] == ip;
        for (int s = 0; s < UNICAST_SLOTS && !shown; ++s)
            shown = model_.unicast.record->ip[s] == ip;
        if (!shown) targets.push_back(ip);
    }
    // Every text is built and checked before anything is changed or sent, so a failure leaves
    // records, files and decoders as they were.
    for (const std::string& ip : targets)
        for (const std::string& t : multicastTexts(ip, url))
            if (!ip.empty() && t.empty()) return false;

    set(source == "CLEAR" ? std::string() : url, name);
    VSTextBatch batch(model_);
    size_t next = 0;
    // A grid without columns is laid out as if it had one.
    const int columns = iScreenColumns > 0 ? iScreenColumns : 1;
    for (int c = 0; c < cells; ++c) {
        batch.sendAll(targets[next], multicastTexts(targets[next], url));
        ++next;
        // The split is written both to the cell's key file and to the record, matching the split 1
        // just sent.
        model_.liveWall.store->WriteInt(vsNumbered(VS_KEY_CELL_SPLIT, c), 1, true);
        model_.liveWall.record->splitnum[c] = 1;
        const VSCellPoint o = vsCellOrigin(c, columns, iRScreenWidth, iRScreenHeight);
        const int x = vsWrapInt(o.x), y = vsWrapInt(o.y);
        // The cell's first window is made to cover the whole cell, in both the live and the
        // positioned records, before the source is put in it.
        model_.createScreenWin(x, y, iRScreenWidth, iRScreenHeight, 1, VS_CELL_WINDOWS * c);
        model_.createScreenWinPos(x, y, iRScreenWidth, iRScreenHeight, 1, VS_CELL_WINDOWS * c);
        showInFirstWindow(model_.liveWall.win, model_.liveWall.winOrg, VS_CELL_WINDOWS * c, url,
                          name);
        for (int k = 0; k < VS_CELL_WINDOWS; ++k) model_.saveIniWin(VS_CELL_WINDOWS * c + k);
    }
    for (int s = 0; s < UNICAST_SLOTS; ++s) {
        if (model_.unicast.record->ip[s].empty()) continue;
        batch.sendAll(targets[next], multicastTexts(targets[next], url));
        ++next;
        model_.unicast.store->WriteInt(vsNumbered(VS_KEY_UNI_SPLIT, s), 1, true);
        model_.unicast.record->splitnum[s] = 1;
        // Unicast slots are laid out from the origin, each one screen in size.
        model_.createUnicastWin(0, 0, iRScreenWidth, iRScreenHeight, 1, VS_CELL_WINDOWS * s);
        model_.createUnicastWinPos(0, 0, iRScreenWidth, iRScreenHeight, 1, VS_CELL_WINDOWS * s);
        showInFirstWindow(model_.unicast.win, model_.unicast.winOrg, VS_CELL_WINDOWS * s, url,
                          name);
        for (int k = 0; k < VS_CELL_WINDOWS; ++k) model_.saveIniUniWin(VS_CELL_WINDOWS * s + k);
    }
    // Decoders outside the wall and the unicast table get the texts only; no record or file
    // follows them.
    for (; next < targets.size(); ++next)
        batch.sendAll(targets[next], multicastTexts(targets[next], url));
    return true;
}

// --- the same handlers on a whole command text ------------------------------------------

bool MulticastScreen::cmdMulticastSetUrl(char* cmd, unsigned flag) {
    // Finds where the keyword ends and hands the rest to the parsing overload.
    return cmdMulticastSetUrl(cmd, vsKeywordLength(cmd), flag);
}
