// The title screen's state machine (modes 100 and 101).
#include "game/program0/title.h"

#include "game/foundation/app_flags.h"
#include "game/menu/menu_program.h"
#include "game/program0/p0_data.h"
#include "game/program0/p0_screens_data.h"
#include "game/program0/program0.h"
#include "game/pad/gutil_pad.h"
#include "game/program0/screens/effects.h"
#include "game/util/banks.h"
#include "game/util/gutil_data.h"
#include "game/util/picture_slots.h"
#include "game/util/scaled_draw.h"
#include "game/util/sound_table.h"
#include "platform_modules/plt.h"

TitleState mode_title_state;

namespace {

TitleState& T() { return mode_title_state; }

constexpr int32_t kViewerFade = 16;   // frames of each fade as the viewer opens and closes

bool button(int32_t b) { return gutil_pad_button_state_rep(b, 0) != 0; }
const int32_t* shown() { return gutil_data().colours_shown; }
const int32_t* hidden() { return gutil_data().colours_hidden; }

void to(uint8_t state, uint8_t step = 0) {
    T().state = state;
    T().step = step;
    T().inner_step = 0;
}

// Counts the step's wait: true once the timer has reached n.
bool waited(int32_t n) {
    if (T().timer < n) {
        T().timer++;
        return false;
    }
    return true;
}

// Hands the screen to the clip screen, which comes back to mode 101 without an enter.
void play_clip(int32_t kind, uint8_t then) {
    mode_overlay_set_closable(1);
    mode_overlay_set_content(kind);
    mode_overlay_set_return_mode(101);
    mode_word = 1150;
    gutil_picture_slots_reset();
    to(then);
}

void save_screen_start() {
    mode_set_word_a(101);
    mode_set_word_b(200);
    mode_set_word_c();
    mode_set_word_d(800);
    mode_set_short_a();
}

void play_title_music() { gutil_snd_bgm_play(0, kTitleMusic, 128, 0, -1); }

// Window record 0 runs the boot entry to its end within this frame.
void run_boot_entry() {
    app_reset_game_bank_word();
    mscr_start(0, 8999, 0);
    int32_t steps = 0;
    while (!mscr_context_idle(0)) {
        if (++steps > kTitleWindowRunSteps) {
            plt_log("p0: the title's run of entry 8999 did not end within %d steps; it is left running",
                    (int)kTitleWindowRunSteps);
            break;
        }
        mscr_step_all();
    }
}

// The title's pictures: slot, picture id.
constexpr int32_t kPictures[5][2] = {{5, 5567}, {4, 5568}, {3, 5565}, {1, 5555}, {0, 5569}};

void set_up() {
    TitleState& t = T();
    if (t.step == 0) {
        scr_fade_colour_b(0, 0, 0, 0, 128);
        for (const auto& p : kPictures) gutil_slot_setup(p[0], p[1]);
        ScreenEffectRequest r{};
        r.kind = 12;
        r.scale_x = r.scale_y = r.scale_z = 100.0f;
        r.rate = 100.0f;
        r.flag = 1;
        r.frames = 0;
        scr_effect_update(&r);
        r.colour[0] = r.colour[1] = r.colour[2] = 128;
        r.colour[3] = 64;
        scr_effect_apply_colour(&r);
        if (t.cursor <= 4) t.parent = -1;
        t.step = 1;
    } else if (t.step == 1) {
        for (const auto& p : kPictures)
            if (!gutil_slot_is_ready(p[0])) return;
        gutil_slot_move(5, 80, 0, 0);
        gutil_slot_move(4, 112, 256, 0);
        gutil_slot_move(3, 0, 44, 0);
        gutil_slot_set_colour(3, shown(), 0);
        gutil_slot_set_colour(1, shown(), 0);
        for (uint8_t& a : t.alphas) a = 0;
        t.step = 2;
        gutil_snd_bgm_prepare(0, kTitleMusic, 0);
    } else if (t.step == 2) {
        if (!gutil_snd_bgm_ready(0)) return;
        to(3, t.cursor >= 5 ? 16 : 0);
    }
}

// One item's (or the highlight's) alpha rising by rate a frame; the next step once it passed 127.
void ramp(int32_t k, int32_t rate) {
    TitleState& t = T();
    t.alphas[k] = (uint8_t)t.timer;
    if (t.timer <= 127) {
        t.timer += rate;
    } else {
        t.timer = 0;
        t.step++;
    }
}

void fade_in() {
    TitleState& t = T();
    mode_title_draw_intro(t.cursor);
    switch (t.step) {
    case 0:
        scr_fade_colour_b(0, 0, 0, 0, 128);
        gutil_slot_move(3, 0, 0, 128);
        t.timer = 0;
        t.step = 1;
        break;
    case 1:
        if (!waited(128)) return;
        play_title_music();
        gutil_slot_set_colour(5, shown(), 64);
        t.timer = 0;
        t.step = 2;
        break;
    case 2:
        if (!waited(64)) return;
        gutil_slot_set_colour(4, shown(), 64);
        t.timer = 0;
        t.step = 3;
        break;
    case 3:
    case 9:
        if (!waited(64)) return;
        t.timer = 0;
        t.step++;
        break;
    case 4: ramp(0, 8); break;
    case 5: ramp(3, 8); break;
    case 6: ramp(1, 8); break;
    case 7: ramp(2, 8); break;
    case 8: ramp(4, 8); break;
    case 10: ramp(5, 4); break;
    case 11:
        t.idle = 0;
        to(4);
        break;
    case 16:
        scr_fade_colour_b(0, 0, 0, 0, 128);
        t.timer = 0;
        gutil_slot_move(3, 0, 0, 0);
        gutil_slot_set_colour(5, shown(), 0);
        gutil_slot_set_colour(4, shown(), 0);
        t.step = 17;
        break;
    case 17:
        mode_title_draw_menu(t.cursor);
        if (!waited(128)) return;
        play_title_music();
        t.idle = 0;
        to(4);
        break;
    default: break;
    }
}

void choose() {
    TitleState& t = T();
    switch (t.cursor) {
    case 1:
        run_boot_entry();
        mode_scenario_set_return_mode(101);
        mode_scenario_request_launch();
        t.next_mode = 800;
        break;
    case 3:
        run_boot_entry();
        mode_set_word_d(800);
        mode_scenario_set_return_mode(101);
        t.next_mode = 800;
        break;
    case 4:
        save_screen_start();
        t.next_mode = 10;
        break;
    case 5: t.next_mode = 300; break;
    case 6:
        t.next_mode = 1250;
        mode_music_set_return_mode(100);
        break;
    case 7:
        mode_settings_set_return_mode(101);
        t.next_mode = 600;
        break;
    case 8: app_game_selector.requested = 3; break;
    default: break;
    }
}

void menu() {
    TitleState& t = T();
    mode_title_draw_menu(t.cursor);
    if (++t.idle >= kTitleIdleFrames) {
        to(6);
        t.idle = 0;
        return;
    }
    if (t.cursor >= 0 && t.cursor <= 4 && button(4)) {
        t.idle = 0;
        gutil_se_play_01(0);
        to(8);
        t.timer = 0;
        scr_fade_colour_b(0, 0, 0, 128, kViewerFade);
        return;
    }
    const bool left = button(15), right = button(13);
    if (left || right) {
        gutil_se_play_10(0);
        if (left) t.cursor--;
        if (right) t.cursor++;
        if (t.parent == 0) t.cursor = (t.cursor - 3) % 2 + 5;
        else if (t.parent == -1) t.cursor = (t.cursor + 5) % 5;
        else if (t.parent == 2) t.cursor = (t.cursor - 5) % 2 + 7;
    }
    if (button(6) && t.parent != -1) {
        gutil_se_play_04(0);
        t.cursor = t.parent;
        t.parent = -1;
        return;
    }
    if (!button(5)) return;
    if (t.cursor == 0 || t.cursor == 2) {
        gutil_se_play_01(0);
        t.parent = t.cursor;
        t.cursor = t.cursor == 0 ? 5 : 7;
        return;
    }
    gutil_se_play_02(0);
    t.state = 5;
    choose();
}

void leave() {
    TitleState& t = T();
    mode_title_draw_menu(t.cursor);
    switch (t.step) {
    case 0:
        if (!waited(3)) return;
        scr_fade_colour_b(0, 0, 0, 0, 3);
        gutil_snd_bgm_set_volume(0, 0, 0, 128);
        t.timer = 0;
        t.step = 1;
        break;
    case 1:
        if (!waited(3)) return;
        scr_fade_colour_b(0, 0, 0, 128, 128);
        t.step = 2;
        break;
    case 2:
        if (!waited(128)) return;
        mode_word = t.next_mode;
        scr_effect_stop(12);
        to(2);
        for (int32_t slot = 0; slot < kPictureSlots; slot++) gutil_slot_set_colour(slot, hidden(), 0);
        break;
    default: break;
    }
}

void time_out() {
    TitleState& t = T();
    mode_title_draw_menu(t.cursor);
    if (t.step == 0) {
        scr_fade_colour_b(0, 0, 0, 128, 180);
        t.step = 1;
        t.timer = 0;
        gutil_snd_bgm_set_volume(0, 0, 0, 180);
    } else if (t.step == 1) {
        if (t.timer >= 180) {
            to(0);
            scr_effect_stop(12);
            gutil_snd_bgm_stop(0, false);
        }
        t.timer++;
    }
}

void second_clip() {
    TitleState& t = T();
    if (t.step == 0) {
        mode_title_draw_menu(t.cursor);
        mode_fade_out_step(&t.step, 128);
    } else if (t.step == 1) {
        play_clip(11, 2);
    }
}

constexpr int32_t kViewerKeysY = 244;

void viewer_draw() {
    TitleState& t = T();
    const float h = scr_scale_x, v = scr_scale_y;
    // The bar stops two units above the keys' band (from 246), its track and knob clear of the
    // band's words. The page scrolls to its foot at the band's top in kTitleViewerMax steps (an
    // eighth of its reach, about a line and a half, a press), and the knob's share of the track is
    // the 246 units in view of the page's whole height.
    const int32_t w = (int32_t)(1920.0f / h), ht = (int32_t)(1600.0f / v);
    const int32_t reach = ht > 246 ? ht - 246 : 0;
    mode_draw_scrollbar_share(457, 5, 28200, 239, 1, t.viewer, kTitleViewerMax, 246, ht);
    mode_sprite_draw(&title_viewer_texture, shown(), 0, -(reach * t.viewer / kTitleViewerMax), 28100, w, ht, 0, 0, w,
                     ht, 1, 1, 0);
    // The keys stand on an opaque band along the screen's foot, across the whole
    // screen under the scroll bar: nothing of the scrolling picture shows beside it or under the
    // bar's foot, and a plain fill has no frame line to run under the bar's knob.
    // A panel over the page: what scrolls under it is hidden there. Its fill runs a unit past the
    // screen's foot: 26 units high it ended a pixel short of it, over a row of the page.
    const ScaledTraceBox panel("viewer_keys_panel", 0.0f, 246.0f, 480.0f, 26.0f);
    static const int32_t kBand[4] = {10, 15, 25, 128};
    mode_draw_scaled_rect(0, 246, 28150, 480, 27, kBand);
    const P0ScreensData& d = p0_screens();
    const int32_t kw = mode_text_parts_width(d.viewer_keys, 2, -3, "    ");
    // Centred on what shows of the band, left of the bar's ink (from 460).
    mode_text_draw_parts(230 - kw / 2, kViewerKeysY, 28300, d.viewer_keys, 2, -3, p0_data().colour_default);
}

// The viewer opens and closes through black: the menu fades out and the picture in, and back on B.
void viewer() {
    TitleState& t = T();
    switch (t.step) {
    case 0:
        mode_title_draw_menu(t.cursor);
        if (!waited(kViewerFade)) return;
        scr_fade_colour_b(0, 0, 0, 0, kViewerFade);
        t.timer = 0;
        t.step = 1;
        return;
    case 1: {
        const int32_t before = t.viewer;
        if (button(14)) t.viewer = t.viewer + 1 < kTitleViewerMax ? t.viewer + 1 : kTitleViewerMax;
        else if (button(12)) t.viewer = t.viewer - 1 > 0 ? t.viewer - 1 : 0;
        if (t.viewer != before) gutil_se_play_10(0);
        viewer_draw();
        if (button(6)) {
            gutil_se_play_04(0);
            scr_fade_colour_b(0, 0, 0, 128, kViewerFade);
            t.timer = 0;
            t.step = 2;
        }
        return;
    }
    case 2:
        viewer_draw();
        if (!waited(kViewerFade)) return;
        scr_fade_colour_b(0, 0, 0, 0, kViewerFade);
        t.viewer = 0;
        t.timer = 0;
        t.step = 3;
        return;
    default:
        mode_title_draw_menu(t.cursor);
        if (!waited(kViewerFade)) return;
        t.idle = 0;
        to(4);
        return;
    }
}

}  // namespace

void mode_set_byte_a(uint8_t value) { T().restart = value; }
void mode_set_word_f(int32_t value) { T().cursor = value; }

void mode_title_enter() {
    gutil_picture_slots_reset();
    to(0);
    mode_word = 101;
    gutil_snd_bgm_set_volume(0, 128, 0, 0);
    if (program_resume_flag[0] & 1) {
        save_screen_start();
        mode_word = 10;
    }
}

void mode_title_update() {
    TitleState& t = T();
    scr_fade_set_mode(0);
    if (t.restart) {
        to(2);
        t.restart = 0;
    }
    switch (t.state) {
    case 0:
        if (t.step == 0) t.step = 1;
        else if (t.step == 1) play_clip(10, 1);
        break;
    case 1: t.state = 2; break;
    case 2: set_up(); break;
    case 3: fade_in(); break;
    case 4: menu(); break;
    case 5: leave(); break;
    case 6: time_out(); break;
    case 7: second_clip(); break;
    case 8: viewer(); break;
    default: break;
    }
}
