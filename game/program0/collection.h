// The collection screen (modes 500 and 501) and its list: a grid of 200 entries whose unlock
// flags show their icons, the completion count, an info line, and a detail view of an unlocked
// entry with its picture strips and scrolled text. The list file is checked whole when it is
// loaded; a bad file is refused with a log line and the grid shows no entry. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/handles.h"

constexpr int32_t kCollectionEntries = 200;
constexpr int32_t kCollectionRecordHead = 72;   // scenario key, picture, counts, 64-byte title
constexpr int32_t kCollectionStrip = 20;

struct CollectionState {
    uint8_t state;       // 0 set-up, 1 grid, 2 detail view, 4 picture load
    uint8_t step;
    uint8_t exit_step;
    uint8_t spare;
    int32_t return_mode;
    int32_t counter;
    int32_t chosen;
    int32_t load_status;
    RefHandle picture;
    int16_t cursor_x, cursor_y;
    int16_t scroll, max_scroll;
    RefHandle background;
    void* picture_data;
    uint32_t picture_size;
    int32_t saved_word;
    // The list: the checked file (null when none or refused) and its entry count.
    uint8_t* list;
    uint32_t list_size;
    int32_t count;
    // The chosen entry: its record, first strip (null when none) and text.
    const uint8_t* record;
    const uint8_t* strips;
    const uint8_t* text;
};

// Why the list file is refused, or null when it is sound: every entry's record, strips and text
// lines lie inside the file, titles and lines end inside the file and within 255 bytes.
const char* mode_collection_list_fault(const uint8_t* data, uint32_t size);

int32_t mode_collection_cell_index(int32_t column, int32_t row);
void mode_collection_cell_pos(int32_t column, int32_t row, int32_t* x, int32_t* y);
bool mode_collection_unlocked(int32_t i);
bool mode_collection_seen(int32_t i);
void mode_collection_set_seen(int32_t i, int32_t value);
const uint8_t* mode_collection_record(int32_t i);   // null outside the list
void mode_collection_select(int32_t i);
void mode_collection_draw_info();
void mode_collection_draw_digit(int32_t* x, int32_t* y, int32_t digit, int32_t style);
