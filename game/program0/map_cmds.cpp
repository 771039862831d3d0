// The script commands of the map (opening a map, drawing it under the script, its camera, zoom and
// labels) and those that leave the play screen for the name entry, the title, the map and the save
// data screen, and the overlay.
#include <cstring>

#include "game/program0/commands.h"
#include "game/program0/map_data.h"
#include "game/program0/p0_data.h"
#include "game/program0/play_screen.h"
#include "game/program0/program0.h"
#include "game/program0/screens/fade.h"
#include "game/util/banks.h"
#include "game/util/picture_slots.h"

namespace {

// The map, the name entry and the save list take over a lit page only once it has faded to black
// over 30 frames: until then the command waits and runs again (a skip leaves under its own fade).
bool faded_out(ModeScriptContext* ctx, uint32_t need, MscrGuard guard) {
    if (mscr_skipping() || !mscr_command(ctx, need) || mscr_guard_holds(ctx, guard)) return true;
    const FadeOverlay& b = scr_fades.b;
    if (b.colour[3] >= 128) {
        mode_play_set_fade_in(0);   // on from another screen's black: the page does not fade in first
        return true;
    }
    if (b.length == 0 || b.target[3] < 128) {
        scr_fade_colour_b(0, 0, 0, 128, 30);
        mscr_page_hold();
    }
    ctx->state = 2;
    ctx->wait_count = 0;
    ctx->wait_limit = (uint16_t)(b.length - b.step + 1);
    return false;
}

}  // namespace

bool mode_map_page_fading = false;

int32_t mscr_cmd_map_open(ModeScriptContext* ctx) {
    if (const uint8_t* c = mscr_enter(ctx, 6, MscrGuard::None)) mode_map_open(mscr_u16(c, 4));
    return 0;
}

int32_t mscr_cmd_map_show(ModeScriptContext* ctx) {
    if (const uint8_t* c = mscr_enter(ctx, 5, MscrGuard::None)) {
        mode_script_ctx0_set_map_bit(c[4]);
        mscr_bit_set(ctx, kFlagMapShown, c[4] & 1);
    }
    return 0;
}

int32_t mscr_cmd_map_camera(ModeScriptContext* ctx) {
    if (const uint8_t* c = mscr_enter(ctx, 10, MscrGuard::Pending))
        mode_map_camera_to(mscr_s16(c, 4) + 80, mscr_s16(c, 6) + 118, mscr_frames(ctx, mscr_u16(c, 8)));
    return 0;
}

int32_t mscr_cmd_map_zoom(ModeScriptContext* ctx) {
    if (const uint8_t* c = mscr_enter(ctx, 7, MscrGuard::Pending)) mode_map_zoom_to(c[6], mscr_frames(ctx, mscr_u16(c, 4)));
    return 0;
}

int32_t mscr_cmd_map_label_from_var(ModeScriptContext* ctx) {
    if (const uint8_t* c = mscr_enter(ctx, 6, MscrGuard::None))
        mode_map_set_label_by_id(mscr_operand(ctx, c[4]), app_get_var(mscr_operand(ctx, c[5])));
    return 0;
}

int32_t mscr_cmd_map_label_to_var(ModeScriptContext* ctx) {
    if (const uint8_t* c = mscr_enter(ctx, 6, MscrGuard::None))
        app_set_var(mscr_operand(ctx, c[5]), mode_map_get_label_by_id(mscr_operand(ctx, c[4])));
    return 0;
}

int32_t mscr_cmd_map_clear_labels(ModeScriptContext* ctx) {
    if (mscr_enter(ctx, 4, MscrGuard::None)) mode_map_clear_labels();
    return 0;
}

int32_t mscr_cmd_go_title(ModeScriptContext* ctx) {
    if (!mscr_enter(ctx, 4, MscrGuard::Window)) return 0;
    scr_reset_all();
    mode_set_byte_a(1);
    mode_word = 100;
    return 1;
}

// The page fades out, the map fades in over it and out again, and the page fades back in.
int32_t mscr_cmd_go_map(ModeScriptContext* ctx) {
    mode_map_page_fading = !faded_out(ctx, 5, MscrGuard::None);
    if (mode_map_page_fading) return 1;
    const uint8_t* c = mscr_enter(ctx, 5, MscrGuard::None);
    if (!c) return 0;
    mscr_set_skip_flag(0);
    mode_map_set_return_mode(201);
    mode_map_set_use_fade(1);
    mode_map_set_open_kind(c[4]);
    mode_word = 700;
    ctx->state = 25;
    return 1;
}

int32_t mscr_cmd_go_save(ModeScriptContext* ctx) {
    if (!faded_out(ctx, 5, MscrGuard::None)) return 1;
    const uint8_t* c = mscr_enter(ctx, 5, MscrGuard::None);
    if (!c) return 0;
    mode_set_word_a(201);
    mode_save_prepare_save(c[4] ? 800 : 201);
    mode_word = 10;
    scr_fade_colour_b(0, 0, 0, 128, 0);
    ctx->state = 32;
    ctx->phase = ctx->phase2 = ctx->phase3 = 0;
    return 1;
}

int32_t mscr_cmd_name_entry(ModeScriptContext* ctx) {
    // A slot it refuses is stepped over at once, the page left lit.
    const uint8_t* peek = mscr_command(ctx, 12);
    const int32_t asked = peek ? mscr_operand(ctx, peek[4]) : 0;
    if (asked >= 0 && asked < 32 && !faded_out(ctx, 12, MscrGuard::Window)) return 1;
    const uint8_t* c = mscr_enter(ctx, 12, MscrGuard::Window);
    if (!c) return 0;
    const int32_t slot = mscr_operand(ctx, c[4]);
    if (slot < 0 || slot >= 32) {
        mscr_refuse(ctx, c, "name slot", slot, "0..31");
        return 0;
    }
    if (!mscr_skipping()) mode_word = 400;
    else mode_play_set_pending_mode(400);
    mscr_system.mscr_skip_flag = mscr_system.mscr_skip_flag2 = 0;
    if (c[5]) {
        char name[32] = {};
        strncpy(name, p0_data().name_reset_text, sizeof name - 1);
        app_set_name(slot, name);
    }
    mode_name_entry_set_name_slot(slot);
    char title[256];
    mscr_decode_text(c, 12, title, sizeof title);
    mode_name_entry_set_title(title);
    mode_name_entry_set_max_len(c[6]);
    mode_name_entry_set_option_a(c[7]);
    mode_name_entry_set_option_b(c[8]);
    mode_name_entry_set_cancel_allowed(c[9]);
    if (c[10] && c[11] < 32) {
        mode_name_entry_set_default_allowed(1);
        char name[33] = {};
        app_get_name(c[11], name);
        mode_name_entry_set_default_name(name);
    } else {
        if (c[10]) mscr_refuse(ctx, c, "default-name slot", c[11], "0..31");
        mode_name_entry_set_default_allowed(0);
    }
    mode_name_entry_set_return_mode(201);
    ctx->state = 25;
    return 1;
}

int32_t mscr_cmd_go_overlay(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 6, MscrGuard::Pending);
    if (!c) return 0;
    const P0Data& d = p0_data();
    mode_sprite_set_params(133, d.params_default, 0);
    for (int32_t i = 0; i < 6; i++) gutil_slot_set_colour(i, d.params_default, 0);
    ctx->state = 26;
    mode_overlay_set_return_mode(201);
    mode_overlay_set_content(c[4]);
    mode_overlay_set_closable(c[5]);
    mode_word = 1150;
    mscr_system.mscr_skip_flag = 0;
    return 1;
}
