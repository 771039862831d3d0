// Engine B's game scene (screens 200 and 201): the screen the story's scripts play on. Its state
// machine plays (keys in game_scene_keys.cpp), shows its overlays (game_scene_overlays.cpp), fades
// out to other screens and back in, starts a story, and loads or restarts one by running the
// scripts fast-forward and rebuilding the scene.
#include <initializer_list>

#include "game/engine_b/banks.h"
#include "game/engine_b/board.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/save.h"
#include "game/engine_b/scenes.h"
#include "game/engine_b/script/script.h"
#include "game/pad/gutil_pad.h"
#include "game/util/file_calls.h"
#include "game/util/sound_table.h"

BGameScene engb_game_scene;

namespace {

BGameScene& G = engb_game_scene;

uint8_t* bank_a() { return (uint8_t*)engb_game_bank; }

void fade_out(int32_t frames) { bscr_set_draw_colour(0, 0, 0, 255, frames); }
void fade_in(int32_t frames) { bscr_set_draw_colour(0, 0, 0, 0, frames); }
void to(uint8_t state) {
    G.state = state;
    G.step = 0;
}
bool counted(int32_t limit) {
    if (G.counter < limit) {
        G.counter++;
        return false;
    }
    return true;
}
// The button words the input step handed to context 0 (bit n: word n), which the scene's own
// button query does not read back as a script's press.
uint32_t g_pad_words;

// Leaves for the next mode (a full reset first for -1); music 6 starts afterwards when asked.
int32_t leave_now(bool with_music) {
    if (G.next_mode == -1) {
        engb_part_reset_all();
        engb_screen = G.end_mode;
    } else {
        engb_screen = G.next_mode;
        engb_part_set_flag_a(1);
    }
    if (with_music) engb_board_set_layer_mode(1);
    gutil_snd_group_set_byte(1, 1);
    gutil_snd_group_activate(0);
    gutil_nop_c();
    engb_colour_clear();
    if (with_music) gutil_snd_bgm_play(0, 6, 128, 0, -1);
    return 1;
}

int32_t state_leave() {
    engb_part_game_draw_left_keys();
    if (G.step == 0) {
        G.counter = 0;
        fade_out(30);
        G.step = 3;
        return 0;
    }
    if (G.step != 3 || !counted(30)) return 0;
    engb_part_game_forget_keys();
    to(4);
    return leave_now(false);
}

int32_t state_resume() {
    switch (G.step) {
    case 0:
        fade_out(0);
        if (G.names_changed) G.state = 12;
        else if (gutil_snd_active_group() == 1) G.step = 2;
        else {
            gutil_snd_group_activate(1);
            G.step = 1;
        }
        return 0;
    case 1:
        gutil_snd_group_activate(1);
        gutil_snd_group_set_byte(1, 0);
        if (bscr_context_flag_8000(0) && engb_board_behind_script) engb_board_evaluate();
        G.step = 2;
        return 0;
    case 2:
        engb_set_word_a(1);
        G.counter = 0;
        fade_in(30);
        engb_part_game_draw_page_keys();
        G.step = 3;
        return 0;
    case 3:
        engb_part_game_draw_page_keys();
        if (counted(30)) to(0);
        return 0;
    default: return 0;
    }
}

int32_t state_leave_music() {
    engb_part_game_draw_left_keys();
    if (G.step == 0) {
        G.counter = 0;
        fade_out(30);
        G.step = 1;
        return 0;
    }
    if (G.step != 1 || !counted(30)) return 0;
    engb_part_game_forget_keys();
    to(7);
    engb_part_objects_reset();
    return leave_now(true);
}

int32_t state_return() {
    engb_board_set_layer_mode(0);
    if (engb_board_behind_script) engb_board_evaluate();
    gutil_snd_group_set_byte(1, 0);
    G.state = 4;
    G.step = G.help_auto = G.spare = 0;
    return 0;
}

int32_t state_start() {
    engb_part_game_draw_busy();
    engb_part_chart_load_step();
    if (!engb_part_chart_is_idle()) return 0;
    if (G.step == 0) to(0);
    else if (G.step == 1) to(4);
    return 0;
}

// A script that ends while the scene is rebuilt leaves the scene with a full reset.
void script_ended() {
    to(3);
    G.next_mode = -1;
}

int32_t state_load() {
    switch (G.step) {
    case 0:
        fade_out(0);
        break;
    case 1:
        engb_part_game_draw_busy();
        engb_part_chart_reset();
        engb_part_chart_request(engb_game_movie_count());
        break;
    case 2:
        engb_part_game_draw_busy();
        engb_part_chart_load_step();
        if (!engb_part_chart_is_idle()) return 0;
        break;
    case 3:
        bscr_system_clear_tables();
        bscr_load_forward_set(1);
        break;
    case 4:
        engb_part_game_draw_busy();
        engb_script_run_all();
        if (engb_script_is_idle(0)) {
            script_ended();
            return 1;
        }
        if (bscr_load_forward_get()) return 0;
        break;
    case 5:
        engb_part_game_draw_busy();
        bscr_scene_restore_step();
        if (!bscr_system_phase_done()) return 0;
        G.counter = 0;
        break;
    case 6:
        // The page plays on to its wait under the black (for a half second at the most) before the
        // fade in, so that its keys come with it.
        if (G.counter++ == 0) engb_set_word_a(1);
        if (bscr_context_is_busy(0) && !engb_script_is_idle(0) && G.counter <= 30) return 0;
        break;
    case 7:
        G.counter = 0;
        fade_in(30);
        engb_part_game_draw_page_keys();
        break;
    case 8:
        engb_part_game_draw_page_keys();
        if (counted(30)) to(0);
        return 0;
    default: return 0;
    }
    G.step++;
    return 0;
}

int32_t state_restart() {
    switch (G.step) {
    case 0:
        fade_out(15);
        gutil_snd_group_set_byte(1, 1);
        G.counter = 0;
        G.step = 1;
        return 0;
    case 1:
        if (++G.counter > 14) {
            bscr_system_clear_tables();
            bscr_fast_forward_set(1);
            G.step = 2;
        }
        return 0;
    case 2:
        engb_part_game_draw_busy();
        engb_script_run_all();
        if (engb_script_is_idle(0)) {
            script_ended();
            return 0;
        }
        if (!bscr_fast_forward_get()) G.step = 3;
        return 1;
    case 3:
        engb_part_game_draw_busy();
        bscr_scene_restore_step();
        if (!bscr_system_phase_done()) return 1;
        G.step = 4;
        return 0;
    case 4:
        gutil_snd_group_set_byte(1, 0);
        fade_in(15);
        G.counter = 0;
        G.step = 5;
        return 0;
    case 5:
        if (++G.counter > 14) to(0);
        return 0;
    default: return 0;
    }
}

int32_t state_redisplay() {
    switch (G.step) {
    case 0:
        bscr_history_redisplay();
        G.step = 1;
        return 0;
    case 1:
        G.step = 2;
        return 0;
    case 2:
        if (bscr_context_in_state27_31(0)) return 0;
        bscr_marker_from_viewer();
        to(4);
        G.names_changed = 0;
        return 0;
    default: return 0;
    }
}

}  // namespace

// The draw-colour state's head word is all the scene leaves behind.
void engb_colour_clear() { engb_set_word_b(0); }

uint32_t& engb_game_option_word() { return *(uint32_t*)(bank_a() + 3216); }
uint8_t& engb_game_movie_count() { return bank_a()[kBankASceneId]; }
int8_t& engb_menu_cursor() { return *(int8_t*)(bank_a() + 3225); }

void engb_part_game_init() { engb_part_game_reset(); }

void engb_part_game_reset() {
    engb_part_game_forget_keys();
    bscr_system_init();
    engb_part_chart_reset();
    G = {};
    G.state = 8;
    uint32_t& o = engb_game_option_word();
    o &= ~kGameOptionPlanned;
    o |= 0x004;
    o |= kGameOptionKeys;
    o &= ~(kGameOptionMenuA | kGameOptionMenuB | 0x040 | kGameOptionNoHelp | kGameOptionNoCollection);
}

void engb_part_game_enter() {
    bscr_system.ctx[0].flags &= ~bflag::kHold;
    engb_part_chart_request(engb_game_movie_count());
    bscr_set_draw_colour(0, 0, 0, 0, 0);
    gutil_snd_group_activate(1);
    engb_set_word_a(1);
    engb_screen = 201;
}

void engb_part_game_step() {
    static int32_t (*const kStates[13])() = {
        engb_part_game_state_play, engb_part_game_state_help, engb_part_game_state_backlog, state_leave,
        state_resume,              engb_part_game_state_hide, state_leave_music,            state_return,
        state_start,               engb_part_game_state_viewer, state_load,                 state_restart,
        state_redisplay};
    engb_set_word_b(1);
    engb_part_set_flag_a(0);
    if (gutil_pad_button_state(5)) engb_raise_flag(500);
    const uint8_t state = G.state;
    if (state < 13) {
        const int32_t r = kStates[state]();
        if (r == 1 && (state == 3 || state == 6 || state == 10 || state == 11)) return;
    }
    // A loaded page plays on under the black before its fade in (a resumed one plays through its
    // fade in), so that its keys come with it.
    const uint8_t now = G.state;
    const bool loading = now == 10 && G.step < 6;
    if (now != 5 && now != 8 && now != 9 && !loading && now != 11 && !engb_part_tint_paused()) engb_script_run_all();
    // Play's keys as the scripts leave them this frame (a page a key ends goes with its keys); a
    // leave begun this frame keeps those it had.
    if (state == 0) now == 0 ? engb_part_game_draw_page_keys() : engb_part_game_draw_left_keys();
    // Style 1: the text window counts its characters' waits down, so a page types itself out.
    bscr_overlay_draw(true);
    if (now != 8 && !(now == 9 && G.step == 2)) bscr_frame_input(!engb_part_tint_paused());
}

void engb_part_game_set_end_mode(int32_t mode) { G.end_mode = mode; }

void engb_part_game_resume() {
    G.state = 4;
    G.step = 0;
}

void engb_part_game_set_names_changed(int32_t v) { G.names_changed = v != 0; }

void engb_part_game_draw_busy() { engb_draw_ring(280, 232, 29100, 100); }

void engb_part_game_start_scene(int32_t program) {
    G.program = program;
    G.position = 0;
    G.step = 0;
    bscr_context_start(0, (uint32_t)program, 0);
}

int32_t engb_part_game_button(int32_t n) {
    const int32_t word = bscr_context_get_word(0, n);
    if (word && !(n >= 0 && n < 16 && (g_pad_words >> n & 1))) return word;
    if (bscr_system.ctx[0].flags & bflag::kPadOff) return 0;
    return gutil_pad_button_state(n);
}

void bscr_frame_input(bool allowed) {
    g_pad_words = 0;
    BScriptContext& c = bscr_system.ctx[0];
    if (!allowed || (c.flags & bflag::kPadOff)) return;
    // A stopped context, or one showing the backlog (27, 31), has no wait to take the presses
    // latched for it (a key wait skip mode passed leaves its confirm there): kept, one would
    // stand for every frame of the story screen's button query (the up that opened the backlog
    // from the key help panel paged it back every frame, and no other key was read).
    if (c.mode == 0 || c.mode == 27 || c.mode == 31) {
        for (int32_t n : {5, 6, 12, 14}) c.scratch[n] = 0;
        return;
    }
    for (int32_t n : {5, 6, 12, 14}) {
        if (c.scratch[n]) continue;
        c.scratch[n] = gutil_pad_button_state(n);
        if (c.scratch[n]) g_pad_words |= 1u << n;
    }
}
