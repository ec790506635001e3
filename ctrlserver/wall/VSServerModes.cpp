// The window-mode commands: a snapshot of the live wall, the unicast table, the multicast
// source and the devices' names taken into a slot of the window modes (WindowModes.h, which
// keeps the files and the counts), and the commands that list, rename and remove them. A
// write that fails fails the command.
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

void VSServer::snapshotLive(ModeSnapshot& snap, const std::string& name) {
    snap.name = name;
    snap.userMode = userMode;
    if (liveWall.record) {
        const VScreen& v = *liveWall.record;
        vsSetGrid(snap, vsGridOf(v));
        for (int c = 0; c < WALL_CELLS; ++c)
            snap.cells[c] = ModeScreen{v.splitnum[c], v.ip[c], v.name[c]};
    }
    for (int w = 0; w < VS_WALL_WINDOWS; ++w)
        if (liveWall.win[w]) snap.wallWins[w] = *liveWall.win[w];
    if (unicast.record) {
        const Unicast& u = *unicast.record;
        snap.curIndex = u.curIndex;
        snap.uniWidth = u.width;
        snap.uniHeight = u.height;
        for (int i = 0; i < UNICAST_SLOTS; ++i)
            snap.slots[i] = ModeScreen{u.splitnum[i], u.ip[i], u.name[i]};
    }
    for (int w = 0; w < VS_UNICAST_WINDOWS; ++w)
        if (unicast.win[w]) snap.uniWins[w] = *unicast.win[w];
    if (multicast.record) {
        snap.multicastUrl = multicast.record->winUrl;
        snap.multicastName = multicast.record->winUrlName;
    }
    ArrayList<Decoder> decoders;
    ArrayList<Encoder> encoders;
    devServer.iGetQelDecoderDevices(decoders);
    devServer.iGetQelEncoderDevices(encoders);
    for (ArrayListNode<Decoder>* n = decoders.head->next; n && n->data; n = n->next)
        snap.decoders.push_back(ModeDevice{n->data->ip, n->data->status, n->data->name});
    for (ArrayListNode<Encoder>* n = encoders.head->next; n && n->data; n = n->next)
        snap.encoders.push_back(ModeDevice{n->data->ip, n->data->status, n->data->name});
}

bool VSServer::saveModeIni(int slot, char* name) {
    if (slot < 0 || slot >= VS_WINMODES || !modes.slotStores[slot]) return false;
    std::unique_ptr<ModeSnapshot> snap(new ModeSnapshot());
    snapshotLive(*snap, name ? name : "");
    return modes.writeSlot(slot, encodeModeFile(*snap));
}

bool VSServer::blGetWinMode(VWMode& mode) {
    return modes.query(mode);
}

bool VSServer::blAddWinMode(char* name) {
    const int n = modes.counts.modeActive;
    if (n < 0 || n >= modes.counts.modeMax || n >= VS_WINMODES || !modes.slotStores[n])
        return false;
    const size_t length = name ? strlen(name) : 0;
    if (length < 1 || length > static_cast<size_t>(MODE_NAME_SIZE - 1)) return false;
    // The count goes up only once the mode is stored.
    if (!saveModeIni(n, name)) return false;
    if (!modes.writeList(modes.counts.modeMax, n + 1)) return false;
    modes.counts.modeActive = n + 1;
    return true;
}

bool VSServer::blSetWinMode(char* text) {
    int slot = -1;
    std::string newName;
    if (!modes.select(text, slot, &newName)) return false;
    if (newName.empty() || newName.size() > kModifyNameMax) return false;
    // The slot takes the live state of now under the new name; the stored layout goes.
    return saveModeIni(slot, &newName[0]);
}

bool VSServer::blDelWinMode(char* text) {
    int slot = -1;
    if (!modes.select(text, slot, nullptr)) return false;
    return modes.remove(slot);
}

bool VSServer::loadModeIni(int slot, std::string& name) {
    if (slot < 0 || slot >= modes.counts.modeActive || slot >= VS_WINMODES ||
        !modes.slotStores[slot])
        return false;
    std::vector<unsigned char> bytes;
    modes.readSlot(slot, bytes);
    std::unique_ptr<ModeSnapshot> snap(new ModeSnapshot());
    switch (decodeModeFile(bytes.data(), bytes.size(), *snap)) {
        case ModeFileError::None:
            break;
        case ModeFileError::Short:
            envir() << "window mode " << slot << ": " << static_cast<int>(bytes.size())
                    << " bytes, shorter than a mode; not loaded\n";
            return false;
        case ModeFileError::NotValid:
            envir() << "window mode " << slot << ": no valid mode stored; not loaded\n";
            return false;
        case ModeFileError::BadGrid:
            envir() << "window mode " << slot << ": a grid of more than 16 cells; not loaded\n";
            return false;
    }
    const ModeSnapshot& m = *snap;
    userMode = m.userMode;
    name = m.name;

    setLiveWallGrid(vsGridOf(m));
    VScreen& v = *liveWall.record;
    for (int c = 0; c < WALL_CELLS; ++c) {
        v.splitnum[c] = m.cells[c].splitnum;
        v.ip[c] = m.cells[c].ip;
        v.name[c] = m.cells[c].name;
    }
    for (int w = 0; w < VS_WALL_WINDOWS; ++w) {
        liveWall.win[w].reset(new VWin(m.wallWins[w]));
        liveWall.winOrg[w].reset(new VWin(m.wallWins[w]));
    }

    iUnicastCurIndex = m.curIndex;
    if (!unicast.record) unicast.record.reset(new Unicast());
    Unicast& u = *unicast.record;
    u.curIndex = m.curIndex;
    u.width = m.uniWidth;
    u.height = m.uniHeight;
    for (int i = 0; i < UNICAST_SLOTS; ++i) {
        u.splitnum[i] = m.slots[i].splitnum;
        u.ip[i] = m.slots[i].ip;
        u.name[i] = m.slots[i].name;
    }
    for (int w = 0; w < VS_UNICAST_WINDOWS; ++w) {
        unicast.win[w].reset(new VWin(m.uniWins[w]));
        unicast.winOrg[w].reset(new VWin(m.uniWins[w]));
    }

    if (!multicast.record) multicast.record.reset(new Multicast());
    multicast.record->winUrl = m.multicastUrl;
    multicast.record->winUrlName = m.multicastName;
    if (!multicast.write())
        envir() << "window mode " << slot << ": cannot write /mnt/qelconfMulticast.ini\n";

    // Known devices take their stored names and status; an entry without an address, or of
    // a device no longer known, changes nothing.
    for (const ModeDevice& d : m.decoders)
        if (!d.ip.empty()) devServer.iUpdateQelDevice(1, d.ip, d.name, d.status);
    for (const ModeDevice& d : m.encoders)
        if (!d.ip.empty()) devServer.iUpdateQelDevice(0, d.ip, d.name, d.status);
    // The restored wall and unicast screens are stored whole, so that a restart finds the
    // mode and not what was there before the load.
    for (int w = 0; w < VS_WALL_WINDOWS; ++w) saveIniWin(w);
    liveWall.write(true);
    unicast.write();
    for (int w = 0; w < VS_UNICAST_WINDOWS; ++w) saveIniUniWin(w);
    devServer.blSaveQelDeviceToConfig(4);
    return true;
}
