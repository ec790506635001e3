// The names of the wall model's files and keys.
#include "wall/WallFiles.h"

#include <cstdio>

#include "wall/VSServerUtil.h"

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
const char VS_KEY_SCENE_NAME[] = "screensenceName";
const char VS_KEY_SCENE_ID[] = "screensenceId";
const char VS_KEY_SCENE_VALID[] = "screensenceValid";
const char VS_KEY_SCENE_PIC_SRC[] = "screensencePicSrc";
const char VS_KEY_SCENE_CUR_PRESET[] = "screensenceCurPreset";
const char VS_KEY_UNI_IP[] = "unicastip_%02d";
const char VS_KEY_UNI_NAME[] = "unicastname_%02d";
const char VS_KEY_UNI_SPLIT[] = "unicastsplitnum_%02d";
const char VS_KEY_UNI_CURRENT[] = "unicastCurIndex";
const char VS_KEY_URL[] = "winUrl";
const char VS_KEY_URL_NAME[] = "winUrlName";
const char VS_KEY_RATIO_INDEX[] = "HVratioCurIndex";
const char VS_KEY_RATIO_HOR[] = "HVratioHor";
const char VS_KEY_RATIO_VER[] = "HVratioVer";
const char VS_KEY_RATIO_HOR_USER[] = "HVratioHorUserDef";
const char VS_KEY_RATIO_VER_USER[] = "HVratioVerUserDef";
const char VS_KEY_MODE_MAX[] = "modeMax";
const char VS_KEY_MODE_ACTIVE[] = "modeActive";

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

int vsWriteUnicastSlotKeys(QelConfig& conf, int s, const std::string& ip, const std::string& name,
                           int split, bool save) {
    conf.WriteString(vsNumbered(VS_KEY_UNI_IP, s), ip, false);
    conf.WriteString(vsNumbered(VS_KEY_UNI_NAME, s), name, false);
    return conf.WriteInt(vsNumbered(VS_KEY_UNI_SPLIT, s), split, save);
}

void vsWriteMulticastKeys(QelConfig& conf, const std::string& url, const std::string& name) {
    conf.WriteString(VS_KEY_URL, url, false);
    conf.WriteString(VS_KEY_URL_NAME, name, false);
}

void vsWriteRatioKeys(QelConfig& conf, const VSRatioKeys& ratio) {
    conf.WriteInt(VS_KEY_RATIO_INDEX, ratio.index, false);
    conf.WriteInt(VS_KEY_RATIO_HOR, ratio.hor, false);
    conf.WriteInt(VS_KEY_RATIO_VER, ratio.ver, false);
    conf.WriteInt(VS_KEY_RATIO_HOR_USER, ratio.horUserDef, false);
    conf.WriteInt(VS_KEY_RATIO_VER_USER, ratio.verUserDef, false);
}

VSRatioKeys vsReadRatioKeys(QelConfig& conf) {
    VSRatioKeys r;
    r.index = conf.ReadInt(VS_KEY_RATIO_INDEX, 0);
    r.hor = conf.ReadInt(VS_KEY_RATIO_HOR, 0);
    r.ver = conf.ReadInt(VS_KEY_RATIO_VER, 0);
    r.horUserDef = conf.ReadInt(VS_KEY_RATIO_HOR_USER, 0);
    r.verUserDef = conf.ReadInt(VS_KEY_RATIO_VER_USER, 0);
    return r;
}
