// Engine B's title screen (screens 100 and 101): the intro through the movie scene, the build-up
// with its music and two effect panels, the five-entry main menu (four in the short form), the
// two-choice new-game menu, the page viewer, the fade-out that leaves for another screen, and the
// idle return to the intro after 1800 frames without a menu key.
#include <algorithm>
#include <cstring>

#include "game/engine_b/banks.h"
#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/key_rows.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/parts/scene_setters.h"
#include "game/engine_b/save.h"
#include "game/engine_b/scenes.h"
#include "game/foundation/app_flags.h"
#include "game/pad/gutil_pad.h"
#include "game/util/sound_table.h"

uint8_t engb_resume_pending;
BTitleState engb_title;
RefHandle engb_title_tex_a, engb_title_tex_b;
int32_t engb_title_page;
uint8_t engb_title_short_menu;

namespace {

constexpr int32_t kMusic = 34, kWidget = 5, kWidgetImage = 9555, kLayerImages[3] = {9000, 9001, 9002};
constexpr int32_t kIdleLimit = 1800, kIntroWords[2] = {0, 1}, kPages = 26, kPagesInView = 54, kPagesFade = 16;

BTitleState& T = engb_title;
const EngbScenesData& D() { return engb_scenes_data(); }

void black(int32_t frames) { bscr_set_draw_colour(0, 0, 0, 255, frames); }
void clear(int32_t frames) { bscr_set_draw_colour(0, 0, 0, 0, frames); }
void panels_reset() {
    engb_part_panel_a_reset(0);
    engb_part_panel_a_reset(1);
}
void panels_colour(const int32_t* c) {
    engb_part_panel_a_colour(0, c, 0);
    engb_part_panel_a_colour(1, c, 0);
}
void layers_params(const int32_t* c) {
    for (int32_t l = 5; l <= 7; l++) engb_part_layer_set_params(l, c, 0);
}
int32_t g_prompt_shown;   // the title's wait prompt's light in steps of its fade in (below)
void to_state(uint8_t state) {
    T.state = state;
    T.sub_step = 0;
    if (state != 4) g_prompt_shown = 0;   // it goes with the screen it stood on
}
// Counts the step's frames; true once the timer has passed the limit.
bool count_past(int32_t limit) {
    if (T.timer <= limit) {
        T.timer++;
        return false;
    }
    return true;
}
bool count_to(int32_t limit) {
    if (T.timer < limit) {
        T.timer++;
        return false;
    }
    return true;
}
int32_t last_entry() { return (engb_title_short_menu & 1) ? 3 : 4; }

// The main menu fades in over its first kMenuFade frames: its names (panel 0's strip), its
// highlight, the title element and its keys. g_menu_frames counts the frames it has been drawn,
// this one among them.
constexpr int32_t kMenuFade = 30;
int32_t g_menu_frames = kMenuFade;
// The alpha of each colour of `c` scaled to the menu's fade (a step of it on its first frame),
// `behind` steps late.
template <size_t N>
void menu_faded(const int32_t* c, int32_t (&out)[N], int32_t behind = 0) {
    const int32_t shown = std::max(0, std::min(g_menu_frames - behind, kMenuFade));
    for (size_t k = 0; k < N; k++) out[k] = k % 4 == 3 ? c[k] * shown / kMenuFade : c[k];
}
// The menu comes: its strip fades in from its first step with the rest of it.
void menu_comes() {
    g_menu_frames = 1;
    int32_t first[4];
    menu_faded(D().title_panel_p, first);
    g_menu_frames = 0;
    engb_part_panel_a_colour(0, first, 0);
    engb_part_panel_a_colour(0, D().title_panel_p, kMenuFade - 1);
}

// The keys of the menu the title shows, in its upper right corner: shown those of `shown`.
constexpr int32_t kKeyRowX = 472, kKeyRowY = 6, kKeyRowZ = 28300;
void key_row(const EngbKeyRow& row, uint32_t shown) {
    // A step behind the menu's entries: the keys never stand clearer than what they choose.
    int32_t colour[4];
    menu_faded(engb_key_rows().colour, colour, 1);
    engb_part_draw_key_row_tinted(row, shown, kKeyRowX, kKeyRowY, kKeyRowZ, true, colour);
}
// While a menu opens, the keys it will take stand grey where they will stand.
void coming_key_row(const EngbKeyRow& row, uint32_t shown) {
    engb_part_draw_key_row_tinted(row, shown, kKeyRowX, kKeyRowY, kKeyRowZ, true, kEngbGrey);
}
// The keys of the menu the title leaves stand grey (they act no more) while its screen fades out.
const EngbKeyRow* g_left_row = nullptr;
uint32_t g_left_shown = 0;
void leave_keys(const EngbKeyRow& row, uint32_t shown) { g_left_row = &row, g_left_shown = shown; }
void left_key_row() {
    if (g_left_row) coming_key_row(*g_left_row, g_left_shown);
}
// While the build-up plays, any button brings the menu at once: the title says so where the
// menu's keys will stand, fading in over its first kPromptFade frames as the name comes. A press
// is taken at once: the prompt fades out from where it stands, at the pace of a kPromptGo-frame
// fade out.
constexpr int32_t kPromptFade = 30, kPromptGo = 10;
void wait_prompt() {
    const char* text = D().title_wait_prompt;
    if (!text || !*text || g_prompt_shown <= 0) return;
    const int32_t* c = engb_key_rows().colour;
    const int32_t faded[4] = {c[0], c[1], c[2], c[3] * g_prompt_shown / kPromptFade};
    const uint32_t colour = engb_colour_word(faded);
    engb_text_command_queue(kKeyRowX - engb_part_text_width(text, -2, 0), kKeyRowY - 9, kKeyRowZ, text, 0, -2, 0,
                            &colour);
}
void prompt_goes() { g_prompt_shown = std::max(0, g_prompt_shown - kPromptFade / kPromptGo); }
// The name drops into its place over effect 500's first kDrop frames. A press in the drop ends it
// through a short fade: the name fades out over kCut frames, the effect goes on from its frame
// 1000 under it (where the name stands) as from a press that found it standing, and the name
// fades in again as it rises. g_cut_left counts the
// frames left until the name stands faded out (its panel shows a colour two frames after it is set).
constexpr int32_t kDrop = 30, kCut = 3, kCutShown = kCut + 2;
int32_t g_cut_left;
// Continue with no saved game to load: the menu stays and says so under the game's name for two
// seconds (the load list would close at once on an empty directory). The line fades in over its
// first kNoSaveFade frames and out over its last.
constexpr int32_t kNoSaveFrames = 120, kNoSaveY = 120, kNoSaveFade = 10;
int32_t g_no_save_frames;
void no_save_line() {
    const char* text = D().title_no_save;
    if (g_no_save_frames <= 0 || !text || !*text) return;
    g_no_save_frames--;
    const int32_t shown = kNoSaveFrames - g_no_save_frames, left = g_no_save_frames + 1;
    const int32_t ramp = std::min(kNoSaveFade, std::min(shown, left));
    const int32_t* c = engb_key_rows().colour;
    const int32_t faded[4] = {c[0], c[1], c[2], c[3] * ramp / kNoSaveFade};
    const uint32_t colour = engb_colour_word(faded);
    engb_text_command_queue(240 - engb_part_text_width(text, 0, 0) / 2, kNoSaveY, kKeyRowZ, text, 0, 0, 0, &colour);
}

// Continue chosen with no saved game to load.
bool continue_without_save() { return T.cursor == 1 && !engb_any_slot_used; }

int32_t units_x(float pixels) { return (int32_t)(pixels / engb_screen_scale_x); }
int32_t units_y(float pixels) { return (int32_t)(pixels / engb_screen_scale_y); }

// Screen 10 takes the title's continue: a saved game is loaded, and the game scene ends at the
// extras menu.
void screen10_presets() {
    engb_save_screen_set_return_a(101);
    engb_save_set_return_b(200);
    engb_save_mode_load();
    engb_part_game_set_end_mode(800);
    engb_part_game_resume();
}

void intro() {
    if (T.sub_step == 0) {
        T.sub_step = 1;
        return;
    }
    engb_part_param_a_set(kIntroWords[0]);
    engb_part_param_b_set(kIntroWords[1]);
    engb_part_return_screen_set(101);
    gutil_snd_bgm_set_volume(0, 255, 0, 0);
    engb_part_widgets_reset();
    engb_screen = 1150;
    to_state(1);
}

void build_up() {
    switch (T.sub_step) {
    case 0:
        black(0);
        panels_reset();
        T.sub_step = 1;
        return;
    case 1:
        gutil_snd_bgm_prepare(0, kMusic, 0);
        T.sub_step = 2;
        return;
    case 2:
        if (!gutil_snd_bgm_ready(0)) return;
        engb_part_widget_set_image(kWidget, kWidgetImage);
        for (int32_t k = 0; k < 3; k++) engb_part_layer_set_image(5 + k, kLayerImages[k]);
        to_state(3);
        return;
    default: return;
    }
}

// After a press: the prompt fades out, the name ends its drop, then rises to make room for the
// menu, whose key row comes with it. `from` frames after frame 1000 of the effect.
void title_jumps(int32_t from) {
    engb_part_panel_a_set_frame(0, 1000 + from);
    engb_part_panel_a_set_frame(1, 1000 + from);
}
void title_rises() {
    prompt_goes();
    wait_prompt();
    // Faded out, the name goes to where it would stand had the press found it standing.
    if (g_cut_left > 0 && --g_cut_left == 0) {
        title_jumps(kCutShown);
        engb_part_panel_a_colour(1, D().title_panel_p, kCut);
    }
    if (T.timer >= 120) {
        to_state(4);
        menu_comes();
    } else {
        T.timer++;
    }
}

void title_shown() {
    switch (T.sub_step) {
    case 0:
        gutil_snd_bgm_play(0, kMusic, 128, 0, -1);
        clear(0);
        engb_part_panel_a_set4(0, 0, 0, 25000, 0);
        engb_part_panel_a_set4(1, 0, 0, 24990, 0);
        panels_colour(D().title_panel_p);
        engb_part_panel_a_set_mode(0, 1);
        engb_part_panel_a_set_mode(1, 1);
        engb_part_panel_a_set2(0, 500, (engb_title_short_menu & 1) ? 3 : 7);
        engb_part_panel_a_set2(1, 500, 6);
        T.sub_step = 1;
        T.timer = 0;
        g_prompt_shown = g_cut_left = 0;
        return;
    case 1:
        // A press counts from the prompt's second frame: one on its first would take it down as it came.
        if (T.timer > 0 && gutil_pad_any_button()) {
            if (T.timer < kDrop) {
                const int32_t* p = D().title_panel_p;
                const int32_t out[4] = {p[0], p[1], p[2], 0};
                engb_part_panel_a_colour(1, out, kCut);
                g_cut_left = kCutShown;
            } else {
                title_jumps(0);
            }
            T.timer = 0;
            T.sub_step = 2;
            prompt_goes();
            wait_prompt();
        } else if (T.timer >= 1120) {
            g_prompt_shown = std::min(T.timer + 1, kPromptFade);
            wait_prompt();
            to_state(4);
            T.idle_frames = 0;
            menu_comes();
        } else {
            g_prompt_shown = std::min(T.timer + 1, kPromptFade);
            wait_prompt();
            T.timer++;
        }
        return;
    case 2:
        title_rises();
        return;
    default: return;
    }
}

void main_menu() {
    engb_title_draw();
    // A prompt still up as the menu comes by itself goes as its keys come.
    prompt_goes();
    wait_prompt();
    // Continue with no saved game takes its select too: it says again that none is saved.
    const EngbKeyRow& row = engb_key_rows().title_menu;
    key_row(row, ~0u);
    leave_keys(row, ~0u);
    no_save_line();
    if (++T.idle_frames >= kIdleLimit) {
        T.state = 6;
        T.sub_step = T.spare[0] = 0;
        T.idle_frames = 0;
        return;
    }
    if (gutil_pad_button_state(4)) {
        gutil_se_play_02(0);
        T.idle_frames = 0;
        to_state(8);
        T.timer = 0;
        black(kPagesFade);
        return;
    }
    const bool left = gutil_pad_button_state(15), right = gutil_pad_button_state(13);
    if (left || right) {
        gutil_se_play_10(0);
        T.idle_frames = 0;
        g_no_save_frames = std::min(g_no_save_frames, kNoSaveFade);   // the line fades out
        if (left) T.cursor--;
        if (right) T.cursor++;
        if (T.cursor < 0) T.cursor = last_entry();
        else if (T.cursor > last_entry()) T.cursor = 0;
    }
    if (!gutil_pad_button_state(5)) return;
    T.idle_frames = 0;
    if (continue_without_save()) {
        gutil_se_play_05(0);
        // Standing, it stays whole for its two seconds again.
        g_no_save_frames = g_no_save_frames > 0 ? std::max(g_no_save_frames, kNoSaveFrames - kNoSaveFade) : kNoSaveFrames;
        return;
    }
    g_no_save_frames = 0;
    gutil_se_play_02(0);
    switch (T.cursor) {
    case 0:
        T.timer = 0;
        to_state(7);
        return;
    case 1:
        screen10_presets();
        T.next_screen = 10;
        T.state = 5;
        return;
    case 2:
        engb_part_options_set_return(101);
        T.next_screen = 600;
        T.state = 5;
        return;
    case 3:
        engb_part_music_set_return_mode(101);
        T.next_screen = 650;
        T.state = 5;
        return;
    case 4:
        engb_part_music_set_return_mode(101);
        app_game_selector.requested = 3;
        return;
    default: return;
    }
}

void leave() {
    if (T.next_screen == 10 || T.next_screen == 600 || T.next_screen == 650) engb_title_draw();
    // (The menu's panels go a few frames before the black is whole: its keys go before them.)
    if (T.sub_step < 2 || T.timer < 124) left_key_row();
    switch (T.sub_step) {
    case 0:
        if (!count_past(2)) return;
        clear(3);
        gutil_snd_bgm_set_volume(0, 0, 0, 128);
        T.sub_step = 1;
        T.timer = 0;
        return;
    case 1:
        if (!count_past(2)) return;
        black(128);
        T.sub_step = 2;
        return;
    case 2:
        if (!count_past(127)) return;
        panels_reset();
        engb_screen = T.next_screen;
        T.state = 2;
        T.sub_step = T.spare[0] = T.spare[1] = 0;
        engb_part_widget_set_colour(kWidget, D().title_block_a, 0);
        layers_params(D().title_block_a);
        return;
    default: return;
    }
}

void idle_timeout() {
    engb_title_draw();
    if (T.sub_step == 0) {
        black(180);
        gutil_snd_bgm_set_volume(0, 0, 0, 180);
        T.sub_step = 1;
        T.timer = 0;
        return;
    }
    if (T.sub_step != 1) return;
    if (T.timer >= 180) {
        gutil_snd_bgm_stop(0, false);
        panels_reset();
        to_state(0);
    }
    T.timer++;
}

// The new-game menu's keys: left and right choose only while the second story is open.
uint32_t new_game_keys() {
    const EngbKeyRow& row = engb_key_rows().title_new_game;
    const uint32_t moves = engb_key_row_bit(row, 15) | engb_key_row_bit(row, 13);
    return engb_test_flag(2429) ? ~0u : ~moves;
}

// The new-game menu's two layers: the selected one in block A, the other in block B.
void sub_menu_layers(int32_t cursor) {
    engb_part_layer_set_params(6, cursor == 1 ? D().title_block_a : D().title_block_b, 0);
    engb_part_layer_set_params(7, cursor == 1 ? D().title_block_b : D().title_block_a, 0);
}

void sub_menu() {
    if (T.sub_step <= 2) engb_title_draw();
    if (T.sub_step < 2 || (T.sub_step == 2 && T.timer < 128)) left_key_row();
    if (T.sub_step == 6) coming_key_row(engb_key_rows().title_new_game, new_game_keys());
    switch (T.sub_step) {
    case 0:
        if (!count_past(2)) return;
        clear(3);
        T.sub_step = 1;
        T.timer = 0;
        return;
    case 1:
        if (!count_past(2)) return;
        black(128);
        T.sub_step = 2;
        return;
    case 2:
        if (!count_to(128)) return;
        panels_colour(D().title_panel_q);
        T.sub_step = 3;
        [[fallthrough]];
    case 3: {
        if (!engb_part_widget_is_free(kWidget)) return;
        for (int32_t l = 5; l <= 7; l++)
            if (engb_part_layer_is_pending(l)) return;
        engb_part_widget_set_colour(kWidget, D().title_block_b, 0);
        for (int32_t l = 5; l <= 7; l++) engb_part_layer_move(l, 45, 214, 21000, 0);
        const bool second_open = engb_test_flag(2429);
        engb_part_layer_set_params(5, second_open ? D().title_block_a : D().title_block_b, 0);
        engb_part_layer_set_params(6, second_open ? D().title_block_b : D().title_block_a, 0);
        engb_part_layer_set_params(7, D().title_block_a, 0);
        clear(30);
        T.cursor = 0;
        T.sub_step = 4;
        T.timer = 0;
    }
        [[fallthrough]];
    case 4:
        if (T.timer < 30) {
            coming_key_row(engb_key_rows().title_new_game, new_game_keys());
            T.timer++;
            return;
        }
        T.sub_step = 5;
        [[fallthrough]];
    case 5: {
        key_row(engb_key_rows().title_new_game, new_game_keys());
        leave_keys(engb_key_rows().title_new_game, new_game_keys());
        if (gutil_pad_button_state(15) || gutil_pad_button_state(13)) {
            if (!engb_test_flag(2429)) {
                gutil_se_play_05(0);
                return;
            }
            gutil_se_play_10(0);
            T.cursor = 1 - T.cursor;
            sub_menu_layers(T.cursor);
        } else if (gutil_pad_button_state(5)) {
            gutil_se_play_02(0);
            engb_part_extras_set_return(101);
            engb_set_name(0, D().title_names[0]);
            engb_set_name(1, D().title_names[1]);
            if (T.cursor == 0) engb_part_extras_request_launch();
            engb_settings->title_word |= 1;
            T.next_screen = 800;
            to_state(5);
        } else if (gutil_pad_button_state(6)) {
            gutil_se_play_04(0);
            black(30);
            T.timer = 0;
            T.sub_step = 6;
        }
        return;
    }
    case 6:
        if (!count_to(30)) return;
        T.cursor = 0;
        to_state(4);
        panels_colour(D().title_panel_p);
        engb_part_widget_set_colour(kWidget, D().title_block_a, 0);
        layers_params(D().title_block_a);
        clear(30);
        return;
    default: return;
    }
}

void pages_draw() {
    // Up scrolls while the page is below its top, down while it is above its end; each stands grey
    // at its place while it does nothing.
    const EngbKeyRow& row = engb_key_rows().title_pages;
    uint32_t lit = ~0u;
    if (engb_title_page <= 0) lit &= ~engb_key_row_bit(row, 12);
    if (engb_title_page >= kPages) lit &= ~engb_key_row_bit(row, 14);
    engb_part_draw_key_row_lit(row, ~0u, lit, 450, kKeyRowY, kKeyRowZ, true, engb_key_rows().colour);
    // The knob is as long as the share of the pages in view (a screen of 54 scroll steps).
    engb_scrollbar_draw_view(457, 5, 28200, 257, 1, engb_title_page, kPages, kPagesInView);
    const int32_t y = (int32_t)((float)(-20 * engb_title_page) / engb_screen_scale_y);
    const int32_t w = units_x(1920), h = units_y(1600);
    engb_sprite_draw_ex(&engb_title_tex_a, D().title_block_b, 0, y, 28100, w, h, 0, 0, w, h, 1, 1, false);
}

// The pages open and close through black: the menu fades out, the pages fade in, and back on B.
void page_viewer() {
    switch (T.sub_step) {
    case 0:
        engb_title_draw();
        key_row(engb_key_rows().title_menu, ~0u);
        // The no-save line fades out with the menu, held where its two seconds stood.
        if (g_no_save_frames > 0) g_no_save_frames++;
        no_save_line();
        if (!count_past(kPagesFade)) return;
        g_no_save_frames = 0;
        clear(kPagesFade);
        T.sub_step = 1;
        return;
    case 1:
        pages_draw();
        if (gutil_pad_button_state(14)) {
            if (engb_title_page < kPages) engb_title_page++;
        } else if (gutil_pad_button_state(12)) {
            if (engb_title_page > 0) engb_title_page--;
        }
        if (gutil_pad_button_state_rep(6, 0)) {
            gutil_se_play_04(0);
            black(kPagesFade);
            T.timer = 0;
            T.sub_step = 2;
        }
        return;
    default:
        pages_draw();
        if (!count_past(kPagesFade)) return;
        clear(kPagesFade);
        engb_title_page = 0;
        to_state(4);
        return;
    }
}

}  // namespace

void engb_title_init(const char* name_a, void* block_a, uint32_t size_a, const char* name_b, void* block_b,
                     uint32_t size_b) {
    engb_texture_from_file(&engb_title_tex_a, 5, name_a, block_a, size_a);
    engb_texture_from_file(&engb_title_tex_b, 5, name_b, block_b, size_b);
    T = {};
}

void engb_title_reset() {
    engb_texture_let_go(&engb_title_tex_a);
    engb_texture_let_go(&engb_title_tex_b);
}

void engb_title_enter() {
    engb_part_widgets_reset();
    T.entered = 1;
    T.state = T.sub_step = T.spare[0] = T.spare[1] = 0;
    engb_screen = 101;
    g_no_save_frames = 0;
    engb_title_short_menu = 0;
    engb_started_mark = 1;
    if (engb_resume_pending & 1) {
        screen10_presets();
        engb_screen = 10;
    }
}

void engb_title_update() {
    engb_overlay_a_enable(0);
    if (T.restart_request) {
        T.state = 2;
        T.sub_step = T.spare[0] = T.spare[1] = T.restart_request = 0;
    }
    static void (*const kStates[9])() = {intro, [] { T.state = 2; }, build_up, title_shown, main_menu,
                                         leave, idle_timeout, sub_menu, page_viewer};
    if (T.state < 9) kStates[T.state]();
}

void engb_title_draw() {
    struct Icon {
        void (*draw)(int32_t, int32_t, int32_t, int32_t, const int32_t*);
        int32_t x, y, short_x;
    };
    static const Icon kIcons[5] = {{engb_draw_icon_a, 55, 193, 61}, {engb_draw_icon_b, 135, 193, 156},
                                   {engb_draw_icon_d, 205, 192, 257}, {engb_draw_icon_c, 278, 190, 346},
                                   {engb_draw_icon_e, 370, 194, 0}};
    if (g_menu_frames < kMenuFade) g_menu_frames++;
    const bool short_menu = engb_title_short_menu & 1;
    int32_t icon_colours[16], element_colours[16], grey_colours[16];
    menu_faded(p1_data().default_colours, icon_colours);
    menu_faded(D().title_block_b, element_colours);
    // Continue with no saved game cannot be taken: its icon stands at half light.
    for (int k = 0; k < 16; k++) grey_colours[k] = k % 4 == 3 ? icon_colours[k] : icon_colours[k] / 2;
    for (int32_t i = 0; i < (short_menu ? 4 : 5); i++)
        kIcons[i].draw(short_menu ? kIcons[i].short_x : kIcons[i].x, kIcons[i].y, 25000, T.cursor == i,
                       i == 1 && !engb_any_slot_used ? grey_colours : icon_colours);
    const int32_t w = units_x(208), h = units_y(60);
    engb_sprite_draw_ex(&engb_title_tex_b, element_colours, units_x(1640), units_y(608), 25000, w, h, 0, 0, w, h, 1,
                        0, false);
}

void engb_title_request_restart(uint8_t value) {
    T.restart_request = value;
}

void engb_title_set_cursor(int32_t value) { T.cursor = value; }
