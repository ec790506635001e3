// Helpers of the model's command operations: command arguments and whole key-file rewrites.
#include "wall/VSServerHelpers.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "wall/WinBlock.h"

// Only when the kept length is below the stored length is the text resized and the cut logged with
// both sizes; a text that fits is returned as read.
std::string vsReadKeyText(UsageEnvironment& env, QelConfig& conf, const std::string& key,
                          size_t max) {
    std::string text = conf.ReadString(key, "");
    const size_t keep = winBlockTextLength(text, max + 1);
    if (keep < text.size()) {
        env << conf.fileName().c_str() << ": " << key.c_str() << " of "
            << static_cast<int>(text.size()) << " bytes cut to " << static_cast<int>(keep) << "\n";
        text.resize(keep);
    }
    return text;
}

// The caller owns the new copy. The number keeps only its low 8 bits, so 300 becomes 44.
VWin* vsNumberedCopy(const VWin& win, int n) {
    VWin* copy = new VWin(win);
    copy->win = static_cast<uint8_t>(n);
    return copy;
}

// For "setScreen params 2 2 0 0", " params" is found at 9, so the length is 9 + 7 = 16. That ends
// on the blank before "2", the byte vsCommandTokens skips.
size_t vsKeywordLength(const char* cmd) {
    if (!cmd) return 0;
    static const char kLastWord[] = " params";
    const char* at = strstr(cmd, kLastWord);
    return at ? static_cast<size_t>(at - cmd) + strlen(kLastWord) : strlen(cmd);
}

// The byte at keywordLength is taken as the separator and not read. The keyword is ended before
// any token is checked, so cmd stays cut even when the call returns false. Only ' ' separates
// tokens, and runs of blanks are skipped. Tokens gather in a local list first, so a failure leaves
// the caller's list untouched.
bool vsCommandTokens(char* cmd, size_t keywordLength, size_t maxTokenLength,
                     std::vector<std::string>& tokens) {
    if (!cmd) return true;
    const size_t length = strlen(cmd);
    if (length <= keywordLength) return true;
    // The text after the keyword is read before the keyword is ended.
    const std::string rest(cmd + keywordLength + 1);
    cmd[keywordLength] = '\0';
    std::vector<std::string> found;
    size_t at = 0;
    while (at < rest.size()) {
        if (rest[at] == ' ') {
            ++at;
            continue;
        }
        size_t end = rest.find(' ', at);
        if (end == std::string::npos) end = rest.size();
        if (end - at > maxTokenLength) return false;
        found.push_back(rest.substr(at, end - at));
        at = end;
    }
    tokens.insert(tokens.end(), found.begin(), found.end());
    return true;
}

// errno is cleared first because strtol only sets it on overflow. The explicit bounds matter where
// long is wider than int: "3000000000" fits a 64-bit long but not an int. Trailing text is
// ignored, so "12ab" reads 12.
bool vsTokenInt(const std::string& token, int& value) {
    errno = 0;
    const long v = strtol(token.c_str(), nullptr, 10);
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

// An absent argument succeeds as 0, so a short command reads zeros rather than failing.
bool vsTokenIntAt(const std::vector<std::string>& tokens, size_t i, int& value) {
    if (i >= tokens.size()) {
        value = 0;
        return true;
    }
    return vsTokenInt(tokens[i], value);
}

// A null store gives 0 without calling fill. Clearing first drops every key fill does not write
// again.
int vsRebuildKeyFile(ConfStore& store, const std::function<void(QelConfig&)>& fill) {
    if (!store) return 0;
    store->Clear();
    fill(*store);
    return store->Save();
}

// The product is taken in long long so it cannot overflow before the cap. For example, 4 x 5 gives
// 20, which is then limited to WALL_CELLS.
int vsGridCells(int rows, int columns) {
    if (rows < 1 || columns < 1) return 0;
    return static_cast<int>(std::min<long long>(1LL * rows * columns, WALL_CELLS));
}

// The index is checked before the record is read, and the record is null-checked before valid is
// read.
bool vsSceneValid(const VSServer& model, int s) {
    return vsSceneIndexValid(s) && model.scenes.record[s] && model.scenes.record[s]->valid;
}

// Every cur and org entry in the range, and at w, must exist. top includes each window's current
// stamp before any change. With stamps 3 and 7 seen, a window coming back into view whose old
// stamp is 2 takes 8 in both records. save(k) runs before org takes the new state. w is saved
// twice when its own visibility changed. The list takes ownership of new copies.
int vsStampWindows(std::unique_ptr<VWin>* cur, std::unique_ptr<VWin>* org, int first, int count,
                   int w, ArrayList<VWin>& list, const std::function<void(int)>& save) {
    int changed = 0;
    long long top = 0;
    for (int k = first; k < first + count; ++k) {
        VWin& now = *cur[k];
        VWin& old = *org[k];
        top = std::max<long long>(top, now.winId);
        if (!now.visible) {
            now.winId = static_cast<uint32_t>(k);
        } else if (!old.visible && top > old.winId) {
            ++top;
            now.winId = old.winId = static_cast<uint32_t>(top);
        }
        if (now.visible != old.visible) {
            save(k);
            if (k != w) {
                VWin* copy = new VWin(now);
                copy->win = static_cast<uint8_t>(k);
                list.add(copy);
            }
            ++changed;
        }
    }
    if (top > org[w]->winId) cur[w]->winId = static_cast<uint32_t>(top + 1);
    list.add(new VWin(*cur[w]));
    for (int k = first; k < first + count; ++k) *org[k] = *cur[k];
    save(w);
    return changed;
}

// A copy is cut, so the caller's text is unchanged. A keywordLength past the text gives no words
// and true.
bool vsWords(const char* cmd, size_t keywordLength, size_t keep, std::vector<std::string>& words) {
    std::string copy(cmd ? cmd : "");
    std::vector<std::string> found;
    if (!vsCommandTokens(&copy[0], keywordLength, VS_WORD_MAX, found)) return false;
    if (found.size() > keep) found.resize(keep);
    words = found;
    return true;
}

// When names repeat, the lowest index wins. Null records are skipped.
int vsSceneByName(const VSServer& m, const std::string& name) {
    if (name.empty()) return -1;
    for (int s = 0; s < VS_SCENES; ++s)
        if (m.scenes.record[s] && m.scenes.record[s]->name == name) return s;
    return -1;
}

// The buffers start zeroed, so if the lookup leaves ip untouched, the result is "".
std::string vsDeviceAddress(VSServer& m, const std::string& name) {
    // An empty name would match a device without an alias.
    if (name.empty()) return std::string();
    char ip[VS_LOOKUP_TEXT_SIZE] = {0}, alias[VS_LOOKUP_TEXT_SIZE] = {0};
    char mac[VS_LOOKUP_TEXT_SIZE] = {0}, version[VS_LOOKUP_TEXT_SIZE] = {0};
    int kind = -1;
    m.deviceLinks.blGetDeviceInfoByUsingAliasHostName(name.c_str(), ip, alias, mac, version, kind);
    return ip;
}

// The walk starts after head and stops at a null node or one without data.
const Decoder* vsFindDecoder(ArrayList<Decoder>& list, const std::string& ip) {
    for (ArrayListNode<Decoder>* node = list.head->next; node && node->data; node = node->next)
        if (node->data->ip == ip) return node->data;
    return nullptr;
}

// Edges are read as signed 32-bit, so a stored 0xFFFFFFFF compares as -1. With places 0..959 and
// 960..1919 across and 0..535 and 536..1079 down, a window spanning 100..1500 x 100..900 gives the
// box 0..1919 x 0..1079.
bool vsCornerBox(const VWin& win, const std::unique_ptr<WinPos>* places, int count, long long& h0,
                 long long& h1, long long& v0, long long& v1) {
    auto s32 = [](uint32_t v) { return static_cast<long long>(static_cast<int32_t>(v)); };
    const long long cx[4] = {s32(win.hStart), s32(win.hEnd), s32(win.hStart), s32(win.hEnd)};
    const long long cy[4] = {s32(win.vStart), s32(win.vStart), s32(win.vEnd), s32(win.vEnd)};
    const WinPos none{0, -1, -1, -1, -1};
    WinPos holder[4] = {none, none, none, none};  // top-left, top-right, bottom-left, -right
    bool found[4] = {false, false, false, false};
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < count; ++i) {
            if (!places[i]) continue;
            const WinPos& p = *places[i];
            if (p.x0 <= cx[k] && cx[k] <= p.x1 && p.y0 <= cy[k] && cy[k] <= p.y1) {
                holder[k] = p;
                found[k] = true;
            }
        }
    h0 = std::min(holder[0].x0, holder[2].x0);
    v0 = std::min(holder[0].y0, holder[1].y0);
    h1 = std::max(holder[1].x1, holder[3].x1);
    v1 = std::max(holder[2].y1, holder[3].y1);
    return found[0] && found[1] && found[2] && found[3];
}
