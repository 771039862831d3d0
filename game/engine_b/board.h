// The board screen (screens 700 and 701): a 480 x 272 view onto a larger board of flag-gated
// pictures, slots that take one entry of a list, text pages and a mini-map. Its records, the
// board data file's layout and checks, the derived lists, the camera and the input seam that tests
// replace. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/handles.h"

constexpr int kBoardObjects = 64, kBoardSlots = 64, kBoardLists = 32, kBoardListEntries = 128;
constexpr int32_t kBoardObjectBase = 300;   // the Engine B objects the board places: 300..363

// The board screen's record, stored whole in the save image.
struct BBoardScreen {
    uint8_t state;        // 0 opening, 1 running, 2 closing
    uint8_t sub;          // running: the sub-screen; opening and closing: the step
    uint8_t list_step;
    uint8_t spare;
    int32_t return_screen;
    int32_t timer;
    int16_t close_mode;   // 0: button 6 closes, 1: button 4
    int16_t fade;
    int16_t map_id;
    int16_t slot_cursor;
    int16_t cursor_x, cursor_y, cursor_from_x, cursor_from_y, cursor_to_x, cursor_to_y;
    int16_t cursor_step, cursor_frames;
    int16_t list_index, list_row;
    int16_t object_cursor;
    int16_t scroll_x, scroll_y, scroll_from_x, scroll_from_y, scroll_to_x, scroll_to_y;
    int16_t scroll_step, scroll_frames;
    int8_t zoom, zoom_from, zoom_to, zoom_step, zoom_frames;
    uint8_t reserved;
    int32_t choices[kBoardSlots];
};
static_assert(sizeof(BBoardScreen) == 320);
static_assert(offsetof(BBoardScreen, return_screen) == 4 && offsetof(BBoardScreen, close_mode) == 12);
static_assert(offsetof(BBoardScreen, map_id) == 16 && offsetof(BBoardScreen, cursor_x) == 20);
static_assert(offsetof(BBoardScreen, list_index) == 36 && offsetof(BBoardScreen, scroll_x) == 42);
static_assert(offsetof(BBoardScreen, zoom) == 58 && offsetof(BBoardScreen, choices) == 64);

// The open map over the loaded data file.
struct BBoardMap {
    uint8_t* data;              // owned block of the game heaps
    const uint8_t* table;       // the map table: the same block
    uint32_t size;
    int32_t map_id;
    uint8_t object_states[kBoardObjects];
    const uint8_t* header;      // the open map's header, null while none is open
    int32_t label_colour[4];
    uint8_t reveal_lines;
};

// What an evaluation derives from the flag bank.
struct BBoardDerived {
    int32_t slots[kBoardSlots];
    int32_t slot_count;
    int32_t objects[kBoardObjects];
    int32_t object_count;
    int32_t positions[kBoardLists][kBoardListEntries];
    int32_t ids[kBoardLists][kBoardListEntries];
    int32_t counts[kBoardLists];
    uint8_t slot_on_screen[kBoardSlots];
    uint8_t object_on_screen[kBoardObjects];
    int32_t list0_width;
};

extern BBoardScreen engb_board_screen;
extern BBoardMap engb_board_map;
extern BBoardDerived engb_board_lists;
extern RefHandle engb_board_tiles, engb_board_overlay;

// The pad and sound seam: the game's pad 0 and interface sounds unless a test sets its own.
struct EngbBoardInput {
    int32_t (*state)(int32_t button);   // 0 up, 1 repeating or held, 2 pressed
    bool (*held)(int32_t button);
    int32_t (*stick)(int32_t axis);     // stick 0 x, y, stick 1 x, y of pad 0
    void (*sound)(int32_t id);          // interface sound 1, 4, 5, 10 or 30
};
void engb_board_input_set(const EngbBoardInput* input);
const EngbBoardInput& engb_board_input();

// ---------------------------------------------------------------------------------------------
// The data file: {i32 count; {i32 id, i32 header offset}[count]}; a header {u16 width, height,
// first and last list flag; u8 objects, slots, pages, lists, selectors; 3; u32 offsets[...]}.

// Why a board data file cannot be taken (a count, an offset, a record or a page line that leaves
// the file, or more records than the board holds), or null.
const char* engb_board_problem(const void* file, uint32_t size);

struct BBoardCounts {
    int32_t objects, slots, pages, lists, selectors;
};
BBoardCounts engb_board_counts(const uint8_t* header);
uint16_t engb_board_width();
uint16_t engb_board_height();
const uint8_t* engb_board_find_map(int32_t id);
// Records of the open map by position; pages, lists and selectors outside their count give the
// first record of the kind (null when the map has none).
const uint8_t* engb_board_object(int32_t i);
const uint8_t* engb_board_slot(int32_t i);
const uint8_t* engb_board_page(int32_t i);
const uint8_t* engb_board_list(int32_t i);
const uint8_t* engb_board_selector(int32_t i);
const uint8_t* engb_board_find_list(int32_t id);
const uint8_t* engb_board_find_page(int32_t key);
const uint8_t* engb_board_find_selector(int32_t key);
// The page a selector chooses now, or null when every entry's flag is set.
const uint8_t* engb_board_selector_page(const uint8_t* selector);
bool engb_board_object_condition(const uint8_t* object);
bool engb_board_slot_condition(const uint8_t* slot);

inline int16_t engb_board_i16(const uint8_t* p) { return (int16_t)(p[0] | p[1] << 8); }
inline uint16_t engb_board_u16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

void engb_board_open_map(int32_t id);
void engb_board_evaluate();
void engb_board_hide_objects();

// ---------------------------------------------------------------------------------------------
// Script operations and saving

void engb_board_set_return_screen(int32_t screen);
void engb_board_set_close_mode(int16_t mode);
void engb_board_set_fade(int16_t flag);
void engb_board_set_choice(int32_t index, int32_t id);
int32_t engb_board_get_choice(int32_t index);
int32_t engb_board_set_choice_by_key(int32_t key, int32_t id);   // the slot's index, -1 for none
int32_t engb_board_get_choice_by_key(int32_t key);
void engb_board_clear_choices();
void engb_board_set_layer_mode(int32_t value);
// The board behind the running scripts (drawn each frame with argument 1) while the operand's bit 0
// is set; a non-zero operand evaluates the board, zero hides its objects.
void engb_board_show_behind(int32_t operand);
extern uint8_t engb_board_behind_script;

// ---------------------------------------------------------------------------------------------
// Camera, map view and browsing

void engb_board_cursor_move(int32_t x, int32_t y, int32_t frames);
void engb_board_scroll_to(int32_t x, int32_t y, int32_t frames);
void engb_board_zoom_to(int32_t zoom, int32_t frames);
void engb_board_focus(int32_t ax, int32_t ay, int32_t cx, int32_t cy);
void engb_board_clamp_scroll();
int32_t engb_board_hit_slot(int32_t x, int32_t y);
int32_t engb_board_hit_object(int32_t x, int32_t y);
// Mode 0: the zoom tween's step, true when it ran. Mode 1: the zoom-following scroll, clamped
// unless the argument is 1.
bool engb_board_zoom_step(int32_t mode, int32_t argument);
void engb_board_camera_step(int32_t argument);
int32_t engb_board_stick_value(int32_t raw);
void engb_board_screen_point(int32_t px, int32_t py, int32_t* x, int32_t* y);
// A length on the board as the current zoom shows it.
inline int32_t engb_board_scaled(int32_t v) { return (100 - engb_board_screen.zoom) * v / 100; }
void engb_board_bring_slot(int32_t slot);
void engb_board_bring_object(int32_t object, bool browsing);
void engb_board_draw_top_hints(const char* left, const char* right, bool left_on = true, bool right_on = true);
void engb_board_draw_switch_hint(const char* label);
void engb_board_label(int32_t x, int32_t y, const char* text, int32_t step, const int32_t* colour);
void engb_board_key_hint(int32_t style, int32_t x, int32_t y, const char* label, const int32_t* colour);

void engb_board_map_view(const int32_t* slots, int32_t n, const int32_t* objects, int32_t m);
void engb_board_slot_browse(const int32_t* slots, int32_t n, const int32_t* objects, int32_t m);
void engb_board_slot_choose(BBoardDerived* lists);
void engb_board_object_browse(const int32_t* objects, int32_t m);
void engb_board_list0_browse();
void engb_board_draw_list(const int32_t* ids, int32_t count, int32_t index, int32_t row, int32_t width_mode,
                          int32_t six_rows);
void engb_board_draw_entry_note(const uint8_t* list, int32_t position);
void engb_board_draw_selector_page(const uint8_t* selector);
void engb_board_draw_page(const uint8_t* page);
// The widest of the list's texts, at least 120.
int32_t engb_board_list_width(const int32_t* ids, int32_t count);
// The interface sound through the seam.
void engb_board_sound(int32_t id);

// Drawing.
void engb_board_draw_background();
void engb_board_draw_minimap(const uint8_t* visible, int32_t argument);
// Places the board's pictures; under_bars: the key bars stand, and a picture is cut to the rows
// between them.
void engb_board_place_objects(bool under_bars);
void engb_board_draw_slots(const uint8_t* visible);
// Half the width of slot i's box as the map draws it (its label's width and margins), 0 for none.
int32_t engb_board_slot_half_width(int32_t i);
