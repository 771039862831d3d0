// Engine C's chart scene (scene 12): a chart page larger than the 480 x 272 view, scrolled and
// zoomed, with flag-gated objects and labels, a free cursor, choice lists per label and snapshots
// kept in the system bank. Its state, the chart data block and its look-ups, flags and label
// choices, view geometry, hit tests, snapshots, the view switch, the operations scripts and other
// scenes call, and the per-frame handler with its modes. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/handles.h"

// ---------------------------------------------------------------------------------------------
// The chart data block (little-endian, used in place once it has been checked)

struct CChartData;   // {i32 page count n; n x {i32 page id, u32 offset}}
// Records sit at any byte offset: one-byte packing lets them be read in place.
#pragma pack(push, 1)
struct CChartPage {
    uint16_t width, height;
    uint16_t flag_first, flag_last;
    uint8_t counts[5];   // objects, labels, texts, menus, captions
    uint8_t unused13[3];
    // then the offset table: one u32 per record, the arrays one after another
};
struct CChartObject {
    int16_t part_id, image, x, y, depth, width, height;
    uint8_t unused14[8];
    uint8_t mirror_x, mirror_y;
    uint8_t unused24[2];
    uint8_t on_map;     // 1: on the picture
    uint8_t caption;    // selection key: 0 not selectable
    uint8_t require, forbid;
    // then require + forbid u16 flag ids
};
struct CChartLabel {
    uint8_t unused0[2];
    int16_t x, y, depth;
    uint8_t key, style, require, forbid, menu, on_map;
    // then require + forbid u16 flag ids
};
struct CChartText {
    uint16_t key, lines;   // then the lines, each an inverted string with its terminator
};
struct CChartMenuItem {
    uint8_t header[4];   // item 0: {menu key, item count}
    uint16_t flag;
    uint8_t mark_first, mark_second;
    uint8_t text[42];    // inverted, terminated inside
};
struct CChartMenu {
    CChartMenuItem items[1];   // item count of them (at least the header)
};
struct CChartCaption {
    uint16_t key, pairs;   // then pairs x {u16 flag id (0 always), u16 text key}
};
#pragma pack(pop)
static_assert(sizeof(CChartPage) == 16 && sizeof(CChartObject) == 30 && sizeof(CChartLabel) == 14 &&
              sizeof(CChartMenuItem) == 50 && sizeof(CChartText) == 4 && sizeof(CChartCaption) == 4);

enum : int { kChartObjects = 0, kChartLabels, kChartTexts, kChartMenus, kChartCaptions };
constexpr int kChartMaxObjects = 128, kChartMaxLabels = 64, kChartMaxMenuItems = 64;

// What is wrong with a chart data block of size bytes (counts, offsets, records and strings inside
// the block), or null when it can be used in place.
const char* cscene_chart_data_problem(const uint8_t* block, uint64_t size);

uint16_t cscene_read_u16le(const uint8_t* p);
const CChartPage* cscene_chart_find_page(int32_t id);
const CChartPage* cscene_chart_page_at(int32_t k);
// Records by position; objects and labels are null outside their counts, texts, menus and captions
// fall back to record 0 (null when the array is empty).
const CChartObject* cscene_chart_object_at(const CChartPage* page, int32_t i);
const CChartLabel* cscene_chart_label_at(const CChartPage* page, int32_t i);
const CChartText* cscene_chart_text_at(const CChartPage* page, int32_t i);
const CChartMenu* cscene_chart_menu_at(const CChartPage* page, int32_t i);
const CChartCaption* cscene_chart_caption_at(const CChartPage* page, int32_t i);
const CChartMenu* cscene_find_entry_by_key(const CChartPage* page, int32_t key);
const CChartText* cscene_chart_find_text(const CChartPage* page, int32_t key);
const CChartCaption* cscene_chart_find_caption(const CChartPage* page, int32_t key);
inline const uint8_t* cscene_chart_object_flags(const CChartObject* o) { return (const uint8_t*)o + 30; }
inline const uint8_t* cscene_chart_label_flags(const CChartLabel* l) { return (const uint8_t*)l + 14; }
inline int32_t cscene_chart_menu_count(const CChartMenu* m) { return m->items[0].header[1]; }

// ---------------------------------------------------------------------------------------------
// The scene's state

struct CChartState {
    // Resources.
    RefHandle texture_a;   // the backdrop
    RefHandle texture_b;   // the marks sheet
    // Data and page.
    struct Data {
        uint8_t* data;
        const uint8_t* directory;
        int32_t page_id_loaded;
        uint8_t object_shown[kChartMaxObjects];
        const CChartPage* page;
        uint8_t highlight_colour[4];
        uint8_t wait_return_minor;
        int8_t reveal_count;
    } d;
    // Step and view.
    struct View {
        uint8_t major_step, minor_step, list_delay, spare_step;
        int32_t return_scene;
        int32_t timer;
        uint8_t view_mode;   // 0 live, 1 snapshot view
        uint8_t snapshot_slot;
        uint8_t mode_lock;
        int32_t entry_arg;
        int16_t exit_variant;
        int16_t fade_enabled;
        int16_t page_no;
        int16_t label_sel;
        float cursor_x, cursor_y;
        float glide_from_x, glide_from_y, glide_to_x, glide_to_y;
        int16_t glide_step, glide_total;
        int16_t list_index, list_row;
        int16_t object_sel;
        float view_x, view_y;
        float scroll_from_x, scroll_from_y, scroll_to_x, scroll_to_y;
        int16_t scroll_step, scroll_total;
        float zoom;
        float zoom_from, zoom_to;
        uint8_t zoom_step, zoom_total;
        uint8_t spare;
        float scaled_w, view_min_x, view_max_x_edge, scaled_h, view_min_y, view_max_y_edge;
        int32_t label_choice[kChartMaxLabels];
    } v;
    int32_t ticker;
};
extern CChartState cscene_chart;

// Takes the block (a game-heap block of size bytes) for number n; n < 0 leaves the block to the
// caller. A block that fails its check is logged and freed, and no data is loaded.
void cscene_chart_load_data(int32_t n, void* block, uint64_t size);
void cscene_chart_use_directory();
void cscene_chart_unload();
void cscene_chart_reset();
void cscene_chart_set_texture_a(const char* name, void* block, uint64_t size);
void cscene_chart_set_texture_b(const char* name, void* block, uint64_t size);
void cscene_chart_set_switches(int32_t value);
void cscene_chart_hide_objects();

// Flags and label choices.
int32_t cscene_test_flag(int32_t id);
int32_t cscene_chart_bank_test(const uint8_t* bank, int32_t id);
void cscene_chart_bank_set(uint8_t* bank, int32_t id, int32_t value);
int32_t cscene_chart_own_flag_get(int32_t id);
void cscene_chart_own_flag_set(int32_t id, int32_t value);
// Whether every required flag of the list is set and no forbidden one is.
bool cscene_chart_flags_allow(const uint8_t* ids, int32_t require, int32_t forbid);
void cscene_chart_set_choice(int32_t i, int32_t value);
int32_t cscene_chart_get_choice(int32_t i);
void cscene_chart_set_choice_by_key(int32_t key, int32_t value);
int32_t cscene_chart_get_choice_by_key(int32_t key);
void cscene_chart_clear_choices();
void cscene_chart_prune_choices();

// View geometry.
void cscene_chart_bounds_update();
void cscene_chart_load_page(int32_t id);
int32_t cscene_chart_clamp_view_x(int32_t x);
int32_t cscene_chart_clamp_view_y(int32_t y);
int32_t cscene_chart_scroll_to(int32_t x, int32_t y, int32_t frames);
int32_t cscene_chart_scroll_to_point(int32_t x, int32_t y, int32_t frames);
int32_t cscene_chart_zoom_to(int32_t z, int32_t frames);
int32_t cscene_chart_glide_to(int32_t x, int32_t y, int32_t frames);
void cscene_chart_stop_scroll();
void cscene_chart_stop_glide();

// Hit tests in view coordinates: the first label or object position under the point, or -1.
int32_t cscene_chart_hit_label(int32_t x, int32_t y);
// The width of label i's box at the view's zoom: its empty slot, or its word and a margin each side.
float cscene_chart_label_box_width(int32_t i);
constexpr float kChartLabelMargin = 6.0f;   // at 100 %
// The keys of a step that takes none (the fades in and out, the view switch): shown, unlit.
constexpr uint8_t kChartKeysUnlit[4] = {128, 128, 128, 255};
// A pointer stands beside its item: a framed box's line lies in the 3 units outside its box, and
// the pointer's tip stops a gap short of it. The cursor's wedge stands in the lowest rows of its
// cell, its middle this lift above the cursor's point.
constexpr float kChartFrameLine = 3.0f, kChartPointerGap = 3.0f, kChartCursorLift = 3.0f;
// The cursor's point that puts its tip beside label i's box, pointing at its middle, with the view
// at (view_x, view_y).
void cscene_chart_point_beside_label(int32_t i, float view_x, float view_y, float* x, float* y);
int32_t cscene_chart_hit_object(int32_t x, int32_t y);

// Snapshots: 16 slots of 336 bytes in the system bank, and one copy in the game bank.
void cscene_chart_snapshot_save(int32_t slot);
void cscene_chart_state_store();
void cscene_chart_state_restore();
int32_t cscene_chart_enter_snapshot_view(int32_t slot);
// Label position i's choice in snapshot slot s (0 outside the slots).
int32_t cscene_chart_snapshot_choice(int32_t slot, int32_t i);
void cscene_chart_switch_view(int32_t slot);

// Setters for scripts and other scenes.
int32_t cscene_chart_set_fade(int32_t value);
int32_t cscene_chart_set_return_scene(int32_t id);
int32_t cscene_chart_set_exit_variant(int32_t value);
int32_t cscene_chart_get_exit_variant();

// A float to a signed 32-bit integer toward zero: 0 for NaN, saturated at the limits.
int32_t chart_trunc(float v);

// The handler and its modes.
void cscene_chart_step(int32_t step);
// Whether A in the label browse takes the label to its choices: a label shows and the page has a
// flag of its range raised.
bool cscene_chart_label_take_ok();
int32_t cscene_chart_stick_step_x();
int32_t cscene_chart_stick_step_y();
int32_t cscene_chart_stick1_step_x();
int32_t cscene_chart_stick1_step_y();

// What the handler draws and plays through: the screen draw, the choice list, the menu item line,
// the caption, the interface windows and texts, and the interface sounds by number. The default
// table is the real one; tests record the calls.
struct CChartOps {
    void (*screen_draw)(int32_t v);
    void (*list_draw)(const int32_t* flags, int32_t count, int32_t index, int32_t row);
    void (*menu_item_draw)(const CChartMenu* menu, int32_t item);
    void (*caption_draw)(const CChartCaption* caption);
    void (*window_draw)(int32_t kind, int32_t x, int32_t y, int32_t depth, int32_t step, const uint8_t* colour,
                        int32_t last);
    void (*text_draw)(int32_t x, int32_t y, int32_t depth, const char* text, int32_t row, int32_t step,
                      const uint8_t* colour, int32_t fixed);
    void (*sound)(int32_t number);   // 1, 4, 5, 10, 30
};
const CChartOps* cscene_chart_default_ops();
void cscene_chart_ops_set(const CChartOps* ops);   // null: the default table

// The chart screen: one frame of it, from the handler (0) or from a script running over it (1).
// It steps the zoom and scroll, places the objects (a script call also shows and hides them by
// their flags), draws the backdrop, the minimap (handler calls), the labels and the overlays, and
// advances the ticker. Nothing without a page.
void cscene_screen_draw(int32_t from_script);
// Object i's visibility by its flags: shows or hides it when that changed.
void cscene_chart_update_shown(int32_t i, const CChartObject* o);
void cscene_chart_draw_minimap();
void cscene_chart_draw_labels();
void cscene_chart_draw_overlays(int32_t from_script);
// Choice mark kind 0..2 (any other kind: the last row) from the marks sheet, centred on (x, y).
void cscene_chart_mark_draw(int32_t kind, int32_t x, int32_t y, int32_t depth, int32_t size, const uint8_t* colour,
                            int32_t mode);
// The flag pair of the chart number: whether A and B test set (neither outside the table).
void cscene_chart_pair_flags(int32_t* a, int32_t* b);

// The panels of the handler's interactive modes (a choice list with its item line, an object's
// caption, the page's list) fade in over kChartPanelFrames from their mode's first frame: the
// share of full alpha they stand at (1 before the handler runs); and a colour at a share of its
// alpha.
constexpr int32_t kChartPanelFrames = 8;
float cscene_chart_panel_share();
// The interactive mode the panel's mode was entered from (255: none, or no panel's mode).
int32_t cscene_chart_panel_from();
// The panel's mode the interactive mode was entered from, its panel fading out over the mode's
// first kChartPanelFrames (255: none).
int32_t cscene_chart_panel_closed();
void cscene_chart_colour_at(const uint8_t* colour, float share, uint8_t* out);

// The choice list of text ids (selected position index on screen row row), the menu item line,
// and an object's caption (the text box of its first pair whose flag is 0 or clear).
void cscene_chart_list_draw(const int32_t* ids, int32_t count, int32_t index, int32_t row);
void cscene_chart_menu_item_draw(const CChartMenu* menu, int32_t item);
void cscene_chart_caption_draw(const CChartCaption* caption);

// Chart texts. The line draw takes a plain string of two-byte units (the codes 0x6C87 and 0x6D87
// stand for name slots 0 and 1) and returns the byte index it stopped at. The text box reveals one
// more line per call. The menu caption copies the text of the label's menu item with that flag id
// into dst (64 bytes) and shows it in a one-line window; nothing when there is no such item.
int32_t cscene_chart_text_draw(int32_t x, int32_t y, int32_t depth, const char* text, int32_t style, int32_t step,
                               const uint8_t* colour);
void cscene_chart_text_box_draw(const CChartText* text);
void cscene_chart_menu_caption_draw(char* dst, int32_t label, int32_t flag);

