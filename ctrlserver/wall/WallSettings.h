// The numbers the wall model and its users share: the scene, preset and window index checks,
// the name and text sizes, the process-wide wall settings the layout code reads (defined with
// the model, VSServer.cpp), the hide times sent to decoders and the grid's cell count.
#pragma once

#include <cstddef>
#include <string>

#include "core/WallRecords.h"
#include "wall/WallSizes.h"

const int VS_WINMODES = WINMODE_COUNT;

// Whether s names a scene, (s, p) a preset of it, (s, p, w) a scene-wall or display window of
// that preset.
inline bool vsSceneIndexValid(int s) {
    return s >= 0 && s < VS_SCENES;
}
inline bool vsScenePresetValid(int s, int p) {
    return vsSceneIndexValid(s) && p >= 0 && p < VS_PRESETS;
}
inline bool vsSceneWindowValid(int s, int p, int w) {
    return vsScenePresetValid(s, p) && w >= 0 && w < VS_WALL_WINDOWS;
}

// Longest scene name, in bytes, that any command stores, looks up or edits: a name that one
// command could store and another could not name would leave the scene out of reach.
const size_t VS_SCENE_NAME_MAX = 63;
// Size of each out text buffer of the device lookups.
const int VS_LOOKUP_TEXT_SIZE = 64;

// --- Wall settings (process-wide; each new model starts from the values noted) -----------
extern int iScreenRows, iScreenColumns;    // 2, 2: live wall grid
extern int iScreenHorCut, iScreenVerCut;   // 2, 2: cut edges of the live wall
extern int iRScreenWidth, iRScreenHeight;  // 1920, 1080: one decoder output (cell)
extern int iVScreenWidth, iVScreenHeight;  // 3840, 2160: whole live wall
extern int iSenceScreenRows[VS_SCENES], iSenceScreenColumns[VS_SCENES];    // 2
extern int iSenceScreenHorCut[VS_SCENES], iSenceScreenVerCut[VS_SCENES];   // 2
extern int iSenceRScreenWidth[VS_SCENES], iSenceRScreenHeight[VS_SCENES];  // 1920, 1080
extern int iSenceVScreenWidth[VS_SCENES], iSenceVScreenHeight[VS_SCENES];  // 3840, 2160
extern int iSenceCurrent;                                                  // -1: no scene recalled
extern int iSenceScreenCurPreset[VS_SCENES], iSenceScreenId[VS_SCENES];    // 0
extern int iSenceScreenValid[VS_SCENES];                                   // 0
extern std::string sSenceScreenName[VS_SCENES], sSenceScreenPicSrc[VS_SCENES];  // empty
extern int iUnicastCurIndex;                                                    // 0
extern std::string sUnicastIP, sUnicastName;                                    // empty
extern int iUnicastSplitNum;                                                    // 0
extern int iHVratioIndex, iHVratioHor, iHVratioVer, iHVratioHorUserDef, iHVratioVerUserDef;  // 0
extern int ScrLeft, ScrTop;  // 0: origin of the live wall when its default layout is made

// Resets every setting above to its start value.
void resetWallSettings();

// Hide times sent to decoders, seconds.
const int NORMAL_HIDE_SECONDS = 3;
const int NORMAL_HIDE_SECONDS_LONG = 30;
const int MUL_HIDE_SECONDS = 3;
const int MUL_HIDE_SECONDS_LONG = 30;
const int MUL_HIDE_SECONDS_WIN = 3;
const int MUL_HIDE_SECONDS_LOADMODE = 3;

// Number of cells of a rows x columns grid, or -1 when the grid cannot be held (a side below
// 1, or more than 16 cells).
int wallGridCells(int rows, int columns);
