// The screen fade's two overlays and the screen shake.
#include "game/program0/screens/fade.h"

#include <cstring>

#include "game/foundation/gfx_object.h"
#include "game/program0/program0.h"
#include "game/util/mode_frame.h"
#include "game/util/picture_slots.h"
#include "game/util/task_slots.h"

// Setting a fade only records an overlay's start, target and length; scr_fade_overlay_step then
// moves its colour on by one step per call. The shake runs as a task with its parameters in its
// own data block, and scr_fades.shake refers to its slot so that a new start or a reset can end it
// early. The veils keep no state and draw at once.
ScreenFade scr_fades;

namespace {

TaskSlot* shake_task() { return (TaskSlot*)(uintptr_t)scr_fades.shake; }

void zero_offsets() {
    gutil_picture_set_offset(0, 0);
    mode_set_pair_a(0, 0);
    mode_store_pair_twice(0, 0);
    scr_effects_set_offset(0, 0);
    scr_tween74_set_offset(0, 0);
}

// A timed fade starts from the colour held now, so one set in the middle of another goes on
// without a jump. With frames at 0 or below the colour changes at once, and length 0 cancels a
// fade still running.
void set_overlay(FadeOverlay& o, int32_t r, int32_t g, int32_t b, int32_t a, int32_t frames) {
    const uint8_t c[4] = {(uint8_t)r, (uint8_t)g, (uint8_t)b, (uint8_t)a};
    if (frames <= 0) {
        memcpy(o.colour, c, 4);
        o.length = 0;
    } else {
        memcpy(o.start, o.colour, 4);
        memcpy(o.target, c, 4);
        o.length = frames;
    }
    o.step = 0;
}

}  // namespace

void scr_fade_reset() {
    // Freed before the memset, which wipes the record's reference to the task.
    if (TaskSlot* t = shake_task()) gutil_task_free(t);
    memset(&scr_fades, 0, sizeof scr_fades);
}

void scr_fade_set_mode(int32_t mode) { scr_fades.mode = mode; }

void scr_fade_colour_a(int32_t r, int32_t g, int32_t b, int32_t a, int32_t frames) {
    set_overlay(scr_fades.a, r, g, b, a, frames);
}

void scr_fade_colour_b(int32_t r, int32_t g, int32_t b, int32_t a, int32_t frames) {
    set_overlay(scr_fades.b, r, g, b, a, frames);
}

bool scr_fade_b_busy() { return scr_fades.b.length > 0; }

// Steps 0 and length are both used: a fade of 2 frames takes three calls (steps 0, 1, 2), and the
// third sets length to 0, which ends the busy state.
void scr_fade_overlay_step(FadeOverlay* o) {
    if (o->length <= 0) return;
    scr_colour_lerp(o->colour, o->start, o->target, o->step, o->length);
    o->step += 1;
    if (o->step > o->length) o->length = o->step = 0;
}

void scr_colour_lerp(uint8_t* colour, const uint8_t* start, const uint8_t* end, int32_t step, int32_t frames) {
    for (int k = 0; k < 4; k++) colour[k] = (uint8_t)gutil_lerp_int(start[k], end[k], step, frames);
}

void scr_shake_start(int32_t direction, int32_t amplitude, int32_t frames, int32_t mask) {
    if (TaskSlot* t = shake_task()) {
        gutil_task_free(t);
        scr_fades.shake = 0;
        // The old shake may have moved layers that the new mask leaves out, so all five return to
        // zero.
        zero_offsets();
    }
    if (amplitude <= 0) return;
    TaskSlot* t = gutil_task_create(1, 1, sizeof(ShakeTaskData), scr_shake_step);
    if (t && !t->data) {   // no room for its data: no shake
        gutil_task_free(t);
        t = nullptr;
    }
    if (!t) return;
    scr_fades.shake = (uint64_t)(uintptr_t)t;
    ShakeTaskData* d = (ShakeTaskData*)t->data;
    d->frames = (int16_t)frames;
    d->count = 0;
    d->range = (uint8_t)(amplitude + 3);
    d->direction = (uint8_t)direction;
    d->mask = (uint8_t)mask;
    d->spare = 0;
}

void scr_shake_stop() { scr_shake_start(0, 0, 0, 0); }

void scr_shake_step(TaskSlot* task) {
    ShakeTaskData* d = (ShakeTaskData*)task->data;
    int32_t r = (int32_t)app_random(d->range);
    // Even counts turn the offset negative, so successive frames push to opposite sides.
    if (d->count % 2 == 0) r = -r;
    const int32_t x = d->direction ? 0 : r, y = d->direction ? r : 0;
    void (*const setters[5])(int32_t, int32_t) = {gutil_picture_set_offset, mode_set_pair_a, mode_store_pair_twice,
                                                  scr_effects_set_offset, scr_tween74_set_offset};
    for (int bit = 0; bit < 5; bit++)
        if (d->mask >> bit & 1) setters[bit](x, y);
    d->count = (int16_t)(d->count + 1);
    if (d->count >= d->frames) {
        zero_offsets();
        // A boot that zeroed the record may have let another shake start meanwhile: only this
        // task's own reference is cleared.
        if (shake_task() == task) scr_fades.shake = 0;
        gutil_task_free(task);
    }
}

void scr_fade_store(uint8_t* dest) {
    ScreenFade copy = scr_fades;
    // A task slot's address has no meaning in a later run, so the stored copy holds 0.
    copy.shake = 0;
    memcpy(dest, &copy, sizeof copy);
}

void scr_notice_veil(int32_t z, int32_t level) {
    // As dark as the settings' notice veils its page.
    const int32_t veil[4] = {0, 0, 0, 88 * (level < 0 ? 0 : level > 128 ? 128 : level) / 128};
    if (veil[3] > 0) mode_draw_scaled_rect(0, 0, z, 480, 272, veil);
}

void scr_held_veil(int32_t z, int32_t other) {
    // Two veils let through the product of what each lets through, so this one's share v solves (1
    // - v)(1 - o) = 1 - full. With other at 0 the alpha is 88, at 64 it is 67, and at 128 it is 0
    // and nothing is drawn.
    const double full = 88.0 / 128, o = full * (other < 0 ? 0 : other > 128 ? 128 : other) / 128;
    const int32_t veil[4] = {0, 0, 0, (int32_t)(128 * (1 - (1 - full) / (1 - o)) + 0.5)};
    if (veil[3] > 0) mode_draw_scaled_rect(0, 0, z, 480, 272, veil);
}

void scr_fade_load(const uint8_t* src) { memcpy(&scr_fades, src, sizeof scr_fades); }
