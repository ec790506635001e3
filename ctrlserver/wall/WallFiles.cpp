// The names of the wall model's files and keys.
#include "wall/WallFiles.h"

#include <cstdio>

const char VS_FILE_SCREEN[] = "/mnt/qelconfVscreen.ini";
const char VS_FILE_UNICAST[] = "/mnt/qelconfUnicast.ini";
const char VS_FILE_MULTICAST[] = "/mnt/qelconfMulticast.ini";
const char VS_FILE_RATIO[] = "/mnt/qelconfHVratio.ini";
const char VS_FILE_MODE_LIST[] = "/mnt/qelconfVWinModeAll.ini";
const char VS_FILE_MODE[] = "/mnt/qelconfVWinMode_%02d.ini";
const char VS_FILE_WALL_WIN[] = "/mnt/qelconfVWin_%02d.ini";
const char VS_FILE_UNICAST_WIN[] = "/mnt/qelconfUWin_%02d.ini";
const char VS_FILE_SCENE[] = "/mnt/sence/qelconfVSence_%02d_%02d.ini";
const char VS_FILE_SCENE_WIN[] = "/mnt/sence/qelconfVWinSence_%02d_%02d_%02d.ini";
const char VS_FILE_DISPLAY_WIN[] = "/mnt/sence/qelconfDisWin_%02d_%02d_%02d.ini";

const char VS_KEY_ROWS[] = "screenRows";
const char VS_KEY_COLUMNS[] = "screenColumns";
const char VS_KEY_HOR_CUT[] = "screenHorCut";
const char VS_KEY_VER_CUT[] = "screenVerCut";
const char VS_KEY_WIDTH[] = "screenWidth";
const char VS_KEY_HEIGHT[] = "screenHeight";
const char VS_KEY_CELL_IP[] = "screenIP_%02d";
const char VS_KEY_CELL_SPLIT[] = "screenSplitnum_%02d";
const char VS_KEY_CELL_NAME[] = "screenName_%02d";
const char VS_KEY_DIS_WIDTH[] = "disWidth";
const char VS_KEY_DIS_HEIGHT[] = "disHeight";
const char VS_KEY_DIS_IP[] = "disIP_%02d";
const char VS_KEY_DIS_SPLIT[] = "disSplitnum_%02d";
const char VS_KEY_DIS_NAME[] = "disName_%02d";

std::string vsScenePath(const char* format, int s, int p, int w) {
    char name[64];
    snprintf(name, sizeof name, format, s, p, w);
    return name;
}

void vsWriteGridKeys(QelConfig& conf, const VSGridKeys& grid) {
    conf.WriteInt(VS_KEY_ROWS, grid.rows, false);
    conf.WriteInt(VS_KEY_COLUMNS, grid.columns, false);
    conf.WriteInt(VS_KEY_HOR_CUT, grid.horCut, false);
    conf.WriteInt(VS_KEY_VER_CUT, grid.verCut, false);
    conf.WriteInt(VS_KEY_WIDTH, grid.width, false);
    conf.WriteInt(VS_KEY_HEIGHT, grid.height, false);
}

VSGridKeys vsReadGridKeys(QelConfig& conf) {
    VSGridKeys g;
    g.rows = conf.ReadInt(VS_KEY_ROWS, 0);
    g.columns = conf.ReadInt(VS_KEY_COLUMNS, 0);
    g.horCut = conf.ReadInt(VS_KEY_HOR_CUT, 0);
    g.verCut = conf.ReadInt(VS_KEY_VER_CUT, 0);
    g.width = conf.ReadInt(VS_KEY_WIDTH, 0);
    g.height = conf.ReadInt(VS_KEY_HEIGHT, 0);
    return g;
}
