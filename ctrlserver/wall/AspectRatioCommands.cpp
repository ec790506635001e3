// The aspect-ratio commands: their arguments read and checked, then the family's record set.
#include <cstring>
#include <vector>

#include "wall/VSServer.h"
#include "wall/VSServerHelpers.h"
#include "wall/VSServerUtil.h"
#include "wall/WallFiles.h"

namespace {

// Each ratio argument is read through a buffer of 128 bytes on the box.
const size_t kRatioTokenMax = 127;

// The numbers after a ratio keyword of keywordLength characters (missing ones read 0); false
// when a token does not fit its buffer or the int range.
bool ratioArguments(char* cmd, size_t keywordLength, int* values, size_t count) {
    std::vector<std::string> tokens;
    if (!vsCommandTokens(cmd, keywordLength, kRatioTokenMax, tokens)) return false;
    for (size_t i = 0; i < count; ++i)
        if (!vsTokenIntAt(tokens, i, values[i])) return false;
    return true;
}

// A ratio pair is stored when both parts are 0 or both are positive.
bool ratioPairAccepted(int hor, int ver) {
    if (hor < 0 || ver < 0) return false;
    return (hor == 0) == (ver == 0);
}

}  // namespace

int AspectRatio::cmdVSGetRatio(char*, ArrayList<HVratio>& list, unsigned) {
    return query(list);
}

bool AspectRatio::cmdVSSetRatio(char* cmd, size_t keywordLength, unsigned) {
    int v[3] = {0, 0, 0};
    if (!ratioArguments(cmd, keywordLength, v, 3)) return false;
    const int index = v[0], hor = v[1], ver = v[2];
    if (static_cast<unsigned>(index) > 4 || !ratioPairAccepted(hor, ver)) return false;
    set(index, hor, ver);
    return true;
}

bool AspectRatio::cmdVSSetRatioUserDef(char* cmd, size_t keywordLength, unsigned) {
    int v[2] = {0, 0};
    if (!ratioArguments(cmd, keywordLength, v, 2)) return false;
    if (!ratioPairAccepted(v[0], v[1])) return false;
    setUserDef(v[0], v[1]);
    return true;
}

bool AspectRatio::cmdVSSetRatio(char* cmd, unsigned len) {
    return cmdVSSetRatio(cmd, vsKeywordLength(cmd), len);
}

bool AspectRatio::cmdVSSetRatioUserDef(char* cmd, unsigned len) {
    return cmdVSSetRatioUserDef(cmd, vsKeywordLength(cmd), len);
}
