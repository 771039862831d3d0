// Engine B's script system: the loaded programs, the ten script contexts with their wait state,
// flags, registers, button words, choice items and text attribute stacks, and the history ring of
// shown pages. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct BChoiceItem {
    int16_t x, y;           // where the pointer is drawn for the item
    int16_t end_x, end_y;
    int16_t flag_id;        // marks the item as chosen before
    uint8_t cost;           // price in variable 8; 0 is free
    uint8_t disabled;
};
static_assert(sizeof(BChoiceItem) == 12);

struct BScriptContext {
    uint8_t mode;           // 0 idle, 1 run, 2..42 wait modes
    uint8_t sub_step, sub_step_b, sub_step_c;
    uint32_t entry;         // 0: no script attached
    uint32_t start;         // the entry's code offset in the program image
    int32_t page_count;
    int32_t pos;            // offset of the current byte from start
    uint64_t flags;
    int32_t args[4];
    int32_t scratch[16];    // button words of this frame
    uint16_t wait_count, wait_limit;
    BChoiceItem items[8];
    int8_t item_index;
    uint8_t item_count;
    uint8_t item_param;
    uint16_t char_wait;     // 2 after a reset
    uint8_t style_stack[256];
    int8_t size_stack[256];
    int16_t stack_depth;
    int16_t cmp_word;
    int16_t item_arg;
    char popup_text[128];
    int16_t marker_x, marker_y;
    const uint8_t* choice_list;
    uint8_t choice_count, choice_var;
    int8_t choice_cursor, choice_scroll;
    int16_t pos_a, pos_b;
    int16_t idle_frames;
};

constexpr int kScriptContexts = 10, kHistoryRecords = 16384;

struct BScriptHistory {
    uint8_t saved_mode[4];
    const uint8_t* saved_cursor;
    int32_t ids[kHistoryRecords];
    uint8_t pages[kHistoryRecords];
    int16_t head, tail;
    int16_t view;
    int32_t cur_entry;
    uint8_t cur_page;
};

struct BScriptSystem {
    uint8_t* program;       // the selected program image
    uint8_t* programs[2];   // heap blocks owned by the system
    BScriptContext ctx[kScriptContexts];
    uint8_t phase, step, phase_aux[2];
    BScriptHistory history;
};

extern BScriptSystem bscr_system;
