// Program 0, the mode-machine game (game/program0/, game/program0/screens/): the routines, records and globals
// its files call one another by, one name each. Each file's own header adds its records' layouts
// and its inner routines; every routine here is defined by the file that owns it. Main thread
// only, like everything of program 0.
//
// Shared by other programs' files and kept under their names there:
// - the start-up menu's resume request for this program, tested by the title screen and cleared
//   by the save data screen: program_resume_flag[0] (game/menu/menu_program.h);
// - the banks and the settings block: SystemFlagBank, GameFlagBank, GameDataBank (the save
//   directory), app_banks (game/util/banks.h), GameSettingsBlock, app_settings_block and the
//   frame bookkeeping mode_frame_begin, mode_frame_end, app_random (game/util/mode_frame.h);
// - the flow hooks the program table calls, the text and tween layers' late-hook drivers and the
//   fade blocks (game/app/flow.h); the picture slots (game/util/picture_slots.h); the font table
//   (game/util/font_table.h); the shared game files' drawing (game/util/scaled_draw.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/handles.h"

struct TaskSlot;
struct SystemFlagBank;
struct GameFlagBank;
struct GameDataBank;
struct GameSettingsBlock;

// Records (laid out by their owners' headers).
struct ModeScriptSystem;    // the script system's globals: program, program slots, ten contexts
struct ModeScriptContext;   // one script context, 1,048 bytes in the save image
struct WindowTextArea;      // the text log that follows the script system
struct ModeMessagePage;     // the message page with its glyphs and rubies
struct ModeChoiceWindow;    // the in-script slot form and point pick
struct ScreenEffectRequest; // a request to the screen effects (built per script command)
struct MapState;            // the map screen's 320 saved bytes
struct TextDrawCommand;     // game/program0/screens/text_queue.h
struct TextDrawArgs;
struct TextQueue;
struct IdMapEntry;          // game/program0/screens/id_map.h
struct ScrEntryList;        // the save data screen's entry list, with ScrRowBox rows
struct ScrRowBox;
struct ScrListPick;
struct CollectionState;     // the mode 500 screen's record (its instance is mode_500_state)
struct NumberTween;         // game/program0/screens/tweens.h
struct TextTween;

constexpr int32_t kModeBoot = 9000, kModeSaveData = 10;
constexpr size_t kSaveImageSize = 179840;

// ---------------------------------------------------------------------------------------------
// Mode machine and boot.

extern int32_t mode_word;        // mode N enters its screen, N + 1 runs it
extern uint8_t mode_boot_done;   // set by flow_boot_hook, cleared by flow_init_hook

void mode_machine_step();
// The screen the mode word names, for one step, inside a frame already begun.
void mode_machine_screen_step();
void boot_register();
void boot_release();
// The whole file in a new block of the game heaps (its size through *size when not null); null
// when it is missing or cannot be read, with a log line naming it.
void* boot_load_file(const char* name, uint32_t* size);
// Where boot_load_file reads; tests give their own (null: the program's package files).
void boot_files_set(void* (*read)(const char* name, uint32_t* size));

// ---------------------------------------------------------------------------------------------
// Script system.

extern int32_t mscr_current_context;
extern ModeMessagePage mscr_page;
extern int32_t mscr_choice_line_start;
extern int32_t mscr_plain_lines, mscr_plain_len;   // the window text buffer: state word, write position
extern char mscr_plain_text[1024];
extern int32_t mscr_last_message_entry;
extern uint8_t mscr_last_message_line;

void mscr_system_boot_reset();
void mscr_set_program_slot(int32_t slot, void* image, uint32_t size);   // size: the image's bytes
void mscr_system_release();
void mode_select_entry_ptr(int32_t slot);

uint8_t* mscr_command_ptr(ModeScriptContext* ctx);
void mscr_advance(ModeScriptContext* ctx, int32_t n);
uint32_t mscr_skip_command(ModeScriptContext* ctx);
uint8_t* mscr_scan_command(ModeScriptContext* ctx);
int32_t mscr_operand(const ModeScriptContext* ctx, int32_t v);
uint8_t* mscr_skip_block(ModeScriptContext* ctx, int32_t open, int32_t close);
uint32_t mscr_find_entry(uint32_t entry);
uint32_t mscr_dispatch_command(ModeScriptContext* ctx);
int32_t mscr_frames(const ModeScriptContext* ctx, int32_t frames);
bool mscr_take_request(ModeScriptContext* ctx, int32_t mode);
void mscr_context_step(ModeScriptContext* ctx);

void mscr_context_reset(ModeScriptContext* ctx);
void mscr_context_reset_at(int32_t i);
void mscr_context_start(ModeScriptContext* ctx, uint32_t entry, uint32_t start_pos);
void mscr_context_start_at_line(ModeScriptContext* ctx, uint32_t entry, int32_t line);
void mscr_start(int32_t i, uint32_t entry, uint32_t start_pos);
void mscr_start_at_line(int32_t i, uint32_t entry, int32_t line);
void mscr_step_all();
bool mscr_context_idle(int32_t i);
// The first idle context that no fault of its script stopped, or -1.
int32_t mscr_first_idle();
bool mscr_any_busy();
bool mscr_context_waiting(int32_t i);
bool mscr_context0_in_state26();
bool mscr_any_choice_open();
bool mscr_can_skip(int32_t i);
uint32_t mode_window_word8(int32_t i);   // the entry context i runs
bool mode_window_flag62(int32_t i);      // flags bit 62: the map is shown
bool mode_window_flag63(int32_t i);
bool mscr_skip_requested(int32_t i);
void mscr_set_flag8(int32_t i, int32_t b);
void mscr_set_flag62(int32_t i, int32_t b);
void mscr_set_flag63(int32_t i, int32_t b);
void mscr_set_regs(int32_t i, const int32_t values[4]);
void mscr_set_buttons(int32_t i, const int32_t values[16]);
void mscr_clear_buttons(int32_t i);
void mscr_set_skip_flag(uint8_t v);
bool mscr_get_skip_flag();
void mscr_set_skip_flag2(uint8_t v);
void mscr_request_skip();
// Whether a skip request of context 0 would be taken now (else it is refused with the buzzer).
bool mscr_skip_request_taken();
void mscr_request_pause();
void mscr_open_log_view();
void mscr_open_log_view_suspended(ModeScriptContext* ctx);
int32_t mscr_log_count();
void mscr_log_clear();
void mscr_log_push(int32_t entry, uint8_t line);
// The contexts (bit 31 of context 0's flags cleared in the copy), the text log and the page.
void mscr_snapshot(uint8_t* dest);
void mscr_restore(const uint8_t* src);
void mscr_restore_clear();
bool mscr_restore_replay();   // true while the replay after a skipping run has work left
void mscr_draw_context0();
void mode_store_pair_twice(int32_t x, int32_t y);
uint16_t mode_read_u16le(const uint8_t* p);
uint32_t mode_read_u32(const uint8_t* p);

// Text output, style stack and message commands.
void mscr_put_char(ModeScriptContext* ctx, uint8_t b1, uint8_t b2);
uint16_t mscr_char_wait_now(ModeScriptContext* ctx);
void mscr_reveal_on_confirm(ModeScriptContext* ctx);
void mscr_text_newline(ModeScriptContext* ctx);
int8_t mscr_text_prescan(ModeScriptContext* copy);
int8_t mscr_scan_first_of(ModeScriptContext* ctx, int32_t a, int32_t b);
void mscr_style_push(ModeScriptContext* ctx, int32_t style, int32_t size);
void mscr_style_pop(ModeScriptContext* ctx);
int8_t mscr_style_size(const ModeScriptContext* ctx);

// The message page.
void mscr_page_clear();
void mscr_page_reset();
void mscr_page_new();
bool mscr_page_put_char(uint8_t b1, uint8_t b2, uint8_t wait);
bool mscr_page_newline();
bool mscr_page_put_space(int16_t n);
bool mscr_page_put_icon(uint8_t icon, int8_t size, uint8_t wait);
void mscr_page_ruby_open(const char* text);
int32_t mscr_page_ruby_close();
void mscr_page_reveal_all();
int32_t mscr_page_fit_line(int8_t size_step);
void mscr_page_set_style(uint8_t style);
void mscr_page_set_size(int8_t size);
void mscr_page_set_margin_x(int16_t x);
void mscr_page_set_top_y(int32_t v);
void mscr_page_set_aux_x(int16_t x);
void mscr_page_set_offset(int32_t x, int32_t y);
void mscr_page_set_colour(const uint32_t* colour, int32_t frames);
void mscr_page_set_end_mark(uint8_t kind);
bool mscr_page_is_complete();
int16_t mscr_page_cursor_x();
int16_t mscr_page_cursor_y();
void mscr_page_save(uint8_t* buffer);
void mscr_page_restore(const uint8_t* buffer);
void mscr_page_draw(int32_t mode);
void mscr_page_draw_one(int32_t mode);   // the page as it stands, without the held one
// A page a message end cleared this frame or the two before stands through the fade out that
// starts now (until the screen is black or a page is written).
void mscr_page_hold();
// Or through the message window's fade out that starts now, fading with it.
void mscr_page_hold_window();
bool mscr_page_held();
int32_t mscr_page_held_alpha();   // 0..128: the held page's alpha (its window's, fading with it)
void mscr_page_frame();          // a frame passes
uint32_t mscr_page_number();     // counts the pages cleared: the one standing is the next
uint32_t mscr_page_held_number();   // the number the held page stood as

// The choice window.
void mode_choice_clear();
void mode_choice_reset();
void mode_choice_set_origin(int32_t x, int32_t y);
void mode_choice_put_char(uint8_t b1, uint8_t b2, int32_t ignored);
void mode_choice_put_icon(uint8_t icon);
void mode_choice_newline();
void mode_choice_add_slot(int32_t count, const uint8_t* items);   // count 16-bit items
void mode_choice_add_point(int16_t x, int16_t y, int16_t value);
void mode_choice_open_form();
void mode_choice_open_points();
void mode_choice_set_input(const int32_t buttons[16]);
void mode_choice_step();
bool mode_choice_answered();

// ---------------------------------------------------------------------------------------------
// Screens of the mode machine (save data, play, music selection, name entry, mode 500's set-up,
// map, system menu, overlay). Enter routines store their running mode; a screen that opens another
// first stores its own mode through the other's return-mode setter.

bool mode_save_enter();   // bit 0: run the update in the same frame
void mode_save_update();
void mode_save_reset();
void mode_set_word_a(int32_t mode);   // the save data screen's return mode
void mode_set_word_b(int32_t mode);   // its return mode after writing the settings
void mode_save_set_kind(int32_t kind, int32_t resume_mode);
void mode_save_prepare_boot();        // kind 0, from the boot hook
void mode_set_word_c();               // kind 1: load a game
void mode_save_prepare_save(int32_t resume_mode);
void mode_save_prepare_delete();
void mode_save_prepare_settings();    // kind 6
int32_t mode_save_get_kind();         // the entry list's mode: 1 choose, 2 store, 3 erase
bool mode_save_succeeded();
void mode_save_resume_kind();
int32_t mode_menu_word_exchange(int32_t value);
int32_t mode_save_start_slot_read(int32_t position, int32_t slot);
int32_t mode_save_start_system_read();
int32_t mode_save_start_system_write();
int32_t mode_save_start_slot_write(int32_t position, int32_t slot);
int32_t mode_save_start_slot_delete(int32_t position, int32_t slot);

void mode_play_enter();
void mode_play_update();
void mode_windows_reset_flags();
void mode_windows_reset_open(uint32_t entry);
void mode_set_word_d(int32_t mode);   // the play screen's mode when a scene ends with no target
void mode_set_short_a();              // the play screen fades in at its next update
int32_t mode_play_set_skip_state(int32_t on);
void mode_play_set_fade_in(uint8_t on);
void mode_play_set_pending_mode(int32_t mode);
int32_t mode_play_poll_input();
bool mode_play_do_action(int32_t input);

void mode_music_select_enter();   // mode 300
void mode_music_select_update();

void mode_name_entry_reset();
bool mode_name_entry_set_name_slot(int32_t slot);
bool mode_name_entry_set_title(const char* text);
bool mode_name_entry_set_max_len(int32_t n);
void mode_name_entry_set_default_name(const char* text);
void mode_name_entry_set_return_mode(int32_t mode);
void mode_name_entry_set_option_a(int32_t v);
void mode_name_entry_set_option_b(int32_t v);
void mode_name_entry_set_cancel_allowed(int32_t v);
void mode_name_entry_set_default_allowed(int32_t v);
uint8_t mode_name_entry_cancelled();
void mode_name_entry_set_picture(const char* name, void* data, uint32_t size);   // takes the block
void mode_name_entry_release_picture();
void mode_name_entry_enter();
void mode_name_entry_update();

extern CollectionState mode_500_state;
void mode_500_enter();
void mode_500_boot_reset();
void mode_500_release();
void mode_500_state_init();
void mode_init_two_handles(CollectionState* record);
void mode_release_two_handles(CollectionState* record);

void mode_map_enter();
void mode_map_update();
void mode_map_boot_reset();
void mode_map_image_init();
void mode_map_register(void* blob, uint32_t size);
void mode_map_release();
bool mode_map_open(int32_t id);
void mode_map_draw(int32_t evaluate);
// Set while the page fades out for the script's map command: the map is not drawn under it.
extern bool mode_map_page_fading;
void mode_map_camera_to(int32_t x, int32_t y, int32_t frames);
void mode_map_zoom_to(int32_t zoom, int32_t frames);
void mode_map_set_label_by_id(int32_t point_id, int32_t text);
int32_t mode_map_get_label_by_id(int32_t point_id);
void mode_map_clear_labels();
void mode_map_set_return_mode(int32_t mode);
void mode_map_set_open_kind(int32_t v);
void mode_map_set_use_fade(int32_t v);
void mode_map_reset_first_open();
void mode_copy_320(uint8_t* dest);         // the map state into the save image
void mode_map_restore(const uint8_t* src);
void mode_script_ctx0_set_map_bit(int32_t v);

void mode_sysmenu_init();
void mode_sysmenu_enter();
void mode_sysmenu_update();
void mode_sysmenu_set_return_mode(int32_t mode);

void mode_overlay_reset();
void mode_overlay_set_return_mode(int32_t mode);
void mode_overlay_set_content(int32_t content);
void mode_overlay_set_closable(int32_t flag);
void* mode_overlay_set_level(void* object, float value);
void mode_overlay_enter();
void mode_overlay_update();

// ---------------------------------------------------------------------------------------------
// Screen toolkit.

// Text table: looked up by a 16-bit id; the copies are cut to the buffer, whole characters only.
bool scr_text_table_set(void* image, uint32_t size);   // takes the block; a broken file is freed
void scr_text_table_release();
void scr_text_copy_by_id(int32_t id, char* dest, size_t size);
void scr_text_copy2_by_id(int32_t id, char* dest, size_t size);
void scr_text_copy3_by_id(int32_t id, char* dest, size_t size);
uint8_t scr_text_entry_byte24(int32_t id);
uint8_t scr_text_entry_byte25(int32_t id);

// Text queue, fonts and glyph metrics.
extern TextQueue scr_text_queue;
bool scr_text_queue_push(const char* text, const TextDrawArgs* cmd);
void scr_text_system_reset();
// Takes the three blocks; a font whose files are broken frees them and keeps what it had.
bool scr_font_register(int32_t font, void* glyph_map, uint32_t map_size, void* face, uint32_t face_size,
                       void* bearings, uint32_t bearings_size);
void scr_font_table_release();
int32_t scr_text_width(const char* text, int32_t size_pct, int32_t font);
int32_t scr_char_cell_width(uint16_t code, int32_t size_pct, int32_t font);
int32_t scr_char_width(uint16_t code, int32_t size_pct, int32_t font);
int32_t scr_char_left_bearing(uint16_t code, int32_t size_pct, int32_t font);
int32_t scr_char_right_bearing(uint16_t code, int32_t size_pct, int32_t font);

// Save image: the settings part (image + 64) and the slot part (image + 14,968).
extern uint8_t scr_save_data[kSaveImageSize];
void scr_save_clear();
uint8_t* scr_save_image();
uint8_t* scr_save_slots();
void scr_save_build();
void scr_save_store_settings();
void scr_save_merge_into_image();
void scr_save_store_bank_c();
void scr_save_load_bank_c();
void scr_save_load_settings();
void scr_save_merge_flags();
uint8_t scr_save_status_a();
uint8_t scr_save_status_b();
void scr_save_entry_remove(int32_t position, int32_t entry);
void scr_save_entry_set_flag(int32_t entry, int32_t value);
int32_t scr_save_entry_count();
void scr_save_set_position_b(int32_t position);
void scr_screen_state_snapshot();
void scr_save_load_slot_core(int32_t ignored);
void scr_save_load_screen(int32_t ignored);

// Tween records: 16 number records (the script's picture objects) and 16 text records.
void scr_tween56_set_word4(int32_t i, int32_t value);
void scr_tween56_set_colour(int32_t i, uint32_t colour, int32_t frames);
void scr_tween56_move(int32_t i, int32_t x, int32_t y, int32_t z, int32_t frames);
void scr_tween56_resize(int32_t i, int32_t width, int32_t height, int32_t frames);
void scr_tween56_step(NumberTween* record);
void scr_tween56_draw(NumberTween* record);
void scr_tween56_store(uint8_t* dest);
void scr_tween56_load(const uint8_t* src);
void scr_tween74_set_text(int32_t i, const char* text, int32_t a, int32_t b, int32_t size_step);
void scr_tween74_set_colour(int32_t i, uint32_t colour, int32_t frames);
void scr_tween74_move(int32_t i, int32_t x, int32_t y, int32_t z, int32_t frames);
void scr_tween74_set_offset(int32_t x, int32_t y);
void scr_tween74_clear();
void scr_tween74_step(TextTween* record);
void scr_tween74_draw(TextTween* record);
void scr_tween74_store(uint8_t* dest);
void scr_tween74_load(const uint8_t* src);

// Screen fade and shake.
void scr_fade_reset();
void scr_fade_set_mode(int32_t mode);
void scr_fade_colour_a(int32_t r, int32_t g, int32_t b, int32_t a, int32_t frames);
void scr_fade_colour_b(int32_t r, int32_t g, int32_t b, int32_t a, int32_t frames);
bool scr_fade_b_busy();
void scr_shake_start(int32_t direction, int32_t amplitude, int32_t frames, int32_t mask);
void scr_shake_stop();
void scr_shake_step(TaskSlot* task);
void scr_fade_store(uint8_t* dest);
void scr_fade_load(const uint8_t* src);
void scr_colour_lerp(uint8_t* colour, const uint8_t* start, const uint8_t* end, int32_t step, int32_t frames);

// Screen reset.
void scr_reset_all();
void scr_windows_reset();

// Identifier map: the sound commands' classes (1 first channel set, 5 second set).
const IdMapEntry* scr_id_map_find(int32_t id);
int32_t scr_id_map_lookup(int32_t id);   // -1 when the id is not in the map

// Code text drawing.
void scr_text_draw_spaced(int32_t x, int32_t y, int32_t z, const char* text, int32_t style, int32_t spacing,
                          const uint32_t* colour);
void scr_copy_entry_codes(uint16_t* dest, int32_t count);   // the page's current line as codes
void scr_code_text_draw(const uint16_t* codes, int32_t max, int32_t x, int32_t y, int32_t z, int32_t size_step,
                        bool raise_icons);
void scr_set_message_skip(uint8_t value);   // non-zero: the page draws no message text

// Virtual screen and depth sort.
struct ScrSortRecord {
    int32_t key;
    uint8_t rest[12];
};
static_assert(sizeof(ScrSortRecord) == 16);
extern int32_t scr_screen_mode, scr_virtual_width, scr_virtual_height, scr_screen_word_a, scr_screen_word_b;
extern float scr_scale_x, scr_scale_y;   // virtual screen to the 1920 x 1080 display
void scr_virtual_screen_set(int32_t mode);
void scr_screen_word_a_set(int32_t value);
void scr_screen_word_b_set(int32_t value);
void scr_sort_by_key(ScrSortRecord* records, int32_t lo, int32_t hi);
int32_t scr_stub_return_first(int32_t a, int32_t b, int32_t c);

// Entry list of the save data screen.
void scr_list_init(ScrEntryList* list);
void scr_list_open(ScrEntryList* list, GameDataBank* bank);
void scr_list_pick_current(ScrEntryList* list, GameDataBank* bank, ScrListPick* pick);
void scr_list_step(ScrEntryList* list, int32_t mode, GameDataBank* bank, ScrListPick* pick);
void scr_list_draw(ScrEntryList* list, GameDataBank* bank, const GameSettingsBlock* settings, bool left = false);
void scr_box_construct(ScrRowBox* box);
void scr_box_destruct(ScrRowBox* box);
void scr_format_wide_number(char* out, int32_t value, int32_t min_digits);

// Screen effects.
void scr_effects_reset();
void scr_effects_create();
void scr_effects_stop_all();
void scr_effect_update(ScreenEffectRequest* request);
void scr_effect_set_colour(int32_t index, const int32_t colour[4], int32_t frames);
void scr_effect_apply_colour(const ScreenEffectRequest* request);
void scr_effect_hold_rotation(const ScreenEffectRequest* request);
void scr_effect_reset_scale(const ScreenEffectRequest* request);
void scr_effect_move_stub(const ScreenEffectRequest* request);   // does nothing
void scr_effect_stop(int32_t index);
void scr_effects_set_offset(int32_t x, int32_t y);
void scr_effects_activate();     // the late hook then skips the effect system's frame
void scr_effects_deactivate();
bool scr_effects_active();
void scr_effects_frame();

// ---------------------------------------------------------------------------------------------
// Later screens and what every screen shares.

// Text and character drawing commands; a size step gives 100 + 20 step percent from 0 up and
// 100 + 10 step below, never below 0.
uint16_t mode_size_step_percent(int32_t step);
void mode_text_draw(int32_t x, int32_t y, int32_t z, const char* text, int32_t style, int32_t size_step,
                    const int32_t* colour, int32_t fixed_pitch);
void mode_text_draw_ex(int32_t x, int32_t y, int32_t z, const char* text, int32_t style, int32_t size_step,
                       const int32_t* colour, int32_t layer, int32_t font, int32_t fixed_pitch);
// Texts one after another on a line from x, two blanks apart, each its own text (style 0,
// proportional); a null part is left out.
void mode_text_draw_parts(int32_t x, int32_t y, int32_t z, const char* const* parts, int32_t count, int32_t size_step,
                          const int32_t* colour);
// The parts gap_text apart (mode_text_draw_parts puts two blanks), and the width they take.
void mode_text_draw_parts_gap(int32_t x, int32_t y, int32_t z, const char* const* parts, int32_t count,
                              int32_t size_step, const int32_t* colour, const char* gap_text);
int32_t mode_text_parts_width(const char* const* parts, int32_t count, int32_t size_step, const char* gap_text);
void mode_text_draw_font(int32_t x, int32_t y, int32_t z, const char* text, int32_t style, int32_t size_step,
                         int32_t fixed_pitch, const uint32_t* colour, int32_t font);
void mode_text_draw_neutral(int32_t x, int32_t y, int32_t z, const char* text, int32_t style, int32_t size_step,
                            int32_t fixed_pitch);
void mode_text_draw_plain(int32_t x, int32_t y, int32_t z, const char* text, int32_t style, int32_t size_step);
void mode_text_draw_percent(int32_t x, int32_t y, int32_t z, const char* text, int32_t style, int32_t size_pct,
                            int32_t layer);
void mode_text_draw_lines(int32_t x, int32_t y, int32_t z, const char* text, int32_t style, int32_t size_step,
                          int32_t font, const int32_t* colour = nullptr);
void mode_char_draw_font(int32_t x, int32_t y, int32_t z, uint16_t code, int32_t style, int32_t size_step,
                         int32_t fixed_pitch, const uint32_t* colour, int32_t font);
void mode_char_draw_neutral(int32_t x, int32_t y, int32_t z, uint16_t code, int32_t style, int32_t size_step,
                            int32_t fixed_pitch);
void mode_char_draw(int32_t x, int32_t y, int32_t z, uint16_t code, int32_t style, int32_t size_step);
int32_t mode_text_width(const char* text, int32_t size_step, int32_t font);
int32_t mode_text_width_font1(const char* text, int32_t size_step);
int32_t mode_text_width_percent(const char* text, int32_t size_pct, int32_t font);
int32_t mode_char_width(uint16_t code, int32_t size_step, int32_t font);
int32_t mode_char_width_alt(uint16_t code, int32_t size_step, int32_t font);
int32_t mode_char_width_percent(uint16_t code, int32_t size_pct, int32_t font);
int32_t mode_char_left_bearing(uint16_t code, int32_t size_step, int32_t font);
int32_t mode_char_right_bearing(uint16_t code, int32_t size_step, int32_t font);

// Boxes, atlas cells and rectangles (colour: four ints; corners: sixteen).
extern RefHandle mode_ui_atlas_a, mode_ui_atlas_b;
void mode_draw_rect(int32_t kind, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* colour,
                    int32_t layer);
void mode_draw_frame(int32_t style, int32_t x, int32_t y, int32_t z, int32_t size_step, const int32_t* colour);
int32_t mode_scaled_style_size(int32_t style, int32_t size_step);
void mode_draw_scaled_rect(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* colour);
RefHandle mode_ui_atlas_get();
void mode_draw_atlas_icon_a(int32_t x, int32_t y, int32_t z, int32_t size_pct, const int32_t* colour);
void mode_draw_atlas_icon_b(int32_t x, int32_t y, int32_t z, int32_t size_pct, const int32_t* colour);
void mode_draw_atlas_icon_c(int32_t x, int32_t y, int32_t z, int32_t size_pct, const int32_t* colour);
void mode_draw_atlas_bar(int32_t x, int32_t y, int32_t z, int32_t size_pct, const int32_t* colour);
void mode_draw_line_pointer(int32_t x, int32_t text_y, int32_t z, const int32_t* colour);
// The map pointer (32 units across at 100 percent, centred on x, y), the mini-map and its view cell.
void mode_draw_pointer(int32_t x, int32_t y, int32_t z, int32_t size_pct, const int32_t* colour);
// The name entry's cursor (the 24-unit cursor cell at x, y) and its highlight of the rectangle
// x, y, w, h: a piece 16 units wide and h high on each side of it.
void mode_draw_atlas_cursor(int32_t x, int32_t y, int32_t z, const int32_t* colour);
void mode_draw_atlas_highlight(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* colour);
void mode_draw_minimap_frame(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* colour,
                             int32_t group);
void mode_draw_minimap_view(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* colour,
                            int32_t group);
void mode_draw_atlas_bar_flipped(int32_t x, int32_t y, int32_t z, int32_t size_pct, const int32_t* colour);
void mode_draw_atlas_caps(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* colour);
void mode_draw_atlas_cell24(int32_t x, int32_t y, int32_t z, const int32_t* colour);
void mode_draw_atlas_panel(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* corners,
                           int32_t group);
void mode_draw_atlas_panel_b(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* corners,
                             int32_t group);
void mode_draw_atlas_panel_c(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* corners,
                             int32_t group);
void mode_draw_atlas_cell16_a(int32_t x, int32_t y, int32_t z, int32_t group, int32_t size_pct,
                              const int32_t* corners);
void mode_draw_atlas_cell16_b(int32_t x, int32_t y, int32_t z, int32_t group, int32_t size_pct,
                              const int32_t* corners);
void mode_draw_atlas_cell32x24(int32_t x, int32_t y, int32_t z, int32_t group, const int32_t* colour,
                               int32_t size_pct);
void mode_draw_atlas_cell64(int32_t variant, int32_t x, int32_t y, int32_t z, int32_t size_pct,
                            const int32_t* corners, int32_t group);
void mode_draw_atlas_cell64_c(int32_t x, int32_t y, int32_t z, int32_t size_pct, const int32_t* corners,
                              int32_t group);

// Popup: a task of the task table while it exists.
extern TaskSlot* mode_popup_slot;
void mode_popup_task(TaskSlot* slot);
bool mode_popup_open(int32_t x, int32_t y, int32_t z, const char* text1, const char* text2);
int32_t mode_popup_state();
int32_t mode_popup_result();
void mode_popup_close();
// How far the popup's veil stands, 0 (none open) to 15 (its box whole): it grows as the box opens
// and falls as it closes.
int32_t mode_popup_veil();
// The alpha of a page's keys under the popup's veil at a level of it (0..15): from full to a sixth
// (faint, as keys that do not act) step by step with the veil, as a letter shows it (four times an
// alpha below 64, whole from 64).
int32_t mode_popup_keys_alpha(int32_t full, int32_t veil);
// The popup closes its box once answered (before its state says so).
bool mode_popup_closing();
// The popup's box as it stands this frame (left, top, width, height); false when none stands.
bool mode_popup_box(int32_t* box);

// Numbers, gauges and animated marks.
void mode_draw_number(int32_t x, int32_t y, int32_t z, int32_t group, const int32_t* colour, int32_t size_pct,
                      int32_t value);
void mode_draw_number_left(int32_t x, int32_t y, int32_t z, const int32_t* colour, int32_t width_pct,
                           int32_t height_pct, int32_t value);
void mode_draw_number_right_ex(int32_t unused_a, int32_t unused_b, int32_t x, int32_t y, int32_t z, int32_t group,
                               const int32_t* colour, int32_t width_pct, int32_t height_pct, int32_t value);
void mode_draw_number_right(int32_t x, int32_t y, int32_t z, const int32_t* colour, int32_t value, int32_t size_pct);
void mode_draw_scrollbar(int32_t x, int32_t y, int32_t z, int32_t height, int32_t group, int32_t value,
                         int32_t maximum);
// A scroll bar whose knob's share of its track is shown over whole (the part of a page in view).
void mode_draw_scrollbar_share(int32_t x, int32_t y, int32_t z, int32_t height, int32_t group, int32_t value,
                               int32_t maximum, int32_t shown, int32_t whole);
void mode_draw_breathing_bar(int32_t x, int32_t y, int32_t z, int32_t size_pct);   // the skip indicator
void mode_draw_pulse_mark_a(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h);
void mode_draw_pulse_mark_b(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h);
// The script's two wait marks: the pulsing marks as one cell at (x, y) at the page's depth.
void mode_draw_wait_mark_a(int32_t x, int32_t y);
void mode_draw_wait_mark_b(int32_t x, int32_t y);

// UI resources: two atlases, three box skins and fills, three fonts. The loaders take the file's
// block (size bytes, null when it failed to load) and free it.
void mode_ui_globals_init();
void mode_ui_atlases_construct();
void mode_ui_atlases_destruct();
void mode_ui_resources_reset();
void mode_ui_atlas_load(int32_t kind, const char* name, void* data, uint32_t size);
void mode_ui_box_fill_load(int32_t kind, const char* name, void* data, uint32_t size);
void mode_ui_box_skin_load(int32_t kind, const char* name, void* data, uint32_t size);
bool mode_ui_font_load(int32_t font, void* glyph_map, uint32_t map_size, void* face, uint32_t face_size,
                       void* bearings, uint32_t bearings_size);
void mode_ui_resources_release();
// The interface picture tables A (0) and B (1), pictures 0 and 1 each: loaded at boot, handed out
// as new references.
extern RefHandle mode_ui_pictures[2][2];
void mode_ui_picture_load(int32_t table, int32_t k, const char* name, void* data, uint32_t size);
RefHandle mode_ui_picture_a(int32_t k);
RefHandle mode_ui_picture_b(int32_t k);
// A texture handle let go of: the handle table's keeper takes a reference under value 3 (draws
// already queued keep it alive), then the handle is emptied.
void mode_texture_give_up(RefHandle* h);
// The handle's texture replaced by one made from the file in memory (texture kind 2, or the kind
// given); frees data.
void mode_texture_load(RefHandle* h, const char* name, void* data, uint32_t size);
void mode_texture_load_kind(RefHandle* h, uint32_t kind, const char* name, void* data, uint32_t size);
// Where mode_texture_load makes its textures; tests set their own (null: the texture system).
void mode_ui_texture_maker_set(void (*make)(RefHandle* out, const char* name, const void* data, uint64_t size));

// Sprite table (ids 0..63, 132..195 and 300..363 fill the 192 records) and sprite drawing.
void mode_sprite_set_attr(int32_t id, int32_t image, int32_t flag);
int32_t mode_sprite_move(int32_t id, int32_t x, int32_t y, int32_t z, int32_t frames);
void mode_sprite_center(int32_t id, int32_t z, int32_t frames);
bool mode_sprite_set_size(int32_t id, int32_t w, int32_t h, int32_t frames);
bool mode_sprite_set_rect(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t frames);
int32_t mode_sprite_set_params(int32_t id, const int32_t* params, int32_t frames);
void mode_sprite_get_params(int32_t id, int32_t* params);
void mode_sprite_set_byte6(int32_t id, int32_t group);
void mode_sprite_set_byte7(int32_t id, int32_t follow);
RefHandle mode_sprite_get_image(int32_t id);
void mode_set_pair_a(int32_t x, int32_t y);   // the sprite layer's offset
void mode_sprite_pan(int32_t x, int32_t y, int32_t frames);
void mode_sprite_latch_set(int32_t latch, int32_t value);
void mode_sprite_images_release();
void mode_sprite_table_reset();
void mode_sprite_table_save(uint8_t* dest);
void mode_sprite_latches_restore(const uint8_t* src);
void mode_sprite_table_restore(const uint8_t* src);
void mode_sprite_frame_update();
int32_t mode_sprite_index(int32_t id);
int32_t mode_sprite_id_of_index(int32_t index);
void mode_sprite_draw(const RefHandle* texture, const int32_t* colours, int32_t x, int32_t y, int32_t z, int32_t w,
                      int32_t h, int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t tag,
                      uint8_t group, uint8_t flag);
void mode_sprite_queue_push(const RefHandle* texture, const int32_t* colours, int32_t x, int32_t y, int32_t z,
                            int32_t w, int32_t h, int32_t left, int32_t top, int32_t right, int32_t bottom,
                            uint8_t tag, uint8_t tag2, uint8_t group, uint8_t flag);
void mode_sprite_queue_clear();
void mode_sprite_draw_group(int32_t group);

// Screen step routines on a two-byte step record, and small utilities.
bool mode_fade_out_step(uint8_t* step, int32_t frames);
bool mode_fade_in_step(uint8_t* step, int32_t frames);
bool mode_fade_wait_step(uint8_t* step, int32_t frames, int32_t ignored);
bool mode_picture_show_step(uint8_t* step, int32_t frames, int32_t picture, int32_t slot);
void mode_copy_inverted(const char* src, char* dest, int32_t size);
void mode_or_words(uint8_t* dest, const uint8_t* src, int32_t bytes);
extern int32_t mode_table_position;   // the next pick's entry; -1 until the first pick
int32_t mode_table_random(int32_t n);

// Box textures and queued rectangles and frame records.
void mode_box_fill_load(int32_t kind, const char* name, void* data, uint32_t size);
void mode_box_skin_load(int32_t kind, const char* name, void* data, uint32_t size);
void mode_box_boot_reset();
void mode_box_textures_release();
RefHandle mode_box_skin_get(int32_t kind);
RefHandle mode_box_fill_get(int32_t kind);
void mode_box_draw(int32_t kind, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* colour);
int32_t mode_rect_queue(int32_t kind, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* colour,
                        int32_t layer);
int32_t mode_frame_list_clear();   // the queued rectangles, by the frame hook before the mode machine; 0
void mode_frame_open(int32_t i, int32_t kind, int32_t layer);
void mode_frame_close(int32_t i);
void mode_frame_resize(int32_t i, int32_t w, int32_t h, int32_t frames);
void mode_frame_move(int32_t i, int32_t x, int32_t y, int32_t z, int32_t frames);
void mode_frame_set_colour(int32_t i, const int32_t* colour, int32_t frames);
void mode_frame_layer_draw(int32_t layer);
void mode_frame_save(uint8_t* dest);
void mode_frame_restore(const uint8_t* src);

// Collection screen (mode 500).
void mode_collection_update();
void mode_set_word_e(int32_t mode);   // its return mode
void mode_collection_list_load(void* data, uint32_t size);
void mode_collection_background_load(const char* name, void* data, uint32_t size);
int32_t mode_count_flags_2001(const SystemFlagBank* system_bank, const GameFlagBank* game_bank);
int32_t mode_count_half_percent(const SystemFlagBank* system_bank, const GameFlagBank* game_bank);

// Scenario select screen (mode 800) and its list.
void mode_scenario_enter();
void mode_scenario_update();
void mode_scenario_set_return_mode(int32_t mode);
void mode_scenario_request_launch();
void mode_scenario_reset();
void mode_scenario_list_load(void* data, uint32_t size);
void mode_scenario_picture_load(int32_t index, const char* name, void* data, uint32_t size);
void mode_scenario_atlas_load(const char* name, void* data, uint32_t size);
void mode_scenario_unload();
int32_t mode_status_byte_from_list(const SystemFlagBank* flag_bank);
int32_t mode_scenario_entry_percent(int32_t index);
int32_t mode_scenario_extra_percent();
// Whether the entry's completion range counts any read pair (a share of none is no value).
bool mode_scenario_counts_pairs(int32_t index);
int32_t mode_scenario_percent_by_key(int32_t key);
void mode_scenario_name_by_key(int32_t key, char* buffer, size_t size);
void mode_scenario_subtitle_by_key(int32_t key, char* buffer, size_t size);

// Settings screen (mode 600).
void mode_settings_reset();
void mode_settings_enter();
void mode_settings_update();
void mode_settings_set_return_mode(int32_t mode);
void mode_set_word_g(int32_t mode);   // the settings screen's return mode

// Music room (mode 1250).
void mode_music_enter();
void mode_music_update();
void mode_music_set_return_mode(int32_t mode);
void mode_music_load_picture(const char* name, void* data, uint32_t size);
void mode_release_resource_a();
void mode_music_unlock_refresh();

// Scene replay (mode 1200) and the skip flag.
extern uint8_t mode_skip_flag;
extern RefHandle mode_replay_picture_a, mode_replay_picture_b;   // its background and atlas
void mode_replay_enter();
void mode_replay_update();
int32_t mode_refresh_entry_flags();
uint8_t mode_entry_flags_changed();
void mode_replay_release_pictures();
void mode_replay_reset();
bool mode_is_skipping();

// Title screen (mode 100).
void mode_title_enter();
void mode_title_update();
void mode_set_byte_a(uint8_t value);   // non-zero: the title restarts at its set-up
void mode_set_word_f(int32_t value);   // the title's menu cursor (the save data screen: 1 when saves exist)
void mode_save_header_title(int32_t id, char* dest);   // the entry's name, 32 bytes; empty when none
// The viewer's picture (A) and the badge (B) from their files' blocks (size bytes, null when the
// file failed to load), which it frees; a texture already held is handed to the keeper first.
void mode_title_load_textures(const char* name_a, void* data_a, uint32_t size_a, const char* name_b, void* data_b,
                              uint32_t size_b);
void mode_title_release_textures();

// Scene chart.
void mode_chart_boot_clear();
void mode_chart_reset();
void mode_chart_request(int32_t chapter);
void mode_chart_load_step();
bool mode_chart_ready();
void mode_chart_set_display(uint8_t value);
void mode_chart_file_load(int32_t chapter);
void mode_chart_load_texture(const char* name, void* data, uint32_t size);
void mode_chart_release();
void mode_chart_draw();
void mode_chart_pointer_step();
void mode_chart_zoom_toggle();
