// The sizes of the wall model's families, shared by the model and the family classes.
#pragma once

const int VS_SCENES = 5;
const int VS_PRESETS = 3;
const int VS_WALL_WINDOWS = 80;  // live wall, each scene wall, each scene's displays
const int VS_CELL_WINDOWS = 5;   // windows of one decoder cell
