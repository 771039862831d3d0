// The scenario select screen: its visible list, the percents computed once per visit, the fade
// in, the choice with its notice and picture slide, and the leave to the chosen mode.
#include <algorithm>
#include <cstring>

#include "game/app/sprite_draw.h"
#include "game/program0/p0_data.h"
#include "game/program0/program0.h"
#include "game/program0/scenario.h"
#include "game/program0/screens/fade.h"
#include "game/pad/gutil_pad.h"
#include "game/util/banks.h"
#include "game/util/gutil_data.h"
#include "game/app/texture_registry.h"
#include "game/util/mode_frame.h"
#include "game/util/picture_slots.h"
#include "game/util/scaled_draw.h"
#include "game/util/sound_table.h"

namespace {

ScenarioSelectState& S() { return mode_scenario_state; }
const int32_t* shown() { return gutil_data().colours_shown; }
const int32_t* text_colour() { return p0_data().colour_default; }
bool active(int32_t button) { return gutil_pad_button_state_rep(button, 0) != 0; }

uint8_t* bank_bytes() { return (uint8_t*)app_banks.game; }
int8_t& cursor() {
    static int8_t none;
    return bank_bytes() ? *(int8_t*)(bank_bytes() + 3219) : none;
}
void set_chosen_key(uint8_t key) {
    if (bank_bytes()) bank_bytes()[3218] = key;
}

struct Visible {
    int32_t index[kScenarioVisible + 1];
    int32_t n = 0;
};

bool available(const P0ScenarioEntry& e) {
    bool ok = e.hidden != 1;
    const int32_t progress = app_banks.system ? app_banks.system->merged_max : 0;
    if (progress < (int32_t)e.key) {
        for (int32_t k = 0; k < e.required_count; k++)
            if (app_test_flag(mode_read_u16le(e.required + 2 * k)) == 0) ok = false;
        for (int32_t k = 0; k < e.excluded_count; k++)
            if (app_test_flag(mode_read_u16le(e.excluded + 2 * k)) == 1) ok = false;
        if (mode_count_flags_2001(app_banks.system, app_banks.game) < (int32_t)e.min_flags) ok = false;
    }
    return ok;
}

Visible visible_list() {
    Visible v;
    for (int32_t i = 0; i < S().count && v.n < kScenarioVisible; i++)
        if (available(S().entries[i])) v.index[v.n++] = i;
    if (S().extra_enabled) v.index[v.n++] = mode_scenario_extra_index();
    return v;
}

const RefHandle* picture_of(const P0ScenarioEntry& e) {
    return e.picture >= 0 && e.picture <= 9 ? &S().pictures[e.picture] : nullptr;
}

void draw_picture(const RefHandle* h, int32_t x, int32_t y) {
    if (h && ncls_ptr_get(h)) mode_sprite_draw(h, shown(), x, y, 25000, 320, 64, 0, 0, 320, 64, 1, 0, 1);
}

void draw_chosen(const Visible& v) {
    if (v.n == 0) return;
    draw_picture(picture_of(S().entries[v.index[(int)cursor()]]), 80, 80);
}

void start_entry(const P0ScenarioEntry& e) {
    mode_select_entry_ptr(0);
    mode_windows_reset_flags();
    mode_windows_reset_open(e.start_id);
    set_chosen_key(e.key);
}

void compute() {
    if (S().step == 0) {
        S().overall_percent = mode_status_byte_from_list(app_banks.system);
        S().step = 1;
        S().sub_step = 0;
        return;
    }
    if (S().sub_step < S().count) {
        S().percents[S().sub_step] = (float)mode_scenario_entry_percent(S().sub_step);
        S().sub_step++;
        return;
    }
    if (S().extra_enabled) S().percents[S().count] = (float)mode_scenario_extra_percent();
    S().sub_step = 0;
    S().state = 0;
    S().step = 0;
}

bool g_start_pending = false;   // A took a scenario: it starts once the screen has faded out
void draw_page(const Visible& v);
constexpr int32_t kOf = 15;
void draw_keys(const Visible& v, int32_t part = kOf, int32_t of = kOf, int32_t z = 28000);

void fade_in(const Visible& v) {
    draw_page(v);
    if (!S().notice) draw_keys(v);
    switch (S().step) {
    case 0:
        scr_fade_colour_b(0, 0, 0, 128, 0);
        gutil_slot_setup(5, 5558);
        S().step = 1;
        break;
    case 1:
        if (!gutil_slot_is_ready(5)) break;
        gutil_slot_set_colour(5, shown(), 0);
        gutil_snd_bgm_play(0, 18, 128, 0, -1);
        scr_fade_colour_b(0, 0, 0, 0, 60);
        S().frames = 0;
        S().step = 2;
        break;
    case 2:
        if (S().frames < 60) S().frames++;
        else S().state = 1, S().step = 0;
        break;
    default: break;
    }
}

void grade_badge(const P0ScenarioEntry& e) {
    int32_t l = 128, t = 120, r = 256, b = 160;
    if (app_test_flag(e.grade_flag) >= 1) {
        const int32_t v = app_get_var(e.grade_var);
        if (v >= 100) l = 0, t = 72, r = 128, b = 112;
        else if (v >= 96) l = 0, t = 120, r = 128, b = 160;
        else if (v >= 86) l = 0, t = 168, r = 128, b = 208;
        else if (v >= 1) l = 0, t = 216, r = 128, b = 256;
        else l = 128, t = 72, r = 256, b = 112;
    }
    mode_sprite_draw(&S().atlas, shown(), 96, 188, 25000, 128, 40, l, t, r, b, 1, 0, 1);
}


constexpr int32_t kKeysY = 236;

// A text colour's alpha at n of parts of its light: letters show whole at half their colour's
// alpha, so below full light they take half of it, to fade as a box's fill does.
int32_t letters_alpha(int32_t alpha, int32_t n, int32_t of = kOf) {
    return n >= of ? alpha : alpha * (n < 0 ? 0 : n) / (2 * of);
}

// The keys the choice takes: the arrows while there is another scenario to slide to, A while
// there is one to start.
// At part of of parts of their light.
void draw_keys(const Visible& v, int32_t part, int32_t of, int32_t z) {
    const P0ScreensData& d = p0_screens();
    const char* parts[4];
    int32_t n = 0;
    if (v.n > 1) parts[n++] = d.scenario_keys[0];
    if (v.n > 0) parts[n++] = d.scenario_keys[1];
    parts[n++] = d.scenario_keys[2];
    parts[n++] = d.scenario_keys[3];
    const int32_t* c = text_colour();
    const int32_t colour[4] = {c[0], c[1], c[2], letters_alpha(c[3], part, of)};
    if (colour[3] > 0) mode_text_draw_parts(8, kKeysY, z, parts, n, -3, colour);
}

void notice(const Visible& v) {
    const P0ScreensData& d = p0_screens();
    // The notice fades in with the veil over the page under it, as under every notice, over its
    // first kNoticeIn frames, and out so once answered.
    constexpr int32_t kNoticeIn = kOf;
    const bool going = S().notice_out > 0;
    if (going && --S().notice_out == 0) {
        // Gone: the screen's keys stand whole, as on the frames after.
        S().notice = 0;
        S().sub_step = 0;
        draw_keys(v);
        return;
    }
    const int32_t in = going ? S().notice_out : S().sub_step < kNoticeIn ? S().sub_step + 1 : kNoticeIn;
    scr_notice_veil(28950, 128 * in / kNoticeIn);
    {
        const int32_t* c = text_colour();
        const int32_t colour[4] = {c[0], c[1], c[2], c[3] * in / kNoticeIn};
        const int32_t letters[4] = {c[0], c[1], c[2], letters_alpha(c[3], in)};
        const int32_t w = mode_text_width(d.scenario_notice[1], 0, 1);
        const ScaledTraceBox in_box("notice", (float)(224 - w / 2), 96.0f, (float)(w + 48), 48.0f);
        mode_draw_rect(0, 224 - w / 2, 96, 29000, w + 48, 48, colour, 1);
        const int32_t h = mode_char_width_alt(d.scenario_notice_char, 0, 1);
        // The box runs from 224 - w / 2 to 272 + w / 2: the lines, as wide as the second, stand on
        // its middle, 248.
        mode_text_draw(248 - w / 2, 112 - h / 2, 29000, d.scenario_notice[0], 0, 0, letters, 0);
        mode_text_draw(248 - w / 2, 112 + h / 2, 29000, d.scenario_notice[1], 0, 0, letters, 0);
    }
    // The notice's keys stand where the screen's would, once it takes them: over its veil. Once
    // answered it takes none: they fade out over its first kKeysOut frames going, and then the
    // screen's come back over its veil as the notice goes, taking no more than the light it has
    // lost: whole once it has gone.
    constexpr int32_t kKeysOut = 5, kKeysIn = kNoticeIn - kKeysOut;
    if (going) {
        if (in > kKeysIn && d.scenario_notice_keys) {
            const int32_t* c = text_colour();
            const int32_t keys[4] = {c[0], c[1], c[2], letters_alpha(c[3], in - kKeysIn, kKeysOut)};
            mode_text_draw_parts(8, kKeysY, 29100, &d.scenario_notice_keys, 1, -3, keys);
        } else {
            draw_keys(v, kKeysIn - in, kKeysIn, 29100);
        }
        return;
    }
    if (S().sub_step >= 121 && d.scenario_notice_keys)
        mode_text_draw_parts(8, kKeysY, 29100, &d.scenario_notice_keys, 1, -3, text_colour());
    if (S().sub_step < 121) {
        S().sub_step++;
        return;
    }
    if (gutil_pad_button_state(5) || gutil_pad_button_state(6)) {
        gutil_se_play_01(0);
        S().notice_out = kNoticeIn;
    }
}

void start_slide(const Visible& v, int32_t old) {
    ScenarioSlide& s = S().slide;
    int16_t end_out, start_in;
    if (old == 0 && active(15)) end_out = 672, start_in = -352;
    else if (cursor() == 0 && active(13)) end_out = -352, start_in = 672;
    else if (old < cursor()) start_in = 672, end_out = -352;
    else start_in = -352, end_out = 672;
    s.end_out_x = end_out;
    s.start_in_x = start_in;
    s.cur_in_x = start_in;
    s.cur_in_y = s.start_in_y = s.end_out_y = s.end_in_y = 80;
    s.cur_out_x = s.cur_out_y = s.start_out_x = s.start_out_y = s.end_in_x = 80;
    RefHandle none;
    handle_init_null(&none);
    const RefHandle* out = picture_of(S().entries[v.index[old]]);
    const RefHandle* in = picture_of(S().entries[v.index[(int)cursor()]]);
    gutil_handle_copy_assign(&s.out_picture, out ? out : &none);
    gutil_handle_copy_assign(&s.in_picture, in ? in : &none);
    s.out_counter = s.in_counter = 0;
    S().step = 1;
}

// The chosen scenario started, once the screen has faded out whole (the reset takes its picture
// down).
void start_chosen(const Visible& v) {
    g_start_pending = false;
    scr_reset_all();
    scr_fade_colour_b(0, 0, 0, 128, 0);   // the reset cleared the fade: the screen stays black
    const P0ScenarioEntry& e = S().entries[v.index[(int)cursor()]];
    if (e.key == 0) {
        S().exit_mode = 1200;
        set_chosen_key(e.key);
    } else {
        mode_select_entry_ptr(0);
        mode_windows_reset_flags();
        mode_set_word_d(800);
        mode_windows_reset_open(e.start_id);
        set_chosen_key(e.key);
        S().exit_mode = 200;
    }
}

// With no scenario to show only buttons 4 and 1 are taken.
void input(const Visible& v) {
    const int32_t old = cursor();
    if (v.n > 0 && active(15)) cursor()--;
    if (v.n > 0 && active(13)) cursor()++;
    if (cursor() < 0) cursor() = (int8_t)(v.n - 1);
    if (cursor() >= v.n) cursor() = 0;
    if (cursor() != old) {
        gutil_se_play_30(0);
        start_slide(v, old);
        return;
    }
    if (v.n > 0 && active(5)) {
        gutil_se_play_02(0);
        S().exit_mode = S().entries[v.index[(int)cursor()]].key == 0 ? 1200 : 200;
        g_start_pending = true;
        S().state = 2;
    } else if (active(4)) {
        mode_sysmenu_set_return_mode(800);
        S().state = 2;
        S().exit_mode = 1120;
    } else if (active(1)) {
        mode_set_word_e(800);
        S().state = 2;
        S().exit_mode = 500;
    }
}

// The chosen scenario's page: its picture, the bars to slide by, its badge and share. Drawn while
// the screen fades in and out too, so that the page fades whole.
void draw_page(const Visible& v) {
    draw_chosen(v);
    if (v.n > 1) {
        // The bar stands 4 above the y it is given, its mirror at it: both on the picture's
        // middle row.
        mode_draw_atlas_bar_flipped(48, 96, 25000, 100, text_colour());
        mode_draw_atlas_bar(432, 100, 25000, 100, text_colour());
    }
    if (v.n > 0) {
        const int32_t i = v.index[(int)cursor()];
        // A range that counts no read pair has nothing to finish: no badge, no share.
        if (mode_scenario_counts_pairs(i)) {
            grade_badge(S().entries[i]);
            const int32_t p = gutil_trunc_int(S().percents[i]);
            mode_draw_number(336, 192, 25000, 0, text_colour(), 100, p);
            mode_draw_atlas_cell32x24(336, 192, 25000, 0, text_colour(), 100);
        }
    }
}

void choose(const Visible& v) {
    if (S().step == 0) {
        draw_page(v);
        if (S().notice) {
            notice(v);
        } else {
            draw_keys(v);
            input(v);
        }
        return;
    }
    if (S().step != 1) return;
    ScenarioSlide& s = S().slide;
    s.cur_out_x = (int16_t)gutil_lerp_int(s.start_out_x, s.end_out_x, s.out_counter, 10);
    s.cur_out_y = (int16_t)gutil_lerp_int(s.start_out_y, s.end_out_y, s.out_counter, 10);
    s.cur_in_x = (int16_t)gutil_lerp_int(s.start_in_x, s.end_in_x, s.in_counter, 10);
    s.cur_in_y = (int16_t)gutil_lerp_int(s.start_in_y, s.end_in_y, s.in_counter, 10);
    switch (S().sub_step) {
    case 0:
        if (++s.out_counter == 8) S().sub_step = 1;
        break;
    case 1:
        s.in_counter++;
        if (++s.out_counter == 11) S().sub_step = 2;
        break;
    default:
        if (++s.in_counter == 11) S().step = 0, S().sub_step = 0;
        break;
    }
    draw_picture(&s.out_picture, s.cur_out_x, s.cur_out_y);
    draw_picture(&s.in_picture, s.cur_in_x, s.cur_in_y);
}

void leave(const Visible& v) {
    draw_page(v);
    draw_keys(v);
    if (S().step == 0) {
        scr_fade_colour_b(0, 0, 0, 128, 30);
        S().frames = 0;
        S().step = 1;
    } else if (S().frames < 30) {
        S().frames++;
    } else {
        gutil_slot_set_colour(5, gutil_data().colours_hidden, 0);
        if (g_start_pending) start_chosen(v);
        mode_word = S().exit_mode > 0 ? S().exit_mode : S().return_mode;
    }
}

void common_drawing(const Visible& v) {
    for (int32_t i = 0; i < v.n; i++) {
        const bool at = i == cursor();
        mode_sprite_draw(&S().atlas, shown(), 36 * i, 0, 25000, 48, 48, at ? 48 : 0, 0, at ? 96 : 48, 48, 1, 0, 1);
        if (S().percents[v.index[i]] <= 0)
            mode_sprite_draw(&S().atlas, shown(), 36 * i, 0, 25100, 40, 24, 96, 0, 136, 24, 1, 0, 1);
    }
    mode_draw_number(450, 12, 25000, 0, text_colour(), 100, S().overall_percent);
    mode_draw_atlas_cell32x24(450, 12, 25000, 0, text_colour(), 100);
}

}  // namespace

void mode_scenario_set_return_mode(int32_t mode) { S().return_mode = mode; }
void mode_scenario_request_launch() { S().launch_request = 1; }

void mode_scenario_enter() {
    S().state = 3;
    S().step = S().sub_step = 0;
    mode_word = 801;
    g_start_pending = false;
    if (app_banks.game) {
        uint32_t w;
        memcpy(&w, bank_bytes() + 3212, 4);
        w = (w & ~0x1Fu) | 12;
        memcpy(bank_bytes() + 3212, &w, 4);
    }
    scr_screen_state_snapshot();
    mscr_plain_lines = mscr_plain_len = 0;
    memset(mscr_plain_text, 0, sizeof mscr_plain_text);
    strncpy(mscr_plain_text, p0_screens().scenario_window_text, sizeof mscr_plain_text - 1);
    mode_map_reset_first_open();
    S().extra_enabled = (uint8_t)mode_refresh_entry_flags();
    S().notice = mode_entry_flags_changed();
    S().notice_out = 0;
    app_set_word_a(1);
}

void mode_scenario_update() {
    scr_fade_set_mode(0);
    const Visible v = visible_list();
    if (cursor() < 0) cursor() = 0;
    if (cursor() >= v.n) cursor() = (int8_t)(v.n > 0 ? v.n - 1 : 0);
    if (S().launch_request == 1) {
        S().launch_request = 0;
        const P0ScenarioEntry& e = S().entries[0];
        start_entry(e);
        mode_word = 200;
        mode_set_word_d(800);
        return;
    }
    switch (S().state) {
    case 3: compute(); return;
    case 0: fade_in(v); break;
    case 1: choose(v); break;
    case 2: leave(v); break;
    default: break;
    }
    common_drawing(v);
}
