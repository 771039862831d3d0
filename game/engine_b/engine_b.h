// Engine B, program 1 (game/engine_b/): the routines, records and globals its files call one
// another by, one name each, for its core (hooks, screen machine and part manager, banks, start-up
// loads, drawing and text), its script system (script/) and its parts and screens (parts/). Each
// file's own header lays out its records; every routine here is defined by the file that owns it.
// Coordinates are those of the 480 x 272 virtual screen; colours are four int32 (red, green, blue,
// alpha, the low byte of each counts) or blocks of sixteen (four corners). Main thread only.
//
// Shared with the other programs and kept under their names there: the game-wide scale pair
// screen_scale_x/_y (game/util/scaled_draw.h), the pending-load list (game/app/load_tasks.h), the
// task slots, sounds, effect handles and pad queries of game/util and game/pad, and the record
// list of the save-slot screens (game/engine_b/engb_list.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/handles.h"

struct BGameBank;
struct BSystemBank;
struct BSlotDirectory;
struct BSettings;
struct BPairTable;
struct BScriptContext;
struct BScriptSystem;
struct BSpriteRecord;
struct BDrawState;
struct BTextHeader;
struct BLayerSlot;
struct BLayerImage;
struct BWidget;
struct BWidgetImageSlot;
struct BPanel;
struct BObjectImage;
struct BObjectRecord;
struct BNumberSlot;
struct BLabelSlot;
struct BRecordList;
struct BListPick;
struct FxHandle;
struct LoadTask;
struct TaskSlot;

// A loaded file: a block of the game heaps and its size.
struct EngbBlock {
    void* data;
    uint32_t size;
};

// A sort record of the drawing passes: a depth key and what it orders.
struct EngbSortPair {
    int32_t key;
    void* item;
};

// The message band's alpha tween.
struct EngbBandTween {
    int32_t unused, from, to, step, frames;
};

// ---------------------------------------------------------------------------------------------
// Hooks, screen machine and part manager

constexpr int32_t kEngbScreenStart = 9000, kEngbScreenSave = 10, kEngbScreenTitle = 100;

extern uint8_t engb_ready;            // bit 0: the parts are set up and the late hook draws
extern int32_t engb_screen;           // entry N sets up its screen, N + 1 runs it
extern int32_t engb_load_state;       // 0 idle, 1 loads queued
extern uint8_t engb_started_mark;     // set by the title's entry, cleared by b_fini
extern uint8_t engb_layers_enabled;   // bit 0: layers are drawn
extern uint8_t engb_widgets_enabled;  // bit 0: widgets are stepped and drawn

void b_init();
void b_frame();
void b_late();
void b_fini();
bool b_load_step();
void engb_setup_all();
void engb_layers_release();
void engb_widgets_release();
void engb_panels_release();
void engb_layers_step();
void engb_panels_step();
void engb_widgets_step();
void engb_layers_draw_pass(int32_t pass);

void b_parts_init();
void b_parts_reset();
void b_parts_update();
bool engb_script_is_idle(int32_t context);
void engb_script_run_all();
// The whole file in a new block of the game heaps, or a null block when it is missing.
EngbBlock engb_load_file(const char* name);
void engb_object_table_reset();
void engb_ui_textures_release();
void engb_ui_texture_load(int32_t index, const char* name, void* block, uint32_t size);
void engb_picture_file_a(int32_t slot, const char* name, void* block, uint32_t size);
void engb_picture_file_b(int32_t slot, const char* name, void* block, uint32_t size);
void engb_font_install_forward(int32_t font, const EngbBlock files[5]);
void engb_ui_textures_reset();
void engb_movie_texture_load(const char* name, void* block, uint32_t size);
void engb_movie_release();

// ---------------------------------------------------------------------------------------------
// Banks

extern BGameBank* engb_game_bank;
extern BSystemBank* engb_system_bank;
extern BSlotDirectory* engb_slot_directory;
extern BSettings* engb_settings;
extern BPairTable* engb_pair_table;
extern int32_t engb_playtime_running;

int32_t engb_test_flag(int32_t id);
int32_t engb_test_flag_in(const BSystemBank* sys, const BGameBank* game, int32_t id);
void engb_set_flag(int32_t id, int32_t value);
void engb_set_flag_in(BSystemBank* sys, BGameBank* game, int32_t id, int32_t value);
void engb_raise_flag(int32_t id);
void engb_clear_flag(int32_t id);
int32_t engb_bit_test(const uint8_t* bytes, int32_t i);
void engb_bit_write(uint8_t* bytes, int32_t i, int32_t value);
int32_t engb_get_var(int32_t id);
void engb_set_var(int32_t id, int32_t value);
void engb_get_name(int32_t slot, char* buffer);
void engb_set_name(int32_t slot, const char* buffer);
int32_t engb_name_op(int32_t slot, const char* text);
int32_t engb_pair_index(int32_t group, uint8_t item);
int32_t engb_test_pair_flag(int32_t group, uint8_t item);
int32_t engb_test_pair_flag_in(const uint8_t* bits, int32_t group, uint8_t item);
void engb_set_pair_flag(int32_t group, uint8_t item, int32_t value);
void engb_set_pair_flag_in(uint8_t* bits, int32_t group, uint8_t item, int32_t value);
int32_t engb_pair_group_base(int32_t group);
float engb_pair_flag_percent(int32_t low, int32_t high);
// ranges: count pairs of [low, high].
float engb_pair_flag_percent_ranges(const uint8_t* bits, const int32_t* ranges, int32_t count);
void engb_system_bank_reset();
// Whether a pair table's block holds its entries, sorted; false with a log line.
bool engb_pair_table_check(const void* block, uint32_t size);
// Takes the block over; a table that fails the check is freed and the installed one kept.
void engb_pair_table_install(void* block, uint32_t size);
void engb_pair_table_release();
int32_t engb_count_marked();
void engb_apply_config();
void engb_playtime_tick();
void engb_set_word_a(int32_t value);

// ---------------------------------------------------------------------------------------------
// Start-up load steps

extern RefHandle engb_loading_texture;
extern TaskSlot* engb_loading_task;
// The three mounted file loaders the programs' start-ups build and the parts read through.
struct PkgLoader;
extern PkgLoader* pkg_fs_loader_1;
extern PkgLoader* pkg_fs_loader_2;
extern PkgLoader* pkg_fs_loader_3;

bool engb_step_mount_loaders(LoadTask* t);
bool engb_step_load_effects(LoadTask* t);
bool engb_step_prepare(LoadTask* t);
bool engb_step_load_fonts(LoadTask* t);
bool engb_step_wait_a(LoadTask* t);
bool engb_step_wait_b(LoadTask* t);
bool engb_step_pass(LoadTask* t);
bool engb_step_sound_bank(LoadTask* t);
bool engb_step_system_setup(LoadTask* t);
bool engb_step_wait_c(LoadTask* t);
bool engb_step_sound_defaults(LoadTask* t);
bool engb_step_wait_d(LoadTask* t);
bool engb_step_finish(LoadTask* t);
void engb_loading_indicator_start();
void engb_loading_indicator_stop();
void engb_loading_indicator_draw(TaskSlot* slot);

// ---------------------------------------------------------------------------------------------
// Save-slot list screens (over the record list of game/engine_b/engb_list.h)

void engb_list_step(BRecordList* list, int32_t mode, BSlotDirectory* directory, BListPick* result);
void engb_list_draw(BRecordList* list, BSlotDirectory* directory, const BSettings* settings);
// The list's keys as it chooses, drawn while it fades in (they act once it stands).
void engb_list_draw_keys(const BRecordList* list);
// Its keys as it chose, drawn while it fades out from a cancel (they no longer act).
void engb_list_draw_leaving(const BRecordList* list);
// The keys as the list stands while the job its answer started runs (they stay across it).
void engb_list_draw_waiting_keys(const BRecordList* list);

// ---------------------------------------------------------------------------------------------
// Scaled drawing

// Engine B's own factors from the virtual screen to output pixels.
extern float engb_screen_scale_x;
extern float engb_screen_scale_y;

void engb_fill_rect(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* colour);
void engb_draw_scaled_sprite_part(BSpriteRecord* r, bool uniform);
// A framed box's piece: its edges scaled each on its axis, its source by the horizontal factor.
void engb_draw_box_piece(BSpriteRecord* r);
void engb_draw_sprite_record(BSpriteRecord* r, int32_t flag);
void engb_draw_scaled_line_b(uint32_t colour, int32_t slot, float xa, float ya, float z, float xb, float yb);
void engb_line_draw(uint32_t colour, int32_t slot, int32_t value, float xa, float ya, float z, float xb, float yb);

// The whole game's scaled drawing, on the game-wide scale pair.
void engb_draw_scaled_sprite(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const RefHandle* texture,
                             const uint8_t* colour, bool uniform, int32_t mode, float left, float top, float width,
                             float height);
void engb_draw_scaled_sprite_b(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const uint8_t* colour);
void engb_draw_scaled_sprite_c(const RefHandle* texture, const uint8_t* colour, bool uniform, int32_t mode, float x,
                               float y, float z, float w, float h, float left, float top, float width, float height);
void engb_draw_scaled_sprite_d(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const RefHandle* texture,
                               const uint8_t* colour, int32_t offset, int32_t extra, float left, float top,
                               float width, float height, float angle);
void engb_draw_scaled_line(const uint8_t* colour, int32_t slot, float x0, float y0, float z, float x1, float y1);

// ---------------------------------------------------------------------------------------------
// Screen overlays and shake

void engb_screen_fx_clear();
void engb_screen_fx_reset();
void engb_screen_fx_draw();
void engb_overlay_a_enable(int32_t value);
void engb_shake_border_set(int32_t x, int32_t y);
void engb_shake_objects_set(int32_t x, int32_t y);
void engb_shake_task(TaskSlot* slot);
void engb_shake_stop();
void engb_shake_start(int32_t direction, int32_t amplitude, int32_t frames, int32_t targets);

// ---------------------------------------------------------------------------------------------
// Draw builders and UI widgets

extern RefHandle engb_ui_textures[4];
extern int32_t engb_pulse_from[16], engb_pulse_to[16], engb_pulse_current[16], engb_pulse_counter;

void engb_ui_textures_construct();
void engb_ui_textures_destroy();
void engb_ui_texture_get(RefHandle* out);
// The framed boxes' fill (a) and frame (b) pictures.
void engb_picture_texture_load_a(int32_t slot, const char* name, void* data, uint32_t size);
void engb_picture_texture_load_b(int32_t slot, const char* name, void* data, uint32_t size);
void engb_picture_textures_release();
void engb_sprite_draw(const RefHandle* texture, const int32_t* colours, int32_t x, int32_t y, int32_t z, int32_t w,
                      int32_t h, int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t tag,
                      int32_t layer);
void engb_text_draw(int32_t x, int32_t y, int32_t z, const char* text, int32_t style, int32_t step,
                    const int32_t* colour, int32_t fixed);
void engb_char_draw(int32_t x, int32_t y, int32_t z, uint16_t code, int32_t style, int32_t step,
                    const int32_t* colour, int32_t fixed);
void engb_char_draw_fixed(int32_t x, int32_t y, int32_t z, uint16_t code, int32_t style, int32_t step,
                          const int32_t* colour);
void engb_text_draw_plain(int32_t x, int32_t y, int32_t z, const char* text, int32_t style, int32_t percent,
                          int32_t layer);
void engb_text_draw_white(int32_t x, int32_t y, int32_t z, const char* text, int32_t style, int32_t step,
                          int32_t fixed);
void engb_char_draw_white(int32_t x, int32_t y, int32_t z, uint16_t code, int32_t style, int32_t step,
                          int32_t fixed);
void engb_char_draw_white_fixed(int32_t x, int32_t y, int32_t z, uint16_t code, int32_t style, int32_t step);
uint16_t engb_text_size_percent(int32_t step);
int32_t engb_text_width_of(const char* text, int32_t percent, int32_t font);
int32_t engb_char_width_of(int32_t code, int32_t percent, int32_t font);
void engb_number_draw(int32_t align, int32_t style, int32_t x, int32_t y, int32_t z, int32_t layer,
                      const int32_t* colour, int32_t scale_x, int32_t scale_y, int32_t value);
void engb_number_draw_right(int32_t x, int32_t y, int32_t z, const int32_t* colour, int32_t value);
void engb_number_draw_scaled(int32_t x, int32_t y, int32_t z, int32_t layer, const int32_t* colour, int32_t scale,
                             int32_t value);
// 0 when queued, -1 when the frame's 32 rectangles are taken.
int32_t engb_rect_queue_push(int32_t kind, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h,
                             const int32_t* colour, int32_t layer);
void engb_fill_rect_fwd(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* colour);
void engb_bounce_byte(uint8_t* value, uint8_t* step);
void engb_confirm_dialog_task(TaskSlot* slot);
void engb_draw_frame_c(int32_t x, int32_t y, int32_t z, int32_t layer, const int32_t* colour, int32_t scale);
void engb_draw_icon_a(int32_t x, int32_t y, int32_t z, int32_t visible, const int32_t* colours = nullptr);
void engb_draw_icon_b(int32_t x, int32_t y, int32_t z, int32_t visible, const int32_t* colours = nullptr);
void engb_draw_icon_c(int32_t x, int32_t y, int32_t z, int32_t visible, const int32_t* colours = nullptr);
void engb_draw_icon_d(int32_t x, int32_t y, int32_t z, int32_t visible, const int32_t* colours = nullptr);
void engb_draw_icon_e(int32_t x, int32_t y, int32_t z, int32_t visible, const int32_t* colours = nullptr);
void engb_draw_frame_d(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* colour);
void engb_draw_piece_a(int32_t x, int32_t y, int32_t z, const int32_t* colour);
void engb_draw_piece_b(int32_t x, int32_t y, int32_t z, int32_t scale, const int32_t* colour);
void engb_draw_frame_e(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* colours, int32_t layer);
void engb_draw_frame_f(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* colours, int32_t layer);
void engb_draw_frame_g(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* colours, int32_t layer);
void engb_pulse_strip_draw(int32_t x, int32_t y, int32_t z, int32_t scale);
void engb_scrollbar_draw(int32_t x, int32_t y, int32_t z, int32_t height, int32_t layer, int32_t position,
                         int32_t range);
// A scroll bar whose knob is as long as the share in view (shown of shown + range), 4 units inside
// its track at either end.
void engb_scrollbar_draw_view(int32_t x, int32_t y, int32_t z, int32_t height, int32_t layer, int32_t position,
                              int32_t range, int32_t shown);
void engb_message_band_draw(const int32_t* colour);

// ---------------------------------------------------------------------------------------------
// Interpolation and sorting

extern EngbBandTween engb_band_tween;

int32_t engb_int_lerp(int32_t a, int32_t b, int32_t t, int32_t total);
void engb_colour_lerp(uint8_t dst[4], const uint8_t from[4], const uint8_t to[4], int32_t t, int32_t total);
float engb_float_lerp(int32_t t, int32_t total, float from, float to);
int32_t engb_band_tween_value();
uint16_t engb_read_u16le(const void* p);
void engb_sort_by_key(EngbSortPair* pairs, int32_t lo, int32_t hi);

// ---------------------------------------------------------------------------------------------
// Text: the drawing back end (on engb_draw_state) and the submission layer

extern BDrawState engb_draw_state;
extern int32_t engb_text_scale;      // percent applied to every size handed in
extern int32_t engb_text_line_gap;   // added to the line height at a message newline

int32_t engb_text_queue_push(const char* text, const BTextHeader* header);
int32_t engb_text_width(const char* text, int32_t size, int32_t font);
int32_t engb_char_width(uint16_t code, int32_t size, int32_t font);
int32_t engb_char_width_i(int32_t code, int32_t size, int32_t font);
int32_t engb_char_trim_left(uint16_t code, int32_t size, int32_t font);
int32_t engb_char_trim_right(uint16_t code, int32_t size, int32_t font);
void engb_text_frame_begin();
void engb_text_flush_layer(int32_t layer);
void engb_glyph_queue_clear();
void engb_draw_init();
// The five blocks (info, glyph blocks 0..2, spacing table) are the state's from then on; a glyph
// block or spacing table that fails its check is freed and the font keeps no such block.
void engb_font_install(int32_t font, const EngbBlock files[5]);
void engb_font_release_all();

// ---------------------------------------------------------------------------------------------
// Title screen

extern uint8_t engb_resume_pending;   // bit 0: the title's entry resumes a saved game

void engb_title_init(const char* name_a, void* block_a, uint32_t size_a, const char* name_b, void* block_b,
                     uint32_t size_b);
void engb_title_reset();
void engb_title_enter();
void engb_title_update();
void engb_title_request_restart(uint8_t value);

// ---------------------------------------------------------------------------------------------
// Script system (script/)

extern uint8_t bscr_text_style;
extern int8_t bscr_text_size;

void bscr_system_setup();
void bscr_system_init();
// Takes the block over.
void bscr_install_program(int32_t index, void* block, uint32_t size);
void bscr_programs_release();
void bscr_select_program(int32_t index);
void b_script_step(BScriptContext* context);
uint8_t* bscr_context_cursor(BScriptContext* context);
void bscr_context_advance(BScriptContext* context, int32_t n);
void bscr_context_start(int32_t index, uint32_t entry, int32_t pos);
void bscr_context_clear_state(int32_t index);
void bscr_context_set_hold(int32_t index, bool on);
int32_t bscr_operand_value(const BScriptContext* context, int32_t v);
void bscr_overlay_draw(bool style);
// The part hook the overlay calls while context 0 asks for it.
void engb_overlay_hook(int32_t value);
void bscr_text_window_clear();
void bscr_text_window_reset();
void bscr_text_window_draw(int32_t style);
void bscr_text_put_char(BScriptContext* context, uint8_t first, uint8_t second);
void bscr_text_newline(BScriptContext* context);
void bscr_set_draw_colour(int32_t r, int32_t g, int32_t b, int32_t a, int32_t frames);
void bscr_overlay_a_set_colour(int32_t r, int32_t g, int32_t b, int32_t a, int32_t frames);
void bscr_text_shake_set(int32_t x, int32_t y);
void bscr_draw_handle_sprite_a(int32_t x, int32_t y, int32_t z, int32_t size, const int32_t* colour);
bool bscr_popup_open(int32_t x, int32_t y, int32_t z, const char* text_a, const char* text_b);
void bscr_popup_close();
// The whole width of a popup's box asking these lines, its frame's lines left out.
int32_t bscr_popup_width(const char* text_a, const char* text_b);
int32_t bscr_popup_state();
// The light of keys the popup opening takes, of `whole`: all of it before it shows, half once its
// box has grown.
int32_t bscr_popup_keys_light(int32_t whole);
uint8_t bscr_popup_result();
void bscr_item_popups_free();
int32_t bscr_stub_zero(int32_t v);
int32_t bscr_stub_one(int32_t a, int32_t b);
int32_t bscr_object_set_params(int32_t id, const int32_t* values, int32_t frames);
void bscr_copy_inverted(const char* source, char* buffer, int32_t size);
// Services the parts call on contexts.
int32_t bscr_context_find_idle();
int32_t bscr_context_is_busy(int32_t i);
int32_t bscr_context_skip_on(int32_t i);
int32_t bscr_context_in_state9(int32_t i);
int32_t bscr_context_in_state27_31(int32_t i);
int32_t bscr_context_flag_8000(int32_t i);
int32_t bscr_context_flag_2000(int32_t i);
int32_t bscr_context_get_word(int32_t i, int32_t k);
int32_t bscr_load_forward_get();
int32_t bscr_fast_forward_get();
void bscr_load_forward_set(int32_t on);
void bscr_fast_forward_set(int32_t on);
void bscr_context_set_flag35(int32_t i);
void bscr_context_clear_flags_31_35(int32_t i);
void bscr_context_request_skip(int32_t i);
void bscr_context_set_instant(int32_t i, int32_t on);
void bscr_context_confirm(int32_t i);
void bscr_colour_preset_a(int32_t frames);
void bscr_colour_preset_b(int32_t frames);
void bscr_choice_prev(int32_t i);
void bscr_choice_next(int32_t i);
void bscr_choice_decide(int32_t i);
int32_t bscr_history_open(int32_t i);
int32_t bscr_history_older(int32_t i);
int32_t bscr_history_newer(int32_t i);
int32_t bscr_history_close(int32_t i);
void bscr_history_redisplay();
void bscr_scene_restore_step();
bool bscr_system_phase_done();

// ---------------------------------------------------------------------------------------------
// Parts I (parts/)

extern uint8_t engb_fx_pause_flag;   // set: the frame step skips the effect passes

// Effect panels.
void engb_part_panels_init();
void engb_part_panels_reset();
void engb_part_panel_update(BPanel* panel);
void engb_part_panel_play(BPanel* panel, int32_t effect, int32_t entry);
void engb_part_panel_move(BPanel* panel, int32_t x, int32_t y, int32_t z, int32_t frames);
void engb_part_panel_colour(BPanel* panel, const uint8_t* colour, int32_t frames);
void engb_part_panel_scale(BPanel* panel, int32_t x_percent, int32_t y_percent, int32_t frames);
void engb_part_panel_reset(BPanel* panel);
void engb_part_panel_a_colour_bytes(int32_t panel, const uint8_t* colour, int32_t frames);
void engb_part_fx_play(FxHandle* handle, int32_t restart);
// False for the seven effects drawn at their own scale; the others are squeezed to the layout.
bool engb_part_fx_is_scaled(int32_t effect);
// An effect name: the first 8 characters, zero-filled.
uint64_t engb_part_fx_name(const char* text);
void engb_part_fx_stop(FxHandle* handle);
void engb_part_panels_set_pair(int32_t x, int32_t y);
void engb_part_panel_a_set2(int32_t panel, int32_t effect, int32_t entry);
void engb_part_panel_a_set4(int32_t panel, int32_t x, int32_t y, int32_t z, int32_t frames);
void engb_part_panel_a_colour(int32_t panel, const int32_t* colour, int32_t frames);
void engb_part_panel_a_scale(int32_t panel, int32_t x, int32_t y, int32_t frames);
void engb_part_panel_a_set_frame(int32_t panel, int32_t frame);
void engb_part_panel_a_finish(int32_t panel);
void engb_part_panel_a_reset(int32_t panel);
void engb_part_panel_a_set_mode(int32_t panel, int32_t mode);
void engb_part_panel_a_nop(int32_t panel, int32_t value, int32_t frames);
void engb_part_panel_b_set2(int32_t panel, int32_t a, int32_t b);
void engb_part_panel_b_set4(int32_t panel, int32_t a, int32_t b, int32_t c, int32_t d);
void engb_part_panel_b_colour(int32_t panel, const int32_t* colour, int32_t frames);
void engb_part_panel_b_fade_out(int32_t panel, int32_t frames);
void engb_part_panel_b_reset(int32_t panel);
void engb_part_panel_b_set_mode(int32_t panel, int32_t mode);
void engb_part_panel_b_set_mode2(int32_t panel);
void engb_part_panel_b_colour_bytes(int32_t panel, const uint32_t* colour, int32_t frames);
void engb_part_panel_b_set_state(int32_t panel, int32_t state);
void engb_part_panel_b_show(int32_t panel);
// A one-shot effect (engb_part_fx_spawn) at a new term's place, size and width as its x and y scale.
void engb_part_notice_show(int32_t effect, int32_t entry, int32_t x, int32_t y, int32_t z, const int32_t* colour,
                           int32_t size, int32_t width);
// A part query that always succeeds.
int32_t engb_part_query_a(int32_t value);
void engb_part_fx_spawn(int32_t effect, int32_t entry, int32_t x, int32_t y, int32_t z, const int32_t* colour,
                        int32_t scale_x, int32_t scale_y, int32_t a, int32_t b);
int32_t engb_part_set_flag_a(int32_t value);
bool b_fx_paused();
int32_t engb_part_stub_return_first(int32_t a, int32_t b);
int32_t engb_part_stub_true(int32_t a);
int32_t engb_part_stub_true_b(int32_t a);

// Widgets.
void engb_part_widget_step(BWidgetImageSlot* slot, BWidget* widget, int32_t depth);
void engb_part_widget_set_image(int32_t widget, int32_t image);
int32_t engb_part_widget_is_free(int32_t widget);
void engb_part_widget_set_colour(int32_t widget, const int32_t* values, int32_t frames);
void engb_part_widget_move(int32_t widget, int32_t x, int32_t y, int32_t frames);
void engb_part_widget_set_size(int32_t widget, int32_t w, int32_t h, int32_t frames);
void engb_part_widget_set_src(int32_t widget, int32_t left, int32_t top, int32_t right, int32_t bottom,
                              int32_t frames);
void engb_part_widgets_reset();
void engb_part_widgets_set_pair(int32_t x, int32_t y);
int32_t engb_part_set_flag_b(int32_t value);
int32_t engb_part_get_flag_b();
void engb_part_widgets_save();
void engb_part_widgets_restore();
void engb_sprite_params_init(BSpriteRecord* r);
void engb_sprite_params_release(BSpriteRecord* r);

// Layers.
void engb_part_layers_reset();
void engb_part_layers_set_hidden(int16_t value);
void engb_part_layers_set_pair(int32_t x, int32_t y);
void engb_part_layers_move_offset(int32_t x, int32_t y, int32_t frames);
int32_t engb_part_set_flag_c(int32_t value);
int32_t engb_part_get_flag_c();
void engb_part_layer_set_image(int32_t layer, int32_t image);
bool engb_part_layer_is_pending(int32_t layer);
void engb_part_layer_move(int32_t layer, int32_t x, int32_t y, int32_t z, int32_t frames);
void engb_part_layer_center(int32_t layer, int32_t z, int32_t frames);
void engb_part_layer_set_size(int32_t layer, int32_t w, int32_t h, int32_t frames);
void engb_part_layer_set_rect(int32_t layer, int32_t left, int32_t top, int32_t right, int32_t bottom,
                              int32_t frames);
void engb_part_layer_set_params(int32_t layer, const int32_t* values, int32_t frames);
void engb_part_layer_set_pass(int32_t layer, int32_t value);
void engb_part_layer_set_follow(int32_t layer, int32_t value);
void engb_part_layer_step(BLayerSlot* slot);
void engb_part_layer_draw(BLayerSlot* slot, BLayerImage* image);
void engb_part_layer_reset_slot(int32_t layer);
void engb_part_image_release(int32_t entry);
bool engb_part_image_is_free(int32_t entry);
bool engb_part_image_is_loading(int32_t entry);
int32_t engb_part_image_find_reusable();
int32_t engb_part_image_load(int32_t entry, int32_t image);

// Random source.
uint32_t engb_part_random(uint32_t n);
uint32_t engb_part_random_lcg(uint32_t n);

// Text table.
// Takes the block; a broken file is freed with a line and the table in place is kept.
bool engb_part_text_table_set(void* block, uint32_t size);
void engb_part_text_table_free();
// Copies the entry's text into the buffer (cut to its capacity); nothing for an unknown id.
void engb_part_copy_text_by_id(int32_t id, char* buffer, size_t capacity);
void engb_part_copy_text_b_by_id(int32_t id, char* buffer, size_t capacity);
void engb_part_copy_text_c_by_id(int32_t id, char* buffer, size_t capacity);
int32_t engb_part_text_value_a_by_id(int32_t id);
int32_t engb_part_text_value_b_by_id(int32_t id);

// Display state.
void engb_part_display_setup(int32_t mode);
int32_t engb_text_origin_x();
int32_t engb_text_origin_y();
void engb_part_set_offset(int32_t index, int32_t value);
void engb_part_apply_setting_pair(int32_t a, int32_t b);
void engb_part_read_setting_pair(int32_t* a, int32_t* b);
void engb_part_screen_quad_setup();
void engb_part_tint_setup(int32_t record, int32_t key, int32_t value);
void engb_part_tint_enable(int32_t key, int32_t value);
void engb_part_tint_step();
int32_t engb_part_tint_paused();

// Drawing and text submission routines.
int32_t engb_text_command_queue(int32_t x, int32_t y, int32_t z, const char* text, int32_t style, int32_t step,
                                int32_t pitch, const uint32_t* colour);
int32_t engb_part_text_command_queue(int32_t x, int32_t y, int32_t z, const char* text, int32_t style,
                                     int32_t step);
int32_t engb_part_draw_char(int32_t x, int32_t y, int32_t z, uint16_t code, int32_t style, int32_t step,
                            int32_t pitch, const uint32_t* colour);
int32_t engb_part_text_width(const char* text, int32_t step, int32_t font);
// The application draws every letter this many units right of its pen: a layout that centres a
// text sets its pen that much left of where its measure starts.
constexpr int32_t kEngbTextDrawnRight = 2;
int32_t engb_part_char_cell_width(uint16_t code, int32_t step, int32_t font);
int32_t engb_part_char_left_bearing(uint16_t code, int32_t step, int32_t font);
int32_t engb_part_char_right_bearing(uint16_t code, int32_t step, int32_t font);
int32_t engb_part_icon_width(int32_t style, int32_t step);
int32_t engb_part_icon_height(int32_t style, int32_t step);
// How far above its y an icon of the style is drawn.
int32_t engb_part_icon_raise(int32_t style);
void engb_part_draw_icon(int32_t style, int32_t x, int32_t y, int32_t z, int32_t step, const int32_t* colour);
// A key's icon ending 2 units before its word, which starts at word_x.
void engb_part_draw_icon_before(int32_t style, int32_t word_x, int32_t y, int32_t z, int32_t step,
                                const int32_t* colour);
void engb_part_draw_spaced_text(int32_t x, int32_t y, int32_t z, const char* text, int32_t style, int32_t pitch,
                                const uint32_t* colour);
void engb_part_text_draw_white(int32_t x, int32_t y, int32_t z, const char* text, int32_t style, int32_t step);
// engb_part_text_draw_white's text in a colour.
void engb_part_text_draw_tinted(int32_t x, int32_t y, int32_t z, const char* text, const int32_t* colour);
// The up (b) and down (c) scroll marks of UI texture 0 centred on x, their cells' size at size
// per cent; pointer B of UI texture 0 from x on, 21 x 19 at size 100.
void engb_part_draw_handle_sprite_b(int32_t x, int32_t y, int32_t z, int32_t size, const int32_t* colour);
void engb_part_draw_handle_sprite_c(int32_t x, int32_t y, int32_t z, int32_t size, const int32_t* colour);
void engb_draw_handle_sprite_b(int32_t x, int32_t y, int32_t z, int32_t size, const int32_t* colour);
extern int32_t engb_text_offset_y;   // added to the y of the key-wait markers
void engb_part_draw_marker_b(int32_t x, int32_t y, int32_t z, int32_t size, const int32_t* colour);
void engb_part_draw_marker_c(int32_t x, int32_t y, int32_t z, int32_t size, const int32_t* colour);
void engb_part_draw_marker_d(int32_t x, int32_t y, int32_t z, int32_t size, const int32_t* colour);
void engb_part_draw_dot(int32_t x, int32_t y, int32_t z, int32_t side, const int32_t* colour);
int32_t engb_part_draw_rect(int32_t image, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h,
                            const int32_t* colour, int32_t pass);
void engb_part_draw_cell_line(const uint16_t* cells, int32_t count, int32_t x, int32_t y, int32_t z, int32_t step,
                              int32_t origin);

// Message text buffer.
bool engb_part_msg_add_char(uint8_t first, uint8_t second, uint8_t wait);
bool engb_part_msg_add_space(int32_t pixels);
bool engb_part_msg_add_icon(int32_t style, int32_t step, uint8_t wait);
bool engb_part_msg_newline();
void engb_part_choice_add_char(uint8_t first, uint8_t second);
void engb_part_choice_add_space(int32_t pixels);
void engb_part_style_push(BScriptContext* context, int32_t style, int32_t step);
void engb_part_style_pop(BScriptContext* context);
void engb_part_ruby_begin(const char* text);
// Writes the term between its two brackets, with its annotations over its characters.
void engb_part_term_write(BScriptContext* context, int32_t id);
int32_t engb_part_ruby_end();
uint16_t engb_part_msg_pen_x();
uint16_t engb_part_msg_pen_y();

// Save image.
void engb_part_save_clear();

// Chart view.
struct BChartNode;
void engb_part_chart_reset();
void engb_part_chart_request(int32_t id);
void engb_part_chart_load();
void engb_part_chart_parse();
void engb_part_chart_load_step();
bool engb_part_chart_is_idle();
void engb_part_chart_set_mode(uint8_t mode);
void engb_part_chart_fade(int32_t target, int32_t frames);
void engb_part_chart_zoom_toggle();
// The current scene of the loaded chart, -1 for none.
int32_t engb_part_chart_current_scene();
bool engb_part_chart_node_is_current(const BChartNode* node);
void engb_part_chart_update_visibility();
void engb_part_chart_blink();
void engb_part_chart_input();
void engb_part_chart_draw_node(BChartNode* node, int32_t ox, int32_t oy);
void engb_part_chart_draw();
// Why a chart file cannot be taken (its counts, nodes or images do not lie inside it, or its magic
// does not match), or null.
const char* engb_part_chart_problem(const void* file, uint32_t size);
// Takes the block as the chart's file: a file the check accepts is parsed into the view; a broken
// one is freed with a log line and the view keeps its nodes.
bool engb_part_chart_take(void* block, uint32_t size);

// Number displays and text labels (the late hook's two tables of sixteen).
void engb_part_numbers_update();
void engb_part_numbers_draw();
void engb_part_labels_init();
void engb_part_clear_a();
void engb_part_labels_update();
void engb_part_labels_draw();
void engb_part_labels_set_offset(int32_t x, int32_t y);
int32_t engb_part_set_flag_d(int32_t value);
// Bit 0 of the value hides every number display (they stay stepped); the old setting is returned.
int32_t engb_part_numbers_set_hidden(int32_t value);
void engb_part_number_step(BNumberSlot* slot);
void engb_part_number_draw(const BNumberSlot* slot);
void engb_part_number_draw_at(int32_t x, int32_t y, int32_t z, const int32_t* colour, int32_t w_percent,
                              int32_t h_percent, int32_t value);
void engb_part_label_step(BLabelSlot* slot);
void engb_part_label_draw(const BLabelSlot* slot);

// Object table and sprite list.
void engb_part_object_set_attr(int32_t id, int32_t image, int32_t flag);
int32_t engb_part_object_move(int32_t id, int32_t x, int32_t y, int32_t z, int32_t frames);
int32_t engb_part_object_set_size(int32_t id, int32_t w, int32_t h, int32_t frames);
int32_t engb_part_object_set_rect(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                  int32_t frames);
// The size of an object's texture; false (0 x 0) for an object without one.
bool engb_part_object_texture_size(int32_t id, int32_t* w, int32_t* h);
void engb_part_object_set_layer(int32_t id, int32_t pass);
void engb_part_object_set_link(int32_t id, int32_t value);
void engb_part_object_center(int32_t id, int32_t z, int32_t frames);
void engb_part_objects_reset();
void engb_part_objects_update();
void engb_part_objects_draw(int32_t pass);
void engb_part_object_release(int32_t index);
void engb_part_objects_set_bank(int32_t value);
void engb_part_objects_set_offset(int32_t x, int32_t y);
// Ids below 132 are indexes, 132..299 are id - 68, from 300 id - 172; outside 0..191 ignored.
int32_t engb_part_object_index(int32_t id);
void engb_part_object_load_image(int32_t index, int32_t image, int32_t reset, int32_t flag);
void engb_part_object_clear(int32_t index);
void engb_part_object_init_from_image(BObjectImage* entry, BObjectRecord* object, int32_t image, int32_t flag);
void engb_part_object_step(BObjectImage* entry, BObjectRecord* object);
void engb_part_object_draw(BObjectImage* entry, BObjectRecord* object);
// The view offset that objects following the view are drawn with: set at once or moved over frames.
void bscr_objects_link_offset_move(int32_t x, int32_t y, int32_t frames);
void engb_sprite_draw_ex(const RefHandle* texture, const int32_t* colours, int32_t x, int32_t y, int32_t z,
                         int32_t w, int32_t h, int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t tag,
                         uint8_t pass, bool scale);
// A tile of a grid, pass 0, drawn like a scaled sprite but placed by its edges on each axis's
// factor, so that tiles laid side by side meet on the output.
void engb_sprite_draw_tile(const RefHandle* texture, const int32_t* colours, int32_t x, int32_t y, int32_t z,
                           int32_t w, int32_t h, int32_t left, int32_t top, int32_t right, int32_t bottom);
// 0 when queued, -1 when the list already holds its 1024 commands.
int32_t engb_sprite_list_add(const RefHandle* texture, const int32_t* colours, int32_t x, int32_t y, int32_t z,
                             int32_t w, int32_t h, int32_t left, int32_t top, int32_t right, int32_t bottom,
                             uint8_t tag, uint8_t variant, uint8_t pass, bool scale);
void engb_sprite_list_clear();
void engb_sprite_list_draw(int32_t pass);

// Framed boxes and list row boxes.
void engb_part_box_init();
// The scripts' four boxes and the frame's requests (the reset); the scripts' boxes alone (a scene
// rebuilt from its scripts); the requests alone (every frame).
void engb_part_clear_b();
void engb_part_box_records_clear();
void engb_part_box_list_clear();
void engb_part_box_draw(int32_t pass);
// A box's fill reaches this far past its left and right edges (half as far past its top and foot).
constexpr int32_t kEngbBoxFillMargin = 4;
void engb_part_box_draw_one(int32_t image, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h,
                            const int32_t* colour);
void engb_part_box_tile_draw(const RefHandle* texture, const int32_t* colours, int32_t x, int32_t y, int32_t z,
                             int32_t w, int32_t h, const int32_t* src);
void bscr_box_show(int32_t box, int32_t image, int32_t pass);
void bscr_box_hide(int32_t box);
void bscr_box_set_size(int32_t box, int32_t w, int32_t h, int32_t frames);
void bscr_box_move(int32_t box, int32_t x, int32_t y, int32_t z, int32_t frames);
void bscr_box_set_colour(int32_t box, const int32_t* colour, int32_t frames);
void engb_part_row_marker_draw(int32_t x, int32_t y, int32_t z, int32_t kind, const int32_t* source);

// ---------------------------------------------------------------------------------------------
// Parts II: the screens the screen machine runs (parts/) and their setters

void engb_part_reset_all();
void engb_part_reset_100();
int32_t engb_part_is_set_a();
int32_t engb_part_answer_query();
// Screen 10/11: the save data screen.
void engb_part_free_a();
bool engb_save_screen_enter();
void engb_save_screen_update();
void engb_save_screen_set_return_a(int32_t screen);
void engb_save_set_return_b(int32_t screen);
void engb_save_mode_boot();
void engb_save_mode_load();
void engb_save_mode_save(int32_t word);
int32_t engb_part_return_one();
// 200/201: the game scene.
void engb_part_game_init();
void engb_part_game_enter();
void engb_part_game_step();
void engb_part_game_resume();
void engb_part_game_set_end_mode(int32_t mode);
int32_t engb_part_game_button(int32_t n);
// 400/401: the name entry.
void engb_name_entry_init();
void engb_name_entry_enter();
void engb_name_entry_update();
// 500/501: the collection.
void engb_part_collection_enter();
void engb_part_collection_step();
void engb_part_collection_set_data(void* buffer, uint32_t size);
void engb_part_collection_set_grid_texture(const char* name, void* data, uint32_t size);
void engb_part_collection_set_bar_texture(const char* name, void* data, uint32_t size);
void engb_part_collection_release();
void engb_part_collection_set_return(int32_t screen);
// 600/601: the options.
void engb_part_options_init();
void engb_part_options_enter();
void engb_part_options_update();
void engb_part_options_set_return(int32_t screen);
// 650/651: the music room.
void engb_part_music_enter();
void engb_part_music_update();
void engb_part_music_load_sheet(const char* name, void* data, uint32_t size);
void engb_part_music_release();
// 700/701: the board.
void engb_board_release();
void engb_board_set_data(void* block, uint32_t size);
void engb_board_load_tile_texture(const char* name, void* block, uint32_t size);
void engb_board_load_overlay_texture(const char* name, void* block, uint32_t size);
void engb_board_enter();
void engb_board_update();
void engb_board_draw(int32_t from_script);
// 800/801: the extras menu.
void engb_part_extras_load_table(void* file, uint32_t size);
void engb_part_extras_load_image(int32_t i, const char* name, void* data, uint32_t size);
void engb_part_extras_load_sheet(const char* name, void* data, uint32_t size);
void engb_part_extras_release();
void engb_part_extras_enter();
void engb_part_extras_update();
// 1120/1121: the menu scene.
void engb_part_menu_init();
void engb_part_menu_enter();
void engb_part_menu_step();
// 1150/1151: the movie scene.
void engb_part_movie_scene_init();
void engb_part_movie_scene_enter();
void engb_part_movie_scene_step();
// 1200/1201: the replay gallery.
void engb_part_gallery_enter();
void engb_part_gallery_update();

// ---------------------------------------------------------------------------------------------
// Textures of the parts

// Hands a held texture to the handle table's keeper (which keeps it alive for the draws already
// queued) and empties the handle.
void engb_texture_let_go(RefHandle* h);
// The handle let go, then a texture of the kind made from the file; the block is freed.
void engb_texture_from_file(RefHandle* h, uint32_t kind, const char* name, void* block, uint32_t size);
