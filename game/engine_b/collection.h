// Engine B's collection screen (screens 500 and 501): a 40 x 5 grid of the 200 items the scripts
// unlock through flags, the completion percent and an information line, and the view of an
// unlocked item with its picture overlays and a description that scrolls with a speed that builds
// up while a key is held. The collection data file is checked whole before it is taken; a broken
// one is refused with a log line and every cell stays locked. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/handles.h"

constexpr int32_t kCollectionItems = 200, kCollectionColumns = 40, kCollectionRows = 5;
constexpr int32_t kCollectionTextRows = 128, kCollectionRowBytes = 64;
constexpr int32_t kCollectionItemHead = 72, kCollectionOverlay = 20;

struct BCollectionCell {
    uint8_t unlocked, seen;
    int16_t x, y;
};

struct BCollection {
    uint8_t state;       // 0 start, 1 grid, 2 item view, 4 picture load
    uint8_t sub_state;   // 0 opening, 1 input, 2 closing; the step of the picture load
    uint8_t step;
    uint8_t spare;
    int32_t return_screen;
    int32_t counter;
    int32_t selected;
    uint8_t* data;             // the checked data file (owned), null when none
    const uint8_t* entries;    // the same block, read as the entry table
    const uint8_t* item;       // the opened item's record
    const uint8_t* overlays;   // its overlays, null when it has none
    const uint8_t* text;       // its text rows
    int32_t load_status;
    RefHandle picture;
    int16_t column, row;
    int16_t scroll, scroll_limit;
    int16_t speed;
    int16_t history[5];
    RefHandle grid_texture;
    RefHandle bar_texture;
    // Kept by the release: rebuilt whenever the grid opens.
    int32_t percent;
    BCollectionCell cells[kCollectionItems];
    char rows[kCollectionTextRows][kCollectionRowBytes];
};

// What the screen takes from the game data: the widget colour blocks of the grid (A) and of the
// view (B), on the scripts' 0..128 scale; the sprites' colour block and the text colour C; the
// view's text colour (its alpha comes from the row's place); the labels, digits and placeholders
// of the information line; which cell draw serves unseen (0) and seen (1) cells; each cell's bar
// offset; and the item pictures' name format (taking the picture number - 1).
struct EngbCollectionData {
    int32_t widget_grid[16], widget_view[16];
    int32_t sprite_colours[16];
    int32_t colour_c[4];
    int32_t text_colour[4];
    const char* labels[2];
    const char* digits[10];
    const char* placeholder_title;
    const char* placeholder_name;
    uint8_t cell_draw[2];
    uint8_t bar_offsets[kCollectionItems];
    const char* picture_format;
    int32_t cursor_frame[4];   // the grid cursor's frame in UI texture 0: left, top, right, bottom
};
extern const EngbCollectionData engb_collection_embedded;
const EngbCollectionData& engb_collection_data();

extern BCollection engb_collection;

// A little-endian 16-bit field of the data file, and an item record's fields: its group, picture
// number, overlay count and text row count.
inline int16_t engb_collection_i16(const uint8_t* p) { return (int16_t)(p[0] | p[1] << 8); }
inline int16_t engb_collection_item_group(const uint8_t* item) { return engb_collection_i16(item); }
inline int16_t engb_collection_item_picture(const uint8_t* item) { return engb_collection_i16(item + 2); }
inline int16_t engb_collection_item_overlays(const uint8_t* item) { return engb_collection_i16(item + 4); }
inline int16_t engb_collection_item_rows(const uint8_t* item) { return engb_collection_i16(item + 6); }

// Why a collection data file cannot be taken (its entry table, an item record, its overlays, its
// name or one of its text rows leaves the file, a row is longer than 63 bytes, or an item has
// more than 128 rows or a negative count), or null.
const char* engb_part_collection_problem(const void* file, uint32_t size);

void engb_part_collection_construct();
void engb_part_collection_dtor();
void engb_part_collection_set_return(int32_t screen);

int32_t engb_part_collection_cell_index(int32_t column, int32_t row);
int32_t engb_part_collection_unlocked_by_id(int32_t id);
void engb_part_collection_set_unlocked(int32_t id, int32_t value);
int32_t engb_part_collection_unlocked(int32_t index);
int32_t engb_part_collection_seen(int32_t index);
void engb_part_collection_set_seen(int32_t index, int32_t value);
// The entry's id, 0 outside the file's entries.
int32_t engb_part_collection_entry_id(int32_t index);
const uint8_t* engb_part_collection_item_data(int32_t index);
const uint8_t* engb_part_collection_find_item(int32_t id);
// The item's name as stored (bit-inverted, zero-ended), or null.
const char* engb_part_collection_item_text(int32_t id);
// The unlock flags set (2000..2199), and the completion percent they make: count * 100 / 200,
// raised to 1 when any is set.
int32_t engb_part_collection_count();
int32_t engb_part_collection_percent();

void engb_part_collection_open_item(int32_t index);
void engb_part_collection_decode_rows();
void engb_part_collection_load_picture();

// The grid (state 1).
void engb_part_collection_build_grid();
void engb_part_collection_cell_pos(int32_t column, int32_t row, int32_t* x, int32_t* y);
void engb_part_collection_grid_open();
void engb_part_collection_grid_input();
void engb_part_collection_grid_close();
void engb_part_collection_grid_draw();
void engb_part_collection_draw_info();
void engb_part_collection_draw_digit(int32_t* pen_x, int32_t y, int32_t digit, int32_t style);
void engb_part_collection_draw_cell_a(int32_t x, int32_t y, int32_t z, int32_t spare, int32_t size, int32_t offset,
                                      const int32_t* colours);
void engb_part_collection_draw_cell_b(int32_t x, int32_t y, int32_t z, int32_t spare, int32_t size, int32_t offset,
                                      const int32_t* colours);

// The item view (state 2).
void engb_part_collection_view_open();
void engb_part_collection_view_input();
void engb_part_collection_view_close();
void engb_part_collection_view_draw();
void engb_part_collection_draw_row(int32_t x, int32_t y, int32_t z, const char* text, int32_t style, int32_t layer,
                                   const int32_t* colour);
// The alpha of a text row drawn at y: 0 at 103, rising to 255 at 128, falling again from 204.
int32_t engb_part_collection_row_alpha(int32_t y);

// The extras table's caption of a group, which the item's title is (an empty text without it).
void engb_part_extras_entry_name(int32_t group, char* buffer);
