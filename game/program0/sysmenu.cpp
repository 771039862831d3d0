// The system menu: its states (opening, the menu, leaving, the rename sequence through the name
// entry screen, the two confirmations and the fades around the rename), the ten entries' actions
// and availability tests, and its drawing.
#include "game/program0/sysmenu.h"

#include <cstdio>
#include <cstring>

#include "game/program0/p0_data.h"
#include "game/program0/program0.h"
#include "game/pad/gutil_pad.h"
#include "game/program0/screens/refused.h"
#include "game/util/banks.h"
#include "game/util/sound_table.h"

SysMenuState mode_sysmenu;

namespace {

SysMenuState& s() { return mode_sysmenu; }

// Without a game bank every bit reads as clear, so the rename test still passes and the map test
// fails.
int32_t flags_word() { return app_banks.game ? app_get_var(34) : 0; }

// Changes state and starts it at step 0, which the step sequences below rely on. The timer is left
// alone; fade() resets it.
void set_state32(uint8_t state) {
    s().state = state, s().step = 0, s().unused[0] = s().unused[1] = 0;
}

// Counts the fade's 30 frames; true on the frame after the count reached 30.
bool waited() {
    if (s().timer < 30) {
        s().timer++;
        return false;
    }
    return true;
}

// Starts a 30-frame fade and the count that waited() checks, so each waited() step must come after
// a call of this. The menu uses 128 to darken and 0 to clear.
void fade(int32_t a) {
    s().timer = 0;
    scr_fade_colour_b(0, 0, 0, a, 30);
}

// The last step of every way out. It sets the fade to 128 at once, hands control to the next mode,
// or to return_mode if none was chosen, and gives back the menu word that the opening state
// exchanged.
void leave() {
    if (s().reset_screen) scr_reset_all();
    scr_fade_colour_b(0, 0, 0, 128, 0);
    mode_word = s().next_mode >= 1 ? s().next_mode : s().return_mode;
    mode_menu_word_exchange(s().saved_word);
}

void configure_name_entry(int32_t slot, const char* title, const char* default_name) {
    mode_name_entry_set_name_slot(slot);
    mode_name_entry_set_title(title);
    mode_name_entry_set_max_len(5);
    mode_name_entry_set_default_name(default_name);
    mode_name_entry_set_option_a(1);
    mode_name_entry_set_option_b(1);
    mode_name_entry_set_cancel_allowed(1);
    mode_name_entry_set_default_allowed(1);
    // 1121 is the mode that mode_sysmenu_enter sets, so coming back does not reset the state and
    // rename_step goes on at the step it stored.
    mode_name_entry_set_return_mode(1121);
    mode_word = 400;
}

// Runs across two visits to the name entry screen: each step sets up a visit and stores the step
// that will look at its outcome. The old names of slots 8 and 9 are kept in mode_sysmenu so that a
// cancel or a "no" can put them back.
void rename_step() {
    const P0Data& d = p0_data();
    switch (s().step) {
    case 0:
        app_get_name(8, s().name_a);
        app_get_name(9, s().name_b);
        configure_name_entry(8, d.sysmenu_texts[2], d.sysmenu_texts[3]);
        s().step = 1;
        break;
    case 1:
        if (mode_name_entry_cancelled()) {
            // Only slot 8 has been through the entry screen so far, so slot 9 needs no restoring.
            app_set_name(8, s().name_a);
            set_state32(6);
            break;
        }
        configure_name_entry(9, d.sysmenu_texts[4], d.sysmenu_texts[5]);
        s().step = 2;
        break;
    case 2: {
        if (mode_name_entry_cancelled()) {
            app_set_name(8, s().name_a);
            app_set_name(9, s().name_b);
            set_state32(6);
            break;
        }
        // State 5 left the screen darkened; this clears it at once so that the question can be
        // seen.
        scr_fade_colour_b(0, 0, 0, 0, 0);
        char a[33] = {}, b[33] = {}, question[256];
        app_get_name(8, a);
        app_get_name(9, b);
        a[32] = b[32] = 0;
        // The question is built as first name, text, second name, text, and is cut to 255 bytes if
        // longer.
        snprintf(question, sizeof question, "%s%s%s%s", a, d.sysmenu_texts[6], b, d.sysmenu_texts[7]);
        mode_popup_open(240, 136, 25200, question, nullptr);
        s().step = 3;
        break;
    }
    case 3:
        if (!mode_popup_state()) break;
        set_state32(6);
        // Both answers lead to state 6. The new names are already in their slots, so only a "no"
        // has anything to undo.
        if (!mode_popup_result()) {
            app_set_name(8, s().name_a);
            app_set_name(9, s().name_b);
        }
        mode_popup_close();
        // Darkens at once, so that state 6 has something to fade in from.
        scr_fade_colour_b(0, 0, 0, 128, 0);
        break;
    default: break;
    }
}

// Asks a question, and on "yes" fades out and leaves for yes_mode; on "no" it goes straight back
// to the menu without a fade. If the popup does not open, it is closed and the step stays 0, so
// the next update tries again.
void confirm_step(const char* question, int32_t yes_mode) {
    switch (s().step) {
    case 0:
        if (mode_popup_open(240, 136, 28000, question, nullptr)) s().step = 1;
        else mode_popup_close();
        break;
    case 1:
        if (mode_popup_state()) s().step = 2;
        break;
    case 2:
        if (mode_popup_result()) {
            s().step = 3;
            s().next_mode = yes_mode;
            // Only a confirmed leave resets the screen; mode_sysmenu_enter clears this again.
            s().reset_screen = 1;
            if (yes_mode == 100) mode_set_byte_a(1);
        } else {
            set_state32(1);
        }
        mode_popup_close();
        break;
    case 3:
        fade(128);
        s().step = 4;
        break;
    case 4:
        if (waited()) leave();
        break;
    default: break;
    }
}

// Moves the cursor with wrapping: in a list of 4, up from 0 goes to 3 and down from 3 goes to 0.
// Going back is looked at before deciding, so it wins if both buttons are pressed in one frame.
void menu_input(const SysMenuEntry* const* list, int32_t count) {
    int8_t& cursor = mode_sysmenu_cursor();
    const int32_t old = cursor;
    int32_t c = cursor;
    if (gutil_pad_pressed_b(12)) c--;
    if (gutil_pad_pressed_b(14)) c++;
    if (c < 0) c = count - 1;
    if (c >= count) c = 0;
    cursor = (int8_t)c;
    if (c != old) gutil_se_play_10(0);
    if (gutil_pad_pressed_b(6)) {
        s().state = 2;
        s().next_mode = 0;
        return;
    }
    // An empty list offers nothing to decide.
    if (gutil_pad_pressed_b(5) && count > 0 && c >= 0 && c < count) {
        gutil_se_play_01(0);
        if (list[c]->action) list[c]->action();
    }
}

}  // namespace

int8_t& mode_sysmenu_cursor() {
    static int8_t none;
    if (!app_banks.game) return none = 0;
    return *(int8_t*)((uint8_t*)app_banks.game + 3221);
}

// Fills list with pointers into the game data's table and returns how many there are; the places
// after that are left unset and must not be read.
int32_t mode_sysmenu_offer(const SysMenuEntry* list[kSysMenuEntries]) {
    const SysMenuEntry* table = p0_data().sysmenu_entries;
    int32_t count = 0;
    for (int i = 0; table && i < kSysMenuEntries; i++)
        if (table[i].test && table[i].test() == 1) list[count++] = &table[i];
    return count;
}

// Clears return_mode as well, so the return mode has to be set after this call.
void mode_sysmenu_init() { memset(&mode_sysmenu, 0, sizeof mode_sysmenu); }
void mode_sysmenu_set_return_mode(int32_t mode) { mode_sysmenu.return_mode = mode; }

// Leaves return_mode alone, so the menu keeps its way out when it is entered again.
void mode_sysmenu_enter() {
    set_state32(0);
    s().reset_screen = 0;
    scr_fade_colour_b(0, 0, 0, 128, 0);
    mode_word = 1121;
    gutil_snd_group_stop(0);
    mode_script_ctx0_set_map_bit(0);
}

void mode_sysmenu_update() {
    const P0Data& d = p0_data();
    mode_draw_scaled_rect(0, 0, 20000, 480, 272, d.colour_backdrop);
    const SysMenuEntry* list[kSysMenuEntries];
    const int32_t count = mode_sysmenu_offer(list);
    int8_t& cursor = mode_sysmenu_cursor();
    // The list is built anew each update and may have become shorter, so the cursor is pulled back
    // into it. The order matters for an empty list: it ends at -1, which menu_input will not use
    // as an index.
    if (cursor < 0) cursor = 0;
    if (cursor >= count) cursor = (int8_t)(count - 1);
    switch (s().state) {
    case 0:
        if (s().step == 0) {
            // The exchange returns the old word, which leave() puts back, so it must run once per
            // opening.
            s().saved_word = mode_menu_word_exchange(1);
            s().step = 1;
        } else if (s().step == 1) {
            fade(0);
            s().step = 2;
        } else if (s().step == 2 && waited()) {
            set_state32(1);
        }
        break;
    case 1: menu_input(list, count); break;
    case 2:
        if (s().step == 0) {
            fade(128);
            s().step = 1;
        } else if (s().step == 1 && waited()) {
            leave();
        }
        break;
    case 3: rename_step(); break;
    case 4: confirm_step(d.sysmenu_texts[0], 800); break;
    case 5:
    case 6:
        // State 5 darkens and leads to the rename; state 6 clears the screen and leads back to the
        // menu.
        if (s().step == 0) {
            fade(s().state == 5 ? 128 : 0);
            s().step = 1;
        } else if (s().step == 1 && waited()) {
            set_state32(s().state == 5 ? 3 : 1);
        }
        break;
    case 7: confirm_step(d.sysmenu_texts[1], 100); break;
    default: break;
    }
    // The state is tested after the switch, so the window is already gone in the update that
    // enters one of these states.
    if (s().state == 3 || s().state == 4 || s().state == 7) return;
    // The window grows by 20 per entry: 4 entries give a height of 100 from y 22, rows at 32, 52,
    // 72 and 92, and the keys at 132.
    mode_draw_rect(0, 115, 22, 25200, 190, 20 * count + 20, d.colour_default, 1);
    for (int32_t i = 0; i < count; i++) {
        char text[17];
        // A label may use all 16 bytes with no ending zero, so it is copied and ended here.
        memcpy(text, list[i]->text, 16);
        text[16] = 0;
        mode_text_draw(145, 20 * i + 32, 28000, text, 0, 0, d.colour_default, 0);
    }
    if (count > 0) mode_draw_atlas_bar(145, 20 * cursor + 28, 28000, 100, d.colour_default);
    // The keys, under the window: they fade in and out with it.
    mode_text_draw_parts(115, 20 * count + 52, 28000, d.sysmenu_keys, 3, -2, d.colour_default);
}

// ---------------------------------------------------------------------------------------------
// Entries.

void mode_sysmenu_load() {
    // The actions set state 2 directly; step is still 0 because the menu state was entered through
    // set_state32. State 2 then fades out and leave() goes to next_mode.
    s().state = 2;
    mode_set_word_a(1120);
    mode_set_word_c();
    s().next_mode = 10;
}
void mode_sysmenu_go_settings() {
    s().state = 2;
    mode_set_word_g(1120);
    s().next_mode = 600;
}
void mode_sysmenu_save() {
    s().state = 2;
    mode_set_word_a(1120);
    mode_save_prepare_save(s().return_mode);
    s().next_mode = 10;
}
void mode_sysmenu_delete() {
    s().state = 2;
    mode_set_word_a(1120);
    mode_save_prepare_delete();
    s().next_mode = 10;
}
void mode_sysmenu_go_mode500() {
    s().state = 2;
    mode_set_word_e(1120);
    s().next_mode = 500;
}
void mode_sysmenu_rename() { s().state = 5, s().step = 0; }
void mode_sysmenu_go_map() {
    s().state = 2;
    mode_map_set_return_mode(1120);
    mode_map_set_open_kind(0);
    mode_map_set_use_fade(1);
    s().next_mode = 700;
    // Sets again the bit that mode_sysmenu_enter cleared.
    mode_script_ctx0_set_map_bit(1);
    gutil_snd_bgm_play(0, 6, 128, 0, -1);
}
void mode_sysmenu_ask_mode800() { set_state32(4); }
void mode_sysmenu_ask_title() { set_state32(7); }
void mode_sysmenu_close() {
    s().state = 2;
    s().next_mode = 0;
}

int32_t mode_sysmenu_test_always() { return 1; }
// The negation gives exactly 1 or 0, which matters because mode_sysmenu_offer accepts only 1.
int32_t mode_sysmenu_test_not_skipping() { return !mode_is_skipping(); }
int32_t mode_sysmenu_test_rename() { return !(flags_word() & 0x20); }
int32_t mode_sysmenu_test_map() { return !mode_is_skipping() && s().return_mode == 201 && (flags_word() & 1); }
int32_t mode_sysmenu_test_mode800() { return s().return_mode != 800 && !(flags_word() & 0x10); }
