// What program 0 takes from the game module's data: the fonts' size percentages, the screens'
// default text colour, the identifier map of the sound commands and the names of the text table
// and font files. The embedded record holds our own values; tests install their own.
#pragma once

#include <cstdint>

struct IdMapEntry;

constexpr int kP0Fonts = 3;
constexpr int kIdMapEntries = 387;

struct P0Data {
    int32_t font_size_percent[4];   // by font: every size percent is scaled by it first
    int32_t colour_default[4];      // r, g, b, a on the 0..128 scale (mode_colour_default)
    const IdMapEntry* id_map;
    uint32_t id_map_count;          // kIdMapEntries in the game's data
    const char* text_table_file;
    const char* font_files[kP0Fonts][3];   // per font: glyph map, face data, bearing table
};

extern const P0Data p0_embedded_data;

// The installed game data's record, or the embedded one.
const P0Data& p0_data();
