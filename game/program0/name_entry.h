// The name entry screen (modes 400 and 401): a name of up to 15 characters composed from five
// character pages (three of characters, the category labels and the open category) and stored in
// a name slot of the game bank. Main thread only.
#pragma once

#include <cstdint>

#include "game/foundation/handles.h"

struct ModeNameEntry {
    uint8_t state, step, page, timer;
    int16_t name_slot;
    int16_t max_len;
    uint16_t chars[64];   // lead byte low, second byte high; 0 an empty position
    int32_t col, row;
    int32_t saved_col, saved_row;
    int32_t top_row, first_row, last_row, row_total;
    int32_t return_mode;
    int16_t name_pos;
    int8_t category;
    uint16_t cell_char;   // the highlighted cell's character, recorded by the drawing
    char title[256];
    char default_name[128];
    uint8_t cancelled;
    uint8_t option_a, option_b;
    uint8_t cancel_allowed, default_allowed;
    RefHandle picture;
};

// A category of page 4: its character count and its 3-byte cells.
struct NameEntryCategory {
    const int32_t* count;
    const char* cells;
};
static_assert(sizeof(NameEntryCategory) == 16);
constexpr int kNameCategories = 46;

extern ModeNameEntry mode_name_entry;

// The rows of page 4 before category k, and a category's rows (15 characters a row).
int32_t mode_name_entry_first_row(int32_t k);
int32_t mode_name_entry_rows(int32_t k);
// What the screen draws: the title and name, and the editing screen with its page.
void mode_name_entry_draw_name();
// taking: its keys act (else grey, as under its questions).
void mode_name_entry_draw_editing(bool taking = true);
void mode_name_entry_draw_page();
