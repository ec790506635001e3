// The decoder window texts of the screen handlers, and the batch that queues them.
#include "wall/VSServerTexts.h"

#include <cstdarg>
#include <cstdio>

#include "wall/VSServer.h"

// The url text that blanks a decoder window: the reset texts send it to every window, and the url
// command sends it for a CLEAR source.
const char VS_UNUSED_WINDOW[] = "unused_window";

std::string vsFormatText(const char* fmt, ...) {
    char text[VS_TEXT_MAX + 1];
    va_list ap;
    va_start(ap, fmt);
    // vsnprintf returns the length the whole text would need, so a value above VS_TEXT_MAX means
    // the 256-byte buffer cut it; for example, an 8-byte format with a 300-byte url gives n of
    // about 308.
    const int n = vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // A cut text would reach the decoder as a different command, so both that case and an encoding
    // error (n < 0) give an empty string, which the batch counts as a failure.
    if (n < 0 || n > VS_TEXT_MAX) return std::string();
    return std::string(text, static_cast<size_t>(n));
}

std::string vsVideoText(const std::string& ip, int window, int x0, int x1, int y0, int y1, int left,
                        int right, int top, int bottom) {
    return vsFormatText("config set video params %s %d %d %d %d %d %d %d %d %d 0 1 \n", ip.c_str(),
                        window, x0, x1, y0, y1, left, right, top, bottom);
}

std::string vsDisplayText(const std::string& ip, int window, bool shown) {
    return vsFormatText("config set display params %s %d %d \n", ip.c_str(), window, shown ? 1 : 0);
}

std::string vsUrlText(const std::string& ip, int window, const std::string& url) {
    return vsFormatText("config set url params %s %d %s", ip.c_str(), window, url.c_str());
}

std::string vsSplitText(const std::string& ip, int split, int second) {
    return vsFormatText("config set split params %s %d %d \n", ip.c_str(), split, second);
}

std::string vsSplitUndisText(const std::string& ip, int split, int second) {
    return vsFormatText("config set splitundis params %s %d %d \n", ip.c_str(), split, second);
}

std::string vsCutEdgeText(const std::string& ip, int horCut, int verCut) {
    return vsFormatText("config set cutedge params %s %d %d \n", ip.c_str(), horCut, verCut);
}

std::string vsRxDisplayIpText(const std::string& ip) {
    return vsFormatText("config set rx display ip %s \n", ip.c_str());
}

std::string vsNormalHideText(const std::string& ip, int window, int seconds) {
    return vsFormatText("config set normal hide params %s %d %d", ip.c_str(), window, seconds);
}

std::string vsMulHideText(int seconds) {
    // The broadcast address is part of the text itself, so this builder takes no decoder address.
    return vsFormatText("config set mul hide params 255.255.255.255 %d ", seconds);
}

std::vector<std::string> vsResetUrlTexts(const std::string& ip) {
    // Window 16 comes first, then each cell window from 0 up to VS_CELL_WINDOWS - 1.
    std::vector<std::string> texts{vsUrlText(ip, VS_SPILL_WINDOW, VS_UNUSED_WINDOW)};
    for (int w = 0; w < VS_CELL_WINDOWS; ++w) texts.push_back(vsUrlText(ip, w, VS_UNUSED_WINDOW));
    return texts;
}

std::vector<std::string> vsResetTexts(const std::string& ip) {
    // The split-1 text comes before every url text in the sequence.
    std::vector<std::string> texts{vsSplitText(ip, 1, 0)};
    for (const std::string& t : vsResetUrlTexts(ip)) texts.push_back(t);
    return texts;
}

void VSTextBatch::sendAlways(const std::string& ip, const std::string& text) {
    // An empty address is skipped without marking failure. An empty text is never queued but does
    // mark the batch failed. Later texts are still queued after a failure; only ok() reports it.
    if (ip.empty()) return;
    if (text.empty()) {
        failed = true;
        return;
    }
    if (model.queueDevText(text) < 0) failed = true;
}

void VSTextBatch::send(const std::string& ip, const std::string& text) {
    if (ip.empty()) return;
    // Texts are compared whole, and the address is part of the text. An empty text is never put in
    // the set, so each empty text still reaches sendAlways and marks the batch failed. A text seen
    // before is dropped silently.
    if (!text.empty() && !sent.insert(text).second) return;
    sendAlways(ip, text);
}

void VSTextBatch::sendAll(const std::string& ip, const std::vector<std::string>& texts) {
    // Uses sendAlways, so a text listed twice is queued twice.
    for (const std::string& t : texts) sendAlways(ip, t);
}
