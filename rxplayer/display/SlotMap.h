// The decoder's windows and player slots, and how they pair up.
//
// The wall shows windows 0..17, each with a player slot of the same number. Windows 0..4 and
// the full-screen window 17 have a decode channel each (channel index 0..4 and 5 in ChannelUse
// and ChannelPre); each of them also has a standby slot (5..9 for 0..4, 10 for 17) in which a
// new stream opens while the old one still shows, the channel then switching to it. Slots
// 11..16 are windows of their own without a standby.
#pragma once

constexpr int kWindowCount = 18;  // windows and player slots 0..17
// The layout code of this window model, as the layout file and the split calls carry it
// (other codes are the older fixed splits of that many pictures). A code, not a count: it
// stays 18 were the window count to change, and the window verbs are served under it only.
constexpr int kWindowLayout = 18;
constexpr int kFullWindow = 17;    // the full-screen window
constexpr int kFullStandby = 10;   // window 17's standby slot
constexpr int kStandbyOffset = 5;  // window w of 0..4 has standby slot w + 5
constexpr int kFullChannel = 5;    // the channel index of window 17
constexpr int kChannelCount = 6;   // channel indexes 0..5
constexpr int kSoundWindow = 0;    // the window whose stream's sound plays

// The windows (and player slots) a layout code uses: every window under kWindowLayout; an
// older split as many as its code says, never more than the slot table holds.
constexpr int windowsOfLayout(int code) {
    return code == kWindowLayout ? kWindowCount : code < kWindowCount ? code : kWindowCount;
}

// The standby slot of a window; -1 for a window without one.
constexpr int standbyOf(int win) {
    if (win >= 0 && win < kStandbyOffset) return win + kStandbyOffset;
    return win == kFullWindow ? kFullStandby : -1;
}

// The window a slot shows: its own, or the window it stands by for.
constexpr int windowOf(int slot) {
    if (slot >= kStandbyOffset && slot < 2 * kStandbyOffset) return slot - kStandbyOffset;
    return slot == kFullStandby ? kFullWindow : slot;
}

// The channel index of a window with a decode channel (0..4, 17); other windows keep their
// number.
constexpr int channelOf(int win) {
    return win == kFullWindow ? kFullChannel : win;
}

// True for the windows with a decode channel of their own: 0..4 and 17.
constexpr bool hasChannel(int win) {
    return (win >= 0 && win < kStandbyOffset) || win == kFullWindow;
}

// True for the slots that take turns on a window's channel: 0..10 and 17.
constexpr bool isPairedSlot(int slot) {
    return (slot >= 0 && slot <= kFullStandby) || slot == kFullWindow;
}
