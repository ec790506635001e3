// What the preset and window-mode replays share: the test of a window that changed on the
// decoder, and the texts that bring a decoder's windows to the replayed model.
#pragma once

#include <string>

#include "core/WallRecords.h"

class VSServer;

// Whether a decoder shows b differently from a: source, visibility or rectangle (and, with
// withUsed, whether the window is in use).
bool vsShownDiffers(const VWin& a, const VWin& b, bool withUsed);

class DecoderReplay {
public:
    explicit DecoderReplay(VSServer& model) : model_(model) {}

    // The decoder texts of the preset and window-mode replays (none for an empty address).
    int replayText(const std::string& ip, const std::string& text);
    void replayDisplayOff(const std::string& ip, int window);
    void replayHide(const std::string& ip, int window, int seconds);
    void replaySource(const std::string& ip, int window, const VWin& w);
    void replayAllHide(int seconds);

private:
    VSServer& model_;
};
