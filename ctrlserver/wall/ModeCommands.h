// The window modes' commands: a mode listed, added from the live state, renamed, deleted
// and loaded back, with the replay that brings the decoders to the restored model.
#pragma once

#include <string>

#include "core/ArrayList.h"
#include "core/WallRecords.h"

class VSServer;
struct ModeSnapshot;

class ModeCommands {
public:
    explicit ModeCommands(VSServer& model) : model_(model) {}

    // Window modes. Arguments are the text behind the command's keyword; a stored mode is
    // selected by "value byName" or "value byIndex". true done, false refused or not written.
    bool blGetWinMode(VWMode& mode);
    bool blAddWinMode(char* name);
    bool blSetWinMode(char* text);
    bool blDelWinMode(char* text);
    bool blLoadWinMode(char* text, std::string& name);
    // The slot file of slot written from the live state (false when it could not be
    // written), read back into the live model (false refused with nothing changed).
    bool saveModeIni(int slot, char* name);
    bool loadModeIni(int slot, std::string& name);

private:
    void snapshotLive(ModeSnapshot& snap, const std::string& name);
    // Window-mode load: the replay that brings the decoders to the restored model.
    struct ModeBefore;
    void replayMode(int slot, const ModeBefore& before);
    // Steps of replayMode, in its order: the live wall's and the unicast slots' changes hidden
    // and their new splits told, then (after the mode is read back) the live wall's and the
    // unicast windows' sources and places.
    void hideModeWallChanges(const ModeBefore& before, int cells);
    void hideModeUnicastChanges(const ModeBefore& before);
    void replayModeWall(int cells, ArrayList<VWin>& scratch);
    void replayModeUnicast(ArrayList<VWin>& scratch);

    VSServer& model_;
};
