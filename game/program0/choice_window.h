// The choice window: the script's one input dialog, a slot form (up to three slots in up to three
// lines of text, each slot picking one available item of its list) or a point pick (a cursor over
// up to 64 screen points). Main thread only.
#pragma once

#include <cstdint>

struct ModeChoiceSlot {
    const uint8_t* items;   // 16-bit little-endian, in the program image (loaded while the window is open)
    int32_t count;
};

struct ModeChoicePoint {
    int16_t x, y, value;
};

struct ModeChoiceWindow {
    uint8_t state;   // 0 idle, 1 slot form, 2 answered, 3 point pick
    uint8_t phase;
    uint16_t text[4][64];   // codes: characters, slot markers (low byte 1), icons (low byte 2), 10, 0
    int8_t row, column;
    int8_t point_cursor, slot_cursor;
    uint16_t slot_choice[3];
    int16_t list_cursor;
    int32_t input[16];
    ModeChoiceSlot slots[4];
    int16_t slot_count;
    int16_t point_count;
    ModeChoicePoint points[64];
    int32_t origin_x, origin_y;
};

extern ModeChoiceWindow mode_choice_window;
