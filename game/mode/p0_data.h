// What program 0 takes from the game module's data: the fonts' size percentages, the screens'
// default text colour, the identifier map of the sound commands, the names of its boot files, the
// screen effects' names and depths, the framed boxes' styles, the digit cells, the marks' colours,
// the popup's texts, the sprite images' file names and the table of numbers. The embedded record
// holds our own values; tests install their own.
#pragma once

#include <cstdint>

struct IdMapEntry;

constexpr int kP0Fonts = 3;
constexpr int kIdMapEntries = 387;
constexpr int kFrameStyles = 16;
constexpr int kNumberTable = 1000;

// A framed box style: its size at 100 percent, the atlas it is cut from (0 the first) and its cell.
struct P0FrameStyle {
    int32_t width, height;
    int32_t atlas;
    int32_t cell[4];   // left, top, right, bottom in the atlas
};

struct P0Data {
    int32_t font_size_percent[4];   // by font: every size percent is scaled by it first
    int32_t colour_default[4];      // r, g, b, a on the 0..128 scale (mode_colour_default)
    const IdMapEntry* id_map;
    uint32_t id_map_count;          // kIdMapEntries in the game's data
    const char* text_table_file;
    const char* font_files[kP0Fonts][3];   // per font: glyph map, face data, bearing table
    const char* atlas_files[2];            // the UI atlases 1 and 2
    const char* box_skin_files[3];         // by box kind
    const char* box_fill_files[3];
    // Screen effects: the name every instance is made with (at most 8 characters), the format
    // that makes a kind's name from its number (one integer, at most 9 characters out), the
    // depth index of kinds 1..12 and the depths by index (tenths).
    const char* effect_base_name;
    const char* effect_name_format;
    uint8_t effect_depth_index[12];
    uint16_t effect_depths[11];
    P0FrameStyle frame_styles[kFrameStyles];
    int32_t digit_cells[11][4];         // the first atlas's digits 0..9 and minus sign
    // The two pulsing marks: start alpha and step, and their colour blocks (16 values each).
    uint8_t pulse_alpha[2];
    int8_t pulse_step[2];
    int32_t pulse_colours[2][16];
    int32_t breathing_from[16], breathing_to[16];   // the breathing bar's first swing
    int32_t corners_default[16];                    // the scroll bar's colours
    // The popup: its two choice labels, the text its box is never narrower than, and the text whose
    // first character's width is the line spacing.
    const char* popup_labels[2];
    const char* popup_min_text;
    const char* popup_spacing_text;
    const char* sprite_image_format;   // one integer argument: the image file's number
    const int32_t* number_table;       // kNumberTable values
    int32_t number_table_start;
    int32_t code_icon_colour[4];       // the inline icons of code texts
    uint32_t code_text_colour;         // their characters, four bytes r, g, b, a
};

extern const P0Data p0_embedded_data;

// The installed game data's record, or the embedded one.
const P0Data& p0_data();
