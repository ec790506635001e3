// The scene presets' commands: a preset saved from a scene, loaded into it or recalled
// into the live wall, and the replay that brings the decoders to the result.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/WallRecords.h"

class VSServer;

// What a scene preset load or recall did: refused (nothing changed), nothing to do (a load of
// the preset that is already current), or the preset applied.
enum class PresetApply { Refused, AlreadyCurrent, Applied };

class PresetCommands {
public:
    explicit PresetCommands(VSServer& model) : model_(model) {}

    // Scene presets: "config save sence preset params" name s p, "config load sence preset
    // params" s p, "config recall sence preset params" s p. Save: true done, false refused or
    // a key file could not be written, with nothing changed. Load and recall: see PresetApply.
    bool cmdVSSaveSencePreset(char* cmd, unsigned direct);
    PresetApply cmdVSLoadSencePreset(char* cmd, unsigned direct);
    PresetApply cmdVSRecallSencePreset(char* cmd, unsigned direct);
    // The same, with the arguments taken keywordLength characters into cmd (the length of the
    // keyword the dispatcher matched); the forms above take the keyword cmd starts with.
    bool cmdVSSaveSencePreset(char* cmd, size_t keywordLength, unsigned direct);
    PresetApply cmdVSLoadSencePreset(char* cmd, size_t keywordLength, unsigned direct);
    PresetApply cmdVSRecallSencePreset(char* cmd, size_t keywordLength, unsigned direct);

private:
    // Preset load and recall (PresetCommandsLoad.cpp): the decoder record of a cell or display
    // whose split count changed (1 when one did), the run itself, the copy into the live wall
    // and unicast table, and the display window re-entry.
    int updateDecoderSplit(const std::string& ip, const std::string& name, int split);
    PresetApply applyPreset(char* cmd, size_t keywordLength, bool recall);
    void recallIntoLive(const VSenceScreen& rec, const std::vector<VWin>& wall,
                        const std::vector<VWin>& dis);
    // Steps of the preset load and recall, in the order applyPreset runs them: hide what
    // changes, then the scene wall's and the displays' sources and places, then (load) the
    // decoder records.
    struct PresetRun;
    void hidePresetChanges(PresetRun& run);
    void replayPresetWall(PresetRun& run);
    void replayPresetDisplays(PresetRun& run);
    void updatePresetDecoders(const PresetRun& run);
    // The recall's copy into the live wall and into the unicast table: true when a decoder
    // record changed.
    bool recallWall(const VSenceScreen& rec, const std::vector<VWin>& wall);
    bool recallDisplays(const VSenceScreen& rec, const std::vector<VWin>& dis);

    VSServer& model_;
};
