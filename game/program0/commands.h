// What program 0's command handlers share: the guards against unread text, the entry into a
// handler (bounded read, guard, step past), little-endian operand reads, colour blocks widened from
// command bytes, the refusal of an index outside its records, and the handlers of the command
// families. Main thread only.
#pragma once

#include <cstdint>

#include "game/program0/script.h"

// Guards: the window guard holds a command while text is pending on an open page (flags bits 12
// and 14), the pending guard while text is pending at all (bit 12).
enum class MscrGuard : uint8_t { None, Window, Pending };

// True (state 12, pos left on the command) when the guard holds the command.
bool mscr_guard_holds(ModeScriptContext* ctx, MscrGuard guard);

// The command at the context's position, at least need bytes long, with its guard passed and pos
// stepped past it; null when the guard held it or the command is broken (the context then stops).
// The handler returns 0 on null.
const uint8_t* mscr_enter(ModeScriptContext* ctx, uint32_t need, MscrGuard guard);

inline uint16_t mscr_u16(const uint8_t* c, int at) { return (uint16_t)(c[at] | c[at + 1] << 8); }
inline int16_t mscr_s16(const uint8_t* c, int at) { return (int16_t)mscr_u16(c, at); }
inline uint32_t mscr_u32(const uint8_t* c, int at) {
    return (uint32_t)c[at] | (uint32_t)c[at + 1] << 8 | (uint32_t)c[at + 2] << 16 | (uint32_t)c[at + 3] << 24;
}

// Sixteen values, four corners of r, g, b, a: four bytes widened into every corner, or sixteen in order.
void mscr_widen4(int32_t* block, const uint8_t* bytes);
void mscr_widen16(int32_t* block, const uint8_t* bytes);

// An index from a command outside what it addresses: one log line naming the entry and the
// command's offset (c is the command, already stepped past); the caller skips the command.
void mscr_refuse(const ModeScriptContext* ctx, const uint8_t* c, const char* what, int32_t value, const char* range);
// Of n 16-bit items from byte 6 of a command, those that lie inside it: n, or fewer with a log line.
inline int32_t mscr_items_held(const ModeScriptContext* ctx, const uint8_t* c, int32_t n, const char* what) {
    if (6 + 2 * n <= c[1]) return n;
    mscr_refuse(ctx, c, what, n, "more than the command holds");
    return (c[1] - 6) / 2;
}

// Inverted text of a command from byte at up to its zero byte or the command's end, into out
// (size bytes, always ended by a zero byte).
void mscr_decode_text(const uint8_t* c, int at, char* out, int size);

// The width of a space in text output: the page's space, or a cell of the choice window's line.
void mscr_text_space(ModeScriptContext* ctx, int32_t width);

// Inline text.
int32_t mscr_cmd_set_margin_x(ModeScriptContext* ctx);
int32_t mscr_cmd_set_aux_x(ModeScriptContext* ctx);
int32_t mscr_cmd_set_top_y(ModeScriptContext* ctx);
int32_t mscr_cmd_style_push(ModeScriptContext* ctx);
int32_t mscr_cmd_style_pop(ModeScriptContext* ctx);
int32_t mscr_cmd_ruby_open(ModeScriptContext* ctx);
int32_t mscr_cmd_ruby_close(ModeScriptContext* ctx);
int32_t mscr_cmd_print_name(ModeScriptContext* ctx);
int32_t mscr_cmd_print_var(ModeScriptContext* ctx);
int32_t mscr_cmd_print_term(ModeScriptContext* ctx);
int32_t mscr_cmd_print_term_mark(ModeScriptContext* ctx);
int32_t mscr_cmd_popup(ModeScriptContext* ctx);
int32_t mscr_cmd_flag_list_menu(ModeScriptContext* ctx);
int32_t mscr_cmd_space(ModeScriptContext* ctx);
int32_t mscr_cmd_icon(ModeScriptContext* ctx);
int32_t mscr_cmd_set_char_wait(ModeScriptContext* ctx);
int32_t mscr_cmd_text_colour(ModeScriptContext* ctx);

// Conditional blocks and choice lists.
int32_t mscr_cmd_if_flags(ModeScriptContext* ctx);
int32_t mscr_cmd_if_var(ModeScriptContext* ctx);
int32_t mscr_cmd_if_name(ModeScriptContext* ctx);
int32_t mscr_cmd_if_compare(ModeScriptContext* ctx);
int32_t mscr_cmd_plain_skip(ModeScriptContext* ctx);
int32_t mscr_cmd_choices_begin(ModeScriptContext* ctx);
int32_t mscr_cmd_choices_begin_noskip(ModeScriptContext* ctx);
int32_t mscr_cmd_choice_begin(ModeScriptContext* ctx);
int32_t mscr_cmd_choice_end(ModeScriptContext* ctx);
int32_t mscr_cmd_choice_plain_begin(ModeScriptContext* ctx);
int32_t mscr_cmd_choice_plain_end(ModeScriptContext* ctx);
int32_t mscr_cmd_choices_end(ModeScriptContext* ctx);
int32_t mscr_cmd_choices_wait(ModeScriptContext* ctx);

// Flow, waits, no-ops and context control.
int32_t mscr_cmd_set_entry(ModeScriptContext* ctx);
int32_t mscr_cmd_jump_entry(ModeScriptContext* ctx);
int32_t mscr_cmd_noop(ModeScriptContext* ctx);
int32_t mscr_cmd_slot_wait(ModeScriptContext* ctx);
int32_t mscr_cmd_slot_halt(ModeScriptContext* ctx);
int32_t mscr_cmd_slot_resume(ModeScriptContext* ctx);
int32_t mscr_cmd_music_wait(ModeScriptContext* ctx);
int32_t mscr_cmd_start_context(ModeScriptContext* ctx);
int32_t mscr_cmd_wait_slot(ModeScriptContext* ctx);
int32_t mscr_cmd_state21(ModeScriptContext* ctx);
int32_t mscr_cmd_lock_input(ModeScriptContext* ctx);
int32_t mscr_cmd_set_flag17(ModeScriptContext* ctx);
int32_t mscr_cmd_end_skip(ModeScriptContext* ctx);
int32_t mscr_cmd_log_clear(ModeScriptContext* ctx);
int32_t mscr_cmd_inert(ModeScriptContext* ctx);
int32_t mscr_cmd_noop_unguarded(ModeScriptContext* ctx);

// Flags, variables, names, the game flags word and computed variables.
int32_t mscr_cmd_flags_set_clear(ModeScriptContext* ctx);
int32_t mscr_cmd_var_op(ModeScriptContext* ctx);
int32_t mscr_cmd_name_set(ModeScriptContext* ctx);
int32_t mscr_cmd_var_compare(ModeScriptContext* ctx);
int32_t mscr_cmd_name_compare(ModeScriptContext* ctx);
int32_t mscr_cmd_var_copy(ModeScriptContext* ctx);
int32_t mscr_cmd_name_copy(ModeScriptContext* ctx);
int32_t mscr_cmd_game_flag0(ModeScriptContext* ctx);
int32_t mscr_cmd_game_flag1(ModeScriptContext* ctx);
int32_t mscr_cmd_game_flag3(ModeScriptContext* ctx);
int32_t mscr_cmd_game_flag4(ModeScriptContext* ctx);
int32_t mscr_cmd_game_flag5(ModeScriptContext* ctx);
int32_t mscr_cmd_game_flag6(ModeScriptContext* ctx);
int32_t mscr_cmd_counter36_add(ModeScriptContext* ctx);
int32_t mscr_cmd_var_random(ModeScriptContext* ctx);
int32_t mscr_cmd_var_completion(ModeScriptContext* ctx);

// Frame boxes, picture slots and sprites.
int32_t mscr_cmd_box_open(ModeScriptContext* ctx);
int32_t mscr_cmd_box_close(ModeScriptContext* ctx);
int32_t mscr_cmd_box_size(ModeScriptContext* ctx);
int32_t mscr_cmd_box_move(ModeScriptContext* ctx);
int32_t mscr_cmd_box_colour(ModeScriptContext* ctx);
int32_t mscr_cmd_slot_setup(ModeScriptContext* ctx);
int32_t mscr_cmd_slot_colour(ModeScriptContext* ctx);
int32_t mscr_cmd_slot_colour16(ModeScriptContext* ctx);
int32_t mscr_cmd_slot_move(ModeScriptContext* ctx);
int32_t mscr_cmd_slot_size(ModeScriptContext* ctx);
int32_t mscr_cmd_slot_crop(ModeScriptContext* ctx);
int32_t mscr_cmd_sprite_image(ModeScriptContext* ctx);
int32_t mscr_cmd_sprite_move(ModeScriptContext* ctx);
int32_t mscr_cmd_sprite_colour(ModeScriptContext* ctx);
int32_t mscr_cmd_sprite_size(ModeScriptContext* ctx);
int32_t mscr_cmd_sprite_rect(ModeScriptContext* ctx);
int32_t mscr_cmd_sprite_colour16(ModeScriptContext* ctx);
int32_t mscr_cmd_sprite_byte6(ModeScriptContext* ctx);
int32_t mscr_cmd_sprite_centre(ModeScriptContext* ctx);
int32_t mscr_cmd_sprite_byte7(ModeScriptContext* ctx);
int32_t mscr_cmd_sprite_offset(ModeScriptContext* ctx);
int32_t mscr_cmd_image_request(ModeScriptContext* ctx);
// The four-corner colours script 60055 gives sprites 50 to 53 whatever its command holds.
void mscr_sprite_scene_alphas(int32_t sprite, int32_t* block);

// Fade, shake, music and sounds.
int32_t mscr_cmd_fade_colour(ModeScriptContext* ctx);
int32_t mscr_cmd_shake(ModeScriptContext* ctx);
int32_t mscr_cmd_music_prepare(ModeScriptContext* ctx);
int32_t mscr_cmd_music_play(ModeScriptContext* ctx);
int32_t mscr_cmd_music_volume(ModeScriptContext* ctx);
int32_t mscr_cmd_music_stop(ModeScriptContext* ctx);
int32_t mscr_cmd_sound_play(ModeScriptContext* ctx);
int32_t mscr_cmd_sound_volume(ModeScriptContext* ctx);
int32_t mscr_cmd_sound_stop(ModeScriptContext* ctx);
int32_t mscr_cmd_sound_stop_all(ModeScriptContext* ctx);

// Screen text and picture objects, screen effects.
int32_t mscr_cmd_text_obj_set(ModeScriptContext* ctx);
int32_t mscr_cmd_text_obj_colour(ModeScriptContext* ctx);
int32_t mscr_cmd_text_obj_move(ModeScriptContext* ctx);
int32_t mscr_cmd_picture_obj_set(ModeScriptContext* ctx);
int32_t mscr_cmd_picture_obj_colour(ModeScriptContext* ctx);
int32_t mscr_cmd_picture_obj_move(ModeScriptContext* ctx);
int32_t mscr_cmd_picture_obj_size(ModeScriptContext* ctx);
int32_t mscr_cmd_picture_obj_from_var(ModeScriptContext* ctx);
int32_t mscr_cmd_effect_start(ModeScriptContext* ctx);
int32_t mscr_cmd_effect_colour(ModeScriptContext* ctx);
int32_t mscr_cmd_effect_move(ModeScriptContext* ctx);
int32_t mscr_cmd_effect_rotation(ModeScriptContext* ctx);
int32_t mscr_cmd_effect_scale(ModeScriptContext* ctx);

// The map and the commands that leave the play screen.
int32_t mscr_cmd_map_open(ModeScriptContext* ctx);
int32_t mscr_cmd_map_show(ModeScriptContext* ctx);
int32_t mscr_cmd_map_camera(ModeScriptContext* ctx);
int32_t mscr_cmd_map_zoom(ModeScriptContext* ctx);
int32_t mscr_cmd_map_label_from_var(ModeScriptContext* ctx);
int32_t mscr_cmd_map_label_to_var(ModeScriptContext* ctx);
int32_t mscr_cmd_map_clear_labels(ModeScriptContext* ctx);
int32_t mscr_cmd_go_title(ModeScriptContext* ctx);
int32_t mscr_cmd_go_map(ModeScriptContext* ctx);
int32_t mscr_cmd_go_save(ModeScriptContext* ctx);
int32_t mscr_cmd_name_entry(ModeScriptContext* ctx);
int32_t mscr_cmd_go_overlay(ModeScriptContext* ctx);

// The choice window.
int32_t mscr_cmd_choice_begin_window(ModeScriptContext* ctx);
int32_t mscr_cmd_choice_add_slot(ModeScriptContext* ctx);
int32_t mscr_cmd_choice_add_point(ModeScriptContext* ctx);
int32_t mscr_cmd_choice_open_form(ModeScriptContext* ctx);
int32_t mscr_cmd_choice_open_points(ModeScriptContext* ctx);
int32_t mscr_cmd_choice_clear(ModeScriptContext* ctx);
