// The scenes with their presets: five scenes of three presets each. A scene's record (its id,
// name, picture, whether it is stored and its current preset) and each preset's wall record
// (grid, cells, displays), its 80 scene-wall windows and its 80 display windows, and their
// files: the preset's key file (/mnt/sence/qelconfVSence_SS_PP.ini, which also holds the
// scene's keys) and one block file per window. The process-wide iSence* numbers (VSServer.h)
// are the layout's copies of the grids and the scene keys.
//
// What crosses families is in classes of its own: the scene commands, rebuilds and wall
// layout (SceneCommands.h), a preset load placing the live wall and the unicast table
// (PresetCommands.h), the window modes' snapshots (ModeCommands.h).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/ArrayList.h"
#include "core/WallRecords.h"
#include "wall/WallFamily.h"
#include "wall/WallSizes.h"

class ScenePresets : public WallFamily {
public:
    explicit ScenePresets(VSServer& model);

    // Opens every preset's key file and reads the scenes' grids (the last preset's decides
    // whether a scene is stored).
    void loadKeys() override;
    // Every scene, in order (loadScene).
    void load() override;
    // Empties every preset's key file and deletes every scene-wall and display window block.
    void factoryReset() override;
    void forEachStore(const std::function<void(ConfStore&)>& each) override;

    // Scene s from its presets' files and window blocks; a scene whose grid cannot be held is
    // rebuilt empty (logged when the file held a grid).
    void loadScene(int s);
    // Preset p of scene s: its keys, its windows and their places.
    void loadPreset(int s, int p);

    // Copies of every scene's record (a blank one for a scene without) appended: 1.
    int query(ArrayList<VSence>& list) const;
    // Scene s's record and its first preset's wall record appended: 1, or -1 for s outside
    // 0..4.
    int queryScene(int s, ArrayList<VSence>& sceneList, ArrayList<VSenceScreen>& walls) const;
    // The first preset's wall record of every scene but the recalled one appended: 0, or -1
    // while no scene is recalled.
    int queryOtherScenes(ArrayList<VSenceScreen>& list) const;
    // The scene whose name is name, or -1.
    int idOf(const std::string& name) const;
    // Scene s's name ("" for no such scene).
    std::string name(int s) const;

    // Stores, one per file: each preset's key file, its scene-wall and its display windows.
    ConfStore presetStores[VS_SCENES][VS_PRESETS];
    ConfStore wallStores[VS_SCENES][VS_PRESETS][VS_WALL_WINDOWS];
    ConfStore displayStores[VS_SCENES][VS_PRESETS][VS_WALL_WINDOWS];
    std::string wallWinPath[VS_SCENES][VS_PRESETS][VS_WALL_WINDOWS];
    std::string disWinPath[VS_SCENES][VS_PRESETS][VS_WALL_WINDOWS];

    std::unique_ptr<VSence> record[VS_SCENES];
    std::unique_ptr<VSenceScreen> presets[VS_SCENES][VS_PRESETS];
    // Windows: current, before maximising, and position; scene wall, then displays.
    std::unique_ptr<VWin> wallWin[VS_SCENES][VS_PRESETS][VS_WALL_WINDOWS];
    std::unique_ptr<VWin> wallWinOrg[VS_SCENES][VS_PRESETS][VS_WALL_WINDOWS];
    std::unique_ptr<WinPos> wallWinPos[VS_SCENES][VS_PRESETS][VS_WALL_WINDOWS];
    std::unique_ptr<VWin> disWin[VS_SCENES][VS_PRESETS][VS_WALL_WINDOWS];
    std::unique_ptr<VWin> disWinOrg[VS_SCENES][VS_PRESETS][VS_WALL_WINDOWS];
    std::unique_ptr<WinPos> disWinPos[VS_SCENES][VS_PRESETS][VS_WALL_WINDOWS];

private:
    VSServer& model_;
};
