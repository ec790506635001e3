// The window-mode commands: a snapshot of the live wall, the unicast table, the multicast
// source and the devices' names taken into a slot of the window modes (WindowModes.h, which
// keeps the files and the counts), and the commands that list, rename and remove them. A
// write that fails fails the command.
#include <algorithm>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "box/Box.h"
#include "device/DevServer.h"
#include "wall/ModeFile.h"
#include "wall/VSServer.h"
#include "wall/VSServerHelpers.h"
#include "wall/VSServerUtil.h"
#include "wall/WallFiles.h"

namespace {

// Longest new name a modify takes (the slot file's cell-name width).
const size_t kModifyNameMax = 31;

}  // namespace

void ModeCommands::snapshotLive(ModeSnapshot& snap, const std::string& name) {
    snap.name = name;
    snap.userMode = model_.userMode;
    if (model_.liveWall.record) {
        const VScreen& v = *model_.liveWall.record;
        vsSetGrid(snap, vsGridOf(v));
        for (int c = 0; c < WALL_CELLS; ++c)
            snap.cells[c] = ModeScreen{v.splitnum[c], v.ip[c], v.name[c]};
    }
    for (int w = 0; w < VS_WALL_WINDOWS; ++w)
        if (model_.liveWall.win[w]) snap.wallWins[w] = *model_.liveWall.win[w];
    if (model_.unicast.record) {
        const Unicast& u = *model_.unicast.record;
        snap.curIndex = u.curIndex;
        snap.uniWidth = u.width;
        snap.uniHeight = u.height;
        for (int i = 0; i < UNICAST_SLOTS; ++i)
            snap.slots[i] = ModeScreen{u.splitnum[i], u.ip[i], u.name[i]};
    }
    for (int w = 0; w < VS_UNICAST_WINDOWS; ++w)
        if (model_.unicast.win[w]) snap.uniWins[w] = *model_.unicast.win[w];
    if (model_.multicast.record) {
        snap.multicastUrl = model_.multicast.record->winUrl;
        snap.multicastName = model_.multicast.record->winUrlName;
    }
    ArrayList<Decoder> decoders;
    ArrayList<Encoder> encoders;
    model_.devServer.iGetQelDecoderDevices(decoders);
    model_.devServer.iGetQelEncoderDevices(encoders);
    for (ArrayListNode<Decoder>* n = decoders.head->next; n && n->data; n = n->next)
        snap.decoders.push_back(ModeDevice{n->data->ip, n->data->status, n->data->name});
    for (ArrayListNode<Encoder>* n = encoders.head->next; n && n->data; n = n->next)
        snap.encoders.push_back(ModeDevice{n->data->ip, n->data->status, n->data->name});
}

bool ModeCommands::saveModeIni(int slot, char* name) {
    if (slot < 0 || slot >= VS_WINMODES || !model_.modes.slotStores[slot]) return false;
    std::unique_ptr<ModeSnapshot> snap(new ModeSnapshot());
    snapshotLive(*snap, name ? name : "");
    return model_.modes.writeSlot(slot, encodeModeFile(*snap));
}

bool ModeCommands::blGetWinMode(VWMode& mode) {
    return model_.modes.query(mode);
}

bool ModeCommands::blAddWinMode(char* name) {
    const int n = model_.modes.counts.modeActive;
    if (n < 0 || n >= model_.modes.counts.modeMax || n >= VS_WINMODES ||
        !model_.modes.slotStores[n])
        return false;
    const size_t length = name ? strlen(name) : 0;
    if (length < 1 || length > static_cast<size_t>(MODE_NAME_SIZE - 1)) return false;
    // The count goes up only once the mode is stored.
    if (!saveModeIni(n, name)) return false;
    if (!model_.modes.writeList(model_.modes.counts.modeMax, n + 1)) return false;
    model_.modes.counts.modeActive = n + 1;
    return true;
}

bool ModeCommands::blSetWinMode(char* text) {
    int slot = -1;
    std::string newName;
    if (!model_.modes.select(text, slot, &newName)) return false;
    if (newName.empty() || newName.size() > kModifyNameMax) return false;
    // The slot takes the live state of now under the new name; the stored layout goes.
    return saveModeIni(slot, &newName[0]);
}

bool ModeCommands::blDelWinMode(char* text) {
    int slot = -1;
    if (!model_.modes.select(text, slot, nullptr)) return false;
    return model_.modes.remove(slot);
}

bool ModeCommands::loadModeIni(int slot, std::string& name) {
    if (slot < 0 || slot >= model_.modes.counts.modeActive || slot >= VS_WINMODES ||
        !model_.modes.slotStores[slot])
        return false;
    std::vector<unsigned char> bytes;
    model_.modes.readSlot(slot, bytes);
    std::unique_ptr<ModeSnapshot> snap(new ModeSnapshot());
    switch (decodeModeFile(bytes.data(), bytes.size(), *snap)) {
        case ModeFileError::None:
            break;
        case ModeFileError::Short:
            model_.envir() << "window mode " << slot << ": " << static_cast<int>(bytes.size())
                           << " bytes, shorter than a mode; not loaded\n";
            return false;
        case ModeFileError::NotValid:
            model_.envir() << "window mode " << slot << ": no valid mode stored; not loaded\n";
            return false;
        case ModeFileError::BadGrid:
            model_.envir() << "window mode " << slot
                           << ": a grid of more than 16 cells; not loaded\n";
            return false;
    }
    const ModeSnapshot& m = *snap;
    model_.userMode = m.userMode;
    // The name as the mode list shows it.
    std::vector<std::string> names;
    const int count = std::max(slot + 1, std::min(model_.modes.counts.modeMax, VS_WINMODES));
    const bool listed = model_.modes.slotNames(count, names) && !names[slot].empty();
    name = listed ? names[slot] : m.name;

    model_.setLiveWallGrid(vsGridOf(m));
    VScreen& v = *model_.liveWall.record;
    for (int c = 0; c < WALL_CELLS; ++c) {
        v.splitnum[c] = m.cells[c].splitnum;
        v.ip[c] = m.cells[c].ip;
        v.name[c] = m.cells[c].name;
    }
    for (int w = 0; w < VS_WALL_WINDOWS; ++w) {
        model_.liveWall.win[w].reset(new VWin(m.wallWins[w]));
        model_.liveWall.winOrg[w].reset(new VWin(m.wallWins[w]));
    }

    iUnicastCurIndex = m.curIndex;
    if (!model_.unicast.record) model_.unicast.record.reset(new Unicast());
    Unicast& u = *model_.unicast.record;
    u.curIndex = m.curIndex;
    u.width = m.uniWidth;
    u.height = m.uniHeight;
    for (int i = 0; i < UNICAST_SLOTS; ++i) {
        u.splitnum[i] = m.slots[i].splitnum;
        u.ip[i] = m.slots[i].ip;
        u.name[i] = m.slots[i].name;
    }
    for (int w = 0; w < VS_UNICAST_WINDOWS; ++w) {
        model_.unicast.win[w].reset(new VWin(m.uniWins[w]));
        model_.unicast.winOrg[w].reset(new VWin(m.uniWins[w]));
    }

    if (!model_.multicast.record) model_.multicast.record.reset(new Multicast());
    model_.multicast.record->winUrl = m.multicastUrl;
    model_.multicast.record->winUrlName = m.multicastName;
    if (!model_.multicast.write())
        model_.envir() << "window mode " << slot << ": cannot write /mnt/qelconfMulticast.ini\n";

    // Known devices take their stored names and status; an entry without an address, or of
    // a device no longer known, changes nothing.
    for (const ModeDevice& d : m.decoders)
        if (!d.ip.empty()) model_.devServer.iUpdateQelDevice(1, d.ip, d.name, d.status);
    for (const ModeDevice& d : m.encoders)
        if (!d.ip.empty()) model_.devServer.iUpdateQelDevice(0, d.ip, d.name, d.status);
    // The restored wall and unicast screens are stored whole, so that a restart finds the
    // mode and not what was there before the load.
    for (int w = 0; w < VS_WALL_WINDOWS; ++w) model_.saveIniWin(w);
    model_.liveWall.write(true);
    model_.unicast.write();
    for (int w = 0; w < VS_UNICAST_WINDOWS; ++w) model_.saveIniUniWin(w);
    model_.devServer.blSaveQelDeviceToConfig(4);
    return true;
}
