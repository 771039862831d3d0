// Engine B's menu scene (screens 1120 and 1121): a boxed list of the entries whose tests pass,
// over a full-screen background; an entry leaves for another screen, renames the two named
// characters through the name entry, or asks before it leaves for the extras or the title.
#include <cstring>
#include <initializer_list>

#include "game/engine_b/banks.h"
#include "game/engine_b/board.h"
#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/extras.h"
#include "game/engine_b/key_rows.h"
#include "game/engine_b/name_entry.h"
#include "game/engine_b/parts/records.h"
#include "game/engine_b/parts/scene_setters.h"
#include "game/engine_b/save.h"
#include "game/engine_b/scenes.h"
#include "game/engine_b/script/script.h"
#include "game/pad/gutil_pad.h"
#include "game/util/sound_table.h"
#include "game/util/scaled_draw.h"
#include "game/util/task_slots.h"

BMenuScene engb_menu_scene;

namespace {

BMenuScene& M = engb_menu_scene;
const EngbScenesData& D() { return engb_scenes_data(); }

constexpr int32_t kFade = 30;

void fade_out() { bscr_set_draw_colour(0, 0, 0, 255, kFade); }
void fade_in() { bscr_set_draw_colour(0, 0, 0, 0, kFade); }
void start_wait() { M.counter = 0; }
bool waited() {
    if (M.counter < kFade) {
        M.counter++;
        return false;
    }
    return true;
}
void leave_for(int32_t mode) {
    M.state = 2;
    M.target_mode = mode;
}
bool option(uint32_t bit) { return (engb_game_option_word() & bit) != 0; }
bool replaying() { return engb_part_is_set_a() != 0; }
void confirm(uint8_t message, int32_t target) {
    M.state = 4;
    M.step = 0;
    M.message = message;
    M.spare = 0;
    M.target_mode = target;
}

// Opened from the extras, the menu stands over their screen: their icons under its veil, on the
// extras' picture (widget 5), which it takes down as it leaves and while the name entry stands.
bool over_extras() { return M.return_mode == 800; }
void extras_picture(bool shown) {
    if (!over_extras()) return;
    const EngbExtrasData& d = engb_extras_data();
    if (!shown) {
        engb_part_widget_set_colour(5, d.widget_close, 0);
        return;
    }
    // A screen the menu opened (the options) may have put its own picture there: the extras' comes
    // back, as the extras open it, once it has loaded.
    if (engb_widget_table.widgets[5].image != d.picture_image) engb_part_widget_set_image(5, d.picture_image);
    if (!engb_part_widget_is_free(5)) return;
    engb_part_widget_set_size(5, 480, 272, 0);
    engb_part_widget_set_colour(5, d.widget_open, 0);
}

void leave_now() {
    if (M.reset_on_leave) engb_part_reset_all();
    bscr_set_draw_colour(0, 0, 0, 255, 0);
    extras_picture(false);
    engb_part_widgets_restore();
    engb_part_set_flag_c(1);
    engb_screen = M.target_mode >= 1 ? M.target_mode : M.return_mode;
}

void restore_names(bool both) {
    engb_set_name(0, M.name_backup[0]);
    if (both) engb_set_name(1, M.name_backup[1]);
}

// Opens the name entry on the slot; it comes back to 1121.
void name_entry(int32_t slot) {
    engb_part_name_entry_set_slot(slot);
    engb_part_name_entry_set_prompt(D().menu_rename_titles[slot]);
    engb_part_name_entry_set_max_length(5);
    engb_part_name_entry_set_second_text(D().menu_rename_guides[slot]);
    engb_part_name_entry_set_option_a(1);
    engb_part_name_entry_set_option_b(1);
    engb_part_name_entry_set_option_c(1);
    engb_part_name_entry_set_option_d(1);
    engb_part_name_entry_set_value(1121);
    extras_picture(false);
    engb_part_widgets_restore();
    engb_part_set_flag_c(1);
    engb_screen = 400;
}

void renaming() {
    switch (M.step) {
    case 0:
        engb_get_name(0, M.name_backup[0]);
        engb_get_name(1, M.name_backup[1]);
        name_entry(0);
        M.step = 1;
        return;
    case 1:
        if (engb_name_entry_was_cancelled()) {
            restore_names(false);
            M.state = 6, M.step = 0;
            return;
        }
        name_entry(1);
        M.step = 2;
        return;
    case 2: {
        if (engb_name_entry_was_cancelled()) {
            restore_names(true);
            M.state = 6, M.step = 0;
            return;
        }
        // The name entry left the screen black: the menu fades in under the question.
        fade_in();
        char names[2][kEngbNameBytes + 1] = {};
        engb_get_name(0, names[0]);
        engb_get_name(1, names[1]);
        char question[256];
        engb_menu_rename_question(names[0], names[1], question, sizeof question);
        // It comes with the menu under the fade in, whole: grown under the fade it would stand
        // apart from the screen fading.
        if (bscr_popup_open(240, 136, 25200, question, nullptr)) ((BPopupData*)bscr_popup->data)->eases = 0;
        M.step = 3;
        return;
    }
    case 3:
        if (!bscr_popup_state()) return;
        M.state = 6, M.step = 0;
        if (bscr_popup_result() == 0) restore_names(true);
        // The question closes onto the lit menu, which stands while state 6 runs out (a cut to
        // black here would leave the menu bright the frame before).
        bscr_popup_close();
        engb_part_game_set_names_changed(1);
        return;
    default: return;
    }
}

}  // namespace

namespace {

// A name's full-width letters and digits in the one-byte form the menu's words are written in
// (the letter and a filler space, a unit each), so that the question reads in one face.
void one_byte_forms(char* name) {
    for (size_t i = 0; name[i];) {
        const uint8_t lead = (uint8_t)name[i], trail = (uint8_t)name[i + 1];
        if (!((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) || !trail) {
            i++;   // a one-byte character
            continue;
        }
        char c = 0;
        if (lead == 0x82 && trail >= 0x4F && trail <= 0x58) c = (char)('0' + trail - 0x4F);
        else if (lead == 0x82 && trail >= 0x60 && trail <= 0x79) c = (char)('A' + trail - 0x60);
        else if (lead == 0x82 && trail >= 0x81 && trail <= 0x9A) c = (char)('a' + trail - 0x81);
        if (c) name[i] = c, name[i + 1] = ' ';
        i += 2;
    }
}

}  // namespace

void engb_menu_rename_question(const char* first, const char* second, char* out, size_t size) {
    if (!size) return;
    out[0] = 0;
    // The popup draws its text two bytes a unit: each piece starts on a unit, a filler space
    // after a piece of odd length (a name ending in a lone byte).
    for (const char* piece : {first, D().menu_rename_join, second, D().menu_rename_close}) {
        if (strlen(out) % 2 && strlen(out) < size - 1) strcat(out, " ");
        const size_t at = strlen(out);
        strncat(out, piece ? piece : "", size - 1 - at);
        if (piece == first || piece == second) one_byte_forms(out + at);
    }
}

namespace {

void confirming() {
    switch (M.step) {
    case 0:
        if (M.message > 1) return;
        if (bscr_popup_open(240, 136, 28000, D().menu_confirm_texts[M.message], nullptr)) M.step = 1;
        else bscr_popup_close();
        return;
    case 1:
        if (bscr_popup_state()) M.step = 2;
        return;
    case 2:
        if (bscr_popup_result()) {
            M.reset_on_leave = 1;
            M.step = 3;
        } else {
            M.state = 1;
            M.step = M.message = M.spare = 0;
        }
        bscr_popup_close();
        return;
    case 3:
        start_wait();
        fade_out();
        M.step = 4;
        return;
    case 4:
        if (waited()) leave_now();
        return;
    default: return;
    }
}

void draw_keys(int32_t count) {
    const EngbKeyRow& row = engb_key_rows().menu;
    uint32_t shown = ~0u;
    if (count < 2) shown &= ~(engb_key_row_bit(row, 12) | engb_key_row_bit(row, 14));
    if (count < 1) shown &= ~engb_key_row_bit(row, 5);
    engb_part_draw_key_row(row, shown, 472, 254, 28300, true);
}

void choosing(const int32_t* list, int32_t count) {
    draw_keys(count);
    int8_t& cursor = engb_menu_cursor();
    const int8_t before = cursor;
    if (gutil_pad_button_state(12)) cursor--;
    if (gutil_pad_button_state(14)) cursor++;
    if (cursor < 0) cursor = (int8_t)(count - 1);
    else if (cursor >= count) cursor = 0;
    if (cursor != before) gutil_se_play_10(0);
    if (gutil_pad_button_state(6)) {
        leave_for(0);
    } else if (gutil_pad_button_state(5) && count > 0) {
        gutil_se_play_01(0);
        engb_menu_actions[list[cursor] - 1].action();
    }
}

// under: a question stands over the window (its popup from depth 25200 on, its box 28 units each
// way of y 136): the window and the rows and cursor clear of the question's box go behind it.
void draw(const int32_t* list, int32_t count, bool under) {
    const int32_t* colour = D().menu_colour;
    const int32_t z = under ? 25170 : 28000;
    const auto shown = [&](int32_t i) { return !under || 32 + 21 * i + 21 <= 136 - 28 || 32 + 21 * i >= 136 + 28; };
    const ScaledTraceBox window("menu_window", 160, 24, 160, 21 * count + 21);
    engb_part_draw_rect(0, 160, 24, under ? 25160 : 25200, 160, 21 * count + 21, colour, 1);
    const uint32_t c = engb_colour_word(colour);
    for (int32_t i = 0; i < count; i++) {
        if (!shown(i)) continue;
        const ScaledTraceBox row("menu_row", 176, 32 + 21 * i, 136, 21);
        engb_text_command_queue(176, 32 + 21 * i, z, D().menu_texts[list[i] - 1], 0, 0, 0, &c);
    }
    if (!shown(engb_menu_cursor())) return;
    const ScaledTraceBox row("menu_row", 176, 32 + 21 * engb_menu_cursor(), 136, 21);
    bscr_draw_handle_sprite_a(176, 32 + 21 * engb_menu_cursor(), z, 100, colour);
}

// The ten entries' actions and tests.
void save_screen(void (*mode)()) {
    engb_save_screen_set_return_a(1120);
    mode();
    leave_for(10);
}
void action_1() { save_screen(engb_save_mode_load); }
void action_2() { save_screen([] { engb_save_mode_delete(0); }); }
void action_3() {
    engb_part_options_set_return(1120);
    leave_for(600);
}
void action_4() { save_screen([] { engb_save_mode_save(M.return_mode); }); }
void action_5() {
    engb_part_collection_set_return(1120);
    leave_for(500);
}
void action_6() {
    M.state = 5;
    M.step = 0;
}
void action_7() {
    engb_part_screen700_set_value(1120);
    engb_part_screen700_set_word_a(1);
    engb_part_screen700_set_word_b(1);
    leave_for(700);
    engb_board_set_layer_mode(1);
    gutil_snd_bgm_play(0, 6, 128, 0, -1);
}
void action_8() { confirm(0, 800); }
void action_9() { confirm(1, 100); }
void action_10() { leave_for(0); }
int32_t shown_always() { return 1; }
int32_t shown_unless_replaying() { return replaying() ? 0 : 1; }
int32_t shown_6() { return option(kGameOptionMenuB) ? 0 : 1; }
int32_t shown_7() { return !replaying() && M.return_mode == 201 && option(kGameOptionPlanned) ? 1 : 0; }
int32_t shown_8() { return M.return_mode != 800 && !option(kGameOptionMenuA) ? 1 : 0; }

}  // namespace

const BMenuEntry engb_menu_actions[10] = {
    {action_1, shown_unless_replaying}, {action_2, shown_always}, {action_3, shown_always},
    {action_4, shown_unless_replaying}, {action_5, shown_always}, {action_6, shown_6},
    {action_7, shown_7},                {action_8, shown_8},      {action_9, shown_always},
    {action_10, shown_always},
};

int32_t engb_part_menu_visible(int32_t out[10]) {
    int32_t n = 0;
    for (uint8_t entry : D().menu_order)
        if (entry >= 1 && entry <= 10 && engb_menu_actions[entry - 1].shown() == 1 && n < 10) out[n++] = entry;
    return n;
}

void engb_part_menu_init() { M = {}; }

void engb_part_menu_enter() {
    M.state = M.step = M.message = M.spare = 0;
    M.reset_on_leave = 0;
    bscr_set_draw_colour(0, 0, 0, 255, 0);
    engb_screen = 1121;
    gutil_snd_group_stop(0);
    engb_board_set_layer_mode(0);
    if (engb_board_behind_script) engb_board_evaluate();
}

void engb_part_menu_set_return(int32_t mode) { M.return_mode = mode; }

void engb_part_menu_step() {
    if (over_extras() && engb_screen == 1121) extras_picture(true);
    int32_t list[10];
    const int32_t count = engb_part_menu_visible(list);
    int8_t& cursor = engb_menu_cursor();
    if (cursor < 0) cursor = 0;
    if (cursor >= count) cursor = (int8_t)(count - 1);
    const uint8_t was = M.state;   // choosing draws its keys
    switch (M.state) {
    case 0:
        if (M.step == 0) {
            engb_part_set_flag_a(1);
            M.step = 1;
        } else if (M.step == 1) {
            start_wait();
            fade_in();
            engb_part_widgets_save();
            engb_part_set_flag_c(0);
            M.step = 2;
        } else if (M.step == 2 && waited()) {
            M.state = 1, M.step = 0;
        }
        break;
    case 1: choosing(list, count); break;
    case 2:
        if (M.step == 0) {
            start_wait();
            fade_out();
            M.step = 1;
        } else if (M.step == 1 && waited()) {
            leave_now();
        }
        break;
    case 3: renaming(); break;
    case 4: confirming(); break;
    case 5:
    case 6:
        if (M.step == 0) {
            start_wait();
            if (M.state == 5) fade_out();
            else fade_in();
            M.step = 1;
        } else if (M.step == 1 && waited()) {
            M.state = M.state == 5 ? 3 : 1;
            M.step = 0;
        }
        break;
    default: break;
    }
    // The frame it leaves on draws none of it: the picture it takes down goes with the rest.
    if (engb_screen != 1121) return;
    // Over the extras the background is a veil over their screen and picture, which show dimmed.
    const int32_t* bg = D().menu_background;
    const int32_t veil[4] = {bg[0], bg[1], bg[2], bg[3] * 3 / 4};
    if (over_extras()) {
        engb_part_extras_draw_backdrop();
        engb_fill_rect(0, 0, 25150, 480, 272, veil);
    } else {
        engb_fill_rect(0, 0, 20000, 480, 272, bg);
    }
    // Its questions stand over its window. Its keys fade in and out with it (they act once it stands).
    draw(list, count, M.state == 3 || M.state == 4);
    const bool fading = (M.state == 0 && M.step == 2) || M.state == 2 || M.state == 5 || M.state == 6;
    if (was != 1 && (fading || M.state == 1)) draw_keys(count);
}
