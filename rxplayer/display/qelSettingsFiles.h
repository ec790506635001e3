// The decoder's settings files under /mnt, each once, with the factory copy under /usr/backup
// that the factory reset puts in its place and how the decoder reads or makes it at start. The
// settings rows (control/qelDecodeSettings.cpp) name their files from here, the start walks this
// table, and the reset (display/qel_misc.cpp) derives its copies and removals from here, so a new
// settings file is added in this table and gets its factory copy, or says it has none (and is
// then removed by the reset).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "box/StoreTxn.h"

namespace settingsfiles {

// How the factory reset restores a file.
enum class Factory {
    None,          // no factory copy: the reset removes the file and the decoder recreates it
    UnderItsName,  // "cp -R /usr/backup/<factory> /mnt/": the copy lands as /mnt/<factory>
    OntoPath,      // "cp -R /usr/backup/<factory> <path>": the copy lands as the file itself
};

// How the decoder reads or makes a file when it starts. The start walks the table in its order:
// the main pair first, then, once the network identity is known, every other file.
enum class Start {
    MainPair,    // the main file and its second copy, brought into agreement and read together;
                 // the decoder does not start without them
    Network,     // a network start-up file, repaired from the live network identity together
                 // with the other start-up files
    Rows,        // read into its settings rows, or made from them when missing or empty
    RowsOrStop,  // as Rows, and the decoder does not start when the file cannot be made
    Player,      // made by the player when it starts (the stream start counter)
    Windows,     // made by the window code with every window's file
};

// The files, in the order of the reset's copies.
enum Id : int {
    kGateway,
    kIp,
    kNetmask,
    kPower,
    kCsc,
    kMain,
    kMainCopy,
    kAudio,
    kCutEdge,
    kName,
    kSerial,
    kSplit,
    kWindow00,
    kCount
};

struct File {
    Id id;
    const char* path;     // the decoder's file
    const char* factory;  // the factory copy's name under /usr/backup, nullptr with Factory::None
    Factory how;
    Start start;
};

// clang-format off
inline constexpr File kFiles[kCount] = {
    {kGateway, "/mnt/GatewayConfig", "GatewayConfig", Factory::UnderItsName, Start::Network},
    {kIp, "/mnt/IPConfig", "IPConfig", Factory::UnderItsName, Start::Network},
    {kNetmask, "/mnt/NetmaskConfig", "NetmaskConfig", Factory::UnderItsName, Start::Network},
    {kPower, "/mnt/power.ini", "power.ini", Factory::UnderItsName, Start::Player},
    {kCsc, "/mnt/csc.ini", "csc.ini", Factory::UnderItsName, Start::RowsOrStop},
    {kMain, "/mnt/config.ini", "config.ini", Factory::UnderItsName, Start::MainPair},
    // The main file's second copy starts from the same factory file.
    {kMainCopy, "/mnt/config.bak", "config.ini", Factory::OntoPath, Start::MainPair},
    {kAudio, "/mnt/audiooutput.ini", "audiooutput.ini", Factory::UnderItsName, Start::Rows},
    {kCutEdge, "/mnt/cutedge.ini", "cutedge.ini", Factory::UnderItsName, Start::Rows},
    {kName, "/mnt/decodername.ini", "decodername.ini", Factory::UnderItsName, Start::Rows},
    {kSerial, "/mnt/serialconfig.ini", "serialconfig.ini", Factory::UnderItsName, Start::Rows},
    // Intended: the factory copy is "splitnum.ini" while the decoder's split file is
    // "spiltnum.ini", so the reset leaves no split file and the decoder recreates it with its
    // default at the next start. Boxes in the field are reset this way; keep both names.
    {kSplit, "/mnt/spiltnum.ini", "splitnum.ini", Factory::UnderItsName, Start::Rows},
    // The first window's file; the other windows' files are removed and recreated.
    {kWindow00, "/mnt/winpara_00.ini", "winpara_00.ini", Factory::UnderItsName, Start::Windows},
};
// clang-format on

constexpr bool filesInOrder() {
    for (int i = 0; i < kCount; ++i)
        if (kFiles[i].id != i) return false;
    return true;
}
static_assert(filesInOrder(), "kFiles rows follow the order of Id");

constexpr const char* path(Id id) {
    return kFiles[id].path;
}

// The factory reset as one change of the store: stages in txn the removal of the network
// start-up files (by name), of every /mnt file whose name ends in ".ini", ".bak" or ".sh", and of
// every file of files that has no factory copy (Factory::None), whatever its name; then, for every
// file of files with a factory copy, in table order, that copy onto the place its row names (a
// copy the box does not have is left out: that file starts from its defaults). /mnt/MacConfig
// stays, so the box keeps its MAC. False, with a line, when a factory copy the box has cannot be
// read.
bool stageFactoryReset(StoreTxn& txn, const File* files = kFiles, size_t count = kCount);

}  // namespace settingsfiles
