// The music selection screen (modes 300 and 301): six tunes with their names, descriptions and
// pictures; the chosen one plays under a panel with its name, and leaving fades the list to black
// and goes back to the title. Its two pictures are loaded each time it opens and given back once
// the fade is done, before it leaves. The enter and the update are weak so that suites of the mode machine can stand in.
#include "game/program0/music_select.h"

#include <algorithm>
#include <cstring>

#include "game/app/sprite_draw.h"
#include "game/foundation/heaps.h"
#include "game/foundation/module_exit.h"
#include "game/program0/p0_data.h"
#include "game/program0/p0_screens_data.h"
#include "game/program0/program0.h"
#include "game/pad/gutil_pad.h"
#include "game/util/gutil_data.h"
#include "game/util/scaled_draw.h"
#include "game/util/sound_table.h"

MusicSelectSteps mode_music_steps;
int32_t mode_music_selection;
RefHandle mode_music_picture_a, mode_music_picture_b;
void* mode_music_file;
uint32_t mode_music_file_size;

namespace {

// The chosen tune's frames played and its length: its panel keeps its time by the game's frames,
// not by the sound renderer's clock (which a slow or loaded game's frames fall behind).
int64_t g_played = 0, g_length = 0;

// The panel fades in over kPanelOut frames as its tune is taken, and out over as many once it
// stops (substep 3), from the level it had reached, as a popup goes. What it covers goes first:
// the chosen tune's lines fade out over the first kLinesGo of those frames, and the panel comes
// over the rest (going, it goes first and the lines come back after).
constexpr int32_t kPanelOut = 12, kLinesGo = 4, kPanelIn = kPanelOut - kLinesGo;
int32_t g_panel_out = 0, g_panel_in = 0;

// The pictures go at the module's exit.
void release_pictures(void*) {
    handle_release(&mode_music_picture_b);
    handle_release(&mode_music_picture_a);
}
[[maybe_unused]] const bool g_exit = (guest_atexit(release_pictures, nullptr, nullptr), true);

constexpr int32_t kTunes = 6, kFirstTune = 32;

const P0ScreensData& D() { return p0_screens(); }
const char* picture_a_name() { return D().music_select_pictures_a[0]; }

void load_file(const char* name) {
    if (mode_music_file) gmem_free(mode_music_file);
    mode_music_file = boot_load_file(name, &mode_music_file_size);
}

// The held file made into the picture (kind 1); the block goes back to the heaps.
void make_picture(RefHandle* h, const char* name) {
    mode_texture_load_kind(h, 1, name, mode_music_file, mode_music_file_size);
    mode_music_file = nullptr;
    mode_music_file_size = 0;
}

// A picture's size in screen units; 0 x 0 without one.
void units(const RefHandle* h, int32_t* w, int32_t* ht) {
    uint32_t tw = 0, th = 0;
    if (!ncls_tex_size(h, &tw, &th)) tw = th = 0;
    *w = (int32_t)((float)tw / screen_scale_x);
    *ht = (int32_t)((float)th / screen_scale_y);
}

bool pressed(int32_t b) { return gutil_pad_pressed_b(b); }

void list_input() {
    if (pressed(12) || pressed(14)) gutil_se_play_10(0);
    if (pressed(12)) mode_music_selection = (mode_music_selection + 5) % kTunes;
    if (pressed(14)) mode_music_selection = (mode_music_selection + 1) % kTunes;
    if (pressed(5)) {
        gutil_se_play_01(0);
        gutil_snd_bgm_prepare(0, (int16_t)(mode_music_selection + kFirstTune), 0);
        mode_music_steps.substep = 1;
        g_panel_in = 0;
    } else if (pressed(6)) {
        gutil_se_play_04(0);
        mode_music_steps.step = 3;
    }
}

// The panel, its veil and the tune's name at covered of kPanelOut: unseen while the lines under it go.
void now_playing(int32_t covered) {
    const int32_t level = std::clamp(covered - kLinesGo, 0, kPanelIn);
    int32_t veil[16], picture[16], name[4];
    memcpy(veil, D().music_select_panel, sizeof veil);
    memcpy(picture, p0_data().params_full, sizeof picture);
    memcpy(name, p0_data().colour_default, sizeof name);
    for (int k = 0; k < 4; k++) veil[4 * k + 3] = veil[4 * k + 3] * level / kPanelIn;
    for (int k = 0; k < 4; k++) picture[4 * k + 3] = picture[4 * k + 3] * level / kPanelIn;
    // (A letter shows four times an alpha below 64, whole from 64: it fades from there.)
    if (level < kPanelIn) name[3] = std::min<int32_t>(name[3], 64) * level / kPanelIn;
    mode_draw_atlas_panel(0, 0, 28000, 480, 272, veil, 2);
    int32_t w, h;
    units(&mode_music_picture_a, &w, &h);
    mode_sprite_draw(&mode_music_picture_a, picture, 0, (272 - h) / 2, 28001, w, h, 0, 0, w, h, 1, 2, 0);
    mode_text_draw_ex(176, 120, 28002, D().music_select_names[mode_music_selection], 0, 0, name, 2, 0, 0);
}

void panel_out() {
    mode_music_steps.substep = 3;
    g_panel_out = kPanelOut;
}

}  // namespace

void mode_music_draw_list(int32_t selection, const RefHandle* picture, int32_t covered) {
    int32_t w, h;
    units(picture, &w, &h);
    const int32_t r = h / kTunes;
    mode_sprite_draw(picture, p0_data().params_full, 208, 0, 25000, w, r, 0, r * selection, w, r * (selection + 1), 1,
                     1, 1);
    for (int32_t i = 0; i < kTunes; i++) {
        const bool chosen = i == selection;
        mode_text_draw_ex(chosen ? 32 : 16, 32 + 32 * i, 28000, D().music_select_names[i], 0, 0,
                          chosen ? p0_data().colour_default : D().colour_dim, 1, 1, 0);
    }
    // (A letter shows four times an alpha below 64, whole from 64: they fade from there, gone
    // before the panel comes over them.)
    const int32_t* c = p0_data().colour_default;
    const int32_t level = std::clamp(covered, 0, kLinesGo);
    const int32_t under[4] = {c[0], c[1], c[2], level ? std::min<int32_t>(c[3], 64) * (kLinesGo - level) / kLinesGo : c[3]};
    if (under[3] > 0) mode_text_draw_lines(208, 80, 28000, D().music_select_texts[selection], 0, 0, 0, under);
}

__attribute__((weak)) void mode_music_select_enter() { mode_word = 301; }

__attribute__((weak)) void mode_music_select_update() {
    switch (mode_music_steps.step) {
    case 0:
        switch (mode_music_steps.substep) {
        case 0:
            mode_music_selection = 0;
            load_file(picture_a_name());
            mode_music_steps.substep = 1;
            break;
        case 1:
            make_picture(&mode_music_picture_a, picture_a_name());
            mode_music_steps.substep = 2;
            break;
        case 2:
            load_file(D().music_select_picture_b);
            mode_music_steps.substep = 3;
            break;
        case 3:
            make_picture(&mode_music_picture_b, D().music_select_picture_b);
            mode_music_steps.substep = 0;
            mode_music_steps.step = 1;
            break;
        default: break;
        }
        break;
    case 1:
        mode_music_draw_list(mode_music_selection, &mode_music_picture_b);
        mode_picture_show_step(&mode_music_steps.step, 30, 5564, 5);
        break;
    case 2: {
        if (mode_music_steps.substep == 0) {
            list_input();
        } else if (mode_music_steps.substep == 1) {
            if (gutil_snd_bgm_ready(0)) {
                gutil_snd_bgm_play(0, (int16_t)(mode_music_selection + kFirstTune), 128, 0, 0);
                mode_music_steps.substep = 2;
                g_played = 0;
                g_length = gutil_snd_music_frames();
            }
        } else if (mode_music_steps.substep == 2) {
            if (pressed(6)) {
                gutil_se_play_04(0);
                gutil_snd_bgm_stop(0, false);
                panel_out();
            } else {
                // Of no known length, it stands until its sound ends.
                if (g_length <= 0) g_length = gutil_snd_music_frames();
                if (g_length > 0 ? ++g_played >= g_length : !gutil_snd_aux_ready()) panel_out();
            }
        } else if (mode_music_steps.substep == 3 && --g_panel_out <= 0) {
            mode_music_steps.substep = 0;
        }
        if (mode_music_steps.substep == 1 || mode_music_steps.substep == 2)
            g_panel_in = std::min(g_panel_in + 1, kPanelOut);
        const int32_t level = mode_music_steps.substep == 0   ? 0
                              : mode_music_steps.substep == 3 ? g_panel_out * g_panel_in / kPanelOut
                                                               : g_panel_in;
        mode_music_draw_list(mode_music_selection, &mode_music_picture_b, level);
        if (mode_music_steps.substep != 0) now_playing(level);
        break;
    }
    case 3:
        mode_music_draw_list(mode_music_selection, &mode_music_picture_b);
        mode_music_steps.step = 4;
        break;
    case 4:
        // The list fades out with the screen (under the keys its backdrop carries); the pictures
        // go back once the screen is black, before it leaves.
        mode_music_draw_list(mode_music_selection, &mode_music_picture_b);
        if (mode_fade_wait_step(&mode_music_steps.step, 30, 5)) {
            mode_texture_give_up(&mode_music_picture_b);
            mode_texture_give_up(&mode_music_picture_a);
            mode_music_steps.step = 0;
            mode_word = 100;
            mode_set_byte_a(1);
        }
        break;
    default: break;
    }
}
