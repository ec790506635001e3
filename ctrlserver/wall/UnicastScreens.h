// The unicast screens: 200 slots, each a decoder showing five windows of its own, the slot that
// is current, and their files (/mnt/qelconfUnicast.ini: the one-output size, each slot's
// address, split and name, then the current slot; /mnt/qelconfUWin_NNN.ini: one window block
// each). The process-wide iUnicastCurIndex (VSServer.h) follows the current slot.
//
// Unicast window w (0..999) belongs to slot w / 5, window w % 5 of its decoder. The handlers
// that put decoders and sources into the slots and place the windows are UnicastCommands'
// (UnicastCommands.h): they cross into the live wall, the scenes and the multicast screen.
#pragma once

#include <functional>
#include <memory>

#include "core/ArrayList.h"
#include "core/WallRecords.h"
#include "wall/WallFamily.h"

const int VS_UNICAST_WINDOWS = 1000;
// The window the maximised unicast window record names while none was maximised yet.
const int VS_UNICAST_DBL_START = 5;

class UnicastScreens : public WallFamily {
public:
    explicit UnicastScreens(VSServer& model) : model_(model) {}

    // loadFile, every loadWindow, then layout.
    void load() override;
    // Deletes the window blocks and empties the key file.
    void factoryReset() override;
    void forEachStore(const std::function<void(ConfStore&)>& each) override;

    // The steps of load, each able to run again on a loaded model (the file fuzzer does so).
    // The key file: a file without the current slot is new and gets every slot free with split
    // 1, written. The one-output size it holds becomes iRScreenWidth, iRScreenHeight.
    void loadFile();
    // Window w's block; a window without a stored block keeps its own number.
    void loadWindow(int w);
    // The current slot's window places, and no window maximised.
    void layout();

    // The current slot when it holds a decoder, else -1.
    int slotReady() const;
    // Slot s's keys (with the one-output size first when widthAndHeight) and the current slot
    // written into the key file, saved once.
    void writeSlotKeys(int s, bool widthAndHeight);
    // Rebuilds the key file from the record, saved once: sizes, every slot, current slot. The
    // save's result.
    int write();

    // A copy of the record appended: 1, or -1 without a record.
    int query(ArrayList<Unicast>& list) const;
    // A copy of window n numbered n appended: 1; 0 (nothing appended) while the current slot
    // holds no decoder; -1 for a window outside 0..999 or not loaded.
    int queryWindow(int n, ArrayList<VWin>& list) const;
    // Copies of the current slot's five windows appended: 5; 0 while it holds no decoder.
    int queryCurrentWindows(ArrayList<VWin>& list) const;

    ConfStore store;                          // qelconfUnicast.ini
    ConfStore winStores[VS_UNICAST_WINDOWS];  // qelconfUWin_NNN.ini (blocks)
    std::unique_ptr<Unicast> record;          // null until the first load
    // Windows: current, before maximising (what the decoders were last told), and position.
    std::unique_ptr<VWin> win[VS_UNICAST_WINDOWS];
    std::unique_ptr<VWin> winOrg[VS_UNICAST_WINDOWS];
    std::unique_ptr<WinPos> winPos[VS_UNICAST_WINDOWS];
    VWin dbl;  // the maximised unicast window (used 1 while one is)
    // dbl's window as a whole number: its 8-bit win cannot name windows 256..999.
    int dblWin = VS_UNICAST_DBL_START;

private:
    VSServer& model_;
};
