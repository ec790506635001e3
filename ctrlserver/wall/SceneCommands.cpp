// Scene create, remove and query: the older commands name a scene by its number, the
// new-style "scene" commands by its name. Creating and deleting rebuild the whole scene; the
// key files are replaced whole, so a refused write leaves the scene as it was.
#include <cstring>
#include <string>
#include <vector>

#include "wall/VSServer.h"
#include "wall/VSServerHelpers.h"

namespace {

const size_t kNameMax = VS_SCENE_NAME_MAX;
// Longest token of the create and delete-by-number commands.
const size_t kTokenMax = 127;
// Longest token of "scene remove".
const size_t kRemoveTokenMax = 255;

// The tokens after a keyword of keywordLength characters in a copy of cmd; false when one is
// longer than max.
bool tokensAfter(const char* cmd, size_t keywordLength, size_t max,
                 std::vector<std::string>& tokens) {
    std::string copy(cmd ? cmd : "");
    return vsCommandTokens(&copy[0], keywordLength, max, tokens);
}

std::string tokenAt(const std::vector<std::string>& tokens, size_t i) {
    return i < tokens.size() ? tokens[i] : std::string();
}

// The first free slot becomes a new 2 x 2 scene with blank displays: its number, or -1 when
// every slot is in use. Its key files are staged in the command's transaction, which fails the
// command when one cannot be written.
int createInFreeSlot(VSServer& m, const std::string& name, const std::string& picSrc, int preset) {
    for (int s = 0; s < VS_SCENES; ++s) {
        if (vsSceneValid(m, s)) continue;
        if (!m.sceneCommands.rebuildScene(s, 1, preset, name, picSrc, 2, 2, 2, 2,
                                          SceneCommands::SceneRebuild{true, true, false}))
            return -1;
        m.sceneCommands.clearSenceDisplayData(s);
        return s;
    }
    return -1;
}

}  // namespace

int SceneCommands::cmdVSSetSence(char* cmd, size_t keywordLength, unsigned) {
    std::vector<std::string> tokens;
    if (!tokensAfter(cmd, keywordLength, kTokenMax, tokens)) return -1;
    const std::string name = tokenAt(tokens, 0), picSrc = tokenAt(tokens, 1);
    if (name.size() > kNameMax) return -1;
    return createInFreeSlot(model_, name, picSrc, 0);
}

int SceneCommands::cmdVSSetNewSence(char* cmd, unsigned) {
    std::vector<std::string> tokens;
    if (!tokensAfter(cmd, strlen("scene create"), kTokenMax, tokens)) return -1;
    const std::string name = tokenAt(tokens, 0), presetToken = tokenAt(tokens, 1);
    if (name.size() > kNameMax) return -1;
    int preset = 0;
    if (presetToken == "1" || presetToken == "2" || presetToken == "3")
        preset = presetToken[0] - '1';
    if (cmdVSGetSenceId(name.c_str()) >= 0) return -1;
    return createInFreeSlot(model_, name, "", preset);
}

bool SceneCommands::cmdVSDelSence(char* cmd, size_t keywordLength, unsigned) {
    std::vector<std::string> tokens;
    if (!tokensAfter(cmd, keywordLength, kTokenMax, tokens)) return false;
    int n = 0;
    if (!vsTokenIntAt(tokens, 0, n)) return false;
    if (!vsSceneValid(model_, n)) return false;
    for (int s = 0; s < VS_SCENES; ++s) {
        if (!model_.scenes.record[s] || model_.scenes.record[s]->id != n) continue;
        if (!rebuildScene(s, 0, 0, "", "", 2, 2, 2, 2, SceneRebuild{false, true, false}))
            return false;
        removeSenceDisplayData(s);
        return true;
    }
    return false;
}

bool SceneCommands::cmdVSDelNewSence(char* cmd, unsigned) {
    std::vector<std::string> tokens;
    if (!tokensAfter(cmd, strlen("scene remove"), kRemoveTokenMax, tokens)) return false;
    const int s = cmdVSGetSenceId(tokenAt(tokens, 0).c_str());
    if (s < 0) return false;
    if (!rebuildScene(s, 0, 0, "", "", 2, 2, 2, 2, SceneRebuild{false, true, false})) return false;
    removeSenceDisplayData(s);
    return true;
}

int SceneCommands::cmdVSGetSence(char*, ArrayList<VSence>& list, unsigned) {
    return model_.scenes.query(list);
}

int SceneCommands::cmdVSGetSenceId(const char* name) {
    return model_.scenes.idOf(name ? name : "");
}

int SceneCommands::cmdVSGetSenceAllInfo(int s, ArrayList<VSence>& sceneList,
                                        ArrayList<VSenceScreen>& walls, unsigned) {
    return model_.scenes.queryScene(s, sceneList, walls);
}

int SceneCommands::cmdVSGetAllSenceIp(ArrayList<VSenceScreen>& list, unsigned) {
    return model_.scenes.queryOtherScenes(list);
}

std::string SceneCommands::cmdVSGetSenceName(int s) {
    return model_.scenes.name(s);
}

// --- the same handlers on a whole command text ------------------------------------------

int SceneCommands::cmdVSSetSence(char* cmd, unsigned direct) {
    return cmdVSSetSence(cmd, vsKeywordLength(cmd), direct);
}

bool SceneCommands::cmdVSDelSence(char* cmd, unsigned direct) {
    return cmdVSDelSence(cmd, vsKeywordLength(cmd), direct);
}
