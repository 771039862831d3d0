// The title screen's record, entry and per-frame state machine: the intro's nine steps, the main,
// start and side menus, the picture viewer and the leaving fade.
#include "game/engine_c/scenes/title.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "game/app/app.h"
#include "game/engine_c/engine_c.h"
#include "game/engine_c/parts/parts.h"
#include "game/engine_c/parts/text_units.h"
#include "game/engine_c/scenes/key_row.h"
#include "game/engine_c/scenes/music_room.h"
#include "game/engine_c/scenes/play.h"
#include "game/engine_c/scenes/scene_ops.h"
#include "game/foundation/module_exit.h"
#include "game/pad/gutil_pad.h"
#include "game/util/overlay_request.h"
#include "game/util/sound_table.h"

CTitleScreen ctitle;
uint8_t ctitle_fade[6];
int32_t ctitle_scroll_step;
uint8_t ctitle_logo_pending = 1;
uint8_t engc_direct_load_request;
uint8_t ctitle_exit_hidden;

namespace {

// The default names, "MIRA" and "TAVI", in full-width letters: two-byte units for the layouts, one
// character each in a message.
const CTitleData kData = {{255, 255, 255, 255},
                          {255, 255, 255, 255},
                          {255, 255, 255, 128},
                          {"\x82\x6c\x82\x68\x82\x71\x82\x60", "\x82\x73\x82\x60\x82\x75\x82\x68"},
                          {"Menu"_units, "Choose"_units, "Start"_units, "Open"_units, "Back"_units, "Scroll"_units, "Skip"_units,
                           "More"_units},
                          "Chapters opens once a story is finished"_units};

CTitleScreen& T = ctitle;

[[maybe_unused]] const bool g_constructed = (ctitle_state_construct(&ctitle),
                                             guest_atexit([](void* t) { ctitle_state_destroy((CTitleScreen*)t); },
                                                          &ctitle, nullptr),
                                             true);

// Logical buttons of pad 0.
constexpr int32_t kScrollUp = 12, kNext = 13, kScrollDown = 14, kPrevious = 15, kConfirm = 16, kSkip = 17;
constexpr int32_t kBack = 6, kSide = 4;

bool pressed(int32_t b) { return gutil_pad_pressed(b); }
bool repeat(int32_t b) { return gutil_pad_pressed_or_repeat(b); }
bool state(int32_t b) { return gutil_pad_button_state_rep(b, 0) != 0; }

// The fixed interface sounds, on group 0.
void sound_open() { cscene_ops().sound(0, 1); }
void sound_start() { cscene_ops().sound(0, 2); }
void sound_back() { cscene_ops().sound(0, 4); }
void sound_refuse() { cscene_ops().sound(0, 5); }
void sound_move() { cscene_ops().sound(0, 10); }

void enter(int16_t phase) {
    T.phase = phase;
    T.step = T.timer = T.reserved = 0;
}

void fades_all(uint8_t v) { memset(ctitle_fade, v, sizeof ctitle_fade); }

// The game bank's status word and the byte after it (the scenario a loaded game resumes).
uint32_t& status_word() { return engc_state_bank->shared_flags; }
void set_status_byte(uint8_t v) {
    int32_t& w = engc_state_bank->program_number;
    w = (w & ~0xFF) | v;
}

// A row of the title's keys centred on the layout's middle at y, at a light of 255 (full) down to 0.
void key_row(std::initializer_list<SceneKey> keys, int32_t y, uint8_t light = 255) {
    const int32_t n = (int32_t)keys.size();
    const int32_t w = cscene_key_row_width(keys.begin(), n);
    uint8_t colour[4];
    for (int k = 0; k < 4; k++) colour[k] = (uint8_t)(kData.sprite_colour[k] * light / 255);
    cscene_key_row_draw(keys.begin(), n, 240 - w / 2, y, 4800, colour);
}
const char* key_text(TitleKeyText t) { return kData.key_texts[t]; }

// ---------------------------------------------------------------------------------------------
// Intro

// The keys that end the logo at once, while it plays (from its first frame): in the bottom right
// corner, clear of the logo's caption across the middle.
void logo_keys() {
    const SceneKey skip[1] = {{{kKeyA, kKeyB}, key_text(kTitleKeySkip)}};
    cscene_key_row_draw(skip, 1, 470 - cscene_key_row_width(skip, 1), 244, 4800, kData.sprite_colour);
}

// The frames the logo takes to fade out to black, ended or skipped, before the title fades in.
constexpr int32_t kLogoFadeOut = 16;

void logo_fade_out() {
    cscr_set_draw_colour(0, 0, 0, 255, kLogoFadeOut);
    T.fade_value = kLogoFadeOut;
}

void intro_logo() {
    logo_keys();
    // Fading out (fade_value frames left): the logo and its keys go with the screen.
    if (T.fade_value > 0) {
        if (--T.fade_value == 0) {
            engc_part_fx_main_stop(1);
            T.step++;
            T.timer = 0;
        }
        return;
    }
    bool advanced = false;
    switch (T.timer) {
    case 30:
        T.timer++;
        gutil_snd_chan_play(0, 0, 641, 255);
        break;
    // (The logo keeps the place it was put at: a move of its slot would take the ring and its
    // captions away from the sparks they stand under.)
    case 230:
        T.timer++;
        gutil_snd_chan_play(0, 0, 642, 255);
        break;
    case 800:
        logo_fade_out();
        advanced = true;
        break;
    default: T.timer++; break;
    }
    // Skipped, even while it fades in, the logo fades out from the light it stands at.
    if (!advanced && (pressed(kConfirm) || pressed(kSkip))) {
        gutil_snd_chan_stop(0, 0);
        logo_fade_out();
    }
}

void main_keys(uint8_t light = 255);

// A wait of `limit` + 2 frames on fade_value.
void reveal_wait(int32_t limit) {
    if (T.fade_value > limit) {
        T.fade_value = 0;
        T.timer++;
    } else {
        T.fade_value++;
    }
}

void reveal_ramp(int32_t k, int32_t by) {
    ctitle_fade[k] = (uint8_t)T.fade_value;
    if (T.fade_value > 127) {
        T.fade_value = 0;
        T.timer++;
    } else {
        T.fade_value += by;
    }
}

// Until the strip, with the menu's own keys, fades in (from the reveal's first frame): the keys
// that bring the menu at once.
void reveal_keys() { key_row({{{kKeyA, kKeyB}, key_text(kTitleKeyMenu)}}, 244); }

void intro_reveal() {
    ctitle_draw_fading_menu(T.main_cursor);
    if (T.timer <= 9) reveal_keys();
    // As the strip fades in, the menu's keys come on it and the reveal's go.
    if (T.timer >= 10) {
        const uint8_t lit = ctitle_alpha_byte(ctitle_fade[5]);
        if (lit < 255) key_row({{{kKeyA, kKeyB}, key_text(kTitleKeyMenu)}}, 244, (uint8_t)(255 - lit));
        if (lit) main_keys(lit);
    }
    static const int32_t kTileOfStage[5] = {0, 3, 1, 4, 2};
    bool ended = false;
    switch (T.timer) {
    case 0: T.timer++; break;
    case 1: reveal_wait(1299); break;
    case 2:
    case 3:
    case 9: reveal_wait(63); break;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8: reveal_ramp(kTileOfStage[T.timer - 4], 8); break;
    case 10: reveal_ramp(5, 4); break;
    case 11:
        T.fade_value = 0;
        T.step = 8;
        T.timer = 0;
        ended = true;
        break;
    default: break;
    }
    if (!ended && (pressed(kConfirm) || pressed(kSkip))) {
        T.fade_value = 0;
        T.step++;
        T.timer = 0;
        cscr_set_draw_colour(255, 255, 255, 0, 0);
        cscr_set_draw_colour(255, 255, 255, 255, 30);
    }
}

void intro_after_skip() {
    ctitle_draw_fading_menu(T.main_cursor);
    if (T.timer < 40) reveal_keys();   // they go white with the title
    else if (T.timer > 40) main_keys();   // and the menu's come out of the white with it
    if (T.timer == 100) {
        cscr_set_draw_colour(0, 0, 0, 0, 0);
        T.step++;
        T.timer = 0;
        return;
    }
    if (T.timer == 40) {
        cscr_set_draw_colour(255, 255, 255, 0, 60);
        engc_part_fx_main_set_frame(0, 1380);
        fades_all(128);
    }
    T.timer++;
}

void intro() {
    cscene_set_scene_word(0);
    if ((uint16_t)T.step > 8) {
        T.step = 0;
        return;
    }
    switch (T.step) {
    case 0:
        gutil_snd_reset();
        gutil_snd_group_activate(0);
        T.step++;
        break;
    case 1:
        engc_part_fx_preload(0, 1000);
        engc_part_fx_preload(1, 1005);
        gutil_snd_chan_prepare(0, 0, 641);
        T.step++;
        break;
    case 2:
        if (!engc_part_fx_ready(0) || !engc_part_fx_ready(1) || gutil_snd_chan_busy(0, 0)) return;
        gutil_snd_bgm_prepare(0, 11, 0);
        if (ctitle_logo_pending & 1) {
            ctitle_logo_pending = 0;
            T.step++;
        } else {
            gutil_snd_chan_stop(0, 0);
            engc_part_fx_main_stop(1);
            T.step = 5;
        }
        break;
    case 3:
        engc_part_fx_main_stop(1);
        engc_part_fx_main_set_colour(1, kData.sprite_colour, 0);
        engc_part_fx_main_move(1, 0, 55, 6500, 0);
        engc_part_fx_main_play(1, 1005, 10);
        logo_keys();
        T.step++;
        T.timer = 0;
        T.fade_value = 0;
        // The logo fades in from the reset's black, as the title does without it.
        cscr_set_draw_colour(0, 0, 0, 0, 16);
        break;
    case 4: intro_logo(); break;
    case 5: {
        if (!gutil_snd_bgm_ready(0)) return;
        fades_all(0);
        engc_part_fx_main_stop(0);
        static const uint8_t kWhiteHalf[4] = {255, 255, 255, 128};
        engc_part_fx_main_set_colour(0, kWhiteHalf, 0);
        engc_part_fx_main_move(0, 0, 0, 6500, 0);
        engc_part_fx_main_play(0, 1000, 100);
        reveal_keys();
        gutil_snd_bgm_play(0, 11, 255, 0, -1);
        cscr_set_draw_colour(0, 0, 0, 0, 16);
        T.step++;
        T.timer = 0;
        T.fade_value = 0;
        break;
    }
    case 6: intro_reveal(); break;
    case 7: intro_after_skip(); break;
    case 8:
        ctitle_draw_fading_menu(T.main_cursor);
        main_keys();
        enter(kTitleMain);
        break;
    default: break;
    }
}

// ---------------------------------------------------------------------------------------------
// Menus

// The light of the main, start and side menus. A menu opened or left from another (timer set
// to 1 on the switch; the menus' phases read no timer) fades out a step a frame, and the one that
// stands then fades in, the two never over each other; the timer goes back to 0 once it stands.
enum { kMenuMain, kMenuStart, kMenuSide, kMenus };
constexpr int kMenuStep = 64;
uint8_t g_menu_light[kMenus] = {255, 0, 0};
bool g_second_open;

void switch_menu(int16_t phase) {
    T.phase = phase;
    T.timer = 1;
}

void start_keys(bool second_open, uint8_t light);
void side_keys(uint8_t light);

// The menus lit, each with its keys at its light. True when the menu shown stood whole already on
// the frame before: it takes its keys from then on.
bool draw_menus(int shown) {
    if (T.timer == 0)
        for (int k = 0; k < kMenus; k++) g_menu_light[k] = k == shown ? 255 : 0;
    const bool stood = g_menu_light[shown] == 255;
    bool others = false;
    for (int k = 0; k < kMenus; k++) {
        if (k == shown || !g_menu_light[k]) continue;
        g_menu_light[k] = (uint8_t)std::max(0, g_menu_light[k] - kMenuStep);
        others = true;
    }
    if (!others) g_menu_light[shown] = (uint8_t)std::min(255, g_menu_light[shown] + kMenuStep);
    if (g_menu_light[shown] == 255) T.timer = 0;
    if (const uint8_t l = g_menu_light[kMenuMain]) {
        ctitle_draw_main_menu(T.main_cursor, l);
        main_keys(l);
    }
    if (const uint8_t l = g_menu_light[kMenuStart]) {
        ctitle_draw_start_menu(T.start_cursor, g_second_open, l);
        start_keys(g_second_open, l);
    }
    if (const uint8_t l = g_menu_light[kMenuSide]) {
        ctitle_draw_side_menu(T.side_cursor, l);
        side_keys(l);
    }
    return stood;
}

constexpr uint8_t kExitToMenu = 0xFF;   // no handler: the exit's leaving ends Engine C

// The main menu's keys, on its strip: the items, the one under the cursor, and the side menu (the
// board game and the music room).
void main_keys(uint8_t light) {
    const SceneKey keys[3] = {{{kKeyLeft, kKeyRight}, key_text(kTitleKeyChoose)},
                              {{kKeyA, kKeyNone}, key_text(kTitleKeyOpen)},
                              {{kKeyX, kKeyNone}, key_text(kTitleKeyMore)}};
    // At the size whose discs stand inside the strip (16 units, its top line 1), on its middle.
    constexpr int32_t kStep = -4;
    uint8_t colour[4];
    for (int k = 0; k < 4; k++) colour[k] = (uint8_t)(kData.sprite_colour[k] * light / 255);
    cscene_key_row_draw(keys, 3, 240 - cscene_key_row_width(keys, 3, kStep) / 2, 254, 4800, colour, kStep);
}

void leave_to(uint8_t handler) {
    T.next_handler = handler;
    const int16_t fading = T.timer;   // a menu still fading in goes on while the screen fades out
    enter(kTitleLeaving);
    T.timer = fading;
    sound_start();
}

// A menu takes no key until it stands.
void main_menu() {
    if (!draw_menus(kMenuMain)) return;
    if (state(kSide)) {
        sound_open();
        switch_menu(kTitleSide);
        return;
    }
    if (T.main_cursor > 4) {
        T.main_cursor = 0;
        return;
    }
    const uint8_t n = (uint8_t)ctitle_main_items();
    if (repeat(kNext)) {
        T.main_cursor = (uint8_t)((T.main_cursor + 1) % (T.main_cursor == 3 ? n : 5));
        sound_move();
    } else if (repeat(kPrevious)) {
        T.main_cursor = T.main_cursor == 0 ? (uint8_t)(n - 1) : (uint8_t)(T.main_cursor - 1);
        sound_move();
    } else if (pressed(kConfirm)) {
        switch (T.main_cursor) {
        case 0:
            enter(kTitleStart);
            switch_menu(kTitleStart);
            sound_open();
            break;
        case 1:
            engc_set_word_a(1);
            engc_set_word_b(0);
            leave_to(7);
            break;
        case 2:
            enter(kTitleViewer);
            sound_open();
            break;
        case 3:
            cscene_settings_set_return_scene(1);
            leave_to(5);
            break;
        default:
            // The exit fades out as the other items leave, then asks for the start-up menu.
            sound_move();
            T.next_handler = kExitToMenu;
            enter(kTitleLeaving);
            break;
        }
    }
}

// What both start items do to the game bank before a game begins.
void fresh_game() {
    for (int32_t k = 0; k < 2; k++) engc_set_name(k, kData.default_names[k]);
    engc_part_planes_clear();
    memset(engc_state_bank->flags, 0, sizeof engc_state_bank->flags);
    memset(engc_state_bank->vars, 0, sizeof engc_state_bank->vars);
    status_word() &= ~2u;
}

// The start and side menus' keys, at their menu's light.
void start_keys(bool second_open, uint8_t light) {
    // Between the items the keys move only once the second item is open.
    if (second_open)
        key_row({{{kKeyLeft, kKeyRight}, key_text(kTitleKeyChoose)},
                 {{kKeyA, kKeyNone}, key_text(kTitleKeyStart)},
                 {{kKeyB, kKeyNone}, key_text(kTitleKeyBack)}},
                150, light);
    else
        key_row({{{kKeyA, kKeyNone}, key_text(kTitleKeyStart)}, {{kKeyB, kKeyNone}, key_text(kTitleKeyBack)}}, 150,
                light);
    // The locked item says what opens it, on a line of its own above the row of keys.
    if (!second_open && kData.locked_why) {
        constexpr int32_t kStep = -1;
        uint8_t colour[4];
        for (int k = 0; k < 4; k++) colour[k] = (uint8_t)(kData.sprite_colour[k] * light / 255);
        const int32_t w = cscene_ops().metric(kData.locked_why, kStep, 0);
        cscene_ops().text(240 - w / 2, 124, 4800, kData.locked_why, 0, kStep, colour, 0);
    }
}

// The side menu's keys: the two items that open, or only the way back.
void side_keys(uint8_t light) {
    if (T.side_cursor <= 1)
        key_row({{{kKeyLeft, kKeyRight}, key_text(kTitleKeyChoose)},
                 {{kKeyA, kKeyNone}, key_text(kTitleKeyOpen)},
                 {{kKeyB, kKeyNone}, key_text(kTitleKeyBack)}},
                150, light);
    else
        key_row({{{kKeyB, kKeyNone}, key_text(kTitleKeyBack)}}, 150, light);
}

// g_second_open: whether the start menu's second item is open, as its keys last showed (a game
// started clears the flags before the menu fades out).
void start_menu() {
    const bool second_open = engc_test_flag(6499);
    g_second_open = second_open;
    if (!draw_menus(kMenuStart)) return;
    if (!second_open) T.start_cursor = 0;
    if (pressed(kBack)) {
        switch_menu(kTitleMain);
        sound_back();
        return;
    }
    switch (T.start_cursor) {
    case 0:
        if (repeat(kNext) || repeat(kPrevious)) {
            if (second_open) {
                T.start_cursor = 1;
                sound_move();
            } else {
                sound_refuse();
            }
        } else if (pressed(kConfirm)) {
            fresh_game();
            if (!second_open) status_word() |= 0x400;
            cscene_reset_common();
            // A new game: scenario 1 from its script 10001, started plainly.
            cscene_play_set_scenario(1);
            cscene_play_set_script(10001);
            cscene_play_set_start_mode(2);
            set_status_byte(1);
            leave_to(3);
        }
        break;
    case 1:
        if (repeat(kNext) || repeat(kPrevious)) {
            T.start_cursor = 0;
            sound_move();
        } else if (pressed(kConfirm)) {
            fresh_game();
            leave_to(2);
        }
        break;
    default: T.start_cursor = 0; break;
    }
}

void side_menu() {
    if (!draw_menus(kMenuSide)) return;
    if (pressed(kBack)) {
        switch_menu(kTitleMain);
        sound_back();
        return;
    }
    if (T.side_cursor > 1) return;
    if (repeat(kNext) || repeat(kPrevious)) {
        T.side_cursor = T.side_cursor ? 0 : 1;
        sound_move();
    } else if (pressed(kConfirm)) {
        if (T.side_cursor == 1) cscene_music_set_return_scene(1);
        leave_to(T.side_cursor == 0 ? 13 : 8);
    }
}

void viewer() {
    if (state(kScrollDown)) {
        if (ctitle_scroll_step < 26) ctitle_scroll_step++;
    } else if (state(kScrollUp)) {
        if (ctitle_scroll_step > 0) ctitle_scroll_step--;
    }
    ctitle_draw_viewer();
    const SceneKey keys[2] = {{{kKeyUp, kKeyDown}, key_text(kTitleKeyScroll)}, {{kKeyB, kKeyNone}, key_text(kTitleKeyBack)}};
    // The row on a plate of its own between it and the picture, whose bands would run through it.
    static const uint8_t kPlate[4] = {12, 12, 20, 255};
    cscene_ops().rect(6, 240, 4785, cscene_key_row_width(keys, 2) + 12, 30, kPlate);
    cscene_key_row_draw(keys, 2, 12, 244, 4780, kData.sprite_colour);
    if (state(kBack)) {
        sound_back();
        T.phase = kTitleMain;
        ctitle_scroll_step = 0;
    }
}

// The menu left fades out whole, its keys with it.
void leaving() {
    draw_menus(T.next_handler == 2 || T.next_handler == 3    ? kMenuStart
               : T.next_handler == 8 || T.next_handler == 13 ? kMenuSide
                                                             : kMenuMain);
    switch (T.step) {
    case 0:
        cscr_set_draw_colour(0, 0, 0, 255, 30);
        gutil_snd_bgm_set_volume(0, 0, 0, 30);
        T.step++;
        break;
    case 30:
        gutil_snd_bgm_stop(0, false);
        engc_part_fx_main_set_colour(0, kData.effect_reset_colour, 0);
        engc_part_fx_stop_all();
        if (T.next_handler == kExitToMenu) app_game_selector.requested = 3;
        else engc_request_handler(T.next_handler);
        break;
    default: T.step++; break;
    }
}

}  // namespace

const CTitleData& ctitle_data() { return kData; }

void ctitle_state_construct(CTitleScreen* t) {
    for (RefHandle& h : t->picture) handle_init_null(&h);
    t->phase = t->step = t->timer = t->reserved = 0;
    t->main_cursor = t->next_handler = t->spare_byte = 0;
    t->spare_word = 0;
}

void ctitle_set_main_cursor(uint8_t item) { T.main_cursor = item; }

void ctitle_reset() {
    enter(kTitleIntro);
    g_menu_light[kMenuMain] = 255;
    g_menu_light[kMenuStart] = g_menu_light[kMenuSide] = 0;
    ctitle_exit_hidden = 0;
    cscr_set_draw_colour(0, 0, 0, 255, 0);
    engc_part_fx_stop_all();
    engc_part_planes_clear();
    gutil_reset_global_record();
    engc_part_layers_reset();
    gutil_snd_reset();
    cscr_clear_block_a();
    engc_part_clear_a();
    gutil_snd_group_activate(0);
    cscene_block_reset_buffers();
}

void ctitle_screen_run(int32_t first) {
    if (first == 0) {
        cscene_entered_byte = 1;
        ctitle_reset();
        cscr_event_ring_clear();
        if (engc_direct_load_request & 1) {
            engc_set_word_a(1);
            engc_set_word_b(0);
            engc_request_handler(7);
            return;
        }
    }
    switch (T.phase) {
    case kTitleIntro: intro(); break;
    case kTitleMain: main_menu(); break;
    case kTitleStart: start_menu(); break;
    case kTitleLeaving: leaving(); break;
    case kTitleSide: side_menu(); break;
    case kTitleViewer: viewer(); break;
    default:
        T.phase = kTitleIntro;
        T.step = 1;
        T.timer = T.reserved = 0;
        break;
    }
}
