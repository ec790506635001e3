// The window modes: up to four named snapshots of the live wall, the unicast table, the
// multicast source and the devices' names, one slot file each (/mnt/qelconfVWinMode_NN.ini),
// and the list file that holds the capacity ("modeMax") and the number of stored modes
// ("modeActive"). What a slot holds and how it is taken from and put back into the live model
// is ModeCommands' (ModeCommands.h); this family keeps the files and
// the counts.
//
// A slot file is always replaced whole in one write, and the list file is rebuilt and saved
// once: a write that fails leaves the old file as it was.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/WallRecords.h"
#include "wall/WallFamily.h"

class WindowModes : public WallFamily {
public:
    explicit WindowModes(VSServer& model) : model_(model) {}

    // Opens the list and slot files and reads the counts; a capacity outside 1..4 is taken as
    // 4, a count outside the capacity as the slots up to the last one holding a valid mode.
    // Writes nothing.
    void load() override;
    // Empties the list file and deletes the slot files.
    void factoryReset() override;
    void forEachStore(const std::function<void(ConfStore&)>& each) override;

    // The counts as loaded and the slots' names (a slot without a valid named mode listed as
    // "Model-Name"): false without the stores. A query writes nothing.
    bool query(VWMode& mode);
    // The slot a mode command's text selects ("value byName" or "value byIndex", the third
    // word, when there is one, in newName): false when it names no stored mode.
    bool select(const char* text, int& slot, std::string* newName);
    // A slot file's bytes (at most a whole mode file; a missing file reads empty): false for a
    // slot outside 0..3 or without a store.
    bool readSlot(int slot, std::vector<unsigned char>& bytes);
    // The names of the first count slots as their files hold them ("" for a slot without a
    // valid mode), each one an earlier version stored with a script's line end found without
    // it (unless another slot holds that name): false for a slot without a store.
    bool slotNames(int count, std::vector<std::string>& names);
    // A slot file replaced by bytes in one write: false when it could not be written (logged)
    // or the slot has no store.
    bool writeSlot(int slot, std::vector<unsigned char> bytes);
    // The list file rebuilt with both counts and saved once: the save's result (a failure is
    // logged).
    int writeList(int modeMax, int modeActive);
    // One mode less: the count written, the later slots moved down one and the last slot's
    // file deleted. False, with nothing changed, for a slot without a store or when the list
    // could not be written.
    bool remove(int slot);

    ConfStore listStore;                  // qelconfVWinModeAll.ini
    ConfStore slotStores[WINMODE_COUNT];  // qelconfVWinMode_NN.ini (blocks)
    VWMode counts;                        // modeMax, modeActive (names: see query)

private:
    VSServer& model_;
};
