// Engine C's screen overlays and the quake: three colour fades over the whole screen and the task
// that moves the screen's parts by a random amount each frame, with black bands around the moved
// screen that cover its edges.
#include <cstring>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/lerp.h"
#include "game/packages/rand_names.h"
#include "game/util/task_slots.h"

// One shared block holds the three fades and the state of the running quake.
// engc_part_overlays_draw both advances and draws the fades, so how often it is called sets their
// speed. The quake task shifts the targets its mask selects and records the displacement, from
// which the draw places the black bands. Starting a quake first ends the one before, and stopping
// is a start with amplitude 0.
CScreenOverlays engc_screen_overlays;

namespace {

CScreenOverlays& O() { return engc_screen_overlays; }

void fade_set(CColourFade& f, const uint8_t c[4], int32_t frames) {
    f.step = 0;
    if (frames <= 0) {
        memcpy(f.now, c, 4);
        f.total = 0;
        return;
    }
    // Starting from the present colour lets a new fade take over in the middle of another without
    // a jump.
    memcpy(f.from, f.now, 4);
    memcpy(f.to, c, 4);
    f.total = frames;
}

void fade_step(CColourFade& f) {
    if (f.total <= 0) return;
    cscene_lerp_colour4(f.now, f.from, f.to, f.step, f.total);
    if (f.total < ++f.step) f.total = f.step = 0;
}

void fade_draw(const CColourFade& f, int32_t z) {
    if (f.now[3]) engb_draw_scaled_sprite_b(0, 0, z, 480, 272, f.now);
}

// Every quake target's offset, and the displacement, to (x, y).
void targets_set(int32_t mask, int32_t x, int32_t y) {
    if (mask & 1) engc_part_planes_set_offset(x, y);
    if (mask & 2) engc_part_layers_set_base_offset(x, y);
    if (mask & 4) cscr_set_text_origin(x, y);
    if (mask & 8) engc_part_fx_set_offset(x, y);
    if (mask & 16) engc_part_labels_set_offset(x, y);
}

// The quake's slot, when it still runs the quake (freeing every task ends it too).
void quake_free() {
    TaskSlot* t = O().quake_task;
    if (t && t->function == (uint64_t)(uintptr_t)engc_part_quake_task) gutil_task_free(t);
    O().quake_task = nullptr;
}

void quake_end() {
    // Mask 31 zeroes all five targets, whichever of them the quake moved.
    targets_set(31, 0, 0);
    engc_part_quake_set_offset(0, 0);
}

}  // namespace

void engc_part_overlays_init() { memset(&O(), 0, sizeof O()); }

void engc_part_overlays_reset() {
    // Must come before the memset, which wipes the pointer to the task.
    quake_free();
    memset(&O(), 0, sizeof O());
}

void engc_part_overlays_set_enable(int32_t v) { O().enable = v; }
void engc_part_overlay_b_clear() { O().fade_b = {}; }

void engc_part_overlays_draw() {
    // A and B advance even while disabled, so enabling them later shows the colour reached by
    // then.
    fade_step(O().fade_a);
    if (O().enable) fade_draw(O().fade_a, 10001);
    fade_step(O().fade_b);
    if (O().enable) fade_draw(O().fade_b, 7000);
    fade_step(O().fade_c);
    fade_draw(O().fade_c, 100);
    static const uint8_t black[4] = {0, 0, 0, 255};
    // The bands reach 30 units past the quake's own width. With band_x 8 and quake_x 5, bx is 38:
    // the left band spans -33 to 5 and the right one 485 to 523.
    const int32_t bx = O().band_x + 30, by = O().band_y + 30, x = O().quake_x, y = O().quake_y;
    engb_draw_scaled_sprite_b(x - bx, y - by, 100, 480 + 2 * bx, by, black);
    engb_draw_scaled_sprite_b(x - bx, y, 100, bx, 272, black);
    engb_draw_scaled_sprite_b(x + 480, y, 100, bx, 272, black);
    engb_draw_scaled_sprite_b(x - bx, y + 272, 100, 480 + 2 * bx, by, black);
}

void engc_part_quake_set_offset(int32_t x, int32_t y) {
    O().quake_x = x;
    O().quake_y = y;
}

void engc_part_quake_task(TaskSlot* task) {
    CQuakeData* q = (CQuakeData*)task->data;
    int32_t d = (int32_t)gutil_rand_mod_byte(q->amplitude);
    // The sign alternates from call to call, starting negative; only the distance is random.
    if (q->counter % 2 == 0) d = -d;
    O().band_x = O().band_y = 0;
    const int32_t dx = q->direction ? 0 : d, dy = q->direction ? d : 0;
    if (q->mask & 1) (q->direction ? O().band_y : O().band_x) = q->amplitude;
    targets_set(q->mask, dx, dy);
    engc_part_quake_set_offset(dx, dy);
    // A quake of 10 frames gets ten calls, and the last one undoes the offsets it has just set. q
    // is not used after the slot is freed.
    if (++q->counter >= q->frames) {
        quake_end();
        gutil_task_free(task);
        O().quake_task = nullptr;
    }
}

void engc_part_quake_stop() { cscr_quake_start(0, 0, 0, 0); }

void cscr_quake_start(int32_t direction, int32_t amplitude, int32_t frames, int32_t mask) {
    quake_free();
    quake_end();
    // By now the old quake is gone and its targets are back at 0, so an amplitude of 0 works as a
    // stop. Otherwise 3 is added below: 5 is stored as 8.
    if (amplitude <= 0) return;
    TaskSlot* t = gutil_task_create(1, 1, 8, engc_part_quake_task);
    if (!t) return;
    memset(t->data, 0, 8);
    *(CQuakeData*)t->data = {(int16_t)frames, 0, (uint8_t)(amplitude + 3), (uint8_t)direction, (uint8_t)mask};
    O().quake_task = t;
}

void cscr_screen_fade_a(int32_t r, int32_t g, int32_t b, int32_t a, int32_t frames) {
    const uint8_t c[4] = {(uint8_t)r, (uint8_t)g, (uint8_t)b, (uint8_t)a};
    fade_set(O().fade_a, c, frames);
}

// Unlike A, this fade is drawn whatever the enable value is.
void cscr_screen_fade_c(int32_t r, int32_t g, int32_t b, int32_t a, int32_t frames) {
    const uint8_t c[4] = {(uint8_t)r, (uint8_t)g, (uint8_t)b, (uint8_t)a};
    fade_set(O().fade_c, c, frames);
}
