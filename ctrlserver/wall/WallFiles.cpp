// The names of the wall model's files and keys.
#include "wall/WallFiles.h"

#include <cstdio>

#include "wall/VSServerUtil.h"

const char VS_FILE_SCREEN[] = "/mnt/qelconfVscreen.ini";
const char VS_FILE_UNICAST[] = "/mnt/qelconfUnicast.ini";
const char VS_FILE_MULTICAST[] = "/mnt/qelconfMulticast.ini";
const char VS_FILE_RATIO[] = "/mnt/qelconfHVratio.ini";
const char VS_FILE_MODE_LIST[] = "/mnt/qelconfVWinModeAll.ini";
// These formats take one number through vsNumbered, such as window 7 giving
// "/mnt/qelconfVWin_07.ini".
const char VS_FILE_MODE[] = "/mnt/qelconfVWinMode_%02d.ini";
const char VS_FILE_WALL_WIN[] = "/mnt/qelconfVWin_%02d.ini";
const char VS_FILE_UNICAST_WIN[] = "/mnt/qelconfUWin_%02d.ini";
// This preset file takes two numbers. vsScenePath passes three, and snprintf ignores the extra
// one.
const char VS_FILE_SCENE[] = "/mnt/sence/qelconfVSence_%02d_%02d.ini";
const char VS_FILE_SCENE_WIN[] = "/mnt/sence/qelconfVWinSence_%02d_%02d_%02d.ini";
const char VS_FILE_DISPLAY_WIN[] = "/mnt/sence/qelconfDisWin_%02d_%02d_%02d.ini";

const char VS_KEY_ROWS[] = "screenRows";
const char VS_KEY_COLUMNS[] = "screenColumns";
const char VS_KEY_HOR_CUT[] = "screenHorCut";
const char VS_KEY_VER_CUT[] = "screenVerCut";
const char VS_KEY_WIDTH[] = "screenWidth";
const char VS_KEY_HEIGHT[] = "screenHeight";
// Per-cell keys take the cell number through vsNumbered: cell 3 is "screenIP_03".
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

// Scene 3, preset 1, window 12 gives "/mnt/sence/qelconfVWinSence_03_01_12.ini". A name longer
// than 63 bytes would be cut by snprintf.
std::string vsScenePath(const char* format, int s, int p, int w) {
    char name[64];
    snprintf(name, sizeof name, format, s, p, w);
    return name;
}

namespace {

// A family's number keys in file order, each with the field it holds: its writer and its
// reader walk the same table.
template <typename R>
struct IntKey {
    const char* key;
    // A pointer to the int member, so one table row serves both the writer and the reader.
    int R::*field;
};

template <typename R, size_t N>
void writeIntKeys(QelConfig& conf, const R& values, const IntKey<R> (&keys)[N]) {
    // No write saves the file; the caller saves once the whole family is written.
    for (const IntKey<R>& k : keys) conf.WriteInt(k.key, values.*k.field, false);
}

template <typename R, size_t N>
R readIntKeys(QelConfig& conf, const IntKey<R> (&keys)[N]) {
    // Value-initialised, so any field without a row stays 0. ReadInt is given 0 as the value for a
    // missing key.
    R values{};
    for (const IntKey<R>& k : keys) values.*k.field = conf.ReadInt(k.key, 0);
    return values;
}

// Row order is file order. A new grid value needs one row here, and both its read and its write
// follow.
const IntKey<VSGridKeys> kGridKeys[] = {
    {VS_KEY_ROWS, &VSGridKeys::rows},      {VS_KEY_COLUMNS, &VSGridKeys::columns},
    {VS_KEY_HOR_CUT, &VSGridKeys::horCut}, {VS_KEY_VER_CUT, &VSGridKeys::verCut},
    {VS_KEY_WIDTH, &VSGridKeys::width},    {VS_KEY_HEIGHT, &VSGridKeys::height},
};

const IntKey<VSRatioKeys> kRatioKeys[] = {
    {VS_KEY_RATIO_INDEX, &VSRatioKeys::index},
    {VS_KEY_RATIO_HOR, &VSRatioKeys::hor},
    {VS_KEY_RATIO_VER, &VSRatioKeys::ver},
    {VS_KEY_RATIO_HOR_USER, &VSRatioKeys::horUserDef},
    {VS_KEY_RATIO_VER_USER, &VSRatioKeys::verUserDef},
};

}  // namespace

void vsWriteGridKeys(QelConfig& conf, const VSGridKeys& grid) {
    writeIntKeys(conf, grid, kGridKeys);
}

VSGridKeys vsReadGridKeys(QelConfig& conf) {
    return readIntKeys(conf, kGridKeys);
}

int vsWriteUnicastSlotKeys(QelConfig& conf, int s, const std::string& ip, const std::string& name,
                           int split, bool save) {
    conf.WriteString(vsNumbered(VS_KEY_UNI_IP, s), ip, false);
    conf.WriteString(vsNumbered(VS_KEY_UNI_NAME, s), name, false);
    // Only this third write may save, so the file is saved with all three of the slot's keys in
    // place; its result is returned.
    return conf.WriteInt(vsNumbered(VS_KEY_UNI_SPLIT, s), split, save);
}

void vsWriteMulticastKeys(QelConfig& conf, const std::string& url, const std::string& name) {
    // Neither write saves; the caller saves the multicast file.
    conf.WriteString(VS_KEY_URL, url, false);
    conf.WriteString(VS_KEY_URL_NAME, name, false);
}

void vsWriteRatioKeys(QelConfig& conf, const VSRatioKeys& ratio) {
    writeIntKeys(conf, ratio, kRatioKeys);
}

VSRatioKeys vsReadRatioKeys(QelConfig& conf) {
    return readIntKeys(conf, kRatioKeys);
}
