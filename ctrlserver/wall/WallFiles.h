// The names of the wall model's files and of the keys its key files hold, each spelled once
// here: the loader, the writers and the factory reset all take them from this table.
#pragma once

#include <string>

#include "core/QelConfig.h"

// --- Files (one number: vsNumbered; scene files: vsScenePath) -----------------------------
extern const char VS_FILE_SCREEN[];       // live wall keys
extern const char VS_FILE_UNICAST[];      // unicast screen keys
extern const char VS_FILE_MULTICAST[];    // multicast screen keys
extern const char VS_FILE_RATIO[];        // aspect ratio keys
extern const char VS_FILE_MODE_LIST[];    // window mode counts
extern const char VS_FILE_MODE[];         // window mode m (block)
extern const char VS_FILE_WALL_WIN[];     // live wall window w (block)
extern const char VS_FILE_UNICAST_WIN[];  // unicast window w (block)
extern const char VS_FILE_SCENE[];        // scene s, preset p keys
extern const char VS_FILE_SCENE_WIN[];    // scene s, preset p, wall window w (block)
extern const char VS_FILE_DISPLAY_WIN[];  // scene s, preset p, display window w (block)

// A scene file name: format with the scene, the preset and (window files) the window.
std::string vsScenePath(const char* format, int s, int p, int w = 0);

// --- Keys of a wall file (the live wall's and each scene preset's) ------------------------
// The grid, in file order.
extern const char VS_KEY_ROWS[];
extern const char VS_KEY_COLUMNS[];
extern const char VS_KEY_HOR_CUT[];
extern const char VS_KEY_VER_CUT[];
extern const char VS_KEY_WIDTH[];
extern const char VS_KEY_HEIGHT[];
// Per cell c (vsNumbered): decoder address, split count, decoder name.
extern const char VS_KEY_CELL_IP[];
extern const char VS_KEY_CELL_SPLIT[];
extern const char VS_KEY_CELL_NAME[];
// A scene preset's display screens: their size, and per display d (vsNumbered) the decoder
// address, split count and decoder name.
extern const char VS_KEY_DIS_WIDTH[];
extern const char VS_KEY_DIS_HEIGHT[];
extern const char VS_KEY_DIS_IP[];
extern const char VS_KEY_DIS_SPLIT[];
extern const char VS_KEY_DIS_NAME[];

// The six grid values of a wall file.
struct VSGridKeys {
    int rows, columns, horCut, verCut, width, height;
};

// The six grid values of a wall record (the live wall, a scene preset, a window mode).
template <class Record>
VSGridKeys vsGridOf(const Record& r) {
    return VSGridKeys{r.rows,
                      r.columns,
                      r.horCut,
                      r.verCut,
                      static_cast<int>(r.width),
                      static_cast<int>(r.height)};
}

// Sets a wall record's six grid values, each in the record's own type.
template <class Record>
void vsSetGrid(Record& r, const VSGridKeys& grid) {
    r.rows = static_cast<decltype(r.rows)>(grid.rows);
    r.columns = static_cast<decltype(r.columns)>(grid.columns);
    r.horCut = static_cast<decltype(r.horCut)>(grid.horCut);
    r.verCut = static_cast<decltype(r.verCut)>(grid.verCut);
    r.width = static_cast<decltype(r.width)>(grid.width);
    r.height = static_cast<decltype(r.height)>(grid.height);
}

// Writes the six grid keys in file order, without saving.
void vsWriteGridKeys(QelConfig& conf, const VSGridKeys& grid);
// Reads the six grid keys; a missing key reads 0.
VSGridKeys vsReadGridKeys(QelConfig& conf);

// --- Keys of a scene preset's header (before its grid) ------------------------------------
extern const char VS_KEY_SCENE_NAME[];
extern const char VS_KEY_SCENE_ID[];
extern const char VS_KEY_SCENE_VALID[];
extern const char VS_KEY_SCENE_PIC_SRC[];
extern const char VS_KEY_SCENE_CUR_PRESET[];

// --- Keys of the unicast file ---------------------------------------------------------------
// The screen size under the grid's names (VS_KEY_WIDTH, VS_KEY_HEIGHT); per slot s
// (vsNumbered) the decoder address, name and split count; the current slot.
extern const char VS_KEY_UNI_IP[];
extern const char VS_KEY_UNI_NAME[];
extern const char VS_KEY_UNI_SPLIT[];
extern const char VS_KEY_UNI_CURRENT[];

// Writes slot s's three keys in file order; the last one saves the file when save is set.
// The result is that last write's.
int vsWriteUnicastSlotKeys(QelConfig& conf, int s, const std::string& ip, const std::string& name,
                           int split, bool save);

// --- Keys of the multicast file: the url and its name -------------------------------------
extern const char VS_KEY_URL[];
extern const char VS_KEY_URL_NAME[];

// Writes the two multicast keys in file order, without saving.
void vsWriteMulticastKeys(QelConfig& conf, const std::string& url, const std::string& name);

// --- Keys of the aspect ratio file, in file order -----------------------------------------
extern const char VS_KEY_RATIO_INDEX[];
extern const char VS_KEY_RATIO_HOR[];
extern const char VS_KEY_RATIO_VER[];
extern const char VS_KEY_RATIO_HOR_USER[];
extern const char VS_KEY_RATIO_VER_USER[];

// The five values of the aspect ratio file.
struct VSRatioKeys {
    int index, hor, ver, horUserDef, verUserDef;
};

// Writes the five ratio keys in file order, without saving.
void vsWriteRatioKeys(QelConfig& conf, const VSRatioKeys& ratio);
// Reads the five ratio keys; a missing key reads 0.
VSRatioKeys vsReadRatioKeys(QelConfig& conf);

// --- Keys of the window mode list: the slots' capacity and the number of stored modes -----
extern const char VS_KEY_MODE_MAX[];
extern const char VS_KEY_MODE_ACTIVE[];
