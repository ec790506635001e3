// The sizes of the wall model's families, shared by the model and the family classes.
//
// Window numbering, shared by every user of the model:
// - live-wall and scene-wall window w (0..79) belongs to cell w / 5 and is window w % 5 of
//   that cell's decoder; cells are row-major (cell = row * columns + column), at most 16;
// - unicast window w (0..999) belongs to slot w / 5 (0..199), window w % 5 of its decoder;
// - scene display window w (0..79) belongs to display w / 5 (0..15);
// - a [scene][preset][window] family is scene s 0..4, preset p 0..2, window w 0..79.
#pragma once

const int VS_SCENES = 5;
const int VS_PRESETS = 3;
const int VS_WALL_WINDOWS = 80;  // live wall, each scene wall, each scene's displays
const int VS_CELL_WINDOWS = 5;   // windows of one decoder cell
