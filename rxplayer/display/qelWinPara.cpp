// The window record and its file /mnt/winpara_NN.ini, one per window.
#include "qelWinPara.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "box/Box.h"
#include "display/ControlShared.h"
#include "display/qelStore.h"

namespace {

const char* const kNoWrite = "mnt file system can not be written!";
const int kFileValues = 12;

std::string winFile(int iWinId) {
    char name[32];
    snprintf(name, sizeof name, "/mnt/winpara_%02d.ini", iWinId);
    return name;
}

// The file's whole text; false when it cannot be opened.
bool readWhole(const std::string& boxPath, std::string* out) {
    FILE* f = fopen(box::path(boxPath).c_str(), "rb");
    if (!f) return false;
    out->clear();
    char buf[1024];
    size_t n;
    // Twelve short lines; anything far beyond is not a window file.
    while ((n = fread(buf, 1, sizeof buf, f)) > 0 && out->size() < 16384) out->append(buf, n);
    fclose(f);
    return true;
}

// Next whitespace-separated word of text from *pos on; false at the end.
bool nextToken(const std::string& text, size_t* pos, std::string* out) {
    size_t p = text.find_first_not_of(" \t\r\n\v\f", *pos);
    if (p == std::string::npos) {
        *pos = text.size();
        return false;
    }
    size_t q = text.find_first_of(" \t\r\n\v\f", p);
    if (q == std::string::npos) q = text.size();
    *out = text.substr(p, std::min<size_t>(q - p, 4096));
    *pos = q;
    return true;
}

bool parseNumber(const std::string& token, HI_U32* value) {
    errno = 0;
    char* end = nullptr;
    long long v = strtoll(token.c_str(), &end, 10);
    if (token.empty() || errno || *end) return false;
    *value = static_cast<HI_U32>(v);
    return true;
}

// The record of a window whose file is missing: window 0 shown full screen, the others a
// hidden quarter-size window at the top left.
SAMPLE_VOWIN_S defaultRecord(int iWinId) {
    SAMPLE_VOWIN_S d;
    memset(&d, 0, sizeof d);
    snprintf(d.url, sizeof d.url, "%s", kUnusedWindow);
    snprintf(d.urlSub, sizeof d.urlSub, "%s", kUnusedWindow);
    d.u32xPosStop = iWinId == 0 ? 1920 : 480;
    d.u32yPosStop = iWinId == 0 ? 1080 : 270;
    d.u8xClipStop = 100;
    d.u8yClipStop = 100;
    d.u8DisplayEn = iWinId == 0 ? 1 : 0;
    return d;
}

// The twelve lines of a window file.
std::string recordText(const SAMPLE_VOWIN_S& w) {
    std::string t;
    // The URL field may be full to the last byte; never read past it.
    size_t urlLen = strnlen(w.url, sizeof w.url);
    t += urlLen == 0 ? std::string(kUnusedWindow) : std::string(w.url, urlLen);
    t += "\n";
    t += std::string(kUnusedWindow) + "\n";
    const unsigned values[10] = {
        w.u32xPosStart % 1921, w.u32xPosStop % 1921, w.u32yPosStart % 1081, w.u32yPosStop % 1081,
        w.u8xClipStart % 101u, w.u8xClipStop % 101u, w.u8yClipStart % 101u, w.u8yClipStop % 101u,
        w.u8VideoOrPip & 1u,   w.u8DisplayEn & 1u};
    for (unsigned v : values) t += std::to_string(v) + "\n";
    return t;
}

}  // namespace

int saveWinParaIni(int iWinId) {
    if (iWinId < 0 || iWinId >= kWindowCount) return -1;
    return saveWinRecord(iWinId, sample_vo_win_s[iWinId]);
}

int saveWinRecord(int iWinId, const SAMPLE_VOWIN_S& rec) {
    if (iWinId < 0 || iWinId >= kWindowCount) return -1;
    // Written beside and renamed over, so a power loss leaves the last completed save.
    if (!storeFile(winFile(iWinId), recordText(rec))) {
        printf("%s\n", kNoWrite);
        return -1;
    }
    return 0;
}

int saveWinRecords(const SAMPLE_VOWIN_S* recs) {
    StoreChange change;
    for (int w = 0; w < kWindowCount; ++w) storeFile(winFile(w), recordText(recs[w]));
    if (change.commit()) return 0;
    printf("%s\n", kNoWrite);
    return -1;
}

int checkWinParaIni(int iWinId) {
    if (iWinId < 0 || iWinId >= kWindowCount) return -1;
    SAMPLE_VOWIN_S& w = sample_vo_win_s[iWinId];
    const std::string file = winFile(iWinId);
    const SAMPLE_VOWIN_S d = defaultRecord(iWinId);
    std::string text;
    bool present = readWhole(file, &text);
    if (present && text.find_first_not_of(" \t\r\n\v\f") == std::string::npos) {
        // An empty file holds no value: it is made again as a missing one would be.
        printf("%s is empty: its defaults are taken\n", file.c_str());
        present = false;
    }
    if (present) {
        size_t pos = 0;
        int got = 0;
        std::string token;
        // A value the file lacks (it ends early) takes the window's default; one that is there
        // but cannot be read leaves the field as it was.
        auto next = [&](std::string* out) {
            if (!nextToken(text, &pos, out)) return false;
            ++got;
            return true;
        };
        // A URL longer than the field holds is not taken; the record keeps its value.
        const char* urlDefault[2] = {d.url, d.urlSub};
        char* urlField[2] = {w.url, w.urlSub};
        for (int i = 0; i < 2; ++i) {
            if (!next(&token))
                snprintf(urlField[i], QEL_WIN_URL_LEN, "%s", urlDefault[i]);
            else if (!token.empty() && token.size() < QEL_WIN_URL_LEN)
                snprintf(urlField[i], QEL_WIN_URL_LEN, "%s", token.c_str());
        }
        HI_U32* pos4[4] = {&w.u32xPosStart, &w.u32xPosStop, &w.u32yPosStart, &w.u32yPosStop};
        const HI_U32 posDefault[4] = {d.u32xPosStart, d.u32xPosStop, d.u32yPosStart, d.u32yPosStop};
        const HI_U32 posMod[4] = {1921, 1921, 1081, 1081};
        for (int i = 0; i < 4; ++i) {
            HI_U32 v;
            if (!next(&token))
                *pos4[i] = posDefault[i];
            else if (parseNumber(token, &v))
                *pos4[i] = v;
            *pos4[i] %= posMod[i];
        }
        HI_U8* bytes[6] = {&w.u8xClipStart, &w.u8xClipStop,  &w.u8yClipStart,
                           &w.u8yClipStop,  &w.u8VideoOrPip, &w.u8DisplayEn};
        const HI_U8 byteDefault[6] = {d.u8xClipStart, d.u8xClipStop,  d.u8yClipStart,
                                      d.u8yClipStop,  d.u8VideoOrPip, d.u8DisplayEn};
        for (int i = 0; i < 6; ++i) {
            HI_U32 v;
            // A percentage is reduced as read, before it is narrowed to the byte field; a
            // flag is reduced to its low bit as the writer stores it, so that what is read is
            // what a save and the next start read again.
            const HI_U32 mod = i < 4 ? 101 : 2;
            if (!next(&token))
                *bytes[i] = byteDefault[i];
            else if (parseNumber(token, &v))
                *bytes[i] = static_cast<HI_U8>(v % mod);
            *bytes[i] %= mod;
        }
        if (got < kFileValues)
            printf("%s holds %d of its %d values: the others take their defaults\n", file.c_str(),
                   got, kFileValues);
        return 0;
    }
    if (!box::saveFile(file, recordText(d))) {
        printf("%s\n", kNoWrite);
        return -1;
    }
    w = d;
    return 0;
}
