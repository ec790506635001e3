// The scene commands of the wall model: the scenes' rebuilds, their creation, removal and
// queries, their walls' layout, decoders and windows, their display screens, the "vw"
// commands by name and the decoders into and out of a scene by name. Scene s 0..4, preset
// p 0..2; the records and stores are the ScenePresets family's (VSServer::scenes).
#pragma once

#include <cstddef>
#include <string>

#include "core/ArrayList.h"
#include "core/WallRecords.h"

class VSServer;

class SceneCommands {
public:
    explicit SceneCommands(VSServer& model) : model_(model) {}

    // --- Scene rebuilds (SceneCommandsStore.cpp) ------------------------------------------
    // Rebuilds scene s as the given grid (split 1 in every cell) and deletes its scene-wall
    // block files; writes the scene keys into its three preset files. Always true; s outside
    // 0..4 does nothing.
    bool removeSenceData(int s, int valid, int curPreset, std::string name, std::string picSrc,
                         int rows, int columns, int horCut, int verCut);
    // Blank display windows for the three presets of scene s, their block files deleted, the
    // 16 displays laid out for split 1. Always true; s outside 0..4 does nothing.
    bool removeSenceDisplayData(int s);

    // How a rebuild treats the files: saveBlocks saves the laid-out scene-wall windows (else
    // every scene-wall block file is deleted); freshFiles makes each key file exactly the
    // rebuilt keys, replaced whole (else the keys are written into the stored document);
    // keepDisplays keeps the display entries of the wall records.
    struct SceneRebuild {
        bool saveBlocks;
        bool freshFiles;
        bool keepDisplays;
    };
    // Always true: its writes are staged in the command's transaction (writes), which fails
    // the command when a file cannot be written.
    bool rebuildScene(int s, int valid, int curPreset, const std::string& name,
                      const std::string& picSrc, int rows, int columns, int horCut, int verCut,
                      SceneRebuild how);
    // As removeSenceData, but the laid-out windows' block files are saved (windows past the
    // grid keep theirs). Always true.
    bool clearSenceData(int s, int valid, int curPreset, std::string name, std::string picSrc,
                        int rows, int columns, int horCut, int verCut);
    // As removeSenceData, for a scene that stays in use: its display screens are kept. Always
    // true.
    bool removeSenceVWData(int s, int valid, int curPreset, std::string name, std::string picSrc,
                           int rows, int columns, int horCut, int verCut);
    // As removeSenceDisplayData, but the blank windows' block files are saved. Always true.
    bool clearSenceDisplayData(int s);
    void resetSceneDisplays(int s, bool save);

    // --- Create, remove and query (SceneCommands.cpp) -------------------------------------
    // Create, remove and query: create answers the new scene's number, the queries 1 or a
    // count, remove true; -1 or false refused with nothing changed.
    int cmdVSSetSence(char* cmd, unsigned direct);
    int cmdVSSetNewSence(char* cmd, unsigned direct);
    bool cmdVSDelSence(char* cmd, unsigned direct);
    bool cmdVSDelNewSence(char* cmd, unsigned direct);
    // The same with the keyword length given, as the scene wall handlers below.
    int cmdVSSetSence(char* cmd, size_t keywordLength, unsigned direct);
    bool cmdVSDelSence(char* cmd, size_t keywordLength, unsigned direct);
    int cmdVSGetSence(char* cmd, ArrayList<VSence>& list, unsigned direct);
    int cmdVSGetSenceId(const char* name);
    int cmdVSGetSenceAllInfo(int s, ArrayList<VSence>& sceneList, ArrayList<VSenceScreen>& walls,
                             unsigned direct);
    int cmdVSGetAllSenceIp(ArrayList<VSenceScreen>& list, unsigned direct);
    std::string cmdVSGetSenceName(int s);

    // --- Scene wall layout and windows (SceneCommandsWall.cpp) ----------------------------
    // Scene wall layout, decoders, windows, splits and sources: the setters true done, false
    // refused with nothing changed; cmdVSSetSenceWin the number of windows whose visibility
    // changed (1 for a refused placement listed back), -1 refused.
    bool cmdVSSetSenceScreen(char* cmd, unsigned direct);
    bool cmdVSSetSenceRowColumnCutEdge(char* cmd, unsigned direct);
    bool cmdVSSetRXSenceScreen(char* cmd, unsigned direct);
    bool cmdVSDelSenceScreen(char* cmd, unsigned direct);
    int cmdVSGetSenceScreen(char* cmd, ArrayList<VSenceScreen>& list, unsigned direct);
    int cmdVSSetSenceWin(char* cmd, ArrayList<VWin>& list, unsigned direct);
    bool cmdVSSetSenceSplit(char* cmd, unsigned direct);
    bool cmdVSSetSenceUrl(char* cmd, unsigned direct);
    int cmdVSGetSenceWins(char* cmd, ArrayList<VWin>& list, unsigned direct);
    // The same, with the arguments taken keywordLength characters into cmd: the dispatcher
    // gives the length of the keyword it matched. The forms above take the keyword cmd
    // starts with (vsKeywordLength).
    bool cmdVSSetSenceScreen(char* cmd, size_t keywordLength, unsigned direct);
    bool cmdVSSetSenceRowColumnCutEdge(char* cmd, size_t keywordLength, unsigned direct);
    bool cmdVSSetRXSenceScreen(char* cmd, size_t keywordLength, unsigned direct);
    bool cmdVSDelSenceScreen(char* cmd, size_t keywordLength, unsigned direct);
    int cmdVSGetSenceScreen(char* cmd, size_t keywordLength, ArrayList<VSenceScreen>& list,
                            unsigned direct);
    int cmdVSSetSenceWin(char* cmd, size_t keywordLength, ArrayList<VWin>& list, unsigned direct);
    bool cmdVSSetSenceSplit(char* cmd, size_t keywordLength, unsigned direct);
    bool cmdVSSetSenceUrl(char* cmd, size_t keywordLength, unsigned direct);
    int cmdVSGetSenceWins(char* cmd, size_t keywordLength, ArrayList<VWin>& list, unsigned direct);

    // Scene display screens (SceneCommandsDisplay.cpp): the setters true done, false refused
    // with nothing changed; cmdDisplaySetRXScreen the display number the decoder took,
    // cmdVSSetDisWin the number of windows whose visibility changed, the queries 1 or a
    // count; -1 refused with nothing changed.
    int cmdDisplaySetRXScreen(char* cmd, unsigned direct);
    bool cmdDisplaySetSplit(char* cmd, unsigned direct);
    bool cmdDisplaySetUrl(char* cmd, unsigned direct);
    int cmdVSSetDisWin(char* cmd, ArrayList<VWin>& list, unsigned direct);
    bool cmdDisplaySetDelRX(char* cmd, unsigned direct);
    int cmdVSGetSenceDisplay(char* cmd, ArrayList<VSenceScreen>& list, unsigned direct);
    int cmdVSGetDisWins(char* cmd, ArrayList<VWin>& list, unsigned direct);
    // The same with the keyword length given, as the scene wall handlers above.
    int cmdDisplaySetRXScreen(char* cmd, size_t keywordLength, unsigned direct);
    bool cmdDisplaySetSplit(char* cmd, size_t keywordLength, unsigned direct);
    bool cmdDisplaySetUrl(char* cmd, size_t keywordLength, unsigned direct);
    int cmdVSSetDisWin(char* cmd, size_t keywordLength, ArrayList<VWin>& list, unsigned direct);
    bool cmdDisplaySetDelRX(char* cmd, size_t keywordLength, unsigned direct);
    int cmdVSGetSenceDisplay(char* cmd, size_t keywordLength, ArrayList<VSenceScreen>& list,
                             unsigned direct);
    int cmdVSGetDisWins(char* cmd, size_t keywordLength, ArrayList<VWin>& list, unsigned direct);

    // The "vw" commands (SceneCommandsVW.cpp): scenes by name, devices by alias or host name,
    // re-entering the scene handlers above. True done, false refused with nothing changed
    // (the query: 0, or -1).
    bool cmdvwVSSetSence(char* cmd, unsigned direct);
    bool cmdvwVSDelSenceScreen(char* cmd, unsigned direct);
    int cmdvwVSGetSence(char* cmd, ArrayList<VSence>& sceneList, ArrayList<VSenceScreen>& walls,
                        unsigned direct);
    bool cmdvwVSSetSenceTX(char* cmd, unsigned direct);
    bool cmdvwVSSetSenceEachTX(char* cmd, unsigned direct);
    bool cmdvwVSSetSenceRowTX(char* cmd, unsigned direct);
    bool cmdvwVSSetSenceColumnTX(char* cmd, unsigned direct);
    // The ordinal-th used and visible window (from 1) of scene s's current preset gets the
    // source at address.
    bool cmdVSNewSetSenceUrl(int s, int ordinal, std::string address, unsigned direct);
    bool cmdVSSetSceneTXToVWAndDisplay(std::string sceneName, std::string address, unsigned direct);

    // Decoders into and out of a scene by name (SceneCommandsRx.cpp). Adding answers the
    // display number the last decoder took, -1 refused; removing true, false refused.
    int cmdDisplaySetNewRXScreen(char* cmd, unsigned direct);
    bool cmdDisplaySetNewDelRX(char* cmd, unsigned direct);
    bool cmdvwVSDelRXSenceScreen(char* cmd, unsigned direct);

private:
    VSServer& model_;
};
