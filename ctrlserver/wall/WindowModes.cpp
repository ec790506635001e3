// The window modes' files and counts.
#include "wall/WindowModes.h"

#include <climits>
#include <cstdlib>

#include "box/Text.h"
#include "wall/ModeFile.h"
#include "wall/VSServer.h"
#include "wall/VSServerHelpers.h"
#include "wall/VSServerUtil.h"
#include "wall/WallFiles.h"

namespace {

// Longest argument word the mode commands take; a longer one fails the command.
const size_t kModeTokenMax = 127;
// A slot whose file holds no valid mode, or one without a name, is listed as this.
const char kNoModeName[] = "Model-Name";
// The most bytes a slot file holds: the block and two full device tables.
const size_t kModeFileMax = MODE_BLOCK_SIZE + 2 * MODE_MAX_DEVICES * MODE_ENTRY_SIZE;

// Splits text at blanks; false when a word is longer than kModeTokenMax.
bool modeWords(const char* text, std::vector<std::string>& words) {
    // The splitter reads what follows a keyword and its blank: here an empty keyword.
    std::string line = " " + std::string(text ? text : "");
    return vsCommandTokens(&line[0], 0, kModeTokenMax, words);
}

// A whole decimal number (digits only, fitting an int).
bool wholeNumber(const std::string& word, int& value) {
    if (word.empty() || word.size() > 10) return false;
    for (char ch : word)
        if (ch < '0' || ch > '9') return false;
    const long long v = strtoll(word.c_str(), nullptr, 10);
    if (v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace

void WindowModes::load() {
    model_.openStore(listStore, VS_FILE_MODE_LIST, QelConfig::MODE_KEYVALUE);
    for (int m = 0; m < VS_WINMODES; ++m)
        model_.openStore(slotStores[m], vsNumbered(VS_FILE_MODE, m), QelConfig::MODE_BLOCK);
    // Only four slots exist: a stored capacity outside 1..4 would address a fifth, or none.
    int modeMax = listStore->ReadInt(VS_KEY_MODE_MAX, VS_WINMODES);
    if (modeMax < 1 || modeMax > VS_WINMODES) {
        model_.envir() << VS_FILE_MODE_LIST << ": " << VS_KEY_MODE_MAX << " " << modeMax
                       << " out of range; " << VS_WINMODES << " taken\n";
        modeMax = VS_WINMODES;
    }
    // A count outside the capacity is taken as the slots up to the last one holding a valid
    // mode, so that the next add goes behind every stored mode and never over one.
    int modeActive = listStore->ReadInt(VS_KEY_MODE_ACTIVE, 0);
    if (modeActive < 0 || modeActive > modeMax) {
        int found = 0;
        for (int m = 0; m < modeMax; ++m) {
            std::vector<unsigned char> bytes;
            readSlot(m, bytes);
            std::string name;
            if (bytes.size() >= static_cast<size_t>(MODE_BLOCK_SIZE) &&
                modeFileName(bytes.data(), bytes.size(), name))
                found = m + 1;
        }
        model_.envir() << VS_FILE_MODE_LIST << ": " << VS_KEY_MODE_ACTIVE << " " << modeActive
                       << " out of range; " << found << " taken from the mode files\n";
        modeActive = found;
    }
    counts.modeMax = modeMax;
    counts.modeActive = modeActive;
}

void WindowModes::factoryReset() {
    vsEmptyKeyFile(model_, listStore, VS_FILE_MODE_LIST);
    for (int m = 0; m < VS_WINMODES; ++m)
        vsRemoveFile(model_, slotStores[m], vsNumbered(VS_FILE_MODE, m));
}

void WindowModes::forEachStore(const std::function<void(ConfStore&)>& each) {
    each(listStore);
    for (ConfStore& store : slotStores) each(store);
}

bool WindowModes::readSlot(int slot, std::vector<unsigned char>& bytes) {
    bytes.clear();
    if (slot < 0 || slot >= VS_WINMODES || !slotStores[slot]) return false;
    // At most a whole mode file is read; a missing file reads as empty.
    bytes.assign(kModeFileMax, 0);
    int got = 0;
    slotStores[slot]->LoadBlock(0, bytes.data(), static_cast<int>(kModeFileMax), &got);
    bytes.resize(static_cast<size_t>(got));
    return true;
}

bool WindowModes::writeSlot(int slot, std::vector<unsigned char> bytes) {
    if (slot < 0 || slot >= VS_WINMODES || !slotStores[slot]) return false;
    // One replacing write: the old mode stays whole until the new file is complete.
    if (!slotStores[slot]->SaveBlock(0, bytes.data(), static_cast<int>(bytes.size()))) {
        model_.envir() << "window modes: cannot write " << slotStores[slot]->fileName().c_str()
                       << "\n";
        return false;
    }
    return true;
}

int WindowModes::writeList(int modeMax, int modeActive) {
    const int r = vsRebuildKeyFile(listStore, [&](QelConfig& conf) {
        conf.WriteInt(VS_KEY_MODE_MAX, modeMax, false);
        conf.WriteInt(VS_KEY_MODE_ACTIVE, modeActive, false);
    });
    if (!r) model_.envir() << "window modes: cannot write /mnt/qelconfVWinModeAll.ini\n";
    return r;
}

bool WindowModes::select(const char* text, int& slot, std::string* newName) {
    std::vector<std::string> words;
    if (!modeWords(text, words) || words.size() < 2) return false;
    const std::string& value = words[0];
    const std::string& selector = words[1];
    int index = -1;
    if (selector == "byName") {
        const int last = counts.modeMax < VS_WINMODES ? counts.modeMax : VS_WINMODES;
        std::vector<std::string> names;
        if (!slotNames(last, names)) return false;
        for (int i = 0; i < last && index < 0; ++i)
            if (!names[i].empty() && names[i] == value) index = i;
    } else if (selector == "byIndex") {
        if (!wholeNumber(value, index)) return false;
    } else {
        return false;
    }
    if (index < 0 || index >= counts.modeMax || index >= counts.modeActive || index >= VS_WINMODES)
        return false;
    if (newName) *newName = words.size() > 2 ? words[2] : std::string();
    slot = index;
    return true;
}

bool WindowModes::query(VWMode& mode) {
    if (!listStore) return false;
    // The counts as loaded (out-of-range ones already mended at start): a query writes
    // nothing.
    const int c = counts.modeMax < VS_WINMODES ? counts.modeMax : VS_WINMODES;
    mode.modeMax = c;
    mode.modeActive = counts.modeActive;
    std::vector<std::string> names;
    if (!slotNames(c, names)) return false;
    for (int i = 0; i < c; ++i) mode.modeName[i] = names[i].empty() ? kNoModeName : names[i];
    return true;
}

bool WindowModes::slotNames(int count, std::vector<std::string>& names) {
    names.assign(static_cast<size_t>(count), std::string());
    for (int i = 0; i < count; ++i) {
        if (!slotStores[i]) return false;
        std::vector<unsigned char> bytes;
        readSlot(i, bytes);
        if (!modeFileName(bytes.data(), bytes.size(), names[i])) names[i].clear();
    }
    // An earlier version kept the line end of a script's command in the names it stored.
    box::dropStoredLineEnds(names);
    return true;
}

bool WindowModes::remove(int slot) {
    if (slot < 0 || slot >= VS_WINMODES || !slotStores[slot]) return false;
    const int count = counts.modeActive > 0 ? counts.modeActive - 1 : 0;
    if (!writeList(counts.modeMax, count)) return false;
    counts.modeActive = count;
    // The later slots move down one; the last slot's file goes.
    for (int j = slot; j < VS_WINMODES; ++j) {
        if (!slotStores[j]) continue;
        std::vector<unsigned char> bytes;
        const bool next = j + 1 < VS_WINMODES && slotStores[j + 1] &&
                          slotStores[j + 1]->LoadBlock(0, nullptr, 0) == 1;
        if (next) readSlot(j + 1, bytes);
        if (next)
            slotStores[j]->SaveBlock(0, bytes.data(), static_cast<int>(bytes.size()));
        else
            slotStores[j]->Remove();
    }
    return true;
}
