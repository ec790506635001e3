// The decoder's window/slot pairing, checked slot by slot.
#include "display/SlotMap.h"

#include <gtest/gtest.h>

namespace {

struct SlotRow {
    int slot;
    int window;   // windowOf(slot)
    int standby;  // standbyOf(slot) taken as a window
    int channel;  // channelOf(windowOf(slot))
    bool paired;  // isPairedSlot(slot)
};

// Every slot of the window model, and one on each side of it.
const SlotRow kRows[] = {
    {0, 0, 5, 0, true},      {1, 1, 6, 1, true},
    {2, 2, 7, 2, true},      {3, 3, 8, 3, true},
    {4, 4, 9, 4, true},      {5, 0, -1, 0, true},
    {6, 1, -1, 1, true},     {7, 2, -1, 2, true},
    {8, 3, -1, 3, true},     {9, 4, -1, 4, true},
    {10, 17, -1, 5, true},   {11, 11, -1, 11, false},
    {12, 12, -1, 12, false}, {13, 13, -1, 13, false},
    {14, 14, -1, 14, false}, {15, 15, -1, 15, false},
    {16, 16, -1, 16, false}, {17, 17, 10, 5, true},
    {-1, -1, -1, -1, false}, {kWindowCount, kWindowCount, -1, kWindowCount, false},
};

TEST(SlotMap, WindowsStandbysAndChannelsOfEverySlot) {
    for (const SlotRow& r : kRows) {
        SCOPED_TRACE(r.slot);
        EXPECT_EQ(windowOf(r.slot), r.window);
        EXPECT_EQ(standbyOf(r.slot), r.standby);
        EXPECT_EQ(channelOf(windowOf(r.slot)), r.channel);
        EXPECT_EQ(isPairedSlot(r.slot), r.paired);
        // The windows with a channel are the paired slots that show themselves.
        EXPECT_EQ(hasChannel(r.slot), r.paired && r.window == r.slot);
    }
    // A window's standby slot shows that window, on the window's own channel.
    for (int w : {0, 1, 2, 3, 4, kFullWindow}) {
        EXPECT_EQ(windowOf(standbyOf(w)), w);
        EXPECT_LT(channelOf(w), kChannelCount);
    }
}

// The window layout uses every window; an older code as many as it names, within the slots.
TEST(SlotMap, WindowsOfEachLayoutCode) {
    EXPECT_EQ(windowsOfLayout(kWindowLayout), kWindowCount);
    for (int code : {1, 4, 5, 9, 16}) EXPECT_EQ(windowsOfLayout(code), code) << code;
    for (int code : {25, 32}) EXPECT_EQ(windowsOfLayout(code), kWindowCount) << code;
}

}  // namespace
