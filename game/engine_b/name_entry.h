// Engine B's name entry screen (screens 400 and 401): a name of up to 15 one- or two-byte
// characters typed on four keyboard pages (two 9 x 10 grids, an 8 x 10 grid and 46 character groups
// picked from a list) and stored into a name slot, with confirm and cancel popups. Main thread only.
#pragma once

#include <cstdint>

struct BNameEntry {
    uint8_t state;   // 0 opening, 1 input, 2 confirm popup, 3 cancel popup, 4 closing
    uint8_t step;
    uint8_t page_kind;   // 0, 1 grids, 2 the wide grid, 3 the groups
    uint8_t frames;
    uint16_t slot;
    int16_t max_length;   // 1..15
    uint16_t cells[64];   // lead byte low, trail byte high; 0 empty
    int32_t key_x, key_y;
    int32_t return_screen;
    int16_t cursor;
    uint16_t current;   // the highlighted key's character, set by the page's drawing
    char caption[256];
    char default_name[128];
    int8_t tab;
    uint8_t cancelled;
    uint8_t tab_enabled[4];
    uint8_t cancel_allowed, default_allowed;
    uint8_t group_mode, group, group_rows, first_row;
    uint8_t end_index;
};
extern BNameEntry engb_name_entry;

constexpr int32_t kNameGroups = 46, kNameGroupListRows = 5, kNameGroupColumns = 15, kNameGroupVisible = 6;

// Where the screen reads its buttons and plays its fixed sounds; tests set their own (null: the
// game's pad and the active sound group).
struct EngbNameInput {
    int32_t (*button)(int32_t button);   // non-zero: pressed or repeating
    void (*sound)(int32_t id);           // 1, 2, 4, 5 or 10
};
void engb_name_entry_input_set(const EngbNameInput* input);
int32_t engb_name_button(int32_t button);
void engb_name_sound(int32_t id);
// Interface sound 1, 2, 4, 5, 10 or 30 on the active sound group (anything else plays 10).
void engb_ui_sound(int32_t id);

void engb_name_entry_init();
void engb_name_entry_enter();
void engb_name_entry_update();
int32_t engb_name_entry_begin(uint16_t slot);
int32_t engb_name_entry_set_caption(const char* text);
int32_t engb_name_entry_set_max_length(int32_t n);
void engb_name_entry_set_default_name(const char* text);
void engb_name_entry_set_return_screen(int32_t screen);
void engb_name_entry_enable_tab2(int32_t v);
void engb_name_entry_enable_tab3(int32_t v);
void engb_name_entry_allow_cancel(int32_t v);
void engb_name_entry_allow_default(int32_t v);
int32_t engb_name_entry_was_cancelled();
void engb_name_entry_put_char();

// The pages: key handlers (pass 0 limits the cursor, pass 1 also presses the key) and drawing.
void engb_name_entry_grid_keys(int32_t pass);
void engb_name_entry_wide_keys(int32_t pass);
void engb_name_entry_group_keys(int32_t pass);
void engb_name_entry_draw();
void engb_name_entry_draw_grid();
void engb_name_entry_draw_wide();
void engb_name_entry_draw_groups();
void engb_name_entry_draw_summary();
// The name's keys (icons, hints, tabs, key row) without its caption, cells and lines.
void engb_name_entry_draw_keys();
// While set, the keys and the pages are drawn faint: they do nothing under a question.
// Under a question the page goes faint over kEngbNameDim frames: dimmed, its frames so far (0: lit).
constexpr int32_t kEngbNameDim = 8;
void engb_name_entry_set_faint(int32_t dimmed);
void engb_name_entry_draw_lines();
// The group a cell of the group list stands for, -1 for a blank cell.
int32_t engb_name_group_of_cell(int32_t cell);
