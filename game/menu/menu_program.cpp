/*
 * Runs the start-up menu as a state machine stepped once a frame: sound set-up and save loading,
 * the title, then the choice among three programs. gutil_menu_program_init must come first; it
 * reloads the pictures and starts in state 0 under an opaque black cover. Each frame runs one
 * state handler, draws the screen of the resulting state and lays the fade colour over it. Leaving
 * means writing the choice to app_game_selector, after which that frame draws nothing. Pad, sound,
 * save, texture and drawing calls go through the table at g_ops, and the steps share menu_record.
 */
#include "game/menu/menu_program.h"

#include <cstdio>
#include <cstdlib>

#include "game/app/app.h"
#include "game/app/program_files.h"
#include "game/app/sprite_draw.h"
#include "game/app/texture_registry.h"
#include "game/foundation/app_flags.h"
#include "game/foundation/handle_table.h"
#include "game/foundation/heaps.h"
#include "game/packages/pkg_loader.h"
#include "game/pad/gutil_pad.h"
#include "game/save/shared_record.h"
#include "game/util/file_calls.h"
#include "game/util/gutil_data.h"
#include "game/util/resource.h"
#include "game/util/scaled_draw.h"
#include "game/util/sound_table.h"

MenuRecord menu_record;
int32_t menu_sound_step;
// Kept outside menu_record so that it survives init: the first pass goes through state 3 and the
// title, later ones jump from state 1 to the selection in state 9.
uint8_t menu_first_pass = 1;
uint8_t menu_resume_request;
uint8_t program_resume_flag[3];

// The draws go to the game-side sprite routines through the scaled drawing's table
// (game/util/scaled_draw.h).

namespace {

void sprite(const RefHandle* t, uint32_t colour, float x, float y, float z, float w, float h, float sx, float sy,
            float sw, float sh) {
    gutil_sprite_ops().sprite(t, colour, 1, 1, x, y, z, w, h, sx, sy, sw, sh);
}
void rect(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, uint32_t colour) {
    gutil_sprite_ops().rect(x, y, z, w, h, colour, 1);
}

// The entries are positional, so their order must match the members of MenuOps; swapping two of
// the same type would compile unnoticed.
const MenuOps kDefaultOps = {
    pkg_loader_system_start,
    gutil_recreate_object,
    [] { return current_loader[2]; },
    [](PkgLoader* l, const char* name) { return l ? gutil_file_size(l, name) : 0u; },
    [](PkgLoader* l, const char* name, uint32_t size) {
        void* block = nullptr;
        gutil_file_load(l, name, &block, (int32_t)size);
        return block;
    },
    [](RefHandle* out, const char* name, const void* data, uint64_t size) {
        handle_texture_from_memory(out, handle_table_instance(), 1, name, data, size, 1);
    },
    [](const RefHandle* h) { handle_keeper_put(handle_table_instance(), h, 3); },
    gutil_handle_set,
    handle_release,
    gmem_free,
    [](const RefHandle* h, int32_t* w, int32_t* h_out) {
        uint32_t tw, th;
        // On failure the outputs stay untouched, which is why the callers set them to 0 first.
        if (!ncls_tex_size(h, &tw, &th)) return false;
        *w = (int32_t)tw;
        *h_out = (int32_t)th;
        return true;
    },
    gutil_pad_any_button,
    gutil_pad_pressed,
    gutil_pad_button_state_rep,
    [](int32_t s) {
        if (s == 2) gutil_se_play_02(0);
        if (s == 4) gutil_se_play_04(0);
        if (s == 10) gutil_se_play_10(0);
    },
    gutil_snd_bank_reset,
    gutil_snd_bank_load,
    gutil_snd_bind_program,
    gutil_snd_set_se_setting,
    gutil_snd_set_bgm_setting,
    gutil_snd_group_activate,
    gutil_snd_bgm_prepare,
    gutil_snd_bgm_play,
    gutil_save_load_step,
    [] { return gutil_save_record.resume_code; },
    sprite,
    rect,
};

const MenuOps* g_ops = &kDefaultOps;

MenuRecord& m() { return menu_record; }

constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;

uint32_t pack(const uint8_t c[4]) { return c[0] | (uint32_t)c[1] << 8 | (uint32_t)c[2] << 16 | (uint32_t)c[3] << 24; }

uint8_t clamp_byte(int32_t v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

// Hands every held image to the keeper and empties all 16 handles.
void let_go_of_images() {
    for (RefHandle& h : m().images) {
        if (h.obj) {
            RefHandle copy;
            handle_init_null(&copy);
            g_ops->assign(&copy, &h);
            g_ops->keep(&copy);
            g_ops->release(&copy);
        }
        g_ops->assign(&h, nullptr);
    }
}

// The menu's pictures; with not one of them the first screen would stay black, so the run stops.
void load_images() {
    PkgLoader* loader = g_ops->image_loader();
    int loaded = 0;
    for (int i = 0; i < kMenuImages; i++) {
        char name[32];
        snprintf(name, sizeof name, gutil_data().menu_image_format, i);
        const uint32_t size = g_ops->file_size(loader, name);
        // A picture with no size is skipped and its handle stays empty; sizes past 2^31 - 1 turn
        // negative and are skipped too.
        if ((int32_t)size <= 0) continue;
        void* block = g_ops->file_load(loader, name, size);
        RefHandle t;
        handle_init_null(&t);
        if (block) g_ops->texture_from_memory(&t, name, block, size);
        if (t.obj) g_ops->assign(&m().images[i], &t);
        loaded += t.obj != nullptr;
        g_ops->release(&t);
        if (block) g_ops->free_block(block);
    }
    if (!loaded) {
        char first[32];
        snprintf(first, sizeof first, gutil_data().menu_image_format, 0);
        plt_fatal("menu: not one of the start-up menu's %d pictures (%s and on) could be loaded from its package; the "
                  "log's pkg: lines say why (see \"Your own game files\" in the README)",
                  kMenuImages, first);
    }
}

void timer_tick() {
    if (++m().timer >= 120) m().timer = 0;
}

// The sound set-up of state 1; true when it has finished.
bool sound_setup() {
    // One step per frame, so the set-up takes at least three frames; the bank load is called again
    // each frame until it reports true.
    switch (menu_sound_step) {
    case 0:
        g_ops->snd_bank_reset();
        menu_sound_step = 1;
        return false;
    case 1:
        if (g_ops->snd_bank_load()) menu_sound_step = 2;
        return false;
    default:
        // The request is still set here because it is cleared only from state 4 on, so a resume
        // starts without the menu's own music.
        if (!(menu_resume_request & 1)) {
            g_ops->snd_bind_program();
            g_ops->snd_set_se(10);
            g_ops->snd_set_bgm(10);
            g_ops->snd_group_activate(0);
            g_ops->snd_bgm_prepare(0, 22, 0);
            g_ops->snd_bgm_play(0, 22, 128, 0, -1);
        }
        menu_sound_step = 0;
        return true;
    }
}

// Runs the handler of the current state; false when the frame ends with a program request.
bool run_state() {
    MenuRecord& r = m();
    switch (r.state) {
    case 0: gutil_menu_set_state(1); break;
    case 1:
        if (sound_setup()) gutil_menu_set_state(menu_first_pass ? 2 : 9);
        break;
    case 2: {
        const bool first = menu_first_pass != 0;
        menu_first_pass = 0;
        gutil_menu_set_state(first ? 3 : 9);
        break;
    }
    case 3:
        if (g_ops->save_load_step()) gutil_menu_set_state(4);
        break;
    case 4:
    case 9:
        r.timer = 0;
        // The title and the selection fade in from their black over the wait before they take keys.
        gutil_menu_fade_to(0, 0, 0, 0, 15);
        gutil_menu_set_state(r.state + 1);
        break;
    case 5:
    case 8:
    case 10:
        // The 15th wait falls in the same frame in which the 15-frame fade reaches its target.
        if (gutil_menu_wait(15)) gutil_menu_set_state(r.state + 1);
        break;
    case 6:
        if (gutil_menu_title_input()) gutil_menu_set_state(7);
        break;
    case 7:
    case 12:
        gutil_menu_fade_to(0, 0, 0, 255, 15);
        gutil_menu_set_state(r.state + 1);
        break;
    case 11:
        if (gutil_menu_select_input()) gutil_menu_set_state(12);
        break;
    case 13:
        if (gutil_menu_wait(15)) {
            if (r.back_to_title & 1) {
                gutil_menu_set_state(4);
            } else {
                app_game_selector.requested = r.selection;
                return false;
            }
        }
        break;
    default: break;
    }
    return true;
}

}  // namespace

const MenuOps* gutil_menu_default_ops() { return &kDefaultOps; }
// The pointer is kept, not the table, so a replacement must outlive its use; null brings back the
// defaults.
void gutil_menu_ops_set(const MenuOps* ops) { g_ops = ops ? ops : &kDefaultOps; }

void gutil_menu_program_init(int32_t previous) {
    // Must precede the reset of the record, which would lose the handles before the keeper gets
    // them.
    let_go_of_images();
    MenuRecord& r = m();
    r = MenuRecord{};
    r.selection = previous;
    g_ops->loader_start();
    g_ops->recreate_tables();
    load_images();
    r.timer = 0;
    // Zero frames sets opaque black at once, so states 0 to 3, which draw no pictures, show black.
    gutil_menu_fade_to(0, 0, 0, 255, 0);
    gutil_menu_set_state(0);
}

// Once, from the application's start-up: the programs' file groups, the start-up menu's selected.
void gutil_menu_program_prepare() { gutil_program_files_setup(); }

void gutil_menu_program_finish() { let_go_of_images(); }

// The application step's name of the finish hook.
void gutil_menu_program_fini() { gutil_menu_program_finish(); }

void gutil_menu_program_frame() {
    MenuRecord& r = m();
    // On the first pass the save is loaded in state 3, so the resume code is not read before state
    // 4.
    if ((menu_resume_request & 1) && r.state >= 4) {
        menu_resume_request &= (uint8_t)~1u;
        const int32_t code = g_ops->resume_code();
        if (code >= 0) {
            // The code comes from the save file: only programs 0..2 can be resumed.
            const int32_t p = code / 99;
            // With 99 codes to a program, 0..98 give 0, 99..197 give 1 and 198..296 give 2; 297
            // gives 3 and is refused.
            if (p <= 2) {
                app_game_selector.requested = p;
                program_resume_flag[p] = 1;
                return;
            }
            plt_log("menu: the saved resume code %d names no program: the menu goes on\n", (int)code);
        }
    }
    if (!run_state()) return;
    if (r.state >= 4 && r.state <= 8) gutil_menu_title_draw();
    if (r.state >= 9 && r.state <= 13) gutil_menu_select_draw();
    gutil_menu_fade_step();
    g_ops->rect(0, 0, 100, kMenuScreenW, kMenuScreenH, pack(r.colour));
}

void gutil_menu_set_state(uint8_t n) {
    m().state = n;
    m().step = 0;
}

// Counts its own calls in step, so it must be called once per frame after a gutil_menu_set_state;
// with n 15 the 15th call returns true.
bool gutil_menu_wait(uint8_t n) {
    m().step = (uint8_t)(m().step + 1);
    return m().step >= n;
}

void gutil_menu_fade_to(int32_t r, int32_t g, int32_t b, int32_t a, int32_t frames) {
    MenuRecord& k = m();
    const uint8_t c[4] = {clamp_byte(r), clamp_byte(g), clamp_byte(b), clamp_byte(a)};
    if (frames <= 0) {
        for (int i = 0; i < 4; i++) k.colour[i] = c[i];
        k.fade_total = 0;
        k.fade_elapsed = 0;
        return;
    }
    for (int i = 0; i < 4; i++) {
        // The fade starts from the colour now shown, so one begun halfway through another does not
        // jump.
        k.start_colour[i] = k.colour[i];
        k.target_colour[i] = c[i];
    }
    k.fade_elapsed = 0;
    k.fade_total = frames;
}

void gutil_menu_fade_step() {
    MenuRecord& k = m();
    if (k.fade_total <= 0) return;
    // Elapsed is used before it is raised: a 15-frame fade takes 16 calls, 0/15 to 15/15, and so
    // ends exactly on the target.
    gutil_menu_colour_lerp(k.colour, k.start_colour, k.target_colour, k.fade_elapsed, k.fade_total);
    k.fade_elapsed += 1;
    if (k.fade_elapsed > k.fade_total) k.fade_total = k.fade_elapsed = 0;
}

void gutil_menu_colour_lerp(uint8_t out[4], const uint8_t from[4], const uint8_t to[4], int32_t step, int32_t total) {
    for (int i = 0; i < 4; i++) out[i] = gutil_lerp_byte(from[i], to[i], step, total);
}

uint8_t gutil_lerp_byte(uint8_t from, uint8_t to, int32_t step, int32_t total) {
    if (total == 0) return to;
    // Only the low bytes count. From 255 to 0 at step 5 of 15: (0 * 5 + 255 * 10) / 15 = 170.
    const uint32_t s8 = (uint32_t)step & 255, r8 = (uint32_t)(total - step) & 255, t8 = (uint32_t)total & 255;
    if (t8 == 0) return 0;
    return (uint8_t)((to * s8 + from * r8) / t8);
}

bool gutil_menu_title_input() {
    if (!g_ops->any_button()) return false;
    g_ops->ui_sound(2);
    return true;
}

bool gutil_menu_select_input() {
    MenuRecord& r = m();
    // The order decides when several are pressed: confirming wins over going back, and both over
    // moving.
    if (g_ops->pressed(5)) {
        g_ops->ui_sound(2);
        r.back_to_title = 0;
        return true;
    }
    if (g_ops->pressed(6)) {
        g_ops->ui_sound(4);
        r.back_to_title = 1;
        return true;
    }
    if (g_ops->button_repeat(12, 0)) {
        g_ops->ui_sound(10);
        // Wraps round the three programs: from 0 to 2 here, from 2 to 0 below.
        r.selection = r.selection - 1 < 0 ? 2 : r.selection - 1;
        r.timer = 0;
        return false;
    }
    if (g_ops->button_repeat(14, 0)) {
        g_ops->ui_sound(10);
        r.selection = r.selection >= 2 ? 0 : r.selection + 1;
        r.timer = 0;
    }
    return false;
}

// An empty handle (or one whose size cannot be read) is skipped.
void gutil_menu_draw_image(int i, int32_t dx, int32_t dy, int32_t z, uint32_t colour, int32_t ax, int32_t ay) {
    const RefHandle* h = &m().images[i];
    int32_t w = 0, hh = 0;
    if (!h->obj || !g_ops->texture_size(h, &w, &hh)) return;
    // ax and ay place the picture in percent of the free space: 0 is left or top, 50 centred, 100
    // right or bottom. For a picture 200 narrower than the screen, 50 gives x = 100 + dx.
    const int32_t x = (kMenuScreenW - w) * ax / 100 + dx;
    const int32_t y = (kMenuScreenH - hh) * ay / 100 + dy;
    g_ops->sprite(h, colour, (float)x, (float)y, (float)z, (float)w, (float)hh, 0.0f, 0.0f, (float)w, (float)hh);
}

void gutil_menu_title_draw() {
    // Alpha falls from 217 at timer 0 to 37 at 60 and climbs to 214 at 119, so the wrap to 0 shows
    // no jump.
    const int32_t pulse = 37 + 3 * std::abs(m().timer - 60);
    gutil_menu_draw_image(0, 0, 0, kMenuZ, kOpaqueWhite, 0, 0);
    gutil_menu_draw_image(3, 0, 36, kMenuZ, kOpaqueWhite, 50, 0);
    gutil_menu_draw_image(2, -20, -306, kMenuZ, 0x00FFFFFFu | (uint32_t)pulse << 24, 50, 100);
    gutil_menu_draw_image(1, -20, -72, kMenuZ, kOpaqueWhite, 50, 100);
    timer_tick();
}

void gutil_menu_select_draw() {
    // Row k shows picture 9 + 2k, or 10 + 2k when it is the selected one: selection 1 gives 9, 12,
    // 13.
    static const int kItems[3][3] = {{10, 11, 13}, {9, 12, 13}, {9, 11, 14}};
    const int32_t s = m().selection;
    gutil_menu_draw_image(4, 0, 0, kMenuZ, kOpaqueWhite, 0, 0);
    if (s >= 0 && s <= 2)
        for (int k = 0; k < 3; k++) gutil_menu_draw_image(kItems[s][k], 0, 314 * k, kMenuZ, kOpaqueWhite, 100, 0);
    auto width = [](int i) {
        int32_t w = 0, h = 0;
        // An empty handle counts as width 0, so the row closes up over a missing picture.
        if (m().images[i].obj) g_ops->texture_size(&m().images[i], &w, &h);
        return w;
    };
    const int32_t w5 = width(5), w8 = width(8), w6 = width(6);
    gutil_menu_draw_image(5, 0, -36, kMenuZ, kOpaqueWhite, 100, 100);
    // The row is built leftwards from the right edge. With widths 100, 200 and 50 for pictures 5,
    // 8 and 6 the offsets are 0, -100, -340 and -390, the 40 being a gap.
    gutil_menu_draw_image(8, -w5, -36, kMenuZ, kOpaqueWhite, 100, 100);
    gutil_menu_draw_image(6, -(w5 + w8 + 40), -36, kMenuZ, kOpaqueWhite, 100, 100);
    gutil_menu_draw_image(7, -(w5 + w8 + 40 + w6), -36, kMenuZ, kOpaqueWhite, 100, 100);
    gutil_menu_draw_image(15, 20, -36, kMenuZ, kOpaqueWhite, 0, 100);
    timer_tick();
}
